// Joining text pieces into blocks and naming their fonts.
#include "pdf/import/text_blocks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fribidi.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "base/bytes.h"
#include "fontpkg/index.h"
#include "pdf/content/strings.h"
#include "pdf/import/interpreter.h"

namespace folivant::pdf {

namespace {

// Beyond this many blocks of one rotation they are sorted by position first.
constexpr size_t kMaxInsertionSortedBlocks = 4096;

// The word gap, in ems, between pieces on different baselines.
constexpr double kShiftedWordGapEm = 0.03;
// The word gap, in ems, after a piece whose width is an estimate (half an em
// a character): a glyph's true width may exceed it by this much (capitals of
// the standard fonts) without a word ending there.
constexpr double kEstimatedWordGapEm = 0.2;
// A line continues past at most this many records drawn between two of its
// pieces (delimiters, limits, rules); text among them lies within this many
// ems of the line.
constexpr int64_t kMaxSkippedOrders = 8;
// A right-to-left line's pieces come in logical order, its runs of digits
// and Latin left to right: its neighbours on the page may lie this many
// pieces apart in drawing order.
constexpr int64_t kMaxSkippedOrdersRightToLeft = 64;
constexpr double kTallGlyphReachEm = 2.5;
// A piece joins a line when its baseline lies within this many ems of the
// line's.
constexpr double kLineBodyEm = 0.45;
// A line with fewer boundaries between letters than this has no usual
// letter gap of its own (it counts as 0).
constexpr double kMinLetterBoundaries = 4;
// A piece may continue any of this many lines begun last.
constexpr size_t kLookBackLines = 3;
// A gap that placing glyphs one by one opens (TJ adjustments, pieces set
// apart) of more than this many ems is no letter gap, however many there
// are: single letters set that far apart are words (cells of a table,
// spaced initials), not letter-spaced text, which spaces its letters with
// character spacing. Below it, a line whose letters all stand apart alike
// (set a letter a show) keeps its words whole, and any gap as wide as this
// parts them.
constexpr double kMaxPlacedLetterGapEm = 0.4;

const std::unordered_map<std::string_view, std::string_view>& standardFontFamilies() {
  static const auto* table = new std::unordered_map<std::string_view, std::string_view>{
      {"Helvetica", "Helvetica"},
      {"Helvetica-Bold", "Helvetica"},
      {"Helvetica-Oblique", "Helvetica"},
      {"Helvetica-BoldOblique", "Helvetica"},
      {"Times-Roman", "Times New Roman"},
      {"Times-Bold", "Times New Roman"},
      {"Times-Italic", "Times New Roman"},
      {"Times-BoldItalic", "Times New Roman"},
      {"Courier", "Courier New"},
      {"Courier-Bold", "Courier New"},
      {"Courier-Oblique", "Courier New"},
      {"Courier-BoldOblique", "Courier New"},
      {"Arial", "Arial"},
      {"Arial-Bold", "Arial"},
      {"Arial-Italic", "Arial"},
      {"Arial-BoldItalic", "Arial"},
  };
  return *table;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The estimate used when a piece carries no measured advance.
double estimatedAdvance(const TextBlock& b) {
  TextSpacing ts;
  ts.Size = b.FontSize;
  return estimateTextAdvanceSpaced(b.Text, ts);
}

struct axisPos {
  double along = 0, line = 0;
};

axisPos axesOf(const TextBlock& b, const std::array<double, 4>& ax) {
  // ax = (cos, sin, −sin, cos)
  return {b.X * ax[0] + b.Y * ax[1], b.X * ax[2] + b.Y * ax[3]};
}

// A line whose pieces were drawn in visual order (left to right on the
// page) holds right-to-left text backwards. Reordering the visual string
// by the bidi rules gives the logical order back: reversing the line and
// then each left-to-right run within it undoes the same operation. The
// direction of the line is that of the majority of its strong characters.
std::string logicalOrder(const std::string& text) {
  std::u32string chars = base::DecodeUTF8(text);
  if (chars.empty() || chars.size() > 1u << 20) return text;
  const auto n = static_cast<FriBidiStrIndex>(chars.size());
  std::vector<FriBidiCharType> types(chars.size());
  fribidi_get_bidi_types(reinterpret_cast<const FriBidiChar*>(chars.data()), n, types.data());
  size_t rtl = 0, ltr = 0;
  for (FriBidiCharType t : types) {
    if (t == FRIBIDI_TYPE_RTL || t == FRIBIDI_TYPE_AL) ++rtl;
    if (t == FRIBIDI_TYPE_LTR) ++ltr;
  }
  if (rtl == 0) return text;
  std::vector<FriBidiBracketType> brackets(chars.size());
  fribidi_get_bracket_types(reinterpret_cast<const FriBidiChar*>(chars.data()), n, types.data(), brackets.data());
  FriBidiParType base = rtl >= ltr ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  std::vector<FriBidiLevel> levels(chars.size());
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) == 0) return text;
  if (fribidi_reorder_line(0, types.data(), n, 0, base, levels.data(),
                           reinterpret_cast<FriBidiChar*>(chars.data()), nullptr) == 0) {
    return text;
  }
  return base::EncodeUTF8(chars);
}

// Arabic presentation forms (positional letters, lam-alef and other
// ligatures) are how a font draws the letters, not the letters: fonts whose
// ToUnicode maps name them give words no search or copy finds. Each becomes
// its letters (its compatibility form); other text is left as it is. The
// text is a line in visual order, which the bidi reordering turns around:
// the letters of a right-to-left form go in backwards.
bool isArabicPresentationForm(char32_t c) { return (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF); }

std::string arabicLetters(const std::string& text) {
  // Both blocks encode as three bytes starting 0xEF.
  if (text.find('\xEF') == std::string::npos) return text;
  std::u32string chars = base::DecodeUTF8(text);
  if (std::none_of(chars.begin(), chars.end(), isArabicPresentationForm)) return text;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || nfkc == nullptr) return text;
  std::u32string out;
  out.reserve(chars.size() + 8);
  for (char32_t c : chars) {
    if (!isArabicPresentationForm(c)) {
      out += c;
      continue;
    }
    status = U_ZERO_ERROR;
    const icu::UnicodeString letters = nfkc->normalize(icu::UnicodeString(static_cast<UChar32>(c)), status);
    if (U_FAILURE(status) || letters.isEmpty()) {
      out += c;
      continue;
    }
    std::u32string add;
    for (int32_t i = 0; i < letters.length(); i = letters.moveIndex32(i, 1)) {
      add += static_cast<char32_t>(letters.char32At(i));
    }
    if (FRIBIDI_IS_RTL(fribidi_get_bidi_type(static_cast<FriBidiChar>(c)))) std::reverse(add.begin(), add.end());
    out += add;
  }
  return base::EncodeUTF8(out);
}

