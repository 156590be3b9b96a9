/*
 * These tests run the kernel, the affine draw and the clipped composite on small synthetic images
 * whose results can be worked out by hand. Most build a source and a destination with solid() or
 * Image::New, draw once, then read pixels back with At. Exact comparisons are used where the
 * arithmetic gives whole results, and tolerances where rotated edges or averaging make the outcome
 * depend on pixel centres. Colours are premultiplied throughout, as the compositing step adds them
 * without scaling by alpha.
 */
#include "platform/image/resample.h"

#include <gtest/gtest.h>

#include <cmath>

namespace folivant::platform::image {
namespace {

Image solid(int w, int h, Pixel p) {
  auto img = Image::New(w, h);
  EXPECT_TRUE(img.has_value());
  img->Fill(p);
  return *img;
}

// s2d = translate(tx, ty) · rotate(deg) · scale(s).
Affine rotScale(double deg, double s, double tx, double ty) {
  // The scale is folded into c and n, so the determinant is c² + n² = s². For 30° and s = 10, c is
  // about 8.66 and n is 5.
  const double r = deg * M_PI / 180, c = std::cos(r) * s, n = std::sin(r) * s;
  return Affine{{c, -n, tx, n, c, ty}};
}

TEST(ResampleTest, KernelValues) {
  struct Case {
    double t, w;
  };
  // The values are exact in binary. At 0.5 the inner branch gives (0.75 − 2.5) · 0.25 + 1 =
  // 0.5625; at 1.5 the outer one gives (2.625 − 4) · 1.5 + 2 = −0.0625.
  const Case cases[] = {{0, 1}, {0.5, 0.5625}, {-0.5, 0.5625}, {1, 0}, {1.5, -0.0625}, {2, 0}, {7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_DOUBLE_EQ(CatmullRom(c.t), c.w);
  }
}

TEST(ResampleTest, IntegerTranslationCopiesExactly) {
  auto src = Image::New(5, 4);
  ASSERT_TRUE(src.has_value());
  // Red and green encode the column and row, so a result that is off by one pixel cannot match.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) src->Set(x, y, {uint8_t(x * 40), uint8_t(y * 60), 7, 255});
  for (int shift : {0, 3}) {
    SCOPED_TRACE(shift);
    Image dst = solid(12, 12, {});
    // A whole-number shift maps pixel centres onto pixel centres: the tap at distance 0 weighs 1
    // and those at 1 and 2 weigh 0.
    ASSERT_TRUE(DrawCatmullRom(dst, Affine{{1, 0, double(shift), 0, 1, double(shift)}}, *src,
                               src->Bounds()));
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x)
        ASSERT_EQ(dst.At(x, y), src->At(x - shift, y - shift)) << x << "," << y;
  }
}

TEST(ResampleTest, UniformImageStaysUniformUnderRotationAndScale) {
  // 10 × 10 red pixels enlarged ten times and turned 30°: every drawn pixel
  // is exactly red (a hard edge, no margin), pixels outside stay untouched.
  Image src = solid(10, 10, {255, 0, 0, 255});
  Image dst = solid(200, 200, {0, 0, 255, 255});
  // The corners land near (100, 20), (187, 70), (50, 107) and (137, 157), all inside dst, so the
  // count below sees the full area.
  ASSERT_TRUE(DrawCatmullRom(dst, rotScale(30, 10, 100, 20), src, src.Bounds()));
  int red = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 200; ++x) {
      const Pixel p = dst.At(x, y);
      ASSERT_TRUE(p == (Pixel{255, 0, 0, 255}) || p == (Pixel{0, 0, 255, 255})) << x << "," << y;
      red += p.R == 255;
    }
  }
  EXPECT_NEAR(red, 100 * 100, 200);  // the mapped area
}

TEST(ResampleTest, TransparentMarginSmoothsTheEdge) {
  Image inner = solid(10, 10, {255, 0, 0, 255});
  Image src = solid(18, 18, {});
  // This leaves 4 transparent pixels on each side (4 + 10 + 4 = 18), more than the kernel's reach
  // of 2 when enlarging, so the red fades out before the hard border.
  DrawOver(src, 4, 4, inner);
  EXPECT_EQ(src.At(4, 4), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(src.At(3, 4), Pixel{});
  Image dst = solid(300, 300, {});
  ASSERT_TRUE(DrawCatmullRom(dst, rotScale(30, 10, 150, 10), src, src.Bounds()));
  int partial = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) {
      const uint8_t a = dst.At(x, y).A;
      partial += a > 0 && a < 255;
    }
  // The red square's outline is about 400 destination pixels long, so a smooth edge passes this
  // easily.
  EXPECT_GT(partial, 100);
  // The centre of the image (source (9, 9)) is opaque red.
  const Affine m = rotScale(30, 10, 150, 10);
  // Works out to (182.9, 132.9), truncated to pixel (182, 132). Its taps stay within the opaque
  // block, source 4 to 14.
  const int cx = int(m.m[0] * 9 + m.m[1] * 9 + m.m[2]), cy = int(m.m[3] * 9 + m.m[4] * 9 + m.m[5]);
  EXPECT_EQ(dst.At(cx, cy), (Pixel{255, 0, 0, 255}));
}

