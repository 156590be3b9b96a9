/*
 * Evaluates, measures and splits quadratic and cubic Bézier segments directly from their control
 * points. Curvature is built on the first two derivatives, and cubic length on splitting at the
 * inflection points. Cubic length and the inflection count both start from
 * findInflectionPointsCubicBezier and depend on its convention that a lone result sits in the
 * first slot. Splits return two complete curves in order, with the shared point stored in both.
 */
#include "canvas/geom/curves.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fault.h"

namespace folivant::canvas {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double curvatureRadius(Point d, Point e) {
  const double c = d.PerpDot(e);
  // The cross product vanishes on a straight stretch and also where the curve stops, so both give
  // NaN instead of a division by zero.
  if (std::fabs(c) <= Epsilon) return kNaN;
  return std::pow(d.X * d.X + d.Y * d.Y, 1.5) / c;
}
}  // namespace

// ---- quadratic -------------------------------------------------------------------------

Point quadraticBezierPos(Point p0, Point p1, Point p2, double t) {
  // The weights (1-t)², 2t(1-t) and t², multiplied out; they sum to 1. t is not limited, so values
  // outside 0 to 1 extrapolate.
  return p0.Mul(1.0 - 2.0 * t + t * t).Add(p1.Mul(2.0 * t - 2.0 * t * t)).Add(p2.Mul(t * t));
}

Point quadraticBezierDeriv(Point p0, Point p1, Point p2, double t) {
  return p0.Mul(2.0 * t - 2.0).Add(p1.Mul(2.0 - 4.0 * t)).Add(p2.Mul(2.0 * t));
}

Point quadraticBezierDeriv2(Point p0, Point p1, Point p2) {
  return p0.Mul(2.0).Sub(p1.Mul(4.0)).Add(p2.Mul(2.0));
}

double quadraticBezierCurvatureRadius(Point p0, Point p1, Point p2, double t) {
  return curvatureRadius(quadraticBezierDeriv(p0, p1, p2, t), quadraticBezierDeriv2(p0, p1, p2));
}

double quadraticBezierLength(Point p0, Point p1, Point p2) {
  // The derivative is 2At + B, so the squared speed is at² + bt + c with the coefficients below,
  // and the length is the integral of its root.
  const Point A = p0.Sub(p1.Mul(2.0)).Add(p2);
  const Point B = p1.Sub(p0).Mul(2.0);
  const double a = 4.0 * A.Dot(A), b = 4.0 * A.Dot(B), c = B.Dot(B);
  // A is zero when p1 is the midpoint of the chord: the speed is constant and the chord is the
  // length. The formula below would divide by zero.
  if (std::fabs(a) <= Epsilon) return p2.Sub(p0).Length();
  const double m = std::sqrt(a);
  // S and T are twice the speed at the end and at the start.
  const double S = 2.0 * std::sqrt(a + b + c);
  const double T = 2.0 * std::sqrt(c);
  return (m * b * (S - T) + 2.0 * a * m * S +
          (4.0 * c * a - b * b) * std::log((2.0 * m + b / m + S) / (b / m + T))) /
         (8.0 * a * m);
}

QuadSplit quadraticBezierSplit(Point p0, Point p1, Point p2, double t) {
  // Repeated interpolation at t: q1 and r1 lie on the control legs, and the point between them
  // lies on the curve.
  const Point q1 = p0.Interpolate(p1, t);
  const Point r1 = p1.Interpolate(p2, t);
  const Point mid = q1.Interpolate(r1, t);
  return {p0, q1, mid, mid, r1, p2};
}

std::pair<Point, Point> quadraticToCubicBezier(Point p0, Point p1, Point p2) {
  // Raising the degree puts each new control point two thirds of the way from an end to p1.
  return {p0.Interpolate(p1, 2.0 / 3.0), p2.Interpolate(p1, 2.0 / 3.0)};
}

// ---- cubic ------------------------------------------------------------------------------

Point cubicBezierPos(Point p0, Point p1, Point p2, Point p3, double t) {
  return p0.Mul(1.0 - 3.0 * t + 3.0 * t * t - t * t * t)
      .Add(p1.Mul(3.0 * t - 6.0 * t * t + 3.0 * t * t * t))
      .Add(p2.Mul(3.0 * t * t - 3.0 * t * t * t))
      .Add(p3.Mul(t * t * t));
}

