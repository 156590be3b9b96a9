/*
 * Checks blend compositing from the arithmetic up: resolution limits, mode names, single channels
 * and whole layers, then complete pages. The page tests share a 20 × 10 mm white page and 10 mm
 * squares, which at 300 dpi become a 236 × 118 picture and 118-pixel squares, so pixel (50, 50)
 * lies inside a square placed at the origin and (200, 50) outside it. Several page tests end by
 * asking for the bytes still reserved; that count is process-wide, so it reads 0 only when no
 * other page is being composited at that moment.
 */
#include "pdf/render/blend_compositing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "models/element.h"
#include "models/page.h"
#include "models/page_settings.h"
#include "pdf/render/renderer.h"

namespace folivant::pdf {
namespace {

namespace img = platform::image;

TEST(BlendResolutionTest, Table) {
  struct Case {
    double w, h, dpi;
  };
  // A4 needs about 8.7 million pixels and keeps 300 dpi. The other two are both close to one
  // square metre, so they are lowered to nearly the same value, whatever their shape.
  for (Case c : {Case{210, 297, 300}, Case{1000, 1000, 203.2}, Case{841, 1189, 203.2}}) {
    auto r = boundedBlendResolution(c.w, c.h);
    ASSERT_TRUE(r) << c.w;
    EXPECT_NEAR(r->DPI(), c.dpi, 0.05) << c.w;
  }
  EXPECT_NEAR(boundedBlendResolution(1000, 1000)->DPI(), 203.2, 1e-9);
  // The two sides of the 72 dpi floor: for a square page the lowered dpi is 203,200 / side in mm,
  // so 2822 gives 72.006 and 2823 gives 71.98, which is refused.
  EXPECT_NEAR(boundedBlendResolution(2822, 2822)->DPI(), 72.006, 0.001);
  auto big = boundedBlendResolution(2823, 2823);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().Message(), "page is too large for bounded blend-mode compositing");
  // NaN compares false with everything, so it passes only if the check asks for "greater than 0"
  // rather than rejecting "0 or less".
  for (auto [w, h] : {std::pair{0.0, 297.0}, {210.0, -1.0}, {NAN, 10.0}}) {
    auto r = boundedBlendResolution(w, h);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "blend compositing requires positive page dimensions");
  }
}

TEST(BlendModeTest, Normalized) {
  EXPECT_EQ(*normalizedBlendMode(""), "normal");
  for (std::string m : {"normal", "multiply", "screen", "overlay", "darken", "lighten"}) {
    EXPECT_EQ(*normalizedBlendMode(m), m);
  }
  // Names are matched in exact case, and the message quotes the text as it was given.
  auto bad = normalizedBlendMode("Multiply");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "unsupported blend mode \"Multiply\"");
}

TEST(BlendChannelTest, Arithmetic) {
  EXPECT_DOUBLE_EQ(blendChannel("multiply", 0.5, 0.5), 0.25);
  EXPECT_DOUBLE_EQ(blendChannel("screen", 0.5, 0.5), 0.75);
  // One value for each branch of overlay: 2 × 0.25 × 0.5 = 0.25 below the middle, 1 − 0.5 × 2 ×
  // 0.25 = 0.75 above it.
  EXPECT_DOUBLE_EQ(blendChannel("overlay", 0.25, 0.5), 0.25);
  EXPECT_DOUBLE_EQ(blendChannel("overlay", 0.75, 0.5), 0.75);
  EXPECT_DOUBLE_EQ(blendChannel("darken", 0.2, 0.7), 0.2);
  EXPECT_DOUBLE_EQ(blendChannel("lighten", 0.2, 0.7), 0.7);
  EXPECT_DOUBLE_EQ(blendChannel("other", 0.2, 0.7), 0.7);
  // A half goes up, not to the even neighbour 126.
  EXPECT_EQ(unitByte(126.5 / 255), 127);
  EXPECT_EQ(unitByte(-0.2), 0);
  EXPECT_EQ(unitByte(1.7), 255);
  // Full colours with a result alpha of 0: the early return decides, as the formula itself would
  // give 255.
  EXPECT_EQ(blendChannelByte("multiply", 1, 1, 1, 1, 0), 0);
}