// Whether two pieces (baseline along the line axis, font size) sit on one
// line: their glyph extents, from 0.75 em above the baseline to 0.25 em
// below it, overlap by half the smaller one or more. Lines set solid (one em
// apart) do not; raised and lowered letters, sub- and superscripts do.
bool sharesLine(double lineA, double sizeA, double lineB, double sizeB) {
  // The line axis grows downwards on the page once Y is flipped.
  const double topA = lineA - 0.75 * sizeA, bottomA = lineA + 0.25 * sizeA;
  const double topB = lineB - 0.75 * sizeB, bottomB = lineB + 0.25 * sizeB;
  const double overlap = std::min(bottomA, bottomB) - std::max(topA, topB);
  return overlap >= 0.5 * std::min(sizeA, sizeB);
}

// Whether a piece with baseline `lineB` (size sizeB) sits on the body of a
// line whose baseline is `lineA` (sizeA): its baseline lies within 0.45 em
// of the line's, the larger size's em. Raised and lowered letters, sub- and
// superscripts, fractions in a line do; a big operator, a tall delimiter
// (whose baseline sits at its top) and the lines above and below do not,
// whatever their extent.
bool onLineBody(double lineA, double sizeA, double lineB, double sizeB) {
  return std::abs(lineA - lineB) <= kLineBodyEm * std::max(sizeA, sizeB);
}

bool sameStyle(const TextBlock& b, const std::string& font, double size, double shift, bool hasColor, double r,
               double g, double bl) {
  return b.FontName == font && std::abs(b.FontSize - size) < 0.01 && std::abs(shift) < 0.01 &&
         b.HasColor == hasColor && (!hasColor || (b.FillR == r && b.FillG == g && b.FillB == bl));
}

// Records that `piece`'s text, appended to `l` at byte `at`, has its own
// style where it differs from the style in force there. `shift` is the
// piece's baseline above the block's.
void addStyleSpan(TextBlock& l, const TextBlock& piece, double shift, std::size_t at) {
  if (std::abs(shift) < 0.01) shift = 0;
  if (l.Spans.empty()) {
    if (sameStyle(piece, l.FontName, l.FontSize, shift, l.HasColor, l.FillR, l.FillG, l.FillB)) return;
  } else {
    const TextStyleSpan& s = l.Spans.back();
    if (sameStyle(piece, s.FontName, s.FontSize, shift - s.Shift, s.HasColor, s.FillR, s.FillG, s.FillB)) return;
  }
  TextStyleSpan span;
  span.Start = at;
  span.FontName = piece.FontName;
  span.FontSize = piece.FontSize;
  span.Shift = shift;
  span.HasColor = piece.HasColor;
  span.FillR = piece.FillR, span.FillG = piece.FillG, span.FillB = piece.FillB;
  if (!l.Spans.empty() && l.Spans.back().Start == at) {
    l.Spans.back() = std::move(span);
  } else {
    l.Spans.push_back(std::move(span));
  }
}

// Whether UTF-8 text holds a Hebrew, Arabic or other right-to-left letter
// (U+0590-U+08FF, the presentation forms U+FB1D-U+FEFF).
bool holdsRightToLeft(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0xD6 && b <= 0xDF) return true;
    if (b == 0xE0 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0xA0 &&
        static_cast<unsigned char>(text[i + 1]) <= 0xA3) {
      return true;
    }
    if (b == 0xEF && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0xAC &&
        static_cast<unsigned char>(text[i + 1]) <= 0xBB) {
      return true;
    }
  }
  return false;
}

// Whether text is nothing but combining marks (a vowel sign, an accent
// drawn on its own).
bool onlyCombiningMarks(std::string_view text) {
  // Combining marks start at U+0300: a lead byte of 0xCC or above.
  if (text.empty() || static_cast<unsigned char>(text[0]) < 0xCC) return false;
  for (char32_t c : base::DecodeUTF8(text)) {
    if (fribidi_get_bidi_type(c) != FRIBIDI_TYPE_NSM) return false;
  }
  return true;
}

