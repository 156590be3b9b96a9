/*
 * Checks the scene reader from end to end: most tests replay a small JSON scene and compare the
 * listing, or a piece of it, as exact text. Key order and number formatting are therefore part of
 * what is checked, and a change to either breaks tests that have nothing else to do with it. Other
 * tests look at the canvas or gradient directly, at the start of error messages, or at the fault
 * that leaves the reader as an exception.
 */
#include "canvas/scene.h"

#include <gtest/gtest.h>

#include "base/fault.h"
#include "canvas/hatch.h"

namespace folivant::canvas {
namespace {

// A scene that fails to read is recorded as a non-fatal failure with its message, and the empty
// string returned then makes the caller's own comparison fail too, without touching an empty
// result.
std::string replay(const std::string& scene) {
  auto c = ReadScene(scene);
  EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().Message());
  return c ? ReplayJson(*c) : "";
}

TEST(SceneTest, CoordinateSystemAndView) {
  // System 3 turns the y axis over: on a canvas 50 high, y = 10 lands at 50 - 10 = 40, and the -1
  // in the second row makes the path grow the other way. The x axis keeps its direction and its
  // offset of 10.
  EXPECT_EQ(replay(R"({"width":100,"height":50,"ops":[["SetCoordSystem",3],["DrawPath",10,10,"M0 0H1V1z"]]})"),
            R"({"W":100,"H":50,"layers":[{"z":0,"kind":"path","m":[1,0,10,0,-1,40],)"
            R"("bounds":[0,0,1,1],"d":"M0 0H1V1z","fill":[0,0,0,255],"stroke":null,"width":1,)"
            R"("dashes":[],"offset":0,"rule":0}]})");
  // Operations compose so that the later one acts first on the points: x goes to 2x + 10. In the
  // opposite order the offset would have been 20.
  const std::string got = replay(
      R"({"width":100,"height":50,"ops":[["Translate",10,0],["Scale",2,2],["DrawPath",0,0,"M0 0H1"]]})");
  EXPECT_NE(got.find(R"("m":[2,0,10,0,2,0])"), std::string::npos) << got;
}

TEST(SceneTest, ZOrderAndStateStack) {
  // The path drawn last has the lowest z-index and must come first, while the two at 5 keep their
  // drawing order. There is one Push and two Pops: the extra Pop must not be an error, and the
  // black fill in the listing shows that the red was undone while z-index -1, set before the Push,
  // stayed.
  const std::string got = replay(R"({"width":10,"height":10,"ops":[
      ["SetZIndex",5],["DrawPath",0,0,"M0 0H1V1z"],["DrawPath",0,0,"M0 0H2V2z"],
      ["SetZIndex",-1],["Push"],["SetFillColor","#f00"],["Pop"],["Pop"],["DrawPath",0,0,"M0 0H3V3z"]]})");
  const size_t a = got.find("H3V3z"), b = got.find("H1V1z"), c = got.find("H2V2z");
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_NE(got.find(R"({"z":-1,"kind":"path","m":[1,0,0,0,1,0],"bounds":[0,0,3,3],"d":"M0 0H3V3z","fill":[0,0,0,255])"),
            std::string::npos)
      << got;
}

TEST(SceneTest, DashesStayInStrokeWidths) {
  // The listing keeps the numbers as given. In drawing units, at width 0.25, the dashes would be
  // 0.25 and 0.75 and the offset 0.375.
  const std::string got = replay(R"({"width":10,"height":10,"ops":[
      ["SetStrokeColor","#000"],["SetStrokeWidth",0.25],["SetDashes",1.5,[1,3]],["DrawPath",0,0,"M0 0H1"]]})");
  EXPECT_NE(got.find(R"("stroke":[0,0,0,255],"width":0.25,"dashes":[1,3],"offset":1.5)"),
            std::string::npos)
      << got;
}

