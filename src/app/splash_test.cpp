/*
 * Checks the splash screen's geometry, fade and pixel arithmetic against numbers worked out by
 * hand or by a slower reference. Pixel buffers hold four bytes per pixel, row by row, in blue,
 * green, red, alpha order. naiveBlur is the reference for both the mask and the blur tests, with
 * two rounds for the first and three for the second. The frosting test takes its expected values
 * from frostMask itself, so it relies on the mask test.
 */
#include "app/splash.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace folivant::app {
namespace {

TEST(Splash, FitAndPlace) {
  struct Case {
    int w, h;
    splashRect area;
    splashPlacement want;
  };
  // In the second row 408 is 0.6 of the height 680, and 680 keeps the 1000:600 shape; (1280 - 680)
  // / 2 = 300 and (680 - 408) / 2 = 136 centre it. The third area measures 1920 by 1040, so its
  // corner simply adds 100 and 50 to the first row's position.
  const Case cases[] = {
      {1000, 600, {0, 0, 1920, 1040}, {1000, 600, 460, 220}},
      {1000, 600, {0, 0, 1280, 680}, {680, 408, 300, 136}},
      {1000, 600, {100, 50, 2020, 1090}, {1000, 600, 560, 270}},  // relative to the area's corner
      {200, 100, {0, 0, 1280, 680}, {200, 100, 540, 290}},        // never enlarged
      {1000, 600, {0, 0, 0, 0}, {0, 0, 0, 0}},                    // no area: nothing left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " in " << c.area.right << "x" << c.area.bottom);
    EXPECT_EQ(placeSplash(c.w, c.h, c.area), c.want);
  }
  auto src = platform::image::Image::New(1000, 600);
  ASSERT_TRUE(src.has_value());
  src->Fill({200, 100, 50, 255});
  // A flat colour must survive resampling, so the middle and corner pixels can be checked without
  // knowing the filter.
  auto fitted = fitSplashToScreen(*src, {0, 0, 1280, 680});
  ASSERT_TRUE(fitted.has_value());
  EXPECT_EQ(fitted->Width(), 680);
  EXPECT_EQ(fitted->Height(), 408);
  EXPECT_EQ(fitted->At(340, 204), (platform::image::Pixel{200, 100, 50, 255}));
  EXPECT_EQ(fitted->At(0, 0), (platform::image::Pixel{200, 100, 50, 255}));
  std::vector<uint8_t> bgra = splashPixels(*fitted);
  EXPECT_EQ(std::vector<uint8_t>(bgra.begin(), bgra.begin() + 4), (std::vector<uint8_t>{50, 100, 200, 255}));
}

TEST(Splash, FadeSteps) {
  // Each value is 255 * (15 - i) / 16 cut to an integer: 239 at i = 0, 127 at i = 7, 0 at i = 15.
  EXPECT_EQ(fadeAlphas(), (std::array<int, 16>{239, 223, 207, 191, 175, 159, 143, 127, 111, 95, 79, 63, 47, 31, 15, 0}));
}

// Box blur written out directly: a horizontal then a vertical mean over
// 2r+1 neighbours, edges repeated, truncated after each.
std::vector<int> naiveBlur(std::vector<int> v, int w, int h, int r, int rounds) {
  // Coordinates past an edge read the edge pixel, so the divisor stays 2r + 1 everywhere.
  auto at = [&](const std::vector<int>& b, int x, int y) {
    return b[std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1)];
  };
  for (int n = 0; n < rounds; ++n) {
    std::vector<int> t(v.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int s = 0;
        for (int k = -r; k <= r; ++k) s += at(v, x + k, y);
        t[y * w + x] = s / (2 * r + 1);
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int s = 0;
        for (int k = -r; k <= r; ++k) s += at(t, x, y + k);
        v[y * w + x] = s / (2 * r + 1);
      }
  }
  return v;
}

