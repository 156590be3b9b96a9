// The geometry engine's numeric toolkit: its five settings, comparisons within
// Epsilon, angle-range tests on the circle, closed-form polynomial solvers,
// Gauss-Legendre quadrature, bisection and Chebyshev approximation, and the
// conversion of a 16-bit premultiplied colour to 8-bit RGBA.
//
// Everything here is a pure function of its arguments and of the settings,
// which are compile-time constants: safe on any thread, no allocation except
// the coefficient list of a Chebyshev approximation.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

namespace folivant::canvas {

// ---- engine settings ---------------------------------------------------------
// Flattening tolerance in drawing units (millimetres): boolean operations,
// spatial relations, PDF stroke outlines and synthetic bold.
inline constexpr double Tolerance = 0.01;
// Flattening tolerance in pixels before scan-line rasterising.
inline constexpr double PixelTolerance = 0.02;
// Snap-rounding grid of the boolean-operation sweep.
inline constexpr double SweepSnapGrid = 1e-8;
// Absolute tolerance of every "equal within Epsilon" test of the geometry.
inline constexpr double Epsilon = 1e-10;
// Digits of the number texts num and dec (format.h).
inline constexpr int Precision = 8;

// ---- tolerant comparisons ------------------------------------------------------
// |a - b| <= Epsilon.
inline bool Equal(double a, double b) { return std::fabs(a - b) <= Epsilon; }
// lower - Epsilon <= f <= upper + Epsilon.
inline bool Interval(double f, double lower, double upper) {
  return lower - Epsilon <= f && f <= upper + Epsilon;
}
// lower + Epsilon < f < upper - Epsilon.
inline bool IntervalExclusive(double f, double lower, double upper) {
  return lower + Epsilon < f && f < upper - Epsilon;
}
// value/spacing rounded to the nearest integer (halves away from zero), times spacing.
inline double snap(double value, double spacing) { return std::round(value / spacing) * spacing; }

// ---- angles (radians) -------------------------------------------------------------
// A range (lower, upper) runs counter-clockwise when lower <= upper and
// clockwise otherwise; both orders describe the same set of angles.

// theta folded into [0, 2π): the remainder by 2π (sign of theta) plus 2π when negative.
inline double angleNorm(double theta) {
  theta = std::fmod(theta, 2.0 * std::numbers::pi);
  if (theta < 0.0) theta += 2.0 * std::numbers::pi;
  return theta;
}
// theta within the range, end points included (with Epsilon).
bool angleBetween(double theta, double lower, double upper);
// angleBetween(a, b, b).
inline bool angleEqual(double a, double b) { return angleBetween(a, b, b); }
// theta strictly inside the range, no tolerance.
bool angleBetweenExclusive(double theta, double lower, double upper);
// The fraction along the range at which theta lies (1 - t for a clockwise
// range); within Epsilon of 0 or 1 snaps to exactly 0 or 1.
double angleTime(double theta, double lower, double upper);

// ---- solvers ---------------------------------------------------------------------------
// Real roots of a·x² + b·x + c = 0; a missing root is NaN.
std::pair<double, double> solveQuadraticFormula(double a, double b, double c);

struct CubicRoots {
  double x1, x2, x3;
};
// Real roots of a·x³ + b·x² + c·x + d = 0, ascending, missing roots (NaN) last.
CubicRoots solveCubicFormula(double a, double b, double c, double d);

// ---- quadrature, bisection ------------------------------------------------------------
// The six-digit nodes and weights are used exactly as written (the 5-point
// weights sum to 2.000001, the 7-point ones to 1.999999).
struct GaussLegendre5Fn {
  template <class F>
  double operator()(F&& f, double a, double b) const {
    const double c = (a + b) / 2.0, h = (b - a) / 2.0;
    constexpr double x[] = {-0.90618, -0.538469, 0.0, 0.538469, 0.90618};
    constexpr double w[] = {0.236927, 0.478629, 0.568889, 0.478629, 0.236927};
    double sum = 0.0;
    for (int i = 0; i < 5; ++i) sum += w[i] * f(c + x[i] * h);
    return h * sum;
  }
};
struct GaussLegendre7Fn {
  template <class F>
  double operator()(F&& f, double a, double b) const {
    const double c = (a + b) / 2.0, h = (b - a) / 2.0;
    constexpr double x[] = {-0.949108, -0.741531, -0.405845, 0.0, 0.405845, 0.741531, 0.949108};
    constexpr double w[] = {0.129485, 0.279705, 0.38183, 0.417959, 0.38183, 0.279705, 0.129485};
    double sum = 0.0;
    for (int i = 0; i < 7; ++i) sum += w[i] * f(c + x[i] * h);
    return h * sum;
  }
};
// The integral of f from a to b (negative when b < a), as callable objects so
// that they can be handed to invSpeedPolynomialChebyshevApprox.
inline constexpr GaussLegendre5Fn gaussLegendre5{};
inline constexpr GaussLegendre7Fn gaussLegendre7{};

// x in [xmin, xmax] with f(x) ≈ y, for f increasing on the interval.
template <class F>
double bisectionMethod(F&& f, double y, double xmin, double xmax) {
  const double tolX = 0.001 * std::fabs(xmax - xmin);
  const double fmax = f(xmax);
  const double tolY = 0.001 * std::fabs(fmax - f(xmin));
  double left = xmin, right = xmax;
  for (int n = 0;; ++n) {
    const double mid = (left + right) / 2.0;
    if (n == 100) return mid;
    const double r = f(mid) - y;
    if (std::fabs(r) < tolY || std::fabs(right - left) / 2.0 < tolX) return mid;
    if (r > 0.0) {
      right = mid;
    } else {
      left = mid;
    }
  }
}

// ---- Chebyshev approximation ---------------------------------------------------------
// A function approximated on [xmin, xmax] by a Chebyshev series; evaluating
// it clamps the input into the interval and the output into [ymin, ymax]
// (unless a bound is NaN). Holds only its coefficients.
class ChebyshevApprox {
 public:
  ChebyshevApprox() = default;
  ChebyshevApprox(std::vector<double> coeffs, double xmin, double xmax, double ymin, double ymax)
      : c_(std::move(coeffs)), xmin_(xmin), xmax_(xmax), ymin_(ymin), ymax_(ymax) {}
  double operator()(double x) const;
  const std::vector<double>& Coefficients() const { return c_; }

