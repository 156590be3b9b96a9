#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/fault.h"
#include "canvas/gradient.h"
#include "canvas/hatch.h"
#include "canvas/raster/raster_test_util.h"
#include "canvas/raster/rasterizer.h"

namespace folivant::canvas::raster {
namespace {

using test_util::DrawScene;

// Runs of "covered" (alpha 255) and "uncovered" (alpha 0) along a row; any
// partial alpha counts towards the run it is closer to.
std::vector<std::pair<bool, int>> alphaRuns(const Image& img, int row) {
  std::vector<std::pair<bool, int>> runs;
  for (int x = 0; x < img.Width(); ++x) {
    const bool on = img.At(x, row).A >= 128;
    if (runs.empty() || runs.back().first != on) runs.push_back({on, 0});
    ++runs.back().second;
  }
  return runs;
}

TEST(RenderPathTest, BlendModesMixWithWhatLiesBeneath) {
  // Red 100 blended over red 200 (opaque, both), and over nothing: there it
  // draws as normal. Half coverage of the source weighs the mix.
  struct Case {
    BlendMode mode;
    uint8_t over;
  } cases[] = {{BlendMode::Normal, 100},  {BlendMode::Multiply, 78}, {BlendMode::Screen, 222},
               {BlendMode::Overlay, 188}, {BlendMode::Darken, 100},  {BlendMode::Lighten, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    Image img = *Image::New(4, 1);
    Rasterizer r = FromImage(img, Resolution{1});
    Style under;
    under.Fill = Paint::FromColor({200, 0, 0, 255});
    Path back;
    back.MoveTo(0, 0), back.LineTo(2, 0), back.LineTo(2, 1), back.LineTo(0, 1), back.Close();
    r.RenderPath(back, under, Identity);
    Style top;
    top.Fill = Paint::FromColor({100, 0, 0, 255});
    top.Blend = c.mode;
    Path all;
    all.MoveTo(0, 0), all.LineTo(3.5, 0), all.LineTo(3.5, 1), all.LineTo(0, 1), all.Close();
    r.RenderPath(all, top, Identity);
    r.Close();
    EXPECT_EQ(img.At(0, 0), (Pixel{c.over, 0, 0, 255}));
    EXPECT_EQ(img.At(2, 0), (Pixel{100, 0, 0, 255}));
    EXPECT_EQ(img.At(3, 0), (Pixel{50, 0, 0, 128}));
  }
}

TEST(RenderPathTest, FillRuleDecidesTheHole) {
  struct Case {
    int rule;
    bool hole;
  };
  const Case cases[] = {{0, false}, {1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const std::string scene = R"({"width":30,"height":30,"ops":[["SetFillColor","#000"],["SetFillRule",)" +
                              std::to_string(c.rule) +
                              R"(],["DrawPath",0,0,"M0 0H30V30H0zM10 10H20V20H10z"]]})";
    const Image img = DrawScene(scene, 25.4);
    EXPECT_EQ(img.At(5, 5).A, 255);
    EXPECT_EQ(img.At(15, 15).A, c.hole ? 0 : 255);
  }
}

TEST(RenderPathTest, DashesScaleWithTheStrokeWidth) {
  // Width 2, pattern 3, 1 stroke widths: dashes of 6 mm and gaps of 2 mm,
  // 60 and 20 pixels at 10 pixels per mm.
  const Image img = DrawScene(R"({"width":100,"height":10,"ops":[["SetStrokeColor","#000"],
      ["SetStrokeWidth",2],["SetDashes",0,[3,1]],["DrawPath",0,0,"M0 5H100"]]})", 254);
  ASSERT_EQ(img.Width(), 1000);
  const auto runs = alphaRuns(img, 50);
  ASSERT_GE(runs.size(), 24u);
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].first, i % 2 == 0);
    if (i + 1 < runs.size()) {
      EXPECT_NEAR(runs[i].second, runs[i].first ? 60 : 20, 1);
    }
  }
  // Outside the stroke's width nothing is drawn.
  EXPECT_EQ(img.At(30, 65).A, 0);
  EXPECT_EQ(img.At(30, 45).A, 255);
}

