/*
 * Checks the stroker, the offsetter and the joiners, comparing SVG text or path data where the
 * outline is exact, and area, bounds or windings where curves make it approximate. Corner builds
 * the pair of edges that a joiner extends, so joins can be run without a whole stroke, and
 * CountingJoiner records when a miter hands over to its gap joiner. Several tests run one input
 * with and without ScopedSkipStrokeSettle to tell the raw outline from the settled one. That
 * switch holds for a scope on one thread, so strokes made before the guard in a block are settled
 * and those after it are raw.
 */
#include "canvas/geom/stroke.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "canvas/geom/path_queries.h"
#include "canvas/geom/path_test_util.h"

namespace folivant::canvas {
namespace {

using test_util::ParsePath;

// Used as both edge radii in Corner::join, where the edges are straight, and also as a bad stroke
// width and as a miter limit.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Signed area enclosed (counter-clockwise positive), from a fine flattening.
double area(const Path& p) {
  // Shoelace sum: each pair of neighbouring points adds twice a signed triangle. The
  // counter-clockwise unit square gives 0 + 1 + 1 + 0 = 2, halved to 1. A hole running the other
  // way subtracts itself.
  double a = 0;
  for (const Path& sp : p.Flatten(1e-5).Split()) {
    const std::vector<Point> c = sp.Coords();
    for (size_t i = 0; i < c.size(); ++i) {
      // The modulo closes the ring. Where the last point repeats the first, the extra term is the
      // cross product of a point with itself, which is 0.
      const Point u = c[i], v = c[(i + 1) % c.size()];
      a += u.X * v.Y - v.X * u.Y;
    }
  }
  return a / 2;
}

// A gap joiner that only counts its calls (and bevels).
class CountingJoiner final : public Joiner {
 public:
  void Join(Path& rhs, Path& lhs, double hw, Point pivot, Point n0, Point n1, double r0,
            double r1) const override {
    ++calls;
    // Still bevels, so both edges reach the next segment as they would with a real gap joiner.
    BevelJoin()->Join(rhs, lhs, hw, pivot, n0, n1, r0, r1);
  }
  std::string String() const override { return "Counting"; }
  // Mutable because Join is const. It is a plain int, so one joiner must not be run from two
  // threads.
  mutable int calls = 0;
};

// The edges of a corner at the origin: arriving heading east, leaving at
// the given angle (radians, counter-clockwise), half width hw.
struct Corner {
  Point n0, n1;
  Path rhs, lhs;
  Corner(double turn, double hw) : Corner(PolarPoint(turn, 1), hw) {}
  Corner(Point leaving, double hw) {
    // The normals point to the right of travel: heading east gives (0, -hw). So rhs starts at n0
    // and lhs at -n0, and on a left turn rhs is the outer edge.
    n0 = Point{1, 0}.Rot90CW().Norm(hw);
    n1 = leaving.Rot90CW().Norm(hw);
    rhs.MoveTo(n0.X, n0.Y);
    lhs.MoveTo(-n0.X, -n0.Y);
  }
  void join(const Joiner& j, double hw) { j.Join(rhs, lhs, hw, {}, n0, n1, kNaN, kNaN); }
};

TEST(Stroke, Outlines) {
  struct Row {
    double w;
    const char* cap;
    const char* join;
    const char* path;
    const char* want;
    const char* unsettled;  // before settling (the inner bend already repaired)
  };
  // The square cap row shows settling move the start point, from (11, -1) to (-1, -1), without
  // changing the shape. The last row shows that a negative width draws the same outline as the
  // positive one.
  const Row rows[] = {
      {2, "butt", "miter", "M0 0L10 0", "M0-1H10V1H0z", "M0-1H10V1H0z"},
      {2, "square", "miter", "M0 0L10 0", "M-1-1H11V1H-1z", "M11-1V1H-1V-1z"},
      {2, "butt", "miter", "M0 0L10 0L10 10", "M0-1H11V10H9V1H0z", "M0-1H11V10H9V1H0z"},
      {2, "butt", "arcs", "M0 0L10 0L10 10", "M0-1H11V10H9V1H0z", "M0-1H11V10H9V1H0z"},
      {2, "butt", "bevel", "M0 0L10 0L10 10", "M0-1H10L11 0V10H9V1H0z", "M0-1H10L11 0V10H9V1H0z"},
      {-2, "butt", "miter", "M0 0L10 0", "M0-1H10V1H0z", "M0-1H10V1H0z"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.path) + " " + r.cap + " " + r.join);
    const auto cap = std::string(r.cap) == "butt" ? ButtCap() : SquareCap();
    const auto join = std::string(r.join) == "miter"  ? MiterJoin()
                      : std::string(r.join) == "arcs" ? ArcsJoin()
                                                      : BevelJoin();
    EXPECT_EQ(Stroke(ParsePath(r.path), r.w, cap, join, Tolerance).ToSVG(), r.want);
    // Lives to the end of this loop pass only, so the first stroke of the next row is settled
    // again.
    ScopedSkipStrokeSettle skip;
    EXPECT_EQ(Stroke(ParsePath(r.path), r.w, cap, join, Tolerance).ToSVG(), r.unsettled);
  }
}

TEST(Stroke, DefaultsAreButtAndMiter) {
  // The corners turn by about 76 and 118 degrees, with miter ratios near 1.27 and 1.94. Both are
  // under the limit of 4, so a bevel default would give a different outline.
  const Path p = ParsePath("M0 0L10 0L12 8L0 5");
  EXPECT_EQ(Stroke(p, 1.5).ToSVG(), Stroke(p, 1.5, ButtCap(), MiterJoin(), Tolerance).ToSVG());
}

TEST(Stroke, RoundCapAddsHalfCircles) {
  // Settling flattens to Tolerance, so the settled area is a little short.
  const Path out = Stroke(ParsePath("M0 0L10 0"), 2, RoundCap(), MiterJoin(), Tolerance);
  // A strip of 10 by 2 plus two half circles of radius 1.
  EXPECT_NEAR(area(out), 20 + std::numbers::pi, 0.05);
  ScopedSkipStrokeSettle skip;
  const Path raw = Stroke(ParsePath("M0 0L10 0"), 2, RoundCap(), MiterJoin(), Tolerance);
  EXPECT_EQ(raw.ToSVG(), "M10-1A1 1 0 0110 1H0A1 1 0 010-1z");
  EXPECT_NEAR(area(raw), 20 + std::numbers::pi, 1e-4);
  const Rect b = Bounds(raw);
  EXPECT_NEAR(b.X0, -1, 1e-9);
  EXPECT_NEAR(b.X1, 11, 1e-9);
}

TEST(Stroke, ClosedSubpathFillsTheRingEitherWay) {
  for (const char* d : {"M0 0H10V10H0z", "M0 0V10H10V0z"}) {
    SCOPED_TRACE(d);
    const Path p = ParsePath(d);
    {
      // The inner block ends the guard before the settled stroke below is made.
      ScopedSkipStrokeSettle skip;
      const Path raw = Stroke(p, 2, nullptr, nullptr, Tolerance);
      EXPECT_EQ(WindingsAt(raw, 5, 0).first, 1);     // on the ring
      // The two contours must run in opposite directions: only then do their windings cancel to 0
      // here, whichever way the source path runs.
      EXPECT_EQ(WindingsAt(raw, 5, 5).first, 0);     // inside the inner edge
      EXPECT_EQ(WindingsAt(raw, 5, -3).first, 0);    // outside
    }
    const Path settled = Stroke(p, 2, nullptr, nullptr, Tolerance);
    // Half the width goes to each side, so the ring lies between squares of side 12 and 8.
    EXPECT_NEAR(area(settled), 144 - 64, 1e-9);
    EXPECT_FALSE(ContainsPoint(settled, 5, 5, NonZero));
    EXPECT_TRUE(ContainsPoint(settled, 5, 0.5, NonZero));
  }
}

TEST(Stroke, ReversalBevelsEvenWithMiter) {
  Path p;
  p.MoveTo(0, 0);
  p.LineTo(10, 0);
  p.LineTo(0, 0);
  const Path out = Stroke(p, 2, ButtCap(), MiterJoin(), Tolerance);
  // A turn of 180 degrees puts the miter tip at infinity, since cos(90°) is 0. The bevel ends flat
  // at x = 10, and settling counts the strip, covered there and back, once: 10 by 2.
  EXPECT_NEAR(Bounds(out).X1, 10, 1e-9);
  EXPECT_NEAR(area(out), 20, 1e-9);
}

TEST(Stroke, ZeroLengthSubpathsDrawNothing) {
  const Path lone = ParsePath("M3 4");
  // Each command value stands on both sides of its point. This is a move to (1, 1), a line to the
  // same place and a close there, so no segment has a direction to aim a cap by.
  const Path raw = Path::FromData({MoveToCmd, 1, 1, MoveToCmd, LineToCmd, 1, 1, LineToCmd,
                                   CloseCmd, 1, 1, CloseCmd});
  for (const auto& cap : {ButtCap(), RoundCap(), SquareCap()}) {
    SCOPED_TRACE(cap->String());
    EXPECT_EQ(Stroke(lone, 2, cap, nullptr, Tolerance).ToSVG(), "");
    EXPECT_EQ(Stroke(raw, 2, cap, nullptr, Tolerance).ToSVG(), "");
    ScopedSkipStrokeSettle skip;
    EXPECT_EQ(Stroke(raw, 2, cap, nullptr, Tolerance).ToSVG(), "");
  }
}

TEST(Stroke, CurvedEdgesStayWithinTolerance) {
  // A quarter circle as a cubic and as an arc, stroked 2 wide: the ring
  // between radii 9 and 11 over a quarter turn.
  const double want = std::numbers::pi / 4 * (121 - 81);
  // Settling would flatten the arcs and cost more area than the tight bounds below allow.
  ScopedSkipStrokeSettle skip;
  EXPECT_NEAR(area(Stroke(ParsePath("M10 0A10 10 0 0 1 0 10"), 2, nullptr, nullptr, Tolerance)), want,
              1e-3);
  // With control points at this distance along the tangents the cubic follows the quarter circle
  // closely but not exactly, so its bound is wider than the arc's.
  const double k = 0.5522847498 * 10;
  Path cube;
  cube.MoveTo(10, 0);
  cube.CubeTo(10, k, k, 10, 0, 10);
  EXPECT_NEAR(area(Stroke(cube, 2, nullptr, nullptr, 0.001)), want, 0.01);
}

TEST(Stroke, NonFiniteWidthDrawsNothing) {
  EXPECT_EQ(Stroke(ParsePath("M0 0H10"), std::numeric_limits<double>::infinity()).ToSVG(), "");
  EXPECT_EQ(Stroke(ParsePath("M0 0H10"), kNaN).ToSVG(), "");
}

TEST(Stroke, SettleSwitchBelongsToItsThread) {
  // Two overlapping subpaths: settled they merge, unsettled they stay apart.
  const Path p = ParsePath("M0 0H10M5 0H15");
  const std::string settled = Stroke(p, 2).ToSVG();
  std::string raw;
  {
    ScopedSkipStrokeSettle skip;
    raw = Stroke(p, 2).ToSVG();
  }
  // If both outlines were equal, the comparisons in the threads could not notice a switch leaking
  // from one to the other.
  ASSERT_NE(settled, raw);
  EXPECT_FALSE(SkipStrokeSettle());

  // Atomic because both threads add to it. It is checked once, after both have been joined.
  std::atomic<int> bad{0};
  std::thread skipping([&] {
    ScopedSkipStrokeSettle skip;
    for (int k = 0; k < 200; ++k) {
      if (Stroke(p, 2).ToSVG() != raw) ++bad;
    }
  });
  std::thread normal([&] {
    for (int k = 0; k < 200; ++k) {
      if (Stroke(p, 2).ToSVG() != settled) ++bad;
    }
  });
  skipping.join();
  normal.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(ScopedSkipStrokeSettle, RestoresThePreviousValue) {
  EXPECT_FALSE(SkipStrokeSettle());
  {
    ScopedSkipStrokeSettle outer;
    EXPECT_TRUE(SkipStrokeSettle());
    {
      // An explicit false inside an outer true shows that the destructor puts back the value it
      // found, not simply false.
      ScopedSkipStrokeSettle inner(false);
      EXPECT_FALSE(SkipStrokeSettle());
    }
    EXPECT_TRUE(SkipStrokeSettle());
  }
  EXPECT_FALSE(SkipStrokeSettle());
}

TEST(Offset, GrowsAndShrinks) {
  struct Row {
    const char* path;
    double w;
    bool skip;
    double area;
  };
  // The unit square, four side strips of 1 by 0.1, and four quarter circles that make one circle
  // of radius 0.1: about 1.4314.
  const double rounded = 1 + 4 * 0.1 + std::numbers::pi * 0.01;
  // The raw clockwise row encloses 1.2² = 1.44 less four corner triangles of 0.1²/2 each, and is
  // negative because the outline still runs clockwise. The last row shrinks to a square of side
  // 0.8.
  const Row rows[] = {
      {"M0 0H1V1H0z", 0.1, false, rounded},
      {"M0 0V1H1V0z", 0.1, false, rounded},
      {"M0 0H1V1H0z", 0.1, true, rounded},
      {"M0 0V1H1V0z", -0.1, true, -(1.44 - 0.02)},  // clockwise: corners cut straight
      {"M0 0H1V1H0z", -0.1, false, 0.64},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.path) + " " + std::to_string(r.w) + (r.skip ? " skip" : ""));
    // An optional lets the guard be made for some rows only and still last until the end of the
    // loop pass.
    std::optional<ScopedSkipStrokeSettle> skip;
    if (r.skip) skip.emplace();
    const Path out = Offset(ParsePath(r.path), r.w, Tolerance);
    // Settling flattens the rounded corners to Tolerance.
    EXPECT_NEAR(area(out), r.area, r.skip ? 1e-4 : 0.01);
    if (r.w > 0) {
      const Rect b = Bounds(out);
      EXPECT_NEAR(b.X0, -0.1, 1e-7);
      EXPECT_NEAR(b.Y0, -0.1, 1e-7);
      EXPECT_NEAR(b.X1, 1.1, 1e-7);
      EXPECT_NEAR(b.Y1, 1.1, 1e-7);
    }
  }
}

