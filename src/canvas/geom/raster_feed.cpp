/*
 * Turns a path into pixel-space moves and lines for two kinds of rasteriser. One walk, feed, goes
 * through the path's commands, flattens curves in path units, maps the points to y-down pixels and
 * hands them to three callbacks. The two entry points differ only in those callbacks: one converts
 * to 26.6 fixed point, the other to clamped floats. A running line count bounds the work and stops
 * the walk when it passes kMaxPathSegments.
 */
#include "canvas/geom/raster_feed.h"

#include <cmath>
#include <limits>

#include "base/fault.h"
#include "canvas/geom/flatten.h"
#include "canvas/geom/path.h"

namespace folivant::canvas {

int32_t fixedPoint26_6(double v) {
  const double f = v * 64.0 + 0.5;
  // NaN has to be caught first, as both range checks are false for it. The range checks in turn
  // must precede the cast, because converting an out-of-range double to an integer is undefined
  // behaviour.
  if (std::isnan(f)) return 0;
  if (f >= 2147483647.0) return INT32_MAX;
  if (f <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(f);  // truncates towards zero
}

namespace {

// Walks the path as flattened pixel points: start(p) at each MoveTo,
// line(p) for every following point, close(p) at each Close (p being the
// subpath's start). False when it stopped at kMaxPathSegments lines.
template <class Start, class Line, class Close>
bool feed(const std::vector<double>& d, double h, double dpmm, Start&& start, Line&& line,
          Close&& close) {
  // Curves are flattened before px scales them, so the pixel tolerance is divided back into path
  // units.
  const double tolerance = PixelTolerance / dpmm;
  int64_t lines = 0;
  auto px = [&](double x, double y) { return Point{x * dpmm, h - y * dpmm}; };
  auto flattened = [&](const Path& f) {
    const std::vector<double>& fd = f.Data();
    // Moves and lines take four values each, so this counts points. When it passes the limit
    // nothing of the curve is sent, and the check at the next command or the final return reports
    // it.
    lines += static_cast<int64_t>(fd.size() / 4);
    if (lines > kMaxPathSegments) return;
    // Skips the leading MoveTo, whose point the target already has.
    for (size_t j = cmdLen(fd[0]); j < fd.size(); j += cmdLen(fd[j])) {
      const int n = cmdLen(fd[j]);
      line(px(fd[j + n - 3], fd[j + n - 2]));
    }
  };
  for (size_t i = 0; i < d.size();) {
    if (++lines > kMaxPathSegments) return false;
    const double cmd = d[i];
    const int n = cmdLen(cmd);
    // A command ends with its end point and its code, so the three values before i give the
    // current point.
    const Point s = i == 0 ? Point{} : Point{d[i - 3], d[i - 2]};
    const Point e{d[i + n - 3], d[i + n - 2]};
    if (cmd == MoveToCmd) {
      start(px(e.X, e.Y));
    } else if (cmd == LineToCmd) {
      line(px(e.X, e.Y));
    } else if (cmd == CloseCmd) {
      close(px(e.X, e.Y));
    } else if (cmd == QuadToCmd) {
      const Point c{d[i + 1], d[i + 2]};
      flattened(flattenQuadraticBezier(s, c, e, curveTolerance(tolerance, {s, c, e})));
    } else if (cmd == CubeToCmd) {
      const Point c1{d[i + 1], d[i + 2]}, c2{d[i + 3], d[i + 4]};
      flattened(flattenCubicBezier(s, c1, c2, e, curveTolerance(tolerance, {s, c1, c2, e})));
    } else if (cmd == ArcToCmd) {
      auto [large, sweep] = toArcFlags(d[i + 4]);
      flattened(flattenEllipticArc(s, d[i + 1], d[i + 2], d[i + 3], large, sweep, e, tolerance));
    } else {
      base::Panic("quadratic and cubic Béziers and arcs should have been replaced");
    }
    i += n;
  }
  return lines <= kMaxPathSegments;
}

// Pixel coordinates beyond the float range are clamped to its ends.
float toFloat(double v) {
  // Narrowing a finite double beyond the float range is undefined behaviour; infinities are
  // clamped too.
  constexpr double kMax = std::numeric_limits<float>::max();
  if (v > kMax) return std::numeric_limits<float>::max();
  if (v < -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(v);
}

}  // namespace

bool FeedScanner(const Path& path, Scanner& scanner, double h, Resolution resolution) {
  auto fixed = [](Point p) { return Fixed26_6Point{fixedPoint26_6(p.X), fixedPoint26_6(p.Y)}; };
  // Scanner has no close call, so a Close becomes a line to the subpath's start.
  return feed(
      path.Data(), h, resolution.DPMM(), [&](Point p) { scanner.Start(fixed(p)); },
      [&](Point p) { scanner.Line(fixed(p)); }, [&](Point p) { scanner.Line(fixed(p)); });
}

void Path::ToScanner(Scanner& scanner, double h, Resolution resolution) const {
  // The result is dropped; a caller that must know whether the path was cut short uses
  // FeedScanner.
  FeedScanner(*this, scanner, h, resolution);
}

void Path::ToVectorRasterizer(VectorRasterizer& r, Resolution resolution) const {
  feed(
      d_, r.Height(), resolution.DPMM(), [&](Point p) { r.MoveTo(toFloat(p.X), toFloat(p.Y)); },
      [&](Point p) { r.LineTo(toFloat(p.X), toFloat(p.Y)); }, [&](Point) { r.ClosePath(); });
  // Added once after the whole walk, not for each subpath.
  if (Empty() || !Closed()) r.ClosePath();
}

}  // namespace folivant::canvas
