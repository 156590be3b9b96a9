#include <gtest/gtest.h>
#include <zlib.h>

#include "canvas/color.h"
#include "canvas/pdfwriter/file_writer.h"
#include "canvas/pdfwriter/pdf_test_util.h"

namespace folivant::canvas::pdfwriter {
namespace {

using platform::image::Pixel;
using testing::B;
using testing::Document;
using testing::FirstPageContent;
using testing::Object;
using testing::StreamData;
using testing::MaskCreationDate;

constexpr std::string_view kInit = "2.8346457 0 0 2.8346457 0 0 cm";

Image image(int w, int h, Pixel fill) {
  auto img = Image::New(w, h);
  EXPECT_TRUE(img.has_value());
  img->Fill(fill);
  return *img;
}

std::string inflate(const std::string& z) {
  std::string out(1 << 16, '\0');
  uLongf n = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(z.data()), z.size()),
            Z_OK);
  out.resize(n);
  return out;
}

// Rows of `stride` bytes, each after a PNG filter byte "Up" (2), undone.
std::string unfilterUp(const std::string& data, size_t stride) {
  std::string out, prior(stride, '\0');
  for (size_t at = 0; at + stride < data.size() + 1; at += stride + 1) {
    EXPECT_EQ(data[at], 2);
    for (size_t i = 0; i < stride; ++i) prior[i] = static_cast<char>(prior[i] + data[at + 1 + i]);
    out += prior;
  }
  return out;
}

// The object numbers of every image XObject in the file, in order.
std::vector<int> imageObjects(const std::string& doc) {
  std::vector<int> out;
  for (int n = 1; n < 50; ++n) {
    if (Object(doc, n).find("/Subtype/Image") != std::string::npos) out.push_back(n);
  }
  return out;
}

std::string docLossy(const std::function<void(PDF&)>& draw) {
  StringOutput out;
  Options o;
  o.Compress = false;
  o.ImageEncoding = Lossy;
  PDF pdf(out, &o, 100, 100);
  draw(pdf);
  EXPECT_TRUE(pdf.Close().has_value());
  return out.Take();
}

TEST(PdfImages, OpaqueImageHasNoSoftMask) {
  Image img = image(4, 4, {0x33, 0x66, 0x99, 0xFF});
  // Three colours: not a two-colour raster (see the tests below).
  img.Set(3, 3, {1, 2, 3, 0xFF});
  img.Set(2, 3, {4, 5, 6, 0xFF});
  const std::string doc = Document([&](PDF& p) { p.RenderImage(img, Identity.Translate(10, 10)); }, 100, 100);
  const auto imgs = imageObjects(doc);
  ASSERT_EQ(imgs.size(), 1u);
  const std::string obj = Object(doc, imgs[0]);
  EXPECT_EQ(obj.find("/SMask"), std::string::npos);
  EXPECT_NE(obj.find("/BitsPerComponent 8/ColorSpace/DeviceRGB/Filter/FlateDecode/Height 4/Interpolate true"),
            std::string::npos)
      << obj;
  EXPECT_EQ(inflate(StreamData(obj)).substr(0, 3), "\x33\x66\x99");
}

TEST(PdfImages, TransparencyGivesAnUnpremultipliedImageAndASoftMask) {
  Image img = image(3, 1, {0x33, 0x66, 0x99, 0xFF});
  img.Set(0, 0, {0, 0, 0, 0});           // transparent
  img.Set(1, 0, {0x80, 0, 0, 0x80});     // half-transparent red
  img.Set(2, 0, {0xFE, 0xFE, 0xFE, 0xFE});  // alpha 254 is enough for a mask
  const std::string doc = Document([&](PDF& p) { p.RenderImage(img, Identity); }, 100, 100);
  const auto imgs = imageObjects(doc);
  ASSERT_EQ(imgs.size(), 2u);  // the mask is written first
  const std::string mask = Object(doc, imgs[0]), colour = Object(doc, imgs[1]);
  EXPECT_NE(mask.find("/ColorSpace/DeviceGray"), std::string::npos);
  EXPECT_NE(colour.find("/SMask " + std::to_string(imgs[0]) + " 0 R"), std::string::npos) << colour;
  EXPECT_EQ(inflate(StreamData(mask)), B("\x00\x80\xFE"));
  EXPECT_EQ(inflate(StreamData(colour)), B("\x00\x00\x00\xFF\x00\x00\xFF\xFF\xFF"));
}