Point cubicBezierDeriv(Point p0, Point p1, Point p2, Point p3, double t) {
  // At t = 0 this is 3(p1 - p0), which vanishes when p1 lies on p0; cubicBezierNormal therefore
  // works from point differences instead.
  return p0.Mul(-3.0 + 6.0 * t - 3.0 * t * t)
      .Add(p1.Mul(3.0 - 12.0 * t + 9.0 * t * t))
      .Add(p2.Mul(6.0 * t - 9.0 * t * t))
      .Add(p3.Mul(3.0 * t * t));
}

Point cubicBezierDeriv2(Point p0, Point p1, Point p2, Point p3, double t) {
  return p0.Mul(6.0 - 6.0 * t)
      .Add(p1.Mul(18.0 * t - 12.0))
      .Add(p2.Mul(6.0 - 18.0 * t))
      .Add(p3.Mul(6.0 * t));
}

Point cubicBezierDeriv3(Point p0, Point p1, Point p2, Point p3) {
  return p0.Mul(-6.0).Add(p1.Mul(18.0)).Sub(p2.Mul(18.0)).Add(p3.Mul(6.0));
}

double cubicBezierCurvatureRadius(Point p0, Point p1, Point p2, Point p3, double t) {
  return curvatureRadius(cubicBezierDeriv(p0, p1, p2, p3, t),
                         cubicBezierDeriv2(p0, p1, p2, p3, t));
}

Point cubicBezierNormal(Point p0, Point p1, Point p2, Point p3, double t, double d) {
  Point dir;
  if (t == 0.0) {
    dir = p1.Sub(p0);
    // With p1 on p0 the curve leaves towards the next distinct control point, so that one gives
    // the direction.
    if (dir.IsZero()) dir = p2.Sub(p0);
    if (dir.IsZero()) dir = p3.Sub(p0);
  } else if (t == 1.0) {
    dir = p3.Sub(p2);
    if (dir.IsZero()) dir = p3.Sub(p1);
    if (dir.IsZero()) dir = p3.Sub(p0);
  } else {
    base::Panic("not implemented");
  }
  // All the points that could give a direction coincide, so there is none and the normal is zero.
  if (dir.IsZero()) return {};
  return Point{dir.Y, -dir.X}.Norm(d);
}

CubicSplit cubicBezierSplit(Point p0, Point p1, Point p2, Point p3, double t) {
  const Point a = p0.Interpolate(p1, t), b = p1.Interpolate(p2, t), c = p2.Interpolate(p3, t);
  const Point ab = a.Interpolate(b, t), bc = b.Interpolate(c, t);
  const Point mid = ab.Interpolate(bc, t);
  return {p0, a, ab, mid, mid, bc, c, p3};
}

std::pair<double, double> findInflectionPointsCubicBezier(Point p0, Point p1, Point p2, Point p3) {
  // A control point lying on its end point stops the curve there: the speed
  // vanishes, and with it the cross product of the first two derivatives,
  // which is then c·t² (start) or c·(1−t)² (end) and has no root inside the
  // curve. Rounding would move that double root just inside (0, 1), and
  // the range around such a false inflection covers the whole curve, which
  // then flattens to its chord (the shape collapses to a line).
  const double extent = std::max({p1.Sub(p0).Length(), p2.Sub(p0).Length(), p3.Sub(p0).Length(),
                                  p2.Sub(p1).Length(), p3.Sub(p1).Length(), p3.Sub(p2).Length()});
  // Relative to the curve's size, with Epsilon as a floor so that a curve shrunk to one point is
  // caught too.
  const double still = std::max(Epsilon, extent * 1e-12);
  if (p1.Sub(p0).Length() <= still || p3.Sub(p2).Length() <= still) return {kNaN, kNaN};
  // The first derivative is 3(at² + 2bt + c) and the second 6(at + b). Their cross product is, up
  // to a factor, the quadratic solved below. For (0,0), (1,1), (2,-1), (3,0) it reduces to 6t - 3,
  // giving t = 0.5.
  const Point a = p0.Neg().Add(p1.Mul(3.0)).Sub(p2.Mul(3.0)).Add(p3);
  const Point b = p0.Sub(p1.Mul(2.0)).Add(p2);
  const Point c = p1.Sub(p0);
  auto [x1, x2] = solveQuadraticFormula(a.Y * b.X - b.Y * a.X, a.Y * c.X - a.X * c.Y,
                                        c.X * b.Y - c.Y * b.X);
  // Where the curve nearly stops (a control point very close to its end
  // point) a root is the same artefact, not a turn of the curve.
  auto keep = [&](double x) {
    // NaN needs its own test because it fails both comparisons. Roots at the very ends are
    // dropped, as they do not divide the curve.
    if (x < Epsilon / 2.0 || x > 1.0 - Epsilon / 2.0 || std::isnan(x)) return false;
    return cubicBezierDeriv(p0, p1, p2, p3, x).Length() > extent * 1e-7;
  };
  if (!keep(x1)) x1 = kNaN;
  if (!keep(x2)) x2 = kNaN;
  // Moves a lone root to the first slot, since cubicBezierLength takes NaN there to mean no
  // inflection.
  if (std::isnan(x1)) return {x2, kNaN};
  return {x1, x2};
}

