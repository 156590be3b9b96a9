// Hyphenated text boxes: soft hyphens never reach the engine's text box.
//
// The text drawers hyphenate their text with soft hyphens (U+00AD). The
// engine's box would either show them or ignore them, so where a line is to
// break at one the hyphen is written here instead:
// `hyphenatedTextBoxWithLineStretch` runs the Knuth-Plass breaker once over
// the shaped text to choose the lines, writes each line out on its own (the
// soft hyphens removed, a "-" where the line ends at one) and has the engine
// lay out exactly those lines with `fixedTextLines`, a breaker that breaks
// only at forced breaks, justifies only the lines the first pass ended
// inside a paragraph and gives every other line the shrink the first pass
// chose it with: a ragged line the breaker made fit by narrowing its spaces
// is drawn narrowed, so the lines drawn are the lines chosen.
//
//   auto box = hyphenatedTextBoxWithLineStretch(face, "Silben\u00ADtren\u00ADnung",
//                                               canvas::Justify, 30, 20, 0.25);
//
// Thread safety: pure functions; `fixedTextLines` is a value whose Linebreak
// writes only into the items it is given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/rich_text.h"
#include "canvas/text.h"
#include "canvas/text/item.h"

namespace folivant::pdf {

// A breaker for text whose lines are already chosen: it breaks exactly at the
// forced breaks (penalties of -1000 or less) and at nothing else. Line j is
// stretched or shrunk to the width when `justify[j]` is true; otherwise it
// is shrunk when `chosen[j]`, the ratio the choosing breaker gave it, is
// negative, and keeps its natural width else (as do lines beyond the lists).
class fixedTextLines final : public canvas::text::Linebreaker {
 public:
  fixedTextLines() = default;
  explicit fixedTextLines(std::vector<bool> flags, std::vector<double> ratios = {})
      : justify(std::move(flags)), chosen(std::move(ratios)) {}

  std::vector<bool> justify;
  std::vector<double> chosen;

  // Walks the items once. A glue of infinite stretch (magnitude 1000 or
  // more: the glue that fills a paragraph's last line) gets stretch 0 in
  // the item itself, so that neither the ratio here nor the engine's later
  // widening sees it. A forced break with its flag true gets
  // (w - width) / stretch when the line is short and has stretch, and
  // max(-1, (w - width) / shrink) when it is long and has shrink. Without
  // the flag, a negative chosen ratio is kept (at least -1), made more
  // negative where the line would still be wider than `width`; else 0.
  std::vector<canvas::text::Break> Linebreak(const std::vector<canvas::text::Item>& items,
                                             double width) const override;
};

// The seven characters trimmed from a line's end: space, tab, CR, LF,
// U+0085, U+2028 and U+2029.
std::string_view trimTrailingWhiteSpace(std::string_view s);
// The text without its soft hyphens (U+00AD).
std::string removeSoftHyphens(std::string_view s);
bool hasSoftHyphen(std::string_view s);

// One line of a first pass, as byte offsets into the text: it runs from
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

// The lines the first pass chose: each text without soft hyphens and with a
// "-" where it ends at a hyphenation point, whether it is justified, and the
// adjustment ratio the breaker chose it with.
struct chosenLines {
  std::vector<std::string> texts;
  std::vector<bool> justify;
  std::vector<double> ratios;
};

// Shapes `text` in `face`, breaks it with Knuth-Plass (looseness 0,
// tolerance 2) at `width` and cuts it into lines at glyph clusters (byte
// offsets). Lines are justified only for `Justify` alignment and only when
// they end inside a paragraph.
chosenLines chooseHyphenatedLines(const canvas::FaceRef& face, std::string_view text, canvas::TextAlign align,
                                  double width);

// Lays `text` out in a top-aligned box of `width` × `height` with the given
// extra line spacing (a fraction of the natural one). Without soft hyphens,
// or for a width of 0 or less, the engine breaks the text itself (soft
// hyphens removed). Otherwise the lines of chooseHyphenatedLines are laid out
// with fixedTextLines. When `justify` is given it receives the justify flags
// of the chosen lines, or std::nullopt when the engine broke the lines. The
// box is laid out every time (the text memo is the caller's to consult).
canvas::Text hyphenatedTextBoxWithLineStretch(const canvas::FaceRef& face, std::string_view text,
                                              canvas::TextAlign align, double width, double height,
                                              double lineStretch,
                                              std::optional<std::vector<bool>>* justify = nullptr);

}  // namespace folivant::pdf