TEST(SceneTest, PaintsImagesAndFit) {
  // The gradient's stops are given last first, and the listing below expects them sorted by
  // offset. The square spans 5 to 15, and its stroke of width 2 adds 1 on each side, which gives
  // the 16 that the fitted size starts from.
  const std::string got = replay(R"({"width":100,"height":100,"fit":1,"ops":[
      ["SetFillGradient",{"linear":[0,0,10,0],"stops":[[1,"#fff"],[0,"#000"]]}],
      ["SetStrokePattern",{"angle":45,"distance":2,"thickness":0,"fill":{"radial":[0,0,0,0,0,5],"stops":[[0,"#f00"]]}}],
      ["SetStrokeWidth",2],["SetFillRule",1],
      ["DrawPath",5,5,"M0 0H10V10H0z"],
      ["DrawImage",0,0,{"w":2,"h":3,"fill":"#00f","pixels":[[0,0,"#f00"]]},2],
      ["FitImage",{"w":4,"h":2},[0,0,8,8],"contain"]]})");
  // Content from (0, 0) (the images) to (16, 16) (the stroked square), plus 1.
  EXPECT_NE(got.find(R"("W":18,"H":18)"), std::string::npos) << got;
  // The path was drawn at (5, 5); fitting with margin 1 moves all content by 1, hence 6.
  EXPECT_NE(got.find(R"("m":[1,0,6,0,1,6])"), std::string::npos) << got;
  EXPECT_NE(got.find(R"("fill":{"linear":[0,0,10,0],"stops":[[0,[0,0,0,255]],[1,[255,255,255,255]]]})"),
            std::string::npos)
      << got;
  // The cell is a 45 degree rotation scaled by the distance 2, and 2 × cos 45° is about 1.41421.
  // The last digits differ between entries through rounding, and the text match is exact, so
  // reordering that arithmetic can fail this check.
  EXPECT_NE(got.find(R"("stroke":{"hatch":{"cell":[1.4142135623730951,-1.414213562373095,0,1.414213562373095,1.4142135623730951,0],)"
                     R"("thickness":0,"fill":{"radial":[0,0,0,0,0,5],"stops":[[0,[255,0,0,255]]]}}})"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find(R"("rule":1)"), std::string::npos);
  // At 2 pixels per millimetre a pixel is 0.5 wide; the offset of 1 is the margin.
  EXPECT_NE(got.find(R"("kind":"image","m":[0.5,0,1,0,0.5,1],"size":[2,3])"), std::string::npos) << got;
  // A 4 × 2 image contained in an 8 × 8 box is scaled by 2 to 8 × 4 and centred, which leaves 2 in
  // y; the margin makes that 3.
  EXPECT_NE(got.find(R"("m":[2,0,1,0,2,3],"size":[4,2])"), std::string::npos) << got;
}

