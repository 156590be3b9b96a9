// Text blocks after interpretation: pieces of one printed line joined into
// one block, the frame rectangle and letter spacing of a block, and the
// CSS font-family list and style word of a font name.
//
//   auto blocks = MergeTextBlocks(records.Texts, pageHeight);   // Y now from the top
//   TextBounds b = TextBlockBounds(blocks[0], pageWidth);
//   std::string family = ResolveFontFamily(blocks[0].FontName, &baseFonts);
//
// Thread safety: the standard-font table is built once and only read; the
// functions keep no state between calls.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/import/records.h"

namespace folivant::pdf {

// FontSize when it is positive and finite, else 12.
double EffectiveFontSize(const TextBlock& b);

// The blocks with Y measured from the top of a page `pageHeight` high,
// grouped by rotation (to one decimal, groups in order of first use) and
// visibility, and merged per group.
std::vector<TextBlock> MergeTextBlocks(std::vector<TextBlock> blocks, double pageHeight);
// Upright CJK glyphs placed one at a time down a column (vertical text set
// with a horizontal font: each glyph its own piece, the next one about an
// em below at the same x), in PDF page space, joined into one piece per
// column written down the page (rotation 90), as a vertical font's column
// is; the pieces keep drawing order. Returns the font names (FontName) of
// the columns made, each once.
std::vector<std::string> JoinPlacedColumns(std::vector<TextBlock>& blocks);

// Blocks of one rotation (degrees) sorted into reading order and joined
// where a piece continues the previous result block on its line.
std::vector<TextBlock> mergeTextRun(std::vector<TextBlock> blocks, double rotation);

// The spacing extra per character in thousandths of an em, to one
// decimal; none for no block, no extra or a magnitude below 1.
std::optional<double> TrackingEm1000(const TextBlock* b);

struct TextBounds {
  double X = 0, Y = 0, W = 0, H = 0;
};
// The frame rectangle (top-left origin). Only an unrotated block on a page
// of known (positive) width wraps to the room left on the page; lines are
// measured in bytes.
TextBounds TextBlockBounds(const TextBlock& b, double pageWidth);

// A CSS font-family list for a font resource name; "Helvetica, Arial,
// sans-serif" when the table is null or lacks the name.
std::string ResolveFontFamily(std::string_view resourceName, const std::map<std::string, std::string>* baseFonts);
// `family` (quoted when it holds a space or "-") followed by ", " and `generic`.
std::string cssFontFamily(std::string_view family, std::string_view generic);
// "monospace", "serif" or "sans-serif" from words of the name.
std::string genericFallback(std::string_view name);
bool IsBoldFont(std::string_view name);
bool IsItalicFont(std::string_view name);
// "bold_italic", "bold", "italic" or "normal".
std::string FontStyleFromName(std::string_view name);

// A node name from a text: its first line, trimmed, at most `max` bytes
// (longer: the first max − 1 bytes and "…"); "Text" when nothing remains.
std::string truncateName(std::string_view text, size_t max);

}  // namespace folivant::pdf
