// Curve flattening and approximation. Step sizes come from closed-form
// estimates (the circle's vertex count in one formula, parabola
// approximations for the Bézier steps), never from recursion or measuring
// the error afterwards.
#include "canvas/geom/flatten.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/fault.h"
#include "canvas/geom/curves.h"

namespace folivant::canvas {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double pi = std::numbers::pi;
// A circle is never cut into more chords than this: only absurd radius to
// tolerance ratios get near it, and it keeps the count a sane integer.
constexpr double kMaxArcVertices = 1 << 20;

Path startAt(Point p) {
  Path out;
  out.MoveTo(p.X, p.Y);
  return out;
}

// The radii an arc's centre form actually uses (enlarged when too small).
std::pair<double, double> usedRadii(Point start, double rx, double ry, double phi, Point end) {
  const double lambda = ellipseRadiiCorrection(start, rx, ry, phi, end);
  if (lambda > 1.0) return {rx * lambda, ry * lambda};
  return {rx, ry};
}

// The parameters in (0, 1) where a straight (collinear) curve turns back:
// the roots a·t² + b·t + c of its derivative projected on the line, ascending.
std::pair<double, double> turningPoints(double a, double b, double c) {
  auto [t1, t2] = solveQuadraticFormula(a, b, c);
  auto inside = [](double t) { return !std::isnan(t) && IntervalExclusive(t, 0.0, 1.0); };
  if (!inside(t1)) t1 = std::nan("");
  if (!inside(t2)) t2 = std::nan("");
  if (std::isnan(t1)) std::swap(t1, t2);
  if (!std::isnan(t2) && t2 < t1) std::swap(t1, t2);
  return {t1, t2};
}

}  // namespace

Path arcToCube(Point start, double rx, double ry, double phi, bool large, bool sweep, Point end) {
  Path p = startAt(start);
  for (const CubicBezier& b : ellipseToCubicBeziers(start, rx, ry, phi, large, sweep, end)) {
    p.CubeTo(b[1].X, b[1].Y, b[2].X, b[2].Y, b[3].X, b[3].Y);
  }
  return p;
}

Path xmonotoneEllipticArc(Point start, double rx, double ry, double phi, bool large, bool sweep,
                          Point end) {
  auto [rxu, ryu] = usedRadii(start, rx, ry, phi, end);
  const EllipseCenter c = ellipseToCenter(start, rx, ry, phi, large, sweep, end);
  const double thetaA = std::atan2(-ryu * std::sin(phi), rxu * std::cos(phi));
  const double thetaB = thetaA + pi;
  const double s = sweep ? 1.0 : -1.0;
  double theta = c.Theta0;
  double target = thetaA;
  if (!angleEqual(thetaB, c.Theta0) &&
      angleNorm(s * (thetaB - c.Theta0)) < angleNorm(s * (thetaA - c.Theta0))) {
    target = thetaB;
  }
  Path p = startAt(start);
  const double rot = phi * 180.0 / pi;
  // At most two x extremes lie on any arc; the cap only guards NaN input.
  for (int k = 0; k < 8 && !angleEqual(theta, c.Theta1); ++k) {
    const double step = std::min(angleNorm(s * (c.Theta1 - theta)), angleNorm(s * (target - theta)));
    theta += s * step;
    const Point q = EllipsePos(rxu, ryu, phi, c.Cx, c.Cy, theta);
    p.ArcTo(rxu, ryu, rot, false, sweep, q.X, q.Y);
    target = target == thetaA ? thetaB : thetaA;
  }
  return p;
}

Path flattenEllipticArc(Point start, double rx, double ry, double phi, bool large, bool sweep,
                        Point end, double tolerance) {
  if (std::fabs(rx - ry) > Epsilon) {
    return arcToCube(start, rx, ry, phi, large, sweep, end).Flatten(tolerance);
  }
  const double r = usedRadii(start, rx, ry, phi, end).first;
  const EllipseCenter c = ellipseToCenter(start, rx, ry, phi, large, sweep, end);
  const double e = tolerance;
  const double delta = c.Theta1 - c.Theta0;
  auto clampUnit = [](double v) { return std::max(-1.0, std::min(1.0, v)); };
  double a = pi / 2.0 - std::asin(clampUnit((r - e) / r));
  double b = pi / 2.0 - std::asin(clampUnit((r - e) / (r + e)));
  double nf = std::ceil((std::fabs(delta) - 2.0 * a) / (2.0 * b));
  if (!(nf > 0.0)) nf = 0.0;  // also NaN
  nf = std::min(nf, kMaxArcVertices);
  const int n = static_cast<int>(nf);
  const double f = std::fabs(delta) / (2.0 * a + 2.0 * b * n);
  a *= f;
  b *= f;
  const double R = r + e * f;
  const double sign = delta < 0.0 ? -1.0 : 1.0;
  Path p = startAt(start);
  for (int i = 0; i < n; ++i) {
    const double theta = c.Theta0 + phi + sign * (a + b + 2.0 * b * i);
    p.LineTo(c.Cx + R * std::cos(theta), c.Cy + R * std::sin(theta));
  }
  p.LineTo(end.X, end.Y);
  return p;
}

