#include "canvas/geom/clip_tile.h"

#include <gtest/gtest.h>

#include <string>

#include "base/fault.h"
#include "base/fault_test_util.h"
#include "canvas/geom/boolean.h"
#include "canvas/geom/path_queries.h"
#include "canvas/geom/path_test_util.h"

namespace folivant::canvas {
namespace {

using test_util::ParsePath;

// Area enclosed by a flat path (shoelace over each subpath).
double polyArea(const Path& p) {
  double s = 0;
  for (const Path& sp : p.Split()) {
    const std::vector<Point> c = sp.Coords();
    for (size_t i = 0; i < c.size(); ++i) s += c[i].PerpDot(c[(i + 1) % c.size()]);
  }
  return s / 2;
}

using base::test_util::FaultOf;

TEST(FastClip, Cases) {
  const struct {
    const char *in, *want;
  } cases[] = {
      {"M-10 -10H10V10H-10z", "M10-10V10H-10V-10z"},
      {"", ""},
      {"M5 5", ""},
      // Wholly beyond one side.
      {"M2 0L3 0L3 1z", ""},
      {"M2 0L3 0L3 1", ""},
      // Wholly inside: unchanged.
      {"M.2 .2H.8V.8z", "M.2 .2H.8V.8z"},
      // Leading segments of an open subpath beyond a side are dropped.
      {"M3 .2L2 .5L.5 .5L.5 3", "M2 .5H.5V3"},
      // Curves stay as stored.
      {"M-1 .5Q.5 2 2 .5", "M-1 .5Q.5 2 2 .5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(FastClip(ParsePath(c.in), 0, 0, 1, 1).ToSVG(), c.want);
  }
}

TEST(FastClip, KeepsWindingInsideTheRectangle) {
  const Path star = ParsePath("M-5 -5L6 -4L0 8L-3 -6L7 3L-8 2z");
  const Path clipped = FastClip(star, 1, 1, 0, 0);
  EXPECT_LT(clipped.Data().size(), star.Data().size() + 16);
  for (double x = 0; x <= 1; x += 0.125) {
    for (double y = 0; y <= 1; y += 0.125) {
      SCOPED_TRACE((Point{x, y}.String()));
      EXPECT_EQ(WindingsAt(clipped, x, y).first, WindingsAt(star, x, y).first);
    }
  }
}

TEST(Clip, Cases) {
  const struct {
    const char *in, *want;
  } cases[] = {
      {"M-1 .5L.5 .5", "M0 .5H.5"},
      {"M.5 .5L2 .5L.5 .8", "M.5 .5H1M1 .7L.5 .8"},
      {"", ""},
      {"M2 2L3 3", ""},
      // A closed subpath wholly inside stays closed.
      {"M.2 .2H.8V.8H.2z", "M.2 .2H.8V.8H.2z"},
      // A square larger than the rectangle: its pieces on the rectangle's edges.
      {"M-1 -1H2V2H-1z", ""},
      // A triangle starting outside: its pieces stay one open run.
      {"M.5 -1L.8 .5L.2 .5z", "M.7 0L.8 .5H.2L.3 0"},
      // The run that ends at the start joins the run that began there.
      {"M.5 .5L2 .5L2 .8L.5 .8z", "M1 .8H.5V.5H1"},
      // Two subpaths never join across.
      {"M.1 .1H.4M.6 .1H.9", "M.1 .1H.4M.6 .1H.9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Clip(ParsePath(c.in), 0, 0, 1, 1).ToSVG(), c.want);
  }
}

TEST(Clip, CurvesFault) {
  EXPECT_EQ(FaultOf([] { (void)Clip(ParsePath("M0 0C1 1 2 1 3 0"), 0, 0, 1, 1); }), "not implemented");
  EXPECT_EQ(FaultOf([] { (void)Clip(ParsePath("M0 0Q1 1 2 0"), 0, 0, 1, 1); }), "not implemented");
  EXPECT_EQ(FaultOf([] { (void)Clip(ParsePath("M0 0A1 1 0 0 0 2 0"), 0, 0, 1, 1); }), "not implemented");
}

TEST(TileRectangle, Lattices) {
  auto ms = TileRectangle({0, 0, 2, 1}, {0, 0, 1, 1}, Identity);
  ASSERT_TRUE(ms.has_value());
  ASSERT_EQ(ms->size(), 2u);
  EXPECT_EQ((*ms)[0].String(), "(1 0; 0 1) + (0,0)");
  EXPECT_EQ((*ms)[1].String(), "(1 0; 0 1) + (1,0)");

  ms = TileRectangle({0, 0, 1, 1}, {0, 0, 1, 1}, Identity);
  ASSERT_TRUE(ms.has_value());
  ASSERT_EQ(ms->size(), 1u);

  // Rows by ascending j, then ascending i; a scaled cell.
  ms = TileRectangle({0, 0, 4, 4}, {0, 0, 2, 2}, Identity.Scale(2, 2));
  ASSERT_TRUE(ms.has_value());
  ASSERT_EQ(ms->size(), 4u);
  EXPECT_EQ((*ms)[1].Pos(), (Point{2, 0}));
  EXPECT_EQ((*ms)[2].Pos(), (Point{0, 2}));
}

TEST(TileRectangle, SingularCellFaults) {
  EXPECT_EQ(FaultOf([] { (void)TileRectangle({0, 0, 2, 1}, {0, 0, 1, 1}, Identity.Scale(0, 1)); }),
            "determinant of affine transformation matrix is zero");
}

TEST(TileRectangle, CellCountLimit) {
  auto at = TileRectangle({0, 0, double(kMaxTiles), 1}, {0, 0, 1, 1}, Identity);
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(at->size(), size_t(kMaxTiles));
  auto past = TileRectangle({0, 0, double(kMaxTiles) + 1, 1}, {0, 0, 1, 1}, Identity);
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error().Message(), "tiling needs 1000001 lattice cells, more than the limit of 1000000");
  auto huge = TileRectangle({0, 0, 1e300, 1e300}, {0, 0, 1, 1}, Identity);
  EXPECT_FALSE(huge.has_value());
}

TEST(Tile, CopiesMoveByTheTileTranslationOnly) {
  const Path unit = ParsePath("M0 0H.5V.5H0z");
  auto t = Tile(unit, ParsePath("M0 0H2V1H0z"), Identity);
  ASSERT_TRUE(t.has_value());
  EXPECT_NEAR(std::fabs(polyArea(*t)), 0.5, 1e-9);
  // A scaled cell spreads the lattice; the copies keep their size.
  t = Tile(unit, ParsePath("M0 0H4V2H0z"), Identity.Scale(2, 2));
  ASSERT_TRUE(t.has_value());
  EXPECT_NEAR(std::fabs(polyArea(*t)), 0.5, 1e-9);
  EXPECT_EQ(FaultOf([&] { (void)Tile(unit, ParsePath("M0 0H4V2H0z"), Identity.Scale(1, 0)); }),
            "determinant of affine transformation matrix is zero");
}

TEST(CutToBox, KeepsEveryWindingInsideAndBoundsTheRest) {
  const Rect box{-5, -5, 5, 5};
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"inside", "M-1 -1L2 -1Q3 3 -1 2z"},
      {"a huge circle around the box", "M1e6 0A1e6 1e6 0 0 1 -1e6 0A1e6 1e6 0 0 1 1e6 0z"},
      {"a huge circle whose rim crosses the box",
       "M2000002 0A1e6 1e6 0 0 1 2 0A1e6 1e6 0 0 1 2000002 0z"},
      {"a large ellipse turned", "M0 -3A4e4 1e2 30 1 1 0 3A4e4 1e2 30 1 1 0 -3z"},
      {"a huge cubic loop", "M-1e6 -1e6C1e6 -3e6 3e6 1e6 0 1e6Q-2e6 0 -1e6 -1e6z"},
      {"far lines crossing", "M-1e9 0L1e9 1L0 -1e9L1 1e9z"},
      {"two subpaths, one beside the box", "M-1e7 -1e7H1e7V1e7H-1e7zM20 20H30V30H20z"},
      {"open, closed by the fill", "M-1e7 3L1e7 -2L0 1e7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Path p = ParsePath(c.path);
    const Path cut = CutToBox(p, box);
    for (double x = -4.3; x < 5; x += 0.9) {
      for (double y = -4.1; y < 5; y += 0.8) {
        const auto [w, on] = WindingsAt(p, x, y);
        if (on) continue;
        EXPECT_EQ(WindingsAt(cut, x, y).first, w) << x << " " << y << " " << cut.String();
      }
    }
    // Nothing of the cut path lies beyond a few box sizes (arcs kept as
    // arcs are measured exactly: FastBounds counts their whole ellipse).
    const Rect b = Bounds(cut);
    EXPECT_TRUE(box.Expand(50).ContainsPoint({b.X0, b.Y0}) && box.Expand(50).ContainsPoint({b.X1, b.Y1}))
        << cut.String();
  }
  EXPECT_TRUE(CutToBox(ParsePath("M-1 -1L2 -1Q3 3 -1 2z"), box).Equals(ParsePath("M-1 -1L2 -1Q3 3 -1 2z")));
}

}  // namespace
}  // namespace folivant::canvas
