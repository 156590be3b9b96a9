// Hyphenated text boxes: text with soft hyphens (U+00AD) laid out once.
//
// The text drawers hyphenate their text with soft hyphens. The engine's
// layout takes them as break opportunities of its one line breaker: the
// breaker chooses the lines, and the lines it chose are drawn from its
// result (each with the ratio it was chosen with, a "-" where it ends at a
// soft hyphen, nothing for a soft hyphen inside a line). The helpers below
// serve the letter-spaced drawers, which choose and draw their lines
// themselves.
//
//   auto box = hyphenatedTextBox(face, "Silben\u00ADtren\u00ADnung", canvas::Justify, 30, 20, 0.25);
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/rich_text.h"
#include "canvas/text.h"
#include "canvas/text/item.h"

namespace folivant::pdf {

// The seven characters trimmed from a line's end: space, tab, CR, LF,
// U+0085, U+2028 and U+2029.
std::string_view trimTrailingWhiteSpace(std::string_view s);
// The text without its soft hyphens (U+00AD).
std::string removeSoftHyphens(std::string_view s);
bool hasSoftHyphen(std::string_view s);

// One line chosen by a breaker, as byte offsets into the text: it runs from
// `start` to `end` (trailing white space not yet trimmed), ends at a
// hyphenation point (a flagged penalty of positive width) when `hyphen`, and
// is to be justified when `justify`.
struct lineCut {
  size_t start = 0, end = 0;
  bool hyphen = false;
  bool justify = false;
  double ratio = 0;  // the breaker's adjustment ratio for the line
};

// Walks the breaks in order with a glyph counter: a line ends at the cluster
// of the first glyph after its break item (the text's end past the last
// glyph), and the glue after a break is skipped before the next line starts.
// `justified`: the alignment is justify, so lines that end inside a paragraph
// (at a penalty above -1000) are justified.
std::vector<lineCut> cutLines(const std::vector<canvas::text::Glyph>& glyphs, size_t textSize,
                              const std::vector<canvas::text::Item>& items,
                              const std::vector<canvas::text::Break>& breaks, bool justified);

// Lays `text` out in a top-aligned box of `width` × `height` with the given
// extra line spacing (a fraction of the natural one), broken by the default
// breaker with the soft hyphens as its hyphenation points. For a width of 0
// or less, where no line is broken, the soft hyphens are removed first. The
// box is laid out every time (the text memo is the caller's to consult).
canvas::Text hyphenatedTextBox(const canvas::FaceRef& face, std::string_view text, canvas::TextAlign align,
                               double width, double height, double lineStretch);

}  // namespace folivant::pdf
