#include "canvas/geom/dash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "canvas/geom/path_queries.h"
#include "canvas/geom/path_test_util.h"

namespace folivant::canvas {
namespace {

using test_util::ParsePath;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(DashCanonical, Table) {
  struct Row {
    double offset;
    std::vector<double> pattern;
    std::vector<double> want;
    double wantOffset;
  };
  const Row rows[] = {
      {0, {}, {}, 0},
      {0, {1, 2, 1, 2}, {1, 2}, 0},
      {0, {0, 1, 2, 3}, {2, 4}, -1},
      {0, {1, 2, 3, 0}, {4, 2}, 3},
      {0, {0, 0}, {0}, 0},
      {0, {0}, {0}, 0},
      {0, {3, 0}, {}, 0},                // trailing zero gap: solid
      {2, {1, 0, 2, 3}, {3}, 2},         // inner zero gap joins the dashes, then halves
      {0, {1, 2, 0, 3, 4}, {1, 5, 4}, 0},  // inner zero dash joins the gaps
      {0, {1, -2}, {0}, 0},
      {0, {1, kNaN}, {0}, 0},
      {0, {1, kInf}, {0}, 0},
      {kNaN, {1, 2}, {1, 2}, 0},
      {kInf, {1, 2}, {1, 2}, 0},
      {0, {1e308, 1e308, 0, 1e308}, {0}, 0},  // merged length overflows
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.pattern) + " offset " + std::to_string(r.offset));
    const DashPattern c = dashCanonical(r.offset, r.pattern);
    EXPECT_EQ(c.Pattern, r.want);
    EXPECT_EQ(c.Offset, r.wantOffset);
  }
}

TEST(DashCanonical, LongPatternOfZerosIsLinear) {
  // A hostile pattern of a million elements, every other one zero.
  std::vector<double> d(1000000, 0.0);
  for (size_t i = 0; i < d.size(); i += 2) d[i] = 1.0;
  const DashPattern c = dashCanonical(0, d);
  // Every inner zero gap merges the dashes; the trailing zero gap leaves a solid stroke.
  EXPECT_TRUE(c.Pattern.empty());
}

TEST(DashStart, Table) {
  struct Row {
    double offset;
    std::vector<double> pattern;
    int i;
    double pos;
  };
  const Row rows[] = {
      {0, {2, 1}, 0, 0},
      {2.5, {2, 1}, 1, -0.5},
      {-1, {2, 1}, 0, -2},
      {-7, {2, 1}, 0, -2},   // reduced modulo the pattern length
      {3e20, {2, 1}, 0, 0},  // a multiple of 3 up to rounding: bounded either way
      {kInf, {2, 1}, 0, 0},
      {kNaN, {2, 1}, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.offset);
    const auto [i, pos] = dashStart(r.offset, r.pattern);
    if (r.offset == 3e20) {
      EXPECT_GE(i, 0);
      EXPECT_LE(pos, 0.0);
      EXPECT_GT(pos, -3.0);
      continue;
    }
    EXPECT_EQ(i, r.i);
    EXPECT_DOUBLE_EQ(pos, r.pos);
  }
}

TEST(CheckDash, Table) {
  const Path line = ParsePath("M0 0H1");
  struct Row {
    double offset;
    std::vector<double> pattern;
    std::vector<double> want;
    bool draw;
  };
  const Row rows[] = {
      {0, {2, 1}, {}, true},
      {2.5, {2, 1}, {}, false},
      {4.5, {2, 1, 1}, {}, false},
      {0, {0.5, 0.25}, {0.5, 0.25}, true},
      {0, {}, {}, true},
      {0, {0, 1}, {}, false},
      {0, {-1, 1}, {}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.pattern) + " offset " + std::to_string(r.offset));
    const DashCheck c = checkDash(line, r.offset, r.pattern);
    EXPECT_EQ(c.Pattern, r.want);
    EXPECT_EQ(c.Draw, r.draw);
  }
}

TEST(CheckDash, ReturnsTheCanonicalOffset) {
  // The leading zero moves 1 into the offset; the pair places dashes as given.
  const Path line = ParsePath("M0 0H10");
  const DashCheck c = checkDash(line, 0, {0, 1, 2, 3});
  EXPECT_EQ(c.Pattern, (std::vector<double>{2, 4}));
  EXPECT_EQ(c.Offset, -1);
  EXPECT_EQ(Dash(line, c.Offset, c.Pattern).ToSVG(), Dash(line, 0, {0, 1, 2, 3}).ToSVG());
  EXPECT_EQ(Dash(line, 0, {0, 1, 2, 3}).ToSVG(), "M1 0H3M7 0H9");
}

TEST(Dash, Table) {
  struct Row {
    double offset;
    std::vector<double> pattern;
    const char* path;
    const char* want;
  };
  const Row rows[] = {
      {0, {2, 1}, "M0 0H10", "M0 0H2M3 0H5M6 0H8M9 0H10"},
      {0.5, {1, 1}, "M0 0H1V1H0z", "M0 .5V0H.5M1 .5V1H.5"},
      {0, {0, 5}, "M0 0H10", ""},
      {0, {5, 0}, "M0 0H10", "M0 0H10"},
      {-7, {2, 1}, "M0 0H10", "M1 0H3M4 0H6M7 0H9"},
      {-1, {2, 1}, "M0 0H10", "M1 0H3M4 0H6M7 0H9"},
      {2, {2, 1}, "M0 0H10", "M1 0H3M4 0H6M7 0H9"},
      {kInf, {2, 1}, "M0 0H10", "M0 0H2M3 0H5M6 0H8M9 0H10"},
      {0, {1e-9, 1e-9}, "M0 0H1000000", "M0 0H1e6"},
      {0, {3, 1, 2}, "M0 0H12", "M0 0H3M4 0H6M9 0H10"},
      {0, {20, 1}, "M0 0H10", "M0 0H10"},
      {0, {2, 1}, "M0 0H2M5 0H9", "M0 0H2M5 0H7M8 0H9"},  // each subpath starts afresh
      {0, {2, 1}, "M0 0", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.path) + " " + ::testing::PrintToString(r.pattern));
    EXPECT_EQ(Dash(ParsePath(r.path), r.offset, r.pattern).ToSVG(), r.want);
  }
}

