/*
 * Draws the page guides onto an in-memory canvas and inspects the recorded layers instead of
 * rendered pixels. Layers arrive in drawing order, trim, margin box, then folds, so a test's
 * indexes depend on which guides its settings turn on.
 */
#include <gtest/gtest.h>

#include <vector>

#include "canvas/canvas.h"
#include "canvas/context.h"
#include "pdf/content/color.h"
#include "pdf/render/color.h"
#include "pdf/render/render_test_util.h"
#include "pdf/render/renderer.h"

namespace folivant::pdf {
namespace {

// Besides returning the layers, checks on every call that the guides leave the context's stack,
// stroke width and dashes as they were.
std::vector<canvas::Layer> guides(const models::PageSettings& s) {
  canvas::Canvas c(400, 400);
  canvas::Context ctx(c);
  Renderer r;
  r.drawPageGuides(ctx, s);
  EXPECT_EQ(ctx.StackDepth(), 0u);
  EXPECT_EQ(ctx.CurrentStyle().StrokeWidth, canvas::DefaultDrawingStyle().StrokeWidth);
  EXPECT_TRUE(ctx.CurrentStyle().Dashes.empty());
  // Must come before at(0), which needs a recorded layer group to exist.
  if (c.Empty()) return {};
  return c.Layers().at(0);
}

models::PageSettings a4(double margin) {
  models::PageSettings s;
  s.PageSize = "A4";
  s.Margins = {margin, margin, margin, margin};
  return s;
}

// Dashes are expected in stroke widths, not millimetres: 3 mm at a 0.25 mm stroke is 12. Bounds
// are in page millimetres with y upwards.
void expectGuide(const canvas::Layer& l, NRGBA straight, std::vector<double> dashes, canvas::Rect bounds) {
  EXPECT_FALSE(l.style.Fill.Has());
  EXPECT_EQ(l.style.Stroke.Color, canvasColor(straight));
  EXPECT_EQ(l.style.StrokeWidth, 0.25);
  EXPECT_EQ(l.style.DashOffset, 0);
  EXPECT_EQ(l.style.Dashes, dashes);
  const canvas::Rect b = testing::pageBounds(l);
  EXPECT_NEAR(b.X0, bounds.X0, 1e-9);
  EXPECT_NEAR(b.Y0, bounds.Y0, 1e-9);
  EXPECT_NEAR(b.X1, bounds.X1, 1e-9);
  EXPECT_NEAR(b.Y1, bounds.Y1, 1e-9);
}

TEST(PageGuidesTest, TrimAndMargins) {
  models::PageSettings s = a4(10);
  s.Bleed = {3, 3, 3, 3};
  const auto layers = guides(s);
  ASSERT_EQ(layers.size(), 2u);
  expectGuide(layers[0], {229, 0, 126, 204}, {12, 8}, {0, 0, 210, 297});
  // 2, 2 mm is 8, 8 widths, which the engine records in its canonical form 8.
  expectGuide(layers[1], {0, 160, 198, 170}, {8}, {10, 10, 200, 287});
}

TEST(PageGuidesTest, FoldsWithoutBleed) {
  models::PageSettings s = a4(10);
  s.Folds.Type = "bifold";
  auto layers = guides(s);
  ASSERT_EQ(layers.size(), 2u);
  // Layer 0 is the margin box, as there is no bleed. The single fold stands at half of 210 mm, so
  // its bounds have no width.
  expectGuide(layers[1], {68, 68, 68, 187}, {16, 6, 4, 6}, {105, 0, 105, 297});

  // Measured down from the top edge on a horizontal axis.
  s.Folds = {"custom", "horizontal", {50, 100}};
  // Positions 50 and 100 become y = 297 - 50 = 247 and 297 - 100 = 197.
  layers = guides(s);
  ASSERT_EQ(layers.size(), 3u);
  expectGuide(layers[1], {68, 68, 68, 187}, {16, 6, 4, 6}, {0, 247, 210, 247});
  expectGuide(layers[2], {68, 68, 68, 187}, {16, 6, 4, 6}, {0, 197, 210, 197});
}

TEST(PageGuidesTest, FewerGuides) {
  EXPECT_EQ(guides(a4(10)).size(), 1u);   // neither bleed nor folds: the margin box only
  EXPECT_TRUE(guides(a4(105)).empty());  // margins meeting across the page: no box
  models::PageSettings custom;
  custom.PageSize = "Custom";
  // A zero width returns before anything is drawn, so even the bleed set below yields no trim
  // line.
  custom.CustomWidth = 0;
  custom.CustomHeight = 100;
  custom.Bleed = {3, 3, 3, 3};
  EXPECT_TRUE(guides(custom).empty());
}

}  // namespace
}  // namespace folivant::pdf