TEST(Offset, TinyWidthGivesThePathItself) {
  const Path p = ParsePath("M0 0H1V1H0z");
  EXPECT_EQ(Offset(p, 1e-11, Tolerance), p);
  EXPECT_EQ(Offset(p, -1e-11, Tolerance), p);
}

TEST(Joins, MiterTipAndLimit) {
  const double hw = 1;
  // A right angle: the tip at √2 from the pivot, not clipped.
  Corner right(Point{0, 1}, hw);
  // The ratio is 1/cos(45°) ≈ 1.41, under the limit. The outer edge runs through the tip (1, -1)
  // to n1, while the inner edge goes straight to -n1.
  right.join(*MiterJoin(), hw);
  EXPECT_EQ(right.rhs.ToSVG(), "M0-1H1V0");
  EXPECT_EQ(right.lhs.ToSVG(), "M0 1L-1 0");

  // A turn of 160 degrees: ratio 1/cos(80°) ≈ 5.76 > 4: the gap joiner bevels.
  auto counter = std::make_shared<CountingJoiner>();
  Corner sharp(160 * std::numbers::pi / 180, hw);
  sharp.join(MiterJoiner(counter, 4), hw);
  EXPECT_EQ(counter->calls, 1);
  Corner sharpBevel(160 * std::numbers::pi / 180, hw);
  sharpBevel.join(*BevelJoin(), hw);
  Corner sharpMiter(160 * std::numbers::pi / 180, hw);
  sharpMiter.join(*MiterJoin(), hw);
  EXPECT_EQ(sharpMiter.rhs, sharpBevel.rhs);
  EXPECT_EQ(sharpMiter.lhs, sharpBevel.lhs);

  // Without a gap joiner the tip is cut at fraction 4·hw/|d| from the edge ends.
  Corner clip(160 * std::numbers::pi / 180, hw);
  clip.join(MiterJoiner(nullptr, 4), hw);
  const Point n0 = clip.n0, n1 = clip.n1;
  // With θ = 160° and hw = 1, d is about 5.76 and f about 0.69, so each edge is cut a little over
  // two thirds of the way to the tip.
  const double theta = n0.AngleBetween(n1);
  const double d = hw / std::cos(theta / 2);
  const Point tip = n0.Add(n1).Norm(d);
  const double f = 4 * hw / d;
  const Point a = n0.Interpolate(tip, f), b = n1.Interpolate(tip, f);
  const std::vector<double>& r = clip.rhs.Data();
  // A move or line takes four numbers, the command value on both sides of x and y, so the three
  // line ends sit at 5, 9 and 13.
  ASSERT_EQ(r.size(), 16u);  // MoveTo and three lines
  EXPECT_TRUE((Point{r[5], r[6]}.Equals(a)));
  EXPECT_TRUE((Point{r[9], r[10]}.Equals(b)));
  EXPECT_TRUE((Point{r[13], r[14]}.Equals(n1)));
}

