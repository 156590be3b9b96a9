#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pdf/content/color.h"
#include "pdf/render/color.h"
#include "pdf/render/grid_element.h"
#include "pdf/render/render_test_util.h"
#include "pdf/render/renderer.h"

namespace folivant::pdf {
namespace {

using canvas::Point;

// A 60 × 40 mm grid of 3 columns and 2 rows at the page's top-left corner
// (local origin at (0, 257) on A4), black lines 0.2 inside and 1 outside.
models::Element grid() {
  models::Element e = models::NewElement("grid", "g1");
  e.Size = {60, 40};
  e.GridRows = 2;
  e.GridColumns = 3;
  e.GridInnerStrokeColor = "#000000";
  e.GridInnerStrokeWidth = 0.2;
  e.GridOuterStrokeColor = "#000000";
  e.GridOuterStrokeWidth = 1;
  return e;
}

struct Drawn {
  std::vector<Point> pts;  // local corners
  double width = 0;
  canvas::RGBA stroke, fill;
  bool stroked = false, filled = false;
};

std::vector<Drawn> draw(const models::Element& e) {
  std::vector<Drawn> out;
  for (const canvas::Layer& l : testing::pathLayers(testing::drawElement(Renderer{}, e))) {
    Drawn d;
    for (Point p : testing::corners(*l.path)) {
      const Point q = l.m.Dot(p);
      d.pts.push_back({q.X, q.Y - (testing::kA4Height - e.Size.Height)});
    }
    d.width = l.style.StrokeWidth;
    d.stroked = l.style.HasStroke();
    d.filled = l.style.HasFill();
    d.stroke = l.style.Stroke.Color;
    d.fill = l.style.Fill.Color;
    out.push_back(d);
  }
  return out;
}

void expectPts(const Drawn& d, const std::vector<Point>& want) {
  ASSERT_EQ(d.pts.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(d.pts[i].X, want[i].X, 1e-9) << i;
    EXPECT_NEAR(d.pts[i].Y, want[i].Y, 1e-9) << i;
  }
}

const canvas::RGBA kBlack = canvasColor({0, 0, 0, 255});
const canvas::RGBA kRed = canvasColor({255, 0, 0, 255});

TEST(GridElementTest, SimpleFormLinesThenBorder) {
  const auto d = draw(grid());
  ASSERT_EQ(d.size(), 4u);
  expectPts(d[0], {{20, 0}, {20, 40}});
  expectPts(d[1], {{40, 0}, {40, 40}});
  expectPts(d[2], {{0, 20}, {60, 20}});
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(d[i].stroked && !d[i].filled);
    EXPECT_DOUBLE_EQ(d[i].width, 0.2);
    EXPECT_EQ(d[i].stroke, kBlack);
  }
  expectPts(d[3], {{0.5, 0.5}, {59.5, 0.5}, {59.5, 39.5}, {0.5, 39.5}});
  EXPECT_DOUBLE_EQ(d[3].width, 1);
  EXPECT_TRUE(d[3].stroked && !d[3].filled);