TEST(SceneTest, PixelsAreRead) {
  auto c = ReadScene(R"({"width":1,"height":1,"ops":[["DrawImage",0,0,{"w":2,"h":1,"fill":"#00f","pixels":[[1,0,"#f008"]]},1]]})");
  ASSERT_TRUE(c.has_value());
  const Image& img = *c->Layers().at(0)[0].img;
  EXPECT_EQ(img.At(0, 0), (platform::image::Pixel{0, 0, 255, 255}));
  // Pixels are stored with the colour multiplied by alpha: the hex digit 8 stands for 0x88 = 136,
  // so full red becomes 136 as well.
  EXPECT_EQ(img.At(1, 0), (platform::image::Pixel{136, 0, 0, 136}));
}

TEST(SceneTest, BadInput) {
  struct Case {
    const char* scene;
    const char* want;
  } cases[] = {
      {R"({"width":1)", "scene: invalid JSON"},
      {R"([1,2])", "scene: want a JSON object"},
      {R"({"height":1})", "scene: missing \"width\""},
      {R"({"width":"a","height":1})", "scene: width: want a number"},
      {R"({"width":1,"height":1,"ops":{}})", "scene: \"ops\" must be an array"},
      {R"({"width":1,"height":1,"ops":[["Frobnicate"]]})", "scene: ops[0]: unknown operation \"Frobnicate\""},
      {R"({"width":1,"height":1,"ops":[[]]})", "scene: ops[0]: want [NAME, ARGS...]"},
      {R"({"width":1,"height":1,"ops":[["Push"],["Translate",1]]})", "scene: ops[1] Translate: want 2 arguments, got 1"},
      {R"({"width":1,"height":1,"ops":[["DrawPath",0,0]]})", "scene: ops[0] DrawPath: want at least 3 arguments, got 2"},
      {R"({"width":1,"height":1,"ops":[["DrawPath",0,0,"M0 0 Q"]]})", "scene: ops[0] DrawPath: bad path: "},
      {R"({"width":1,"height":1,"ops":[["Rotate","x"]]})", "scene: ops[0] Rotate: argument 0: want a number"},
      {R"({"width":1,"height":1,"ops":[["SetZIndex",1.5]]})", "scene: ops[0] SetZIndex: z-index: want an integer"},
      {R"({"width":1,"height":1,"ops":[["SetFillRule",4]]})", "scene: ops[0] SetFillRule: fill rule: want 0 to 3"},
      {R"({"width":1,"height":1,"ops":[["SetStrokeCapper","pointy"]]})", "scene: ops[0] SetStrokeCapper: unknown cap \"pointy\""},
      {R"({"width":1,"height":1,"ops":[["SetStrokeJoiner","miter-ish"]]})", "scene: ops[0] SetStrokeJoiner: unknown join"},
      {R"({"width":1,"height":1,"ops":[["SetFillGradient",{"stops":[]}]]})", "scene: ops[0] SetFillGradient: gradient: want \"linear\" or \"radial\""},
      {R"({"width":1,"height":1,"ops":[["SetFillGradient",{"linear":[0,0,1]}]]})", "scene: ops[0] SetFillGradient: linear: want 4 numbers, got 3"},
      {R"({"width":1,"height":1,"ops":[["SetFillPattern",{"angle":0}]]})", "scene: ops[0] SetFillPattern: hatch: missing \"distance\""},
      {R"({"width":1,"height":1,"ops":[["ComposeView",[1,2]]]})", "scene: ops[0] ComposeView: matrix: want 6 numbers"},
      {R"({"width":1,"height":1,"ops":[["DrawImage",0,0,{"w":2,"h":2},0]]})", "scene: ops[0] DrawImage: resolution: want a positive number"},
      {R"({"width":1,"height":1,"ops":[["DrawImage",0,0,{"w":5000,"h":5000},1]]})", "scene: ops[0] DrawImage: image: more than 16777216 pixels"},
      {R"({"width":1,"height":1,"ops":[["FitImage",{"w":1,"h":1},[0,0,1,1],"squash"]]})", "scene: ops[0] FitImage: unknown fit mode \"squash\""},
      {R"({"width":1,"height":1,"ops":[["SetDashes",0,"x"]]})", "scene: ops[0] SetDashes: dashes: want an array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene);
    auto got = ReadScene(c.scene);
    ASSERT_FALSE(got.has_value());
    // Only the start of the message has to match, so a case may stop before details such as the
    // path parser's own text.
    EXPECT_EQ(got.error().Message().rfind(c.want, 0), 0u) << got.error().Message();
  }
}

TEST(SceneTest, ImagePixelBudgetIsPerScene) {
  // 4096 × 4096 is exactly the budget; a second pixel beyond it fails.
  auto ok = ReadScene(R"({"width":1,"height":1,"ops":[["DrawImage",0,0,{"w":4096,"h":4096},1]]})");
  EXPECT_TRUE(ok.has_value());
  // Each image fits the budget alone; the running total of 16777217 is what fails, and the error
  // names the second operation.
  auto over = ReadScene(R"({"width":1,"height":1,"ops":[["DrawImage",0,0,{"w":4096,"h":4096},1],["DrawImage",0,0,{"w":1,"h":1},1]]})");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Message(), "scene: ops[1] DrawImage: image: more than 16777216 pixels in the scene");
}

TEST(SceneTest, HatchOfHatchFaults) {
  try {
    (void)ReadScene(R"({"width":1,"height":1,"ops":[["SetFillPattern",{"angle":0,"distance":1,"thickness":0,)"
                    R"("fill":{"angle":0,"distance":1,"thickness":0,"fill":"#000"}}]]})");
    // Without this line a scene that reads without a fault would let the test pass.
    FAIL() << "no fault";
  } catch (const base::Fault& f) {
    EXPECT_EQ(f.Message(), "hatch paint cannot be pattern");
  }
}

TEST(SceneTest, ReadStops) {
  auto g = ReadStops(R"([[0.5,"#f00"],[0,"#000"],[1,"#fff"]])");
  ASSERT_TRUE(g.has_value());
  ASSERT_EQ(g->Len(), 3u);
  // The red stop was given first but has offset 0.5, so it ends up between the stops at 0 and 1.
  EXPECT_EQ(g->Stops()[1].Color, (RGBA{255, 0, 0, 255}));
  EXPECT_FALSE(ReadStops(R"([[0]])").has_value());
  EXPECT_FALSE(ReadStops(R"({})").has_value());
}

TEST(SceneTest, PaintJson) {
  EXPECT_EQ(PaintJson(Paint{}), "null");
  // Alpha 0 counts as no paint, whereas the alpha of 4 in the next check is enough to print the
  // channels.
  EXPECT_EQ(PaintJson(Paint::FromColor({0, 0, 0, 0})), "null");
  EXPECT_EQ(PaintJson(Paint::FromColor({1, 2, 3, 4})), "[1,2,3,4]");
}

}  // namespace
}  // namespace folivant::canvas