TEST(ResampleTest, ShrinkAveragesInsteadOfAliasing) {
  // A one-pixel checkerboard of black and white shrunk 4× comes out grey.
  auto src = Image::New(64, 64);
  ASSERT_TRUE(src.has_value());
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint8_t v = ((x + y) & 1) ? 255 : 0;
      src->Set(x, y, {v, v, v, 255});
    }
  Image dst = solid(16, 16, {});
  // The inverse scale is 4, so the kernel reaches 8 source pixels each way and takes 16 taps per
  // axis.
  ASSERT_TRUE(DrawCatmullRom(dst, Affine{{0.25, 0, 0, 0, 0.25, 0}}, *src, src->Bounds()));
  // The outer two pixels are skipped because their kernels are cut at the border. At x = 2 the
  // sample point is 10 and the taps are 2 to 17, all inside.
  for (int y = 2; y < 14; ++y)
    for (int x = 2; x < 14; ++x) {
      ASSERT_NEAR(dst.At(x, y).R, 128, 6) << x << "," << y;
      ASSERT_EQ(dst.At(x, y).A, 255);
    }
}

TEST(ResampleTest, SourceOverExistingPixels) {
  Image src = solid(4, 4, {0, 100, 0, 100});
  Image dst = solid(4, 4, {0, 0, 255, 255});
  ASSERT_TRUE(DrawCatmullRom(dst, Affine{}, src, src.Bounds()));
  // The destination keeps 255 − 100 = 155 parts of 255: blue becomes 155, and alpha 100 + 155 =
  // 255.
  EXPECT_EQ(dst.At(1, 1), (Pixel{0, 100, 155, 255}));
}

TEST(ResampleTest, UnusableMapsDrawNothing) {
  Image src = solid(4, 4, {255, 0, 0, 255});
  // The first two have determinant 0 (the second is 1·4 − 2·2). The last has determinant 1 and is
  // refused only by the finiteness check.
  const Affine maps[] = {
      Affine{{0, 0, 0, 0, 1, 0}},
      Affine{{1, 2, 0, 2, 4, 0}},
      Affine{{NAN, 0, 0, 0, 1, 0}},
      Affine{{1, 0, INFINITY, 0, 1, 0}},
  };
  for (const Affine& m : maps) {
    Image dst = solid(8, 8, {});
    EXPECT_FALSE(DrawCatmullRom(dst, m, src, src.Bounds()));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(dst.At(x, y), Pixel{});
  }
  // Far away and huge: nothing inside the destination, no work.
  Image dst = solid(8, 8, {});
  // The map is invertible, so the result is true. Its box is clamped to about x = 2e9, y = −2e9
  // and misses dst.
  EXPECT_TRUE(DrawCatmullRom(dst, Affine{{1e12, 0, 1e15, 0, 1e12, -1e15}}, src, src.Bounds()));
  EXPECT_EQ(dst.At(0, 0), Pixel{});
}

TEST(ResampleTest, DrawOverClipsAndRespectsBounds) {
  Image src = solid(3, 3, {10, 20, 30, 255});
  auto whole = Image::New(10, 10);
  ASSERT_TRUE(whole.has_value());
  Image dst = whole->SubImage({{2, 2}, {6, 6}});
  // src starts at plane (4, 1), so its first row and last column are cut and only plane columns 4
  // and 5 of rows 2 and 3 are painted.
  DrawOver(dst, 2, -1, src);  // partly outside dst
  EXPECT_EQ(whole->At(4, 2), (Pixel{10, 20, 30, 255}));
  EXPECT_EQ(whole->At(5, 3), (Pixel{10, 20, 30, 255}));
  EXPECT_EQ(whole->At(6, 3), Pixel{});  // beyond the sub-image
  EXPECT_EQ(whole->At(4, 4), Pixel{});  // src row 2 lands at dst row 1 = plane row 3 only
  EXPECT_EQ(whole->At(3, 2), Pixel{});
}

}  // namespace
}  // namespace folivant::platform::image