TEST(PdfImages, PlacementClipsToBoxAndOutline) {
  const Image img = image(4, 2, {0, 0, 0, 0xFF});
  const Matrix m = Identity.Rotate(30).Translate(10, 10);
  const std::string c = FirstPageContent(Document([&](PDF& p) { p.RenderImage(img, m); }, 100, 100));
  ASSERT_TRUE(c.starts_with(kInit));
  const Rect box = Rect{0, 0, 4, 2}.Transform(m);
  StringOutput expected;
  pdfWriter w(expected);
  pdfPageWriter pw(&w, 100, 100);
  pw.put(" q");
  for (double v : {box.X0, box.Y0, box.X1 - box.X0, box.Y1 - box.Y0}) pw.num(v);
  pw.put(" re W n");
  const Point pts[4] = {m.Dot({0, 0}), m.Dot({0, 2}), m.Dot({4, 2}), m.Dot({4, 0})};
  for (int i = 0; i < 4; ++i) {
    pw.num(pts[i].X);
    pw.num(pts[i].Y);
    pw.put(i == 0 ? " m" : " l");
  }
  pw.put(" h W n");
  const Matrix s = m.Mul(Matrix{{{4, 0, 0}, {0, 2, 0}}});
  for (double v : {s[0][0], s[1][0], s[0][1], s[1][1], s[0][2], s[1][2]}) pw.num(v);
  pw.put(" cm /Im0 Do Q");
  EXPECT_EQ(c.substr(kInit.size()), pw.buf);
}

TEST(PdfImages, TheSameImageDrawnTwiceIsOneObjectAndName) {
  const Image img = image(2, 2, {1, 2, 3, 0xFF});
  const std::string doc = Document([&](PDF& p) {
    p.RenderImage(img, Identity);
    p.RenderImage(img, Identity.Translate(5, 5));
  }, 100, 100);
  EXPECT_EQ(imageObjects(doc).size(), 1u);
  const std::string c = FirstPageContent(doc);
  const size_t first = c.find("/Im0 Do Q");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(c.find("/Im0 Do Q", first + 1), std::string::npos);
  EXPECT_EQ(c.find("/Im1"), std::string::npos);
}

TEST(PdfImages, OpacityIsOneInsideTheSavedState) {
  const Image img = image(2, 2, {1, 2, 3, 0xFF});
  Path sq;
  sq.MoveTo(0, 0);
  sq.LineTo(1, 0);
  sq.LineTo(1, 1);
  sq.Close();
  Style half;
  half.Fill = Paint::FromColor(Hex("#ff000080"));
  Style opaque;
  opaque.Fill = Paint::FromColor(Hex("#00ff00"));
  const std::string c = FirstPageContent(Document([&](PDF& p) {
    p.RenderPath(sq, half, Identity);
    p.RenderImage(img, Identity);
    p.RenderPath(sq, half, Identity);
    p.RenderPath(sq, opaque, Identity);
  }, 100, 100));
  // A0 for the translucent fill, A1 (opacity 1) inside q/Q only, then no
  // gs for the same translucent fill, and A1 again for the opaque one.
  const size_t a0 = c.find(" /A0 gs"), a1 = c.find(" /A1 gs"), q = c.find(" Do Q");
  ASSERT_NE(a1, std::string::npos) << c;
  EXPECT_LT(a0, a1);
  EXPECT_LT(a1, q);
  EXPECT_EQ(c.find(" /A0 gs", a0 + 1), std::string::npos) << c;
  EXPECT_NE(c.find(" /A1 gs", q), std::string::npos) << c;
}