TEST(Joins, LimitBelowOneStillDrawsNearlyStraightMiters) {
  auto counter = std::make_shared<CountingJoiner>();
  // The ratio is never below 1, so a limit of 0.5 taken literally would clip every corner. The
  // angles below come from solving ratio = 1/cos(θ/2) for θ.
  const MiterJoiner j(counter, 0.5);
  // Ratio 1/cos(θ/2) = 1.0005 stays under 1.001: the tip is drawn.
  Corner mild(2 * std::acos(1 / 1.0005), 1);
  mild.join(j, 1);
  EXPECT_EQ(counter->calls, 0);
  // Ratio 1.01 exceeds it.
  Corner more(2 * std::acos(1 / 1.01), 1);
  more.join(j, 1);
  EXPECT_EQ(counter->calls, 1);
  // A NaN limit never clips.
  const MiterJoiner never(counter, kNaN);
  Corner sharp(170 * std::numbers::pi / 180, 1);
  sharp.join(never, 1);
  // The turn of 170 degrees has a ratio near 11.5, yet the count stays at 1 from the corner
  // before.
  EXPECT_EQ(counter->calls, 1);
}

TEST(Joins, RoundJoinArcsOnTheOuterEdge) {
  Corner left(Point{0, 1}, 1);
  left.join(*RoundJoin(), 1);
  EXPECT_EQ(left.rhs.ToSVG(), "M0-1A1 1 0 011 0");
  EXPECT_EQ(left.lhs.ToSVG(), "M0 1L-1 0");
  // The right turn swaps the roles: lhs becomes the outer edge, and its arc has the opposite sweep
  // flag.
  Corner right(Point{0, -1}, 1);
  right.join(*RoundJoin(), 1);
  EXPECT_EQ(right.rhs.ToSVG(), "M0-1L-1 0");
  EXPECT_EQ(right.lhs.ToSVG(), "M0 1A1 1 0 001 0");
}

