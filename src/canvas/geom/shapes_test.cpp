/*
 * Checks the shape constructors in two ways. Figures whose coordinates are exact are compared as
 * SVG text, including refused sizes, which must give an empty string. Polygons and stars get their
 * vertices from sine and cosine, so they are compared point by point, by angle or by radius, with
 * a small tolerance.
 */
#include "canvas/geom/shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "canvas/geom/rect.h"

namespace folivant::canvas {
namespace {

constexpr double pi = std::numbers::pi;

std::vector<double> AnglesDeg(const Path& p) {
  std::vector<double> out;
  const std::vector<Point> pts = p.Coords();
  // The last coordinate of a closed path repeats its start and is left out. Writing the bound as i
  // + 1 avoids the unsigned wrap of size() - 1 on an empty list.
  for (size_t i = 0; i + 1 < pts.size(); ++i) out.push_back(pts[i].Angle() * 180 / pi);
  return out;
}

TEST(Shapes, Svg) {
  struct Case {
    const char* name;
    Path p;
    const char* want;
  } cases[] = {
      {"rect", Rectangle(10, 5), "M0 0H10V5H0z"},
      {"rect zero", Rectangle(0, 5), ""},
      {"rect tiny", Rectangle(10, 1e-11), ""},
      {"rect mirrored", Rectangle(-10, 5), "M0 0H-10V5H0z"},
      {"rounded zero radius", RoundedRectangle(10, 5, 0), "M0 0H10V5H0z"},
      {"rounded", RoundedRectangle(10, 4, 100), "M0 2A2 2 0 012 0H8A2 2 0 0110 2A2 2 0 018 4H2A2 2 0 010 2z"},
      {"rounded inwards", RoundedRectangle(10, 5, -1), "M0 1A1 1 0 001 0H9A1 1 0 0010 1V4A1 1 0 009 5H1A1 1 0 000 4z"},
      {"ellipse", Ellipse(2, 1), "M2 0A2 1 0 01-2 0A2 1 0 012 0z"},
      {"ellipse zero", Ellipse(0, 1), ""},
      {"circle", Circle(1), "M1 0A1 1 0 01-1 0A1 1 0 011 0z"},
      {"star polygon 4/2", RegularStarPolygon(4, 2, 1, true), ""},
      {"star polygon 5/5", RegularStarPolygon(5, 5, 1, true), ""},
      {"polygon 2", RegularPolygon(2, 1, true), ""},
      {"star zero", StarPolygon(5, 0, 1, true), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.p.ToSVG(), c.want);
  }
}

TEST(Shapes, Polygons) {
  const Path sq = RegularPolygon(4, 1, true);
  const std::vector<Point> v = sq.Coords();
  ASSERT_EQ(v.size(), 5u);
  EXPECT_TRUE(v[0].Equals({0, 1}));
  EXPECT_TRUE(v[1].Equals({-1, 0}));
  EXPECT_TRUE(v[2].Equals({0, -1}));
  EXPECT_TRUE(v[3].Equals({1, 0}));
  // Without up, the start turns by half a step: 90 + 45 = 135 degrees.
  EXPECT_NEAR(RegularPolygon(4, 1, false).Coords()[0].Angle() * 180 / pi, 135, 1e-9);

  const std::vector<double> star = AnglesDeg(RegularStarPolygon(5, 2, 1, true));
  // Each step is 2 * 72 = 144 degrees, so the third vertex is at 378, which reads as 18.
  const double want[] = {90, 234, 18, 162, 306};
  ASSERT_EQ(star.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(star[i], want[i], 1e-9);
  EXPECT_EQ(RegularStarPolygon(6, 2, 1, true).Coords().size(), 4u);  // a triangle, closed

  const Path s = StarPolygon(5, 2, 1, true);
  const std::vector<Point> pts = s.Coords();
  ASSERT_EQ(pts.size(), 11u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_NEAR(pts[i].Length(), i % 2 == 0 ? 2.0 : 1.0, 1e-12);
    // The expected angle passes a full turn (414 degrees at i = 9), so the difference is taken
    // modulo 2 pi.
    EXPECT_NEAR(std::remainder(pts[i].Angle() - (pi / 2 + i * pi / 5), 2 * pi), 0, 1e-9);
  }
}

TEST(Shapes, RectToPath) {
  EXPECT_EQ((Rect{1, 2, 4, 6}).ToPath().ToSVG(), "M1 2H4V6H1z");
  // Zero width is refused by Rectangle, and translating the empty path must leave it empty.
  EXPECT_TRUE((Rect{1, 2, 1, 6}).ToPath().Empty());
}

}  // namespace
}  // namespace folivant::canvas
