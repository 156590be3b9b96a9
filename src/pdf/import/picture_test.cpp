#include "pdf/import/picture.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/image/decode.h"
#include "platform/image/png_encoder.h"

namespace folivant::pdf {
namespace {

using platform::image::Pixel;

Picture pixels(int64_t w, int64_t h, const std::vector<Pixel>& px) {
  Picture p;
  p.Width = w, p.Height = h;
  for (const Pixel& q : px) p.Pixels += std::string{static_cast<char>(q.R), static_cast<char>(q.G),
                                                    static_cast<char>(q.B), static_cast<char>(q.A)};
  return p;
}

Pixel at(const Picture& p, int64_t x, int64_t y) {
  const auto* s = reinterpret_cast<const uint8_t*>(p.Pixels.data()) + (y * p.Width + x) * 4;
  return {s[0], s[1], s[2], s[3]};
}

// What a PNG decoder gives back for pixels written once: the steps read
// pictures that way, whether or not one was encoded in between.
TEST(Picture, SettledPixelIsWhatThePNGDecoderGivesBack) {
  std::vector<Pixel> all;
  for (int a = 0; a < 256; ++a) {
    for (int v : {0, 1, 17, 100, 128, 200, 254, 255}) all.push_back({static_cast<uint8_t>(v), 255, 3, static_cast<uint8_t>(a)});
  }
  const Picture pic = pixels(static_cast<int64_t>(all.size()), 1, all);
  auto png = encodePicture(pic);
  ASSERT_TRUE(png.has_value()) << png.error().Message();
  EXPECT_EQ(png->Mime, "image/png");
  auto back = pictureOfDataURI(dataURIOf(*png));
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Pixel want = at(*back, static_cast<int64_t>(i), 0);
    EXPECT_EQ(settledPixel(all[i]), want) << "pixel " << i;
    EXPECT_EQ(settledPixel(want), want) << "pixel " << i;
  }
}

TEST(Picture, Steps) {
  const Pixel red{255, 0, 0, 255}, clear{10, 20, 30, 0}, half{200, 100, 50, 128};
  const Picture pic = pixels(3, 2, {red, clear, half, half, red, clear});

  // Mirror: columns reversed, read as settled pixels (the clear one loses its colour).
  auto m = mirrorPicture(pic);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(at(*m, 0, 0), settledPixel(half));
  EXPECT_EQ(at(*m, 1, 0), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(at(*m, 2, 0), red);

  // Crop: nothing cut gives no new picture; a third off the left keeps two columns.
  auto none = cropPicture(pic, 0, 0, 0, 0);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  auto c = cropPicture(pic, 0.34, 0, 0, 0.5);
  ASSERT_TRUE(c.has_value() && c->has_value());
  EXPECT_EQ((*c)->Width, 2);
  EXPECT_EQ((*c)->Height, 1);
  EXPECT_EQ(at(**c, 1, 0), settledPixel(half));
  auto gone = cropPicture(pic, 0.5, 0, 0.5, 0);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().Message(), "crop leaves no pixels");

  // Clip to the left half of the unit square: the right column cleared; a clip
  // that covers everything changes nothing.
  ClipPolygon left{{0, 0, 0.5, 0, 0.5, 1, 0, 1}};
  auto cl = clipPicture(pic, {left}, false, std::nullopt);
  ASSERT_TRUE(cl.has_value() && cl->has_value());
  EXPECT_EQ(at(**cl, 0, 0), red);
  EXPECT_EQ(at(**cl, 2, 0), (Pixel{0, 0, 0, 0}));
  ClipPolygon all{{-1, -1, 2, -1, 2, 2, -1, 2}};
  auto same = clipPicture(pic, {all}, false, std::nullopt);
  ASSERT_TRUE(same.has_value());
  EXPECT_FALSE(same->has_value());

  // Stencil paint: dark pixels (and clear ones, which read as black) take the colour.
  const Picture stencil = pixels(2, 1, {{0, 0, 0, 255}, {255, 255, 255, 255}});
  auto s = paintStencil(stencil, 0, 0, 1);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(at(*s, 0, 0), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(at(*s, 1, 0), (Pixel{0, 0, 0, 0}));
}

TEST(Picture, MaskSamplesResampledAndDecoded) {
  const Picture pic = pixels(2, 1, {{255, 0, 0, 255}, {0, 0, 255, 255}});
  MaskSamples mask;
  mask.Width = 4, mask.Height = 1;
  mask.Samples = {0, 85, 170, 255};
  auto out = applyMaskSamples(pic, mask);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->Width, 4);
  // The picture stretched to the mask's width; each pixel keeps its colour
  // where alpha is 0.
  EXPECT_EQ(at(*out, 0, 0), (Pixel{255, 0, 0, 0}));
  EXPECT_EQ(at(*out, 1, 0), (Pixel{255, 0, 0, 85}));
  EXPECT_EQ(at(*out, 2, 0), (Pixel{0, 0, 255, 170}));
  EXPECT_EQ(at(*out, 3, 0), (Pixel{0, 0, 255, 255}));
  // A stencil mask paints where the sample is 0; /Decode [1 0] turns it round again.
  mask.Invert = true;
  mask.DecodeMin = 1, mask.DecodeMax = 0;
  out = applyMaskSamples(pic, mask);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(at(*out, 0, 0).A, 0);
  EXPECT_EQ(at(*out, 3, 0).A, 255);
  mask.Samples.pop_back();
  EXPECT_FALSE(applyMaskSamples(pic, mask).has_value());
}

TEST(Picture, FilesStayFilesUntilDecoded) {
  const Picture one = pixels(1, 1, {{1, 2, 3, 255}});
  auto png = encodePicture(one);
  ASSERT_TRUE(png.has_value());
  const Picture file = pictureOfFile(png->Bytes, "image/png");
  EXPECT_TRUE(file.isFile());
  auto same = encodePicture(file);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->Bytes, png->Bytes);
  // Steps refuse a file; decodedPicture gives its pixels.
  EXPECT_FALSE(mirrorPicture(file).has_value());
  auto d = decodedPicture(file);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(at(*d, 0, 0), (Pixel{1, 2, 3, 255}));
  EXPECT_FALSE(decodedPicture(pictureOfFile("not an image", "image/jpeg")).has_value());
}

TEST(PictureCache, KeepsPixelsWithinItsBudget) {
  PictureCache cache(100);
  for (int obj : {1, 2}) {
    cache.image(obj).made = std::make_shared<Picture>(pixels(4, 4, std::vector<Pixel>(16)));  // 64 bytes
    cache.image(obj).asset = "a" + std::to_string(obj);
    cache.account(obj);
  }
  // The older picture went; its asset stays.
  EXPECT_EQ(cache.image(1).made, nullptr);
  EXPECT_EQ(cache.image(1).asset, "a1");
  EXPECT_NE(cache.image(2).made, nullptr);
  // One picture over the budget stays while it is the one in use.
  cache.image(3).made = std::make_shared<Picture>(pixels(8, 8, std::vector<Pixel>(64)));
  cache.account(3);
  EXPECT_NE(cache.image(3).made, nullptr);
  EXPECT_EQ(cache.image(2).made, nullptr);
  auto mask = std::make_shared<const MaskSamples>(MaskSamples{2, 2, {1, 2, 3, 4}});
  cache.putMask(7, mask);
  EXPECT_EQ(cache.mask(7), mask);
  EXPECT_EQ(cache.image(3).made, nullptr);
}

}  // namespace
}  // namespace folivant::pdf
