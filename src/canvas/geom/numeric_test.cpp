/*
 * Checks the geometry code's numeric helpers against known results, from tolerant comparison and
 * angle ranges to root finding, quadrature, approximation and colour conversion. The tests share
 * no state and can run in any order. The two solver tests loop over coefficient tables in which
 * NaN stands for a root that does not exist, so root order and root count are checked together.
 */
#include "canvas/geom/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace folivant::canvas {
namespace {

constexpr double pi = std::numbers::pi;

// NaN compares unequal to itself, so a missing root needs isnan. The allowance is 1e-12 up to
// magnitude 1 and then grows with the root: 4e-12 for a root of 4.
bool SameRoot(double got, double want) {
  if (std::isnan(want)) return std::isnan(got);
  return std::fabs(got - want) <= 1e-12 * std::max(1.0, std::fabs(want));
}

TEST(Numeric, ToleranceTests) {
  EXPECT_TRUE(Equal(1.0, 1.0 + 1e-11));
  EXPECT_FALSE(Equal(1.0, 1.0 + 1e-9));
  EXPECT_TRUE(Interval(-5e-11, 0.0, 1.0));
  // 5e-11 lies inside (0, 1) by plain arithmetic, yet it is too close to the end to count: the
  // exclusive test narrows the range where the inclusive one widens it.
  EXPECT_FALSE(IntervalExclusive(5e-11, 0.0, 1.0));
  EXPECT_TRUE(IntervalExclusive(0.5, 0.0, 1.0));
  // A value half way between two multiples goes away from zero: 0.25 / 0.5 is half a step, which
  // becomes one whole step.
  EXPECT_EQ(snap(0.25, 0.5), 0.5);
  EXPECT_EQ(snap(-0.25, 0.5), -0.5);
}

TEST(Numeric, Angles) {
  EXPECT_EQ(angleNorm(-pi / 2), 1.5 * pi);
  EXPECT_EQ(angleNorm(2.5 * pi), std::fmod(2.5 * pi, 2 * pi));
  EXPECT_TRUE(angleBetween(pi, 0.5 * pi, 1.5 * pi));
  EXPECT_FALSE(angleBetween(0, 0.5 * pi, 1.5 * pi));
  EXPECT_FALSE(angleBetween(0, 1.5 * pi, 0.5 * pi));
  EXPECT_TRUE(angleBetween(2.5 * pi, 0.5 * pi, pi));
  EXPECT_TRUE(angleEqual(0.0, 2 * pi));
  EXPECT_TRUE(angleBetweenExclusive(0.75 * pi, 0.5 * pi, pi));
  EXPECT_FALSE(angleBetweenExclusive(0.5 * pi, 0.5 * pi, pi));
  EXPECT_DOUBLE_EQ(angleTime(0.75 * pi, 0.5 * pi, pi), 0.5);
  EXPECT_DOUBLE_EQ(angleTime(0.75 * pi, pi, 0.5 * pi), 0.5);
  // A hair outside the range must give exactly 0 or 1, not a value just below or above.
  EXPECT_EQ(angleTime(0.5 * pi - 1e-12, 0.5 * pi, pi), 0.0);
  EXPECT_EQ(angleTime(pi + 1e-12, 0.5 * pi, pi), 1.0);
}

TEST(Numeric, QuadraticSolver) {
  const double nan = std::nan("");
  struct Case {
    double a, b, c, x1, x2;
  } cases[] = {
      {1, -3, 2, 1, 2},   {1, 2, 1, -1, nan},  {0, 2, -4, 2, nan}, {0, 0, 0, 0, nan},
      {1, 0, 1, nan, nan}, {2, -4, 0, 0, 2},   {0, 0, 5, nan, nan}, {-1, 0, 4, -2, 2},
      {1, 4, 0, 0, -4},  // c = 0: (0, −b/a) in this order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
    auto [x1, x2] = solveQuadraticFormula(c.a, c.b, c.c);
    EXPECT_TRUE(SameRoot(x1, c.x1)) << x1;
    EXPECT_TRUE(SameRoot(x2, c.x2)) << x2;
  }
}

TEST(Numeric, CubicSolver) {
  const double nan = std::nan("");
  struct Case {
    double a, b, c, d, x1, x2, x3;
  } cases[] = {
      {1, -6, 11, -6, 1, 2, 3},      // three real roots
      {1, 0, 0, -8, 2, nan, nan},    // p = 0
      {0, 1, -3, 2, 1, 2, nan},      // quadratic
      {1, 0, -1, 0, -1, 0, 1},       // q = 0, p < 0
      {1, 0, 1, 0, 0, nan, nan},     // q = 0, p > 0
      {1, -3, 3, -1, 1, nan, nan},   // triple root
      {1, 0, 1, 1, -0.6823278038280193, nan, nan},  // one real root
      {1, -5, 8, -4, 1, 2, nan},     // Δ = 0: the double root once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.d);
    const CubicRoots r = solveCubicFormula(c.a, c.b, c.c, c.d);
    // The allowance is wider than for quadratics because rounding moves a repeated root far more
    // than a simple one, as in (x−1)(x−2)², the last case. NaN fails the first test, so a missing
    // root needs the second.
    EXPECT_TRUE(std::fabs(r.x1 - c.x1) < 1e-7 || (std::isnan(c.x1) && std::isnan(r.x1))) << r.x1;
    EXPECT_TRUE(std::fabs(r.x2 - c.x2) < 1e-7 || (std::isnan(c.x2) && std::isnan(r.x2))) << r.x2;
    EXPECT_TRUE(std::fabs(r.x3 - c.x3) < 1e-7 || (std::isnan(c.x3) && std::isnan(r.x3))) << r.x3;
  }
}

TEST(Numeric, QuadratureUsesTheSixDigitConstants) {
  auto id = [](double x) { return x; };
  // The exact integral is 0.5; the rounded weights sum to 2.000001 here and to 1.999999 in the
  // seven-point rule, and a quarter of each sum is the expected value.
  EXPECT_NEAR(gaussLegendre5(id, 0, 1), 0.50000025, 1e-15);
  EXPECT_NEAR(gaussLegendre7(id, 0, 1), 0.49999975, 1e-15);
  EXPECT_NEAR(gaussLegendre7(id, 1, 0), -0.49999975, 1e-15);
  auto sq = [](double x) { return x * x; };
  EXPECT_NEAR(gaussLegendre7(sq, 0, 3), 9.0, 1e-4);
}

TEST(Numeric, Bisection) {
  auto id = [](double x) { return x; };
  EXPECT_NEAR(bisectionMethod(id, 0.3, 0, 1), 0.3, 0.001);
  auto cube = [](double x) { return x * x * x; };
  EXPECT_NEAR(bisectionMethod(cube, 8.0, 0, 4), 2.0, 0.004);
}

TEST(Numeric, Chebyshev) {
  auto f = [](double x) { return std::sin(x); };
  ChebyshevApprox g = polynomialChebyshevApprox(16, f, 0, 3, -1, 1);
  for (double x = 0; x <= 3; x += 0.1) EXPECT_NEAR(g(x), std::sin(x), 1e-9) << x;
  EXPECT_NEAR(g(-5), std::sin(0.0), 1e-9);  // input clamped
  ChebyshevApprox clamped = polynomialChebyshevApprox(16, f, 0, 3, 0, 0.5);
  EXPECT_EQ(clamped(1.5), 0.5);  // output clamped

  // Inverse arc length of a straight run at speed 2 over [0, 1]: t = s/2.
  auto speed = [](double) { return 2.0; };
  auto [inv, length] = invSpeedPolynomialChebyshevApprox(10, gaussLegendre7, speed, 0.0, 1.0);
  EXPECT_NEAR(length, 2 * 0.9999995, 1e-12);
  EXPECT_NEAR(inv(1.0), 0.5, 0.002);
  EXPECT_NEAR(inv(0.0), 0.0, 0.002);
  EXPECT_NEAR(inv(length), 1.0, 0.002);
}

TEST(Numeric, RgbaColor) {
  // The high bytes are 255, 156, 0 and 128; colour channels above alpha are lowered to it, as
  // premultiplied colour requires.
  EXPECT_EQ(rgbaColor(65535, 40000, 0, 32768), (RGBA{128, 128, 0, 128}));
  EXPECT_EQ(rgbaColor(65535, 65535, 65535, 65535), (RGBA{255, 255, 255, 255}));
  struct C {
    std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> RGBA() const { return {256, 512, 0, 65535}; }
  };
  EXPECT_EQ(rgbaColor(C{}), (RGBA{1, 2, 0, 255}));
}

}  // namespace
}  // namespace folivant::canvas
