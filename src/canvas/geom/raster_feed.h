// The two rasteriser targets a path can be fed to (Path::ToScanner and
// Path::ToVectorRasterizer): the anti-aliased scan-line rasteriser, which
// takes 26.6 fixed-point pixel points, and a vector rasteriser with float
// pixel points. The feeds flatten curves to PixelTolerance / dpmm (coarser
// only for a curve wider than a million times that, see curveTolerance) and map
// millimetres (y up) to pixels (y down). The rasterisers themselves live
// elsewhere; these are the interfaces they implement.
//
// Thread safety: a feed only reads its path; a target is used by one feed at a time.
#pragma once

#include <cstdint>

#include "canvas/geom/resolution.h"

namespace folivant::canvas {

// The most lines one path is flattened into for a rasteriser. Past it the
// feed stops (the caller reports the path as too complex to draw): a curve
// flattens in proportion to its size, and a path cut to its target never
// comes near this.
inline constexpr int64_t kMaxPathSegments = int64_t{1} << 23;

class Path;
class Scanner;
// Path::ToScanner that stops after kMaxPathSegments lines: false when the
// flattened path has more (the scanner then holds only a part of it).
bool FeedScanner(const Path& path, Scanner& scanner, double h, Resolution resolution);

// A point in 26.6 fixed point: 1/64 pixel units.
struct Fixed26_6Point {
  int32_t X = 0, Y = 0;
  friend bool operator==(const Fixed26_6Point&, const Fixed26_6Point&) = default;
};

// v·64 + 0.5 truncated towards zero, clamped to the int32 range (NaN gives 0),
// so huge coordinates and resolutions never overflow.
int32_t fixedPoint26_6(double v);

class Scanner {
 public:
  virtual ~Scanner() = default;
  // Begins a subpath at p.
  virtual void Start(Fixed26_6Point p) = 0;
  // A line from the previous point to p.
  virtual void Line(Fixed26_6Point p) = 0;
};

class VectorRasterizer {
 public:
  virtual ~VectorRasterizer() = default;
  // The rasteriser's height in pixels (points map to y = height − y·dpmm).
  virtual double Height() const = 0;
  virtual void MoveTo(float x, float y) = 0;
  virtual void LineTo(float x, float y) = 0;
  // A line back to the subpath's first point.
  virtual void ClosePath() = 0;
};

}  // namespace folivant::canvas
