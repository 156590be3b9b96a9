#include "canvas/geom/simplify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "canvas/geom/path_test_util.h"

namespace folivant::canvas {
namespace {

using test_util::ParsePath;

TEST(Gridsnap, SnapsEveryCoordinateButArcAngleAndFlags) {
  Path p = ParsePath("M.3 .74L1.25 -.25");
  EXPECT_EQ(Gridsnap(p, .5).ToSVG(), "M.5 .5L1.5-.5");

  Path a = Path::FromData({MoveToCmd, 0.1, 0.1, MoveToCmd, ArcToCmd, 2.2, 1.3, 0.7, 3, 4.4, 0.2, ArcToCmd,
                           QuadToCmd, 5.1, 5.2, 6.3, 6.4, QuadToCmd, CloseCmd, 0.1, 0.1, CloseCmd});
  Gridsnap(a, 1);
  EXPECT_EQ(a.Data(), (std::vector<double>{MoveToCmd, 0, 0, MoveToCmd, ArcToCmd, 2, 1, 0.7, 3, 4, 0,
                                           ArcToCmd, QuadToCmd, 5, 5, 6, 6, QuadToCmd, CloseCmd, 0, 0,
                                           CloseCmd}));
  // Degenerate segments stay.
  Path d = ParsePath("M0 0L.1 0L.2 0.3");
  EXPECT_EQ(Gridsnap(d, 1).Data().size(), 12u);
}

TEST(SimplifyVisvalingamWhyatt, Cases) {
  const struct {
    const char *in;
    double tol;
    const char* want;
  } cases[] = {
      {"M0 0L1 .001L2 0", .01, "M0 0H2"},
      {"M0 0L1 .001L2 0", .0005, "M0 0L1 .001L2 0"},
      // Nothing removed: curves come back as stored.
      {"M0 0Q1 1 2 0L3 5", .01, "M0 0Q1 1 2 0L3 5"},
      // A closed subpath spanning too small a box goes; a big one stays.
      {"M0 0H.1V.1H0z", .01, ""},
      {"M0 0H10V10H0z", .01, "M0 0H10V10H0z"},
      // A thin triangle: every vertex small, dropped once down to two.
      {"M0 0L10 0L5 .001z", .01, ""},
      // A square with a nearly collinear extra vertex loses only that one.
      {"M0 0L5 .0001L10 0V10H0z", .01, "M0 0H10V10H0z"},
      // The first and last vertices of an open line stay however small.
      {"M0 0L.001 .001L.002 0", 1, "M0 0H.002"},
      // Lone MoveTo subpaths contribute nothing.
      {"M1 1", .01, ""},
      {"M0 0L1 .001L2 0M5 5H6V6H5z", .01, "M0 0H2M5 5H6V6H5z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " tol " + std::to_string(c.tol));
    EXPECT_EQ(SimplifyVisvalingamWhyatt(ParsePath(c.in), c.tol).ToSVG(), c.want);
  }
}

TEST(SimplifyVisvalingamWhyatt, FilterKeepsVertices) {
  const Path p = ParsePath("M0 0L1 .001L2 0L3 .001L4 0");
  VisvalingamWhyatt vw = NewVisvalingamWhyatt([](Point q) { return q.X != 3; });
  EXPECT_EQ(vw.Simplify(p.Split(), .01).ToSVG(), "M0 0L3 .001L4 0");
}

TEST(SimplifyVisvalingamWhyatt, ReusedSimplifierGivesTheSameAsFresh) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> jitter(-0.05, 0.05);
  VisvalingamWhyatt reused;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Path p;
    const int n = 5 + round * 7;
    for (int s = 0; s < 3; ++s) {
      for (int k = 0; k < n; ++k) {
        const double a = 2 * std::numbers::pi * k / n;
        const double x = 10 * s + std::cos(a) + jitter(rng), y = std::sin(a) + jitter(rng);
        if (k == 0) p.MoveTo(x, y);
        else p.LineTo(x, y);
      }
      if (s != 1) p.Close();
    }
    const Path fresh = SimplifyVisvalingamWhyatt(p, 0.01);
    EXPECT_EQ(reused.Simplify(p.Split(), 0.01), fresh);
    // Simplifying never grows the path, and what it keeps are original vertices.
    EXPECT_LE(fresh.Data().size(), p.Data().size());
    const std::vector<Point> orig = p.Coords();
    for (Point q : fresh.Coords()) {
      bool found = false;
      for (Point o : orig) found = found || o == q;
      EXPECT_TRUE(found) << q.String();
    }
  }
}

TEST(heapVW, PopsInAreaOrderAndKeepsPositions) {
  std::vector<itemVW> items(7);
  const double areas[7] = {5, 1, 4, 1, 3, 9, 0};
  heapVW h;
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].area = areas[i];
    h.Append(&items[i]);
  }
  h.Init();
  items[5].area = 0.5;
  h.Fix(items[5].heapIdx);
  std::vector<double> got;
  while (h.Len() > 0) {
    itemVW* it = h.Pop();
    got.push_back(it->area);
  }
  EXPECT_EQ(got, (std::vector<double>{0, 0.5, 1, 1, 3, 4, 5}));
}

}  // namespace
}  // namespace folivant::canvas