TEST(Dash, CurvesKeepTheirLength) {
  // A half circle of radius 10 (length 10π) in dashes of 1 and gaps of 1:
  // the dashes add up to half of it and each is about 1 long.
  const Path arc = ParsePath("M10 0A10 10 0 0 1 -10 0");
  const Path dashed = Dash(arc, 0, {1, 1});
  const std::vector<Path> parts = dashed.Split();
  ASSERT_EQ(parts.size(), 16u);
  // The inverse arc length is found to about 0.1% of the segment's length.
  for (size_t k = 0; k < parts.size(); ++k) EXPECT_NEAR(Length(parts[k]), 1.0, 0.01) << k;

  const Path cube = ParsePath("M0 0C0 10 10 -10 10 0");
  const double L = Length(cube);
  const Path dc = Dash(cube, 0, {0.5, 0.5});
  double sum = 0;
  for (const Path& s : dc.Split()) sum += Length(s);
  EXPECT_NEAR(sum, L / 2, 0.02 * L);
}

TEST(SplitAt, Table) {
  struct Row {
    std::vector<double> positions;
    const char* path;
    std::vector<std::string> want;
  };
  const Row rows[] = {
      {{}, "M0 0H10", {"M0 0H10"}},
      {{0, 5}, "M0 0H10", {"M0 0H5", "M5 0H10"}},
      {{2}, "M0 0H1V1H0z", {"M0 0H1V1", "M1 1H0V0"}},
      {{5, 5}, "M0 0H10", {"M0 0H5", "", "M5 0H10"}},  // repeated position: MoveTo-only piece
      {{1}, "M0 0H2M5 0H6V1z", {"M0 0H1", "M1 0H2M5 0H6V1z"}},  // whole closed subpath keeps its Close
      {{kNaN, 1}, "M0 0H2", {"M0 0H1", "M1 0H2"}},
      {{-1, 1}, "M0 0H2", {"M0 0H2"}},  // a position behind the walk ends the cutting
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.path) + " " + ::testing::PrintToString(r.positions));
    std::vector<std::string> got;
    for (const Path& p : SplitAt(ParsePath(r.path), r.positions)) got.push_back(p.ToSVG());
    EXPECT_EQ(got, r.want);
  }
}

TEST(SplitAt, CurvesAndArcsAtArcLength) {
  struct Row {
    const char* path;
    double at;
  };
  const Row rows[] = {
      {"M0 0Q5 10 10 0", 4},
      {"M0 0C0 10 10 -10 10 0", 6},
      {"M10 0A10 10 0 0 1 -10 0", 10},
      {"M10 0A10 5 30 1 0 0 10", 7},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    const Path p = ParsePath(r.path);
    const std::vector<Path> pieces = SplitAt(p, {r.at});
    ASSERT_EQ(pieces.size(), 2u);
    // Cuts land within about 0.1% of the segment's length (bisection and
    // 7-point quadrature); lengths are measured the same approximate way.
    const double tol = 0.005 * Length(p);
    EXPECT_NEAR(Length(pieces[0]), r.at, tol);
    EXPECT_NEAR(Length(pieces[0]) + Length(pieces[1]), Length(p), tol);
    EXPECT_TRUE(pieces[1].StartPos().Equals(pieces[0].Pos()));
    EXPECT_TRUE(pieces[1].Pos().Equals(p.Pos()));
  }
}

TEST(SplitAt, CloseArcCutsStayInOrder) {
  // Cuts closer together than the approximation's error never go backwards.
  const Path arc = ParsePath("M10 0A10 10 0 0 1 -10 0");
  std::vector<double> ts;
  for (int k = 1; k < 40; ++k) ts.push_back(10 + k * 1e-9);
  const std::vector<Path> pieces = SplitAt(arc, ts);
  ASSERT_EQ(pieces.size(), ts.size() + 1);
  double total = 0;
  for (const Path& piece : pieces) total += Length(piece);
  EXPECT_NEAR(total, 10 * std::numbers::pi, 1e-4);
}

TEST(Markers, AlignTurnsThenMoves) {
  const Path line = ParsePath("M0 0V10");
  const Path marker = ParsePath("M0 0H1");
  const std::vector<Path> aligned = Markers(line, std::nullopt, std::nullopt, marker, true);
  ASSERT_EQ(aligned.size(), 1u);
  EXPECT_EQ(aligned[0].ToSVG(), "M0 10V11");
  const std::vector<Path> moved = Markers(line, marker, std::nullopt, marker, false);
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0].ToSVG(), "M0 0H1");
  EXPECT_EQ(moved[1].ToSVG(), "M0 10H1");
  const std::vector<Path> middle = Markers(ParsePath("M0 0H1H2V5"), std::nullopt, marker, std::nullopt, false);
  EXPECT_EQ(middle.size(), 1u);  // H1H2 merge: three coordinates, one middle
}

}  // namespace
}  // namespace folivant::canvas