  // A 1 × 1 grid has no inner lines; a border wider than the box none either.
  models::Element one = grid();
  one.GridRows = one.GridColumns = 1;
  EXPECT_EQ(draw(one).size(), 1u);
  one.GridOuterStrokeWidth = 61;
  EXPECT_TRUE(draw(one).empty());
  // Switched off, empty or transparent colours: nothing but the cell fills.
  models::Element off = grid();
  off.GridInnerStrokeEnabled = false;
  off.GridOuterStrokeColor = "transparent";
  off.GridCells = {{0, 0, "#ff0000"}};
  const auto cells = draw(off);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_TRUE(cells[0].filled && !cells[0].stroked);
  // The top-left cell sits at the top of the box.
  expectPts(cells[0], {{0, 20}, {20, 20}, {20, 40}, {0, 40}});
}

TEST(GridElementTest, InnerOverrideMakesInnerLinesPiecewise) {
  models::Element e = grid();
  e.GridLines = {{"horizontal", 1, 1, false, "", std::nullopt}};
  const auto d = draw(e);
  // Two horizontal pieces (the middle third is off), two vertical lines of
  // two pieces each, then the border still as one rectangle.
  ASSERT_EQ(d.size(), 7u);
  expectPts(d[0], {{0, 20}, {20, 20}});
  expectPts(d[1], {{40, 20}, {60, 20}});
  // Vertical pieces from the top row down, each drawn upwards.
  expectPts(d[2], {{20, 20}, {20, 40}});
  expectPts(d[3], {{20, 0}, {20, 20}});
  EXPECT_EQ(d[6].pts.size(), 4u);

  // A capitalised orientation matches nothing and leaves the border whole,
  // but its presence still draws the inner lines piece by piece.
  e.GridLines = {{"Horizontal", 0, 0, false, "", std::nullopt}};
  const auto cap = draw(e);
  ASSERT_EQ(cap.size(), 3u + 4u + 1u);
  EXPECT_EQ(cap.back().pts.size(), 4u);

  // Inner width 0: only the piece an override gives a width and colour.
  e = grid();
  e.GridInnerStrokeWidth = 0;
  e.GridOuterStrokeEnabled = false;
  e.GridLines = {{"vertical", 1, 2, std::nullopt, "#ff0000", 0.5}};
  const auto one = draw(e);
  ASSERT_EQ(one.size(), 1u);
  expectPts(one[0], {{40, 0}, {40, 20}});
  EXPECT_EQ(one[0].stroke, kRed);
  EXPECT_DOUBLE_EQ(one[0].width, 0.5);
}

TEST(GridElementTest, OuterOverrideInsetPiecesAndCornerPatch) {
  models::Element e = grid();
  e.GridLines = {{"vertical", 0, 0, std::nullopt, "#ff0000", 3.0}};
  const auto d = draw(e);
  // 3 + 4 inner pieces, 3 top, 3 bottom, 2 left, 2 right, 4 corners.
  ASSERT_EQ(d.size(), 7u + 10u + 4u);
  // Top edge, first piece: starts at the red piece's half width.
  expectPts(d[7], {{1.5, 39.5}, {20, 39.5}});
  expectPts(d[9], {{40, 39.5}, {59.5, 39.5}});
  // Bottom edge: row 1's left piece is the default, 0.5 in.
  expectPts(d[10], {{0.5, 0.5}, {20, 0.5}});
  // Left edge: the red top piece at x = 1.5, up to the top edge's inner side.
  expectPts(d[13], {{1.5, 20}, {1.5, 39.5}});
  EXPECT_EQ(d[13].stroke, kRed);
  EXPECT_DOUBLE_EQ(d[13].width, 3);
  expectPts(d[14], {{0.5, 0.5}, {0.5, 20}});
  // Top-left corner patch: 1.5 × 0.5 in the top edge's colour, no stroke.
  expectPts(d[17], {{0, 39.5}, {1.5, 39.5}, {1.5, 40}, {0, 40}});
  EXPECT_TRUE(d[17].filled && !d[17].stroked);
  EXPECT_EQ(d[17].fill, kBlack);
  expectPts(d[20], {{59.5, 0}, {60, 0}, {60, 0.5}, {59.5, 0.5}});

  // An override with no colour and no width keeps both defaults.
  e.GridLines = {{"vertical", 0, 0, true, "", std::nullopt}};
  const auto same = draw(e);
  ASSERT_EQ(same.size(), 21u);
  EXPECT_EQ(same[13].stroke, kBlack);
  EXPECT_DOUBLE_EQ(same[13].width, 1);
  expectPts(same[13], {{0.5, 20}, {0.5, 39.5}});
}

TEST(GridElementTest, ColoursAndOpacity) {
  EXPECT_EQ(parseGridColor("#11223380"), (NRGBA{0x11, 0x22, 0x33, 0x80}));
  EXPECT_EQ(parseGridColor("11223380"), (NRGBA{0x11, 0x22, 0x33, 0x80}));
  EXPECT_EQ(parseGridColor("#fff"), (NRGBA{255, 255, 255, 255}));
  EXPECT_EQ(parseGridColor("#1122338g"), parseColor("#1122338g"));
  EXPECT_EQ(parseGridColor("##11223380"), parseColor("##11223380"));

  models::Element e = grid();
  e.GridInnerStrokeColor = "";
  e.GridOuterStrokeColor = "";
  e.GridCells = {{1, 2, "#00ff0080"}, {5, 0, "#ff0000"}, {0, -1, "#ff0000"}};
  e.Style.Opacity = 0.5;
  const auto d = draw(e);
  ASSERT_EQ(d.size(), 1u);
  // Alpha 128 at opacity 0.5: trunc(64.5) = 64.
  EXPECT_EQ(d[0].fill, canvasColor({0, 255, 0, 64}));
  expectPts(d[0], {{40, 0}, {60, 0}, {60, 20}, {40, 20}});
}

TEST(GridElementTest, BadDimensionsDrawNothing) {
  struct Case {
    int64_t rows, cols;
    double w, h;
    const char* err;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {65, 3, 60, 40, "grid dimensions must be between 1 and 64"},
      {2, 0, 60, 40, "grid dimensions must be between 1 and 64"},
      {0, 0, 60, 40, "grid dimensions must be between 1 and 64"},
      {2, 3, 0, 40, "grid width and height must be positive"},
      {2, 3, 60, -1, "grid width and height must be positive"},
      {2, 3, nan, 40, "grid width and height must be positive"},
  };
  for (const Case& c : cases) {
    models::Element e = grid();
    e.GridRows = c.rows;
    e.GridColumns = c.cols;
    e.Size = {c.w, c.h};
    canvas::Canvas page(210, 297);
    canvas::Context ctx(page);
    auto st = Renderer{}.RenderElement(ctx, e, 297, nullptr);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.err);
    EXPECT_TRUE(page.Empty());
  }
  models::Element big = grid();
  big.GridRows = big.GridColumns = 64;
  EXPECT_EQ(draw(big).size(), 63u + 63u + 1u);
}

}  // namespace
}  // namespace folivant::pdf