img::Image solid(img::Pixel p) {
  img::Image i = *img::Image::New(2, 2);
  i.Fill(p);
  return i;
}

TEST(BlendLayerTest, MultiplyAndTransparentLayer) {
  img::Image base = solid({255, 255, 255, 255});
  // White is 1, so multiplying leaves the layer's 128 / 255 as it is.
  blendLayer(base, solid({128, 128, 128, 255}), "multiply");
  EXPECT_EQ(base.At(1, 1), (img::Pixel{128, 128, 128, 255}));

  for (std::string m : {"normal", "multiply", "screen", "overlay", "darken", "lighten"}) {
    img::Image b = solid({10, 20, 30, 40});
    // A default pixel is fully transparent. The base is translucent here, so a needless trip
    // through straight colour and back could show up as a rounding change.
    blendLayer(b, solid({}), m);
    EXPECT_EQ(b.At(0, 0), (img::Pixel{10, 20, 30, 40})) << m;
  }
  // Onto a transparent base the layer comes through unchanged.
  img::Image empty = solid({});
  // Darken would turn the result black if the empty base counted as a black backdrop. Its alpha of
  // 0 removes that term, and 100 / 200 × 200 gives 100 again.
  blendLayer(empty, solid({100, 50, 0, 200}), "darken");
  EXPECT_EQ(empty.At(0, 0), (img::Pixel{100, 50, 0, 200}));
}

models::Element rect(const std::string& id, double x, double y, const std::string& color,
                     const std::string& mode, int64_t z) {
  models::Element e = models::NewElement("shape", id);
  e.ShapeType = "rectangle";
  e.Position = {x, y};
  e.Size = {10, 10};
  // Drops whatever style NewElement set, so that only the fill and the mode given here affect the
  // pixels.
  e.Style = models::Style{};
  e.Style.FillColor = color;
  e.Style.BlendMode = mode;
  e.ZIndex = z;
  return e;
}

// As high as the squares of rect, so a square at y = 0 covers the full height and the tests need
// to tell only left from right.
models::PageSettings smallPage() {
  models::PageSettings s;
  s.PageSize = "Custom";
  s.CustomWidth = 20;
  s.CustomHeight = 10;
  s.BackgroundColor = "#ffffff";
  return s;
}

TEST(RenderPageWithBlendModesTest, MultipliesInZOrderWithoutTouchingThePage) {
  models::Page page;
  // Listed last but lowest: drawn first, then the multiply layer over it.
  page.Elements.push_back(rect("top", 0, 0, "#808080", "multiply", 5));
  page.Elements.push_back(rect("under", 0, 0, "#ff0000", "", 1));
  const std::vector<std::string> before = {page.Elements[0].ID, page.Elements[1].ID};

  Renderer r;
  auto got = RenderPageWithBlendModes(r, page, smallPage(), 0, 1, "t", nullptr, {});
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->image.Width(), 236);
  EXPECT_EQ(got->image.Height(), 118);
  EXPECT_NEAR(got->resolution.DPI(), 300, 1e-9);
  // Red 255 × 128 / 255 = 128, green and blue stay 0. In listed order the opaque red would come
  // last and give 255, so this pixel proves the z-order.
  EXPECT_EQ(got->image.At(50, 50), (img::Pixel{128, 0, 0, 255}));
  EXPECT_EQ(got->image.At(200, 50), (img::Pixel{255, 255, 255, 255}));
  EXPECT_EQ(page.Elements[0].ID, before[0]);
  EXPECT_EQ(page.Elements[1].ID, before[1]);
  EXPECT_EQ(blendBudgetInUse(), 0u);
}

