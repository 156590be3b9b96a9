/*
 * Exercises the path queries on small parsed shapes whose answers can be worked out by hand: unit
 * squares, half circles, triangles and nested squares. Directions are looked up both by list index
 * and by segment number, and point queries are checked for winding number and boundary flag
 * together. The later tests cover orientation, filled subpaths, both bounding boxes and the
 * length. Tables name the shape in the trace so that a failing row can be found.
 */
#include "canvas/geom/path_queries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "canvas/geom/path_test_util.h"

namespace folivant::canvas {
namespace {

using test_util::ParsePath;

// Coordinates are compared one by one, so an expected zero vector also demands a result near zero
// rather than a unit direction.
void ExpectPoint(Point got, Point want) {
  EXPECT_NEAR(got.X, want.X, 1e-9);
  EXPECT_NEAR(got.Y, want.Y, 1e-9);
}

TEST(PathQueries, DirectionLookup) {
  const Path line = ParsePath("M0 0L10 0");
  ExpectPoint(direction(line, 0, 0.5), {1, 0});
  ExpectPoint(direction(line, 4, 1), {1, 0});
  ExpectPoint(direction(line, -4, 0), {0, 0});
  // The list has 8 values, so 40 lies past its end; like the negative index it answers the zero
  // vector.
  ExpectPoint(direction(line, 40, 0), {0, 0});
  const Path two = ParsePath("M0 0L10 0M0 5L0 9");
  ExpectPoint(direction(two, 8, 0), {0, 0});  // a MoveTo inside the path
  // A closed triangle whose last line returns to the start: its Close is of
  // zero length and answers the last line's end direction.
  Path tri = Path::FromData({MoveToCmd, 0, 0, MoveToCmd, LineToCmd, 1, 0, LineToCmd, LineToCmd, 0, 1,
                             LineToCmd, LineToCmd, 0, 0, LineToCmd, CloseCmd, 0, 0, CloseCmd});
  // The list is given directly because the Close builder would have turned the last line into the
  // Close. Index 16 is the zero-length Close, so t = 0 is replaced by the end of the line at 12,
  // which points down.
  ExpectPoint(direction(tri, 16, 0), {0, -1});
  // Arcs and curves.
  const Path half = ParsePath("M1 0A1 1 0 0 1 -1 0");
  ExpectPoint(direction(half, 4, 0), {0, 1});
  // Halfway round the angle is pi / 2, at the top of the circle, where counter-clockwise travel
  // points left.
  ExpectPoint(direction(half, 4, 0.5), {-1, 0});
  EXPECT_NEAR(curvature(half, 4, 0.5), 1, 1e-9);
  EXPECT_EQ(curvature(line, 4, 0.5), 0);
  const Path quad = ParsePath("M0 0Q1 1 2 0");
  ExpectPoint(direction(quad, 4, 0), {std::sqrt(.5), std::sqrt(.5)});
  EXPECT_LT(curvature(quad, 4, 0.5), 0);  // turns clockwise
}

TEST(PathQueries, DirectionBySegmentNumber) {
  const Path p = ParsePath("M0 0H1V1M5 5L5 4L6 4");
  ExpectPoint(Direction(p, 0, 0), {1, 0});
  ExpectPoint(Direction(p, 1, 0), {0, 1});
  ExpectPoint(Direction(p, 2, 0), {0, -1});  // runs on into the second subpath
  ExpectPoint(Direction(p, 3, 1), {1, 0});
  // The segments are numbered 0 to 3 over both subpaths, so 4 is the first number past the end.
  ExpectPoint(Direction(p, 4, 0), {0, 0});
  ExpectPoint(Direction(p, -1, 0), {0, 0});
  ExpectPoint(Direction(ParsePath("M1 1"), 0, 0), {0, 0});
  // H3 is segment 0, so number 1 is the arc in the second subpath; a unit circle has curvature 1.
  EXPECT_NEAR(Curvature(ParsePath("M0 0H3M1 0A1 1 0 0 1 -1 0"), 1, 0.5), 1, 1e-9);
  EXPECT_EQ(Curvature(p, 9, 0), 0);
}

TEST(PathQueries, CoordDirections) {
  EXPECT_EQ(CoordDirections(ParsePath("M3 3")).size(), 1u);
  const double h = std::sqrt(0.5);
  // Four corners give five entries, since the Close's coordinate repeats the start. The first is
  // the bisector of the closing line going down and the first line going right.
  const std::vector<Point> want = {{h, -h}, {h, h}, {-h, h}, {-h, -h}, {h, -h}};
  const auto got = CoordDirections(ParsePath("M0 0H1V1H0z"));
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectPoint(got[i], want[i]);
  }
  const auto open = CoordDirections(ParsePath("M0 0H1V1"));
  ASSERT_EQ(open.size(), 3u);
  ExpectPoint(open[0], {1, 0});
  // An open path has no joint at its ends, so the first and last entries are plain segment
  // directions.
  ExpectPoint(open[2], {0, 1});
}

TEST(PathQueries, WindingsAndContainment) {
  struct Case {
    const char* name;
    const char* d;
    double x, y;
    int n;
    bool boundary;
  } cases[] = {
      {"ccw square", "M0 0H1V1H0z", .5, .5, 1, false},
      {"cw square", "M0 0V1H1V0z", .5, .5, -1, false},
      {"nested ccw", "M0 0H3V3H0zM1 1H2V2H1z", 1.5, 1.5, 2, false},
      {"outside", "M0 0H1V1H0z", 2, .5, 0, false},
      {"on an edge", "M0 0H1V1H0z", .5, 0, 0, true},
      {"through a vertex", "M0 0L1 -1L2 0L1 1z", .5, 0, 1, false},
      {"ray along an edge", "M0 0H1V1H0z", -1, 0, 0, false},
      {"circle", "M1 0A1 1 0 0 1 -1 0A1 1 0 0 1 1 0z", 0, 0, 1, false},
  };
  // The nested row adds 1 from each square. The vertex row sends the ray through (2, 0), where
  // both edges climb, so the pair counts once; the ray along an edge must add nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [n, b] = WindingsAt(ParsePath(c.d), c.x, c.y);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(b, c.boundary);
  }
  for (FillRule r : {NonZero, EvenOdd, Positive, Negative}) {
    // The edge point is inside even under Negative, although the square turns counter-clockwise.
    EXPECT_TRUE(ContainsPoint(ParsePath("M0 0H1V1H0z"), .5, 0, r)) << r.String();
  }
  // The winding number here is 2, which is even but not zero, so the two rules disagree.
  EXPECT_FALSE(ContainsPoint(ParsePath("M0 0H3V3H0zM1 1H2V2H1z"), 1.5, 1.5, EvenOdd));
  EXPECT_TRUE(ContainsPoint(ParsePath("M0 0H3V3H0zM1 1H2V2H1z"), 1.5, 1.5, NonZero));
  EXPECT_FALSE(ContainsPoint(ParsePath("M0 0V1H1V0z"), .5, .5, Positive));
  EXPECT_TRUE(ContainsPoint(ParsePath("M0 0V1H1V0z"), .5, .5, Negative));
  // A rule value other than the four used above fills nothing here, even with winding number -1.
  EXPECT_FALSE(ContainsPoint(ParsePath("M0 0V1H1V0z"), .5, .5, FillRule{7}));
}

