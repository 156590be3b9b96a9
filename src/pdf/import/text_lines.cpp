// Text pieces into lines: sorted into reading order, each joined to the
// line it continues.
#include "pdf/import/text_blocks_p.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pdf/content/strings.h"
#include "pdf/import/text_blocks.h"

namespace folivant::pdf::text_internal {

namespace {

// Beyond this many blocks of one rotation they are sorted by position first.
constexpr size_t kMaxInsertionSortedBlocks = 4096;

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
// A piece may continue any of this many lines begun last.
constexpr size_t kLookBackLines = 3;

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

// Where a piece's last glyph ends along its line, from its start `along`:
// its advance less the spacing after that glyph (character spacing, a
// closing adjustment). A piece with no advance measured has no spacing of
// its own to take off its estimate.
double glyphEndOf(const TextBlock& b, double along) {
  return b.Advance > 0 ? along + b.Advance - b.Trailing : along + estimatedAdvance(b);
}

}  // namespace

// The estimate used when a piece carries no measured advance.
double estimatedAdvance(const TextBlock& b) {
  TextSpacing ts;
  ts.Size = b.FontSize;
  return estimateTextAdvanceSpaced(b.Text, ts);
}

axisPos axesOf(const TextBlock& b, const std::array<double, 4>& ax) {
  // ax = (cos, sin, −sin, cos)
  return {b.X * ax[0] + b.Y * ax[1], b.X * ax[2] + b.Y * ax[3]};
}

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
      // Measured from the line's glyphs. A piece whose character spacing
      // spans a wide gap (a footer's parts joined in one string) ends its
      // advance that far past its last glyph: the piece that continues the
      // word there starts before that end, and what follows is measured
      // from that piece.
      const double glyphGap = bp.along - line.glyphEnd;
      const double joinGap = std::max(gap, glyphGap);
      const bool joins = onLineBody(lp.line, size, bp.line, EffectiveFontSize(b)) &&
                         std::abs(b.ShearX - first.ShearX) < 0.005 && joinGap > -size && joinGap < 1.5 * size &&
                         continuesDespiteOrder(line, k, size);
      if (joins) {
        gapBefore[k] = glyphGap;
        line.last = k;
        line.more.push_back(k);
        line.lastOrder = b.Order;
        line.rtl = line.rtl || rtlAt(k);
        const double end = bp.along + (b.Advance > 0 ? b.Advance : estimatedAdvance(b));
        if (line.advance <= 0) line.advance = d;
        if (end > lp.along + line.advance) line.advance = end - lp.along;
        line.glyphEnd = std::max(line.glyphEnd, glyphEndOf(b, bp.along));
        joined = true;
      }
    }
    if (!joined) {
      lines.push_back({k, k, {}, bp.along, b.Advance, b.Order, rtlAt(k), glyphEndOf(b, bp.along)});
    }
  }
}

}  // namespace folivant::pdf::text_internal
