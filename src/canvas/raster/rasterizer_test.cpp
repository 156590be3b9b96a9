#include "canvas/raster/rasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/fault.h"
#include "base/fault_test_util.h"
#include "canvas/raster/raster_test_util.h"

namespace folivant::canvas::raster {
namespace {

using test_util::DrawScene;

using base::test_util::FaultOf;

TEST(RasterizerTest, DrawSizesRoundHalfUp) {
  struct Case {
    double w, h, dpi;
    int pw, ph;
  };
  const Case cases[] = {
      {210, 297, 300, 2480, 3508},  // A4 at 300 dpi
      {50, 50, 254, 500, 500},
      {0.05, 10, 254, 1, 100},      // 0.5 px rounds up to 1
      {10, 0.049, 254, 100, 0} ,    // 0.49 px: zero (see the fault test)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "@" << c.dpi);
    Canvas canvas(c.w, c.h);
    if (c.ph == 0) {
      EXPECT_EQ(FaultOf([&] { (void)Draw(canvas, Resolution::DPI(c.dpi)); }), kSizeZero);
      continue;
    }
    auto img = Draw(canvas, Resolution::DPI(c.dpi));
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->Width(), c.pw);
    EXPECT_EQ(img->Height(), c.ph);
    EXPECT_EQ(img->At(0, 0), Pixel{});
    EXPECT_EQ(img->At(c.pw - 1, c.ph - 1), Pixel{});
  }
}

TEST(RasterizerTest, SizeFaults) {
  struct Case {
    const char* name;
    double w, h, dpmm;
    const char* fault;
  };
  const Case cases[] = {
      {"zero width", 0.01, 10, 1, kSizeZero},
      {"zero height", 10, 0.01, 1, kSizeZero},
      {"negative", -5, 10, 1, kSizeZero},
      {"NaN resolution", 10, 10, NAN, kSizeZero},
      {"zero resolution", 10, 10, 0, kSizeZero},
      {"50000 x 50000 pixels", 50000, 50000, 1, kSizeOverflow},
      {"one side beyond int", 1e12, 1, 1, kSizeOverflow},
      {"infinite", INFINITY, 1, 1, kSizeOverflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(c.w, c.h);
    EXPECT_EQ(FaultOf([&] { (void)Draw(canvas, Resolution{c.dpmm}); }), c.fault);
  }
  // FromImage checks its target the same way.
  EXPECT_EQ(FaultOf([] { (void)FromImage(Image{}, Resolution{1}); }), kSizeZero);
}

TEST(RasterizerTest, ImageLimitIsAnErrorNotACrash) {
  // At the overflow limit (2^31 − 1 pixels or fewer) but above what one
  // image may hold: an error, no fault, nothing allocated.
  for (auto [w, h] : {std::pair{30000.0, 30000.0}, std::pair{65535.0, 32768.0}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    Canvas canvas(w, h);
    auto img = Draw(canvas, Resolution{1});
    ASSERT_FALSE(img.has_value());
    EXPECT_EQ(img.error().Message().rfind("raster: image: ", 0), 0u) << img.error().Message();
  }
  // One past: 65536 × 32768 is 2^31 pixels.
  Canvas past(65536, 32768);
  EXPECT_EQ(FaultOf([&] { (void)Draw(past, Resolution{1}); }), kSizeOverflow);
}

TEST(RasterizerTest, SizeIsPixelsOverResolution) {
  auto img = Image::New(300, 150);
  ASSERT_TRUE(img.has_value());
  Rasterizer r = FromImage(*img, Resolution{12});
  EXPECT_EQ(r.Size(), (std::pair<double, double>{25, 12.5}));
  r.Set(1, 2, {1, 2, 3, 4});
  EXPECT_EQ(img->At(1, 2), (Pixel{1, 2, 3, 4}));  // the target is written in place
  EXPECT_EQ(r.At(1, 2), (Pixel{1, 2, 3, 4}));
  EXPECT_EQ(r.Bounds(), img->Bounds());
}

TEST(RasterizerTest, OpaqueRedRectangleIsExact) {
  const Image img = DrawScene(
      R"({"width":50,"height":50,"ops":[["SetFillColor","#f00"],["DrawPath",0,0,"M10 10H40V40H10z"]]})", 254);
  ASSERT_EQ(img.Width(), 500);
  EXPECT_EQ(img.At(250, 250), (Pixel{255, 0, 0, 255}));
  // Borders at 100 and 400 pixels: the rectangle covers columns 100..399,
  // rows 100..399 (y flipped: 10 mm from the bottom is row 400).
  EXPECT_EQ(img.At(100, 100), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(img.At(399, 399), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(img.At(99, 250), Pixel{});
  EXPECT_EQ(img.At(400, 250), Pixel{});
  EXPECT_EQ(img.At(250, 99), Pixel{});
  EXPECT_EQ(img.At(5, 5), Pixel{});
}

TEST(RasterizerTest, MillimetresMapWithYFlipped) {
  // A 1 × 1 mm square at the bottom-left corner lands at the bottom-left pixels.
  const Image img = DrawScene(
      R"({"width":10,"height":5,"ops":[["SetFillColor","#00f"],["DrawPath",0,0,"M0 0H1V1H0z"]]})", 254);
  ASSERT_EQ(img.Height(), 50);
  EXPECT_EQ(img.At(0, 49), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(img.At(9, 40), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(img.At(0, 39), Pixel{});
  EXPECT_EQ(img.At(10, 49), Pixel{});
}

TEST(RasterizerTest, LayersComposeSourceOverInOrder) {
  // Later layers lie on top; a half-transparent green over red blends.
  const Image img = DrawScene(R"({"width":10,"height":10,"ops":[
      ["SetFillColor","#f00"],["DrawPath",0,0,"M0 0H10V10H0z"],
      ["SetFillColor","#00ff0080"],["DrawPath",0,0,"M0 0H5V10H0z"]]})", 25.4);
  EXPECT_EQ(img.At(2, 5), (Pixel{127, 128, 0, 255}));
  EXPECT_EQ(img.At(7, 5), (Pixel{255, 0, 0, 255}));
}

// A group layer of the given content and fallback layers.
Layer groupOf(double opacity, std::vector<Layer> content, std::vector<Layer> fallback) {
  Layer l;
  l.group = std::make_shared<const LayerGroup>(LayerGroup{opacity, std::move(content), std::move(fallback)});
  return l;
}

// A rectangle filled with a premultiplied colour.
Layer rectOf(double x0, double y0, double x1, double y1, RGBA color) {
  Layer l;
  l.path = Path();
  l.path->MoveTo(x0, y0);
  l.path->LineTo(x1, y0);
  l.path->LineTo(x1, y1);
  l.path->LineTo(x0, y1);
  l.path->Close();
  l.style.Fill = Paint::FromColor(color);
  return l;
}

TEST(RasterizerTest, GroupsCompositeTheirContentWithTheirOpacity) {
  // 1 px per mm. Half blue and half red overlapping in a group of opacity
  // .5: red over blue (128, 0, 64, 192), then halved; the fallback (green)
  // is not drawn. A nested group of opacity .5 holding an opaque square
  // over the right edge, partly outside the target.
  const RGBA blue{0, 0, 128, 128}, red{128, 0, 0, 128}, green{0, 255, 0, 255};
  Canvas c(10, 10);
  c.Add(groupOf(0.5,
                {rectOf(0, 0, 6, 10, blue), rectOf(4, 0, 10, 10, red),
                 groupOf(0.5, {rectOf(8, 8, 14, 14, {255, 255, 255, 255})}, {rectOf(0, 0, 10, 10, green)})},
                {rectOf(0, 0, 10, 10, green)}));
  auto img = Draw(c, Resolution::DPI(25.4));
  ASSERT_TRUE(img.has_value());
  struct {
    int x, y;
    Pixel want;
  } cases[] = {
      {1, 5, {0, 0, 64, 64}},        // blue alone
      {5, 5, {64, 0, 32, 96}},       // red over blue
      {7, 5, {64, 0, 0, 64}},        // red alone
      {9, 0, {96, 64, 64, 96}},      // white at .5 over red, then .5
  };
  for (const auto& k : cases) EXPECT_EQ(img->At(k.x, k.y), k.want) << k.x << "," << k.y;

  // A group wholly outside the target draws nothing; one of opacity 0
  // draws nothing either.
  Canvas out(10, 10);
  out.Add(groupOf(1, {rectOf(20, 20, 30, 30, green)}, {rectOf(0, 0, 10, 10, green)}));
  out.Add(groupOf(0, {rectOf(0, 0, 10, 10, green)}, {rectOf(0, 0, 10, 10, green)}));
  img = Draw(out, Resolution::DPI(25.4));
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->At(5, 5), (Pixel{0, 0, 0, 0}));
}

TEST(RasterizerTest, GroupLayersBeyondTheirPixelLimitDrawTheFallback) {
  // Each group's layer covers the whole 2048 × 2048 target: four of them
  // fill kMaxGroupPixels, the fifth is declined and draws its fallback.
  static_assert(kMaxGroupPixels == 4 * 2048 * 2048);
  const RGBA red{255, 0, 0, 255}, green{0, 255, 0, 255};
  Layer inner = groupOf(1, {rectOf(0, 0, 2048, 2048, red)}, {rectOf(0, 0, 2048, 2048, green)});
  for (int i = 0; i < 4; ++i) inner = groupOf(1, {inner}, {});
  Canvas c(2048, 2048);
  c.Add(inner);
  auto img = Draw(c, Resolution::DPI(25.4));
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->At(1000, 1000), (Pixel{0, 255, 0, 255}));
}

// A colour space that swaps red and blue each way (its own inverse), to
// see where conversions happen.
class SwapSpace final : public ColorSpace {
 public:
  RGBA FromLinear(RGBA c) const override { return {c.B, c.G, c.R, c.A}; }
  RGBA ToLinear(RGBA c) const override { return {c.B, c.G, c.R, c.A}; }
};

TEST(RasterizerTest, ColourSpaceConvertsInAndBackOnClose) {
  auto c = ReadScene(R"({"width":10,"height":10,"ops":[
      ["SetFillColor","#f00"],["DrawPath",0,0,"M0 0H5V10H0z"],
      ["DrawImage",5,0,{"w":5,"h":10,"fill":"#00f"},1]]})");
  ASSERT_TRUE(c.has_value());
  SwapSpace swap;
  auto img = Draw(*c, Resolution{1}, &swap);
  ASSERT_TRUE(img.has_value());
  // Red went in as blue and came back out as red.
  EXPECT_EQ(img->At(2, 5), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(img->At(7, 5), (Pixel{0, 0, 255, 255}));
  // The image was converted on a copy: the recorded one is unchanged.
  const Layer& imageLayer = c->Layers().at(0).back();
  ASSERT_TRUE(imageLayer.img.has_value());
  EXPECT_EQ(imageLayer.img->At(0, 0), (Pixel{0, 0, 255, 255}));

  // Without Close the target holds the working space's colours.
  auto target = Image::New(10, 10);
  ASSERT_TRUE(target.has_value());
  Rasterizer r = FromImage(*target, Resolution{1}, &swap);
  c->RenderTo(r);
  EXPECT_EQ(target->At(2, 5), (Pixel{0, 0, 255, 255}));
  r.Close();
  EXPECT_EQ(target->At(2, 5), (Pixel{255, 0, 0, 255}));
}

TEST(RasterizerTest, ManyThreadsDrawingOneCanvasGetIdenticalImages) {
  auto c = ReadScene(R"({"width":40,"height":30,"ops":[
      ["SetFillGradient",{"radial":[20,15,0,20,15,15],"stops":[[0,"#f00"],[1,"#00f8"]]}],
      ["SetStrokeColor","#000"],["SetStrokeWidth",0.7],["SetDashes",0,[2,1]],
      ["DrawPath",0,0,"M5 5C20 30 30 -10 35 25z"],
      ["Rotate",20],["DrawImage",10,0,{"w":8,"h":6,"fill":"#0f08"},2]]})");
  ASSERT_TRUE(c.has_value());
  auto one = Draw(*c, Resolution::DPI(200));
  ASSERT_TRUE(one.has_value());
  std::vector<std::optional<Image>> got(4);
  {
    std::vector<std::thread> threads;
    for (auto& slot : got) {
      threads.emplace_back([&] {
        auto img = Draw(*c, Resolution::DPI(200));
        if (img) slot = *img;
      });
    }
    for (auto& t : threads) t.join();
  }
  for (const auto& img : got) {
    ASSERT_TRUE(img.has_value());
    for (int y = 0; y < one->Height(); ++y) {
      ASSERT_EQ(0, std::memcmp(img->Row(y), one->Row(y), static_cast<size_t>(one->Width()) * 4)) << y;
    }
  }
}

TEST(RasterizerTest, ChangeColorSpaceVisitsEveryPixel) {
  auto src = Image::New(platform::image::ImageRect{{3, 4}, {6, 6}});
  ASSERT_TRUE(src.has_value());
  src->Fill({10, 20, 30, 40});
  auto dst = Image::New(3, 2);
  ASSERT_TRUE(dst.has_value());
  int calls = 0;
  changeColorSpace(*dst, *src, [&](RGBA c) {
    ++calls;
    return RGBA{c.A, c.A, c.A, c.A};
  });
  EXPECT_EQ(calls, 6);
  EXPECT_EQ(dst->At(0, 0), (Pixel{40, 40, 40, 40}));
  EXPECT_EQ(dst->At(2, 1), (Pixel{40, 40, 40, 40}));
}

}  // namespace
}  // namespace folivant::canvas::raster

namespace folivant::canvas::raster {
namespace {

// A text layer is drawn as glyph outlines: dark pixels inside the glyphs'
// box, none outside it.
TEST(RasterizerTest, TextIsDrawnAsOutlines) {
  auto c = ReadScene(R"({"width":40,"height":20,"ops":[
      ["DrawText",2,5,{"runs":[{"font":"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                "size":36,"text":"H"}]}]]})");
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  auto img = Draw(*c, Resolution{4}, nullptr);
  ASSERT_TRUE(img.has_value());
  int dark = 0;
  for (int y = 0; y < img->Height(); ++y) {
    for (int x = 0; x < img->Width(); ++x) {
      if (img->At(x, y).A == 255) ++dark;
    }
  }
  EXPECT_GT(dark, 100);
  // The right part of the page, beyond one 36 pt glyph, stays empty.
  EXPECT_EQ(img->At(img->Width() - 2, img->Height() / 2).A, 0);
}

}  // namespace
}  // namespace folivant::canvas::raster
