// One line's pieces as one text block: word spaces judged by the line's
// own gaps, accents over their letters, style spans.
#include "pdf/import/text_blocks_p.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "pdf/content/strings.h"
#include "pdf/import/text_blocks.h"

namespace folivant::pdf::text_internal {

namespace {

// The word gap, in ems, between pieces on different baselines.
constexpr double kShiftedWordGapEm = 0.03;
// The word gap, in ems, after a piece whose width is an estimate (half an em
// a character): a glyph's true width may exceed it by this much (capitals of
// the standard fonts) without a word ending there.
constexpr double kEstimatedWordGapEm = 0.2;
// A line with fewer boundaries between letters than this has no usual
// letter gap of its own (it counts as 0).
constexpr double kMinLetterBoundaries = 4;
// A gap that placing glyphs one by one opens (TJ adjustments, pieces set
// apart) of more than this many ems is no letter gap, however many there
// are: single letters set that far apart are words (cells of a table,
// spaced initials), not letter-spaced text, which spaces its letters with
// character spacing. Below it, a line whose letters all stand apart alike
// (set a letter a show) keeps its words whole, and any gap as wide as this
// parts them.
constexpr double kMaxPlacedLetterGapEm = 0.4;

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

// How many letters of a piece continue a glyph begun by the letter before
// them: a ligature's glyph (fi, fl, ff, ffi, ffl) decodes to several
// letters but takes its character spacing once, after the last. Told by
// the spacing the piece carries: Extra is the glyph count times the letter
// gap, the word gap once a space, and the adjustments between and after
// its strings.
size_t ligatureLetters(const TextBlock& b) {
  if (b.LetterGap <= 0) return 0;
  const charCount c = countCharacters(b.Text);
  double adjustments = b.Trailing - b.LetterGap;
  for (const TextGap& g : b.Gaps) adjustments += g.Gap;
  const double glyphs = (b.Extra - static_cast<double>(c.spaces) * b.WordGap - adjustments) / b.LetterGap;
  const double whole = std::round(glyphs);
  if (whole < 1 || std::abs(glyphs - whole) > 0.01) return 0;
  return c.chars > whole ? c.chars - static_cast<size_t>(whole) : 0;
}

// Whether the letter at byte `at` may continue a ligature's glyph: f
// followed by i, l or f.
bool ligatureContinues(std::string_view text, size_t at) {
  return at > 0 && at < text.size() && text[at - 1] == 'f' && (text[at] == 'i' || text[at] == 'l' || text[at] == 'f');
}

// Whether a piece's spaces are squeezed to a kern: character and word
// spacing take so much off each space that less than a word gap is left
// (Ghostscript sets a kern inside a word as a space narrowed by negative
// word spacing: "PA T" for PAT). A space is taken as a quarter em, the
// narrowest of common fonts': justification narrows spaces by less than
// the 0.15 em that takes it below a word gap.
bool spacesSqueezed(const TextBlock& b) {
  const double squeeze = b.LetterGap + b.WordGap;
  if (squeeze >= 0) return false;
  const double em = EffectiveFontSize(b);
  if (0.25 * em + squeeze >= kWordGapEm * em) return false;
  const charCount c = countCharacters(b.Text);
  return c.spaces > 0 && c.chars > c.spaces;
}

// Letters placed one by one by their writer's own reckoning (rounded
// device positions, another font's widths) stand off where their letter
// spacing puts them, unevenly, by at least kPlacedOffEm and by less than
// kMaxUnevenLetterGapEm ems. Writers that start a new string only where
// they must (a font change, a kern, a word space) place their glyphs
// exactly, or a space apart.
constexpr double kPlacedOffEm = 0.01, kMaxUnevenLetterGapEm = 0.25;

// Whether a glyph `off` page units from where its letter spacing puts it
// (font size `em`) stands off as an unevenly placed letter does.
bool offPlaced(double off, double em) {
  return std::abs(off) >= kPlacedOffEm * em && std::abs(off) < kMaxUnevenLetterGapEm * em;
}

// The gaps of one line at every boundary between two glyphs that are not
// spaces or leaders, sorted by width once measured, with the boundaries
// they stand for in all and those where the glyph after was placed on its
// own (a piece of its own, or an adjustment before it) and stands off as
// an unevenly placed letter does (offPlaced).
struct lineGaps {
  std::vector<lineSetting::gap>& all;
  double boundaries = 0, placed = 0;
};

// The usual gap between two letters of a line, in ems: the lower quartile
// of the gaps at every boundary between two glyphs that are not spaces
// (inside pieces: their letter spacing, plus any adjustment; between
// pieces: the gap measured) that a letter may leave (placed ones up to
// kMaxPlacedLetterGapEm). Letter-spaced text spaces (nearly) every
// boundary alike; a line of formulas has more word gaps than a median can
// take for letter gaps. None for a line with too few boundaries to tell.
std::optional<double> usualLetterGapEm(const std::vector<TextBlock>& blocks, const std::vector<size_t>& pieces,
                                       const std::vector<double>& gapBefore, lineGaps& gaps) {
  gaps.all.clear();
  gaps.boundaries = gaps.placed = 0;
  double total = 0;  // boundaries a letter may leave
  const auto add = [&](double em, double count, bool placed, bool letter) {
    gaps.all.push_back({em, count, letter});
    gaps.boundaries += count;
    if (placed) gaps.placed += count;
    if (letter) total += count;
  };
  for (size_t n = 0; n < pieces.size(); ++n) {
    const size_t k = pieces[n];
    const TextBlock& b = blocks[k];
    const double em = EffectiveFontSize(b);
    if (n > 0) {
      const TextBlock& prev = blocks[pieces[n - 1]];
      if (!b.Text.empty() && b.Text.front() != ' ' && !prev.Text.empty() && prev.Text.back() != ' ' &&
          !leaderGlyph(b.Text, 0) && !leaderBefore(prev.Text, prev.Text.size())) {
        const double prevEm = EffectiveFontSize(prev);
        add(gapBefore[k] / prevEm, 1, offPlaced(gapBefore[k] - prev.LetterGap, prevEm),
            gapBefore[k] - prev.LetterGap <= kMaxPlacedLetterGapEm * prevEm);
      }
    }
    const charCount c = countCharacters(b.Text);
    // Boundaries next to a space do not count; each space takes two.
    double plain = c.chars > 1 + 2 * c.spaces ? static_cast<double>(c.chars - 1 - 2 * c.spaces) : 0;
    plain = std::max(0.0, plain - static_cast<double>(ligatureLetters(b)));
    for (const TextGap& g : b.Gaps) {
      if (spaceAt(b.Text, g.At) || spaceBefore(b.Text, g.At)) continue;
      plain = std::max(0.0, plain - 1);
      if (leaderGlyph(b.Text, g.At) || leaderBefore(b.Text, g.At)) continue;
      add((b.LetterGap + g.Gap) / em, 1, offPlaced(g.Gap, em), g.Gap <= kMaxPlacedLetterGapEm * em);
    }
    if (plain > 0) add(b.LetterGap / em, plain, false, true);
  }
  // Too few boundaries tell nothing about the line's letters.
  if (total < kMinLetterBoundaries) return std::nullopt;
  std::sort(gaps.all.begin(), gaps.all.end(), [](const auto& x, const auto& y) { return x.em < y.em; });
  double seen = 0, last = 0;
  for (const auto& g : gaps.all) {
    if (!g.letter) continue;
    seen += g.count;
    last = g.em;
    if (seen * 4 >= total) return g.em;
  }
  return last;
}

// The word gap threshold, in ems, of a line whose letters were placed one
// by one, unevenly: the middle of the first break in its gaps (sorted)
// that parts letters from words. Such a line's word gaps may be anything
// from a thin space to most of an em: only the line's own gaps tell them
// from its letter gaps. None where the gaps show no such break (one word,
// or gaps that spread evenly over the widths of spaces, as a formula's do).
std::optional<double> placedWordBreakEm(const std::vector<lineSetting::gap>& gaps) {
  // A break is at least this wide, and words stand at least this far apart
  // (kerning pulls letters together, never words).
  constexpr double kMinBreakEm = 0.1, kMinWordGapEm = 0.1;
  for (size_t i = 1; i < gaps.size(); ++i) {
    const double below = gaps[i - 1].em, above = gaps[i].em;
    if (below >= kMaxUnevenLetterGapEm) break;
    if (above >= kMinWordGapEm && above - below >= kMinBreakEm) return (below + above) / 2;
  }
  return std::nullopt;
}

// Appends a piece's text, with a space at each boundary inside it whose gap
// exceeds `threshold` (page units).
void appendSpaced(std::string& out, const TextBlock& b, double threshold) {
  const bool everywhere = b.LetterGap > threshold;
  const bool squeezed = spacesSqueezed(b);
  if (!everywhere && b.Gaps.empty() && !squeezed) {
    out += b.Text;
    return;
  }
  size_t ligatures = everywhere ? ligatureLetters(b) : 0;
  size_t nextGap = 0;
  const std::string_view text = b.Text;
  for (size_t i = 0; i < text.size(); ++i) {
    if (squeezed && text[i] == ' ') continue;  // a kern, no word space
    const bool boundary = i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (boundary) {
      if (ligatures > 0 && ligatureContinues(text, i)) {
        // Inside one glyph: no character spacing there.
        --ligatures;
        out += text[i];
        continue;
      }
      double gap = b.LetterGap;
      while (nextGap < b.Gaps.size() && b.Gaps[nextGap].At < i) ++nextGap;
      if (nextGap < b.Gaps.size() && b.Gaps[nextGap].At == i) gap += b.Gaps[nextGap].Gap;
      if (gap > threshold && text[i] != ' ' && !out.empty() && out.back() != ' ') out += ' ';
    }
    out += text[i];
  }
}

}  // namespace

TextBlock assembleLine(std::vector<TextBlock>& blocks, std::vector<size_t>& pieces,
                       const std::vector<double>& gapBefore, const std::vector<bool>& marks, lineJoiner& rtl,
                       const std::array<double, 4>& ax, lineSetting& setting) {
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
    if (rtl.rtlAt(k)) {
      for (auto m = it->second.rbegin(); m != it->second.rend(); ++m) markText += blocks[*m].Text;
      return markText + text;
    }
    for (size_t m : it->second) text += blocks[m].Text;
    return text;
  };
  const size_t first = pieces[0];
  lineGaps gaps{setting.gaps};
  const std::optional<double> measured =
      pieces.size() == 1 && blocks[first].Gaps.empty() && blocks[first].LetterGap == 0
          ? std::optional<double>(0)
          : usualLetterGapEm(blocks, pieces, gapBefore, gaps);
  double usual = 0;
  // The word threshold of a line whose letters were placed one by one
  // (ems; 0: none), for gaps on its baseline between measured glyphs.
  double wordBreak = 0;
  if (measured) {
    usual = *measured;
    // Letters in shared strings keep their gaps as written: any gap a floor
    // wider than their letter spacing parts words. Letters placed one by
    // one are parted by the line's own break between letter and word gaps.
    if (!blocks[first].Estimated && gaps.boundaries >= kMinLetterBoundaries && gaps.placed * 2 >= gaps.boundaries) {
      if (auto brk = placedWordBreakEm(gaps.all)) {
        wordBreak = *brk;
      } else if (gaps.all.back().em < kMaxUnevenLetterGapEm) {
        // No break: one word, its letters all below the widest letter gap.
        wordBreak = std::max(usual + kWordGapEm, gaps.all.back().em);
      }
    }
    setting.font = blocks[first].FontName;
    setting.size = EffectiveFontSize(blocks[first]);
    setting.usual = usual;
    setting.wordBreak = wordBreak;
  } else if (setting.font == blocks[first].FontName &&
             std::abs(setting.size - EffectiveFontSize(blocks[first])) < 0.01 * setting.size) {
    usual = setting.usual;
    wordBreak = setting.wordBreak;
  }
  TextBlock l = std::move(blocks[first]);
  const auto threshold = [&](double em, bool estimated, bool shifted) {
    const double floor = estimated ? kEstimatedWordGapEm : shifted ? kShiftedWordGapEm : kWordGapEm;
    double t = std::max(floor, usual + floor);
    if (!estimated && !shifted && wordBreak > 0) t = wordBreak;
    // Letters placed that far apart leave no wider gap for words than the
    // widest letter gap.
    if (!estimated && usual <= kMaxPlacedLetterGapEm) t = std::min(t, std::max(floor, kMaxPlacedLetterGapEm));
    return t * em;
  };
  const axisPos lp = axesOf(l, ax);
  if (l.LetterGap > threshold(EffectiveFontSize(l), l.Estimated, false) || !l.Gaps.empty() || spacesSqueezed(l)) {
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

}  // namespace folivant::pdf::text_internal