TEST(Names, Strings) {
  struct Row {
    std::string got, want;
  };
  // A joiner without a gap joiner cuts the tip itself, and its name then ends in Clip.
  const Row rows[] = {
      {ButtCap()->String(), "Butt"},
      {RoundCap()->String(), "Round"},
      {SquareCap()->String(), "Square"},
      {BevelJoin()->String(), "Bevel"},
      {RoundJoin()->String(), "Round"},
      {MiterJoin()->String(), "Miter"},
      {MiterJoiner(nullptr, 4).String(), "MiterClip"},
      {ArcsJoin()->String(), "Arcs"},
      {ArcsJoiner(nullptr, 4).String(), "ArcsClip"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want);
}

TEST(PackageValues, AreSharedAndFixed) {
  EXPECT_EQ(MiterJoin().get(), MiterJoin().get());
  // The shared_ptr is a temporary, but the raw pointer stays valid because package values are
  // never freed.
  const auto* m = dynamic_cast<const MiterJoiner*>(MiterJoin().get());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GapJoiner, BevelJoin());
  EXPECT_EQ(m->Limit, 4);
  const auto* a = dynamic_cast<const ArcsJoiner*>(ArcsJoin().get());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GapJoiner, BevelJoin());
  EXPECT_EQ(a->Limit, 4);
}