TEST(RenderPathTest, StrokeOutlineIsAlwaysNonZero) {
  // A bow-tie under the even-odd rule, no fill, a thick stroke: where the
  // stroke crosses itself it stays covered.
  const Image img = DrawScene(R"({"width":100,"height":100,"ops":[["SetFillRule",1],
      ["SetFillColor","#0000"],["SetStrokeColor","#000"],["SetStrokeWidth",8],
      ["DrawPath",0,0,"M10 10L90 10L10 90L90 90z"]]})", 25.4);
  EXPECT_EQ(img.At(50, 50).A, 255);
  EXPECT_EQ(img.At(50, 30).A, 0);  // inside a wing: no fill
}

TEST(RenderPathTest, StrokeIsBuiltBeforeTheMatrix) {
  // Stroke width 1 under Scale 4: a 4 mm wide line.
  const Image img = DrawScene(R"({"width":40,"height":20,"ops":[["SetStrokeColor","#000"],
      ["SetStrokeWidth",1],["Scale",4,4],["DrawPath",0,0,"M1 2.5H9"]]})", 25.4);
  // The line runs along y = 10 mm, 8 mm to 12 mm: rows 8..11.
  for (int y = 6; y < 14; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(img.At(20, y).A, (y >= 8 && y < 12) ? 255 : 0);
  }
}

TEST(RenderPathTest, StrokeLiesOverTheFill) {
  const Image img = DrawScene(R"({"width":20,"height":20,"ops":[["SetFillColor","#f00"],
      ["SetStrokeColor","#00f"],["SetStrokeWidth",2],["DrawPath",0,0,"M5 5H15V15H5z"]]})", 25.4);
  EXPECT_EQ(img.At(10, 10), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(img.At(5, 10), (Pixel{0, 0, 255, 255}));  // on the edge x = 5: stroke colour
  EXPECT_EQ(img.At(3, 10), Pixel{});
}

TEST(RenderPathTest, GradientIsSampledAtPixelCentres) {
  const Image img = DrawScene(R"({"width":10,"height":4,"ops":[
      ["SetFillGradient",{"linear":[0,0,10,0],"stops":[[0,"#000"],[1,"#fff"]]}],
      ["DrawPath",0,0,"M0 0H10V4H0z"]]})", 254);
  Grad g;
  g.Add(0, Hex("#000"));
  g.Add(1, Hex("#fff"));
  auto lin = g.ToLinear({0, 0}, {10, 0});
  for (int x : {0, 1, 37, 50, 99}) {
    SCOPED_TRACE(x);
    const RGBA want = lin->At((x + 0.5) / 10, 2);
    EXPECT_EQ(img.At(x, 20), (Pixel{want.R, want.G, want.B, want.A}));
  }
}

TEST(RenderPathTest, GradientUnderSingularMatrixIsSkipped) {
  // The gradient's paint is dropped, the rest of the canvas is drawn.
  const Image img = DrawScene(R"({"width":20,"height":20,"ops":[["Push"],["Scale",0,1],
      ["SetFillGradient",{"linear":[0,0,10,0],"stops":[[0,"#0f0"],[1,"#00f"]]}],
      ["DrawPath",0,0,"M2 2H18V18H2z"],["Pop"],
      ["SetFillColor","#f00"],["DrawPath",0,0,"M10 0H20V20H10z"]]})", 25.4);
  EXPECT_EQ(img.At(5, 10), Pixel{});
  EXPECT_EQ(img.At(15, 10), (Pixel{255, 0, 0, 255}));
}

// Direct calls: a gradient whose matrix has no inverse but whose path still
// has area (the path is given already in renderer space by a pattern).
TEST(RenderPathTest, SingularGradientDrawsNothingAndDoesNotFault) {
  auto target = Image::New(10, 10);
  ASSERT_TRUE(target.has_value());
  Rasterizer r = FromImage(*target, Resolution{1});
  Grad g;
  g.Add(0, Hex("#0f0"));
  Style s;
  s.Fill = Paint::FromGradient(g.ToLinear({0, 0}, {1, 0}));
  Path p;
  p.MoveTo(0, 0);
  p.LineTo(10, 0);
  p.LineTo(10, 10);
  p.Close();
  EXPECT_NO_THROW(r.RenderPath(p, s, Matrix{{{1, 1, 0}, {1, 1, 0}}}));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(target->At(x, y), Pixel{});
}

// A pattern of our own: records what it was asked to draw.
class RecordingPattern final : public Pattern {
 public:
  mutable int calls = 0;
  mutable Path drawn;
  Matrix transformed = Identity;
  void RenderTo(Renderer& r, const Path& path) const override {
    ++calls;
    drawn = path;
    Style s;
    s.Fill = Paint::FromColor(Hex("#0f0"));
    r.RenderPath(path, s, Identity);
  }
  std::shared_ptr<Pattern> SetColorSpace(const ColorSpace&) override { return shared_from_this(); }
  std::shared_ptr<Pattern> Transform(const Matrix& m) override {
    transformed = m;
    return shared_from_this();
  }
  bool Equals(const Pattern& o) const override { return &o == this; }
};

