/*
 * Checks the operations that rewrite a whole path: affine and pointwise transforms, segment
 * replacement, splitting, reversal and comparison. Inputs are mostly parsed from SVG strings, and
 * results are compared with another parsed path or with the raw array behind Data(). That array
 * holds a command's code both before and after its values, so a MoveTo or LineTo takes four
 * numbers and an arc eight. The transforms change the path in place, while replace, Split and
 * Reverse are checked through the paths they return.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <vector>

#include "base/fault.h"
#include "canvas/geom/path.h"
#include "canvas/geom/path_test_util.h"

namespace folivant::canvas {
namespace {

using test_util::ParsePath;

constexpr double pi = std::numbers::pi;
using D = std::vector<double>;

// A counter-clockwise half circle of radius 1 from (1, 0) to (−1, 0).
Path HalfCircle() {
  Path p;
  p.MoveTo(1, 0);
  p.ArcTo(1, 1, 0, false, true, -1, 0);
  return p;
}

TEST(PathTransform, ArcsStayArcs) {
  struct Case {
    const char* name;
    Matrix m;
    // phi is in radians, and −1 means its exact value is not checked. flags is 2 for sweep alone
    // and 0 for neither flag, so the mirror case expects the arc's direction to flip.
    double rx, ry, phi, flags;
  } cases[] = {
      {"scale 2 1", Identity.Scale(2, 1), 2, 1, 0, 2},
      {"scale 1 2", Identity.Scale(1, 2), 2, 1, pi / 2, 2},
      {"mirror", Identity.Scale(1, -1), 1, 1, 0, 0},
      {"rotate", Identity.Rotate(30), 1, 1, -1, 2},  // circle: rotation irrelevant
      {"translate", Identity.Translate(5, 0), 1, 1, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Path p = HalfCircle();
    Path& same = p.Transform(c.m);
    EXPECT_EQ(&same, &p);
    const D& d = p.Data();
    // Four values of MoveTo, then the arc: code at 4, radii at 5 and 6, angle at 7, flags at 8 and
    // end point at 9 and 10.
    ASSERT_EQ(d.size(), 12u);
    EXPECT_EQ(d[4], ArcToCmd);
    EXPECT_NEAR(d[5], c.rx, 1e-12);
    EXPECT_NEAR(d[6], c.ry, 1e-12);
    if (c.phi >= 0) {
      EXPECT_NEAR(d[7], c.phi, 1e-12);
    }
    // The larger radius is stored first and the angle lies in [0, π), so scaling by (1, 2) gives
    // radii 2 and 1 at π/2 instead of 1 and 2 at 0.
    EXPECT_GE(d[7], 0.0);
    EXPECT_LT(d[7], pi);
    EXPECT_EQ(d[8], c.flags);
    const Point end = c.m.Dot({-1, 0});
    EXPECT_TRUE(Point(d[9], d[10]).Equals(end));
  }
}

TEST(PathTransform, ShearGivesTheTrueEllipse) {
  Path p = HalfCircle();
  const Matrix m = Identity.Shear(1, 0);
  p.Transform(m);
  const D& d = p.Data();
  const double rx = d[5], ry = d[6], phi = d[7];
  EXPECT_GE(rx, ry);
  EXPECT_GE(phi, 0.0);
  EXPECT_LT(phi, pi);
  // Axes of the image of the unit circle under (1 1; 0 1): the singular
  // values, golden ratio and its inverse.
  EXPECT_NEAR(rx, (1 + std::sqrt(5.0)) / 2, 1e-12);
  EXPECT_NEAR(ry, (std::sqrt(5.0) - 1) / 2, 1e-12);
  // Points of the sheared circle lie on the stored ellipse (centre at origin).
  for (double t = 0; t < 2 * pi; t += 0.3) {
    const Point q = m.Dot({std::cos(t), std::sin(t)});
    // Turning q back by phi lines the ellipse's axes up with x and y, where the plain equation
    // x²/rx² + y²/ry² = 1 applies.
    const Point local = q.Rot(-phi, {0, 0});
    EXPECT_NEAR(local.X * local.X / (rx * rx) + local.Y * local.Y / (ry * ry), 1.0, 1e-9);
  }
}

// Scaling x by 0 squashes the circle onto a line, which no ellipse with two positive radii
// describes, so cubics must take the arc's place. The walk strides by cmdLen because a coordinate
// may equal a command code.
TEST(PathTransform, SingularMatrixTurnsArcsIntoCubics) {
  Path p;
  p.MoveTo(0, 0);
  p.ArcTo(1, 1, 0, false, true, 2, 0);
  p.LineTo(3, 3);
  p.Transform(Identity.Scale(0, 1));
  EXPECT_TRUE(p.Sane());
  for (size_t i = 0; i < p.Data().size(); i += cmdLen(p.Data()[i])) EXPECT_NE(p.Data()[i], ArcToCmd);
  EXPECT_EQ(p.Data()[4], CubeToCmd);
  EXPECT_TRUE(p.Pos().Equals({0, 3}));
}

// Each call acts on the result of the one before and about the origin: (6, 1) after the
// translation scales to (12, 3). Rotate takes degrees.
TEST(PathTransform, Shorthands) {
  Path p = ParsePath("M0 0L1 0L1 1z");
  EXPECT_EQ(&p.Translate(5, 0), &p);
  EXPECT_TRUE(p.Equals(ParsePath("M5 0L6 0L6 1z")));
  p.Scale(2, 3);
  EXPECT_TRUE(p.Equals(ParsePath("M10 0L12 0L12 3z")));
  Path r = ParsePath("M1 0L2 0");
  r.Rotate(90);
  EXPECT_TRUE(r.Equals(ParsePath("M0 1L0 2")));
}

// Control points go through the function as well as end points: (1, 1) becomes (2, 2). An arc
// faults even for the identity, since an arbitrary function need not map an ellipse to an ellipse.
TEST(PathTransform, TransformFunc) {
  Path p = ParsePath("M0 0Q1 1 2 0C3 1 4 1 5 0z");
  p.TransformFunc([](Point q) { return Point{q.X * 2, q.Y + 1}; });
  EXPECT_TRUE(p.Equals(ParsePath("M0 1Q2 2 4 1C6 2 8 2 10 1z")));
  Path arc = HalfCircle();
  try {
    arc.TransformFunc([](Point q) { return q; });
    ADD_FAILURE() << "no fault";
  } catch (const base::Fault& f) {
    EXPECT_EQ(f.Message(), "not implemented");
  }
}

TEST(PathTransform, ReplaceWalk) {
  const Path src = ParsePath("M0 0L10 0L10 10z");
  // A replacement bulging out mid-line; the walk ends each piece exactly at
  // the segment's end and closes a replaced Close.
  Path out = src.replace(
      [](Point a, Point b) -> std::optional<Path> {
        Path q;
        q.MoveTo(a.X, a.Y);
        // For (0, 0) to (10, 0) the midpoint (5, 0) moves one unit along (0, −1) to (5, −1). q
        // stops there and not at b, which leaves the line to b for the walk to add.
        const Point m = a.Interpolate(b, 0.5).Add(b.Sub(a).Rot90CW().Norm(1));
        q.LineTo(m.X, m.Y);
        return q;
      },
      nullptr, nullptr, nullptr);
  EXPECT_EQ(src, ParsePath("M0 0L10 0L10 10z"));  // unchanged
  // The closing side from (10, 10) to (0, 0) has the unit normal (−h, h), which puts its bulge at
  // (5 − h, 5 + h).
  const double h = std::sqrt(0.5);
  EXPECT_TRUE(out.Equals(Path::FromData(D{1, 0, 0, 1, 2, 5, -1, 2, 2, 10, 0, 2, 2, 11, 5, 2, 2, 10,
                                          10, 2, 2, 5 - h, 5 + h, 2, 32, 0, 0, 32})))
      << out.ToSVG();
  const Path none = src.replace(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(none, src);
}

TEST(PathTransform, Split) {
  Path two = ParsePath("M0 0H1V1z M5 5H6V6z");
  std::vector<Path> parts = two.Split();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], ParsePath("M0 0H1V1z"));
  EXPECT_EQ(parts[1], ParsePath("M5 5H6V6z"));
  // A MoveTo with nothing drawn after it yields no part of its own.
  Path trailing = ParsePath("M0 0H1");
  trailing.MoveTo(7, 7);
  EXPECT_EQ(trailing.Split().size(), 1u);
  EXPECT_TRUE(Path().Split().empty());
}

// Subpaths come out in reverse order. Cubic control points swap, an arc's sweep flag flips, and a
// closed subpath keeps its start: the old closing line is drawn first, as in L1 1 V0 z.
TEST(PathTransform, Reverse) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"M0 0H1V1H0z", "M0 0V1H1V0z"},
      {"M0 0L1 1L2 0", "M2 0L1 1L0 0"},
      {"M0 0C1 1 2 1 3 0", "M3 0C2 1 1 1 0 0"},
      {"M0 0Q1 1 2 0", "M2 0Q1 1 0 0"},
      {"M1 0A1 1 0 0 1 -1 0", "M-1 0A1 1 0 0 0 1 0"},
      {"M0 0H1V1z M5 5H6", "M6 5H5M0 0L1 1V0z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const Path r = ParsePath(c.in).Reverse();
    EXPECT_TRUE(r.Equals(ParsePath(c.want))) << r.ToSVG();
  }
  Path lone;
  lone.MoveTo(3, 3);
  EXPECT_EQ(lone.Reverse(), lone);
  // A closed outline keeps its start and stays closed under double reversal.
  const Path sq = ParsePath("M0 0H1V1H0z");
  EXPECT_TRUE(sq.Reverse().Reverse().Equals(sq));
}

// Same also accepts the opposite drawing direction, which Equals does not.
TEST(PathTransform, SameAndIsFlat) {
  EXPECT_TRUE(ParsePath("M0 0L1 0L1 1").Same(ParsePath("M1 1L1 0L0 0")));
  EXPECT_FALSE(ParsePath("M0 0L1 0L1 1").Equals(ParsePath("M1 1L1 0L0 0")));
  EXPECT_FALSE(ParsePath("M0 0L1 0").Same(ParsePath("M0 0L1 0L1 1")));
  EXPECT_TRUE(ParsePath("M0 0H1V1H0z").Same(ParsePath("M0 0H1V1H0z")));
  EXPECT_TRUE(Path().IsFlat());
  EXPECT_TRUE(ParsePath("M0 0H1V1z").IsFlat());
  EXPECT_FALSE(ParsePath("M0 0Q1 1 2 0").IsFlat());
}

TEST(PathTransform, SegmentsWarnEachCall) {
  const Path p = ParsePath("M1 1L2 2");
  testing::internal::CaptureStderr();
  const std::vector<Segment> segs = p.Segments();
  const std::string warned = testing::internal::GetCapturedStderr();
  EXPECT_EQ(warned.rfind("WARNING: ", 0), 0u);
  EXPECT_EQ(std::count(warned.begin(), warned.end(), '\n'), 1);
  // The MoveTo yields a segment too, from the origin to (1, 1), so the line is at index 1, as is
  // the arc below.
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0].Start, (Point{0, 0}));
  EXPECT_EQ(segs[0].End, (Point{1, 1}));
  EXPECT_EQ(segs[1].Start, (Point{1, 1}));
  testing::internal::CaptureStderr();
  const std::vector<Segment> arc = ParsePath("M0 0A2 1 30 1 0 3 3").Segments();
  (void)testing::internal::GetCapturedStderr();
  ASSERT_EQ(arc.size(), 2u);
  const Segment::ArcParams a = arc[1].Arc();
  // Rot is in degrees here, unlike the radians in the path's data.
  EXPECT_NEAR(a.Rot, 30, 1e-9);
  EXPECT_TRUE(a.Large);
  EXPECT_FALSE(a.Sweep);
}

}  // namespace
}  // namespace folivant::canvas