TEST(OptimizeInnerBend, RemovesTheDetour) {
  // The inner (left) edge of M0 0L10 0L10 10 at width 2 before the repair:
  // along y = 1 to x = 10, the join's line back to (9, 0), then up x = 9.
  Path e = Path::FromData({MoveToCmd, 0, 1, MoveToCmd, LineToCmd, 10, 1, LineToCmd, LineToCmd, 9,
                           0, LineToCmd, LineToCmd, 9, 10, LineToCmd});
  // Index 8 is where the middle line, the detour, starts: the move and each line take four
  // numbers. Its neighbours cross at (9, 1), which replaces both detour ends.
  optimizeInnerBend(e, 8);
  EXPECT_EQ(e.ToSVG(), "M0 1H9V10");
  // Nothing to do when the neighbours do not cross.
  Path f = Path::FromData({MoveToCmd, 0, 1, MoveToCmd, LineToCmd, 10, 1, LineToCmd, LineToCmd, 11,
                           0, LineToCmd, LineToCmd, 11, 10, LineToCmd});
  const Path before = f;
  optimizeInnerBend(f, 8);
  EXPECT_EQ(f, before);
  // Out-of-range indices are ignored.
  optimizeInnerBend(f, 0);
  optimizeInnerBend(f, 99);
  EXPECT_EQ(f, before);
}

}  // namespace
}  // namespace folivant::canvas