TEST(Splash, FrostMaskMatchesTheFormulas) {
  for (int size : {16, 7, 100}) {
    SCOPED_TRACE(size);
    const int w = size, h = size;
    std::vector<uint8_t> bgra(static_cast<std::size_t>(w) * h * 4, 0);
    std::vector<int> bin(static_cast<std::size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool inside = x >= w / 4 && x < w / 4 + w / 2 && y >= h / 4 && y < h / 4 + h / 2;
        // Alpha 31 and 0 alternate outside the square while bin holds 0 for both, so faint alpha
        // must not reach the mask.
        bgra[(y * w + x) * 4 + 3] = inside ? 255 : (x % 2 ? 31 : 0);
        bin[y * w + x] = inside ? 255 : 0;
      }
    std::vector<int> blurred = naiveBlur(bin, w, h, std::max(w / 48, 1), 2);
    std::vector<uint8_t> got = frostMask(bgra, w, h);
    ASSERT_EQ(got.size(), blurred.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Blurred values up to 128 give 0 and 255 gives 255; 192 gives t = 128.5, cut to 128, and
      // the curve yields 509 * 16384 / 65025 = 128.
      double t = std::clamp(255.0 * (blurred[i] - 128) / 127.0, 0.0, 255.0);
      int ti = static_cast<int>(t);
      int want = (765 - 2 * ti) * ti * ti / 65025;
      ASSERT_EQ(got[i], want) << "pixel " << i;
    }
  }
}

TEST(Splash, BoxBlurKeepsAlphaAndUniformity) {
  const int w = 9, h = 5;
  std::vector<uint8_t> buf(static_cast<std::size_t>(w) * h * 4);
  std::vector<int> blue(static_cast<std::size_t>(w) * h);
  // Blue varies, green is flat and alpha is the pixel number, at most 44, so a blur that touches
  // alpha is noticed.
  for (int i = 0; i < w * h; ++i) {
    buf[i * 4 + 0] = static_cast<uint8_t>(i * 37 % 256);
    buf[i * 4 + 1] = 80;
    buf[i * 4 + 2] = 0;
    buf[i * 4 + 3] = static_cast<uint8_t>(i);
    blue[i] = buf[i * 4];
  }
  boxBlur(buf, w, h, 2);
  std::vector<int> want = naiveBlur(blue, w, h, 2, 3);
  for (int i = 0; i < w * h; ++i) {
    ASSERT_EQ(buf[i * 4 + 0], want[i]) << i;
    EXPECT_EQ(buf[i * 4 + 1], 80);
    EXPECT_EQ(buf[i * 4 + 3], i);
  }
  std::vector<uint8_t> same = buf;
  boxBlur(same, w, h, 0);
  EXPECT_EQ(same, buf);
}

TEST(Splash, FrostingChangesOnlyTranslucentPixelsInsideTheSilhouette) {
  const int w = 64, h = 32;
  std::vector<uint8_t> pic(static_cast<std::size_t>(w) * h * 4, 0);
  for (int y = 4; y < 28; ++y)
    for (int x = 4; x < 60; ++x) {
      uint8_t* p = &pic[(y * w + x) * 4];
      const bool edge = x < 20 || x >= 44;
      p[0] = p[1] = p[2] = edge ? 40 : 90;
      p[3] = edge ? 128 : 255;
    }
  // frostWith writes into pic, so the mask and the expected values need this copy.
  const std::vector<uint8_t> before = pic;
  const int sw = w / 2, sh = h / 2;
  std::vector<uint8_t> backdrop(static_cast<std::size_t>(sw) * sh * 4, 200);
  frostWith(pic, w, h, backdrop, sw, sh);
  const std::vector<uint8_t> mask = frostMask(before, w, h);
  int changed = 0;
  for (int i = 0; i < w * h; ++i) {
    const uint8_t* b = &before[i * 4];
    const uint8_t* a = &pic[i * 4];
    if (b[3] == 255 || mask[i] == 0) {
      ASSERT_TRUE(std::equal(a, a + 4, b)) << "pixel " << i;  // opaque or outside: untouched
    } else {
      // With mask 255 and alpha 128, m is 127: alpha becomes 255 and blue 40 + 99 = 139.
      const int m = mask[i] * (255 - b[3]) / 255;
      EXPECT_EQ(a[3], std::min(255, b[3] + m));
      EXPECT_EQ(a[0], std::min(255, b[0] + 200 * m / 255));
      changed += a[3] != b[3];
    }
  }
  // Guards against an empty mask, with which the loop would pass without testing any frosting.
  EXPECT_GT(changed, 0);
  EXPECT_EQ(pic[3], 0);  // the transparent corner stays transparent
}

TEST(Splash, ReduceNearest) {
  std::vector<uint8_t> src(4 * 4 * 4);
  for (int i = 0; i < 16; ++i) src[i * 4] = static_cast<uint8_t>(i);
  // The top left pixel of each 2 by 2 block is kept: numbers 0, 2, 8 and 10.
  std::vector<uint8_t> out = reduceNearest(src, 4, 4, 2, 2);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[4], 2);
  EXPECT_EQ(out[8], 8);
  EXPECT_EQ(out[12], 10);
}

}  // namespace
}  // namespace folivant::app
