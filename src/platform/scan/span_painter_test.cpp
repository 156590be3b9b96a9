/*
 * Checks the rounding of Mul255 against floating point for all 65,536 pairs of bytes, then the
 * painter on small images. The painter writes into the pixels of the image it was built from, so
 * the tests paint through it and read the result back from that image. The last test lets a
 * Scanner drive the painter.
 */
#include "platform/scan/span_painter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace folivant::platform::scan {
namespace {

Image newImage(int w, int h) {
  auto img = Image::New(w, h);
  EXPECT_TRUE(img.has_value());
  return *img;
}

TEST(SpanPainterTest, Mul255RoundsExactly) {
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t b = 0; b < 256; ++b) {
      const auto want = static_cast<uint32_t>(std::floor(a * b / 255.0 + 0.5));
      ASSERT_EQ(Mul255(a, b), want) << a << "*" << b;
    }
  }
}

TEST(SpanPainterTest, SourceOverTable) {
  struct Case {
    const char* name;
    Pixel dst, src;
    uint32_t cov;
    Pixel want;
  };
  // The third row, traced: red scales to 255·128/255 = 128 and so does alpha, which leaves k =
  // 127. Blue becomes 255·127/255 = 127, and alpha 128 + 127 is again 255.
  const Case cases[] = {
      {"opaque full", {0, 0, 255, 255}, {255, 0, 0, 255}, 255, {255, 0, 0, 255}},
      {"opaque half over transparent", {}, {255, 0, 0, 255}, 128, {128, 0, 0, 128}},
      {"opaque half over blue", {0, 0, 255, 255}, {255, 0, 0, 255}, 128, {128, 0, 127, 255}},
      {"translucent full over blue", {0, 0, 255, 255}, {100, 0, 0, 100}, 255, {100, 0, 155, 255}},
      {"transparent colour leaves dst", {10, 20, 30, 40}, {0, 0, 0, 0}, 255, {10, 20, 30, 40}},
      {"channels above alpha are limited", {}, {200, 90, 10, 100}, 255, {100, 90, 10, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image img = newImage(3, 1);
    img.Fill(c.dst);
    SpanPainter p(img);
    p.SetColor(c.src);
    p.Span(0, 1, 2, c.cov);
    EXPECT_EQ(img.At(1, 0), c.want);
    EXPECT_EQ(img.At(0, 0), c.dst);  // outside the run: untouched
    EXPECT_EQ(img.At(2, 0), c.dst);
  }
}

TEST(SpanPainterTest, RunsAreCutToTheTarget) {
  Image img = newImage(4, 2);
  SpanPainter p(img);
  p.SetColor({0, 255, 0, 255});
  p.Span(0, -5, 2, 255);
  p.Span(1, 3, 99, 255);
  // Rows −1 and 2 are the first ones outside an image two rows high.
  p.Span(-1, 0, 4, 255);
  p.Span(2, 0, 4, 255);
  EXPECT_EQ(img.At(0, 0), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(img.At(1, 0), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(img.At(2, 0), Pixel{});
  EXPECT_EQ(img.At(3, 1), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(img.At(2, 1), Pixel{});
}

TEST(SpanPainterTest, ColorFunctionSeesTargetRelativePixels) {
  // A sub-image whose bounds start at (10, 20): the painter and the colour
  // function count from its top-left pixel.
  Image whole = newImage(40, 40);
  Image sub = whole.SubImage({{10, 20}, {20, 30}});
  SpanPainter p(sub);
  p.SetColorFunc([](int x, int y) {
    return Pixel{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255};
  });
  // Columns 2 to 4 of row 3 are x 12 to 14 at y 23 in the whole image, so (15, 23) is the first
  // pixel past the run.
  p.Span(3, 2, 5, 255);
  EXPECT_EQ(whole.At(12, 23), (Pixel{2, 3, 0, 255}));
  EXPECT_EQ(whole.At(14, 23), (Pixel{4, 3, 0, 255}));
  EXPECT_EQ(whole.At(15, 23), Pixel{});
  // Back to one colour.
  p.SetColor({9, 9, 9, 255});
  p.Span(0, 0, 1, 255);
  EXPECT_EQ(whole.At(10, 20), (Pixel{9, 9, 9, 255}));
}

TEST(SpanPainterTest, ScannerAndPainterTogether) {
  Image img = newImage(8, 8);
  Scanner s(8, 8);
  s.Start(2 * 64, 2 * 64);
  s.Line(6 * 64, 2 * 64);
  s.Line(6 * 64, 6 * 64);
  // The left side is not drawn, since Draw closes the subpath. The square ends at 6, so pixel 5 is
  // its last one.
  s.Line(2 * 64, 6 * 64);
  SpanPainter p(img);
  p.SetColor({255, 0, 0, 255});
  s.Draw(p);
  EXPECT_EQ(img.At(3, 3), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(img.At(1, 3), Pixel{});
  EXPECT_EQ(img.At(6, 6), Pixel{});
}

}  // namespace
}  // namespace folivant::platform::scan
