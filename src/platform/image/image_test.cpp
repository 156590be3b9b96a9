#include "platform/image/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/fmt.h"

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

// Storage below and from the size mapped on its own behaves alike: zeroed,
// shared by views, copied whole, released with its last handle.
TEST(ImageTest, StorageEitherSideOfOwnMapping) {
  const int side = 181;  // 181 × 181 × 4 bytes is just below kOwnMappingBytes
  ASSERT_LT(size_t{side} * side * 4, kOwnMappingBytes);
  ASSERT_GE(size_t{side + 1} * (side + 1) * 4, kOwnMappingBytes);
  for (int s : {side - 1, side, side + 1, 2 * side + 3}) {
    SCOPED_TRACE(s);
    auto img = Image::New(ImageRect{{-1, 2}, {s - 1, s + 2}});
    ASSERT_TRUE(img.has_value());
    bool zero = true;
    for (int y = 0; y < s && zero; ++y) {
      const uint8_t* row = img->Row(2 + y);
      zero = std::all_of(row, row + 4 * s, [](uint8_t b) { return b == 0; });
    }
    EXPECT_TRUE(zero);
    EXPECT_TRUE(img->Unshared());
    Image sub = img->SubImage(ImageRect{{s - 3, s}, {s + 5, s + 5}});
    EXPECT_FALSE(img->Unshared());
    sub.Set(s - 2, s + 1, {7, 8, 9, 10});
    EXPECT_EQ(img->At(s - 2, s + 1), (Pixel{7, 8, 9, 10}));
    Image copy = img->Copy();
    img->Set(-1, 2, {1, 1, 1, 1});
    EXPECT_EQ(copy.At(-1, 2), Pixel{});
    EXPECT_EQ(copy.At(s - 2, s + 1), (Pixel{7, 8, 9, 10}));
    EXPECT_EQ(copy.At(s - 2, s + 2), Pixel{});
    EXPECT_TRUE(copy.Unshared());
    *img = Image{};
    // The view keeps the pixels alive after the image it was cut from.
    EXPECT_EQ(sub.At(s - 2, s + 1), (Pixel{7, 8, 9, 10}));
    EXPECT_TRUE(sub.Unshared());
  }
}

// A large image's pixels, released and taken again for one of the same
// size, come back cleared for New; Copy writes all of its own.
TEST(ImageTest, ReusedStorageIsCleared) {
  for (int round = 0; round < 3; ++round) {
    auto a = Image::New(300, 250);
    ASSERT_TRUE(a.has_value());
    for (int y = 0; y < 250; ++y) {
      const uint8_t* row = a->Row(y);
      ASSERT_TRUE(std::all_of(row, row + 4 * 300, [](uint8_t b) { return b == 0; })) << "round " << round;
    }
    a->Fill({1, 2, 3, 255});
    Image c = a->Copy();
    EXPECT_EQ(c.At(299, 249), (Pixel{1, 2, 3, 255}));
  }
}

// More large images released than are kept, of many sizes: every one taken
// again is cleared and its own (no two live images share pixels).
TEST(ImageTest, ManyReleasedSizesStayApart) {
  auto round = [](int fillFrom) {
    std::vector<Image> live;
    for (int i = 0; i < 48; ++i) {
      auto img = Image::New(200, 180 + i % 24);
      EXPECT_TRUE(img.has_value());
      if (!img) return;
      const uint8_t* last = img->Row(179 + i % 24);
      EXPECT_TRUE(std::all_of(last, last + 800, [](uint8_t b) { return b == 0; })) << i;
      const uint8_t v = static_cast<uint8_t>(fillFrom + i);
      img->Fill({v, v, v, 255});
      live.push_back(*img);
    }
    for (int i = 0; i < 48; ++i) {
      const uint8_t v = static_cast<uint8_t>(fillFrom + i);
      EXPECT_EQ(live[i].At(199, 179 + i % 24), (Pixel{v, v, v, 255})) << i;
    }
  };
  round(1);
  round(100);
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