TEST(PdfImages, LossyImagesAreJPEGWithAFlateSoftMask) {
  Image img = image(4, 4, {0x33, 0x66, 0x99, 0xFF});
  img.Set(1, 1, {0xFE, 0, 0, 0xFE});
  const std::string doc = docLossy([&](PDF& p) { p.RenderImage(img, Identity); });
  const auto imgs = imageObjects(doc);
  ASSERT_EQ(imgs.size(), 2u);
  EXPECT_NE(Object(doc, imgs[0]).find("/Filter/FlateDecode"), std::string::npos);
  const std::string colour = Object(doc, imgs[1]);
  EXPECT_NE(colour.find("/Filter/DCTDecode"), std::string::npos);
  EXPECT_TRUE(StreamData(colour).starts_with("\xFF\xD8"));
}

TEST(PdfImages, EncoderRefusalFallsBackToLossless) {
  const Image wide = image(65536, 1, {9, 9, 9, 0xFF});
  const std::string doc = docLossy([&](PDF& p) { p.RenderImage(wide, Identity); });
  const auto imgs = imageObjects(doc);
  ASSERT_EQ(imgs.size(), 1u);
  EXPECT_NE(Object(doc, imgs[0]).find("/Filter/FlateDecode"), std::string::npos);
}

TEST(PdfImages, ImageWithoutPixelsDrawsNothing) {
  const std::string doc = Document([&](PDF& p) { p.RenderImage(image(0, 5, {}), Identity); }, 100, 100);
  EXPECT_TRUE(imageObjects(doc).empty());
  EXPECT_EQ(FirstPageContent(doc), kInit);
}

}  // namespace
}  // namespace folivant::canvas::pdfwriter

namespace folivant::canvas::pdfwriter {
namespace {

// Streams prepared ahead (on another thread in a merged batch) give the very
// bytes written without them; each prepared image is taken once, an image
// drawn again takes the streams kept for an equal image (a many-colour one;
// a two-colour one is encoded again), and one never prepared is encoded as
// usual (and then found to be the object already written).
TEST(PdfImages, PreparedStreamsGiveTheSameFile) {
  Canvas c(100, 100);
  c.RenderImage(image(3, 2, {10, 20, 30, 0xFF}), Identity);
  c.RenderImage(image(2, 2, {0, 0x40, 0, 0x80}), Identity.Translate(5, 5));
  const Image loose = image(2, 1, {1, 2, 3, 0xFF});
  auto draw = [&](PDF& p) {
    c.RenderTo(p);
    c.RenderTo(p);  // the same image objects again: nothing left to take
    p.RenderImage(loose, Identity);
  };
  const std::string plain = Document(draw, 100, 100);
  ImageStreams streams;
  streams.Prepare(c);
  const std::string prepared = Document(
      [&](PDF& p) {
        p.SetImageStreams(&streams);
        draw(p);
      },
      100, 100);
  EXPECT_EQ(MaskCreationDate(prepared), MaskCreationDate(plain));
  EXPECT_EQ(imageObjects(plain).size(), 4u);  // opaque + masked with its mask + 1
  EXPECT_FALSE(streams.Take(c.Layers().begin()->second.front().img.value()));
  EXPECT_TRUE(streams.FindEqual(image(2, 2, {0, 0x40, 0, 0x80})).has_value());
  EXPECT_FALSE(streams.FindEqual(image(2, 2, {0, 0x40, 0, 0x81})).has_value());
  streams.Prepare(c);
  streams.Forget(c);
  EXPECT_FALSE(streams.Take(c.Layers().begin()->second.front().img.value()));
}

}  // namespace
}  // namespace folivant::canvas::pdfwriter