Path xmonotoneQuadraticBezier(Point p0, Point p1, Point p2) {
  Path p = startAt(p0);
  const double den = p0.X - 2.0 * p1.X + p2.X;
  if (std::fabs(den) > Epsilon) {
    const double t = (p0.X - p1.X) / den;
    if (0.0 < t && t < 1.0) {
      const QuadSplit s = quadraticBezierSplit(p0, p1, p2, t);
      p.QuadTo(s.Q1.X, s.Q1.Y, s.Q2.X, s.Q2.Y);
      p1 = s.R1;
    }
  }
  p.QuadTo(p1.X, p1.Y, p2.X, p2.Y);
  return p;
}

Path flattenQuadraticBezier(Point p0, Point p1, Point p2, double tolerance) {
  Path p = startAt(p0);
  if (std::fabs(p1.Sub(p0).PerpDot(p2.Sub(p0))) <= Epsilon && !p1.Equals(p0)) {
    // A straight curve: its one line must still reach the turning point
    // when the control point lies beyond an end.
    Point u = p2.Sub(p0);
    if (u.Equals(Point{})) u = p1.Sub(p0);
    const double a0 = p1.Sub(p0).Dot(u), a1 = p2.Sub(p1).Dot(u);
    const double t = a0 / (a0 - a1);  // root of (1−t)·a0 + t·a1
    if (std::isfinite(t) && IntervalExclusive(t, 0.0, 1.0)) {
      const Point q = quadraticBezierPos(p0, p1, p2, t);
      p.LineTo(q.X, q.Y);
    }
    p.LineTo(p2.X, p2.Y);
    return p;
  }
  double t = 0.0;
  while (t < 1.0) {
    if (p1.Equals(p0)) break;
    const double L = p1.Sub(p0).Length();
    const double X = p1.Sub(p0).PerpDot(p2.Sub(p0));
    t = 2.0 * std::sqrt(std::fabs(L / X) * tolerance);
    // t is 0 only when the products above overflow (coordinates near the
    // double range): no split would move on, so the rest goes in one line.
    if (!(t > 0.0 && t < 1.0)) break;
    const QuadSplit s = quadraticBezierSplit(p0, p1, p2, t);
    p.LineTo(s.Q2.X, s.Q2.Y);
    p0 = s.R0;
    p1 = s.R1;
    p2 = s.R2;
  }
  p.LineTo(p2.X, p2.Y);
  return p;
}

void addCubicBezierLine(Path& p, Point p0, Point p1, Point p2, Point p3, double t, double d) {
  if (p0.Equals(p3) && (p1.Equals(p0) || p2.Equals(p0))) return;
  Point q;
  if (t == 0.0) {
    q = p0;
  } else if (t == 1.0) {
    q = p3;
  } else {
    base::Panic("not implemented");
  }
  if (d != 0.0) q = q.Add(cubicBezierNormal(p0, p1, p2, p3, t, d));
  p.LineTo(q.X, q.Y);
}

Path xmonotoneCubicBezier(Point p0, Point p1, Point p2, Point p3) {
  Path p = startAt(p0);
  const double a = -p0.X + 3.0 * p1.X - 3.0 * p2.X + p3.X;
  const double b = 2.0 * (p0.X - 2.0 * p1.X + p2.X);
  const double c = p1.X - p0.X;
  auto [t1, t2] = solveQuadraticFormula(a, b, c);
  if (!std::isnan(t1) && !std::isnan(t2) && t2 < t1) std::swap(t1, t2);
  bool usedT1 = false;
  if (!std::isnan(t1) && IntervalExclusive(t1, 0.0, 1.0)) {
    const CubicSplit s = cubicBezierSplit(p0, p1, p2, p3, t1);
    p.CubeTo(s.Q1.X, s.Q1.Y, s.Q2.X, s.Q2.Y, s.Q3.X, s.Q3.Y);
    p0 = s.R0;
    p1 = s.R1;
    p2 = s.R2;
    p3 = s.R3;
    usedT1 = true;
  }
  if (!std::isnan(t2) && IntervalExclusive(t2, 0.0, 1.0)) {
    if (usedT1) t2 = (t2 - t1) / (1.0 - t1);
    const CubicSplit s = cubicBezierSplit(p0, p1, p2, p3, t2);
    p.CubeTo(s.Q1.X, s.Q1.Y, s.Q2.X, s.Q2.Y, s.Q3.X, s.Q3.Y);
    p0 = s.R0;
    p1 = s.R1;
    p2 = s.R2;
    p3 = s.R3;
  }
  p.CubeTo(p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y);
  return p;
}

