/*
 * Checks the segment intersection routines with small hand-computable shapes. Table-driven tests
 * run rows through one routine and compare rendered text, fault messages or flags, with
 * SCOPED_TRACE naming the failing row. Results that pass through roots or trigonometry are
 * compared within a tolerance instead. The routines append to the list they receive, so tests
 * start from a fresh list or clear it between calls.
 */
#include "canvas/geom/intersection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "base/fault.h"
#include "canvas/geom/path.h"

namespace folivant::canvas {
namespace {

constexpr double pi = std::numbers::pi;

// Renders the list one record per line, so a single string comparison covers count, order,
// coordinates, parameters, directions and flags. An empty list gives an empty string, which is how
// the tables express no intersection.
std::string Strings(const Intersections& zs) {
  std::string s;
  for (const auto& z : zs) s += z.String() + "\n";
  return s;
}

std::string Points(const std::vector<Point>& zs) {
  std::string s;
  for (const auto& z : zs) s += z.String();
  return s;
}

// In the overlap row the common stretch runs from x=1 to x=2. Its start is halfway along a and at
// the start of b (t=0.5,0), and its end is at the end of a and halfway along b (t=1,0.5).
TEST(Intersection, LineLineTable) {
  struct Case {
    const char* name;
    Point a0, a1, b0, b1;
    const char* want;
  } cases[] = {
      {"crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, "({1,1} t={0.5,0.5} dir={45°,315°})\n"},
      {"collinear end to start", {0, 0}, {1, 0}, {1, 0}, {2, 0},
       "({1,0} t={1,0} dir={0°,0°} Tangent)\n"},
      {"collinear overlap", {0, 0}, {2, 0}, {1, 0}, {3, 0},
       "({1,0} t={0.5,0} dir={0°,0°} Same)\n({2,0} t={1,0.5} dir={0°,0°} Same)\n"},
      {"end to start shortcut", {0, 0}, {1, 1}, {1, 1}, {2, 0},
       "({1,1} t={1,0} dir={45°,315°} Tangent)\n"},
      {"zero length", {0, 0}, {0, 0}, {0, 2}, {2, 0}, ""},
      {"parallel distinct", {0, 0}, {2, 0}, {0, 1}, {2, 1}, ""},
      {"apart", {0, 0}, {1, 1}, {3, 0}, {2, 1}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Intersections zs;
    intersectionLineLine(zs, c.a0, c.a1, c.b0, c.b1);
    EXPECT_EQ(Strings(zs), c.want);
  }
  Intersections zs;
  intersectionLineLine(zs, {0, 0}, {2, 2}, {0, 2}, {2, 0});
  ASSERT_EQ(zs.size(), 1u);
  EXPECT_FALSE(zs[0].Tangent);
  EXPECT_FALSE(zs[0].Same);
  // The second segment runs along (2,-2), which is -45°; directions are kept in [0, 2π), so it is
  // stored as 7π/4.
  EXPECT_DOUBLE_EQ(zs[0].Dir[1], 7 * pi / 4);
}

// Rows keep the left end first, as the routine requires, and the vertical row lists the lower end
// first. The shared end point row has the same input as a row of the line–line table, yet expects
// nothing here instead of a Tangent record.
TEST(Intersection, BentleyOttmannTable) {
  struct Case {
    const char* name;
    Point a0, a1, b0, b1;
    const char* want;
  } cases[] = {
      {"collinear overlap", {0, 0}, {2, 0}, {1, 0}, {3, 0}, "(1,0)(2,0)"},
      {"shared end point", {0, 0}, {1, 1}, {1, 1}, {2, 0}, ""},
      {"boxes touch at a corner", {0, 0}, {1, 1}, {1, 1}, {2, 2}, ""},
      {"crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, "(1,1)"},
      {"endpoint on the other", {0, 0}, {2, 0}, {1, 0}, {2, 3}, "(1,0)"},
      // Collinear and falling steeply to the right: compared along x.
      {"steep falling overlap", {0, 4}, {1, 0}, {.5, 2}, {2, -4}, "(0.5,2)(1,0)"},
      {"steep rising overlap", {0, 0}, {1, 4}, {.5, 2}, {2, 8}, "(0.5,2)(1,4)"},
      {"vertical overlap", {0, 0}, {0, 2}, {0, 1}, {0, 3}, "(0,1)(0,2)"},
      {"b inside a", {0, 0}, {4, 0}, {1, 0}, {2, 0}, "(1,0)(2,0)"},
      {"collinear apart", {0, 0}, {1, 0}, {2, 0}, {3, 0}, ""},
      {"parallel", {0, 0}, {2, 0}, {0, 1}, {2, 1}, ""},
      {"diagonal overlap", {0, 0}, {2, 2}, {1, 1}, {3, 3}, "(1,1)(2,2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Point> zs;
    intersectionLineLineBentleyOttmann(zs, c.a0, c.a1, c.b0, c.b1);
    EXPECT_EQ(Points(zs), c.want);
  }
}

TEST(Intersection, LineCircleTangentAndEndpoint) {
  // A horizontal line touching the top of the upper half circle.
  Intersections zs;
  // The touch point (0,1) lies at angle π/2, inside the arc's range 0 to π, and must be reported
  // once rather than as two coinciding hits.
  intersectionLineCircle(zs, {-2, 1}, {2, 1}, {0, 0}, 1, 0, pi);
  ASSERT_EQ(zs.size(), 1u);
  EXPECT_TRUE(zs[0].Tangent);
  EXPECT_NEAR(zs[0].X, 0, 1e-9);
  EXPECT_NEAR(zs[0].Y, 1, 1e-9);

  // A line ending at the arc's start: T exact at the ends, direction nudged.
  zs.clear();
  intersectionLineCircle(zs, {2, 0}, {1, 0}, {0, 0}, 1, 0, pi);
  ASSERT_EQ(zs.size(), 1u);
  // Exact comparison is deliberate: an end point hit must give exactly 1 and 0, not values near
  // them.
  EXPECT_EQ(zs[0].T[0], 1.0);
  EXPECT_EQ(zs[0].T[1], 0.0);
  EXPECT_TRUE(zs[0].Tangent);
  EXPECT_NE(zs[0].Dir[1], pi / 2);
  // At angle 0 the arc travels straight up, π/2. The nudge moves that direction by 2e-10, and
  // taking the absolute value leaves its sign open.
  EXPECT_NEAR(std::fabs(zs[0].Dir[1] - pi / 2), 2e-10, 1e-15);

  // A line missing the circle.
  zs.clear();
  intersectionLineCircle(zs, {-2, 3}, {2, 3}, {0, 0}, 1, 0, 2 * pi);
  EXPECT_TRUE(zs.empty());
}

TEST(Intersection, LineEllipseCrossing) {
  Intersections zs;
  intersectionLineEllipse(zs, {-3, 0.5}, {3, 0.5}, {0, 0}, 2, 1, 0, 0, pi);
  ASSERT_EQ(zs.size(), 2u);
  for (const auto& z : zs) {
    // With y=0.5 the ellipse equation gives x=±√3, both inside the line's span. Substituting each
    // point back avoids depending on the order of the hits.
    EXPECT_NEAR(z.X * z.X / 4 + z.Y * z.Y, 1, 1e-9);
    EXPECT_NEAR(z.Y, 0.5, 1e-12);
  }
}

TEST(Intersection, SegmentDispatchSwapsForCurveFirst) {
  // Stored segments carry their command at both ends with the operands between; the start point is
  // passed separately.
  const double line[] = {LineToCmd, 2, 0, LineToCmd};
  const double quad[] = {QuadToCmd, 1, 2, 2, -1, QuadToCmd};
  const Point l0{0, 0}, q0{0, -1};
  Intersections lq, ql, direct;
  intersectionSegment(lq, l0, line, q0, quad);
  intersectionSegment(ql, q0, quad, l0, line);
  intersectionLineQuad(direct, l0, {2, 0}, q0, {1, 2}, {2, -1});
  // The curve's height is -1+6t-6t², which is zero at t≈0.21 and t≈0.79, so it crosses the line
  // twice.
  ASSERT_EQ(lq.size(), 2u);
  ASSERT_EQ(ql.size(), lq.size());
  for (size_t i = 0; i < lq.size(); ++i) {
    EXPECT_TRUE(lq[i].Equals(direct[i]));
    // Swapping the arguments must swap T and Dir while keeping the records in the same order,
    // since they are compared index by index.
    EXPECT_EQ(ql[i].T[0], lq[i].T[1]);
    EXPECT_EQ(ql[i].T[1], lq[i].T[0]);
    EXPECT_EQ(ql[i].Dir[0], lq[i].Dir[1]);
    EXPECT_EQ(ql[i].Dir[1], lq[i].Dir[0]);
  }
  // MoveTo against anything adds nothing.
  const double move[] = {MoveToCmd, 1, 1, MoveToCmd};
  Intersections none;
  intersectionSegment(none, l0, move, l0, line);
  EXPECT_TRUE(none.empty());
}

TEST(Intersection, UnsupportedPairsFault) {
  const double quad[] = {QuadToCmd, 1, 1, 2, 0, QuadToCmd};
  const double cube[] = {CubeToCmd, 1, 1, 2, 1, 3, 0, CubeToCmd};
  // The unequal radii 2 and 1 make this arc non-circular, so the arc–arc row reaches its fault.
  const double ellArc[] = {ArcToCmd, 2, 1, 0, 2, 2, 0, ArcToCmd};
  struct Case {
    const double* a;
    const double* b;
    const char* want;
  } cases[] = {
      {quad, quad, "unsupported intersection for quad-quad"},
      {quad, cube, "unsupported intersection for quad-cube"},
      {quad, ellArc, "unsupported intersection for quad-arc"},
      {cube, quad, "unsupported intersection for cube-quad"},
      {cube, cube, "unsupported intersection for cube-cube"},
      {cube, ellArc, "unsupported intersection for cube-arc"},
      {ellArc, quad, "unsupported intersection for arc-quad"},
      {ellArc, cube, "unsupported intersection for arc-cube"},
      {ellArc, ellArc, "not handled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    Intersections zs;
    try {
      intersectionSegment(zs, {0, 0}, c.a, {0, 0}, c.b);
      // Reached only when the call returns normally; without it a pair that stopped throwing would
      // pass unnoticed.
      ADD_FAILURE() << "no fault";
    } catch (const base::Fault& f) {
      EXPECT_EQ(f.Message(), c.want);
    }
  }
}

TEST(Intersection, CircularArcs) {
  // Two half circles of radius 1 whose centres are 1 apart cross once.
  Intersections zs;
  // The full circles meet at (0.5, ±√0.75), but both arcs cover only the upper halves, leaving one
  // point.
  intersectionEllipseEllipse(zs, {0, 0}, 1, 1, 0, 0, pi, {1, 0}, 1, 1, 0, 0, pi);
  ASSERT_EQ(zs.size(), 1u);
  EXPECT_NEAR(zs[0].X, 0.5, 1e-12);
  EXPECT_NEAR(zs[0].Y, std::sqrt(0.75), 1e-12);
  // The same circle overlapping itself: records marked Same.
  zs.clear();
  // The arcs share the stretch from π/2 to π. The number of records is left open, so the emptiness
  // check keeps the loop from passing without testing anything.
  intersectionEllipseEllipse(zs, {0, 0}, 1, 1, 0, 0, pi, {0, 0}, 1, 1, 0, pi / 2, 3 * pi / 2);
  ASSERT_FALSE(zs.empty());
  for (const auto& z : zs) EXPECT_TRUE(z.Same && z.Tangent);
}

TEST(Intersection, StringAndInto) {
  Intersection z;
  z.X = 1;
  z.Y = 2;
  z.T[1] = 1;
  z.Dir[1] = pi / 2;
  z.Tangent = true;
  EXPECT_EQ(z.String(), "({1,2} t={0,1} dir={0°,90°} Tangent)");
  // Tangent is still set here, so this shows that Same takes precedence in the suffix.
  z.Same = true;
  EXPECT_EQ(z.String(), "({1,2} t={0,1} dir={0°,90°} Same)");

  struct Case {
    double d1;
    bool want;
  } cases[] = {{3 * pi / 2, true}, {pi / 2, false}, {pi, false}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d1);
    Intersection r;
    // Dir[0] stays 0, so d1 is itself the turn between the directions; 0 and π test the excluded
    // bounds.
    r.Dir[1] = c.d1;
    EXPECT_EQ(r.Into(), c.want);
  }
}

TEST(Intersection, RaysAndCircles) {
  // The hit at x=5 lies well past a1, showing that the first line is unbounded.
  const RayHit h = intersectionRayLine({0, 0}, {1, 0}, {5, -1}, {5, 1});
  ASSERT_TRUE(h.Found);
  EXPECT_EQ(h.P, (Point{5, 0}));
  EXPECT_FALSE(intersectionRayLine({0, 0}, {1, 0}, {0, 1}, {5, 1}).Found);

  EXPECT_FALSE(intersectionCircleCircle({0, 0}, 1, {0, 0}, 1).Found);
  EXPECT_FALSE(intersectionCircleCircle({0, 0}, 1, {5, 0}, 1).Found);
  // One circle lies wholly inside the other: 0.5 + 1 is less than 3, so they never meet.
  EXPECT_FALSE(intersectionCircleCircle({0, 0}, 3, {0.5, 0}, 1).Found);
  const RayHit2 cc = intersectionCircleCircle({0, 0}, 1, {1, 0}, 1);
  ASSERT_TRUE(cc.Found);
  EXPECT_NEAR(cc.P0.X, 0.5, 1e-12);
  // The order of the two points is left open, so the height is checked by size and the second
  // point as its mirror image.
  EXPECT_NEAR(std::fabs(cc.P0.Y), std::sqrt(0.75), 1e-12);
  EXPECT_NEAR(cc.P1.Y, -cc.P0.Y, 1e-12);

  const RayHit2 rc = intersectionRayCircle({-5, 0}, {5, 0}, {0, 0}, 2);
  ASSERT_TRUE(rc.Found);
  EXPECT_NEAR(std::fabs(rc.P0.X), 2, 1e-12);
  EXPECT_NEAR(rc.P0.X, -rc.P1.X, 1e-12);
  EXPECT_FALSE(intersectionRayCircle({-5, 3}, {5, 3}, {0, 0}, 2).Found);
}

TEST(Intersection, CorrectIntersectionClampsBWins) {
  // The boxes do not overlap: clamping to the first gives (1,1), then to the second (2,2). The
  // opposite order would end at (1,1).
  EXPECT_EQ(correctIntersection({5, 5}, {0, 0}, {1, 1}, {2, 2}, {3, 3}), (Point{2, 2}));
  EXPECT_EQ(correctIntersection({0.5, 0.5}, {0, 0}, {1, 1}, {0, 0}, {1, 1}), (Point{0.5, 0.5}));
}

}  // namespace
}  // namespace folivant::canvas