TEST(PathQueries, Crossings) {
  // Through a vertex: 0.5 + 0.5.
  EXPECT_EQ(CrossingsAt(ParsePath("M0 0L1 -1L2 0L1 1z"), .5, 0), std::make_pair(1, false));
  // A vertex touching the ray from above counts 1 as well.
  EXPECT_EQ(CrossingsAt(ParsePath("M0 1L1 0L2 1z"), 0, 0), std::make_pair(1, false));
  EXPECT_EQ(CrossingsAt(ParsePath("M0 0H1V1H0z"), .5, .5), std::make_pair(1, false));
  // The point lies on the right edge, so just the flag is checked.
  EXPECT_EQ(CrossingsAt(ParsePath("M0 0H1V1H0z"), 1, .5).second, true);
}

TEST(PathQueries, Orientation) {
  struct Case {
    const char* d;
    bool want;
  } cases[] = {
      {"", true},
      {"M1 1", true},
      {"M0 0L1 1", true},
      {"M0 0H1V1H0z", true},
      {"M0 0V1H1V0z", false},
      {"M0 0L2 0L2 2", true},
      {"M0 0L0 2L2 2", false},
      {"M0 0Q2 0 2 2z", true},
      {"M1 0A1 1 0 0 1 -1 0A1 1 0 0 1 1 0z", true},
      {"M1 0A1 1 0 0 0 -1 0A1 1 0 0 0 1 0z", false},
  };
  // The open rows depend on the implied line back to the start: for M0 0L2 0L2 2 the extreme point
  // is (2, 0), reached from the left and left upward, which is counter-clockwise.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(CCW(ParsePath(c.d)), c.want);
  }
  const auto f = Filling(ParsePath("M0 0H3V3H0zM1 1H2V2H1z"), EvenOdd);
  // The outer square has winding 1 and the inner one 1 + 1 = 2, so EvenOdd leaves the inner one
  // unfilled.
  EXPECT_EQ(f, (std::vector<bool>{true, false}));
  EXPECT_EQ(Filling(ParsePath("M0 0H3V3H0zM1 1H2V2H1z"), NonZero), (std::vector<bool>{true, true}));
}