void flattenSmoothCubicBezier(Path& p, Point p0, Point p1, Point p2, Point p3, double d,
                              double tolerance) {
  {
    Point s = p1.Sub(p0);
    if (s.Equals(Point{})) s = p2.Sub(p0);
    if (!s.Equals(Point{}) && std::fabs(s.PerpDot(p2.Sub(p0))) <= Epsilon &&
        std::fabs(s.PerpDot(p3.Sub(p0))) <= Epsilon) {
      // A straight curve: keep the stretches that run beyond its ends by
      // visiting the points where it turns back.
      Point u = p3.Sub(p0);
      if (u.Equals(Point{})) u = s;
      const double a0 = p1.Sub(p0).Dot(u), a1 = p2.Sub(p1).Dot(u), a2 = p3.Sub(p2).Dot(u);
      auto [t1, t2] = turningPoints(a0 - 2.0 * a1 + a2, 2.0 * (a1 - a0), a0);
      // The right-hand side of travel flips at every turning point.
      const Point right = u.Rot90CW().Norm(1.0);
      double side = (a0 != 0.0 ? a0 : a1 != 0.0 ? a1 : a2) < 0.0 ? -1.0 : 1.0;
      for (double t : {t1, t2}) {
        if (std::isnan(t)) continue;
        const Point q = cubicBezierPos(p0, p1, p2, p3, t);
        if (d == 0.0) {
          p.LineTo(q.X, q.Y);
        } else {
          const Point in = q.Add(right.Mul(side * d)), out = q.Add(right.Mul(-side * d));
          p.LineTo(in.X, in.Y);
          p.LineTo(out.X, out.Y);
        }
        side = -side;
      }
      addCubicBezierLine(p, p0, p1, p2, p3, 1.0, d);
      return;
    }
  }
  double t = 0.0;
  while (t < 1.0) {
    Point s = p1.Sub(p0);
    if (s.Equals(Point{})) {
      s = p2.Sub(p0);
      if (s.Equals(Point{})) {
        p.LineTo(p3.X, p3.Y);
        return;
      }
    }
    const double L = s.Length();
    t = std::min(2.0 * std::sqrt(std::fabs(L / s.PerpDot(p2.Sub(p0))) * tolerance / 3.0),
                 2.0 * std::cbrt(std::fabs(L / s.PerpDot(p3.Sub(p0))) * tolerance));
    // t is 0 only when the products above overflow (coordinates near the
    // double range): no split would move on, so the rest goes in one line.
    if (!(t > 0.0 && t < 1.0)) break;
    const CubicSplit sp = cubicBezierSplit(p0, p1, p2, p3, t);
    p0 = sp.R0;
    p1 = sp.R1;
    p2 = sp.R2;
    p3 = sp.R3;
    addCubicBezierLine(p, p0, p1, p2, p3, 0.0, d);
  }
  addCubicBezierLine(p, p0, p1, p2, p3, 1.0, d);
}

Path strokeCubicBezier(Point p0, Point p1, Point p2, Point p3, double d, double tolerance) {
  const double e = std::max(tolerance, Epsilon);
  const Point start = p0.Add(cubicBezierNormal(p0, p1, p2, p3, 0.0, d));
  Path p = startAt(start);

  struct Cubic {
    Point a, b, c, d;
  };
  auto after = [](const Cubic& q, double t) {
    const CubicSplit s = cubicBezierSplit(q.a, q.b, q.c, q.d, t);
    return Cubic{s.R0, s.R1, s.R2, s.R3};
  };
  auto before = [](const Cubic& q, double t) {
    const CubicSplit s = cubicBezierSplit(q.a, q.b, q.c, q.d, t);
    return Cubic{s.Q0, s.Q1, s.Q2, s.Q3};
  };
  auto smooth = [&](const Cubic& q) { flattenSmoothCubicBezier(p, q.a, q.b, q.c, q.d, d, e); };
  auto lineTo = [&](const Cubic& q, double t) { addCubicBezierLine(p, q.a, q.b, q.c, q.d, t, d); };
  const Cubic whole{p0, p1, p2, p3};

  auto [t1, t2] = findInflectionPointsCubicBezier(p0, p1, p2, p3);
  if (std::isnan(t1)) {
    smooth(whole);
    return p;
  }
  auto [a1, b1] = findInflectionPointRangeCubicBezier(p0, p1, p2, p3, t1, e);
  double a2 = kInf, b2 = kInf;
  if (!std::isnan(t2)) std::tie(a2, b2) = findInflectionPointRangeCubicBezier(p0, p1, p2, p3, t2, e);
  if (std::isnan(t2) && a1 <= 0.0 && b1 >= 1.0) {
    lineTo(whole, 1.0);
    return p;
  }
  if (a1 > 0.0) smooth(before(whole, a1));
  if (0.0 < b1 && b1 < 1.0 && b1 < a2) {
    const Cubic rest = after(whole, b1);
    lineTo(rest, 0.0);
    if (a2 >= 1.0) {
      smooth(rest);
      return p;
    }
  } else if (a2 >= 1.0) {
    lineTo(whole, 1.0);
    return p;
  }
  if (a2 > 0.0) {
    if (b1 > a2) {
      lineTo(after(whole, b1), 0.0);
    } else {
      smooth(before(after(whole, b1), (a2 - b1) / (1.0 - b1)));
    }
  }
  if (b2 < 1.0) {
    const Cubic rest = after(whole, b2);
    lineTo(rest, 0.0);
    smooth(rest);
    return p;
  }
  lineTo(whole, 1.0);
  return p;
}