// The count of characters of UTF-8 text and of its spaces.
struct charCount {
  size_t chars = 0, spaces = 0;
};
charCount countCharacters(std::string_view text) {
  charCount c;
  for (char ch : text) {
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++c.chars;
    if (ch == ' ') ++c.spaces;
  }
  return c;
}

bool spaceAt(std::string_view text, size_t at) { return at < text.size() && text[at] == ' '; }
bool spaceBefore(std::string_view text, size_t at) { return at > 0 && at <= text.size() && text[at - 1] == ' '; }

// A leader glyph (a dot of a table of contents' leader): the gaps next to
// one say nothing of the line's letters, and leaders may outnumber them.
bool leaderGlyph(std::string_view text, size_t at) {
  if (at >= text.size()) return false;
  if (text[at] == '.') return true;
  const std::string_view rest = text.substr(at);
  return rest.starts_with("\u00B7") || rest.starts_with("\u2024") || rest.starts_with("\u2026");
}
bool leaderBefore(std::string_view text, size_t at) {
  if (at == 0 || at > text.size()) return false;
  size_t start = at - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return leaderGlyph(text, start);
}

// The usual gap between two letters of a line, in ems: the lower quartile
// of the gaps at every boundary between two glyphs that are not spaces
// (inside pieces: their letter spacing, plus any adjustment; between
// pieces: the gap measured). Letter-spaced text spaces (nearly) every
// boundary alike; a line of formulas has more word gaps than a median can
// take for letter gaps. None for a line with too few boundaries to tell.
std::optional<double> usualLetterGapEm(const std::vector<TextBlock>& blocks, const std::vector<size_t>& pieces,
                                       const std::vector<double>& gapBefore,
                                       std::vector<std::pair<double, double>>& gaps) {
  gaps.clear();  // (gap in ems, boundaries)
  for (size_t n = 0; n < pieces.size(); ++n) {
    const size_t k = pieces[n];
    const TextBlock& b = blocks[k];
    const double em = EffectiveFontSize(b);
    if (n > 0) {
      const TextBlock& prev = blocks[pieces[n - 1]];
      if (!b.Text.empty() && b.Text.front() != ' ' && !prev.Text.empty() && prev.Text.back() != ' ' &&
          !leaderGlyph(b.Text, 0) && !leaderBefore(prev.Text, prev.Text.size()) &&
          gapBefore[k] - prev.LetterGap <= kMaxPlacedLetterGapEm * EffectiveFontSize(prev)) {
        gaps.emplace_back(gapBefore[k] / EffectiveFontSize(prev), 1);
      }
    }
    const charCount c = countCharacters(b.Text);
    // Boundaries next to a space do not count; each space takes two.
    double plain = c.chars > 1 + 2 * c.spaces ? static_cast<double>(c.chars - 1 - 2 * c.spaces) : 0;
    for (const TextGap& g : b.Gaps) {
      if (spaceAt(b.Text, g.At) || spaceBefore(b.Text, g.At)) continue;
      plain = std::max(0.0, plain - 1);
      if (leaderGlyph(b.Text, g.At) || leaderBefore(b.Text, g.At) || g.Gap > kMaxPlacedLetterGapEm * em) continue;
      gaps.emplace_back((b.LetterGap + g.Gap) / em, 1);
    }
    if (plain > 0) gaps.emplace_back(b.LetterGap / em, plain);
  }
  double total = 0;
  for (const auto& g : gaps) total += g.second;
  // Too few boundaries tell nothing about the line's letters.
  if (total < kMinLetterBoundaries) return std::nullopt;
  std::sort(gaps.begin(), gaps.end());
  double seen = 0;
  for (const auto& g : gaps) {
    seen += g.second;
    if (seen * 4 >= total) return g.first;
  }
  return gaps.back().first;
}

// The word gap threshold, in ems, of a line whose letters were placed one
// by one with uneven gaps: some gaps between letters exceed the usual
// threshold `usualEm`, but they stay below a quarter em, and the line's
// other gaps (its word gaps) lie clearly above that. `gaps` are the line's
// gaps, sorted, with their counts. None where the gaps show no such break:
// the usual threshold holds.
std::optional<double> unevenLetterBreakEm(const std::vector<std::pair<double, double>>& gaps, double usualEm) {
  // Letters never stand this far apart inside a word, however unevenly
  // placed; word gaps of such a line are at least as wide, and stand at
  // least kMinBreakEm above its widest letter gap.
  constexpr double kMaxUnevenLetterGapEm = 0.25, kMinBreakEm = 0.1;
  // Letter gaps above the usual threshold: at least this many.
  constexpr double kMinWideLetterGaps = 2;
  double below = -1, wide = 0;
  for (const auto& [gap, count] : gaps) {
    if (gap >= kMaxUnevenLetterGapEm) {
      if (below <= usualEm || wide < kMinWideLetterGaps || gap - below < kMinBreakEm) return std::nullopt;
      return (below + gap) / 2;
    }
    below = gap;
    if (gap > usualEm) wide += count;
  }
  return std::nullopt;
}