TEST(RenderPageWithBlendModesTest, Failures) {
  Renderer r;
  models::Page page;
  page.Elements.push_back(rect("e1", 0, 0, "#808080", "Multiply", 0));
  // The rule of every page: an element that fails fails the page with
  // Strict, and is otherwise left out (logged) while the page goes on.
  auto bad = RenderPageWithBlendModes(r, page, smallPage(), 0, 1, "t", nullptr, {.Strict = true});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "render element \"e1\": unsupported blend mode \"Multiply\"");
  // The error return has to give the reservation back as well.
  EXPECT_EQ(blendBudgetInUse(), 0u);
  auto loose = RenderPageWithBlendModes(r, page, smallPage(), 0, 1, "t", nullptr, {});
  ASSERT_TRUE(loose) << loose.error().Message();
  // Inside the square that was left out: the white background shows, so the failed element left
  // nothing behind.
  EXPECT_EQ(loose->image.At(50, 50), (img::Pixel{255, 255, 255, 255}));
  EXPECT_EQ(blendBudgetInUse(), 0u);

  page.Elements[0].Visible = false;
  EXPECT_TRUE(RenderPageWithBlendModes(r, page, smallPage(), 0, 1, "t", nullptr, {}));

  models::PageSettings zero = smallPage();
  // Refused while the resolution is worked out, before any bytes are reserved.
  zero.CustomWidth = 0;
  auto z = RenderPageWithBlendModes(r, page, zero, 0, 1, "t", nullptr, {});
  ASSERT_FALSE(z);
  EXPECT_EQ(z.error().Message(), "blend compositing requires positive page dimensions");
}

TEST(RenderPageWithBlendModesTest, SkipFormFields) {
  Renderer r;
  models::Page page;
  models::Element field = models::NewElement("checkbox_field", "f1");
  field.Position = {0, 0};
  field.Size = {10, 10};
  field.Style.FillColor = "#000000";
  field.Style.StrokeColor = "#000000";
  page.Elements.push_back(field);
  models::PageSettings s = smallPage();
  PageRenderOptions skip{.SkipFormFields = true};
  auto skipped = RenderPageWithBlendModes(r, page, s, 0, 1, "t", nullptr, skip);
  auto drawn = RenderPageWithBlendModes(r, page, s, 0, 1, "t", nullptr, {});
  ASSERT_TRUE(skipped);
  ASSERT_TRUE(drawn);
  bool differs = false, allWhite = true;
  // Only the left 118 columns are scanned, the 10 mm the field covers.
  for (int y = 0; y < 118; ++y) {
    for (int x = 0; x < 118; ++x) {
      if (skipped->image.At(x, y) != (img::Pixel{255, 255, 255, 255})) allWhite = false;
      if (skipped->image.At(x, y) != drawn->image.At(x, y)) differs = true;
    }
  }
  EXPECT_TRUE(allWhite);
  // Shows that the field does draw something by default; without this an all-white picture would
  // prove nothing about the option.
  EXPECT_TRUE(differs);
}

TEST(RenderPageWithBlendModesTest, ConcurrentCompositesAgree) {
  models::Page page;
  // "a" and "b" share z-index 3 and overlap, so their listed order decides the result and has to
  // be the same on each thread.
  page.Elements.push_back(rect("a", 2, 0, "#00ff00", "screen", 3));
  page.Elements.push_back(rect("b", 0, 0, "#ff0000", "", 3));
  page.Elements.push_back(rect("c", 5, 0, "#0000ff", "overlay", 1));
  Renderer r;
  auto first = RenderPageWithBlendModes(r, page, smallPage(), 0, 1, "t", nullptr, {});
  ASSERT_TRUE(first);
  std::vector<img::Image> results(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // Each thread writes only its own slot, so no lock is needed, and the joins come before the
    // slots are read. A failed render leaves an empty image, which the width check below catches.
    // A page here reserves 222,784 bytes, so the four fit the budget together and none has to
    // wait.
    threads.emplace_back([&, i] {
      auto got = RenderPageWithBlendModes(r, page, smallPage(), 0, 1, "t", nullptr, {});
      if (got) results[i] = got->image;
    });
  }
  for (auto& t : threads) t.join();
  for (const img::Image& got : results) {
    ASSERT_EQ(got.Width(), first->image.Width());
    for (int y = 0; y < got.Height(); ++y) {
      // Byte for byte, 4 bytes a pixel: no rounding difference between threads is tolerated.
      ASSERT_EQ(0, std::memcmp(got.Row(y), first->image.Row(y), size_t(got.Width()) * 4));
    }
  }
  EXPECT_EQ(blendBudgetInUse(), 0u);
}

}  // namespace
}  // namespace folivant::pdf