Path flattenCubicBezier(Point p0, Point p1, Point p2, Point p3, double tolerance) {
  return strokeCubicBezier(p0, p1, p2, p3, 0.0, tolerance);
}

// The segment count grows with the square root of extent over tolerance, so
// a curve far beyond any page (a circle of radius 1e13 in a drawing) would
// otherwise flatten into billions of segments, and the boolean operations
// after it take minutes even on tens of thousands; this keeps one curve to
// about a thousand. At the rasteriser's
// 0.02 px only curves wider than 20,000 px are drawn coarser (by 0.1 px at
// 100,000). Arcs have their own bound (kMaxArcVertices).
double curveTolerance(double tolerance, std::initializer_list<Point> points) {
  double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
  for (Point q : points) {
    x0 = std::min(x0, q.X);
    y0 = std::min(y0, q.Y);
    x1 = std::max(x1, q.X);
    y1 = std::max(y1, q.Y);
  }
  // NaN extents leave the tolerance as asked (std::max keeps its first).
  return std::max(tolerance, std::max(x1 - x0, y1 - y0) * 1e-6);
}

// ---- path operations ------------------------------------------------------------------

namespace {

struct FlattenFns {
  Path::QuadFunc quad;
  Path::CubeFunc cube;
  Path::ArcFunc arc;
};

FlattenFns flattenFns(double tolerance) {
  return {[tolerance](Point p0, Point p1, Point p2) -> std::optional<Path> {
            return flattenQuadraticBezier(p0, p1, p2, curveTolerance(tolerance, {p0, p1, p2}));
          },
          [tolerance](Point p0, Point p1, Point p2, Point p3) -> std::optional<Path> {
            return flattenCubicBezier(p0, p1, p2, p3, curveTolerance(tolerance, {p0, p1, p2, p3}));
          },
          [tolerance](Point s, double rx, double ry, double phi, bool large, bool sweep,
                      Point e) -> std::optional<Path> {
            return flattenEllipticArc(s, rx, ry, phi, large, sweep, e, tolerance);
          }};
}

Path::ArcFunc arcToCubeFunc() {
  return [](Point s, double rx, double ry, double phi, bool large, bool sweep,
            Point e) -> std::optional<Path> { return arcToCube(s, rx, ry, phi, large, sweep, e); };
}

}  // namespace

Path Path::Flatten(double tolerance) const& {
  const FlattenFns f = flattenFns(tolerance);
  return replace(nullptr, f.quad, f.cube, f.arc);
}
Path Path::Flatten(double tolerance) && {
  const FlattenFns f = flattenFns(tolerance);
  return std::move(*this).replace(nullptr, f.quad, f.cube, f.arc);
}

Path Path::ReplaceArcs() const& { return replace(nullptr, nullptr, nullptr, arcToCubeFunc()); }
Path Path::ReplaceArcs() && {
  return std::move(*this).replace(nullptr, nullptr, nullptr, arcToCubeFunc());
}

namespace {
Path::QuadFunc xmQuad() {
  return [](Point p0, Point p1, Point p2) -> std::optional<Path> {
    return xmonotoneQuadraticBezier(p0, p1, p2);
  };
}
Path::CubeFunc xmCube() {
  return [](Point p0, Point p1, Point p2, Point p3) -> std::optional<Path> {
    return xmonotoneCubicBezier(p0, p1, p2, p3);
  };
}
Path::ArcFunc xmArc() {
  return [](Point s, double rx, double ry, double phi, bool large, bool sweep,
            Point e) -> std::optional<Path> { return xmonotoneEllipticArc(s, rx, ry, phi, large, sweep, e); };
}
}  // namespace

Path Path::XMonotone() const& { return replace(nullptr, xmQuad(), xmCube(), xmArc()); }
Path Path::XMonotone() && { return std::move(*this).replace(nullptr, xmQuad(), xmCube(), xmArc()); }

}  // namespace folivant::canvas