// Appends a piece's text, with a space at each boundary inside it whose gap
// exceeds `threshold` (page units).
void appendSpaced(std::string& out, const TextBlock& b, double threshold) {
  const bool everywhere = b.LetterGap > threshold;
  if (!everywhere && b.Gaps.empty()) {
    out += b.Text;
    return;
  }
  size_t nextGap = 0;
  const std::string_view text = b.Text;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool boundary = i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (boundary) {
      double gap = b.LetterGap;
      while (nextGap < b.Gaps.size() && b.Gaps[nextGap].At < i) ++nextGap;
      if (nextGap < b.Gaps.size() && b.Gaps[nextGap].At == i) gap += b.Gaps[nextGap].Gap;
      if (gap > threshold && text[i] != ' ' && !out.empty() && out.back() != ' ') out += ' ';
    }
    out += text[i];
  }
}

// The usual letter gap of the last line that had enough boundaries to
// measure one, with its font and size: a short line of the same setting
// (the end of a paragraph set a letter at a time) spaces its letters alike.
struct lineSetting {
  std::string font;
  double size = 0;
  double usual = 0;
};

// One line's pieces [first, last] as one block: word spaces where a gap
// clearly exceeds the line's usual letter gap, accents over their letters,
// style spans where a piece differs from the text before it.
template <class RTL>
TextBlock assembleLine(std::vector<TextBlock>& blocks, std::vector<size_t>& pieces, const std::vector<double>& gapBefore,
                       const std::vector<bool>& marks, RTL&& rtl, const std::array<double, 4>& ax,
                       lineSetting& setting) {
  // Combining marks drawn on their own go with the letter drawn just before
  // them (through any marks between): writers draw a mark after its letter.
  // Marks without such a letter in the line stay where they fall.
  std::unordered_map<size_t, std::vector<size_t>> marksOf;  // base piece -> its marks, in drawing order
  if (pieces.size() > 1 && std::any_of(pieces.begin(), pieces.end(), [&](size_t k) { return marks[k]; })) {
    std::unordered_map<int64_t, size_t> inLine;
    for (size_t k : pieces) inLine.emplace(blocks[k].Order, k);
    std::vector<size_t> kept;
    std::vector<size_t> markPieces;
    for (size_t k : pieces) (marks[k] ? markPieces : kept).push_back(k);
    std::sort(markPieces.begin(), markPieces.end(),
              [&](size_t a, size_t b) { return blocks[a].Order < blocks[b].Order; });
    for (size_t m : markPieces) {
      int64_t o = blocks[m].Order - 1;
      auto it = inLine.find(o);
      while (it != inLine.end() && marks[it->second]) it = inLine.find(--o);
      if (it != inLine.end() && it->second != m) {
        marksOf[it->second].push_back(m);
      } else {
        kept.push_back(m);  // placed by position below
      }
    }
    if (kept.size() < pieces.size()) {
      // Only the marks that found their letter leave the sequence.
      std::vector<size_t> ordered;
      for (size_t k : pieces) {
        if (!marks[k] || std::find(kept.begin(), kept.end(), k) != kept.end()) ordered.push_back(k);
      }
      pieces = std::move(ordered);
    }
  }
  // A piece's text with its marks: after it, or before it where it runs
  // right to left (its text in visual order, which the line's reordering
  // turns around).
  const auto withMarks = [&](size_t k, std::string text) {
    auto it = marksOf.find(k);
    if (it == marksOf.end()) return text;
    std::string markText;
    if (rtl(k)) {
      for (auto m = it->second.rbegin(); m != it->second.rend(); ++m) markText += blocks[*m].Text;
      return markText + text;
    }
    for (size_t m : it->second) text += blocks[m].Text;
    return text;
  };
  const size_t first = pieces[0];
  std::vector<std::pair<double, double>> gaps;
  const std::optional<double> measured =
      pieces.size() == 1 && blocks[first].Gaps.empty() && blocks[first].LetterGap == 0
          ? std::optional<double>(0)
          : usualLetterGapEm(blocks, pieces, gapBefore, gaps);
  double usual = 0;
  if (measured) {
    usual = *measured;
    if (!blocks[first].Estimated && usual <= kMaxPlacedLetterGapEm) {
      const double usualThreshold = std::max(kWordGapEm, usual + kWordGapEm);
      // Raised so that the threshold lands in the break: usual + floor.
      if (auto brk = unevenLetterBreakEm(gaps, usualThreshold)) usual = *brk - kWordGapEm;
    }
    setting = {blocks[first].FontName, EffectiveFontSize(blocks[first]), usual};
  } else if (setting.font == blocks[first].FontName &&
             std::abs(setting.size - EffectiveFontSize(blocks[first])) < 0.01 * setting.size) {
    usual = setting.usual;
  }
  TextBlock l = std::move(blocks[first]);
  const auto threshold = [&](double em, bool estimated, bool shifted) {
    const double floor = estimated ? kEstimatedWordGapEm : shifted ? kShiftedWordGapEm : kWordGapEm;
    double t = std::max(floor, usual + floor);
    // Letters placed that far apart leave no wider gap for words than the
    // widest letter gap.
    if (!estimated && usual <= kMaxPlacedLetterGapEm) t = std::min(t, std::max(floor, kMaxPlacedLetterGapEm));
    return t * em;
  };
  const axisPos lp = axesOf(l, ax);
  if (l.LetterGap > threshold(EffectiveFontSize(l), l.Estimated, false) || !l.Gaps.empty()) {
    std::string text;
    text.reserve(l.Text.size() + 8);
    appendSpaced(text, l, threshold(EffectiveFontSize(l), l.Estimated, false));
    l.Text = std::move(text);
  }
  l.Text = withMarks(first, std::move(l.Text));
  l.Gaps.clear();
  double lastLine = lp.line;
  bool lastEstimated = l.Estimated;
  double lastSize = EffectiveFontSize(l);
  double advance = l.Advance;
  for (size_t n = 1; n < pieces.size(); ++n) {
    const size_t k = pieces[n];
    TextBlock& b = blocks[k];
    const axisPos bp = axesOf(b, ax);
    const double gap = gapBefore[k];
    // Across a baseline shift any visible gap parts words: a raised or
    // lowered piece set against its neighbour belongs to it (x², λ₁).
    const bool shifted = std::abs(bp.line - lastLine) > 0.05 * lastSize;
    lastLine = bp.line;
    const double wordGap = threshold(lastSize, lastEstimated, shifted);
    const double accentBack = kAccentBackEm * lastSize;
    lastEstimated = b.Estimated;
    lastSize = EffectiveFontSize(b);
    l.Order = std::min(l.Order, b.Order);
    // The letter under an accent may start a run of words set with
    // adjustments: they keep their spaces.
    bool underAccent = false;
    if (gap <= -accentBack) {
      std::string spaced;
      appendSpaced(spaced, b, threshold(EffectiveFontSize(b), b.Estimated, false));
      underAccent = appendUnderAccent(l.Text, spaced);
    }
    if (underAccent) {
      // The accent and its letter are one character now.
    } else {
      if (!l.Text.empty() && !b.Text.empty() && l.Text.back() != ' ' && b.Text.front() != ' ' && gap > wordGap) {
        l.Text += ' ';
      }
      addStyleSpan(l, b, lp.line - bp.line, l.Text.size());
      if (marksOf.empty()) {
        appendSpaced(l.Text, b, threshold(EffectiveFontSize(b), b.Estimated, false));
      } else {
        std::string spaced;
        appendSpaced(spaced, b, threshold(EffectiveFontSize(b), b.Estimated, false));
        l.Text += withMarks(k, std::move(spaced));
      }
    }
    l.Extra += b.Extra;
    const double end = bp.along + (b.Advance > 0 ? b.Advance : estimatedAdvance(b));
    if (advance <= 0) advance = estimatedAdvance(l);
    if (end > lp.along + advance) advance = end - lp.along;
  }
  l.Advance = advance;
  return l;
}