namespace folivant::canvas::pdfwriter {
namespace {

// Two-colour rasters (barcodes) are stored as 1-bit indices, one per block of
// equal pixels; others as R, G, B bytes. Both give back the exact pixels.
TEST(PdfImages, TwoColourAndManyColourStreamsInflateToTheirPixels) {
  for (int colours : {2, 3}) {
    SCOPED_TRACE(colours);
    auto img = Image::New(9, 4);
    ASSERT_TRUE(img.has_value());
    std::string want;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 9; ++x) {
        const int k = (x / 3 + y) % colours;
        const Pixel p = k == 0 ? Pixel{0, 0, 0, 0xFF} : k == 1 ? Pixel{0xFF, 0xFF, 0xFF, 0xFF} : Pixel{9, 8, 7, 0xFF};
        img->Set(x, y, p);
        want += std::string{static_cast<char>(p.R), static_cast<char>(p.G), static_cast<char>(p.B)};
      }
    }
    const std::string doc = Document([&](PDF& p) { p.RenderImage(*img, Identity); }, 100, 100);
    const auto imgs = imageObjects(doc);
    ASSERT_EQ(imgs.size(), 1u);
    const std::string obj = Object(doc, imgs[0]);
    if (colours == 3) {
      EXPECT_EQ(inflate(StreamData(obj)), want);
      continue;
    }
    // 9 × 4 one-bit samples, black first; rows after the first as
    // differences from the row above ("Up").
    EXPECT_NE(obj.find("/BitsPerComponent 1/ColorSpace[/Indexed /DeviceRGB 1 "), std::string::npos) << obj;
    EXPECT_NE(obj.find("/DecodeParms<</BitsPerComponent 1/Colors 1/Columns 9/Predictor 15>>"), std::string::npos)
        << obj;
    EXPECT_NE(obj.find("/Height 4/Interpolate true"), std::string::npos) << obj;
    EXPECT_NE(obj.find("/Width 9"), std::string::npos) << obj;
    EXPECT_EQ(unfilterUp(inflate(StreamData(obj)), 2), B("\x1C\0\xE3\x80\x1C\0\xE3\x80"));
  }
}

// A third colour at any place of a wide row (in the stretch before the
// second colour is known, in a group of eight pixels, in the row's last
// pixels) makes the image a many-colour one, every pixel kept.
TEST(PdfImages, AThirdColourAnywhereKeepsEveryColour) {
  for (int at : {1, 21, 35, 37}) {
    SCOPED_TRACE(at);
    Image img = image(38, 3, {0xFF, 0xFF, 0xFF, 0xFF});
    for (int x = 0; x < 38; x += 2) img.Set(x, 1, {0, 0, 0, 0xFF});
    img.Set(at, 1, {9, 8, 7, 0xFF});
    std::string want;
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 38; ++x) {
        const Pixel p = img.At(x, y);
        want += std::string{static_cast<char>(p.R), static_cast<char>(p.G), static_cast<char>(p.B)};
      }
    }
    const std::string doc = Document([&](PDF& p) { p.RenderImage(img, Identity); }, 100, 100);
    const auto imgs = imageObjects(doc);
    ASSERT_EQ(imgs.size(), 1u);
    const std::string obj = Object(doc, imgs[0]);
    EXPECT_EQ(obj.find("/Indexed"), std::string::npos) << obj;
    EXPECT_EQ(inflate(StreamData(obj)), want);
  }
}