TEST(PathQueries, BoundsAndLength) {
  struct Case {
    const char* d;
    Rect fast, exact;
  } cases[] = {
      {"M0 0C1 5 2 5 10 0", {0, 0, 10, 5}, {0, 0, 10, 3.75}},
      {"M1 0A1 1 0 0 1 -1 0", {-1, -1, 1, 1}, {-1, 0, 1, 1}},
      {"M0 0Q1 2 2 0", {0, 0, 2, 2}, {0, 0, 2, 1}},
      {"M0 0H3V4z", {0, 0, 3, 4}, {0, 0, 3, 4}},
      {"", {}, {}},
  };
  // The two boxes differ where a curve stays short of its control points, as in the quad with its
  // control point at y = 2 and its top at 1, or where an arc covers part of its ellipse.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d);
    const Path p = ParsePath(c.d);
    EXPECT_TRUE(FastBounds(p).Equals(c.fast)) << FastBounds(p).String();
    EXPECT_TRUE(Bounds(p).Equals(c.exact)) << Bounds(p).String();
  }
  // A rotated ellipse drawn whole as two arcs: its radii grow by √1.75 to
  // reach (±2, 0), and its box is the rotated ellipse's box.
  Path e;
  e.MoveTo(2, 0);
  e.ArcTo(2, 1, 30, false, true, -2, 0);
  e.ArcTo(2, 1, 30, false, true, 2, 0);
  const Rect r = Bounds(e);
  // The squared radii are 4 * 1.75 and 1.75. With cos² 30° = 0.75 and sin² 30° = 0.25 the half
  // width is √(1.75 * (3 + 0.25)) and the half height √(1.75 * (1 + 0.75)) = 1.75.
  const double dx = std::sqrt(1.75 * 3.25), dy = 1.75;
  EXPECT_TRUE(r.Equals(Rect{-dx, -dy, dx, dy})) << r.String();

  EXPECT_EQ(Length(Path{}), 0);
  // The Close counts as a line: 5 out and 5 back.
  EXPECT_NEAR(Length(ParsePath("M0 0L3 4z")), 10, 1e-12);
  EXPECT_NEAR(Length(ParsePath("M1 0A1 1 0 0 1 -1 0")), M_PI, 1e-3);
  // The control point lies on the chord, so the length is that of the straight line.
  EXPECT_NEAR(Length(ParsePath("M0 0Q1 0 2 0")), 2, 1e-9);
}

}  // namespace
}  // namespace folivant::canvas
