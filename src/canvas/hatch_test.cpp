/*
 * Checks hatches from the raw line generator up to the canvas. Small squares and simple distances
 * let the expected line counts and bounds be worked out by hand. Tests look at the count before
 * clipping as well as the pieces left after it, since the two can differ. Fault cases build their
 * valid inputs outside the try block, so only the call under test can satisfy the catch.
 */
#include "canvas/hatch.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/fault.h"
#include "canvas/canvas.h"
#include "canvas/geom/path_test_util.h"
#include "canvas/gradient.h"
#include "canvas/geom/path_queries.h"
#include "canvas/stroke_seam.h"

namespace folivant::canvas {
namespace {

using test_util::ParsePath;

constexpr RGBA kBlack{0, 0, 0, 255};

TEST(HatchTest, LineHatcherCoversTheBox) {
  // The start −1.2 floors to −2, so four lines come out, at −2, −1, 0 and 1, and the line at −2
  // lies outside the box.
  Path p = HatchPattern::LineHatcher(0.5, -1.2, 3, 1);
  EXPECT_EQ(p.ToSVG(), "M.5-2H3M.5-1H3M.5 0H3M.5 1H3");
  EXPECT_EQ(HatchPattern::LineHatcher(0, 0.5, 1, 0.7).ToSVG(), "M0 0H1");
}

TEST(HatchTest, TileBareLines) {
  auto h = NewLineHatch(Paint::FromColor(kBlack), 0, 2, 0);
  auto t = h->TileCounted(ParsePath("M0.5 0.5H9.5V9.5H0.5z"));
  EXPECT_FALSE(t.dropped);
  EXPECT_EQ(t.lines, 5.0);  // y = 0..4 in cells of 2 over (0.5..9.5)/2
  // The five counted lines lie at y = 0, 2, 4, 6 and 8 in path space. The one at 0 misses the
  // square, which starts at 0.5, so four pieces remain, with bounds from 2 to 8.
  EXPECT_EQ(t.path.Split().size(), 4u);
  const Rect b = Bounds(t.path);
  EXPECT_NEAR(b.X0, 0.5, 1e-9);
  EXPECT_NEAR(b.Y0, 2, 1e-9);
  EXPECT_NEAR(b.X1, 9.5, 1e-9);
  EXPECT_NEAR(b.Y1, 8, 1e-9);
}

TEST(HatchTest, TileRotatedLinesStayInsideThePath) {
  auto h = NewLineHatch(Paint::FromColor(kBlack), 45, 1, 0);
  auto t = h->TileCounted(ParsePath("M0 0H10V10H0z"));
  EXPECT_FALSE(t.dropped);
  const Rect b = Bounds(t.path);
  EXPECT_GE(b.X0, -1e-7);
  EXPECT_GE(b.Y0, -1e-7);
  EXPECT_LE(b.X1, 10 + 1e-7);
  EXPECT_LE(b.Y1, 10 + 1e-7);
  // Lines one unit apart across the square's 10·√2 diagonal extent.
  const size_t n = t.path.Split().size();
  // In cell space the square spans about −7.07 to 7.07, which holds the 15 whole values −7 to 7.
  // The range leaves room for one fewer piece after clipping.
  EXPECT_GE(n, 14u);
  EXPECT_LE(n, 15u);
}

TEST(HatchTest, DenseHatchIsDroppedAtOnce) {
  struct Case {
    double distance;
    bool dropped;
  } cases[] = {
      {0.0001, true},
      {0.0, true},               // distance 0: infinite count, no inversion fault
      {-0.0, true},
      {100.0 / 9999.0, false},   // 10,000 lines: at the limit
      {100.0 / 10000.5, true},   // 10,001 lines: one past
  };
  const Path square = ParsePath("M0 0H100V100H0z");
  // The count is floor(100 / distance) + 1, so 100 / 9999 gives 9999 + 1 = 10000. The limit test
  // uses >, so that case is still built, while 100 / 10000.5 gives 10000 + 1 and is dropped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance);
    auto h = NewLineHatch(Paint::FromColor(kBlack), 0, c.distance, 0);
    auto t = h->TileCounted(square);
    EXPECT_EQ(t.dropped, c.dropped);
    if (c.dropped) {
      EXPECT_EQ(t.path, square);  // plain fill of the path itself
    }
  }
  auto h = NewLineHatch(Paint::FromColor(kBlack), 0, 100.0 / 9999.0, 0);
  EXPECT_EQ(h->TileCounted(square).lines, 10000.0);
}

TEST(HatchTest, GeneralHatchWithSingularCellFaults) {
  // A zero x scale makes the determinant zero. Construction does not invert the cell, so the fault
  // appears only when Tile calls cellBox. A line hatch with distance 0 avoids that inversion and
  // is dropped instead.
  auto h = NewHatchPattern(Paint::FromColor(kBlack), 0, Identity.Scale(0, 1),
                           &HatchPattern::LineHatcher);
  try {
    (void)h->Tile(ParsePath("M0 0H1V1H0z"));
    FAIL() << "no fault";
  } catch (const base::Fault& f) {
    EXPECT_EQ(f.Message(), "determinant of affine transformation matrix is zero");
  }
}

TEST(HatchTest, PatternFillFaults) {
  auto inner = NewLineHatch(Paint::FromColor(kBlack), 0, 1, 0);
  try {
    (void)NewLineHatch(Paint::FromPattern(inner), 0, 1, 0);
    FAIL() << "no fault";
  } catch (const base::Fault& f) {
    EXPECT_EQ(f.Message(), "hatch paint cannot be pattern");
  }
}

TEST(HatchTest, RenderToFillsTheTileWithTheFill) {
  Canvas c(10, 10);
  auto h = NewLineHatch(Paint::FromColor({255, 0, 0, 255}), 0, 2, 0);
  const Path square = ParsePath("M0.5 0.5H9.5V9.5H0.5z");
  // Goes through the paint to reach the hatch's RenderTo, and the canvas records what it was
  // given. The recorded path must be the tile, not the square, and the style must carry the
  // hatch's inner colour without a stroke.
  Paint::FromPattern(h).RenderTo(c, square);
  ASSERT_EQ(c.Layers().size(), 1u);
  const Layer& l = c.Layers().at(0).at(0);
  EXPECT_EQ(*l.path, h->Tile(square));
  EXPECT_EQ(l.m, Identity);
  EXPECT_TRUE(l.style.Fill.IsColor());
  EXPECT_EQ(l.style.Fill.Color, (RGBA{255, 0, 0, 255}));
  EXPECT_FALSE(l.style.HasStroke());
  EXPECT_EQ(l.style.StrokeWidth, 0.0);
  EXPECT_EQ(l.style.FillRule, NonZero);
}

TEST(HatchTest, TransformSetColorSpaceAndEquals) {
  auto h = NewLineHatch(Paint::FromColor(kBlack), 30, 2, 0.5);
  // Pointer equality shows that the matrix is ignored and no copy is made, even for a scale of 3.
  EXPECT_EQ(h->Transform(Identity.Scale(3, 3)).get(), h.get());
  EXPECT_EQ(h->SetColorSpace(DefaultColorSpace()).get(), h.get());
  EXPECT_TRUE(h->Equals(*h));
  EXPECT_TRUE(h->Equals(*NewLineHatch(Paint::FromColor(kBlack), 30, 2, 0.5)));
  EXPECT_FALSE(h->Equals(*NewLineHatch(Paint::FromColor(kBlack), 30, 2, 0.25)));
  EXPECT_TRUE(Paint::FromPattern(h).Equal(Paint::FromPattern(h)));
  Grad g;
  g.Add(0, kBlack);
  auto gh = NewLineHatch(Paint::FromGradient(g.ToLinear({0, 0}, {1, 0})), 0, 1, 0);
  EXPECT_TRUE(gh->Fill.IsGradient());
}

TEST(HatchTest, ThickHatchIsStroked) {
  if (!seam::StrokerWired()) GTEST_SKIP() << "stroker not wired yet";
  auto h = NewLineHatch(Paint::FromColor(kBlack), 0, 2, 0.5);
  auto t = h->TileCounted(ParsePath("M0.5 0.5H9.5V9.5H0.5z"));
  // Expanding the box by 0.5 gives 0 to 10, or 0 to 5 in cells of 2, hence six lines. Those at 0
  // and 10 miss the square, leaving y = 2, 4, 6 and 8.
  EXPECT_EQ(t.lines, 6.0);
  EXPECT_EQ(t.path.Split().size(), 4u);
  const Rect b = Bounds(t.path);
  EXPECT_NEAR(b.X0, 0.5, 1e-9);
  // Half the thickness, 0.25, is added on each side: 2 − 0.25 = 1.75 and 8 + 0.25 = 8.25. The x
  // bounds stay put because butt caps add no length.
  EXPECT_NEAR(b.Y0, 1.75, 1e-9);
  EXPECT_NEAR(b.X1, 9.5, 1e-9);
  EXPECT_NEAR(b.Y1, 8.25, 1e-9);
}

}  // namespace
}  // namespace folivant::canvas
