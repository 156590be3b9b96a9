// Rect: an axis-aligned rectangle, lower-left (X0, Y0) to upper-right
// (X1, Y1) in the y-up plane, and the Cohen-Sutherland segment clip.
//
// Nothing enforces ordered corners; each operation says whether it assumes
// them. Minimum and maximum propagate NaN. A default-made Rect is what `And`
// returns for rectangles that do not intersect. Comparisons use Epsilon.
// Thread safety: a value type; share copies freely.
#pragma once

#include <string>

#include "canvas/geom/matrix.h"
#include "canvas/geom/numeric.h"
#include "canvas/geom/point.h"

namespace folivant::canvas {

class Path;

struct Rect {
  double X0 = 0.0, Y0 = 0.0, X1 = 0.0, Y1 = 0.0;

  // All four coordinates exactly 0.
  bool Zero() const { return X0 == 0.0 && Y0 == 0.0 && X1 == 0.0 && Y1 == 0.0; }
  // |W| <= Epsilon or |H| <= Epsilon.
  bool Empty() const { return Equal(W(), 0.0) || Equal(H(), 0.0); }
  double W() const { return X1 - X0; }
  double H() const { return Y1 - Y0; }
  double Area() const { return W() * H(); }
  Point Center() const { return {(X0 + X1) * 0.5, (Y0 + Y1) * 0.5}; }
  bool Equals(const Rect& q) const {
    return Equal(X0, q.X0) && Equal(Y0, q.Y0) && Equal(X1, q.X1) && Equal(Y1, q.Y1);
  }
  Rect Translate(double x, double y) const { return {X0 + x, Y0 + y, X1 + x, Y1 + y}; }
  // The bounding box of the four mapped corners.
  Rect Transform(const Matrix& m) const;
  // The union box; no special case for an empty r.
  Rect Add(const Rect& q) const;
  Rect AddPoint(Point p) const;
  Rect Expand(double d) const { return {X0 - d, Y0 - d, X1 + d, Y1 + d}; }
  // Boundary included, no tolerance; assumes ordered corners.
  bool ContainsPoint(Point p) const { return X0 <= p.X && p.X <= X1 && Y0 <= p.Y && p.Y <= Y1; }
  // Within the Epsilon-widened box; works for unordered corners.
  bool TouchesPoint(Point p) const;
  // p clamped into the rectangle per axis.
  Point ClosestPoint(Point p) const;
  double DistanceToPoint(Point p) const;
  bool ContainsLine(Point a, Point b) const { return ContainsPoint(a) && ContainsPoint(b); }
  // Any part of segment a–b lies in the closed rectangle.
  bool OverlapsLine(Point a, Point b) const;
  // Segment a–b crosses the Epsilon-widened boundary.
  bool TouchesLine(Point a, Point b) const;
  bool Contains(const Rect& q) const { return X0 <= q.X0 && q.X1 <= X1 && Y0 <= q.Y0 && q.Y1 <= Y1; }
  // The interiors intersect.
  bool Overlaps(const Rect& q) const {
    return !(X0 >= q.X1 || X1 <= q.X0 || Y0 >= q.Y1 || Y1 <= q.Y0);
  }
  bool Touches(const Rect& q) const {
    return !(X0 > q.X1 + Epsilon || X1 < q.X0 - Epsilon || Y0 > q.Y1 + Epsilon ||
             Y1 < q.Y0 - Epsilon);
  }
  // The intersection, or the zero rectangle when it has no interior.
  Rect And(const Rect& q) const;
  // The outline: MoveTo the lower-left corner, counter-clockwise, closed;
  // an empty path for an empty rectangle (see shapes.h).
  Path ToPath() const;
  // "(%g,%g)-(%g,%g)".
  std::string String() const;

  friend bool operator==(const Rect&, const Rect&) = default;
};

// 1 left of X0 − eps, else 2 right of X1 + eps; plus 4 below Y0 − eps, else 8 above Y1 + eps.
int cohenSutherlandOutcode(const Rect& rect, Point p, double eps);

struct LineClip {
  Point A, B;
  bool Visible;
  bool Clipped;
};
// Segment a–b clipped to the rectangle widened by eps (end points are moved
// onto the unwidened edges).
LineClip cohenSutherlandLineClip(const Rect& rect, Point a, Point b, double eps);

}  // namespace folivant::canvas
