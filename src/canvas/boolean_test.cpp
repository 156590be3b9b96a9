/*
 * Tests the boolean operations on paths: settling one operand, and combining two by and, or, not,
 * xor and div. Operands come mostly from SVG path text; results are compared as SVG text or by
 * properties of their rings, where the sign of SignedArea tells an outline (positive) from a hole
 * (negative). Further tests cover operands left unchanged, curves, non-finite input, parallel runs
 * and ray intersections.
 */
#include "canvas/boolean.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/fault.h"

namespace folivant::canvas {
namespace {

// A parse failure is recorded against the test, which then carries on with an empty path.
Path Parse(const std::string& d) {
  auto p = ParseSVGPath(d);
  EXPECT_TRUE(p.has_value()) << d;
  return p ? *p : Path{};
}

// Shoelace area of a flat subpath.
double SignedArea(const Path& p) {
  // Sums the cross products of neighbouring points, the last wrapping round to the first. The
  // square M0 0H2V2H0z gives 8 / 2 = 4, and the same square drawn the other way gives -4. A start
  // point repeated at the end adds zero.
  const auto c = p.Coords();
  double a = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    const Point q = c[i], r = c[(i + 1) % c.size()];
    a += q.X * r.Y - r.X * q.Y;
  }
  return a / 2;
}

// Two squares of side 2 that share the unit square from (1,1) to (2,2), so results are easy to
// work out by hand: and has area 1, or 7, xor 6.
const char* kA = "M0 0H2V2H0z";
const char* kB = "M1 1H3V3H1z";

// Div differs from not in keeping both sides of the cut: kA divided along x = 1 gives its left and
// right halves as separate rings.
TEST(Boolean, OperationsTable) {
  struct Case {
    const char* name;
    pathOp op;
    FillRule rule;
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      {"settle evenodd nested", opSettle, EvenOdd, "M0 0H3V3H0zM1 1H2V2H1z", "", "M0 0H3V3H0zM1 1V2H2V1z"},
      {"settle nonzero nested", opSettle, NonZero, "M0 0H3V3H0zM1 1H2V2H1z", "", "M0 0H3V3H0z"},
      {"settle empty", opSettle, NonZero, "", "", ""},
      {"settle lone moveto", opSettle, NonZero, "M1 1", "", ""},
      {"and", opAND, NonZero, kA, kB, "M1 1H2V2H1z"},
      {"not", opNOT, NonZero, kA, kB, "M0 0H2V1H1V2H0z"},
      {"or", opOR, NonZero, kA, kB, "M0 0H2V1H3V3H1V2H0z"},
      {"xor", opXOR, NonZero, kA, kB, "M0 0H2V1H1V2H0zM1 2H2V1H3V3H1z"},
      {"div", opDIV, NonZero, kA, "M1 -1H3V3H1z", "M0 0H1V2H0zM1 0H2V2H1z"},
      {"and empty second", opAND, NonZero, kA, "", ""},
      {"or empty second", opOR, NonZero, kA, "", kA},
      {"xor empty second", opXOR, NonZero, kA, "", kA},
      {"not empty second", opNOT, NonZero, kA, "", kA},
      {"div empty second", opDIV, NonZero, kA, "", kA},
      {"or empty first", opOR, NonZero, "", kB, kB},
      {"xor empty first", opXOR, NonZero, "", kB, kB},
      {"and empty first", opAND, NonZero, "", kB, ""},
      {"not empty first", opNOT, NonZero, "", kB, ""},
      {"div empty first", opDIV, NonZero, "", kB, ""},
      {"polyline and", opAND, NonZero, "M-1 1H3", kA, "M0 1H2"},
      {"polyline not", opNOT, NonZero, "M-1 1H3", kA, "M-1 1H0M2 1H3"},
      {"polyline settle", opSettle, NonZero, "M-1 1H3", "", "M-1 1H3"},
      // Starting at its leftmost, interior vertex it still comes out as one polyline.
      {"polyline from interior vertex", opSettle, NonZero, "M1 1L0 0L1 -1", "", "M1 1L0 0L1-1"},
      {"shared vertex snapped", opSettle, NonZero, "M0 0H1V1H0zM1.000000001 1H2V2H1z", "",
       "M0 0H1V1H0zM1 1H2V2H1z"},
      {"hole with island", opSettle, EvenOdd, "M0 0H5V5H0zM1 1H4V4H1zM2 2H3V3H2z", "",
       "M0 0H5V5H0zM1 1V4H4V1zM2 2H3V3H2z"},
      // Clockwise input comes out counter-clockwise.
      {"clockwise settle", opSettle, NonZero, "M0 0V1H1V0z", "", "M0 0H1V1H0z"},
      {"overlapping identical", opOR, NonZero, kA, kA, kA},
      {"identical and", opAND, NonZero, kA, kA, kA},
      {"identical xor", opXOR, NonZero, kA, kA, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Paths a, b;
    for (Path& sp : Parse(c.a).Split()) a.push_back(sp);
    for (Path& sp : Parse(c.b).Split()) b.push_back(sp);
    // The comparison is of exact text, so it also fixes each ring's start point, direction and
    // place in the order.
    EXPECT_EQ(bentleyOttmann(a, b, c.op, c.rule).Merge().ToSVG(), c.want);
  }
}

TEST(Boolean, FigureEightGivesTwoCounterClockwiseOutlines) {
  // The edges cross at (1,1) and the two loops turn opposite ways, with windings -1 and +1.
  // Non-zero fills both, and both must come out counter-clockwise.
  const Paths out = Settle(Paths{Parse("M0 0L2 2H0L2 0z")}, NonZero);
  ASSERT_EQ(out.size(), 2u);
  for (const auto& p : out) {
    ASSERT_TRUE(p);
    EXPECT_GT(SignedArea(*p), 0) << p->ToSVG();
  }
}

TEST(Boolean, ListFormsGroupOutlinesWithTheirHoles) {
  // Under even-odd the outer square is filled, the middle one is a hole and the inner one is
  // filled again. The hole belongs to the first path, while the island becomes a path of its own.
  const Paths out = Settle(Paths{Parse("M0 0H5V5H0zM1 1H4V4H1zM2 2H3V3H2z")}, EvenOdd);
  ASSERT_EQ(out.size(), 2u);
  const auto rings = out[0]->Split();
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_GT(SignedArea(rings[0]), 0);
  EXPECT_LT(SignedArea(rings[1]), 0);
  EXPECT_EQ(out[1]->ToSVG(), "M2 2H3V3H2z");
}

TEST(Boolean, OutlinesTouchingThemselvesSplitIntoSimpleRings) {
  // Holes meeting the outline at one vertex (at the outline's very start in
  // the first case): every ring simple, outlines first and counter-clockwise,
  // holes after them clockwise.
  struct Case {
    const char* a;
    const char* b;
  } cases[] = {
      {"M3 5L0 3L0 1L5 6L2 0L0 1z", "M2 6L6 4L6 0L4 0L1 3L0 3z"},
      {"M2 0L2 6L4 6L3 6L1 5L5 6L4 1L3 6z", "M2 5L1 4L1 3L3 3L6 1L1 3L6 0z"},
      {"M0 0H4V4H0z", "M1 0L2 1L3 0V-1H1z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    const Paths out = Or(Paths{Parse(c.a)}, Paths{Parse(c.b)});
    ASSERT_FALSE(out.empty());
    for (const auto& p : out) {
      ASSERT_TRUE(p);
      const auto rings = p->Split();
      ASSERT_FALSE(rings.empty());
      for (size_t i = 0; i < rings.size(); ++i) {
        auto pts = rings[i].Coords();
        // A closing point equal to the start is dropped, or the pairwise check below would take it
        // for a ring touching itself.
        if (pts.size() > 1 && pts.front() == pts.back()) pts.pop_back();
        for (size_t j = 0; j < pts.size(); ++j) {
          for (size_t k = j + 1; k < pts.size(); ++k) EXPECT_NE(pts[j], pts[k]) << p->ToSVG();
        }
        if (i == 0) {
          EXPECT_GT(SignedArea(rings[i]), 0) << p->ToSVG();
        } else {
          EXPECT_LT(SignedArea(rings[i]), 0) << p->ToSVG();
        }
      }
    }
  }
}

TEST(Boolean, OperandsAreNotChanged) {
  // The first operand is a curve, so flattening it in place would show up in the comparisons.
  const Path a = Parse("M0 0C1 1 2 1 3 0z"), b = Parse(kB);
  const Path a0 = a, b0 = b;
  const Paths pa{a}, pb{b};
  (void)Not(a, b);
  (void)Div(pa, pb);
  EXPECT_EQ(a, a0);
  EXPECT_EQ(b, b0);
  ASSERT_TRUE(pa[0] && pb[0]);
  EXPECT_EQ(*pa[0], a0);
  EXPECT_EQ(*pb[0], b0);
}

TEST(Boolean, CurvesAreFlattenedFirst) {
  const Path circle = Parse("M1 0A1 1 0 0 1 -1 0A1 1 0 0 1 1 0z");
  const Path out = And(circle, Parse("M0 -2H2V2H0z"));
  ASSERT_FALSE(out.Empty());
  EXPECT_TRUE(out.IsFlat());
  double area = 0;
  for (const Path& r : out.Split()) area += SignedArea(r);
  // The rectangle keeps the right half of a unit circle, whose area is π/2; the tolerance allows
  // for straight pieces standing in for the arc.
  EXPECT_NEAR(area, M_PI / 2, 0.01);
}

TEST(Boolean, NonFiniteOperandFaultsUnderGuard) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Built from raw records, each with its command at both ends, so that the second point's x can
  // be NaN.
  const Path bad = Path::FromData({MoveToCmd, 0, 0, MoveToCmd, LineToCmd, nan, 1, LineToCmd,
                                   LineToCmd, 1, 0, LineToCmd, CloseCmd, 0, 0, CloseCmd});
  for (auto op : {opSettle, opAND, opOR}) {
    SCOPED_TRACE(op.String());
    // Guard turns the fault into an error whose message starts with the name given here.
    auto r = base::Guard("path operation", [&] {
      return bentleyOttmann(Paths{bad}, Paths{Parse(kB)}, op, NonZero).Merge();
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "path operation panicked: path has NaN or Inf");
  }
}

TEST(Boolean, PathOpString) {
  const char* want[] = {"Settle", "AND", "OR", "NOT", "XOR", "DIV"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ((pathOp{i}).String(), want[i]);
  // A value outside the named operations prints its number.
  EXPECT_EQ((pathOp{9}).String(), "pathOp(9)");
}

TEST(Boolean, ConcurrentSweepsAgree) {
  // Different paths on eight threads at once give what one thread gives.
  std::vector<Path> ps, qs;
  for (int i = 0; i < 8; ++i) {
    Path p;
    p.MoveTo(0, 0);
    for (int k = 1; k <= 12; ++k) {
      // The radius runs through 2, 3, 1 while the angle advances, giving long edges that cross
      // each other; i turns each path differently.
      const double a = k * 2.399963 + i, r = 1 + (k % 3);
      p.LineTo(r * std::cos(a), r * std::sin(a));
    }
    p.Close();
    ps.push_back(p);
    Path q;
    q.MoveTo(-1.5 + 0.1 * i, -1);
    q.LineTo(2, -0.5);
    q.LineTo(0.5, 2);
    q.Close();
    qs.push_back(q);
  }
  // Sized up front so each thread writes only its own slot and needs no lock; got is read only
  // after the joins.
  std::vector<std::string> want(8), got(8);
  for (int i = 0; i < 8; ++i) {
    want[static_cast<size_t>(i)] = Settle(ps[i], NonZero).ToSVG() + "|" + And(ps[i], qs[i]).ToSVG();
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      // Repeating the work makes it likelier that the sweeps really overlap in time.
      for (int n = 0; n < 20; ++n) {
        got[static_cast<size_t>(i)] = Settle(ps[i], NonZero).ToSVG() + "|" + And(ps[i], qs[i]).ToSVG();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(got, want);
}

TEST(Boolean, RayIntersections) {
  const Path sq = Parse("M0 0H2V2H0z");
  Intersections zs = RayIntersections(sq, 1, 1);
  ASSERT_EQ(zs.size(), 1u);
  // The ray to the right from (1,1) leaves through the edge at x = 2, halfway up from (2,0) to
  // (2,2), hence 0.5 and 90°.
  EXPECT_EQ(zs[0].String(), "({2,1} t={NaN,0.5} dir={0°,90°})");
  // From a point on a LineTo: that record has T[0] exactly 0, the others NaN, by x.
  const Path zig = Parse("M0 0H4V2H3V-1H2V2H1z");
  zs = RayIntersections(zig, 2, 1);
  // At height 1 the ray starts on the edge at x = 2 and goes on through those at x = 3 and x = 4.
  ASSERT_GE(zs.size(), 3u);
  EXPECT_EQ(zs[0].T[0], 0.0);
  EXPECT_EQ(zs[0].X, 2.0);
  for (size_t i = 1; i < zs.size(); ++i) {
    EXPECT_TRUE(std::isnan(zs[i].T[0]));
    // Epsilon allows for records whose x differs only by rounding.
    EXPECT_LE(zs[i - 1].X, zs[i].X + Epsilon);
  }
}


}  // namespace
}  // namespace folivant::canvas
