/*
 * Builds, combines and measures axis-aligned rectangles and clips segments against them. Box
 * building goes through two helpers that let a NaN coordinate show in the result. The two line
 * queries share one clipper, which classifies each end point by outcode and moves outside ends
 * onto edges; they differ in the tolerance they pass and the flag they read.
 */
#include "canvas/geom/rect.h"

#include <cmath>
#include <limits>

#include "base/float_format.h"

namespace folivant::canvas {

namespace {

// Minimum and maximum that propagate NaN (and order −0 below +0).
double minNaN(double a, double b) {
  // Comparisons with NaN are false, so without this test a NaN in a would be dropped and b
  // returned.
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  if (a == 0.0 && b == 0.0) return std::signbit(a) ? a : b;
  return a < b ? a : b;
}
double maxNaN(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  if (a == 0.0 && b == 0.0) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

}  // namespace

// Rotation or skew can make any corner the extreme one, so all four are mapped. The result has
// ordered corners even if this rectangle does not.
Rect Rect::Transform(const Matrix& m) const {
  const Point p0 = m.Dot({X0, Y0}), p1 = m.Dot({X1, Y0}), p2 = m.Dot({X0, Y1}),
              p3 = m.Dot({X1, Y1});
  return {minNaN(minNaN(p0.X, p1.X), minNaN(p2.X, p3.X)),
          minNaN(minNaN(p0.Y, p1.Y), minNaN(p2.Y, p3.Y)),
          maxNaN(maxNaN(p0.X, p1.X), maxNaN(p2.X, p3.X)),
          maxNaN(maxNaN(p0.Y, p1.Y), maxNaN(p2.Y, p3.Y))};
}

Rect Rect::Add(const Rect& q) const {
  return {minNaN(X0, q.X0), minNaN(Y0, q.Y0), maxNaN(X1, q.X1), maxNaN(Y1, q.Y1)};
}

Rect Rect::AddPoint(Point p) const {
  return {minNaN(X0, p.X), minNaN(Y0, p.Y), maxNaN(X1, p.X), maxNaN(Y1, p.Y)};
}

bool Rect::TouchesPoint(Point p) const {
  return Interval(p.X, minNaN(X0, X1), maxNaN(X0, X1)) &&
         Interval(p.Y, minNaN(Y0, Y1), maxNaN(Y0, Y1));
}

Point Rect::ClosestPoint(Point p) const {
  return {maxNaN(X0, minNaN(X1, p.X)), maxNaN(Y0, minNaN(Y1, p.Y))};
}

double Rect::DistanceToPoint(Point p) const {
  if (ContainsPoint(p)) return 0.0;
  // The point is outside by now, so if one axis is in range the other is not. For (0,0)-(2,2),
  // (1,5) gives 3 straight up, while (5,6) is measured from corner (2,2) and gives 5.
  const bool inX = X0 <= p.X && p.X <= X1;
  const bool inY = Y0 <= p.Y && p.Y <= Y1;
  if (inX) return p.Y < Y0 ? Y0 - p.Y : p.Y - Y1;
  if (inY) return p.X < X0 ? X0 - p.X : p.X - X1;
  const Point corner{p.X < X0 ? X0 : X1, p.Y < Y0 ? Y0 : Y1};
  return p.Sub(corner).Length();
}

bool Rect::OverlapsLine(Point a, Point b) const {
  return cohenSutherlandLineClip(*this, a, b, 0.0).Visible;
}

// Clipped is set only when an end had to be moved, so a segment wholly inside gives false here but
// true in OverlapsLine.
bool Rect::TouchesLine(Point a, Point b) const {
  return cohenSutherlandLineClip(*this, a, b, Epsilon).Clipped;
}

Rect Rect::And(const Rect& q) const {
  Rect r{maxNaN(X0, q.X0), maxNaN(Y0, q.Y0), minNaN(X1, q.X1), minNaN(Y1, q.Y1)};
  // Rectangles sharing just an edge also give the zero rectangle: X ranges 0 to 1 and 1 to 2 leave
  // X0 = X1 = 1.
  if (r.X0 >= r.X1 || r.Y0 >= r.Y1) return Rect{};
  return r;
}

std::string Rect::String() const {
  return "(" + base::FormatFloatV(X0) + "," + base::FormatFloatV(Y0) + ")-(" +
         base::FormatFloatV(X1) + "," + base::FormatFloatV(Y1) + ")";
}

std::string Point::String() const {
  return "(" + base::FormatFloatV(X) + "," + base::FormatFloatV(Y) + ")";
}

int cohenSutherlandOutcode(const Rect& rect, Point p, double eps) {
  int code = 0;
  if (p.X < rect.X0 - eps) {
    code |= 1;
  } else if (p.X > rect.X1 + eps) {
    code |= 2;
  }
  if (p.Y < rect.Y0 - eps) {
    code |= 4;
  } else if (p.Y > rect.Y1 + eps) {
    code |= 8;
  }
  return code;
}

LineClip cohenSutherlandLineClip(const Rect& rect, Point a, Point b, double eps) {
  int codeA = cohenSutherlandOutcode(rect, a, eps);
  int codeB = cohenSutherlandOutcode(rect, b, eps);
  if (codeA == 0 && codeB == 0) return {a, b, true, false};
  // Each step puts one end point on an edge line; rounding of the other
  // coordinate could in theory bounce a point between two edges forever, so
  // the walk is capped (a point that keeps bouncing sits on a corner).
  for (int step = 0;; ++step) {
    if ((codeA == 0 && codeB == 0) || step == 64) return {a, b, true, true};
    // Both ends lie beyond the same edge, so nothing between them can be inside.
    if ((codeA & codeB) != 0) return {a, b, false, false};
    const int code = codeA > codeB ? codeA : codeB;
    Point p;
    // The chosen end is beyond this edge and the other is not, or the shared-bit test would have
    // returned. The two therefore differ in this coordinate and the divisor is not zero.
    if (code & 8) {
      p = {a.X + (rect.Y1 - a.Y) * (b.X - a.X) / (b.Y - a.Y), rect.Y1};
    } else if (code & 4) {
      p = {a.X + (rect.Y0 - a.Y) * (b.X - a.X) / (b.Y - a.Y), rect.Y0};
    } else if (code & 2) {
      p = {rect.X1, a.Y + (rect.X1 - a.X) * (b.Y - a.Y) / (b.X - a.X)};
    } else {
      p = {rect.X0, a.Y + (rect.X0 - a.X) * (b.Y - a.Y) / (b.X - a.X)};
    }
    if (code == codeA) {
      a = p;
      codeA = cohenSutherlandOutcode(rect, a, eps);
    } else {
      b = p;
      codeB = cohenSutherlandOutcode(rect, b, eps);
    }
  }
}

}  // namespace folivant::canvas