int cubicBezierNumInflections(Point p0, Point p1, Point p2, Point p3) {
  auto [t1, t2] = findInflectionPointsCubicBezier(p0, p1, p2, p3);
  return (std::isnan(t1) ? 0 : 1) + (std::isnan(t2) ? 0 : 1);
}

double cubicBezierLength(Point p0, Point p1, Point p2, Point p3) {
  auto pieceLength = [](Point q0, Point q1, Point q2, Point q3) {
    auto speed = [&](double t) { return cubicBezierDeriv(q0, q1, q2, q3, t).Length(); };
    return gaussLegendre7(speed, 0.0, 1.0);
  };
  auto [t1, t2] = findInflectionPointsCubicBezier(p0, p1, p2, p3);
  if (std::isnan(t1)) return pieceLength(p0, p1, p2, p3);
  const CubicSplit s1 = cubicBezierSplit(p0, p1, p2, p3, t1);
  double length = pieceLength(s1.Q0, s1.Q1, s1.Q2, s1.Q3);
  if (std::isnan(t2)) return length + pieceLength(s1.R0, s1.R1, s1.R2, s1.R3);
  // t2 refers to the whole curve and must be rescaled to the part after t1: 0.25 and 0.75 give 0.5
  // / 0.75 = 2/3. This needs t1 below t2.
  const CubicSplit s2 = cubicBezierSplit(s1.R0, s1.R1, s1.R2, s1.R3, (t2 - t1) / (1.0 - t1));
  return length + pieceLength(s2.Q0, s2.Q1, s2.Q2, s2.Q3) + pieceLength(s2.R0, s2.R1, s2.R2, s2.R3);
}

std::pair<double, double> findInflectionPointRangeCubicBezier(Point p0, Point p1, Point p2, Point p3,
                                                              double t, double tolerance) {
  if (std::isnan(t)) {
    const double inf = std::numeric_limits<double>::infinity();
    return {inf, inf};
  }
  if (t < 0.0 || t > 1.0) base::Panic("t outside 0.0--1.0 range");
  // From here on the points describe the part after t, which starts at the inflection.
  if (t > Epsilon) {
    const CubicSplit s = cubicBezierSplit(p0, p1, p2, p3, t);
    p0 = s.R0;
    p1 = s.R1;
    p2 = s.R2;
    p3 = s.R3;
  }
  Point s = p1.Sub(p0);
  if (s.Equals(Point{})) {
    s = p2.Sub(p0);
    if (s.Equals(Point{})) return {0.0, 1.0};
  }
  // Distance of the end point from the tangent at t. At an inflection the curve leaves its tangent
  // with the cube of the parameter, hence the cube root below.
  const double r = std::fabs(p3.Sub(p0).PerpDot(s)) / s.Length();
  if (r <= Epsilon) return {0.0, 1.0};
  // The factor 1 - t converts back to the whole curve's parameter. The S curve above with t = 0.5
  // and tolerance 0.01 has r ≈ 0.671 and m ≈ 0.123, so the range is about 0.377 to 0.623. The
  // range is not clamped to 0 to 1.
  const double m = (1.0 - t) * std::cbrt(tolerance / r);
  return {t - m, t + m};
}

}  // namespace folivant::canvas
