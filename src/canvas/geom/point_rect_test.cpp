/*
 * Checks Point and Rect arithmetic on small values that can be worked out by hand. Exact
 * comparison is used where the doubles come out exact, and Equals or a tolerance where
 * trigonometry or rounding enters. Several cases sit just inside or outside the comparison
 * tolerance, to pin down which predicates are exact and which are tolerant.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "canvas/geom/point.h"
#include "canvas/geom/rect.h"

namespace folivant::canvas {
namespace {

constexpr double pi = std::numbers::pi;

TEST(Point, Operations) {
  const Point p{3, 4};
  EXPECT_EQ(p.Length(), 5.0);
  EXPECT_EQ(p.Norm(5), (Point{3, 4}));
  EXPECT_EQ(Point{}.Norm(5), (Point{0, 0}));
  EXPECT_EQ(p.Rot90CW(), (Point{4, -3}));
  EXPECT_EQ(p.Rot90CCW(), (Point{-4, 3}));
  EXPECT_EQ(p.Dot({1, 2}), 11.0);
  EXPECT_EQ(p.PerpDot({1, 2}), 2.0);
  // atan2 gives −π/2 here, which is folded to 3π/2; AngleBetween below keeps its sign.
  EXPECT_EQ((Point{0, -1}).Angle(), 1.5 * pi);
  EXPECT_NEAR((Point{1, 0}).AngleBetween({0, 1}), pi / 2, 1e-15);
  EXPECT_NEAR((Point{1, 0}).AngleBetween({0, -1}), -pi / 2, 1e-15);
  // Relative to (1, 1) the point is (0, −1); a quarter turn makes that (1, 0), hence (2, 1).
  EXPECT_TRUE((Point{1, 0}).Rot(pi / 2, {1, 1}).Equals({2, 1}));
  EXPECT_EQ((Point{0.25, -0.25}).Gridsnap(0.5), (Point{0.5, -0.5}));
  EXPECT_EQ((Point{0, 0}).Interpolate({10, 20}, 0.25), (Point{2.5, 5}));
  // x = 5 is halfway along, so t = 0.5; in the next check y = 5 is a quarter of 20, so t = 0.25.
  EXPECT_EQ((Point{0, 0}).InterpolateX({10, 20}, 5), (Point{5, 10}));
  EXPECT_EQ((Point{0, 0}).InterpolateY({10, 20}, 5), (Point{2.5, 5}));
  EXPECT_TRUE(std::isinf((Point{0, 1}).Slope()));
  // The two checks bracket the tolerance: a difference of 1e-11 is equal, 1e-9 is not.
  EXPECT_TRUE((Point{1, 1}).Equals({1 + 1e-11, 1 - 1e-11}));
  EXPECT_FALSE((Point{1, 1}).Equals({1 + 1e-9, 1}));
  EXPECT_TRUE(PolarPoint(pi / 2, 2).Equals({0, 2}));
  // Squaring 1e300 directly would give infinity.
  EXPECT_EQ((Point{1e300, 1e300}).Length(), std::hypot(1e300, 1e300));  // no overflow
  EXPECT_EQ((Point{1.5, 1e6}).String(), "(1.5,1e+06)");
}

TEST(Rect, Basics) {
  const Rect r{0, 0, 2, 1};
  EXPECT_EQ(r.W(), 2.0);
  EXPECT_EQ(r.H(), 1.0);
  EXPECT_EQ(r.Area(), 2.0);
  EXPECT_EQ(r.Center(), (Point{1, 0.5}));
  EXPECT_FALSE(r.Empty());
  EXPECT_TRUE((Rect{0, 0, 5, 1e-11}).Empty());
  // Empty asks whether a side is nearly zero, not whether it is negative.
  EXPECT_FALSE((Rect{0, 0, -1, 1}).Empty());
  EXPECT_TRUE(Rect{}.Zero());
  EXPECT_EQ(r.Translate(1, 1), (Rect{1, 1, 3, 2}));
  EXPECT_EQ(r.Expand(1), (Rect{-1, -1, 3, 2}));
  EXPECT_EQ(r.Add({-1, 0.5, 1, 3}), (Rect{-1, 0, 2, 3}));
  EXPECT_EQ(r.AddPoint({5, -1}), (Rect{0, -1, 5, 1}));
  // NaN must carry through to the result; a minimum that ignores NaN, such as std::fmin, would
  // hide it.
  EXPECT_TRUE(std::isnan(r.AddPoint({std::nan(""), 0}).X0));
  EXPECT_EQ(r.String(), "(0,0)-(2,1)");
}

TEST(Rect, PointsAndLines) {
  const Rect r{0, 0, 2, 1};
  EXPECT_TRUE(r.ContainsPoint({2, 1}));
  // ContainsPoint compares exactly, while TouchesPoint allows the tolerance.
  EXPECT_FALSE(r.ContainsPoint({2 + 1e-11, 1}));
  EXPECT_TRUE(r.TouchesPoint({2 + 1e-11, 1}));
  EXPECT_TRUE((Rect{2, 1, 0, 0}).TouchesPoint({1, 0.5}));  // unordered corners
  EXPECT_EQ(r.ClosestPoint({5, -3}), (Point{2, 0}));
  EXPECT_EQ(r.DistanceToPoint({1, 0.5}), 0.0);
  EXPECT_EQ(r.DistanceToPoint({1, 3}), 2.0);
  EXPECT_EQ(r.DistanceToPoint({-3, 0.5}), 3.0);
  // The nearest point is the corner (2, 1), so the offsets 3 and 4 give 5.
  EXPECT_EQ(r.DistanceToPoint({5, 5}), 5.0);
  // A segment wholly inside overlaps but does not touch the boundary.
  EXPECT_TRUE(r.OverlapsLine({0.5, 0.5}, {1.5, 0.5}));
  EXPECT_FALSE(r.TouchesLine({0.5, 0.5}, {1.5, 0.5}));
  EXPECT_TRUE(r.OverlapsLine({-1, 0.5}, {3, 0.5}));
  EXPECT_TRUE(r.TouchesLine({-1, 0.5}, {1, 0.5}));
  EXPECT_FALSE(r.OverlapsLine({-1, 2}, {3, 2}));
  EXPECT_FALSE(r.TouchesLine({-1, 2}, {3, 2}));
  EXPECT_TRUE(r.ContainsLine({0, 0}, {2, 1}));
}

TEST(Rect, LineClip) {
  const Rect r{0, 0, 10, 10};
  LineClip c = cohenSutherlandLineClip(r, {-5, 5}, {15, 5}, 0);
  EXPECT_TRUE(c.Visible);
  EXPECT_TRUE(c.Clipped);
  EXPECT_EQ(c.A, (Point{0, 5}));
  EXPECT_EQ(c.B, (Point{10, 5}));
  c = cohenSutherlandLineClip(r, {-5, -5}, {15, 15}, 0);
  EXPECT_TRUE(c.A.Equals({0, 0}));
  EXPECT_TRUE(c.B.Equals({10, 10}));
  // The ends have codes 9 and 6, which share no bit, so the line cannot be rejected from its end
  // points alone; only clipping shows that it misses.
  c = cohenSutherlandLineClip(r, {-5, 30}, {30, -5}, 0);  // passes the corner outside
  EXPECT_FALSE(c.Visible);
  // Bits: 1 is below the x range, 2 above it, 4 below the y range and 8 above it. The last
  // argument widens the rectangle, so 10.5 counts as inside with a margin of 1.
  EXPECT_EQ(cohenSutherlandOutcode(r, {-1, 11}, 0), 1 | 8);
  EXPECT_EQ(cohenSutherlandOutcode(r, {11, -1}, 0), 2 | 4);
  EXPECT_EQ(cohenSutherlandOutcode(r, {10.5, 5}, 1), 0);
}

TEST(Rect, Relations) {
  // The two squares share only the edge x = 1, which counts as touching but not as overlapping.
  const Rect a{0, 0, 1, 1}, b{1, 0, 2, 1};
  EXPECT_TRUE(a.And(b).Zero());
  EXPECT_FALSE(a.Overlaps(b));
  EXPECT_TRUE(a.Touches(b));
  EXPECT_EQ(a.And({0.5, 0.5, 3, 3}), (Rect{0.5, 0.5, 1, 1}));
  EXPECT_TRUE((Rect{0, 0, 3, 3}).Contains(a));
  EXPECT_FALSE(a.Contains({0, 0, 3, 3}));
  EXPECT_TRUE(a.Equals({1e-11, 0, 1, 1}));
}

TEST(Rect, TransformBoundsTheCorners) {
  // The corners land on (0, 0), (h, h), (0, 2h) and (−h, h) with h = √0.5, so the upright box has
  // twice the area of the square.
  const Rect box = Rect{0, 0, 1, 1}.Transform(Identity.Rotate(45));
  EXPECT_NEAR(box.X0, -std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(box.Y0, 0, 1e-15);
  EXPECT_NEAR(box.X1, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(box.Y1, std::sqrt(2.0), 1e-15);
}

}  // namespace
}  // namespace folivant::canvas