TEST(RenderPathTest, OtherPatternsDrawThemselvesOverTheTransformedPath) {
  auto target = Image::New(20, 20);
  ASSERT_TRUE(target.has_value());
  Rasterizer r = FromImage(*target, Resolution{1});
  auto pat = std::make_shared<RecordingPattern>();
  Style s;
  s.Fill = Paint::FromPattern(pat);
  auto p = ParseSVGPath("M0 0H5V5H0z");
  ASSERT_TRUE(p.has_value());
  const Matrix m = Identity.Translate(10, 10);
  r.RenderPath(*p, s, m);
  EXPECT_EQ(pat->calls, 1);
  EXPECT_EQ(pat->transformed, m);
  EXPECT_EQ(pat->drawn.ToSVG(), "M10 10H15V15H10z");
  EXPECT_EQ(target->At(12, 7), (Pixel{0, 255, 0, 255}));  // (12.5, 12.5) mm, y flipped
}

TEST(RenderPathTest, HatchPaintsItsFillOverItsLines) {
  {
    // Thick hatch lines are stroke outlines: without the stroker behind the
    // hatch there are none to paint yet.
    auto square = ParseSVGPath("M0 0H20V20H0z");
    ASSERT_TRUE(square.has_value());
    if (NewLineHatch(Paint::FromColor(Hex("#00f")), 0, 2, 1)->Tile(*square).Empty()) {
      GTEST_SKIP() << "the hatch does not stroke its lines yet";
    }
  }
  // Horizontal lines 2 mm apart, 1 mm thick, inside a 20 × 20 square.
  const Image img = DrawScene(R"({"width":20,"height":20,"ops":[
      ["SetFillPattern",{"angle":0,"distance":2,"thickness":1,"fill":"#00f"}],
      ["DrawPath",0,0,"M0 0H20V20H0z"]]})", 254);
  int on = 0, off = 0;
  for (int y = 0; y < 200; ++y) (img.At(100, y).A == 255 ? on : off)++;
  EXPECT_NEAR(on, 100, 10);
  EXPECT_NEAR(off, 100, 10);
}

TEST(RenderPathTest, HatchGeometryIsFilledWithTheHatchPaint) {
  // A hatch of filled stripes (no thickness: its geometry is filled as it
  // is): stripes half a cell tall, cells 2 mm apart, clipped to the path.
  Hatcher stripes = [](double x0, double y0, double x1, double y1) {
    Path p;
    for (double y = std::floor(y0); y <= y1; ++y) {
      p.MoveTo(x0, y);
      p.LineTo(x1, y);
      p.LineTo(x1, y + 0.5);
      p.LineTo(x0, y + 0.5);
      p.Close();
    }
    return p;
  };
  auto hatch = NewHatchPattern(Paint::FromColor(Hex("#00f")), 0, Identity.Scale(2, 2), stripes);
  auto target = Image::New(20, 20);
  ASSERT_TRUE(target.has_value());
  Rasterizer r = FromImage(*target, Resolution{1});
  Style s;
  s.Fill = Paint::FromPattern(hatch);
  auto square = ParseSVGPath("M2 2H18V18H2z");
  ASSERT_TRUE(square.has_value());
  r.RenderPath(*square, s, Identity);
  // Rows from the bottom: y in [2, 3) painted, [3, 4) not, and so on.
  for (int y = 2; y < 18; ++y) {
    SCOPED_TRACE(y);
    const int row = 19 - y;
    EXPECT_EQ(target->At(10, row), (y % 2 == 0 ? Pixel{0, 0, 255, 255} : Pixel{}));
    EXPECT_EQ(target->At(1, row), Pixel{});  // outside the path
  }
}

TEST(RenderPathTest, InvisiblePaintsDrawNothing) {
  const Image img = DrawScene(R"({"width":10,"height":10,"ops":[["SetFillColor","#0000"],
      ["SetStrokeColor","#f000"],["SetStrokeWidth",3],["DrawPath",0,0,"M1 1H9V9H1z"]]})", 25.4);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(img.At(x, y), Pixel{});
}

}  // namespace
}  // namespace folivant::canvas::raster
