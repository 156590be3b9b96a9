#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "canvas/geom/intersection.h"
#include "canvas/geom/stroke.h"

namespace folivant::canvas {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Edges ready for a join at the origin, arriving heading east.
struct Edges {
  Point n0, n1;
  Path rhs, lhs;
  Edges(double turn, double hw) {
    n0 = Point{1, 0}.Rot90CW().Norm(hw);
    n1 = PolarPoint(turn, 1).Rot90CW().Norm(hw);
    rhs.MoveTo(n0.X, n0.Y);
    lhs.MoveTo(-n0.X, -n0.Y);
  }
};

// The ArcTo end points of a path, in order.
std::vector<Point> arcEnds(const Path& p) {
  std::vector<Point> out;
  const std::vector<double>& d = p.Data();
  for (size_t i = 0; i < d.size(); i += static_cast<size_t>(cmdLen(d[i]))) {
    if (d[i] == ArcToCmd) out.push_back({d[i + 5], d[i + 6]});
  }
  return out;
}

TEST(ClosestArcIntersection, PicksTheFirstReached) {
  const Point c{0, 0}, s{1, 0};
  const Point up{0, 1}, down{0, -1};
  EXPECT_EQ(closestArcIntersection(false, c, s, up, down), up);    // counter-clockwise
  EXPECT_EQ(closestArcIntersection(false, c, s, down, up), up);
  EXPECT_EQ(closestArcIntersection(true, c, s, up, down), down);   // clockwise
  EXPECT_EQ(closestArcIntersection(true, c, s, up, up), up);       // ties give the first
}

TEST(ArcsJoin, StraightSegmentsJoinAsMiter) {
  struct Row {
    double turn;
    double limit;
    bool gap;
  };
  const Row rows[] = {{1.2, 4, true}, {-1.2, 4, true}, {2.9, 4, true}, {2.9, 4, false},
                      {0.3, 0.5, false}, {2.9, kNaN, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.turn);
    const std::shared_ptr<const Joiner> gap = r.gap ? BevelJoin() : nullptr;
    Edges a(r.turn, 1.5), m(r.turn, 1.5);
    ArcsJoiner(gap, r.limit).Join(a.rhs, a.lhs, 1.5, {}, a.n0, a.n1, kNaN, kNaN);
    MiterJoiner(gap, r.limit).Join(m.rhs, m.lhs, 1.5, {}, m.n0, m.n1, kNaN, kNaN);
    EXPECT_EQ(a.rhs, m.rhs);
    EXPECT_EQ(a.lhs, m.lhs);
  }
}

TEST(ArcsJoin, ReversalBevels) {
  Edges a(std::numbers::pi, 1), b(std::numbers::pi, 1);
  ArcsJoin()->Join(a.rhs, a.lhs, 1, {}, a.n0, a.n1, 5, -5);
  BevelJoin()->Join(b.rhs, b.lhs, 1, {}, b.n0, b.n1, 5, -5);
  EXPECT_EQ(a.rhs, b.rhs);
  EXPECT_EQ(a.lhs, b.lhs);
}

TEST(ArcsJoin, OuterCirclesThatMissBevel) {
  // A left-turning arc (radius 2) into a right-turning one tighter than the
  // half width (radius 0.5): the second's outer circle lies inside the first's.
  const double hw = 1, turn = 0.3, r0 = 2, r1 = -0.5;
  Edges a(turn, hw), b(turn, hw);
  const Point c0 = a.n0.Norm(-r0), c1 = a.n1.Norm(-r1);
  ASSERT_FALSE(intersectionCircleCircle(c0, std::fabs(hw + r0), c1, std::fabs(hw + r1)).Found);
  ArcsJoiner(nullptr, 4).Join(a.rhs, a.lhs, hw, {}, a.n0, a.n1, r0, r1);
  BevelJoin()->Join(b.rhs, b.lhs, hw, {}, b.n0, b.n1, r0, r1);
  EXPECT_EQ(a.rhs, b.rhs);
  EXPECT_EQ(a.lhs, b.lhs);
}

TEST(ArcsJoin, EqualArcsMeetOnBothOuterCircles) {
  // Two left-turning arcs of radius 5 meeting at a left corner of 1.5 rad:
  // the outer edge (rhs) follows both outer circles (radius 6) to their
  // crossing nearest the pivot.
  const double hw = 1, r = 5, R = 6, turn = 1.5;
  Edges e(turn, hw);
  const Point c0 = e.n0.Norm(-r), c1 = e.n1.Norm(-r);
  ArcsJoin()->Join(e.rhs, e.lhs, hw, {}, e.n0, e.n1, r, r);
  const std::vector<Point> ends = arcEnds(e.rhs);
  ASSERT_EQ(ends.size(), 2u);
  const Point m = ends[0];
  EXPECT_NEAR(m.Sub(c0).Length(), R, 1e-9);
  EXPECT_NEAR(m.Sub(c1).Length(), R, 1e-9);
  EXPECT_LT(m.Length(), 4 * hw);
  EXPECT_TRUE(ends[1].Equals(e.n1));
  EXPECT_TRUE(e.lhs.Pos().Equals(e.n1.Neg()));

  // A limit of 1.1: the gap joiner bevels, and without one the corner is cut
  // straight from m0 (on the first circle) to m1 (on the second), on the clip
  // line 1.1·hw from the pivot.
  ASSERT_GT(m.Length(), 1.1 * hw);
  Edges g(turn, hw), b(turn, hw), k(turn, hw);
  ArcsJoiner(BevelJoin(), 1.1).Join(g.rhs, g.lhs, hw, {}, g.n0, g.n1, r, r);
  BevelJoin()->Join(b.rhs, b.lhs, hw, {}, b.n0, b.n1, r, r);
  EXPECT_EQ(g.rhs, b.rhs);
  ArcsJoiner(nullptr, 1.1).Join(k.rhs, k.lhs, hw, {}, k.n0, k.n1, r, r);
  const std::vector<double>& d = k.rhs.Data();
  // MoveTo, ArcTo m0, LineTo m1, ArcTo to pivot + n1.
  ASSERT_EQ(d.size(), 4u + 8u + 4u + 8u);
  const Point m0{d[9], d[10]}, m1{d[13], d[14]};
  EXPECT_NEAR(m0.Sub(c0).Length(), R, 1e-9);
  EXPECT_NEAR(m1.Sub(c1).Length(), R, 1e-9);
  const Point u = m.Norm(1);
  EXPECT_NEAR(m0.Dot(u), 1.1 * hw, 1e-9);
  EXPECT_NEAR(m1.Dot(u), 1.1 * hw, 1e-9);
}

TEST(ArcsJoin, LimitBelowOneActsAsOnePointZeroZeroOne) {
  Edges a(0.3, 1), b(0.3, 1);
  ArcsJoiner(BevelJoin(), 0.2).Join(a.rhs, a.lhs, 1, {}, a.n0, a.n1, 3, 3);
  ArcsJoiner(BevelJoin(), 1.001).Join(b.rhs, b.lhs, 1, {}, b.n0, b.n1, 3, 3);
  EXPECT_EQ(a.rhs, b.rhs);
  EXPECT_EQ(a.lhs, b.lhs);
}

TEST(ArcsJoin, StrokedArcsKeepTheirCurvature) {
  // Two quarter circles meeting at a corner; the arcs join keeps arcs on the
  // outer edge where the miter join would put straight lines.
  auto p = ParseSVGPath("M0 0A10 10 0 0 1 10 10A10 10 0 0 0 20 20");
  ASSERT_TRUE(p.has_value());
  auto q = ParseSVGPath("M0 0A10 10 0 0 1 10 10A10 10 0 0 1 20 20");
  ASSERT_TRUE(q.has_value());
  ScopedSkipStrokeSettle skip;
  const Path arcs = Stroke(*q, 2, ButtCap(), ArcsJoin(), Tolerance);
  const Path miter = Stroke(*q, 2, ButtCap(), MiterJoin(), Tolerance);
  EXPECT_GT(arcEnds(arcs).size(), arcEnds(miter).size());
  // A smooth corner (the first path) calls no join at all.
  EXPECT_EQ(Stroke(*p, 2, ButtCap(), ArcsJoin(), Tolerance),
            Stroke(*p, 2, ButtCap(), MiterJoin(), Tolerance));
}

}  // namespace
}  // namespace folivant::canvas
