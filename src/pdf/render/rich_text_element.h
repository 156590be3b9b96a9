// Rich text: a text element whose runs mark stretches of its text bold or
// italic.
//
// The element's `Content` holds exactly its runs' texts joined, so a byte
// offset into `Content` is an offset into the runs. The runs' placeholders are
// resolved against the record (each value takes the overrides of the run
// holding the placeholder's first byte), the text is hyphenated across run
// boundaries (an inserted soft hyphen belongs to the run before it), lines
// are broken over runs of different faces, and the first baseline is placed
// where a CSS line box of the tallest face on the first line would put it.
// Family, size, colour, opacity, alignment, line height, letter spacing,
// hyphenation and shadow are the element's; a run changes only weight and
// slant.
//
// Thread safety: pure functions over shared read-only faces.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/rich_text.h"
#include "models/element.h"
#include "pdf/render/renderer.h"

namespace folivant::pdf {

// More runs than this refuse the whole element.
inline constexpr size_t kMaxRichTextRuns = 4096;
// Placeholders are resolved only while Content is at most this long (bytes).
inline constexpr size_t kMaxRichTextResolveBytes = size_t{1} << 20;

// The error of runs that do not join to Content, or of too many runs.
inline constexpr std::string_view kRichTextRunsMismatch =
    "formatted runs must match text content and stay within the run limit";

// A run ready for line breaking and drawing: its text in its face.
struct styledTextRun {
  std::string text;
  canvas::FaceRef face;
};

// The runs' texts joined.
std::string runContent(const std::vector<models::TextRun>& runs);
// Each of the two overrides absent in both runs, or present in both with the
// same value.
bool equalRunFlag(const std::optional<bool>& a, const std::optional<bool>& b);

// Appends a run; empty text changes nothing, and text whose overrides equal
// those of the last run is added to that run.
void appendTextRun(std::vector<models::TextRun>& runs, std::string_view text, std::optional<bool> bold,
                   std::optional<bool> italic);
// The runs' parts within the byte range [start, end) of their joined text.
std::vector<models::TextRun> sliceTextRuns(const std::vector<models::TextRun>& runs, size_t start, size_t end);
// The runs mapped onto `hyphenated`, their joined text with soft hyphens
// inserted: an inserted soft hyphen joins the run before it.
std::vector<models::TextRun> hyphenatedTextRuns(const std::vector<models::TextRun>& runs,
                                                std::string_view hyphenated);
// The element's style with the run's overrides ("bold"/"normal",
// "italic"/"normal") applied, through fontStyleFor.
canvas::FontStyle runFontStyle(const models::TextRun& run, const models::Style& style);
// The element's runs with their placeholders resolved (unchanged when
// Content is over kMaxRichTextResolveBytes).
std::vector<models::TextRun> resolveRichTextRuns(const Renderer& r, const models::Element& element,
                                                 const base::Record* record);

// The lines of letter-spaced styled runs, which the letter-spaced drawer
// places itself, and their justify flags. One line of all runs and no
// flags when the width is 0 or less or the spacing is 0 (the engine then
// lays the runs out). Otherwise Knuth-Plass over the runs' glyphs (each code
// point shaped alone and widened by the spacing) chooses the lines; a line
// that ends at a hyphenation point gets a run "-" in the face of its last
// run. Soft hyphens stay in the texts.
struct richLines {
  std::vector<std::vector<styledTextRun>> lines;
  std::optional<std::vector<bool>> justify;
  std::vector<double> ratios;
};
richLines richTextLines(const std::vector<styledTextRun>& runs, canvas::TextAlign align, double width,
                        double spacing);

// textTopInset of the face + its ascent: a CSS line box's baseline below its
// top.
double cssRichLineBaseline(const canvas::FontFace& face, double lineHeight);
// How far above the element's top the laid-out text is drawn so that its
// first baseline lies at the largest cssRichLineBaseline of the base face and
// the first line's faces: textTopInset of the face for a text without lines.
double richFirstLineInset(const canvas::Text& text, const canvas::FontFace& face, double lineHeight);

}  // namespace folivant::pdf
