/*
 * Checks shadows at three levels: the values a style resolves to, the outline chosen for each
 * element type, and the layers that end up on the canvas. The drawing tests render a whole element
 * and rely on shadow layers coming before the element's own, so `shadowLayers` can cut the latter
 * off the end. Positions are expected in page coordinates with y pointing up, so a shift down
 * shows as a smaller y. The last test calls `drawShadow` directly to see that the context's state
 * survives.
 */
#include "pdf/render/shadow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/render/render_test_util.h"
#include "pdf/render/shape_paths.h"

namespace folivant::pdf {
namespace {

using testing::drawElement;
using testing::shapeElement;

TEST(ShadowTest, Resolve) {
  struct Case {
    const char* name;
    bool shadow;
    std::string color;
    double blur, offset;
    ResolvedShadow want;
  } cases[] = {
      {"off", false, "#ff0000", 2, 2, {}},
      {"defaults", true, "", 0, 0, {{0, 0, 0, 90}, 1, 1.5, true}},
      {"blank colour is the default", true, "  ", 0, 0, {{0, 0, 0, 90}, 1, 1.5, true}},
      {"alpha 0 draws nothing", true, "#ff000000", 1, 1, {{255, 0, 0, 0}, 0, 0, false}},
      {"transparent draws nothing", true, "transparent", 1, 1, {}},
      {"negative blur is hard", true, "#00f", -4, 2, {{0, 0, 255, 255}, 2, 0, true}},
      {"zero offset keeps a given blur", true, "#00f", 3, 0, {{0, 0, 255, 255}, 1, 3, true}},
      {"negative offset kept", true, "#00000080", 0, -1.5, {{0, 0, 0, 128}, -1.5, 0, true}},
      {"unreadable colour is black", true, "grey", 1, 1, {{0, 0, 0, 255}, 1, 1, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    models::Style s;
    s.Shadow = c.shadow;
    s.ShadowColor = c.color;
    s.ShadowBlur = c.blur;
    s.ShadowOffset = c.offset;
    const ResolvedShadow got = resolveShadow(s);
    EXPECT_EQ(got.Draw, c.want.Draw);
    // Once nothing is drawn the other fields have no meaning, so they are compared only for
    // shadows that are drawn.
    if (!c.want.Draw) continue;
    EXPECT_EQ(got.Color, c.want.Color);
    EXPECT_EQ(got.Offset, c.want.Offset);
    EXPECT_EQ(got.Blur, c.want.Blur);
  }
  // 90 / 7 = 12.86 rounds up to 13 and 255 / 7 = 36.43 down to 36. Both 3 and 0 are raised to 1;
  // an alpha of 0 does not get this far in drawing, since `resolveShadow` drops it first.
  EXPECT_EQ(shadowPassAlpha(90), 13);
  EXPECT_EQ(shadowPassAlpha(3), 1);
  EXPECT_EQ(shadowPassAlpha(0), 1);
  EXPECT_EQ(shadowPassAlpha(255), 36);
}

// The shadow layers of a drawn element: those drawn before the element's own.
std::vector<canvas::Layer> shadowLayers(const models::Element& e, size_t ownLayers) {
  Renderer r;
  std::vector<canvas::Layer> layers = drawElement(r, e);
  EXPECT_GE(layers.size(), ownLayers);
  // The shadow is drawn first, so cutting the element's own layers off the end leaves just the
  // shadow's.
  layers.resize(layers.size() - ownLayers);
  return layers;
}

TEST(ShadowTest, BlurredPasses) {
  models::Element e = shapeElement("rect", 20, 10);
  e.Position = {10, 20};
  e.Style.Shadow = true;
  e.Style.Opacity = 0.2;  // never reaches the shadow
  const auto layers = shadowLayers(e, 1);
  ASSERT_EQ(layers.size(), 7u);
  // Stroke widths of the default blur of 1.5: 2 × 1.5 × n / 6 for n from 6 down to 0.
  const double widths[7] = {3, 2.5, 2, 1.5, 1, 0.5, 0};
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const canvas::Layer& l = layers[i];
    EXPECT_EQ(l.style.Fill.Color, (canvas::RGBA{0, 0, 0, 13}));
    EXPECT_EQ(l.style.Stroke.Color, (canvas::RGBA{0, 0, 0, 13}));
    EXPECT_NEAR(l.style.StrokeWidth, widths[i], 1e-12);
    EXPECT_EQ(l.style.FillRule, canvas::NonZero);
    // Shifted right and down from the element's frame at (10, 267).
    EXPECT_NEAR(l.m[0][2], 11, 1e-12);
    // The page is 297 high and the element 10 high at 20 from the top, so its frame starts at 297
    // - 20 - 10 = 267. The default offset of 1 lowers that to 266.
    EXPECT_NEAR(l.m[1][2], 266, 1e-12);
  }
}

TEST(ShadowTest, AlphaOffsetAndHardShadow) {
  models::Element e = shapeElement("ellipse", 20, 10);
  e.Style.Shadow = true;
  e.Style.ShadowColor = "#00000003";
  auto layers = shadowLayers(e, 1);
  ASSERT_EQ(layers.size(), 7u);
  // 3 / 7 rounds to 0, and the lower bound of 1 keeps the passes visible.
  for (const canvas::Layer& l : layers) EXPECT_EQ(l.style.Fill.Color.A, 1);

  e.Style.ShadowColor = "#ff000000";
  EXPECT_TRUE(shadowLayers(e, 1).empty());

  e.Style.ShadowColor = "";
  e.Style.ShadowOffset = 2;
  e.Style.ShadowBlur = -4;
  layers = shadowLayers(e, 1);
  // A negative blur counts as 0, so one hard pass replaces the seven and carries the full alpha of
  // 90 without a stroke.
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0].style.Fill.Color, (canvas::RGBA{0, 0, 0, 90}));
  EXPECT_FALSE(layers[0].style.HasStroke());
  EXPECT_NEAR(layers[0].m[0][2], 2, 1e-12);
  EXPECT_NEAR(layers[0].m[1][2], 297 - 10 - 2, 1e-12);

