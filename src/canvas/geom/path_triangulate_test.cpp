/*
 * Checks triangulation mainly by area: the summed triangle areas must equal the filled area of the
 * outline, which catches gaps, overlaps and filled holes without fixing how the triangulator cuts
 * the shape. Curve pieces are checked point by point, apart from the triangles, which see only
 * segment end points.
 */
#include "canvas/geom/path_triangulate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "canvas/geom/path_queries.h"
#include "canvas/geom/path_test_util.h"

namespace folivant::canvas {
namespace {

using test_util::ParsePath;

// Signed, positive for counter-clockwise corners, so a triangle with the wrong orientation lowers
// the total and fails the area checks as well.
double area(const std::array<Point, 3>& t) { return t[1].Sub(t[0]).PerpDot(t[2].Sub(t[0])) / 2; }

double totalArea(const Triangulation& tr) {
  double s = 0;
  for (const auto& t : tr.Triangles) s += area(t);
  return s;
}

TEST(Triangulate, SquareGivesTwoTrianglesOverItsCorners) {
  const Triangulation tr = Triangulate(ParsePath("M0 0H1V1H0z"));
  ASSERT_EQ(tr.Triangles.size(), 2u);
  EXPECT_TRUE(tr.Curves.empty());
  for (const auto& t : tr.Triangles) {
    for (Point p : t) EXPECT_TRUE((p.X == 0 || p.X == 1) && (p.Y == 0 || p.Y == 1)) << p.String();
  }
  EXPECT_DOUBLE_EQ(totalArea(tr), 1.0);
}

TEST(Triangulate, HoleStaysEmptyAndSubpathsAreNotBridged) {
  const Path p = ParsePath("M0 0H3V3H0zM1 1V2H2V1z");
  const Triangulation tr = Triangulate(p);
  // 3 × 3 outside less the 1 × 1 hole, which is drawn clockwise against the counter-clockwise
  // outer ring.
  EXPECT_DOUBLE_EQ(totalArea(tr), 8.0);
  for (const auto& t : tr.Triangles) {
    const Point c = t[0].Add(t[1]).Add(t[2]).Div(3);
    EXPECT_FALSE(c.X > 1 && c.X < 2 && c.Y > 1 && c.Y < 2) << c.String();
  }
  // Two squares apart: nothing in the gap.
  EXPECT_DOUBLE_EQ(totalArea(Triangulate(ParsePath("M0 0H1V1H0zM3 0H4V1H3z"))), 2.0);
  // Same-direction overlapping squares fill their union (NonZero).
  EXPECT_DOUBLE_EQ(totalArea(Triangulate(ParsePath("M0 0H2V2H0zM1 1H3V3H1z"))), 7.0);
}

TEST(Triangulate, CurvePieces) {
  const Triangulation tr = Triangulate(ParsePath("M0 0Q3 3 6 0z"));
  ASSERT_EQ(tr.Curves.size(), 1u);
  const auto& c = tr.Curves[0];
  EXPECT_EQ(c[0], (Point{0, 0}));
  EXPECT_NEAR(c[1].X, 2, 1e-12);
  EXPECT_NEAR(c[1].Y, 2, 1e-12);
  EXPECT_NEAR(c[2].X, 4, 1e-12);
  EXPECT_NEAR(c[2].Y, 2, 1e-12);
  EXPECT_EQ(c[3], (Point{6, 0}));
  EXPECT_EQ(c[4], (Point{1, 1}));
  // Only two distinct polygon points: no triangles.
  EXPECT_TRUE(tr.Triangles.empty());

  // Arcs become cubic pieces; the triangles use the end points only.
  const Triangulation arc = Triangulate(ParsePath("M0 0A1 1 0 0 1 2 0L2 -1H0z"));
  EXPECT_FALSE(arc.Curves.empty());
  // Rebuilds the expected polygon from the end point of each cubic piece, so the check does not
  // depend on how many pieces the arc becomes.
  std::vector<Point> poly{{0, 0}};
  for (const auto& piece : arc.Curves) {
    EXPECT_EQ(piece[4], (Point{1, 1}));
    poly.push_back(piece[3]);
  }
  poly.push_back({2, -1});
  poly.push_back({0, -1});
  double want = 0;
  for (size_t i = 0; i < poly.size(); ++i) want += poly[i].PerpDot(poly[(i + 1) % poly.size()]) / 2;
  // The outline runs clockwise, which makes the shoelace sum negative, while the triangles come
  // out counter-clockwise with positive area.
  EXPECT_NEAR(totalArea(arc), std::fabs(want), 1e-12);
}

TEST(Triangulate, FewerThanThreePointsGiveNothing) {
  // The last outline has three points, but they are collinear and enclose nothing.
  for (const char* d : {"", "M1 1", "M0 0L1 1", "M0 0L1 1L2 2z"}) {
    SCOPED_TRACE(d);
    EXPECT_TRUE(Triangulate(ParsePath(d)).Triangles.empty());
  }
}

}  // namespace
}  // namespace folivant::canvas
