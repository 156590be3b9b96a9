#include "platform/image/png_encoder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <vector>

namespace folivant::platform::image {
namespace {

// Reads a PNG back through libpng's simplified reader as straight RGBA.
std::vector<uint8_t> decode(const std::string& file, int& w, int& h) {
  png_image pi{};
  pi.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&pi, file.data(), file.size())) << pi.message;
  pi.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(pi));
  EXPECT_TRUE(png_image_finish_read(&pi, nullptr, buf.data(), 0, nullptr)) << pi.message;
  w = static_cast<int>(pi.width);
  h = static_cast<int>(pi.height);
  return buf;
}

TEST(PngEncoderTest, RoundTripsStraightAlpha) {
  auto img = Image::New(ImageRect{{5, 7}, {8, 9}});  // bounds away from the origin
  ASSERT_TRUE(img.has_value());
  img->Set(5, 7, {255, 0, 0, 255});
  img->Set(6, 7, {64, 32, 0, 128});
  img->Set(7, 8, {1, 2, 3, 4});
  auto file = EncodePNG(*img);
  ASSERT_TRUE(file.has_value()) << file.error().Message();
  EXPECT_EQ(file->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  int w = 0, h = 0;
  const std::vector<uint8_t> px = decode(*file, w, h);
  ASSERT_EQ(w, 3);
  ASSERT_EQ(h, 2);
  auto at = [&](int x, int y) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    return Pixel{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(0, 0), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(at(1, 0), (Pixel{128, 64, 0, 128}));
  EXPECT_EQ(at(2, 1), (Pixel{64, 128, 191, 4}));
  EXPECT_EQ(at(2, 0), Pixel{});
}

// The fast encoding gives back the same pixels whether it may store grey
// samples (opaque, R = G = B) or not (a coloured or translucent pixel).
TEST(PngEncoderTest, FastEncodingKeepsThePixels) {
  const Pixel cases[] = {{0, 0, 0, 255}, {10, 20, 30, 255}, {40, 40, 40, 128}};
  for (const Pixel odd : cases) {
    SCOPED_TRACE(testing::Message() << int{odd.R} << "," << int{odd.A});
    auto img = Image::New(4, 3);
    ASSERT_TRUE(img.has_value());
    img->Fill({255, 255, 255, 255});
    img->Set(1, 2, {90, 90, 90, 255});
    img->Set(3, 0, odd);
    auto file = EncodePNG(*img, PNGEffort::Fast);
    ASSERT_TRUE(file.has_value()) << file.error().Message();
    int w = 0, h = 0;
    const std::vector<uint8_t> px = decode(*file, w, h);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 3);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        EXPECT_EQ((Pixel{p[0], p[1], p[2], p[3]}), Unpremultiply(img->At(x, y))) << x << "," << y;
      }
    }
  }
}

TEST(PngEncoderTest, UnpremultiplyTable) {
  struct Case {
    Pixel in, want;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{255, 128, 0, 255}, {255, 128, 0, 255}},
      {{100, 50, 0, 200}, {128, 64, 0, 200}},
      {{1, 1, 1, 1}, {255, 255, 255, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.in.R) << "," << int(c.in.A));
    EXPECT_EQ(Unpremultiply(c.in), c.want);
  }
}

TEST(PngEncoderTest, EmptyImageIsAnError) {
  auto r = EncodePNG(Image{});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "png: image has no pixels");
  auto zeroWide = Image::New(0, 5);
  ASSERT_TRUE(zeroWide.has_value());
  EXPECT_FALSE(EncodePNG(*zeroWide).has_value());
}

}  // namespace
}  // namespace folivant::platform::image
