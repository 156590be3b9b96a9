/*
 * Implements the angle tests, polynomial solvers, Chebyshev series and colour conversion. The
 * angle functions measure from the smaller bound and fold the difference into one turn, so ranges
 * may cross zero. The cubic solver falls back on the quadratic one when its leading coefficient
 * vanishes, and both mark missing roots with NaN. A Chebyshev series is built from samples and
 * later evaluated with clamped input.
 */
#include "canvas/geom/numeric.h"

#include <algorithm>
#include <limits>

namespace folivant::canvas {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

bool angleBetween(double theta, double lower, double upper) {
  const double lo = std::min(lower, upper), hi = std::max(lower, upper);
  // In degrees, 5 lies in 350..370: 5 - 350 folds to 15, which is at most 20. Epsilon is added
  // before folding so that an angle just below lo does not wrap to nearly a full turn; the other
  // side gets it twice to keep the same slack at hi.
  return angleNorm(theta - lo + Epsilon) <= angleNorm(hi - lo + 2.0 * Epsilon);
}

bool angleBetweenExclusive(double theta, double lower, double upper) {
  const double lo = std::min(lower, upper), hi = std::max(lower, upper);
  const double t = angleNorm(theta - lo);
  return 0.0 < t && t < angleNorm(hi - lo);
}

double angleTime(double theta, double lower, double upper) {
  const double lo = std::min(lower, upper), hi = std::max(lower, upper);
  // Epsilon is added before folding and removed after, so an angle a hair below lo gives a tiny
  // negative fraction that snaps to 0. For the range 90 to 0 degrees, 30 gives 1/3 here and 2/3
  // after the reversal.
  double t = (angleNorm(theta - lo + Epsilon) - Epsilon) / angleNorm(hi - lo);
  if (lower > upper) t = 1.0 - t;
  if (Equal(t, 0.0)) return 0.0;
  if (Equal(t, 1.0)) return 1.0;
  return t;
}

std::pair<double, double> solveQuadraticFormula(double a, double b, double c) {
  if (std::fabs(a) <= Epsilon) {
    if (std::fabs(b) > Epsilon) return {-c / b, kNaN};
    if (std::fabs(c) <= Epsilon) return {0.0, kNaN};  // every x solves
    return {kNaN, kNaN};
  }
  if (std::fabs(c) <= Epsilon) {
    if (std::fabs(b) <= Epsilon) return {0.0, kNaN};
    // This pair is not sorted: x² + 3x gives (0, -3), so callers must not rely on the order.
    return {0.0, -b / a};
  }
  const double D = b * b - 4.0 * a * c;
  if (D < 0.0) return {kNaN, kNaN};
  // A double root fills only the first place.
  if (D <= Epsilon) return {-b / (2.0 * a), kNaN};
  // The numerically stable pair: no cancellation between b and the root.
  const double s = b < 0.0 ? -1.0 : 1.0;
  const double x1 = -(b + s * std::sqrt(D)) / (2.0 * a);
  // The second root comes from the product of the roots, c / a. For x² - 4x + 3, x1 is 3 and x2 is
  // 3 / 3 = 1. x1 cannot be zero here because D is above Epsilon.
  const double x2 = c / (a * x1);
  if (x2 < x1) return {x2, x1};
  return {x1, x2};
}

CubicRoots solveCubicFormula(double a, double b, double c, double d) {
  double x1 = kNaN, x2 = kNaN, x3 = kNaN;
  if (std::fabs(a) <= Epsilon) {
    auto [r1, r2] = solveQuadraticFormula(b, c, d);
    x1 = r1;
    x2 = r2;
  } else {
    const double ba = b / a, ca = c / a, da = d / a;
    const double h = b / (3.0 * a);
    // Substituting x = y - h removes the square term and leaves y³ + p·y + q = 0, so each root
    // below has h subtracted. For x³ - 6x² + 11x - 6, h is -2, p is -1 and q is 0, giving 2, 1 and
    // 3 before sorting.
    const double p = ca - ba * h;
    const double q = da - (ca - 2.0 * h * h) * h;
    if (std::fabs(q) <= Epsilon) {
      x1 = -h;
      if (p < 0.0) {
        x2 = -std::sqrt(-p) - h;
        x3 = std::sqrt(-p) - h;
      }
    } else if (std::fabs(p) <= Epsilon) {
      x1 = std::cbrt(-q) - h;
    } else {
      double delta = -(4.0 * p * p * p + 27.0 * q * q);
      // Snapping a tiny discriminant to zero sends nearly double roots to the double-root case.
      if (std::fabs(delta) <= Epsilon) delta = 0.0;
      const double m = -q / 2.0;
      // A negative discriminant means one real root, a positive one three. In the positive case p
      // must be negative, so the square root of -p / 3 is real.
      if (delta < 0.0) {
        const double s = std::sqrt(-delta / 108.0);
        x1 = std::cbrt(m + s) + std::cbrt(m - s) - h;
      } else if (delta > 0.0) {
        const double r = std::sqrt(-p / 3.0);
        const double phi = std::atan2(std::sqrt(delta / 108.0), m) / 3.0;
        constexpr double sqrt3 = 1.7320508075688772;
        x1 = 2.0 * r * std::cos(phi) - h;
        x2 = -r * std::cos(phi) - sqrt3 * r * std::sin(phi) - h;
        x3 = -r * std::cos(phi) + sqrt3 * r * std::sin(phi) - h;
      } else {
        // x1 is the double root, reported once, and x2 the simple one: y³ - 3y + 2 gives 1 and -2.
        x1 = -3.0 * q / (2.0 * p) - h;
        x2 = 3.0 * q / p - h;
      }
    }
  }
  // Exchange network; a NaN never moves forward, so real roots come first.
  auto order = [](double& u, double& v) {
    if (std::isnan(u) ? !std::isnan(v) : (!std::isnan(v) && v < u)) std::swap(u, v);
  };
  order(x1, x3);
  order(x1, x2);
  order(x2, x3);
  return {x1, x2, x3};
}

// Needs at least N samples, ordered as polynomialChebyshevApprox takes them, at the nodes cos((k +
// 0.5)·π / N); the count is not checked.
ChebyshevApprox chebyshevFromSamples(int N, const std::vector<double>& fs, double xmin,
                                     double xmax, double ymin, double ymax) {
  std::vector<double> c(N);
  for (int j = 0; j < N; ++j) {
    double sum = 0.0;
    for (int k = 0; k < N; ++k) {
      sum += fs[k] * std::cos(static_cast<double>(j) * std::numbers::pi *
                              (static_cast<double>(k) + 0.5) / N);
    }
    c[j] = (2.0 / N) * sum;
  }
  return ChebyshevApprox(std::move(c), xmin, xmax, ymin, ymax);
}

double ChebyshevApprox::operator()(double x) const {
  if (c_.empty()) return 0.0;
  x = std::min(xmax_, std::max(xmin_, x));
  // Maps the interval to [-1, 1]; the clamp above keeps asin within its domain.
  const double u = 2.0 * (x - xmin_) / (xmax_ - xmin_) - 1.0;
  const double acosU = std::numbers::pi / 2.0 - std::asin(u);
  double y = 0.0;
  for (size_t j = 0; j < c_.size(); ++j) y += c_[j] * std::cos(static_cast<double>(j) * acosU);
  // The first coefficient is stored doubled: a constant 5 gives c_[0] = 10, and 10 - 5 restores
  // it.
  y -= c_[0] / 2.0;
  if (!std::isnan(ymin_) && !std::isnan(ymax_)) {
    // The bounds may come in either order, as when a parameter range runs backwards.
    y = std::min(std::max(ymin_, ymax_), std::max(std::min(ymin_, ymax_), y));
  }
  return y;
}

RGBA rgbaColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  // A premultiplied channel cannot exceed alpha: with r 0xFFFF and a 0x8000, r is cut to 0x8000
  // and becomes 0x80.
  r = std::min(r, a);
  g = std::min(g, a);
  b = std::min(b, a);
  return RGBA{static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(g >> 8),
              static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(a >> 8)};
}

}  // namespace folivant::canvas
