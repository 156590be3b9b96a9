// Point: a position or a vector in the y-up drawing plane.
//
// A plain value of two doubles; every operation is inline, allocates nothing
// and returns a new value (only String allocates). Angles given to and
// returned by points are in radians. Comparisons use Epsilon (numeric.h).
// Thread safety: a value type; share copies freely.
#pragma once

#include <cmath>
#include <string>

#include "canvas/geom/numeric.h"

namespace folivant::canvas {

struct Matrix;

struct Point {
  double X = 0.0;
  double Y = 0.0;

  // X = 0 and Y = 0 exactly.
  bool IsZero() const { return X == 0.0 && Y == 0.0; }
  // Both coordinates within Epsilon.
  bool Equals(Point q) const { return Equal(X, q.X) && Equal(Y, q.Y); }

  Point Neg() const { return {-X, -Y}; }
  Point Add(Point q) const { return {X + q.X, Y + q.Y}; }
  Point Sub(Point q) const { return {X - q.X, Y - q.Y}; }
  Point Mul(double f) const { return {X * f, Y * f}; }
  Point Div(double f) const { return {X / f, Y / f}; }
  // (Y, −X) and (−Y, X).
  Point Rot90CW() const { return {Y, -X}; }
  Point Rot90CCW() const { return {-Y, X}; }
  // Rotated counter-clockwise by angle (radians) about origin.
  Point Rot(double angle, Point origin) const {
    const double s = std::sin(angle), c = std::cos(angle);
    const double dx = X - origin.X, dy = Y - origin.Y;
    return {origin.X + c * dx - s * dy, origin.Y + s * dx + c * dy};
  }
  Point Hadamard(Point q) const { return {X * q.X, Y * q.Y}; }
  double Dot(Point q) const { return X * q.X + Y * q.Y; }
  // X·q.Y − Y·q.X: positive when q lies counter-clockwise of p.
  double PerpDot(Point q) const { return X * q.Y - Y * q.X; }
  // The hypotenuse, computed without overflow.
  double Length() const { return std::hypot(X, Y); }
  // Y/X (infinite or NaN for X = 0).
  double Slope() const { return Y / X; }
  // atan2(Y, X) folded into [0, 2π).
  double Angle() const { return angleNorm(std::atan2(Y, X)); }
  // Signed angle from p to q in (−π, π], positive counter-clockwise.
  double AngleBetween(Point q) const { return std::atan2(PerpDot(q), Dot(q)); }
  // Scaled to the given length; a zero-length point gives (0, 0).
  Point Norm(double length) const {
    const double d = Length();
    if (d == 0.0) return {};
    return {X / d * length, Y / d * length};
  }
  // m applied to p.
  inline Point Transform(const Matrix& m) const;
  // (1−t)·p + t·q per coordinate.
  Point Interpolate(Point q, double t) const {
    return {X * (1.0 - t) + q.X * t, Y * (1.0 - t) + q.Y * t};
  }
  Point InterpolateX(Point q, double x) const { return Interpolate(q, (x - X) / (q.X - X)); }
  Point InterpolateY(Point q, double y) const { return Interpolate(q, (y - Y) / (q.Y - Y)); }
  // Each coordinate snapped to the nearest multiple of spacing (halves away from zero).
  Point Gridsnap(double spacing) const { return {snap(X, spacing), snap(Y, spacing)}; }
  // "(%v,%v)".
  std::string String() const;

  friend bool operator==(const Point&, const Point&) = default;
};

// (radius·cos angle, radius·sin angle), angle in radians.
inline Point PolarPoint(double angle, double radius) {
  return {radius * std::cos(angle), radius * std::sin(angle)};
}

}  // namespace folivant::canvas

#include "canvas/geom/matrix.h"  // IWYU pragma: keep (Point::Transform)
