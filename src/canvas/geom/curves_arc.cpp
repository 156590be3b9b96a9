/*
 * Evaluates elliptical arcs by angle and turns arcs in end-point form into centre form, then into
 * cubic pieces. Angles are the ellipse's own parameter, taken before the rotation phi is applied;
 * ellipseToCenter yields them as the other functions expect them. Radii too small to span the end
 * points are enlarged inside ellipseToCenter but not handed back, so ellipseToCubicBeziers repeats
 * the enlargement before evaluating points.
 */
#include "canvas/geom/curves.h"

#include <cmath>
#include <numbers>

#include "base/bytes.h"

namespace folivant::canvas {

Point EllipsePos(double rx, double ry, double phi, double cx, double cy, double theta) {
  const double sinTheta = std::sin(theta), cosTheta = std::cos(theta);
  const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
  return {cx + rx * cosTheta * cosPhi - ry * sinTheta * sinPhi,
          cy + rx * cosTheta * sinPhi + ry * sinTheta * cosPhi};
}

Point ellipseDeriv(double rx, double ry, double phi, bool sweep, double theta) {
  const double sinTheta = std::sin(theta), cosTheta = std::cos(theta);
  const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
  Point d{-rx * sinTheta * cosPhi - ry * cosTheta * sinPhi,
          -rx * sinTheta * sinPhi + ry * cosTheta * cosPhi};
  // With sweep off, theta falls along the path, so the derivative by theta points backwards and is
  // negated.
  return sweep ? d : d.Neg();
}

// Needs no sweep flag: reversing the parameter flips the sign twice.
Point ellipseDeriv2(double rx, double ry, double phi, double theta) {
  const double sinTheta = std::sin(theta), cosTheta = std::cos(theta);
  const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
  return {-rx * cosTheta * cosPhi + ry * sinTheta * sinPhi,
          -rx * cosTheta * sinPhi - ry * sinTheta * cosPhi};
}

namespace {
// Signed radius of curvature from the first and second derivative.
double curvatureRadius(Point d, Point e) {
  // On a circle of radius 2 this is 4 and the result 2³ / 4 = 2; reversing the travel negates d
  // and so the sign.
  const double c = d.PerpDot(e);
  if (std::fabs(c) <= Epsilon) return std::nan("");
  return std::pow(d.X * d.X + d.Y * d.Y, 1.5) / c;
}
}  // namespace

double ellipseCurvatureRadius(double rx, double ry, bool sweep, double theta) {
  // Rotation turns both derivatives alike and leaves their cross product unchanged, so phi can be
  // 0.
  return curvatureRadius(ellipseDeriv(rx, ry, 0.0, sweep, theta), ellipseDeriv2(rx, ry, 0.0, theta));
}

Point ellipseNormal(double rx, double ry, double phi, bool sweep, double theta, double d) {
  return ellipseDeriv(rx, ry, phi, sweep, theta).Rot90CW().Norm(d);
}

double ellipseLength(double rx, double ry, double theta0, double theta1) {
  // Ordering the bounds keeps the length from going negative for a clockwise arc.
  const double lo = std::min(theta0, theta1), hi = std::max(theta0, theta1);
  auto speed = [rx, ry](double theta) { return ellipseDeriv(rx, ry, 0.0, true, theta).Length(); };
  return gaussLegendre5(speed, lo, hi);
}

namespace {
struct PrimeCoords {
  double x, y;
};
// Half the chord from end to start, turned by -phi into the ellipse's own axes.
PrimeCoords primeCoords(Point start, double phi, Point end) {
  const double s = std::sin(phi), c = std::cos(phi);
  return {c * (start.X - end.X) / 2.0 + s * (start.Y - end.Y) / 2.0,
          -s * (start.X - end.X) / 2.0 + c * (start.Y - end.Y) / 2.0};
}
}  // namespace

double ellipseRadiiCorrection(Point start, double rx, double ry, double phi, Point end) {
  const PrimeCoords p = primeCoords(start, phi, end);
  return std::sqrt(p.x * p.x / (rx * rx) + p.y * p.y / (ry * ry));
}

EllipseCenter ellipseToCenter(Point start, double rx, double ry, double phi, bool large, bool sweep,
                              Point end) {
  constexpr double pi = std::numbers::pi;
  if (Equal(start.X, end.X) && Equal(start.Y, end.Y)) return {start.X, start.Y, 0.0, 0.0};
  // Both candidate arcs are half ellipses here, so large plays no part.
  if (Equal(std::fabs(end.X - start.X), 2.0 * rx) && Equal(start.Y, end.Y) && Equal(phi, 0.0)) {
    // A horizontal half ellipse: the general form loses precision here.
    const double theta0 = start.X < end.X ? pi : 0.0;
    const double theta1 = sweep ? theta0 + pi : theta0 - pi;
    return {(start.X + end.X) / 2.0, (start.Y + end.Y) / 2.0, theta0, theta1};
  }
  const double s = std::sin(phi), c = std::cos(phi);
  const PrimeCoords p = primeCoords(start, phi, end);
  const double x1 = p.x, y1 = p.y;
  const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
  if (lambda > 1.0) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double rx2 = rx * rx, ry2 = ry * ry;
  // Equals (1 - λ) / λ for the radii now in use. Ends (0, 0) and (10, 0) with radius 10 give λ =
  // 0.25, q = 3 and a centre 8.66 above or below the chord.
  double q = (rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1) / (rx2 * y1 * y1 + ry2 * x1 * x1);
  // After enlargement q is 0 up to rounding; a slightly negative value would make the root NaN.
  if (q <= Epsilon) q = 0.0;
  double k = std::sqrt(q);
  // Two centres fit, one on either side of the chord; the flags pick one.
  if (large == sweep) k = -k;
  const double cxp = k * rx * y1 / ry;
  const double cyp = -k * ry * x1 / rx;
  const double cx = c * cxp - s * cyp + (start.X + end.X) / 2.0;
  const double cy = s * cxp + c * cyp + (start.Y + end.Y) / 2.0;

  // u and v point from the centre to start and end, scaled to the unit circle.
  const Point u{(x1 - cxp) / rx, (y1 - cyp) / ry};
  const Point v{(-x1 - cxp) / rx, (-y1 - cyp) / ry};
  double theta0 = pi / 2.0 - std::asin(u.X / u.Length());
  if (u.Y < 0.0) theta0 = -theta0;
  theta0 = angleNorm(theta0);
  double cosDelta = u.Dot(v) / (u.Length() * v.Length());
  // Rounding can push the cosine just past 1, where acos gives NaN.
  cosDelta = std::min(1.0, std::max(-1.0, cosDelta));
  double delta = std::acos(cosDelta);
  if (u.PerpDot(v) < 0.0) delta = -delta;
  // Brings the angle into line with the direction of travel: -π/2 with sweep on becomes 3π/2. The
  // large flag has already acted through the choice of centre.
  if (!sweep && delta > 0.0) delta -= 2.0 * pi;
  if (sweep && delta < 0.0) delta += 2.0 * pi;
  return {cx, cy, theta0, theta0 + delta};
}

EllipseSplitResult ellipseSplit(double rx, double ry, double phi, double cx, double cy,
                                double theta0, double theta1, double theta) {
  if (!angleBetween(theta, theta0, theta1)) return {};
  EllipseSplitResult r;
  r.Mid = EllipsePos(rx, ry, phi, cx, cy, theta);
  r.Large0 = std::fabs(theta - theta0) > std::numbers::pi;
  // Two parts of at most one full turn cannot both exceed half a turn.
  r.Large1 = !r.Large0 && std::fabs(theta1 - theta) > std::numbers::pi;
  r.Ok = true;
  return r;
}

std::vector<CubicBezier> ellipseToCubicBeziers(Point start, double rx, double ry, double phi,
                                               bool large, bool sweep, Point end) {
  const EllipseCenter c = ellipseToCenter(start, rx, ry, phi, large, sweep, end);
  const double delta = std::fabs(c.Theta1 - c.Theta0);
  // Degenerate input (huge or infinite radii or ends) can give a NaN sweep:
  // then there is no arc to draw.
  const int n = base::FloatToInt<int>(std::ceil(delta / (std::numbers::pi / 2.0))).value_or(0);
  std::vector<CubicBezier> out;
  if (n <= 0) return out;
  // The radii the centre form actually used (enlarged when too small).
  const double lambda = ellipseRadiiCorrection(start, rx, ry, phi, end);
  // This lambda is already a square root, unlike the one in ellipseToCenter, so it scales the
  // radii directly.
  if (lambda > 1.0) {
    rx *= lambda;
    ry *= lambda;
  }
  const double eta = delta / n;
  const double tanHalf = std::tan(eta / 2.0);
  // Scales the derivatives into control arms along the tangents, so neighbouring pieces meet
  // without a kink. A 90° piece gives (√7 - 1) / 3, about 0.549.
  const double alpha = std::sin(eta) * (std::sqrt(4.0 + 3.0 * tanHalf * tanHalf) - 1.0) / 3.0;
  out.reserve(n);
  Point prev = start;
  Point prevD = ellipseDeriv(rx, ry, phi, sweep, c.Theta0);
  for (int i = 1; i <= n; ++i) {
    const double theta = sweep ? c.Theta0 + i * eta : c.Theta0 - i * eta;
    const Point p = EllipsePos(rx, ry, phi, c.Cx, c.Cy, theta);
    const Point d = ellipseDeriv(rx, ry, phi, sweep, theta);
    // The derivatives already follow the travel, so the same signs serve both sweeps. The last
    // point comes from the angle, not from end, and may differ from it by rounding.
    out.push_back({prev, prev.Add(prevD.Mul(alpha)), p.Sub(d.Mul(alpha)), p});
    prev = p;
    prevD = d;
  }
  return out;
}

}  // namespace folivant::canvas
