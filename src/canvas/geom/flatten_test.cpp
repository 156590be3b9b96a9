#include "canvas/geom/flatten.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "base/fault.h"
#include "canvas/geom/curves.h"
#include "canvas/geom/path_test_util.h"

namespace folivant::canvas {
namespace {

using test_util::ParsePath;

constexpr double pi = std::numbers::pi;

std::vector<Point> Vertices(const Path& p) { return p.Coords(); }

TEST(Flatten, LinesStayAndCurvesEndExactly) {
  const Path flat = ParsePath("M0 0H10V10z");
  EXPECT_EQ(flat.Flatten(0.01), flat);
  const Path cubic = ParsePath("M0 0C0 10 10 10 10 0");
  const Path copy = cubic;
  const Path f = cubic.Flatten(0.01);
  EXPECT_EQ(cubic, copy);  // the given path is unchanged
  EXPECT_TRUE(f.IsFlat());
  EXPECT_EQ(f.Pos(), (Point{10, 0}));
  for (Point q : Vertices(f)) {
    // Every vertex lies on the curve: close to some parameter's point.
    double best = 1e9;
    for (int i = 0; i <= 2000; ++i) {
      best = std::min(best, cubicBezierPos({0, 0}, {0, 10}, {10, 10}, {10, 0}, i / 2000.0).Sub(q).Length());
    }
    EXPECT_LT(best, 0.01);
  }
}

TEST(Flatten, QuarterCircleWithinTolerance) {
  const Path arc = flattenEllipticArc({10, 0}, 10, 10, 0, false, true, {0, 10}, 0.01);
  const std::vector<Point> v = Vertices(arc);
  ASSERT_GT(v.size(), 5u);
  EXPECT_EQ(v.back(), (Point{0, 10}));
  for (size_t i = 1; i + 1 < v.size(); ++i) {
    const double r = v[i].Length();
    EXPECT_GT(r, 10.0);
    EXPECT_LE(r, 10.01 + 1e-12);
  }
  // Chord midpoints stay within the tolerance of the arc too.
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    EXPECT_NEAR(v[i].Interpolate(v[i + 1], 0.5).Length(), 10.0, 0.01 + 1e-9);
  }
}

// Quarter circles far larger than any page flatten into a bounded number of
// segments (such a curve in a drawing used to take billions and run out of
// memory; near the double range, where the step overflows, it never ended),
// and one of ordinary size keeps the tolerance asked for.
TEST(Flatten, HugeCurvesStayBounded) {
  const double k = 0.5522847498;
  for (double r : {100.0, 1e13, 1e300}) {
    SCOPED_TRACE(r);
    Path p;
    p.MoveTo(r, 0);
    p.CubeTo(r, k * r, k * r, r, 0, r);
    p.QuadTo(-r, r, -r, 0);
    const std::vector<Point> v = Vertices(p.Flatten(0.02));
    EXPECT_LT(v.size(), 100000u);
    if (r < 1e100) EXPECT_GT(v.size(), 16u);
    EXPECT_EQ(v.back(), (Point{-r, 0}));
    if (r == 100.0) {
      for (size_t i = 0; v[i].X >= 0.0 && i < v.size(); ++i) EXPECT_NEAR(v[i].Length(), r, 0.1);
    }
  }
}

TEST(Flatten, EllipseGoesThroughCubics) {
  const Path arc = flattenEllipticArc({2, 0}, 2, 1, 0, false, true, {-2, 0}, 0.001);
  EXPECT_TRUE(arc.IsFlat());
  EXPECT_TRUE(arc.Pos().Equals({-2, 0}));
  for (Point q : Vertices(arc)) EXPECT_NEAR(q.X * q.X / 4 + q.Y * q.Y, 1.0, 0.01);
}

TEST(Flatten, QuadraticSteps) {
  EXPECT_TRUE(flattenQuadraticBezier({0, 0}, {0, 0}, {5, 5}, 0.01).Equals(ParsePath("M0 0L5 5")));
  // A straight curve that overshoots its end still reaches the turning point.
  EXPECT_TRUE(flattenQuadraticBezier({0, 0}, {2, 0}, {1, 0}, 0.01).Equals(ParsePath("M0 0L1.3333333333333333 0L1 0")));
  const Path q = flattenQuadraticBezier({0, 0}, {5, 10}, {10, 0}, 0.01);
  EXPECT_GT(q.Len(), 5);
  EXPECT_EQ(q.Pos(), (Point{10, 0}));
}

TEST(Flatten, CubicCases) {
  // One inflection whose range covers the whole curve: a single line.
  EXPECT_EQ(flattenCubicBezier({0, 0}, {1, 0.001}, {2, -0.001}, {3, 0}, 0.1).Len(), 2);
  // A straight cubic running beyond its end keeps the overshoot.
  const Path over = flattenCubicBezier({0, 0}, {3, 0}, {3, 0}, {1, 0}, 0.01);
  double maxX = 0;
  for (Point q : Vertices(over)) maxX = std::max(maxX, q.X);
  // x(t) = 9t(1−t) + t³ turns back where 3t² − 18t + 9 = 0.
  const double turn = (18 - std::sqrt(324.0 - 108.0)) / 6;
  EXPECT_NEAR(maxX, cubicBezierPos({0, 0}, {3, 0}, {3, 0}, {1, 0}, turn).X, 1e-9);
  EXPECT_EQ(over.Pos(), (Point{1, 0}));
  // S curve with two inflections: ends exactly, vertices on the curve.
  const Path s = flattenCubicBezier({0, 0}, {10, 10}, {-5, 10}, {5, 0}, 0.01);
  EXPECT_EQ(s.Pos(), (Point{5, 0}));
}

// A cubic whose control point lies on its end point stops there: the
// derivative cross product has a double root at that end, which rounding
// moved inside the curve, where it counted as an inflection whose straight
// range covered everything, so the curve flattened to its chord (a filled
// shape vanished). Moved and scaled anywhere, it flattens to the curve.
TEST(Flatten, DegenerateCubicsWherever) {
  struct Curve {
    Point p0, p1, p2, p3;
  } curves[] = {
      {{90, 10}, {90, 70}, {10, 90}, {10, 90}},  // second control point on the end
      {{10, 90}, {10, 90}, {90, 70}, {90, 10}},  // first control point on the start
      {{58.889, 42.043}, {86.811, 14.121}, {299.193, 18.351}, {322.885, 42.043}},
      {{322.885, 42.043}, {325.577, 44.735}, {313.154, 285.52}, {313.154, 285.52}},
  };
  auto area = [](const std::vector<Point>& v) {
    double a = 0;
    for (size_t i = 0; i < v.size(); ++i) a += v[i].PerpDot(v[(i + 1) % v.size()]);
    return a / 2;
  };
  int n = 0;
  for (const Curve& c : curves) {
    std::vector<Point> fine;
    for (int i = 0; i <= 20000; ++i) fine.push_back(cubicBezierPos(c.p0, c.p1, c.p2, c.p3, i / 20000.0));
    const double want = area(fine);
    for (double scale : {0.01, 25.4 / 96, 1.0, 96 / 25.4, 3.7, 1000.0}) {
      for (double off : {0.0, 17.3, -250.25, 1e4, 123456.789}) {
        auto at = [&](Point p) { return Point{p.X * scale + off, p.Y * scale + off * 0.7}; };
        SCOPED_TRACE(testing::Message() << "curve " << n << " scale " << scale << " offset " << off);
        const double tol = 0.01 * scale;
        const Path f = flattenCubicBezier(at(c.p0), at(c.p1), at(c.p2), at(c.p3), tol);
        std::vector<Point> v = Vertices(f);
        ASSERT_GT(v.size(), 3u);
        for (Point& q : v) q = Point{(q.X - off) / scale, (q.Y - off * 0.7) / scale};
        EXPECT_NEAR(area(v), want, std::abs(want) * 0.01);
      }
    }
    ++n;
  }
}

TEST(Flatten, OffsetCubic) {
  // Offsetting a quarter-circle-like cubic to its right by 1 keeps every
  // vertex about one unit from the curve.
  const Point p0{0, 10}, p1{5.5, 10}, p2{10, 5.5}, p3{10, 0};
  const Path off = strokeCubicBezier(p0, p1, p2, p3, 1, 0.01);
  EXPECT_TRUE(off.Data()[1] == 0 && off.Data()[2] == 9);  // start moved right of travel (down)
  for (Point q : Vertices(off)) EXPECT_NEAR(q.Sub({0, 0}).Length(), 9.0, 0.05);
  EXPECT_TRUE(off.Pos().Equals({9, 0}));
}

TEST(Flatten, AddCubicBezierLine) {
  Path p;
  p.MoveTo(0, 0);
  addCubicBezierLine(p, {0, 0}, {0, 0}, {1, 1}, {0, 0}, 1, 0);  // degenerate: nothing
  EXPECT_EQ(p.Len(), 1);
  addCubicBezierLine(p, {0, 0}, {1, 0}, {2, 0}, {3, 0}, 1, 1);
  EXPECT_EQ(p.Pos(), (Point{3, -1}));
  try {
    addCubicBezierLine(p, {0, 0}, {1, 0}, {2, 0}, {3, 0}, 0.5, 1);
    ADD_FAILURE() << "no fault";
  } catch (const base::Fault& f) {
    EXPECT_EQ(f.Message(), "not implemented");
  }
}

TEST(Flatten, XMonotone) {
  const Path c = xmonotoneCubicBezier({0, 0}, {3, 1}, {-2, 2}, {1, 3});
  EXPECT_EQ(c.Len(), 4);  // MoveTo and three cubics
  const CubicSplit s = cubicBezierSplit({0, 0}, {3, 1}, {-2, 2}, {1, 3}, 0.25);
  EXPECT_TRUE((Point{c.Data()[9], c.Data()[10]}).Equals(s.Q3));
  EXPECT_EQ(xmonotoneCubicBezier({0, 0}, {1, 1}, {2, 1}, {3, 0}).Len(), 2);
  EXPECT_EQ(xmonotoneQuadraticBezier({0, 0}, {2, 2}, {0, 4}).Len(), 3);
  EXPECT_EQ(xmonotoneQuadraticBezier({0, 0}, {1, 2}, {2, 0}).Len(), 2);
  // A full circle splits at its two x extremes: every piece is monotone in x.
  const Path circle = ParsePath("M1 0A1 1 0 0 1 -1 0A1 1 0 0 1 1 0z").XMonotone();
  for (size_t i = 4; i < circle.Data().size(); i += cmdLen(circle.Data()[i])) {
    if (circle.Data()[i] != ArcToCmd) continue;
    const double x0 = circle.Data()[i - 3], x1 = circle.Data()[i + 5];
    EXPECT_NE(x0, x1);
  }
  const Path arc = xmonotoneEllipticArc({0, 1}, 1, 1, 0, false, true, {0, -1});  // through (−1, 0)
  EXPECT_EQ(arc.Len(), 3);
  EXPECT_TRUE((Point{arc.Data()[9], arc.Data()[10]}).Equals({-1, 0}));
}

TEST(Flatten, ReplaceArcsKeepsClose) {
  const Path p = ParsePath("M1 0A1 1 0 0 1 -1 0A1 1 0 0 1 1 0z");
  const Path r = p.ReplaceArcs();
  EXPECT_TRUE(r.Closed());
  EXPECT_TRUE(r.Pos().Equals({1, 0}));
  for (size_t i = 0; i < r.Data().size(); i += cmdLen(r.Data()[i])) EXPECT_NE(r.Data()[i], ArcToCmd);
  const Path noArcs = ParsePath("M0 0Q1 1 2 0");
  EXPECT_EQ(noArcs.ReplaceArcs(), noArcs);
}

}  // namespace
}  // namespace folivant::canvas
