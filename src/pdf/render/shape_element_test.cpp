/*
 * Checks shape drawing at two levels: the outline and gradient helpers are called directly, and
 * whole elements go through a Renderer whose recorded layers are then inspected. Outlines are
 * expected in the box's local frame with y upwards, while path commands, line points and gradient
 * geometry count y down from the top, so many expected values are the height minus the input.
 * Colours are compared premultiplied, so half opacity lowers the colour channels along with the
 * alpha. Several tests reuse one element and alter it between draws, so the order of those
 * statements matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "canvas/gradient.h"
#include "canvas/geom/shapes.h"
#include "canvas/geom/stroke.h"
#include "pdf/render/gradient_fill.h"
#include "pdf/render/render_test_util.h"
#include "pdf/render/renderer.h"
#include "pdf/render/shape_paths.h"

namespace folivant::pdf {
namespace {

using canvas::Point;
using testing::corners;
using testing::drawElement;
using testing::near;
using testing::pathLayers;
using testing::shapeElement;

// Leaving out `pts` gives a command with no numbers, the form a close takes.
models::ElementPathCommand cmd(std::string op, std::vector<double> pts = {}) { return {std::move(op), std::move(pts)}; }

// ASSERT_EQ returns from this helper alone: a wrong count stops the comparison before `got[i]` is
// read past its end, while the calling test goes on with its later checks.
void expectCorners(const canvas::Path& p, const std::vector<Point>& want) {
  const std::vector<Point> got = corners(p);
  ASSERT_EQ(got.size(), want.size()) << p.ToSVG();
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(near(got[i], want[i])) << i << ": " << got[i].X << "," << got[i].Y << " in " << p.ToSVG();
  }
}

TEST(ShapeElementTest, CircleInItsFrameOnThePage) {
  models::Element e = shapeElement("circle", 40, 20);
  e.Position = {10, 20};
  Renderer r;
  const auto layers = drawElement(r, e);
  ASSERT_EQ(layers.size(), 1u);
  // The radius is min(40, 20) / 2 = 10, so the circle covers only the left half of the box, x from
  // 10 to 30. Page y points up here, so the box's top edge is the larger value, 277, and its
  // bottom edge is 277 − 20 = 257.
  const canvas::Rect b = testing::pageBounds(layers[0]);
  EXPECT_NEAR(b.X0, 10, 1e-9);
  EXPECT_NEAR(b.Y0, 257, 1e-9);
  EXPECT_NEAR(b.X1, 30, 1e-9);
  EXPECT_NEAR(b.Y1, 277, 1e-9);
}

TEST(ShapeElementTest, Outlines) {
  // Polygon with too few sides is a hexagon, its first corner straight up.
  canvas::Path hex = polygonPath(2, 20, 20);
  ASSERT_EQ(corners(hex).size(), 6u);
  EXPECT_TRUE(near(corners(hex)[0], {10, 20}));

  // A star of 0 points has five; an inner radius of 1 means half the outer one.
  canvas::Path star = starPath(0, 20, 20, 1);
  const auto pts = corners(star);
  ASSERT_EQ(pts.size(), 10u);
  // Outer and inner corners alternate, beginning with an outer one: even indexes lie at radius 10,
  // odd ones at 5. The 5 comes from starInnerRatio, which accepts only ratios strictly below 1 and
  // so turns 1 into 0.5.
  for (size_t k = 0; k < pts.size(); ++k) {
    const double d = std::hypot(pts[k].X - 10, pts[k].Y - 10);
    EXPECT_NEAR(d, k % 2 == 0 ? 10 : 5, 1e-9) << k;
  }
  EXPECT_EQ(corners(starPath(4, 20, 20, 0.3)).size(), 8u);
  // Corner 1 is an inner one, at 0.3 × 10 = 3 from the centre.
  EXPECT_NEAR(std::hypot(corners(starPath(4, 20, 20, 0.3))[1].X - 10, corners(starPath(4, 20, 20, 0.3))[1].Y - 10),
              3, 1e-9);

  expectCorners(trianglePath(20, 10), {{10, 10}, {20, 0}, {0, 0}});
  expectCorners(diamondPath(20, 10), {{10, 10}, {20, 5}, {10, 0}, {0, 5}});
  expectCorners(linePath(std::nullopt, 40, 20), {{0, 0}, {40, 20}});
  // Explicit points count from the top-left, so (0, 0) to (1, 1) falls to the right, whereas the
  // line without points above rises.
  expectCorners(linePath(models::LinePoints{{0, 0}, {1, 1}}, 40, 20), {{0, 20}, {40, 0}});
  // The start is x = 0.25 × 40 = 10 and y = (1 − 0.5) × 20 = 10; the end's y of 0 is the top edge,
  // 20.
  expectCorners(linePath(models::LinePoints{{0.25, 0.5}, {1, 0}}, 40, 20), {{10, 10}, {40, 20}});

  const canvas::Rect eb = canvas::Bounds(ellipsePath(40, 20));
  EXPECT_NEAR(eb.X0, 0, 1e-9);
  EXPECT_NEAR(eb.X1, 40, 1e-9);
  EXPECT_NEAR(eb.Y1, 20, 1e-9);

  // Counts from a template are bounded.
  EXPECT_EQ(polygonSides(int64_t{1} << 40), kMaxShapeCorners);
  EXPECT_EQ(starPoints(int64_t{1} << 40), kMaxShapeCorners);
  // Passes the raw count to the builder, which has to apply the limit itself and not rely on its
  // caller.
  EXPECT_EQ(corners(polygonPath(int64_t{1} << 40, 20, 20)).size(), static_cast<size_t>(kMaxShapeCorners));
  EXPECT_EQ(starInnerRatio(0), 0.5);
  EXPECT_EQ(starInnerRatio(0.999), 0.999);
}

TEST(ShapeElementTest, PathCommands) {
  struct Case {
    const char* name;
    std::vector<models::ElementPathCommand> cmds;
    // Corners after the flip to y up: with the box height of 20, a command's y of 1 is expected as
    // 19.
    std::vector<Point> want;
  } cases[] = {
      {"triangle along top and right", {cmd("M", {0, 0}), cmd("L", {10, 0}), cmd("L", {10, 10}), cmd("Z")},
       {{0, 20}, {10, 20}, {10, 10}}},
      {"arc skipped", {cmd("M", {0, 0}), cmd("A", {5, 5, 0, 0, 1, 10, 10}), cmd("L", {10, 10})}, {{0, 20}, {10, 10}}},
      {"short command leaves the point", {cmd("M", {2, 2}), cmd("L", {5}), cmd("l", {3, 0})}, {{2, 18}, {5, 18}}},
      {"extra numbers ignored", {cmd("M", {0, 0, 99}), cmd("L", {4, 0, 7, 7})}, {{0, 20}, {4, 20}}},
      {"relative after close returns to the start",
       {cmd("M", {1, 1}), cmd("L", {5, 1}), cmd("L", {5, 5}), cmd("z"), cmd("l", {0, 2})},
       {{1, 19}, {5, 19}, {5, 15}, {1, 19}, {1, 19}, {1, 17}}},  // close, then the move back to the start
      {"relative move", {cmd("M", {1, 1}), cmd("m", {2, 2}), cmd("l", {1, 0})}, {{3, 17}, {4, 17}}},
      {"drawing before any move starts at the top-left corner", {cmd("L", {10, 0})}, {{0, 20}, {10, 20}}},
      {"op of two characters skipped", {cmd("M", {0, 0}), cmd("LL", {3, 3}), cmd("L", {1, 0})}, {{0, 20}, {1, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the short-command case `L` with one number is dropped and the current point stays (2, 2),
    // so `l 3 0` ends at (5, 2), expected as (5, 18).
    expectCorners(customElementPath(c.cmds, 20), c.want);
  }

  // Relative curves move their control points too.
  const canvas::Path q = customElementPath({cmd("M", {10, 5}), cmd("q", {1, 1, 4, 0}), cmd("c", {0, 1, 2, 1, 3, 0})}, 20);
  const std::vector<double>& d = q.Data();
  // Each stored segment has its command value at both ends, around the coordinates: a move takes 4
  // numbers, a quadratic 6, a cubic 8. The slices below depend on this layout to pick out
  // coordinates only.
  ASSERT_EQ(d.size(), 4u + 6u + 8u) << q.ToSVG();
  EXPECT_EQ(std::vector<double>(d.begin() + 5, d.begin() + 9), (std::vector<double>{11, 14, 14, 15}));
  EXPECT_EQ(std::vector<double>(d.begin() + 11, d.begin() + 17), (std::vector<double>{14, 14, 16, 14, 17, 15}));
  // A lone move counts as having no segment, and the rectangle fallback for custom shapes depends
  // on that.
  EXPECT_TRUE(pathHasNoSegment(customElementPath({cmd("M", {3, 3})}, 20)));
}

TEST(ShapeElementTest, CustomWithoutSegmentAndUnknownTypesDrawTheRectangle) {
  Renderer r;
  for (const char* type : {"custom", "rect", "rectangle", "", "hexagon"}) {
    SCOPED_TRACE(type);
    models::Element e = shapeElement(type, 30, 12);
    // Only `custom` reads these commands, and a lone move sends it to the rectangle as well; for
    // the other types they must have no effect.
    e.PathCommands = {cmd("M", {3, 3})};
    e.Style.BorderRadius = 5;  // never rounds the shape itself
    const auto layers = drawElement(r, e);
    ASSERT_EQ(layers.size(), 1u);
    expectCorners(*layers[0].path, {{0, 0}, {30, 0}, {30, 12}, {0, 12}});
    // The loop visits coordinates as well as command values, so the box sizes used here must not
    // equal either of the two codes.
    for (double v : layers[0].path->Data()) {
      EXPECT_NE(v, canvas::ArcToCmd);
      EXPECT_NE(v, canvas::CubeToCmd);
    }
  }
}

TEST(ShapeElementTest, FillStrokeAndOpacity) {
  struct Case {
    const char* name;
    std::string fill, stroke;
    double width, opacity;
    canvas::RGBA wantFill, wantStroke;  // premultiplied; alpha 0 = none
  } cases[] = {
      {"plain", "#ff0000", "#0000ff", 0.5, 1, {255, 0, 0, 255}, {0, 0, 255, 255}},
      {"opacity 0 draws opaque", "#ff0000", "#0000ff", 0.5, 0, {255, 0, 0, 255}, {0, 0, 255, 255}},
      {"opacity above 1 draws opaque", "#ff0000", "#0000ff", 0.5, 1.5, {255, 0, 0, 255}, {0, 0, 255, 255}},
      {"half opacity", "#ff0000", "#0000ff", 0.5, 0.5, {128, 0, 0, 128}, {0, 0, 128, 128}},
      {"transparent stroke", "#ff0000", "transparent", 0.5, 1, {255, 0, 0, 255}, {}},
      {"negative width", "#ff0000", "#0000ff", -1, 1, {255, 0, 0, 255}, {}},
      {"zero width", "#ff0000", "#0000ff", 0, 1, {255, 0, 0, 255}, {}},
      {"no fill", "transparent", "#0000ff", 1, 1, {}, {0, 0, 255, 255}},
      {"empty fill", "", "#0000ff", 1, 1, {}, {0, 0, 255, 255}},
  };
  Renderer r;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    models::Element e = shapeElement("rect", 20, 10);
    e.Style.FillColor = c.fill;
    e.Style.StrokeColor = c.stroke;
    e.Style.StrokeWidth = c.width;
    e.Style.Opacity = c.opacity;
    const auto layers = drawElement(r, e);
    ASSERT_EQ(layers.size(), 1u);
    const canvas::Style& s = layers[0].style;
    // Opacity scales the alpha and, through premultiplying, the colour: 255 × 0.5 = 127.5 is
    // expected as 128 in both.
    EXPECT_EQ(s.Fill.Color, c.wantFill);
    EXPECT_EQ(s.Stroke.Color, c.wantStroke);
    // renderShape sets the width only together with a stroke colour, so without a stroke there is
    // no width to compare.
    if (c.wantStroke.A != 0) EXPECT_EQ(s.StrokeWidth, c.width);
  }
  // Neither fill nor stroke: nothing at all.
  models::Element e = shapeElement("rect", 20, 10);
  e.Style.FillColor = "transparent";
  // This holds only while shapeElement hands out elements without a stroke of their own.
  EXPECT_TRUE(drawElement(r, e).empty());
}

TEST(ShapeElementTest, CapsJoinsAndFillRule) {
  Renderer r;
  models::Element e = shapeElement("star", 20, 20);
  e.Style.StrokeColor = "#000";
  e.Style.StrokeWidth = 1;
  struct Case {
    // Words are matched exactly, so `ROUND` and the empty string both end in the butt cap.
    std::string cap, join;
    double limit;
    std::shared_ptr<const canvas::Capper> wantCap;
    std::shared_ptr<const canvas::Joiner> wantJoin;  // null: a miter join with wantLimit
    // Read only for miter joins. Limits of 0 and −3 both lead to 4, since only a value above 0 is
    // used; 2.5 is kept.
    double wantLimit;
  } cases[] = {
      {"round", "round", 0, canvas::RoundCap(), canvas::RoundJoin(), 0},
      {"square", "bevel", 0, canvas::SquareCap(), canvas::BevelJoin(), 0},
      {"butt", "miter", 0, canvas::ButtCap(), nullptr, 4},
      {"", "", -3, canvas::ButtCap(), nullptr, 4},
      {"ROUND", "miter", 2.5, canvas::ButtCap(), nullptr, 2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap + "/" + c.join);
    e.Style.StrokeCap = c.cap;
    e.Style.StrokeJoin = c.join;
    e.Style.MiterLimit = c.limit;
    const auto layers = drawElement(r, e);
    ASSERT_EQ(layers.size(), 1u);
    const canvas::Style& s = layers[0].style;
    // Compares pointers, not contents, so it needs the engine to return the same shared cap on
    // each call.
    EXPECT_EQ(s.StrokeCapper, c.wantCap);
    if (c.wantJoin) {
      EXPECT_EQ(s.StrokeJoiner, c.wantJoin);
    } else {
      // canvasStrokeJoin makes a new miter joiner on each call, so pointers cannot be compared;
      // the cast gives access to its fields instead.
      auto m = std::dynamic_pointer_cast<const canvas::MiterJoiner>(s.StrokeJoiner);
      ASSERT_TRUE(m);
      EXPECT_EQ(m->Limit, c.wantLimit);
      EXPECT_EQ(m->GapJoiner, canvas::BevelJoin());
    }
  }
  // Only the exact word `even_odd` selects that rule; a near spelling such as `evenodd` draws
  // non-zero.
  for (auto [rule, want] : {std::pair{"even_odd", canvas::EvenOdd}, {"evenodd", canvas::NonZero}, {"", canvas::NonZero}}) {
    e.FillRule = rule;
    EXPECT_EQ(drawElement(r, e)[0].style.FillRule, want) << rule;
  }
}

TEST(GradientFillTest, Geometry) {
  const auto grad = [](std::string type, std::string units, std::optional<double> angle,
                       std::array<double, 6> v) {
    models::ElementGradient g;
    g.Type = std::move(type);
    g.Units = std::move(units);
    g.Angle = angle;
    // `v` has the same order as GradientGeometry, x0, y0, r0, x1, y1, r1, so a case's input and
    // expected numbers line up.
    g.X0 = v[0], g.Y0 = v[1], g.R0 = v[2], g.X1 = v[3], g.Y1 = v[4], g.R1 = v[5];
    return g;
  };
  // What a radius of 1 in object units becomes: the box diagonal over √2, about 15.81 for 20 × 10.
  const double d = std::sqrt(20.0 * 20 + 10 * 10) / std::sqrt(2.0);
  struct Case {
    const char* name;
    models::ElementGradient g;
    GradientGeometry want;
  } cases[] = {
      {"angle 90", grad("linear", "", 90, {}), {10, 0, 0, 10, 10, 0}},
      {"angle 0 in object units", grad("linear", "object", 0, {}), {0, 5, 0, 20, 5, 0}},
      {"angle 180", grad("", "mm", 180, {}), {20, 5, 0, 0, 5, 0}},
      {"angle -90", grad("linear", "", -90, {}), {10, 10, 0, 10, 0, 0}},
      {"object linear", grad("linear", "object", std::nullopt, {0.1, 0.2, 9, 0.9, 0.8, 9}), {2, 2, 0, 18, 8, 0}},
      {"object radial", grad("radial", "object", 45, {0.5, 0.5, 0, 0.5, 0.5, 1}), {10, 5, 0, 10, 5, d}},
      {"radial in mm ignores the angle", grad("radial", "", 30, {1, 2, 3, 4, 5, 6}), {1, 2, 3, 4, 5, 6}},
      {"linear in mm", grad("linear", "", std::nullopt, {1, 2, 3, 4, 5, 6}), {1, 2, 3, 4, 5, 6}},
      {"Radial is not radial", grad("Radial", "object", std::nullopt, {0, 0, 1, 1, 1, 1}), {0, 0, 0, 20, 10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Object units scale x by the width and y by the height: (0.1, 0.2) becomes (2, 2). Here y
    // still counts down, so angle 90 runs from (10, 0) to (10, 10).
    const GradientGeometry got = resolveGradientGeometry(c.g, 20, 10);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-12) << i;
  }
  // 45° in a 20 × 10 box: the extent along the diagonal direction.
  const GradientGeometry g45 = linearGeometryFromAngle(45, 20, 10);
  // About 21.21; its x and y parts are each 21.21 × √0.5 = 15.
  const double L = (10 + 20) * std::sqrt(0.5);
  EXPECT_NEAR(g45[3] - g45[0], L * std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(g45[4] - g45[1], L * std::sqrt(0.5), 1e-12);
}

models::ElementGradient twoStops(std::string type = "linear") {
  models::ElementGradient g;
  g.Type = std::move(type);
  // Runs a linear gradient from top to bottom; a radial one goes by its coordinates and ignores
  // the angle.
  g.Angle = 90;
  // The second stop has its own alpha of 0x80 = 128, so a test can see it combined with the
  // element's opacity.
  g.Stops = {{0, "#ff0000"}, {1, "#0000ff80"}};
  return g;
}

TEST(GradientFillTest, EngineGradientInTheLocalFrame) {
  models::ElementGradient g = twoStops();
  auto lin = std::dynamic_pointer_cast<canvas::LinearGradient>(canvasElementGradient(&g, 20, 10, 0.5));
  ASSERT_TRUE(lin);
  // The flip to y up happens here: the start, 0 from the top, becomes 10, and the end becomes 0.
  EXPECT_TRUE(near(lin->Start(), {10, 10}));
  EXPECT_TRUE(near(lin->End(), {10, 0}));
  ASSERT_EQ(lin->Stops().size(), 2u);
  EXPECT_EQ(lin->Stops()[0].Color, (canvas::RGBA{128, 0, 0, 128}));
  // Stop alpha 128 times opacity 0.5 is 64, and premultiplying brings the blue channel to 64 too.
  EXPECT_EQ(lin->Stops()[1].Color, (canvas::RGBA{0, 0, 64, 64}));

  models::ElementGradient rg = twoStops("radial");
  rg.Units = "object";
  rg.X0 = 0.5, rg.Y0 = 0.25, rg.R0 = 0, rg.X1 = 0.5, rg.Y1 = 0.25, rg.R1 = 0.5;
  auto rad = std::dynamic_pointer_cast<canvas::RadialGradient>(canvasElementGradient(&rg, 20, 10, 1));
  ASSERT_TRUE(rad);
  // 0.25 × 10 = 2.5 from the top is 7.5 from the bottom.
  EXPECT_TRUE(near(rad->C0(), {10, 7.5}));
  EXPECT_NEAR(rad->R1(), 0.5 * std::sqrt(500.0) / std::sqrt(2.0), 1e-12);

  models::ElementGradient one = twoStops();
  one.Stops.pop_back();
  EXPECT_EQ(canvasElementGradient(&one, 20, 10, 1), nullptr);
  EXPECT_EQ(canvasElementGradient(nullptr, 20, 10, 1), nullptr);
}

TEST(GradientFillTest, ShapeWithGradient) {
  Renderer r;
  models::Element e = shapeElement("rect", 20, 10);
  e.FillGradient = twoStops();
  e.Style.StrokeColor = "#00ff00";
  e.Style.StrokeWidth = 0.5;
  auto layers = drawElement(r, e);
  ASSERT_EQ(layers.size(), 1u);
  // At full opacity the gradient stays a vector fill, in the same layer as the stroke.
  EXPECT_TRUE(layers[0].style.Fill.IsGradient());

  // One stop: no fill at any opacity, the stroke stays.
  e.FillGradient->Stops.pop_back();
  for (double o : {1.0, 0.5}) {
    e.Style.Opacity = o;
    // renderShape draws the outline last, so the last path layer is the one to check, whatever the
    // translucent branch drew before it.
    const auto ls = pathLayers(drawElement(r, e));
    ASSERT_FALSE(ls.empty());
    EXPECT_FALSE(ls.back().style.Fill.Has()) << o;
    EXPECT_EQ(ls.back().style.Stroke.Color.A, o == 1 ? 255 : 128);
  }
}

TEST(GradientFillTest, TranslucentGradientBecomesAnImage) {
  Renderer r;
  models::Element e = shapeElement("rect", 20, 10);
  e.FillGradient = twoStops();
  // Makes both stops opaque, so the image's alpha comes from the element's opacity alone.
  e.FillGradient->Stops[1].Color = "#0000ff";
  e.Style.FillColor = "#00ff00";  // dropped: the gradient is the fill
  e.Style.StrokeColor = "#000000";
  e.Style.StrokeWidth = 0.5;
  e.Style.Opacity = 0.5;
  const auto layers = drawElement(r, e);
  // The image, the two empty fills that reset the output's opacity, the outline.
  ASSERT_EQ(layers.size(), 4u);
  ASSERT_TRUE(layers[0].img);
  EXPECT_EQ(layers[0].img->Width(), 113);
  EXPECT_EQ(layers[0].img->Height(), 57);
  // Stop alphas halved: the middle of the box is half covered.
  EXPECT_NEAR(layers[0].img->At(56, 28).A, 128, 1);
  EXPECT_EQ(layers[1].style.Fill.Color, (canvas::RGBA{0, 0, 0, 254}));
  // An empty path paints nothing, so this fill serves only to set state.
  EXPECT_TRUE(layers[1].path->Data().empty());
  EXPECT_EQ(layers[2].style.Fill.Color, (canvas::RGBA{0, 0, 0, 255}));
  // A fill left here would paint over the image drawn just before.
  EXPECT_FALSE(layers[3].style.Fill.Has());
  EXPECT_EQ(layers[3].style.Stroke.Color, (canvas::RGBA{0, 0, 0, 128}));

  // A box too small for one pixel, or too large for an image, gets no image.
  for (double size : {0.05, 1e7}) {
    e.Size = {size, size};
    const auto ls = drawElement(r, e);
    for (const canvas::Layer& l : ls) EXPECT_FALSE(l.img) << size;
  }
}

TEST(GradientFillTest, TranslucentImageFollowsTheOutlineAndRule) {
  models::ElementGradient g = twoStops();
  // With both stops opaque and the opacity argument at 1, a pixel's alpha shows only whether the
  // outline covers it.
  g.Stops[1].Color = "#ff0000";
  // A triangle: the bottom corners are covered, the top corners are not.
  auto img = translucentGradientImage(trianglePath(20, 10), g, "", 20, 10, 1);
  ASSERT_TRUE(img);
  // Image rows count down from the top, so row 0 is level with the apex and row 50 of 57 is near
  // the base.
  EXPECT_EQ(img->At(0, 0).A, 0);
  EXPECT_EQ(img->At(112, 0).A, 0);
  EXPECT_EQ(img->At(56, 50).A, 255);
  // Even-odd leaves the hole of a doubled outline.
  canvas::Path twice = canvas::Rectangle(20, 10);
  canvas::Path inner = canvas::Rectangle(10, 5);
  // Centres the inner rectangle, x 5 to 15 and y 2.5 to 7.5, so the middle pixel lies inside both
  // outlines.
  inner.Translate(5, 2.5);
  twice.Append(inner);
  auto eo = translucentGradientImage(twice, g, "even_odd", 20, 10, 1);
  auto nz = translucentGradientImage(twice, g, "", 20, 10, 1);
  ASSERT_TRUE(eo && nz);
  // Two outlines surround this pixel: an even count leaves it out, while under the non-zero rule
  // their windings add up and fill it.
  EXPECT_EQ(eo->At(56, 28).A, 0);
  EXPECT_EQ(nz->At(56, 28).A, 255);
  // No usable gradient: an empty image of the box.
  models::ElementGradient none;
  auto empty = translucentGradientImage(canvas::Rectangle(20, 10), none, "", 20, 10, 1);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->At(56, 28).A, 0);
}

}  // namespace
}  // namespace folivant::pdf
