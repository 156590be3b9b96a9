// The two path scanners. Both work on the index b of the current segment's
// leading command value; the segment spans b .. b + cmdLen − 1.
#include "canvas/geom/path_scanner.h"

#include <numbers>

#include "base/fault.h"

namespace folivant::canvas {

namespace {

double cmdAt(const std::vector<double>& d, size_t b) { return d[b]; }

// cmdLen counts both command values, so n - 2 leaves just the operands: a LineTo of 4 floats gives
// 2, a QuadTo of 6 gives 4. The span points into d and dangles once that vector reallocates.
std::span<const double> valuesAt(const std::vector<double>& d, size_t b) {
  const size_t n = static_cast<size_t>(cmdLen(d[b]));
  return std::span<const double>(d).subspan(b + 1, n - 2);
}

// The float before b is the previous segment's trailing command value, so that segment's end point
// sits at b - 3 and b - 2. At b == 0 nothing precedes it, and the unsigned subtraction would wrap
// around.
Point startAt(const std::vector<double>& d, size_t b) {
  if (b == 0) return {};
  return {d[b - 3], d[b - 2]};
}

// k is one past the segment, and every command keeps its end point just before the trailing
// command value. A QuadTo at b = 8 gives k = 14 and reads floats 11 and 12.
Point endAt(const std::vector<double>& d, size_t b) {
  const size_t k = b + static_cast<size_t>(cmdLen(d[b]));
  return {d[k - 3], d[k - 2]};
}

Point cp1At(const std::vector<double>& d, size_t b) {
  if (d[b] != QuadToCmd && d[b] != CubeToCmd) base::Panic("must be quadratic or cubic Bézier");
  return {d[b + 1], d[b + 2]};
}

Point cp2At(const std::vector<double>& d, size_t b) {
  if (d[b] != CubeToCmd) base::Panic("must be cubic Bézier");
  return {d[b + 3], d[b + 4]};
}

ScannedArc arcAt(const std::vector<double>& d, size_t b) {
  if (d[b] != ArcToCmd) base::Panic("must be arc");
  auto [large, sweep] = toArcFlags(d[b + 4]);
  return {d[b + 1], d[b + 2], d[b + 3] * 180.0 / std::numbers::pi, large, sweep};
}

// MoveTo and Close match none of the branches, which leaves the lone MoveTo to the start point. An
// arc goes through arcAt because ArcTo takes its rotation in degrees while the list holds radians.
Path pathAt(const std::vector<double>& d, size_t b) {
  Path q;
  const Point s = startAt(d, b);
  const Point e = endAt(d, b);
  q.MoveTo(s.X, s.Y);
  const double cmd = d[b];
  if (cmd == LineToCmd) {
    q.LineTo(e.X, e.Y);
  } else if (cmd == QuadToCmd) {
    q.QuadTo(d[b + 1], d[b + 2], e.X, e.Y);
  } else if (cmd == CubeToCmd) {
    q.CubeTo(d[b + 1], d[b + 2], d[b + 3], d[b + 4], e.X, e.Y);
  } else if (cmd == ArcToCmd) {
    const ScannedArc a = arcAt(d, b);
    q.ArcTo(a.Rx, a.Ry, a.Rot, a.Large, a.Sweep, e.X, e.Y);
  }
  return q;
}

[[noreturn]] void unpositioned() { base::Panic("path scanner has no current segment"); }

}  // namespace

// ---- forwards ---------------------------------------------------------------------------------

bool PathScanner::Scan() {
  const auto& d = p_->Data();
  const long n = static_cast<long>(d.size());
  // i_ + 1 is the next segment's leading command value, or the list's size when none is left.
  // Starting from -1, segments of 4, 4 and 6 floats move i_ to 3, 7 and 13.
  if (i_ + 1 >= n) return false;
  i_ += cmdLen(d[static_cast<size_t>(i_ + 1)]);
  return true;
}

// The trailing command value repeats the leading one, so cmdLen works from either end: i_ = 13 on
// a QuadTo gives 13 + 1 - 6 = 8. The sign test must come before the cast, since i_ is -1 until the
// first Scan.
size_t PathScanner::begin() const {
  const auto& d = p_->Data();
  if (i_ < 0 || static_cast<size_t>(i_) >= d.size()) unpositioned();
  return static_cast<size_t>(i_) + 1 - static_cast<size_t>(cmdLen(d[static_cast<size_t>(i_)]));
}

double PathScanner::Cmd() const { return cmdAt(p_->Data(), begin()); }
std::span<const double> PathScanner::Values() const { return valuesAt(p_->Data(), begin()); }
Point PathScanner::Start() const { return startAt(p_->Data(), begin()); }
Point PathScanner::End() const { return endAt(p_->Data(), begin()); }
Point PathScanner::CP1() const { return cp1At(p_->Data(), begin()); }
Point PathScanner::CP2() const { return cp2At(p_->Data(), begin()); }
ScannedArc PathScanner::Arc() const { return arcAt(p_->Data(), begin()); }
Path PathScanner::Path() const { return pathAt(p_->Data(), begin()); }

// ---- backwards --------------------------------------------------------------------------------

bool PathReverseScanner::Scan() {
  // i_ - 1 is the trailing command value of the segment before, which tells how far to step back:
  // 14, 8, 4, 0 for segments of 4, 4 and 6 floats. At 0 the cursor stays on the first segment.
  if (i_ < 1) return false;
  i_ -= cmdLen(p_->Data()[static_cast<size_t>(i_ - 1)]);
  return true;
}

size_t PathReverseScanner::begin() const {
  const auto& d = p_->Data();
  // Before the first Scan i_ equals the list's size, so the upper bound is what catches an
  // unpositioned reverse scanner, on an empty path too.
  if (i_ < 0 || static_cast<size_t>(i_) >= d.size()) unpositioned();
  return static_cast<size_t>(i_);
}

double PathReverseScanner::Cmd() const { return cmdAt(p_->Data(), begin()); }
std::span<const double> PathReverseScanner::Values() const { return valuesAt(p_->Data(), begin()); }
Point PathReverseScanner::Start() const { return startAt(p_->Data(), begin()); }
Point PathReverseScanner::End() const { return endAt(p_->Data(), begin()); }
Point PathReverseScanner::CP1() const { return cp1At(p_->Data(), begin()); }
Point PathReverseScanner::CP2() const { return cp2At(p_->Data(), begin()); }
ScannedArc PathReverseScanner::Arc() const { return arcAt(p_->Data(), begin()); }
Path PathReverseScanner::Path() const { return pathAt(p_->Data(), begin()); }

}  // namespace folivant::canvas