 private:
  std::vector<double> c_;
  double xmin_ = 0, xmax_ = 0, ymin_ = 0, ymax_ = 0;
};

ChebyshevApprox chebyshevFromSamples(int N, const std::vector<double>& samples, double xmin,
                                     double xmax, double ymin, double ymax);

// f approximated by N Chebyshev terms on [xmin, xmax], output clamped to [ymin, ymax].
template <class F>
ChebyshevApprox polynomialChebyshevApprox(int N, F&& f, double xmin, double xmax, double ymin,
                                          double ymax) {
  std::vector<double> fs(N);
  for (int k = 0; k < N; ++k) {
    const double u = std::cos((static_cast<double>(k) + 0.5) * std::numbers::pi / N);
    fs[k] = f(xmin + (xmax - xmin) * (u + 1.0) / 2.0);
  }
  return chebyshevFromSamples(N, fs, xmin, xmax, ymin, ymax);
}

// (g, length): g maps an arc length s in [0, length] to the parameter t in
// [tmin, tmax] where the integral of speed from tmin reaches s. `integrate`
// is gaussLegendre5 or gaussLegendre7. The N bisections run once, here.
template <class Integrate, class Speed>
std::pair<ChebyshevApprox, double> invSpeedPolynomialChebyshevApprox(int N, Integrate integrate,
                                                                     Speed&& speed, double tmin,
                                                                     double tmax) {
  const double length = std::fabs(integrate(speed, tmin, tmax));
  auto sOf = [&](double t) { return std::fabs(integrate(speed, tmin, t)); };
  auto tOf = [&](double s) { return bisectionMethod(sOf, s, tmin, tmax); };
  return {polynomialChebyshevApprox(N, tOf, 0.0, length, tmin, tmax), length};
}

// ---- colour ---------------------------------------------------------------------------------
struct RGBA {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  friend bool operator==(const RGBA&, const RGBA&) = default;
};
// 8-bit RGBA of a colour reporting premultiplied 16-bit channels (0..65535):
// red, green and blue are first limited to alpha, then every channel >> 8.
RGBA rgbaColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a);
// The same for any colour type whose `RGBA()` returns four 16-bit channels.
template <class C>
  requires requires(const C& c) { c.RGBA(); }
RGBA rgbaColor(const C& c) {
  auto [r, g, b, a] = c.RGBA();
  return rgbaColor(static_cast<uint32_t>(r), static_cast<uint32_t>(g), static_cast<uint32_t>(b),
                   static_cast<uint32_t>(a));
}

}  // namespace folivant::canvas