// Whether a piece is one upright CJK character (an ideograph, kana,
// Hangul syllable or full-width form) shown alone, unturned.
bool uprightCJKGlyph(const TextBlock& b) {
  if (b.Rotation != 0 || b.Invisible || b.Text.size() < 3 || b.Text.size() > 4) return false;
  const base::DecodedRune r = base::DecodeRune(b.Text, 0);
  if (r.size != b.Text.size()) return false;
  const char32_t c = r.rune;
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

// A column's glyphs lie within this many ems of its first one across the
// column (punctuation sits off centre in its box) and follow each other
// this many ems apart down it.
constexpr double kColumnDriftEm = 0.35;
constexpr double kColumnStepMinEm = 0.3, kColumnStepMaxEm = 1.8;
// Where a vertical font's column lies against its glyphs' left edge and
// baseline, in ems: its line runs a quarter em left of the column's middle,
// from the top of the first glyph.
constexpr double kColumnLineEm = 0.25, kColumnTopEm = 0.88;

// Sorts a run's pieces into reading order: by line, then along the line.
void sortAlongLines(std::vector<TextBlock>& blocks, const std::array<double, 4>& ax) {
  if (blocks.size() > kMaxInsertionSortedBlocks) {
    // The insertion sort below takes quadratic time; a page that paints
    // this many pieces in one direction is sorted by line, then along it.
    std::stable_sort(blocks.begin(), blocks.end(), [&](const TextBlock& x, const TextBlock& y) {
      // NaN sorts last, so the order stays strict and weak.
      auto key = [](double v) { return std::isnan(v) ? std::numeric_limits<double>::infinity() : v; };
      const axisPos a = axesOf(x, ax), b = axesOf(y, ax);
      const double la = key(a.line), lb = key(b.line);
      return la != lb ? la < lb : key(a.along) < key(b.along);
    });
    // Pieces on one line whose baselines differ a little (raised and
    // lowered letters) now sit apart: each run of pieces that share a line
    // with its first one is ordered along the line.
    const auto byAlong = [&](const TextBlock& x, const TextBlock& y) {
      return axesOf(x, ax).along < axesOf(y, ax).along;
    };
    size_t first = 0;
    for (size_t k = 1; k <= blocks.size(); ++k) {
      if (k < blocks.size() && sharesLine(axesOf(blocks[first], ax).line, EffectiveFontSize(blocks[first]),
                                          axesOf(blocks[k], ax).line, EffectiveFontSize(blocks[k]))) {
        continue;
      }
      if (k - first > 1) std::stable_sort(blocks.begin() + first, blocks.begin() + k, byAlong);
      first = k;
    }
  }
  // Insertion sort: stable, and a block stops at the first predecessor
  // that should not follow it.
  for (size_t i = 1; i < blocks.size() && blocks.size() <= kMaxInsertionSortedBlocks; ++i) {
    TextBlock moving = std::move(blocks[i]);
    const axisPos b = axesOf(moving, ax);
    const double bs = EffectiveFontSize(moving);
    size_t j = i;
    while (j > 0) {
      const axisPos p = axesOf(blocks[j - 1], ax);
      const bool same = sharesLine(p.line, EffectiveFontSize(blocks[j - 1]), b.line, bs);
      const bool follows = same ? p.along > b.along : p.line > b.line;
      if (!follows) break;
      blocks[j] = std::move(blocks[j - 1]);
      --j;
    }
    blocks[j] = std::move(moving);
  }
}

// Lines: runs of sorted pieces, each drawn after the one before on its
// line (left to right or right to left) and close enough to continue it.
struct lineRun {
  size_t first = 0, last = 0;  // the first and the last piece joined
  std::vector<size_t> more;     // the pieces after the first, in joining order
  double along = 0;            // where the first piece starts
  double advance = 0;          // how far the joined pieces reach from there
  int64_t lastOrder = 0;
  bool rtl = false;  // holds right-to-left letters
};

// Which pieces are combining marks drawn on their own. A mark set a little
// before the start of its letter (drawn just before it) is moved to follow
// it, so that it never begins the letter's line.
std::vector<bool> placeMarksAfterLetters(std::vector<TextBlock>& blocks) {
  std::vector<bool> marks(blocks.size());
  for (size_t k = 0; k < blocks.size(); ++k) marks[k] = onlyCombiningMarks(blocks[k].Text);
  for (size_t k = 0; k + 1 < blocks.size(); ++k) {
    if (marks[k] && !marks[k + 1] && blocks[k + 1].Order == blocks[k].Order - 1) {
      std::swap(blocks[k], blocks[k + 1]);
      marks[k] = false;
      marks[k + 1] = true;
      ++k;
    }
  }
  return marks;
}

// The joining of a run's sorted pieces into lines, with what it learns
// on the way: the gap before each piece that continues a line and which
// pieces hold right-to-left letters.
class lineJoiner {
 public:
  lineJoiner(const std::vector<TextBlock>& blocks, const std::array<double, 4>& ax, const std::vector<bool>& marks)
      : blocks_(blocks), ax_(ax), marks_(marks), rtlKnown_(blocks.size(), -1), gapBefore(blocks.size(), 0) {}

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

// Whether a piece drawn after (or before) the line's last piece with
// others in between still continues the line: what was drawn in between
// is no text, or text off the line within its reach (a tall delimiter, a
// big operator's limits); in a right-to-left line also its own pieces, which
// writers draw in logical order.
bool lineJoiner::continuesDespiteOrder(const lineRun& line, size_t k, double size) {
  const TextBlock& b = blocks_[k];
  const int64_t lo = std::min(line.lastOrder, b.Order), hi = std::max(line.lastOrder, b.Order);
  if (hi - lo <= 1) return true;
  const bool rightToLeft = line.rtl || rtlAt(k);
  if (hi - lo - 1 > (rightToLeft ? kMaxSkippedOrdersRightToLeft : kMaxSkippedOrders)) return false;
  if (byOrder_.empty()) {
    byOrder_.reserve(blocks_.size());
    for (size_t n = 0; n < blocks_.size(); ++n) byOrder_.emplace(blocks_[n].Order, n);
  }
  const axisPos lp = axesOf(blocks_[line.first], ax_), bp = axesOf(b, ax_);
  const double left = std::min(lp.along, bp.along) - size, right = std::max(lp.along + line.advance, bp.along) + size;
  for (int64_t o = lo + 1; o < hi; ++o) {
    auto it = byOrder_.find(o);
    if (it == byOrder_.end()) continue;
    const TextBlock& s = blocks_[it->second];
    const axisPos sp = axesOf(s, ax_);
    if (onLineBody(lp.line, size, sp.line, EffectiveFontSize(s))) {
      // The line's own pieces, anywhere along it.
      if (!rightToLeft) return false;
      continue;
    }
    if (sp.along < left || sp.along > right || std::abs(sp.line - lp.line) > kTallGlyphReachEm * size) return false;
  }
  return true;
}

void lineJoiner::join() {
  for (size_t k = 0; k < blocks_.size(); ++k) {
    const TextBlock& b = blocks_[k];
    const axisPos bp = axesOf(b, ax_);
    // A piece may continue one of the last few lines: pieces off a line (a
    // tall delimiter, a limit) sort between its pieces.
    bool joined = false;
    for (size_t back = 0; back < kLookBackLines && back < lines.size() && !joined; ++back) {
      lineRun& line = lines[lines.size() - 1 - back];
      const TextBlock& first = blocks_[line.first];
      const TextBlock& prev = blocks_[line.last];
      const axisPos lp = axesOf(first, ax_);
      const double d = line.advance > 0 ? line.advance : estimatedAdvance(first);
      const double gap = bp.along - lp.along - d;
      const double size = EffectiveFontSize(first);
      if (marks_[k]) {
        // A combining mark drawn on its own over a letter of the line joins
        // it wherever it falls along it; it neither extends nor spaces it.
        if (onLineBody(lp.line, size, bp.line, EffectiveFontSize(b)) && bp.along >= lp.along - size &&
            bp.along <= lp.along + d + size && continuesDespiteOrder(line, k, size)) {
          line.more.push_back(k);
          line.lastOrder = b.Order;
          joined = true;
        }
        continue;
      }
      const bool joins = onLineBody(lp.line, size, bp.line, EffectiveFontSize(b)) &&
                         std::abs(b.ShearX - first.ShearX) < 0.005 && gap > -size && gap < 1.5 * size &&
                         continuesDespiteOrder(line, k, size);
      if (joins) {
        const axisPos pp = axesOf(prev, ax_);
        const double prevEnd = pp.along + (prev.Advance > 0 ? prev.Advance : estimatedAdvance(prev));
        // Measured from the previous piece's glyphs when it ends the line
        // so far, else from the line's end.
        gapBefore[k] = std::abs(prevEnd - (lp.along + d)) < 0.01 ? gap + prev.Trailing : gap;
        line.last = k;
        line.more.push_back(k);
        line.lastOrder = b.Order;
        line.rtl = line.rtl || rtlAt(k);
        const double end = bp.along + (b.Advance > 0 ? b.Advance : estimatedAdvance(b));
        if (line.advance <= 0) line.advance = d;
        if (end > lp.along + line.advance) line.advance = end - lp.along;
        joined = true;
      }
    }
    if (!joined) lines.push_back({k, k, {}, bp.along, b.Advance, b.Order, rtlAt(k)});
  }
}

}  // namespace

std::vector<std::string> JoinPlacedColumns(std::vector<TextBlock>& blocks) {
  std::vector<std::string> fonts;
  size_t w = 0;
  for (size_t i = 0; i < blocks.size();) {
    size_t j = i;
    if (uprightCJKGlyph(blocks[i])) {
      const double em = EffectiveFontSize(blocks[i]);
      while (j + 1 < blocks.size()) {
        const TextBlock& next = blocks[j + 1];
        const double step = blocks[j].Y - next.Y;
        if (!uprightCJKGlyph(next) || std::abs(EffectiveFontSize(next) - em) > 0.1 * em ||
            std::abs(next.X - blocks[i].X) > kColumnDriftEm * em || step < kColumnStepMinEm * em ||
            step > kColumnStepMaxEm * em) {
          break;
        }
        ++j;
      }
    }
    if (j == i) {
      if (w != i) blocks[w] = std::move(blocks[i]);
      ++w, ++i;
      continue;
    }
    TextBlock column = std::move(blocks[i]);
    const double em = EffectiveFontSize(column);
    const double top = column.Y;
    double bottom = top;
    for (size_t k = i + 1; k <= j; ++k) {
      column.Text += blocks[k].Text;
      bottom = std::min(bottom, blocks[k].Y);
    }
    column.X += kColumnLineEm * em;
    column.Y = top + kColumnTopEm * em;
    column.Rotation = 90;
    column.ShearX = 0;
    column.Advance = top - bottom + em;
    column.Extra = 0;
    column.Estimated = false;
    column.LetterGap = 0;
    column.Gaps.clear();
    column.Trailing = 0;
    if (std::find(fonts.begin(), fonts.end(), column.FontName) == fonts.end()) fonts.push_back(column.FontName);
    blocks[w++] = std::move(column);
    i = j + 1;
  }
  blocks.resize(w);
  return fonts;
}

double EffectiveFontSize(const TextBlock& b) {
  return b.FontSize > 0 && std::isfinite(b.FontSize) ? b.FontSize : 12;
}

std::vector<TextBlock> MergeTextBlocks(std::vector<TextBlock> blocks, double pageHeight) {
  if (blocks.empty()) return {};
  // Invisible text (a scan's recognised words) lies over drawn text and
  // images: it forms lines of its own, never joined with what is drawn.
  std::vector<std::pair<double, bool>> keys;
  std::vector<std::vector<TextBlock>> groups;
  for (TextBlock& b : blocks) {
    b.Y = pageHeight - b.Y;
    const std::pair<double, bool> key{std::round(b.Rotation * 10) / 10, b.Invisible};
    auto it = std::find(keys.begin(), keys.end(), key);
    if (it == keys.end()) {
      keys.push_back(key);
      groups.emplace_back();
      it = keys.end() - 1;
    }
    groups[static_cast<size_t>(it - keys.begin())].push_back(std::move(b));
  }
  std::vector<TextBlock> out;
  for (size_t g = 0; g < groups.size(); ++g) {
    for (TextBlock& b : mergeTextRun(std::move(groups[g]), keys[g].first)) out.push_back(std::move(b));
  }
  return out;
}

std::vector<TextBlock> mergeTextRun(std::vector<TextBlock> blocks, double rotation) {
  const auto ax = textAxes(rotation);
  sortAlongLines(blocks, ax);
  const std::vector<bool> marks = placeMarksAfterLetters(blocks);
  lineJoiner joiner(blocks, ax, marks);
  joiner.join();

  std::vector<TextBlock> out;
  out.reserve(joiner.lines.size());
  std::vector<size_t> pieces;
  lineSetting setting;
  const auto rtlAt = [&](size_t k) { return joiner.rtlAt(k); };
  for (const lineRun& line : joiner.lines) {
    pieces.assign(1, line.first);
    pieces.insert(pieces.end(), line.more.begin(), line.more.end());
    out.push_back(assembleLine(blocks, pieces, joiner.gapBefore, marks, rtlAt, ax, setting));
  }
  for (TextBlock& b : out) {
    std::string text = logicalOrder(arabicLetters(b.Text));
    // Reordered or respelled text no longer follows its spans: it keeps the
    // first style.
    if (text != b.Text) b.Spans.clear();
    b.Text = std::move(text);
  }
  return out;
}

std::optional<double> TrackingEm1000(const TextBlock* b) {
  if (b == nullptr || b->Extra == 0) return std::nullopt;
  const size_t n = base::DecodeUTF8(b->Text).size();
  if (n == 0) return std::nullopt;
  const double t = b->Extra / static_cast<double>(n) / EffectiveFontSize(*b) * 1000;
  if (!std::isfinite(t) || std::abs(t) < 1) return std::nullopt;
  return std::round(t * 10) / 10;
}

TextBounds TextBlockBounds(const TextBlock& b, double pageWidth) {
  const double size = EffectiveFontSize(b);
  std::vector<size_t> lines;
  size_t start = 0;
  for (;;) {
    const size_t nl = b.Text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(b.Text.size() - start);
      break;
    }
    lines.push_back(nl - start);
    start = nl + 1;
  }
  const size_t longest = *std::max_element(lines.begin(), lines.end());
  const double natural =
      b.Advance > 0 ? b.Advance * 1.04 + 0.8 * size : static_cast<double>(longest) * 0.6 * size + 1.2 * size;
  double width = natural;
  double height = static_cast<double>(lines.size()) * 1.4 * size;
  if (pageWidth > 0 && b.Rotation == 0) {
    double room = pageWidth - b.X;
    if (room < 4 * size) room = pageWidth / 2;
    if (natural > room) {
      width = room;
      const double k = std::max(1.0, std::trunc(room / (0.6 * size)));
      double rows = 0;
      for (size_t len : lines) rows += len == 0 ? 1 : std::ceil(static_cast<double>(len) / k);
      height = rows * 1.4 * size;
    }
  }
  width = std::max(width, 2 * size);
  height = std::max(height, 1.2 * size);
  if (b.Rotation == 0) return {b.X, std::max(b.Y - size, 0.0), width, height};
  const auto ax = textAxes(b.Rotation);
  const double cx = b.X + ax[0] * width / 2 + ax[2] * (height / 2 - size);
  const double cy = b.Y + ax[1] * width / 2 + ax[3] * (height / 2 - size);
  return {cx - width / 2, cy - height / 2, width, height};
}

