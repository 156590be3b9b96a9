// Scanner: the anti-aliased scan-line rasteriser of the drawing engine.
//
// An outline arrives as subpaths of straight lines in 26.6 fixed point
// (1/64 pixel, y down, origin at the top-left pixel corner): Start begins a
// subpath, Line draws to the next point. Draw computes, for every pixel of
// the width × height grid, the exact area of the pixel inside the outline
// under the fill rule and hands the result to a SpanSink as runs of equal
// coverage, row by row, left to right.
//
// How coverage is found: every line is cut at pixel boundaries into pieces
// that each lie in one pixel cell. A piece adds its height (cover) and twice
// the signed area between it and the cell's left edge (area) to its cell.
// Walking a row from the left, the running sum of covers is the winding of
// everything right of the cells passed, and a cell's own coverage is that
// sum minus its area share. All of this is integer arithmetic on 1/256
// pixel units, so a pixel wholly inside the outline gets exactly full
// coverage (alpha 255) and one wholly outside exactly none.
//
// Fill rules: NonZero takes |winding area| capped at one pixel; EvenOdd
// folds it modulo two pixels. Where several edges cross one pixel the
// area is summed before the rule applies, as usual for cell rasterisers.
// Cells of one pixel are merged as they pile up, so an outline crossing the
// same pixels many times holds memory by the pixels, not the crossings.
//
// Subpaths are closed implicitly (a fill always is): Start and Draw add the
// line back to the subpath's first point when it is missing. Outline parts
// outside the grid are clipped; parts left of it still count for the pixels
// to their right. Huge coordinates cannot overflow (64- and 128-bit
// arithmetic inside).
//
// Thread safety: one thread at a time per Scanner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace folivant::platform::scan {

enum class FillRule { NonZero, EvenOdd };

// Receives the coverage of a rasterised outline.
class SpanSink {
 public:
  virtual ~SpanSink() = default;
  // Pixels x0 .. x1−1 of row y are covered alpha/255 (alpha 1..255;
  // 0 ≤ x0 < x1 ≤ width, 0 ≤ y < height). Rows arrive top to bottom, and
  // within a row the runs arrive left to right without overlap.
  virtual void Span(int y, int x0, int x1, uint32_t alpha) = 0;
};

class Scanner {
 public:
  // A scanner for a width × height pixel grid (negative sizes count as 0),
  // with the NonZero rule and no outline.
  Scanner(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }

  void SetFillRule(FillRule rule) { rule_ = rule; }
  FillRule Rule() const { return rule_; }

  // Forgets the outline (the fill rule stays).
  void Reset();

  // Begins a subpath at (x, y), closing the previous one. 26.6 fixed point.
  void Start(int32_t x, int32_t y);
  // A line from the previous point to (x, y); from (0, 0) when nothing was started.
  void Line(int32_t x, int32_t y);

  // Closes the open subpath and sends the coverage of the outline to sink.
  // The outline stays: Draw again gives the same spans until Reset.
  void Draw(SpanSink& sink);

  // The number of cells the outline touches (for tests and benchmarks).
  size_t CellCount() const { return grid_.empty() ? cells_.size() : grid_.size(); }

 private:
  struct Cell {
    int32_t y, x;
    int32_t cover;  // sum of piece heights, 1/256 pixel
    int64_t area;   // sum of height × (x0 + x1) in cell units
  };
  struct Pt {
    int64_t x, y;  // 1/256 pixel
  };

  void closeSubpath();
  void addEdge(Pt a, Pt b);
  void addClippedEdge(Pt a, Pt b);
  void renderLine(Pt a, Pt b);
  void renderScanline(int32_t row, int64_t x1, int64_t fy1, int64_t x2, int64_t fy2);
  void addPiece(int32_t cx, int32_t row, int64_t fx1, int64_t fy1, int64_t fx2, int64_t fy2);
  uint32_t alphaOf(int64_t area) const;
  // Sorts the cells by row and column and merges equal ones.
  void mergeCells();

  int width_ = 0;
  int height_ = 0;
  FillRule rule_ = FillRule::NonZero;
  std::vector<Cell> cells_;
  size_t mergeAt_ = size_t{1} << 20;  // cells_ merged when it reaches this size
  // One cell a pixel, row by row, once cells_ grew as large (cells_ is then
  // empty until Draw).
  std::vector<Cell> grid_;
  Pt start_{0, 0};
  Pt cur_{0, 0};
  bool open_ = false;
};

}  // namespace folivant::platform::scan
