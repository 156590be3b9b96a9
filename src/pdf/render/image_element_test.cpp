#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.h"
#include "canvas/canvas.h"
#include "canvas/context.h"
#include "canvas/geom/path_queries.h"
#include "pdf/render/image_paths.h"
#include "pdf/render/renderer.h"
#include "platform/image/png_encoder.h"

namespace folivant::pdf {
namespace {

namespace pi = platform::image;

// A w × h opaque PNG whose pixel (x, y) is (x, y, 7).
std::string pngOf(int w, int h) {
  auto img = pi::Image::New(w, h);
  EXPECT_TRUE(img.has_value());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) img->Set(x, y, {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7, 255});
  }
  auto png = pi::EncodePNG(*img);
  EXPECT_TRUE(png.has_value());
  return *png;
}

struct Drawn {
  std::vector<canvas::Layer> images, paths;
};

Drawn layersOf(const canvas::Canvas& c) {
  Drawn d;
  for (const auto& [z, list] : c.Layers()) {
    for (const canvas::Layer& l : list) {
      if (l.img) d.images.push_back(l);
      if (l.path && !l.path->Empty()) d.paths.push_back(l);
    }
  }
  return d;
}

// The page rectangle an image layer covers.
canvas::Rect placed(const canvas::Layer& l) { return l.Bounds().Transform(l.m); }

void expectRect(const canvas::Rect& got, double x0, double y0, double x1, double y1) {
  EXPECT_NEAR(got.X0, x0, 1e-6);
  EXPECT_NEAR(got.Y0, y0, 1e-6);
  EXPECT_NEAR(got.X1, x1, 1e-6);
  EXPECT_NEAR(got.Y1, y1, 1e-6);
}

TEST(RenderRasterImageTest, FitsIn40mmBox) {
  const std::string png = pngOf(200, 100);
  struct Case {
    const char* fit;
    double x0, y0, x1, y1;
    int pw, ph;  // pixels embedded
  } cases[] = {
      {"contain", 0, 10, 40, 30, 200, 100},
      {"scale-down", 0, 10, 40, 30, 200, 100},
      {"fill", 0, 0, 40, 40, 200, 100},
      // Cut at the box: the middle 100 × 100 pixels fill it.
      {"cover", 0, 0, 40, 40, 100, 100},
  };
  Renderer r;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fit);
    canvas::Canvas page(100, 100);
    canvas::Context ctx(page);
    ASSERT_TRUE(r.renderRasterImage(ctx, png, c.fit, 40, 40, 1).has_value());
    const Drawn d = layersOf(page);
    ASSERT_EQ(d.images.size(), 1u);
    expectRect(placed(d.images[0]), c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(d.images[0].img->Width(), c.pw);
    EXPECT_EQ(d.images[0].img->Height(), c.ph);
    EXPECT_EQ(ctx.StackDepth(), 0u);
  }
}

TEST(RenderSVGTest, FitsTheDrawing) {
  // 20 × 10 user units without a viewBox: 20 × 10 mm.
  const std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="20mm" height="10mm" viewBox="0 0 20 10">)"
      R"(<rect width="20" height="10" fill="#ff0000"/></svg>)";
  Renderer r;
  canvas::Canvas page(100, 100);
  canvas::Context ctx(page);
  ASSERT_TRUE(r.renderSVG(ctx, svg, "contain", 40, 40, 1).has_value());
  const Drawn d = layersOf(page);
  ASSERT_EQ(d.paths.size(), 1u);
  expectRect(canvas::Bounds(*d.paths[0].path).Transform(d.paths[0].m), 0, 10, 40, 30);
}

}  // namespace
}  // namespace folivant::pdf
