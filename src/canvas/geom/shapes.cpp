/*
 * Turns a few dimensions into a finished outline by issuing move, line, arc and close commands on
 * a local path returned by value. Dimensions are checked before the first command, so a refused
 * figure comes back untouched. Circle, RegularPolygon and a rounded rectangle without radius
 * delegate to a more general constructor and share its checks, while Rect::ToPath builds at the
 * origin and then translates.
 */
#include "canvas/geom/shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "canvas/geom/rect.h"

namespace folivant::canvas {

namespace {
bool isZero(double v) { return std::fabs(v) <= Epsilon; }
}  // namespace

Path Rectangle(double w, double h) {
  Path p;
  if (isZero(w) || isZero(h)) return p;
  // There is no MoveTo because a fresh path starts its first subpath at the origin.
  p.LineTo(w, 0);
  p.LineTo(w, h);
  p.LineTo(0, h);
  p.Close();
  return p;
}

Path RoundedRectangle(double w, double h, double r) {
  if (isZero(w) || isZero(h)) return Path();
  if (isZero(r)) return Rectangle(w, h);
  // Capping at half of each side keeps neighbouring arcs from overlapping: 10 by 4 with r = 100
  // gives a = 2, and the vertical sides shrink to nothing.
  const double a = std::min({std::fabs(r), w / 2.0, h / 2.0});
  const bool sweep = r >= 0.0;
  Path p;
  p.MoveTo(0, a);
  p.ArcTo(a, a, 0, false, sweep, a, 0);
  p.LineTo(w - a, 0);
  p.ArcTo(a, a, 0, false, sweep, w, a);
  p.LineTo(w, h - a);
  p.ArcTo(a, a, 0, false, sweep, w - a, h);
  p.LineTo(a, h);
  p.ArcTo(a, a, 0, false, sweep, 0, h - a);
  p.Close();
  return p;
}

Path Ellipse(double rx, double ry) {
  Path p;
  if (isZero(rx) || isZero(ry)) return p;
  p.MoveTo(rx, 0);
  p.ArcTo(rx, ry, 0, false, true, -rx, 0);
  p.ArcTo(rx, ry, 0, false, true, rx, 0);
  p.Close();
  return p;
}

Path Circle(double r) { return Ellipse(r, r); }

Path RegularStarPolygon(int n, int d, double r, bool up) {
  Path p;
  // With n == 2 * d the walk would visit just two opposite vertices and enclose no area.
  if (n < 3 || d <= 0 || n == 2 * d || isZero(r)) return p;
  const double delta = 2.0 * std::numbers::pi / n;
  const double theta0 = up ? std::numbers::pi / 2.0 : std::numbers::pi / 2.0 + delta / 2.0;
  // k runs 0, d, 2d, ... until it comes back to a multiple of n; in 64 bits
  // so that no product overflows.
  for (long long k = 0; k == 0 || k % n != 0; k += d) {
    const double theta = static_cast<double>(k) * delta + theta0;
    const double x = r * std::cos(theta), y = r * std::sin(theta);
    if (k == 0) {
      p.MoveTo(x, y);
    } else {
      p.LineTo(x, y);
    }
  }
  p.Close();
  return p;
}

Path RegularPolygon(int n, double r, bool up) { return RegularStarPolygon(n, 1, r, up); }

Path StarPolygon(int n, double R, double r, bool up) {
  Path p;
  if (n < 3 || isZero(R) || isZero(r)) return p;
  const double delta = std::numbers::pi / n;
  // Without up, the outer vertices turn by one step, which puts an inner vertex at +y: for n = 5
  // the first outer vertex stands at 126 degrees.
  const double theta0 = up ? std::numbers::pi / 2.0 : std::numbers::pi / 2.0 + delta;
  for (long long i = 0; i < 2LL * n; ++i) {
    const double theta = static_cast<double>(i) * delta + theta0;
    const double radius = i % 2 == 0 ? R : r;
    const double x = radius * std::cos(theta), y = radius * std::sin(theta);
    if (i == 0) {
      p.MoveTo(x, y);
    } else {
      p.LineTo(x, y);
    }
  }
  p.Close();
  return p;
}

Path Rect::ToPath() const {
  Path p = Rectangle(X1 - X0, Y1 - Y0);
  p.Translate(X0, Y0);
  return p;
}

}  // namespace folivant::canvas