std::string ResolveFontFamily(std::string_view resourceName, const std::map<std::string, std::string>* baseFonts) {
  if (baseFonts == nullptr) return "Helvetica, Arial, sans-serif";
  auto it = baseFonts->find(std::string(resourceName));
  if (it == baseFonts->end()) return "Helvetica, Arial, sans-serif";
  std::string_view name = it->second;
  const size_t plus = name.find('+');
  if (plus != std::string_view::npos && plus <= 6) name = name.substr(plus + 1);
  std::string family;
  if (auto s = standardFontFamilies().find(name); s != standardFontFamilies().end()) {
    family = std::string(s->second);
  } else if (auto [installed, ok] = fontpkg::FamilyForFace(name); ok) {
    family = installed;
  } else {
    family = std::string(name);
    for (std::string_view suffix : {"MT", "-Roman", "-Regular", "Regular", "-Bold", "Bold", "-Italic", "Italic",
                                    "-BoldItalic", "BoldItalic", "-Oblique", "Oblique"}) {
      if (family.size() > suffix.size() && family.ends_with(suffix)) {
        family.resize(family.size() - suffix.size());
        break;
      }
    }
  }
  return cssFontFamily(family, genericFallback(family));
}

std::string cssFontFamily(std::string_view family, std::string_view generic) {
  std::string out;
  if ((contains(family, " ") || contains(family, "-")) && !family.starts_with('\'')) {
    out = "'" + std::string(family) + "'";
  } else {
    out = std::string(family);
  }
  return out + ", " + std::string(generic);
}

