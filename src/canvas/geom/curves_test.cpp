/*
 * Checks the curve functions against shapes with known answers, such as circles, straight lines
 * and a symmetric S curve, and against each other where no simple value exists. Split points are
 * compared with evaluated positions, and a cubic's length with a dense sum of chords. Degenerate
 * input has its own cases: coincident ends, collinear points, control points on their end points
 * and NaN parameters. Fault texts are compared word for word, so rewording a message breaks a
 * test.
 */
#include "canvas/geom/curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "base/fault.h"
#include "base/fault_test_util.h"

namespace folivant::canvas {
namespace {

constexpr double pi = std::numbers::pi;

using base::test_util::FaultOf;

TEST(Arc, PositionAndDerivatives) {
  EXPECT_TRUE(EllipsePos(2, 1, 0, 0, 0, pi / 2).Equals({0, 1}));
  // The long radius, turned by 90°, points straight up from the centre (1, 1).
  EXPECT_TRUE(EllipsePos(2, 1, pi / 2, 1, 1, 0).Equals({1, 3}));
  EXPECT_TRUE(ellipseDeriv(1, 1, 0, true, 0).Equals({0, 1}));
  EXPECT_TRUE(ellipseDeriv(1, 1, 0, false, 0).Equals({0, -1}));
  EXPECT_TRUE(ellipseDeriv2(1, 1, 0, 0).Equals({-1, 0}));
  EXPECT_NEAR(ellipseCurvatureRadius(2, 2, true, 0.3), 2.0, 1e-12);
  // The same circle travelled clockwise turns right, so the radius changes sign.
  EXPECT_NEAR(ellipseCurvatureRadius(2, 2, false, 0.3), -2.0, 1e-12);
  // Travel at angle 0 is straight up, and its clockwise normal points out of the circle.
  EXPECT_TRUE(ellipseNormal(1, 1, 0, true, 0, 2).Equals({2, 0}));
  EXPECT_NEAR(ellipseLength(1, 1, 0, pi / 2), pi / 2, 1e-5);
  // Exact equality holds because the bounds are ordered before integrating, so both calls do the
  // same arithmetic.
  EXPECT_EQ(ellipseLength(1, 1, pi / 2, 0), ellipseLength(1, 1, 0, pi / 2));
}

TEST(Arc, CenterConversion) {
  // The first two rows take the shortcut for horizontal half ellipses and the third the general
  // path with radii enlarged from 1 to 5. The next two differ in the large flag alone, which moves
  // the centre from above the chord to below it. The last has coincident ends.
  struct Case {
    Point start;
    double rx, ry, phi;
    bool large, sweep;
    Point end;
    EllipseCenter want;
  } cases[] = {
      {{0, 0}, 5, 5, 0, false, true, {10, 0}, {5, 0, pi, 2 * pi}},
      {{0, 0}, 5, 5, 0, false, false, {10, 0}, {5, 0, pi, 0}},
      {{0, 0}, 1, 1, 0, false, true, {10, 0}, {5, 0, pi, 2 * pi}},  // radii scaled up
      {{0, 0}, 10, 10, 0, false, true, {10, 0}, {5, 8.660254037844386, 4.1887902047863905, 5.235987755982989}},
      {{0, 0}, 10, 10, 0, true, true, {10, 0}, {5, -8.660254037844386, 2.0943951023931957, 7.330382858376184}},
      {{3, 3}, 10, 10, 0, true, true, {3, 3}, {3, 3, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.end.X << " r" << c.rx << " large " << c.large << " sweep " << c.sweep);
    const EllipseCenter got = ellipseToCenter(c.start, c.rx, c.ry, c.phi, c.large, c.sweep, c.end);
    EXPECT_NEAR(got.Cx, c.want.Cx, 1e-9);
    EXPECT_NEAR(got.Cy, c.want.Cy, 1e-9);
    EXPECT_NEAR(got.Theta0, c.want.Theta0, 1e-9);
    // Theta1 is compared without normalising: the large arc ends at 7.33, past 2π, because its
    // sweep is added to Theta0.
    EXPECT_NEAR(got.Theta1, c.want.Theta1, 1e-9);
  }
  // Half the chord is 5, so a radius of 1 falls short by a factor of 5; a radius of 10 gives 0.5.
  EXPECT_NEAR(ellipseRadiiCorrection({0, 0}, 1, 1, 0, {10, 0}), 5.0, 1e-12);
  EXPECT_LT(ellipseRadiiCorrection({0, 0}, 10, 10, 0, {10, 0}), 1.0);
}

TEST(Arc, SplitAndCubics) {
  EllipseSplitResult s = ellipseSplit(1, 1, 0, 0, 0, 0, pi, pi / 2);
  EXPECT_TRUE(s.Ok);
  EXPECT_TRUE(s.Mid.Equals({0, 1}));
  // A quarter turn on either side: neither part exceeds half a turn.
  EXPECT_FALSE(s.Large0);
  EXPECT_FALSE(s.Large1);
  // Cutting a 1.5π arc at 1.2π leaves 1.2π before the cut, more than half a turn, and 0.3π after
  // it.
  s = ellipseSplit(1, 1, 0, 0, 0, 0, 1.5 * pi, 1.2 * pi);
  EXPECT_TRUE(s.Large0);
  EXPECT_FALSE(s.Large1);
  EXPECT_FALSE(ellipseSplit(1, 1, 0, 0, 0, 0, pi / 2, pi).Ok);

  auto half = ellipseToCubicBeziers({0, 0}, 5, 5, 0, false, true, {10, 0});
  ASSERT_EQ(half.size(), 2u);
  EXPECT_TRUE(half[0][3].Equals({5, -5}));  // sweep: through the bottom
  EXPECT_TRUE(half[1][3].Equals({10, 0}));
  // Midpoint of each quarter lies on the circle within the approximation's
  // error (about 0.2% of the radius for this choice of control lengths).
  for (const auto& b : half) {
    EXPECT_NEAR(cubicBezierPos(b[0], b[1], b[2], b[3], 0.5).Sub({5, 0}).Length(), 5.0, 0.0125);
  }
  // A 91° arc needs two pieces.
  const Point end = PolarPoint(91.0 * pi / 180.0, 1);
  EXPECT_EQ(ellipseToCubicBeziers({1, 0}, 1, 1, 0, false, true, end).size(), 2u);
  // Coincident ends give a sweep of zero and so no pieces, not a full circle.
  EXPECT_TRUE(ellipseToCubicBeziers({1, 0}, 1, 1, 0, false, true, {1, 0}).empty());
}

TEST(Quadratic, Basics) {
  const Point p0{0, 0}, p1{0, 1}, p2{1, 1};
  // The weights at 0.5 are 0.25, 0.5 and 0.25.
  EXPECT_TRUE(quadraticBezierPos(p0, p1, p2, 0.5).Equals({0.25, 0.75}));
  EXPECT_TRUE(quadraticBezierDeriv(p0, p1, p2, 0).Equals({0, 2}));
  EXPECT_TRUE(quadraticBezierDeriv2(p0, p1, p2).Equals({2, -2}));
  // The control point is the chord's midpoint, so the chord length is returned directly and the
  // tolerance can be tight.
  EXPECT_NEAR(quadraticBezierLength({0, 0}, {1, 0}, {2, 0}), 2.0, 1e-15);
  EXPECT_NEAR(quadraticBezierLength(p0, p1, p2), 1.6232, 1e-4);
  EXPECT_LT(quadraticBezierCurvatureRadius(p0, p1, p2, 0.5), 0.0);  // turns right
  EXPECT_TRUE(std::isnan(quadraticBezierCurvatureRadius({0, 0}, {1, 0}, {2, 0}, 0.5)));
  const QuadSplit s = quadraticBezierSplit(p0, p1, p2, 0.5);
  EXPECT_TRUE(s.Q2.Equals(quadraticBezierPos(p0, p1, p2, 0.5)));
  // Both halves store the same computed point, so exact equality is right here.
  EXPECT_EQ(s.Q2, s.R0);
  auto [c1, c2] = quadraticToCubicBezier({0, 0}, {3, 3}, {6, 0});
  EXPECT_EQ(c1, (Point{2, 2}));
  EXPECT_EQ(c2, (Point{4, 2}));
}

TEST(Cubic, Basics) {
  const Point p0{0, 0}, p1{0, 1}, p2{1, 1}, p3{1, 0};
  // The weights at 0.5 are 1/8, 3/8, 3/8 and 1/8, so the height is 3/8 + 3/8 = 0.75.
  EXPECT_TRUE(cubicBezierPos(p0, p1, p2, p3, 0.5).Equals({0.5, 0.75}));
  EXPECT_TRUE(cubicBezierDeriv(p0, p1, p2, p3, 0).Equals({0, 3}));
  EXPECT_TRUE(cubicBezierDeriv2(p0, p1, p2, p3, 0).Equals({6, -6}));
  EXPECT_TRUE(cubicBezierDeriv3(p0, p1, p2, p3).Equals({-12, 0}));
  const CubicSplit s = cubicBezierSplit(p0, p1, p2, p3, 0.25);
  EXPECT_TRUE(s.Q3.Equals(cubicBezierPos(p0, p1, p2, p3, 0.25)));
  EXPECT_EQ(s.Q3, s.R0);
  // The speed is 3 throughout, so the result shows the bare sum of the quadrature weights, which
  // falls just short of 1; the expected value allows for that.
  EXPECT_NEAR(cubicBezierLength({0, 0}, {1, 0}, {2, 0}, {3, 0}), 3.0 * 0.9999995, 1e-9);
  EXPECT_EQ(cubicBezierNumInflections({0, 0}, {1, 1}, {2, -1}, {3, 0}), 1);
  // The arch turns right from end to end, unlike the S curve above, which changes sides once.
  EXPECT_EQ(cubicBezierNumInflections(p0, p1, p2, p3), 0);
  auto [t1, t2] = findInflectionPointsCubicBezier({0, 0}, {1, 1}, {2, -1}, {3, 0});
  EXPECT_NEAR(t1, 0.5, 1e-12);
  EXPECT_TRUE(std::isnan(t2));
  // The S curve's length: pieces around the inflection, close to a dense sum.
  double dense = 0;
  Point prev{0, 0};
  for (int i = 1; i <= 20000; ++i) {
    const Point p = cubicBezierPos({0, 0}, {1, 1}, {2, -1}, {3, 0}, i / 20000.0);
    dense += p.Sub(prev).Length();
    prev = p;
  }
  EXPECT_NEAR(cubicBezierLength({0, 0}, {1, 1}, {2, -1}, {3, 0}), dense, 1e-3);
}

TEST(Cubic, NormalsAndFaults) {
  // p1 lies on p0, so the direction comes from p2: (1, 0) turned clockwise and stretched to length
  // 2.
  EXPECT_TRUE(cubicBezierNormal({0, 0}, {0, 0}, {1, 0}, {1, 1}, 0, 2).Equals({0, -2}));
  EXPECT_TRUE(cubicBezierNormal({0, 0}, {0, 1}, {1, 1}, {1, 0}, 1, 1).Equals({-1, 0}));
  // With the four points in one place there is no direction, and the normal is zero, not NaN.
  EXPECT_EQ(cubicBezierNormal({1, 1}, {1, 1}, {1, 1}, {1, 1}, 0, 1), (Point{0, 0}));
  EXPECT_EQ(FaultOf([] { cubicBezierNormal({0, 0}, {0, 1}, {1, 1}, {1, 0}, 0.5, 1); }), "not implemented");
  EXPECT_EQ(FaultOf([] { findInflectionPointRangeCubicBezier({0, 0}, {1, 1}, {2, -1}, {3, 0}, 1.5, 0.01); }),
            "t outside 0.0--1.0 range");
  auto [lo, hi] = findInflectionPointRangeCubicBezier({0, 0}, {1, 1}, {2, -1}, {3, 0}, 0.5, 0.01);
  EXPECT_LT(lo, 0.5);
  EXPECT_GT(hi, 0.5);
  // The range is built as t ± m, so it is symmetric around the inflection.
  EXPECT_NEAR(0.5 - lo, hi - 0.5, 1e-12);
  auto [ilo, ihi] = findInflectionPointRangeCubicBezier({0, 0}, {1, 1}, {2, -1}, {3, 0}, std::nan(""), 0.01);
  // A missing inflection gives a range beyond every curve parameter.
  EXPECT_TRUE(std::isinf(ilo) && std::isinf(ihi));
  // The end point lies on the starting tangent of a straight line, so the distance is zero and the
  // whole curve may be replaced, whatever the tolerance.
  auto [slo, shi] = findInflectionPointRangeCubicBezier({0, 0}, {1, 0}, {2, 0}, {3, 0}, 0, 0.01);
  EXPECT_EQ(slo, 0.0);
  EXPECT_EQ(shi, 1.0);
}

}  // namespace
}  // namespace folivant::canvas
