#include "platform/image/image.h"

#include <gtest/gtest.h>

namespace folivant::platform::image {
namespace {

TEST(ImageTest, NewIsTransparentWithGivenBounds) {
  auto img = Image::New(ImageRect{{-2, 3}, {4, 7}});
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->Width(), 6);
  EXPECT_EQ(img->Height(), 4);
  EXPECT_EQ(img->Stride(), 24);
  EXPECT_EQ(img->At(-2, 3), Pixel{});
  img->Set(-2, 3, {10, 20, 30, 40});
  EXPECT_EQ(img->At(-2, 3), (Pixel{10, 20, 30, 40}));
  // Outside the bounds: reads transparent, writes nothing.
  img->Set(4, 3, {1, 1, 1, 1});
  EXPECT_EQ(img->At(4, 3), Pixel{});
  EXPECT_EQ(img->At(-3, 3), Pixel{});
}

TEST(ImageTest, SetKeepsPremultiplied) {
  auto img = Image::New(1, 1);
  ASSERT_TRUE(img.has_value());
  img->Set(0, 0, {200, 50, 255, 100});
  EXPECT_EQ(img->At(0, 0), (Pixel{100, 50, 100, 100}));
}

TEST(ImageTest, SubImageSharesPixelsAndKeepsCoordinates) {
  auto img = Image::New(10, 5);
  ASSERT_TRUE(img.has_value());
  Image sub = img->SubImage(ImageRect{{2, 1}, {20, 3}});
  EXPECT_EQ(sub.Bounds(), (ImageRect{{2, 1}, {10, 3}}));
  sub.Set(2, 1, {1, 2, 3, 4});
  EXPECT_EQ(img->At(2, 1), (Pixel{1, 2, 3, 4}));
  img->Set(9, 2, {9, 9, 9, 9});
  EXPECT_EQ(sub.At(9, 2), (Pixel{9, 9, 9, 9}));
  // A nested view and an independent copy.
  Image subsub = sub.SubImage(ImageRect{{9, 2}, {10, 3}});
  EXPECT_EQ(subsub.At(9, 2), (Pixel{9, 9, 9, 9}));
  Image copy = sub.Copy();
  copy.Set(2, 1, {0, 0, 0, 0});
  EXPECT_EQ(img->At(2, 1), (Pixel{1, 2, 3, 4}));
  EXPECT_EQ(copy.Bounds(), sub.Bounds());
  // Nothing in common: the empty image.
  EXPECT_TRUE(img->SubImage(ImageRect{{20, 20}, {30, 30}}).Bounds().Empty());
  EXPECT_EQ(img->SubImage(ImageRect{{20, 20}, {30, 30}}).Bounds(), ImageRect{});
}

TEST(ImageTest, FillCoversOnlyTheView) {
  auto img = Image::New(4, 4);
  ASSERT_TRUE(img.has_value());
  img->SubImage(ImageRect{{1, 1}, {3, 3}}).Fill({255, 0, 0, 255});
  EXPECT_EQ(img->At(0, 0), Pixel{});
  EXPECT_EQ(img->At(1, 1), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(img->At(2, 2), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(img->At(3, 2), Pixel{});
}

TEST(ImageTest, SizeLimits) {
  struct Case {
    int w, h;
    bool ok;
  } cases[] = {
      {0, 0, true},
      {0, 100, true},
      {1 << 14, 1 << 14, true},           // exactly kMaxImagePixels
      {(1 << 14) + 1, 1 << 14, false},    // one row past
      {-1, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Sprintf("%dx%d", c.w, c.h));
    // The limit is checked before allocating; allocate only for small sizes.
    if (c.ok && int64_t{c.w} * c.h > 1000000) {
      EXPECT_LE(int64_t{c.w} * c.h, kMaxImagePixels);
      continue;
    }
    auto img = Image::New(c.w, c.h);
    EXPECT_EQ(img.has_value(), c.ok);
  }
  auto over = Image::New((1 << 14) + 1, 1 << 14);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Message(), "image: 16385x16384 is more than 268435456 pixels");
}

TEST(ImageTest, EmptyImage) {
  Image img;
  EXPECT_TRUE(img.Bounds().Empty());
  EXPECT_EQ(img.At(0, 0), Pixel{});
  img.Set(0, 0, {1, 1, 1, 1});
  img.Fill({1, 1, 1, 1});
  EXPECT_EQ(img.Row(0), nullptr);
  EXPECT_TRUE(img.SubImage(ImageRect{{0, 0}, {1, 1}}).Bounds().Empty());
}

}  // namespace
}  // namespace folivant::platform::image