std::string genericFallback(std::string_view name) {
  const std::string n = base::ToLower(name);
  for (std::string_view w : {"courier", "mono", "consol", "code"}) {
    if (contains(n, w)) return "monospace";
  }
  for (std::string_view w :
       {"times", "serif", "garamond", "georgia", "cambria", "palatino", "bodoni", "minion", "caslon", "baskervill"}) {
    if (contains(n, w)) return "serif";
  }
  return "sans-serif";
}

bool IsBoldFont(std::string_view name) {
  const std::string n = base::ToLower(name);
  return contains(n, "bold") || contains(n, "black") || contains(n, "heavy");
}

bool IsItalicFont(std::string_view name) {
  const std::string n = base::ToLower(name);
  return contains(n, "italic") || contains(n, "oblique") || n.ends_with("-it");
}

std::string FontStyleFromName(std::string_view name) {
  const bool bold = IsBoldFont(name);
  const bool italic = IsItalicFont(name);
  if (bold && italic) return "bold_italic";
  if (bold) return "bold";
  if (italic) return "italic";
  return "normal";
}

std::string truncateName(std::string_view text, size_t max) {
  const size_t nl = text.find('\n');
  if (nl != std::string_view::npos) text = text.substr(0, nl);
  text = base::TrimSpace(text);
  if (text.empty()) return "Text";
  if (text.size() <= max) return std::string(text);
  size_t cut = max > 0 ? max - 1 : 0;
  // Never split a character: a name must stay valid UTF-8.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // Made to its length: every text frame of a long document keeps its name.
  std::string out;
  out.reserve(cut + std::string_view("\u2026").size());
  out.append(text.substr(0, cut)).append("\u2026");
  return out;
}

}  // namespace folivant::pdf
