#include "platform/scan/scanner.h"

#include <algorithm>
#include <cstdlib>

namespace folivant::platform::scan {

namespace {

constexpr int kBits = 8;                  // 1/256 pixel inside the scanner
constexpr int64_t kOne = int64_t{1} << kBits;
constexpr int64_t kFull = 2 * kOne * kOne;  // the area value of a fully covered pixel

// num/den rounded to the nearest integer (halves away from zero). den != 0.
int64_t divRound(__int128 num, __int128 den) {
  __int128 q = num / den;
  const __int128 r = num % den;
  const __int128 ar = r < 0 ? -r : r, ad = den < 0 ? -den : den;
  if (2 * ar >= ad) q += ((num < 0) == (den < 0)) ? 1 : -1;
  return static_cast<int64_t>(q);
}

// a + (b − a)·(t − t0)/(t1 − t0), rounded, in 128 bits so coordinates near
// the 26.6 range cannot overflow. Requires t0 != t1.
int64_t lerpAt(int64_t a, int64_t b, int64_t t0, int64_t t1, int64_t t) {
  return a + divRound(static_cast<__int128>(b - a) * (t - t0), t1 - t0);
}

// Cells gathered at most before equal ones are merged (and twice the
// cells left after a merge); once they are as many as the grid's pixels,
// the scanner keeps one cell a pixel instead. An outline crossing the same
// pixels again and again (a stroked polyline of a million vertices) then
// costs memory by the pixels, not by its crossings, and no sort of them.
constexpr size_t kMergeCellsAt = size_t{1} << 20;

}  // namespace

Scanner::Scanner(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {}

void Scanner::Reset() {
  cells_.clear();
  std::vector<Cell>().swap(grid_);
  mergeAt_ = kMergeCellsAt;
  start_ = cur_ = {0, 0};
  open_ = false;
}

void Scanner::Start(int32_t x, int32_t y) {
  closeSubpath();
  start_ = cur_ = {int64_t{x} << (kBits - 6), int64_t{y} << (kBits - 6)};
  open_ = true;
}

void Scanner::Line(int32_t x, int32_t y) {
  if (!open_) {
    start_ = cur_ = {0, 0};
    open_ = true;
  }
  const Pt p{int64_t{x} << (kBits - 6), int64_t{y} << (kBits - 6)};
  addEdge(cur_, p);
  cur_ = p;
}

void Scanner::closeSubpath() {
  if (open_ && (cur_.x != start_.x || cur_.y != start_.y)) addEdge(cur_, start_);
  cur_ = start_;
  open_ = false;
}

// Clips the edge to the rows of the grid (parts above or below draw nothing)
// and then to its columns: parts left of the grid become vertical edges on
// its left border, which keeps their winding for the pixels to the right;
// parts right of it touch no pixel.
void Scanner::addEdge(Pt a, Pt b) {
  if (a.y == b.y || width_ == 0 || height_ == 0) return;
  const int64_t hs = int64_t{height_} << kBits;
  if (std::max(a.y, b.y) <= 0 || std::min(a.y, b.y) >= hs) return;
  const Pt a0 = a, b0 = b;
  auto atY = [&](int64_t y) { return Pt{lerpAt(a0.x, b0.x, a0.y, b0.y, y), y}; };
  if (a.y < 0) a = atY(0);
  if (a.y > hs) a = atY(hs);
  if (b.y < 0) b = atY(0);
  if (b.y > hs) b = atY(hs);
  addClippedEdge(a, b);
}

void Scanner::addClippedEdge(Pt a, Pt b) {
  const int64_t ws = int64_t{width_} << kBits;
  auto clampX = [&](Pt p) { return Pt{std::clamp<int64_t>(p.x, 0, ws), p.y}; };
  auto piece = [&](Pt p, Pt q) {
    if (std::min(p.x, q.x) >= ws) return;  // right of the grid: no pixel
    renderLine(clampX(p), clampX(q));
  };
  // The crossings with x = 0 and x = ws, in the order the edge meets them.
  Pt pts[4];
  int n = 0;
  pts[n++] = a;
  const int64_t borders[2] = {0, ws};
  const bool rightward = a.x < b.x;
  for (int i = 0; i < 2; ++i) {
    const int64_t bx = borders[rightward ? i : 1 - i];
    if ((a.x < bx && bx < b.x) || (b.x < bx && bx < a.x)) {
      pts[n++] = {bx, lerpAt(a.y, b.y, a.x, b.x, bx)};
    }
  }
  pts[n++] = b;
  for (int i = 0; i + 1 < n; ++i) piece(pts[i], pts[i + 1]);
}

// Cuts a clipped edge (0 ≤ x ≤ ws, 0 ≤ y ≤ hs) at row boundaries. Each cut
// point is computed from the edge's own end points, so rounding never
// accumulates and the pieces of one row add up to the edge's exact height
// in that row.
void Scanner::renderLine(Pt a, Pt b) {
  if (a.y == b.y) return;
  Pt cur = a;
  if (a.y < b.y) {
    int64_t yb = ((a.y >> kBits) + 1) << kBits;
    while (yb < b.y) {
      const int64_t x = lerpAt(a.x, b.x, a.y, b.y, yb);
      const int32_t row = static_cast<int32_t>((yb >> kBits) - 1);
      const int64_t top = int64_t{row} << kBits;
      renderScanline(row, cur.x, cur.y - top, x, kOne);
      cur = {x, yb};
      yb += kOne;
    }
    const int32_t row = static_cast<int32_t>(cur.y >> kBits);
    const int64_t top = int64_t{row} << kBits;
    renderScanline(row, cur.x, cur.y - top, b.x, b.y - top);
  } else {
    int64_t yb = ((a.y - 1) >> kBits) << kBits;  // the top of the row holding a's upward run
    while (yb > b.y) {
      const int64_t x = lerpAt(a.x, b.x, a.y, b.y, yb);
      const int32_t row = static_cast<int32_t>(yb >> kBits);
      renderScanline(row, cur.x, cur.y - yb, x, 0);
      cur = {x, yb};
      yb -= kOne;
    }
    const int32_t row = static_cast<int32_t>((cur.y - 1) >> kBits);
    const int64_t top = int64_t{row} << kBits;
    renderScanline(row, cur.x, cur.y - top, b.x, b.y - top);
  }
}

// One row's piece of an edge (x absolute, fy within the row), cut at
// column boundaries the same way.
void Scanner::renderScanline(int32_t row, int64_t x1, int64_t fy1, int64_t x2, int64_t fy2) {
  if (fy1 == fy2) return;
  const int64_t dx = x2 - x1;
  const int64_t dy = fy2 - fy1;
  if (dx == 0) {
    const int64_t cx = x1 >> kBits;
    const int64_t fx = x1 - (cx << kBits);
    addPiece(static_cast<int32_t>(cx), row, fx, fy1, fx, fy2);
    return;
  }
  int64_t cx, xb, curX = x1, curY = fy1;
  if (dx > 0) {
    cx = x1 >> kBits;
    xb = (cx + 1) << kBits;
    while (xb < x2) {
      const int64_t y = fy1 + divRound(dy * (xb - x1), dx);
      addPiece(static_cast<int32_t>(cx), row, curX - (cx << kBits), curY, kOne, y);
      curX = xb;
      curY = y;
      ++cx;
      xb += kOne;
    }
  } else {
    cx = (x1 - 1) >> kBits;
    xb = cx << kBits;
    while (xb > x2) {
      const int64_t y = fy1 + divRound(dy * (xb - x1), dx);
      addPiece(static_cast<int32_t>(cx), row, curX - (cx << kBits), curY, 0, y);
      curX = xb;
      curY = y;
      --cx;
      xb -= kOne;
    }
  }
  addPiece(static_cast<int32_t>(cx), row, curX - (cx << kBits), curY, x2 - (cx << kBits), fy2);
}

void Scanner::addPiece(int32_t cx, int32_t row, int64_t fx1, int64_t fy1, int64_t fx2,
                       int64_t fy2) {
  const int64_t dy = fy2 - fy1;
  if (dy == 0 || cx >= width_) return;
  if (!grid_.empty()) {
    Cell& c = grid_[static_cast<size_t>(row) * static_cast<size_t>(width_) + static_cast<size_t>(cx)];
    c.cover += static_cast<int32_t>(dy);
    c.area += dy * (fx1 + fx2);
    return;
  }
  // Consecutive pieces mostly share a cell: merge with the last one.
  if (!cells_.empty() && cells_.back().y == row && cells_.back().x == cx) {
    cells_.back().cover += static_cast<int32_t>(dy);
    cells_.back().area += dy * (fx1 + fx2);
    return;
  }
  cells_.push_back(Cell{row, cx, static_cast<int32_t>(dy), dy * (fx1 + fx2)});
  if (cells_.size() >= mergeAt_) {
    const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    if (cells_.size() >= pixels) {
      // As many cells as the grid has pixels: one cell a pixel from now on,
      // each piece added where it falls.
      grid_.assign(pixels, Cell{0, 0, 0, 0});
      for (const Cell& c : cells_) {
        Cell& g = grid_[static_cast<size_t>(c.y) * static_cast<size_t>(width_) + static_cast<size_t>(c.x)];
        g.cover += c.cover;
        g.area += c.area;
      }
      std::vector<Cell>().swap(cells_);
      return;
    }
    mergeCells();
    mergeAt_ = std::max(kMergeCellsAt, 2 * cells_.size());
  }
}

void Scanner::mergeCells() {
  if (!grid_.empty()) {
    // The grid's cells in row and column order, the empty ones left out.
    cells_.clear();
    for (int32_t y = 0; y < height_; ++y) {
      for (int32_t x = 0; x < width_; ++x) {
        const Cell& g = grid_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
        if (g.cover != 0 || g.area != 0) cells_.push_back(Cell{y, x, g.cover, g.area});
      }
    }
    std::vector<Cell>().swap(grid_);
    return;
  }
  std::sort(cells_.begin(), cells_.end(), [](const Cell& p, const Cell& q) {
    return p.y != q.y ? p.y < q.y : p.x < q.x;
  });
  size_t n = 0;
  for (size_t i = 0; i < cells_.size(); ++i) {
    if (n > 0 && cells_[n - 1].y == cells_[i].y && cells_[n - 1].x == cells_[i].x) {
      cells_[n - 1].cover += cells_[i].cover;
      cells_[n - 1].area += cells_[i].area;
    } else {
      cells_[n++] = cells_[i];
    }
  }
  cells_.resize(n);
}

uint32_t Scanner::alphaOf(int64_t area) const {
  int64_t v = area < 0 ? -area : area;
  if (rule_ == FillRule::EvenOdd) {
    v &= 2 * kFull - 1;
    if (v > kFull) v = 2 * kFull - v;
  } else if (v >= kFull) {
    return 255;
  }
  return static_cast<uint32_t>((v * 255 + kFull / 2) / kFull);
}

void Scanner::Draw(SpanSink& sink) {
  closeSubpath();
  // Equal cells merged, so the sweep below sees each cell once (and a
  // second Draw finds them merged already).
  mergeCells();

  size_t i = 0;
  while (i < cells_.size()) {
    const int32_t row = cells_[i].y;
    int64_t acc = 0;  // winding cover of everything left of the next pixel
    int32_t next = 0;
    for (; i < cells_.size() && cells_[i].y == row; ++i) {
      const Cell& c = cells_[i];
      if (acc != 0 && c.x > next) {
        if (const uint32_t a = alphaOf(acc * 2 * kOne)) sink.Span(row, next, c.x, a);
      }
      if (const uint32_t a = alphaOf((acc + c.cover) * 2 * kOne - c.area)) {
        sink.Span(row, c.x, c.x + 1, a);
      }
      acc += c.cover;
      next = c.x + 1;
    }
    // Winding left over reaches the right border (the outline leaves the grid there).
    if (acc != 0 && next < width_) {
      if (const uint32_t a = alphaOf(acc * 2 * kOne)) sink.Span(row, next, width_, a);
    }
  }
}

}  // namespace folivant::platform::scan
