#include <gtest/gtest.h>

#include <cmath>

#include "canvas/raster/raster_test_util.h"
#include "canvas/raster/rasterizer.h"

namespace folivant::canvas::raster {
namespace {

using test_util::DrawScene;

TEST(RenderImageTest, RotatedImageHasSmoothEdgesAndExactInside) {
  // A 10 × 10 red image at 1 pixel per mm, turned 30° about the origin of
  // the page at (40, 10), drawn at 10 pixels per mm.
  const Image img = DrawScene(R"({"width":60,"height":60,"ops":[["Translate",40,10],["Rotate",30],
      ["DrawImage",0,0,{"w":10,"h":10,"fill":"#f00"},1]]})", 254);
  ASSERT_EQ(img.Width(), 600);
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  auto pixelOf = [&](double u, double v) {  // image point (u, v) mm -> pixel
    const double x = 40 + c * u - s * v, y = 10 + s * u + c * v;
    return std::pair{static_cast<int>(std::floor(x * 10)), static_cast<int>(std::floor(600 - y * 10))};
  };
  // Well inside: within 1 of opaque red.
  for (double u : {2.0, 5.0, 8.0}) {
    for (double v : {2.0, 5.0, 8.0}) {
      const auto [x, y] = pixelOf(u, v);
      const Pixel p = img.At(x, y);
      SCOPED_TRACE(testing::Message() << u << "," << v);
      EXPECT_NEAR(p.R, 255, 1);
      EXPECT_EQ(p.G, 0);
      EXPECT_EQ(p.B, 0);
      EXPECT_NEAR(p.A, 255, 1);
    }
  }
  // Along each edge some pixels are partly covered (smoothed, no hard cut).
  for (auto [u0, v0, du, dv] : {std::array{0.0, 0.0, 1.0, 0.0}, std::array{0.0, 10.0, 1.0, 0.0},
                                std::array{0.0, 0.0, 0.0, 1.0}, std::array{10.0, 0.0, 0.0, 1.0}}) {
    int partial = 0;
    for (double t = 1; t < 9; t += 0.25) {
      const auto [x, y] = pixelOf(u0 + du * t, v0 + dv * t);
      const uint8_t a = img.At(x, y).A;
      partial += a > 0 && a < 255;
    }
    SCOPED_TRACE(testing::Message() << "edge " << u0 << "," << v0);
    EXPECT_GT(partial, 16);
  }
  // Far outside: untouched.
  EXPECT_EQ(img.At(10, 10), Pixel{});
}

TEST(RenderImageTest, PlainScaleHasNoMarginAndHardEdges) {
  // An unturned image is enlarged with exact, hard edges: 2 × 2 image
  // pixels at 1 px/mm, drawn at (3, 4) mm with 10 px/mm.
  const Image img = DrawScene(R"({"width":10,"height":10,"ops":[
      ["DrawImage",3,4,{"w":2,"h":2,"fill":"#00f"},1]]})", 254);
  // x from 30 to 50 px; y from 100 − 60 = 40 to 60 px.
  EXPECT_EQ(img.At(30, 40), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(img.At(49, 59), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(img.At(29, 45), Pixel{});
  EXPECT_EQ(img.At(50, 45), Pixel{});
  EXPECT_EQ(img.At(35, 39), Pixel{});
  EXPECT_EQ(img.At(35, 60), Pixel{});
}

TEST(RenderImageTest, ImagePixelsKeepTheirPlaceAndOrientation) {
  // The first image row is the top edge: a red pixel at (0, 0) of a 2 × 2
  // image lands top-left.
  const Image img = DrawScene(R"({"width":2,"height":2,"ops":[
      ["DrawImage",0,0,{"w":2,"h":2,"fill":"#fff","pixels":[[0,0,"#f00"]]},1]]})", 25.4);
  EXPECT_EQ(img.At(0, 0), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(img.At(1, 1), (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(img.At(0, 1), (Pixel{255, 255, 255, 255}));
}

TEST(RenderImageTest, DirectCallsWithOffsetBoundsAndSingularMatrix) {
  auto target = Image::New(8, 8);
  ASSERT_TRUE(target.has_value());
  Rasterizer r = FromImage(*target, Resolution{1});
  // An image whose bounds start away from the origin is placed by its own
  // top-left pixel.
  auto whole = Image::New(10, 10);
  ASSERT_TRUE(whole.has_value());
  whole->Fill({0, 255, 0, 255});
  const Image sub = whole->SubImage({{6, 6}, {8, 8}});
  r.RenderImage(sub, Identity.Translate(1, 1));
  EXPECT_EQ(target->At(1, 5), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(target->At(2, 6), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(target->At(3, 6), Pixel{});
  // A matrix without inverse draws nothing and does not fault.
  EXPECT_NO_THROW(r.RenderImage(sub, Matrix{{{0, 0, 0}, {0, 0, 0}}}));
  EXPECT_NO_THROW(r.RenderImage(Image{}, Identity));
}

}  // namespace
}  // namespace folivant::canvas::raster
