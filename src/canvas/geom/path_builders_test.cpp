/*
 * Pins the exact value lists that the path builders produce: lines, curves, arcs, Close,
 * AddRectangle and optimizeClose. A path is a flat list of doubles in which a segment has its
 * command value at both ends and its end point just before the last one, so the expected lists can
 * be read segment by segment. The tests drive a Path through builder calls and compare Data(), or
 * use Equals and Pos() where numbers are computed. Several cases depend on call order, because a
 * builder may rewrite the previous segment instead of appending.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "canvas/geom/path.h"

namespace folivant::canvas {
namespace {

constexpr double pi = std::numbers::pi;
using D = std::vector<double>;

TEST(PathBuilders, Lines) {
  Path p;
  p.LineTo(0, 0);
  // A line to the current point adds nothing, not even the MoveTo that a first segment would
  // otherwise bring along.
  EXPECT_EQ(p.Data(), D{});
  p.LineTo(5, 0);
  // Without a MoveTo the subpath starts at the origin, so 1, 0, 0, 1 is put in front of the line.
  EXPECT_EQ(p.Data(), (D{1, 0, 0, 1, 2, 5, 0, 2}));
  p.LineTo(5 + 1e-11, 0);  // within Epsilon of the current point
  EXPECT_EQ(p.Len(), 2);

  Path q;
  q.MoveTo(0, 0);
  q.LineTo(1, 0);
  q.LineTo(2, 0);
  q.LineTo(3, 0);
  // Lines running on in the same direction are merged: the end point moves from 1 to 2 to 3 and
  // one LineTo remains.
  EXPECT_EQ(q.Data(), (D{1, 0, 0, 1, 2, 3, 0, 2}));

  Path back;  // turning back along the same line is a new segment
  back.MoveTo(0, 0);
  back.LineTo(0, -5);
  back.LineTo(0, -2);
  EXPECT_EQ(back.Data(), (D{1, 0, 0, 1, 2, 0, -5, 2, 2, 0, -2, 2}));

  Path m;
  m.MoveTo(1, 1);
  m.MoveTo(2, 2);
  // A MoveTo straight after another replaces it, so no empty subpath is left behind.
  EXPECT_EQ(m.Data(), (D{1, 2, 2, 1}));
}

TEST(PathBuilders, Curves) {
  struct Case {
    const char* name;
    // The builder runs on an empty path, so the current point is the origin in each row.
    void (*build)(Path&);
    D want;
  } cases[] = {
      {"quad on the chord", [](Path& p) { p.QuadTo(0.5, 0, 1, 0); }, D{1, 0, 0, 1, 2, 1, 0, 2}},
      {"quad beyond the end", [](Path& p) { p.QuadTo(2, 0, 1, 0); }, D{1, 0, 0, 1, 4, 2, 0, 1, 0, 4}},
      {"quad loop to start", [](Path& p) { p.QuadTo(1, 1, 0, 0); }, D{1, 0, 0, 1, 4, 1, 1, 0, 0, 4}},
      {"quad nothing", [](Path& p) { p.QuadTo(0, 0, 0, 0); }, D{}},
      {"cube on the chord", [](Path& p) { p.CubeTo(0.2, 0, 0.7, 0, 1, 0); }, D{1, 0, 0, 1, 2, 1, 0, 2}},
      {"cube off the line", [](Path& p) { p.CubeTo(0.2, 1, 0.7, 0, 1, 0); },
       D{1, 0, 0, 1, 8, 0.2, 1, 0.7, 0, 1, 0, 8}},
      {"cube nothing", [](Path& p) { p.CubeTo(0, 0, 0, 0, 0, 0); }, D{}},
      {"arc zero radius", [](Path& p) { p.ArcTo(0, 1, 0, false, true, 1, 0); }, D{1, 0, 0, 1, 2, 1, 0, 2}},
      {"arc infinite radius", [](Path& p) { p.ArcTo(INFINITY, 1, 0, false, true, 1, 0); },
       D{1, 0, 0, 1, 2, 1, 0, 2}},
      {"arc to the current point", [](Path& p) { p.ArcTo(1, 1, 0, false, true, 0, 0); }, D{}},
      {"arc radii swapped", [](Path& p) { p.ArcTo(1, 2, 0, false, true, 0.5, 0); },
       D{1, 0, 0, 1, 16, 2, 1, pi / 2, 2, 0.5, 0, 16}},
      {"arc radii too small", [](Path& p) { p.ArcTo(1, 1, 0, true, false, 10, 0); },
       D{1, 0, 0, 1, 16, 5, 5, 0, 1, 10, 0, 16}},
      {"arc rotation folded", [](Path& p) { p.ArcTo(2, 1, 270, false, false, 0.5, 0); },
       D{1, 0, 0, 1, 16, 2, 1, pi / 2, 0, 0.5, 0, 16}},
  };
  // The arc rows show how arguments are normalised. The fifth value of an arc holds the flags, 1
  // for large and 2 for sweep. Radii 1 and 2 are swapped to 2 and 1 with the rotation turned by pi
  // / 2; radius 1 cannot span a chord of 10 and grows to 5; 270 degrees folds to 90, stored in
  // radians.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Path p;
    c.build(p);
    // Equals is used here rather than comparing lists exactly, since the arc rows hold computed
    // radii and angles.
    EXPECT_TRUE(p.Equals(Path::FromData(c.want))) << testing::PrintToString(p.Data());
  }
}

TEST(PathBuilders, Arc) {
  Path full;
  full.MoveTo(1, 0);
  full.Arc(1, 1, 0, 0, 360);
  // A full turn needs two arcs, because an arc that ends at the current point is dropped. With the
  // MoveTo that makes 3 segments.
  EXPECT_EQ(full.Len(), 3);
  EXPECT_EQ(full.Data()[4], ArcToCmd);
  // The MoveTo takes 4 values and an arc 8, so the second arc begins at 4 + 8 = 12.
  EXPECT_EQ(full.Data()[12], ArcToCmd);
  EXPECT_TRUE(full.Pos().Equals({1, 0}));

  Path quarter;
  quarter.MoveTo(1, 0);
  quarter.Arc(1, 1, 0, 0, 90);
  EXPECT_EQ(quarter.Len(), 2);
  EXPECT_TRUE(quarter.Pos().Equals({0, 1}));

  Path more;
  more.MoveTo(1, 0);
  more.Arc(1, 1, 0, 0, 540);
  // One and a half turns become three arcs after the MoveTo and end opposite the start.
  EXPECT_EQ(more.Len(), 4);
  EXPECT_TRUE(more.Pos().Equals({-1, 0}));

  Path cw;  // decreasing angles: sweep false
  cw.MoveTo(1, 0);
  cw.Arc(1, 1, 0, 0, -90);
  // Index 8 is the flags value of the first arc, 4 + 4; 0 means neither large nor sweep.
  EXPECT_EQ(cw.Data()[8], 0.0);
  EXPECT_TRUE(cw.Pos().Equals({0, -1}));
}

TEST(PathBuilders, Close) {
  Path lone;
  lone.MoveTo(1, 1);
  lone.Close();
  // Closing a subpath that has no drawing segment removes its MoveTo too.
  EXPECT_EQ(lone.Data(), D{});

  Path tri;
  tri.MoveTo(0, 0);
  tri.LineTo(1, 0);
  tri.LineTo(1, 1);
  tri.LineTo(0, 0);
  const size_t before = tri.Data().size();
  tri.Close();
  EXPECT_EQ(tri.Data().size(), before);  // the last LineTo became the Close
  EXPECT_EQ(tri.Data(), (D{1, 0, 0, 1, 2, 1, 0, 2, 2, 1, 1, 2, 32, 0, 0, 32}));
  tri.Close();
  // Closing again right after a Close changes nothing.
  EXPECT_EQ(tri.Data().size(), before);
  EXPECT_TRUE(tri.Closed());
  tri.LineTo(5, 5);  // a MoveTo at the subpath's start comes first
  EXPECT_EQ(tri.Data(), (D{1, 0, 0, 1, 2, 1, 0, 2, 2, 1, 1, 2, 32, 0, 0, 32, 1, 0, 0, 1, 2, 5, 5, 2}));

  Path open;
  open.MoveTo(0, 0);
  open.LineTo(1, 0);
  open.LineTo(1, 1);
  open.Close();
  EXPECT_EQ(open.Data(), (D{1, 0, 0, 1, 2, 1, 0, 2, 2, 1, 1, 2, 32, 0, 0, 32}));

  Path collinear;  // the last line runs on towards the start: it becomes the Close
  collinear.MoveTo(0, 0);
  collinear.LineTo(2, 0);
  collinear.LineTo(2, 2);
  collinear.LineTo(1, 1);
  collinear.Close();
  EXPECT_EQ(collinear.Data(), (D{1, 0, 0, 1, 2, 2, 0, 2, 2, 2, 2, 2, 32, 0, 0, 32}));

  Path curve;  // a curve ending at the start gets a zero-length Close
  curve.MoveTo(0, 0);
  curve.QuadTo(1, 1, 2, 0);
  curve.QuadTo(1, -1, 0, 0);
  curve.Close();
  EXPECT_TRUE(curve.PointClosed());
  // The Close cannot take the place of a curve as it does for a line, so its 4 values are appended
  // after the MoveTo and the two six-value quads.
  EXPECT_EQ(curve.Data().size(), 4u + 6 + 6 + 4);
}

// AddRectangle gives the list the four builders and Close give, on any
// path before it; nothing for a rectangle without area.
TEST(PathBuilders, AddRectangleAsTheBuildersWould) {
  Path closed;
  closed.MoveTo(9, 9);
  closed.LineTo(10, 9);
  closed.LineTo(10, 10);
  closed.Close();
  Path lone;
  lone.MoveTo(4, 4);
  Path open;
  open.MoveTo(0, 0);
  open.LineTo(3, 1);
  struct Case {
    const char* name;
    Path before;
    double x, y, w, h;
  };
  const Case cases[] = {
      {"empty", Path{}, 2, 3, 7, 1},         {"after a closed path", closed, 0, 0, 1, 1},
      {"after a lone MoveTo", lone, 1, 2, 3, 4}, {"after an open path", open, -1, -2, 0.5, 0.25},
      {"negative sides", Path{}, 5, 5, -2, -3}, {"zero width", closed, 1, 1, 0, 5},
      {"height within Epsilon", open, 1, 1, 5, 1e-11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Path want = c.before;
    // When a side is within Epsilon of zero, want stays equal to the path before it, so
    // AddRectangle must leave the list untouched.
    if (std::fabs(c.w) > Epsilon && std::fabs(c.h) > Epsilon) {
      want.MoveTo(c.x, c.y);
      want.LineTo(c.x + c.w, c.y);
      // The signs of w and h are kept: 5, 5, -2, -3 visits (5, 5), (3, 5), (3, 2) and (5, 2),
      // which fixes both the corner order and the start.
      want.LineTo(c.x + c.w, c.y + c.h);
      want.LineTo(c.x, c.y + c.h);
      want.Close();
    }
    Path got = c.before;
    got.AddRectangle(c.x, c.y, c.w, c.h);
    EXPECT_EQ(got.Data(), want.Data());
  }
}

TEST(PathBuilders, OptimizeClose) {
  Path p;  // the start (1, 0) lies inside the straight run from (0, 0) to (2, 0)
  p.MoveTo(1, 0);
  p.LineTo(2, 0);
  p.LineTo(2, 2);
  p.LineTo(0, 2);
  p.LineTo(0, 0);
  p.Close();
  p.optimizeClose();
  // The Close from (0, 0) to (1, 0) and the first line on to (2, 0) become one Close ending at (2,
  // 0). The MoveTo shifts to (2, 0) and the list shrinks from 24 to 20 values.
  EXPECT_EQ(p.Data(), (D{1, 2, 0, 1, 2, 2, 2, 2, 2, 0, 2, 2, 2, 0, 0, 2, 32, 2, 0, 32}));

  Path corner;  // starting at a corner: unchanged
  corner.MoveTo(0, 0);
  corner.LineTo(2, 0);
  corner.LineTo(2, 2);
  corner.LineTo(0, 2);
  corner.Close();
  const Path copy = corner;
  corner.optimizeClose();
  EXPECT_EQ(corner, copy);
}

}  // namespace
}  // namespace folivant::canvas
