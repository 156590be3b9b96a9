/*
 * Encodes small RGB buffers and an Image with EncodeJPEG, then decodes the results with libjpeg to
 * compare size, component count and the first pixel. The decode helper runs only after a test has
 * asserted that encoding succeeded, since it has no error path of its own. Refused input is
 * checked through the returned error's message, and an image exactly at the dimension limit must
 * still encode.
 */
#include "platform/image/jpeg_encoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <cstdlib>
#include <vector>

namespace folivant::platform::image {
namespace {

struct Decoded {
  int width = 0, height = 0, components = 0;
  std::vector<uint8_t> pixels;
};

// Decodes a JPEG this test made (valid data: libjpeg's default error
// handler is fine here).
Decoded decode(const std::string& jpeg) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  // Set before jpeg_create_decompress, which may already report errors through it.
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  Decoded out{static_cast<int>(d.output_width), static_cast<int>(d.output_height), d.output_components, {}};
  out.pixels.resize(std::size_t{d.output_width} * d.output_height * d.output_components);
  while (d.output_scanline < d.output_height) {
    // output_scanline advances with each row read, so the target is computed afresh: with 16
    // pixels of 3 components, row 2 starts at byte 96.
    JSAMPROW row = out.pixels.data() + std::size_t{d.output_scanline} * d.output_width * d.output_components;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

TEST(JpegEncoderTest, EncodesRGBThatDecodesBack) {
  const int w = 16, h = 8;
  std::string rgb;
  for (int i = 0; i < w * h; ++i) rgb += std::string("\xC8\x32\x14", 3);  // (200, 50, 20)
  auto jpeg = EncodeJPEG(rgb, w, h);
  ASSERT_TRUE(jpeg.has_value()) << jpeg.error().Message();
  // Keeps size() - 2 below from wrapping around on a tiny result.
  ASSERT_GE(jpeg->size(), 4u);
  EXPECT_EQ(jpeg->substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(jpeg->substr(jpeg->size() - 2), "\xFF\xD9");
  const Decoded d = decode(*jpeg);
  EXPECT_EQ(d.width, w);
  EXPECT_EQ(d.height, h);
  ASSERT_EQ(d.components, 3);
  // JPEG is lossy, so colours match only within a tolerance.
  EXPECT_NEAR(d.pixels[0], 200, 3);
  EXPECT_NEAR(d.pixels[1], 50, 3);
  EXPECT_NEAR(d.pixels[2], 20, 3);
}

TEST(JpegEncoderTest, ImageColoursAreUnpremultiplied) {
  auto img = Image::New(4, 4);
  ASSERT_TRUE(img.has_value());
  img->Fill({0x80, 0, 0, 0x80});  // half-transparent pure red
  auto jpeg = EncodeJPEG(*img);
  ASSERT_TRUE(jpeg.has_value()) << jpeg.error().Message();
  const Decoded d = decode(*jpeg);
  // Premultiplied red 128 at alpha 128 becomes (128 * 255 + 64) / 128 = 255, within the tolerance;
  // encoding the stored 128 would fail.
  EXPECT_NEAR(d.pixels[0], 254, 3);
}

TEST(JpegEncoderTest, FailuresAreErrorsNotJumps) {
  struct Case {
    const char* name;
    int w, h;
    size_t bytes;
    const char* want;
  };
  // 2 x 2 pixels need 12 bytes, so 11 is one short. The last case has the right byte count,
  // leaving its width as the reason for refusal.
  const Case cases[] = {
      {"no pixels", 0, 5, 0, "jpeg: image has no pixels"},
      {"short data", 2, 2, 11, "jpeg: pixel data has the wrong size"},
      {"one past the dimension limit", kMaxJPEGDimension + 1, 1, 3u * (kMaxJPEGDimension + 1), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = EncodeJPEG(std::string(c.bytes, '\0'), c.w, c.h);
    ASSERT_FALSE(r.has_value());
    // A null want stands for libjpeg's own wording, where only the prefix is fixed.
    if (c.want) {
      EXPECT_EQ(r.error().Message(), c.want);
    } else {
      EXPECT_TRUE(r.error().Message().starts_with("jpeg: ")) << r.error().Message();
    }
  }
  // At the limit the encoder still works.
  auto at = EncodeJPEG(std::string(3u * kMaxJPEGDimension, '\x7F'), kMaxJPEGDimension, 1);
  EXPECT_TRUE(at.has_value());
}

}  // namespace
}  // namespace folivant::platform::image