  e.Style.ShadowOffset = -1.5;
  e.Style.ShadowBlur = 0;
  layers = shadowLayers(e, 1);
  ASSERT_EQ(layers.size(), 1u);
  // A negative offset moves the shadow left and up, so x falls below 0 and y rises.
  EXPECT_NEAR(layers[0].m[0][2], -1.5, 1e-12);
  EXPECT_NEAR(layers[0].m[1][2], 297 - 10 + 1.5, 1e-12);
}

// The path data is one flat array of commands and coordinates. Stepping by the length of each
// command keeps a coordinate from being mistaken for a command.
bool hasCurves(const canvas::Path& p) {
  for (size_t i = 0; i < p.Data().size(); i += canvas::cmdLen(p.Data()[i])) {
    const double c = p.Data()[i];
    if (c == canvas::ArcToCmd || c == canvas::CubeToCmd || c == canvas::QuadToCmd) return true;
  }
  return false;
}

TEST(ShadowTest, Outlines) {
  // The rectangle shape stays square; its shadow takes the border radius,
  // limited to half the shorter side.
  models::Element rect = shapeElement("rect", 20, 10);
  rect.Style.Shadow = true;
  // Makes the shadow hard, so there are exactly two layers to compare: the shadow and then the
  // shape.
  rect.Style.ShadowBlur = -1;
  rect.Style.ShadowOffset = 1;
  rect.Style.BorderRadius = 50;
  Renderer r;
  auto layers = drawElement(r, rect);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_TRUE(hasCurves(*layers[0].path));
  EXPECT_FALSE(hasCurves(*layers[1].path));
  // The radius of 50 is cut to half the shorter side, min(20, 10) / 2 = 5.
  EXPECT_TRUE(layers[0].path->Equals(boxPath(20, 10, 5)));
  EXPECT_TRUE(boxPath(20, 10, 0).Equals(boxPath(20, 10, -3)));
  EXPECT_FALSE(hasCurves(boxPath(20, 10, 0)));

  struct Case {
    const char* type;
    const char* shape;
    bool want;
  } cases[] = {
      {"image", "", true},         {"table", "", true},          {"grid", "", true},
      {"chart", "", true},         {"barcode", "", true},        {"shape", "line", false},
      {"shape", "star", true},     {"shape", "custom", true},    {"shape", "", true},
      {"text", "", false},         {"text_field", "", false},    {"checkbox_field", "", false},
      {"radio_group", "", false},  {"signature_field", "", false}, {"video", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.shape);
    models::Element e = models::NewElement(c.type, "e");
    e.ShapeType = c.shape;
    e.Size = {20, 10};
    EXPECT_EQ(elementShadowPath(e).has_value(), c.want);
    // Without a width no type has an outline, not even those that had one a moment ago.
    e.Size = {0, 10};
    EXPECT_FALSE(elementShadowPath(e).has_value());
  }
  // The shadow of a star follows the star; of an image the rounded box.
  models::Element star = shapeElement("star", 20, 20);
  EXPECT_TRUE(elementShadowPath(star)->Equals(shapeOutline(star)));
  models::Element img = models::NewElement("image", "i");
  img.Size = {20, 10};
  img.Style.BorderRadius = 50;
  EXPECT_TRUE(elementShadowPath(img)->Equals(boxPath(20, 10, 5)));
}

TEST(ShadowTest, NoShadowForLinesFormsAndMissingOutlines) {
  models::Element line = shapeElement("line", 20, 10);
  line.Style.StrokeColor = "#000";
  line.Style.StrokeWidth = 1;
  line.Style.Shadow = true;
  Renderer r;
  // The one layer is the line itself; `elementShadowPath` gives no outline for it.
  EXPECT_EQ(drawElement(r, line).size(), 1u);

  // A drawn shadow with nothing to follow leaves the state as it found it.
  canvas::Canvas c(100, 100);
  canvas::Context ctx(c);
  models::Style s;
  s.Shadow = true;
  r.drawShadow(ctx, std::nullopt, s);
  r.drawShadow(ctx, canvas::Path{}, s);
  canvas::Path lone;
  // A path of a single move has no segment, so it counts as having no outline even though it is
  // not empty.
  lone.MoveTo(1, 1);
  r.drawShadow(ctx, lone, s);
  EXPECT_TRUE(c.Empty());
  r.drawShadow(ctx, boxPath(5, 5, 0), s);
  // The same style with a real outline draws all seven passes, so the canvas stayed empty above
  // because of the outlines and not because of the style.
  EXPECT_EQ(c.Layers().at(0).size(), 7u);
  EXPECT_EQ(ctx.StackDepth(), 0u);
  // The passes set a faint fill colour; seeing opaque black again shows that `Pop` restored the
  // style along with the stack depth.
  EXPECT_EQ(ctx.CurrentStyle().Fill.Color, (canvas::RGBA{0, 0, 0, 255}));
}

}  // namespace
}  // namespace folivant::pdf
