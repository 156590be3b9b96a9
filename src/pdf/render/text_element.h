// The plain text element's rules, shared with rich text: the style defaults,
// the CSS-like first baseline, the letter-spaced layout, and a report of the
// lines an element draws.
//
// The first baseline. A CSS line box of height f × size puts its baseline
// `textTopInset` + ascent below its top, the half-leading being
// (f × size - ascent - descent) / 2. The engine's box puts the first baseline
// one ascent below its top, so the drawers place the box `textTopInset`
// higher than the element's top edge, and stretch the lines after the first
// by `lineHeightStretch` so that each advances by f × size.
//
// Letter spacing. Any spacing but exactly 0 (NaN too) places the text code
// point by code point: every character advances by its own width plus the
// spacing (after the last one too), lines wrap greedily at spaces and soft
// hyphens, "justify" draws left-aligned and lines run on below the box.
// Characters the face lacks are drawn in a fallback face of the template's
// default family, looked up once, at the first such character.
//
// Thread safety: pure functions over shared read-only faces; the drawing
// functions write only into the context they are given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "canvas/context.h"
#include "canvas/rich_text.h"
#include "models/element.h"
#include "pdf/render/renderer.h"

namespace folivant::pdf {

// ---- style defaults ------------------------------------------------------------

// The font size in points: 12 when FontSize is exactly 0, otherwise as given
// (negative sizes included).
double textFontSize(const models::Style& style);
// The line-height factor f: LineHeight when it is a positive finite number,
// else 1.2.
double effectiveLineHeight(double lineHeight);
// Points to millimetres for letter spacing: points / 2.83465.
double ptToMm(double pt);
// "right", "center" and "justify" (exactly); everything else is left.
canvas::TextAlign getTextAlign(std::string_view alignment);
// The style's language, or the renderer's when empty.
std::string textLanguage(const Renderer& r, const models::Style& style);
// Whether the text is to be hyphenated: every value but exactly "none".
bool hyphenates(const models::Style& style);

// ---- the CSS-like first baseline -----------------------------------------------------------

// (f × face size - ascent - descent) / 2, in mm.
double textTopInset(const canvas::FontFace& face, double lineHeight);
// f × face size / face line height - 1; 0 when the face's line height is not
// positive.
double lineHeightStretch(const canvas::FontFace& face, double lineHeight);

// ---- letter spacing -------------------------------------------------------------------

// The fallback when one is given, the face lacks the code point and the
// fallback has it; otherwise the face.
const canvas::FaceRef& spacedGlyphFace(const canvas::FaceRef& face, const canvas::FaceRef& fallback, char32_t r);
// The sum over the text's code points of (the advance of that code point in
// the face spacedGlyphFace picks + spacing), in mm; the spacing counts after
// the last code point too.
double spacedRunWidth(const canvas::FaceRef& face, std::string_view text, const canvas::FaceRef& fallback,
                      double spacing);
// The lines of a letter-spaced text: paragraphs at "\n" (each at least one
// line), words at single spaces, broken greedily at a word's last fitting
// soft hyphen (a "-" then ends the line); a word that fits nowhere stands
// alone and overflows. A width of 0 or less gives one line per paragraph.
std::vector<std::string> wrapSpacedText(const canvas::FaceRef& face, std::string_view text,
                                        const canvas::FaceRef& fallback, double width, double spacing);

// ---- text that does not fit ---------------------------------------------------------

// Tells the record being rendered (base::NoteRecord) that the element's
// text did not fit: `drawn` bytes of `text` were laid out, the rest is not
// printed. `where` names a part of the element (a table's row and column)
// or is empty. Names the element and the first words cut. One note per
// element, or per part where `part` tells the parts apart (a table's cells,
// "<row>/<column>"), so every cell that does not fit is named.
void noteCutText(const models::Element& element, std::string_view where, std::string_view text,
                 std::size_t drawn, std::string_view part = {});
// The same note (same key, counted with the cut texts) when a laid-out
// text is wider than the `width` it was laid out in: an unbreakable word or
// amount runs past its box. Names the widest line's first words.
void noteWideText(const models::Element& element, std::string_view where, const canvas::Text& text,
                  double width, std::string_view part = {});
// Tells the record (once per element, key "glyph-missing/<element id>")
// that characters of the laid-out text no installed font has were left
// out: how many, and the first few code points.
void noteMissingGlyphs(const models::Element& element, std::string_view where, const canvas::Text& text);
// The same for characters left out `count` times, `chars` naming them (a
// table's cells together, an SVG picture's texts).
void noteMissingCharacters(const models::Element& element, std::string_view where, std::size_t count,
                           const std::vector<char32_t>& chars);
// Whether noteWideText would find `text` wider than `width`: a caller that
// builds `where` for every cell of a table asks this first.
bool wideText(const canvas::Text& text, double width);
// The first words of a text (at most `words`, soft hyphens removed, runs of
// white space as one space), "..." after them when more follow.
std::string firstWords(std::string_view text, std::size_t words);

// ---- what an element draws ------------------------------------------------------------

// One drawn line in the element's frame: its text (no soft hyphens, any
// drawn "-" included), where it starts and its baseline, both in mm from the
// box's bottom-left corner, y upwards, and whether it is justified.
struct DrawnTextLine {
  std::string text;
  double x = 0;
  double baseline = 0;
  bool justify = false;
};

// The path a text element takes ("box", "spaced" or "rich") and its lines,
// without its shadow.
struct TextElementLines {
  std::string path;
  std::vector<DrawnTextLine> lines;
  // Lines fell off the box's bottom, or its one line is taller than the box
  // (drawn all the same, reaching below it).
  bool cut = false;
};

// Where the text drawers send their work: drawn onto `ctx` when it is set,
// listed into `report` when that is set (the shadow is then left out).
struct textOutput {
  canvas::Context* ctx = nullptr;
  TextElementLines* report = nullptr;
};

// The lines `renderText` would draw for the element, with the same errors.
[[nodiscard]] base::Result<TextElementLines> textElementLines(const Renderer& r, const models::Element& element,
                                                              const base::Record* record);

// The text element drawer behind renderText, drawing or reporting.
[[nodiscard]] base::Status renderTextTo(const Renderer& r, const textOutput& out, const models::Element& element,
                                        const base::Record* record);
// The rich text drawer behind renderRichText (rich_text_element.cpp).
[[nodiscard]] base::Status renderRichTextTo(const Renderer& r, const textOutput& out,
                                            const models::Element& element, const base::Record* record);

// The lines of a laid-out engine text as drawn with its top-left corner at
// (x0, top): each line's spans joined (trailing white space trimmed, soft
// hyphens removed, a "-" where the line ends at one), its leftmost span's
// start and its baseline, and whether the layout justified it.
void reportTextLines(const canvas::Text& text, double x0, double top, TextElementLines& report);

// Draws one line of letter-spaced text with its first baseline origin at
// (x, y): every code point but the space U+0020 (and U+00AD when
// `skipSoftHyphens`) as a one-line text in the face spacedGlyphFace picks,
// the pen then moving by its advance + spacing. Returns the pen's end.
double drawSpacedLine(canvas::Context& ctx, const canvas::FaceRef& face, const canvas::FaceRef& fallback,
                    std::string_view line, double x, double y, double spacing, bool skipSoftHyphens);

// The letter-spaced drawing of a plain text element (see the top of this
// file), shifted by (dx, dy); reports its lines instead when `out.report` is
// set.
void drawSpacedText(const textOutput& out, const canvas::FaceRef& face, const models::Element& element,
                    std::string_view text, const canvas::FaceRef& fallback, double spacing, double dx, double dy);

}  // namespace folivant::pdf
