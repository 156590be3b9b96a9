// Text-block merging's parts, private to pdf/import:
//   text_blocks.cpp   the public calls: merging a page's pieces, frame
//                     bounds, letter spacing, font families and styles
//   text_lines.cpp    sorting pieces into reading order and joining them
//                     into lines
//   text_words.cpp    one line's pieces as one block: word spaces from
//                     the line's gaps, accents, style spans
//   text_scripts.cpp  right-to-left order, Arabic letters, combining
//                     marks, CJK glyphs placed down columns
// The public calls are in text_blocks.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf/import/records.h"

namespace folivant::pdf::text_internal {

// The estimate used when a piece carries no measured advance.
double estimatedAdvance(const TextBlock& b);

struct axisPos {
  double along = 0, line = 0;
};

// A piece's origin along its line and across it, for the axes
// ax = (cos, sin, −sin, cos) of a rotation.
axisPos axesOf(const TextBlock& b, const std::array<double, 4>& ax);

// --- text_scripts.cpp ---

// A line whose pieces were drawn in visual order (left to right on the
// page) holds right-to-left text backwards: the line in logical order.
std::string logicalOrder(const std::string& text);
// Pieces whose text runs right to left in logical order (drawn through a
// mirrored text matrix from the right end, as OCR layers place
// right-to-left words, or invisible recognised words) as pieces in visual
// order drawn from their left end, as other right-to-left pieces are. In
// page space (Y up), before lines are formed.
void readRightToLeftPieces(std::vector<TextBlock>& blocks);
// Arabic presentation forms in a visual-order line as their letters.
std::string arabicLetters(const std::string& text);
// Whether UTF-8 text holds a Hebrew, Arabic or other right-to-left letter
// (U+0590-U+08FF, the presentation forms U+FB1D-U+FEFF).
bool holdsRightToLeft(std::string_view text);
// Whether text is nothing but combining marks (a vowel sign, an accent
// drawn on its own).
bool onlyCombiningMarks(std::string_view text);
// Whether a piece is one upright CJK character (an ideograph, kana,
// Hangul syllable or full-width form) shown alone, unturned.
bool uprightCJKGlyph(const TextBlock& b);

// --- text_lines.cpp ---

// Sorts a run's pieces into reading order: by line, then along the line.
void sortAlongLines(std::vector<TextBlock>& blocks, const std::array<double, 4>& ax);

// Lines: runs of sorted pieces, each drawn after the one before on its
// line (left to right or right to left) and close enough to continue it.
struct lineRun {
  size_t first = 0, last = 0;  // the first and the last piece joined
  std::vector<size_t> more;     // the pieces after the first, in joining order
  double along = 0;            // where the first piece starts
  double advance = 0;          // how far the joined pieces reach from there
  int64_t lastOrder = 0;
  bool rtl = false;  // holds right-to-left letters
  // Where the furthest glyph of the line ends (along it): its advance less
  // the spacing after its last glyph.
  double glyphEnd = 0;
};

// Which pieces are combining marks drawn on their own, the marks set just
// before their letter moved to follow it.
std::vector<bool> placeMarksAfterLetters(std::vector<TextBlock>& blocks);

// The joining of a run's sorted pieces into lines, with what it learns
// on the way: the gap before each piece that continues a line and which
// pieces hold right-to-left letters.
class lineJoiner {
 public:
  lineJoiner(const std::vector<TextBlock>& blocks, const std::array<double, 4>& ax, const std::vector<bool>& marks)
      : gapBefore(blocks.size(), 0), blocks_(blocks), ax_(ax), marks_(marks), rtlKnown_(blocks.size(), -1) {}

  // Which pieces hold right-to-left letters, read when first asked.
  bool rtlAt(size_t k) {
    if (rtlKnown_[k] < 0) rtlKnown_[k] = holdsRightToLeft(blocks_[k].Text) ? 1 : 0;
    return rtlKnown_[k] == 1;
  }

  void join();

  std::vector<lineRun> lines;
  // The gap before each piece that continues a line, from the glyphs it
  // follows (their trailing spacing counted as gap).
  std::vector<double> gapBefore;

 private:
  bool continuesDespiteOrder(const lineRun& line, size_t k, double size);

  const std::vector<TextBlock>& blocks_;
  const std::array<double, 4>& ax_;
  const std::vector<bool>& marks_;
  std::vector<int8_t> rtlKnown_;
  // Text pieces by drawing order, filled when first needed.
  std::unordered_map<int64_t, size_t> byOrder_;
};

// --- text_words.cpp ---

// The usual letter gap (and word break) of the last line that had enough
// boundaries to measure one, with its font and size: a short line of the same setting
// (the end of a paragraph set a letter at a time) spaces its letters alike.
struct lineSetting {
  std::string font;
  double size = 0;
  double usual = 0;
  double wordBreak = 0;  // of a line placed letter by letter (ems), else 0
  // The gaps between the glyphs of the line last measured: room the next
  // line reuses (text_words.cpp).
  struct gap {
    double em = 0, count = 0;  // the gap in ems, the boundaries it stands for
    bool letter = false;       // a letter may leave it
  };
  std::vector<gap> gaps;
};

// One line's pieces as one block: word spaces where a gap clearly exceeds
// the line's usual letter gap, accents over their letters, style spans
// where a piece differs from the text before it. Takes the pieces' texts.
TextBlock assembleLine(std::vector<TextBlock>& blocks, std::vector<size_t>& pieces,
                       const std::vector<double>& gapBefore, const std::vector<bool>& marks, lineJoiner& rtl,
                       const std::array<double, 4>& ax, lineSetting& setting);

}  // namespace folivant::pdf::text_internal