// A barcode raster: a light field around 6 × 6 dark and light modules of 4
// pixels, 3 pixels in, drawn with a pale dark colour: one bit per pixel,
// the light colour first in the palette, every pixel kept.
TEST(PdfImages, BarcodeRasterIsOneBitPerPixel) {
  Image img = image(30, 30, {0xFF, 0xFF, 0xFF, 0xFF});
  std::string bits(4 * 30, '\0');
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      if ((i + j) % 2 != 0 && !(i == 2 && j == 3)) continue;
      for (int y = 3 + 4 * i; y < 7 + 4 * i; ++y) {
        for (int x = 3 + 4 * j; x < 7 + 4 * j; ++x) {
          img.Set(x, y, {0, 0, 0x40, 0xFF});
          bits[4 * y + x / 8] |= static_cast<char>(0x80 >> (x % 8));
        }
      }
    }
  }
  const std::string doc = Document([&](PDF& p) { p.RenderImage(img, Identity); }, 100, 100);
  const auto imgs = imageObjects(doc);
  ASSERT_EQ(imgs.size(), 1u);
  const std::string obj = Object(doc, imgs[0]);
  EXPECT_NE(obj.find("/Height 30/Interpolate true"), std::string::npos) << obj;
  EXPECT_NE(obj.find("/Width 30"), std::string::npos) << obj;
  EXPECT_NE(obj.find(B("[/Indexed /DeviceRGB 1 (\xFF\xFF\xFF\0\0@)]")), std::string::npos) << obj;
  EXPECT_EQ(unfilterUp(inflate(StreamData(obj)), 4), bits);
  EXPECT_NE(FirstPageContent(doc).find("30 0 0 30 0 0 cm /Im0 Do Q"), std::string::npos) << FirstPageContent(doc);
}

// One image object per distinct image in a document: equal pixels drawn on
// many pages (from separate image objects) share it, with its soft mask;
// a changed pixel, or another size, is a new object.
TEST(PdfImages, EqualImagesShareOneObject) {
  auto logo = [](Pixel corner, int w) {
    Image img = image(w, 3, {0x80, 0x10, 0x20, 0x80});
    img.Set(0, 0, corner);
    img.Set(1, 1, {1, 2, 3, 0xFF});
    return img;
  };
  const std::string doc = Document(
      [&](PDF& p) {
        for (int page = 0; page < 5; ++page) {
          if (page > 0) p.NewPage(100, 100);
          p.RenderImage(logo({9, 9, 9, 0xFF}, 4), Identity);
          p.RenderImage(logo({9, 9, 9, 0xFF}, 4), Identity.Translate(20, 0));
        }
        p.RenderImage(logo({8, 9, 9, 0xFF}, 4), Identity);
        p.RenderImage(logo({9, 9, 9, 0xFF}, 5), Identity);
      },
      100, 100);
  // (image + soft mask) × 3 distinct images
  EXPECT_EQ(imageObjects(doc).size(), 6u);
  const int first = imageObjects(doc)[1];
  ASSERT_NE(Object(doc, first).find("/SMask"), std::string::npos);
  const std::string ref = "/Im0 " + std::to_string(first) + " 0 R";
  size_t pages = 0;
  for (size_t at = doc.find(ref); at != std::string::npos; at = doc.find(ref, at + 1)) ++pages;
  EXPECT_EQ(pages, 5u) << doc;
  EXPECT_EQ(doc.find("/Im1 " + std::to_string(first) + " 0 R"), std::string::npos);
}

// Equal pixels prepared from another canvas reuse the streams already made.
TEST(PdfImages, PreparedStreamsOfEqualImagesAreReused) {
  Canvas a(100, 100), b(100, 100);
  Image pic = image(3, 3, {0x10, 0x20, 0x30, 0xFF});
  pic.Set(1, 1, {0x40, 0x50, 0x60, 0xFF});
  pic.Set(2, 1, {0x70, 0x50, 0x60, 0xFF});
  a.RenderImage(pic, Identity);
  b.RenderImage(pic.Copy(), Identity);
  ImageStreams streams;
  streams.Prepare(a);
  streams.Prepare(b);
  auto fromA = streams.Take(a.Layers().begin()->second.front().img.value());
  auto fromB = streams.Take(b.Layers().begin()->second.front().img.value());
  ASSERT_TRUE(fromA && fromB);
  EXPECT_EQ(fromA->rgb, fromB->rgb);
  EXPECT_FALSE(fromA->rgb.empty());
}

}  // namespace
}  // namespace folivant::canvas::pdfwriter
