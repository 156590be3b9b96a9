/*
 * Tests how images and SVG drawings are fitted into a box, cut, faded and turned upright, and how
 * bad input is reported. The rendering tests draw through a Renderer into a Context over an
 * in-memory Canvas, then read the recorded layers back and compare page rectangles, pixel counts
 * and alpha. The parsing tests call the free functions directly with small files assembled byte by
 * byte, mostly from tables in which an empty error text means success. Error messages are compared
 * as text, so rewording one in the renderer breaks a test here. The colour-profile tests pass
 * their own extract and convert functions and read the log through a fixture.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "applog/applog.h"
#include "base/bytes.h"
#include "base/value.h"
#include "canvas/canvas.h"
#include "canvas/context.h"
#include "canvas/geom/path_queries.h"
#include "canvas/raster/rasterizer.h"
#include "pdf/render/image_paths.h"
#include "pdf/render/renderer.h"
#include "platform/image/decode.h"
#include "platform/image/png_encoder.h"

namespace folivant::pdf {
namespace {

namespace pi = platform::image;

// A w × h opaque PNG whose pixel (x, y) is (x, y, 7).
std::string pngOf(int w, int h) {
  // The checks here are EXPECT, not ASSERT, because a fatal gtest assertion needs a function
  // returning void and this one returns a string.
  auto img = pi::Image::New(w, h);
  EXPECT_TRUE(img.has_value());
  for (int y = 0; y < h; ++y) {
    // The casts keep the low 8 bits, so coordinates from 256 on would repeat; the largest size
    // used here is 200.
    for (int x = 0; x < w; ++x) img->Set(x, y, {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7, 255});
  }
  auto png = pi::EncodePNG(*img);
  EXPECT_TRUE(png.has_value());
  return *png;
}

// Layers are copied out, so the lists can be inspected without walking the canvas again. A layer
// with both an image and a non-empty path would be in both lists.
struct Drawn {
  std::vector<canvas::Layer> images, paths;
};

// Walks the canvas by z key and then in list order, so the results keep that order. Layers with an
// empty path and no image are dropped and do not disturb the counts the tests assert.
Drawn layersOf(const canvas::Canvas& c) {
  Drawn d;
  for (const auto& [z, list] : c.Layers()) {
    for (const canvas::Layer& l : list) {
      if (l.img) d.images.push_back(l);
      if (l.path && !l.path->Empty()) d.paths.push_back(l);
    }
  }
  return d;
}

// The page rectangle an image layer covers.
canvas::Rect placed(const canvas::Layer& l) { return l.Bounds().Transform(l.m); }

// Compares in page units with a tolerance of 1e-6, since the corners come out of floating-point
// scaling and translation.
void expectRect(const canvas::Rect& got, double x0, double y0, double x1, double y1) {
  EXPECT_NEAR(got.X0, x0, 1e-6);
  EXPECT_NEAR(got.Y0, y0, 1e-6);
  EXPECT_NEAR(got.X1, x1, 1e-6);
  EXPECT_NEAR(got.Y1, y1, 1e-6);
}

TEST(RenderRasterImageTest, FitsIn40mmBox) {
  const std::string png = pngOf(200, 100);
  // The 200 × 100 image in a 40 × 40 box: "contain" scales by min(40/200, 40/100) = 0.2 to 40 × 20
  // and centres it, giving y from 10 to 30. "scale-down" matches it because the natural size at 96
  // DPI, about 52.9 mm wide, is larger than the box. "cover" scales by 0.4 to 80 × 40, so 20 mm or
  // 50 pixels go on either side and 100 of 200 columns remain.
  struct Case {
    const char* fit;
    double x0, y0, x1, y1;
    int pw, ph;  // pixels embedded
  } cases[] = {
      {"contain", 0, 10, 40, 30, 200, 100},
      {"scale-down", 0, 10, 40, 30, 200, 100},
      {"fill", 0, 0, 40, 40, 200, 100},
      // Cut at the box: the middle 100 × 100 pixels fill it.
      {"cover", 0, 0, 40, 40, 100, 100},
  };
  Renderer r;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fit);
    canvas::Canvas page(100, 100);
    canvas::Context ctx(page);
    ASSERT_TRUE(r.renderRasterImage(ctx, png, c.fit, 40, 40, 1).has_value());
    const Drawn d = layersOf(page);
    ASSERT_EQ(d.images.size(), 1u);
    expectRect(placed(d.images[0]), c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(d.images[0].img->Width(), c.pw);
    EXPECT_EQ(d.images[0].img->Height(), c.ph);
    // Whatever the call pushed on the context must be popped again, or the next element on the
    // page would inherit its state.
    EXPECT_EQ(ctx.StackDepth(), 0u);
  }
}

TEST(RenderSVGTest, FitsTheDrawing) {
  // 20 × 10 user units without a viewBox: 20 × 10 mm.
  const std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="20mm" height="10mm" viewBox="0 0 20 10">)"
      R"(<rect width="20" height="10" fill="#ff0000"/></svg>)";
  Renderer r;
  canvas::Canvas page(100, 100);
  canvas::Context ctx(page);
  ASSERT_TRUE(r.renderSVG(ctx, svg, "contain", 40, 40, 1).has_value());
  const Drawn d = layersOf(page);
  ASSERT_EQ(d.paths.size(), 1u);
  // The path's own bounds are in the drawing's coordinates, so the layer matrix has to be applied
  // first. 20 × 10 mm doubled is 40 × 20, centred at y 10 to 30.
  expectRect(canvas::Bounds(*d.paths[0].path).Transform(d.paths[0].m), 0, 10, 40, 30);
}

TEST(RenderSVGTest, CoverIsCutAtTheBox) {
  // A 20 × 10 mm drawing covering a 40 × 40 box is 80 × 40 mm: 20 mm would
  // stick out on either side.
  const std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="20mm" height="10mm" viewBox="0 0 20 10">)"
      R"(<rect width="20" height="10" fill="#ff0000" stroke="#0000ff" stroke-width="1"/></svg>)";
  Renderer r;
  canvas::Canvas page(100, 100);
  canvas::Context ctx(page);
  // Moves the box to 10..50 on both axes, which shows that the cut follows the context's transform
  // and is not fixed to the page origin.
  ctx.Translate(10, 10);
  ASSERT_TRUE(r.renderSVG(ctx, svg, "cover", 40, 40, 1).has_value());
  const Drawn d = layersOf(page);
  ASSERT_EQ(d.paths.size(), 2u);  // the fill, and the stroke as an outline
  for (const canvas::Layer& l : d.paths) {
    const canvas::Rect b = canvas::Bounds(*l.path).Transform(l.m);
    EXPECT_GE(b.X0, 10 - 1e-6);
    EXPECT_LE(b.X1, 50 + 1e-6);
    EXPECT_GE(b.Y0, 10 - 1e-6);
    EXPECT_LE(b.Y1, 50 + 1e-6);
    // A cut stroke has to arrive as a filled outline: a stroke still in the style would be painted
    // around the cut path and spill over the box edge. At scale 4 the 1 unit stroke is 4 mm wide,
    // half of it outside the rectangle.
    EXPECT_FALSE(l.style.HasStroke());
  }
  // "contain" leaves the drawing as it is.
  canvas::Canvas page2(100, 100);
  canvas::Context ctx2(page2);
  ASSERT_TRUE(r.renderSVG(ctx2, svg, "contain", 40, 40, 1).has_value());
  const Drawn d2 = layersOf(page2);
  ASSERT_EQ(d2.paths.size(), 1u);
  // Nothing is cut here, so fill and stroke stay together in one layer, against two layers for
  // "cover".
  EXPECT_TRUE(d2.paths[0].style.HasStroke());
}

TEST(RenderSVGTest, TranslucentGroupsCutAtTheBox) {
  // Two overlapping half-red squares in a group of opacity .5, covering a
  // 40 × 40 box at 1 px per mm: a rasteriser gets the group (red over red
  // at .5, then halved: alpha 96) cut at the box, directly or through a
  // recording page, which keeps the group whole (content and fallback).
  const std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="20mm" height="10mm" viewBox="0 0 20 10">)"
      R"(<g opacity=".5"><rect width="20" height="10" fill="#f00" fill-opacity=".5"/>)"
      R"(<rect x="5" width="15" height="10" fill="#f00" fill-opacity=".5"/></g></svg>)";
  Renderer r;
  auto img = pi::Image::New(100, 100);
  ASSERT_TRUE(img.has_value());
  // The rasterizer draws into img itself, which is why the pixels are read from img after
  // rendering.
  canvas::raster::Rasterizer ras = canvas::raster::FromImage(*img, canvas::Resolution{1});
  canvas::Context ctx(ras);
  ctx.Translate(10, 10);
  ASSERT_TRUE(r.renderSVG(ctx, svg, "cover", 40, 40, 1).has_value());
  // Pixel rows run down from the top while page y runs up, so row 70 of 100 lies at about y = 30
  // mm. Red at .5 over .5 gives .75, halved .375, and .375 × 255 rounds to 96.
  EXPECT_EQ(img->At(30, 70).A, 96);  // (30, 30) mm, inside the box and both squares
  // At scale 4 and centred, the uncut drawing would span x from -10 to 70, so columns 5 and 55
  // would both be painted without the cut.
  EXPECT_EQ(img->At(5, 70).A, 0);    // left of the box, where the drawing would reach
  EXPECT_EQ(img->At(55, 70).A, 0);   // right of it

  canvas::Canvas page(100, 100);
  canvas::Context pctx(page);
  pctx.Translate(10, 10);
  ASSERT_TRUE(r.renderSVG(pctx, svg, "cover", 40, 40, 1).has_value());
  // A reference into the canvas, so page has to outlive it; the fallback loop further down still
  // reads through it.
  const std::vector<canvas::Layer>& layers = page.Layers().at(0);
  ASSERT_EQ(layers.size(), 1u);
  // The group must survive as one layer. Applying the opacity to each square separately gives a
  // different alpha where they overlap, as the fallback check below shows with 112 instead of 96.
  ASSERT_TRUE(layers[0].group);
  auto grouped = canvas::raster::Draw(page, canvas::Resolution{1});
  ASSERT_TRUE(grouped.has_value());
  // Compares the recorded route with the direct one at a column left of the box, one inside and
  // one right of it.
  for (int x : {5, 30, 55}) EXPECT_EQ(grouped->At(x, 70), img->At(x, 70)) << x;

  // Its fallback, as renderers without groups get it, is cut at the box
  // too (.25 over .25: alpha 112).
  canvas::Canvas flat(100, 100);
  // Copies the fallback layers onto a canvas of their own, so that they are rasterised without the
  // group they came from.
  for (const canvas::Layer& l : layers[0].group->fallback) flat.Add(l);
  auto flatImg = canvas::raster::Draw(flat, canvas::Resolution{1});
  ASSERT_TRUE(flatImg.has_value());
  // Each square now carries .5 × .5 = .25, and 1 - .75 × .75 = .4375, which times 255 rounds to
  // 112.
  EXPECT_EQ(flatImg->At(30, 70).A, 112);
  EXPECT_EQ(flatImg->At(5, 70).A, 0);
  EXPECT_EQ(flatImg->At(55, 70).A, 0);
}

TEST(ParseDataURLTest, Table) {
  // QUJD is base64 for ABC. The prefix is matched exactly: a capital D or a leading space is
  // refused. A missing comma is a format error, and three payload characters without padding are a
  // decoding error, since base64 comes in groups of four.
  struct Case {
    std::string text;
    std::string media, bytes, err;
  } cases[] = {
      {"data:image/png;base64,QUJD", "image/png", "ABC", ""},
      {"data:;base64,QUJD", "application/octet-stream", "ABC", ""},
      {"data:base64,QUJD", "application/octet-stream", "ABC", ""},
      {"data:,QUJD", "application/octet-stream", "ABC", ""},
      {"data:image/svg+xml;charset=utf-8;base64,QUJD", "image/svg+xml", "ABC", ""},
      // Decoded as base64 whatever the header says.
      {"data:text/plain,QUJD", "text/plain", "ABC", ""},
      {"data:image/png;base64,QU\r\nJD", "image/png", "ABC", ""},
      {"data:;x,", ";x", "", ""},
      {"Data:image/png;base64,QUJD", "", "", "not a data URL"},
      {" data:image/png;base64,QUJD", "", "", "not a data URL"},
      {"data:image/png;base64", "", "", "invalid data URL format"},
      {"data:image/svg+xml,<svg/>", "", "", "failed to decode base64: illegal base64 data at input byte 0"},
      {"data:image/png;base64,QUJ", "", "", "failed to decode base64: illegal base64 data at input byte 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parseDataURL(c.text);
    // An expected error ends the case here, because a failed result has no value for the checks
    // below to read.
    if (!c.err.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(got->mediaType, c.media);
    EXPECT_EQ(got->bytes, c.bytes);
  }
}

TEST(ParseDataURLTest, Limits) {
  // Exactly 32 MiB decoded is accepted; one more payload character is refused
  // before decoding.
  const std::string payload = base::Base64Encode(std::string(kMaxDataURLBytes, '\0'));
  ASSERT_EQ(payload.size(), kMaxDataURLPayload);
  auto at = parseDataURL("data:image/png;base64," + payload);
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(at->bytes.size(), kMaxDataURLBytes);
  // 44739245 characters. The message names the size limit and not a base64 error, although the
  // extra character also breaks the encoding.
  auto past = parseDataURL("data:image/png;base64," + payload + "A");
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error().Message(), "image data URL exceeds the 32 MiB limit");
  // Line breaks do not count towards the decoded size but do to the payload.
  auto wrapped = parseDataURL("data:,QUJD\n");
  ASSERT_TRUE(wrapped.has_value());
  EXPECT_EQ(wrapped->bytes, "ABC");
}

TEST(SVGWithOpacityTest, Table) {
  // A '>' inside a quoted attribute does not end the root tag, and the group closes before the
  // last </svg>, so a nested svg stays inside it. Text around the root is kept. From opacity 1
  // upwards the text comes back unchanged and unchecked, which is why "<g/>" passes at 1 but fails
  // at 0.5. The opacity is written with six digits, as 1/3 shows.
  struct Case {
    std::string svg;
    double opacity;
    std::string want, err;
  } cases[] = {
      {"<svg a='>'><r/></svg>", 0.5, "<svg a='>'><g opacity=\"0.5\"><r/></g></svg>", ""},
      {"<?xml?><svg x=\">\" y='\"'>a</svg>\n", 0.25, "<?xml?><svg x=\">\" y='\"'><g opacity=\"0.25\">a</g></svg>\n", ""},
      {"<svg><svg>in</svg></svg>", 1.0 / 3, "<svg><g opacity=\"0.333333\"><svg>in</svg></g></svg>", ""},
      {"<g/>", 1, "<g/>", ""},
      {"<svg/>", 1.5, "<svg/>", ""},
      {"<g/>", 0.5, "", "missing svg root element"},
      {"<svg a='>'", 0.5, "", "missing svg root element"},
      {"<svg a='></svg>", 0.5, "", "unterminated svg root element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.svg);
    auto got = svgWithOpacity(c.svg, c.opacity);
    if (!c.err.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Message(), c.err);
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.want);
    }
  }
}

// A TIFF structure with one directory holding the given 12-byte entries.
std::string tiffWith(bool little, const std::vector<std::array<uint32_t, 4>>& entries, int declared = -1) {
  // The byte-order mark, which has to agree with the order in which put writes the numbers after
  // it.
  std::string t = little ? "II" : "MM";
  auto put = [&](uint32_t v, int n) {
    // Writes the low n bytes of v. Tag 274 is 0x0112, so two bytes come out as 12 01 in
    // little-endian order and 01 12 in big-endian order.
    for (int i = 0; i < n; ++i) t.push_back(static_cast<char>(little ? v >> (8 * i) : v >> (8 * (n - 1 - i))));
  };
  put(42, 2);
  // Offset of the directory from the start of the TIFF data: 2 bytes of order mark, 2 of magic
  // number and these 4 make 8, so it follows directly.
  put(8, 4);
  // A declared count of 0 or more replaces the real one, which lets a test announce more entries
  // than the data holds.
  put(declared >= 0 ? declared : static_cast<uint32_t>(entries.size()), 2);
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
    put(e[3], 2);  // a SHORT sits in the first two value bytes
    put(0, 2);
  }
  return t;
}

// Wraps TIFF data in a JPEG APP1 segment. The "Exif" string gets an explicit length of 6, because
// its two NUL bytes would otherwise end it early.
std::string app1Exif(const std::string& tiff) {
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  // A JPEG segment length counts its own two bytes but not the marker. For a TIFF with one entry
  // that is 8 + 2 + 12 = 22, plus 6 for the prefix and 2, so 30. It is written high byte first
  // whatever the byte order of the TIFF inside.
  const size_t L = payload.size() + 2;
  return std::string("\xff\xe1", 2) + static_cast<char>(L >> 8) + static_cast<char>(L & 0xff) + payload;
}

TEST(OrientationTest, TIFFTag) {
  // Entries are tag, type, count, value; 274 is the orientation tag, type 3 a SHORT and type 4 a
  // LONG. An entry with the wrong type or a zero count is skipped and the search goes on, so a
  // later valid one wins. Values outside 1 to 8 give 1, the upright orientation, and so does a
  // directory announcing more entries than are present, even when the first is valid.
  struct Case {
    const char* name;
    std::string tiff;
    int want;
  } cases[] = {
      {"II 6", tiffWith(true, {{274, 3, 1, 6}}), 6},
      {"MM 6", tiffWith(false, {{274, 3, 1, 6}}), 6},
      {"after other tags", tiffWith(true, {{256, 3, 1, 400}, {274, 3, 1, 8}}), 8},
      {"LONG passed over", tiffWith(true, {{274, 4, 1, 6}}), 1},
      {"count 0 passed over", tiffWith(true, {{274, 3, 0, 6}, {274, 3, 1, 3}}), 3},
      {"0", tiffWith(true, {{274, 3, 1, 0}}), 1},
      {"9", tiffWith(true, {{274, 3, 1, 9}}), 1},
      {"count beyond the data", tiffWith(true, {{274, 3, 1, 6}}, 2), 1},
      {"not 42", "II\x2b\0\x08\0\0\0\0\0", 1},
      {"short", "II*", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tiffOrientation(c.tiff), c.want);
  }
}

TEST(OrientationTest, JPEGScan) {
  const std::string soi("\xff\xd8", 2), sos("\xff\xda\x00\x02", 4);
  const std::string exif6 = app1Exif(tiffWith(true, {{274, 3, 1, 6}}));
  // The length 0x000c is 12: its own two bytes and the ten characters that follow. With a wrong
  // length the scan would not land on the next marker.
  const std::string xmp = std::string("\xff\xe1\x00\x0c", 4) + "http://ns.";
  // The scan must step over foreign APP1 segments, repeated 0xff bytes and markers without a
  // length, and it ends at start of scan. In "fill bytes" the first byte of the segment is
  // replaced by three 0xff bytes, so two are padding. In "segment past the end" the length still
  // says 30 while three bytes are gone, and the result is 1.
  struct Case {
    const char* name;
    std::string bytes;
    int want;
  } cases[] = {
      {"plain", soi + exif6 + sos, 6},
      {"XMP first", soi + xmp + exif6 + sos, 6},
      {"fill bytes", soi + "\xff\xff\xff" + exif6.substr(1) + sos, 6},
      {"restart marker without length", soi + "\xff\xd0" + exif6 + sos, 6},
      {"after start of scan", soi + sos + exif6, 1},
      {"orientation 1 lets the scan go on", soi + app1Exif(tiffWith(true, {{274, 3, 1, 1}})) + exif6 + sos, 6},
      {"segment past the end", soi + exif6.substr(0, exif6.size() - 3), 1},
      {"not a JPEG", "\x89PNG" + exif6, 1},
      {"no marker byte", soi + "x" + exif6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jpegEXIFOrientation(c.bytes), c.want);
  }
}

TEST(OrientationTest, UprightCopies) {
  // 4 × 3 pixels, each (x, y, 0, 255).
  auto src = pi::Image::New(4, 3);
  ASSERT_TRUE(src.has_value());
  // Each pixel stores its own coordinates, so a pixel found in a turned copy tells where it came
  // from.
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) src->Set(x, y, {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255});
  }
  const std::string soi("\xff\xd8", 2), sos("\xff\xda\x00\x02", 4);
  // Orientation 6: the source's bottom-left pixel becomes the upright top-left,
  // its top-left the upright top-right.
  const pi::Image six = normalizeImageOrientation(soi + app1Exif(tiffWith(false, {{274, 3, 1, 6}})) + sos, *src);
  ASSERT_EQ(six.Width(), 3);
  ASSERT_EQ(six.Height(), 4);
  EXPECT_EQ(six.At(0, 0), (pi::Pixel{0, 2, 0, 255}));
  EXPECT_EQ(six.At(2, 0), (pi::Pixel{0, 0, 0, 255}));
  EXPECT_EQ(six.At(0, 3), (pi::Pixel{3, 2, 0, 255}));
  // Orientation 3 is a half turn: the size stays 4 × 3 and (0, 0) takes the opposite corner, (3,
  // 2).
  const pi::Image three = normalizeImageOrientation(soi + app1Exif(tiffWith(true, {{274, 3, 1, 3}})) + sos, *src);
  ASSERT_EQ(three.Width(), 4);
  EXPECT_EQ(three.At(0, 0), (pi::Pixel{3, 2, 0, 255}));
  // Orientation 8 turns the other way from 6, so the upright top-left is the source's top-right,
  // (3, 0).
  const pi::Image eight = normalizeImageOrientation(soi + app1Exif(tiffWith(true, {{274, 3, 1, 8}})) + sos, *src);
  EXPECT_EQ(eight.At(0, 0), (pi::Pixel{3, 0, 0, 255}));
  // No tag, or not a JPEG: the very same image.
  const pi::Image same = normalizeImageOrientation(pngOf(2, 2), *src);
  EXPECT_EQ(same.Row(0), src->Row(0));
}

TEST(OpacityImageTest, AlphaScaledColoursKept) {
  auto img = pi::Image::New(4, 1);
  ASSERT_TRUE(img.has_value());
  img->Set(0, 0, {200, 100, 50, 255});
  img->Set(1, 0, {1, 1, 1, 1});
  img->Set(2, 0, {0, 0, 0, 0});
  img->Set(3, 0, pi::Premultiply(255, 0, 0, 128));
  const pi::Image half = opacityImage(*img, 0.5);
  // Alpha is rounded to nearest with halves going up: 127.5 becomes 128 and 0.5 becomes 1, so the
  // faintest pixel does not vanish at this opacity.
  EXPECT_EQ(half.At(0, 0).A, 128);
  EXPECT_EQ(half.At(1, 0).A, 1);
  EXPECT_EQ(half.At(2, 0).A, 0);
  EXPECT_EQ(half.At(3, 0).A, 64);
  // Pixels are premultiplied, so the stored channels shrink along with alpha and the colour can
  // only be compared after dividing it out. The tolerance of 1 covers 8-bit rounding: 200 is
  // stored as about 100 at alpha 128 and comes back as 199.
  const pi::Pixel straight = pi::Unpremultiply(half.At(0, 0));
  EXPECT_NEAR(straight.R, 200, 1);
  EXPECT_NEAR(straight.G, 100, 1);
  EXPECT_NEAR(straight.B, 50, 1);
  // The source is untouched.
  EXPECT_EQ(img->At(0, 0).A, 255);
}

// Test doubles for the colour-profile operations.
base::Result<std::string> noProfile(std::string_view) { return std::string(); }
base::Result<std::string> brokenFile(std::string_view) { return base::Unexpected(base::Error("invalid PSD header")); }
base::Result<std::string> someProfile(std::string_view) { return std::string("PROFILE"); }
// Inverts row 0 only, which is enough for the one-row image below. The inversion works on straight
// colours: inverting a stored channel of 0 at alpha 128 would give 255, more than a premultiplied
// channel may hold.
base::Result<pi::Image> invertColours(const pi::Image& img, std::string_view profile) {
  EXPECT_EQ(profile, "PROFILE");
  pi::Image out = img.Copy();
  for (int x = 0; x < out.Width(); ++x) {
    const pi::Pixel p = pi::Unpremultiply(out.At(x, 0));
    out.Set(x, 0, pi::Premultiply(255 - p.R, 255 - p.G, 255 - p.B, p.A));
  }
  return out;
}
base::Result<pi::Image> refuse(const pi::Image&, std::string_view) {
  return base::Unexpected(base::Error("unsupported ICC color space or PCS"));
}

// Redirects the application log into a string for the length of one test, so that the messages
// about profile conversion can be counted.
class PSDColorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("FOLIVANT_DEBUG", "1", 1);
    applog::Configure(log_);
  }
  // The logger must be pointed elsewhere before log_ is destroyed with the fixture, or later log
  // calls would write to a dead stream.
  void TearDown() override { applog::Configure(std::cerr); }
  // Reads a copy of the log text from the start on each call, so it can be called repeatedly and
  // returns what has gathered since SetUp. Lines without the [PSD] tag are ignored.
  std::vector<std::string> psdLines() const {
    std::vector<std::string> out;
    std::istringstream in(log_.str());
    for (std::string line; std::getline(in, line);) {
      if (line.find("[PSD]") != std::string::npos) out.push_back(line);
    }
    return out;
  }
  std::ostringstream log_;
};

TEST_F(PSDColorTest, ConvertsOrKeepsTheComposite) {
  auto img = pi::Image::New(2, 1);
  ASSERT_TRUE(img.has_value());
  img->Set(0, 0, {10, 20, 30, 255});
  img->Set(1, 0, pi::Premultiply(200, 100, 0, 128));

  // A file without a profile and one whose profile cannot be read are treated alike: the composite
  // stays as it is and nothing is logged. The converter is given as well, so a wrongly attempted
  // conversion would show up as inverted colours.
  for (auto extract : {noProfile, brokenFile}) {
    const pi::Image same = colorManagePSD("8BPS", *img, {extract, invertColours});
    EXPECT_EQ(same.Row(0), img->Row(0));
  }
  EXPECT_TRUE(psdLines().empty());

  const pi::Image converted = colorManagePSD("8BPS", *img, {someProfile, invertColours});
  EXPECT_EQ(converted.At(0, 0), (pi::Pixel{245, 235, 225, 255}));
  EXPECT_EQ(converted.At(1, 0).A, 128);  // alpha kept
  EXPECT_TRUE(psdLines().empty());

  const pi::Image kept = colorManagePSD("8BPS", *img, {someProfile, refuse});
  EXPECT_EQ(kept.Row(0), img->Row(0));
  // The log is not cleared between the steps, so exactly one line also proves that the steps
  // before this one stayed silent.
  const auto lines = psdLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[PSD] Embedded ICC conversion skipped: unsupported ICC color space or PCS"),
            std::string::npos)
      << lines[0];
}

// A PNG file of just the signature and an IHDR chunk announcing w × h.
std::string pngHeader(uint32_t w, uint32_t h) {
  // 8 signature bytes, the chunk length 13 and the chunk name make 16. The length is passed
  // explicitly because the literal contains NUL bytes.
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t v : {w, h}) {
    // PNG stores its integers high byte first.
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
  }
  // The five remaining IHDR bytes, 8 bits per channel and colour type 6 (RGBA) first, then four
  // zero bytes in the place of the CRC.
  s += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
  return s;
}

TEST(CheckRasterImageDimensionsTest, Limits) {
  // The limit is 32 × 1024 × 1024 = 33554432 pixels: 20000 × 1677 is 33540000 and passes, 20000 ×
  // 1678 is 33560000 and does not. A side of 20001 is refused even with only 20001 pixels in
  // total. One zero side is refused as well, while 0 × 0 passes.
  struct Case {
    std::string bytes;
    std::string err;
  } cases[] = {
      {pngHeader(20000, 1677), ""},
      {pngHeader(20000, 1678), "image dimensions 20000x1678 exceed the 32 megapixel render limit"},
      {pngHeader(20001, 1), "image dimensions 20001x1 exceed the 32 megapixel render limit"},
      {pngHeader(0, 5), "image dimensions 0x5 exceed the 32 megapixel render limit"},
      // Unreadable headers pass as 0 × 0: the decoder decides.
      {pngHeader(0, 0), ""},
      {"not an image", ""},
      {"II garbage", ""},
      {std::string("8BPS\0\x01", 6), ""},
      // PSD header read by the fallback reader: version 1, 3 channels, 30000 × 30000.
      {std::string("8BPS\0\x01\0\0\0\0\0\0\0\x03\0\0\x75\x30\0\0\x75\x30\0\x08\0\x03", 26),
       "image dimensions 30000x30000 exceed the 32 megapixel render limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    auto st = checkRasterImageDimensions(c.bytes);
    if (c.err.empty()) {
      EXPECT_TRUE(st.has_value()) << st.error().Message();
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().Message(), c.err);
    }
  }
}

TEST(RenderRasterImageTest, FailuresAndThePlaceholder) {
  // Decoding failures are reported and also leave a placeholder on the page, while an image
  // refused for its size leaves nothing. "II*" lacks the fourth signature byte of a TIFF, so it
  // gets the general message and not the one of the TIFF fallback.
  struct Case {
    std::string bytes;
    std::string err;
    bool placeholder;
  } cases[] = {
      {"GIF89a", "failed to decode image: gif: ", true},
      {"nothing", "failed to decode image: image: unknown format", true},
      {std::string("II\x2a\0garbage", 11), "failed to decode image (TIFF fallback): tiff: ", true},
      {"II*", "failed to decode image: image: unknown format", true},
      {std::string("8BPS\0\x03", 6) + std::string(20, '\0'),
       "failed to decode image (PSD fallback): PSD decode: psd: unsupported version (original: image: unknown "
       "format)",
       true},
      {pngHeader(20000, 1678), "image dimensions 20000x1678 exceed the 32 megapixel render limit", false},
  };
  Renderer r;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    canvas::Canvas page(100, 100);
    canvas::Context ctx(page);
    auto st = r.renderRasterImage(ctx, c.bytes, "contain", 30, 20, 1);
    ASSERT_FALSE(st.has_value());
    // Only the beginning is compared, since some of the expected texts stop at the decoder's
    // prefix and leave its own wording open.
    EXPECT_EQ(st.error().Message().substr(0, c.err.size()), c.err);
    const Drawn d = layersOf(page);
    EXPECT_TRUE(d.images.empty());
    ASSERT_EQ(d.paths.size(), c.placeholder ? 1u : 0u);
    if (c.placeholder) {
      EXPECT_EQ(d.paths[0].style.Fill.Color, (canvas::RGBA{211, 211, 211, 255}));
      // The placeholder fills the whole 30 × 20 box whatever the fit mode, as there is no image
      // size to fit.
      expectRect(canvas::Bounds(*d.paths[0].path).Transform(d.paths[0].m), 0, 0, 30, 20);
    }
  }
}

TEST(RenderRasterImageTest, NoneAndOpacity) {
  // 96 × 96 pixels at 96 DPI is 25.4 mm, centred in 50 × 50 mm.
  Renderer r;
  canvas::Canvas page(100, 100);
  canvas::Context ctx(page);
  ASSERT_TRUE(r.renderRasterImage(ctx, pngOf(96, 96), "none", 50, 50, 0.5).has_value());
  const Drawn d = layersOf(page);
  ASSERT_EQ(d.images.size(), 1u);
  // (50 - 25.4) / 2 = 12.3 mm is left on each side, so the image ends at 37.7.
  expectRect(placed(d.images[0]), 12.3, 12.3, 37.7, 37.7);
  EXPECT_EQ(d.images[0].img->At(5, 5).A, 128);
  // "none" larger than the box is cut at it.
  canvas::Canvas page2(100, 100);
  canvas::Context ctx2(page2);
  // 200 × 100 pixels are about 52.9 × 26.5 mm. The box is 26.4583333 mm wide, which is 100 pixels
  // at 96 DPI, so half of the columns remain.
  ASSERT_TRUE(r.renderRasterImage(ctx2, pngOf(200, 100), "none", 26.4583333, 10, 1).has_value());
  const Drawn d2 = layersOf(page2);
  ASSERT_EQ(d2.images.size(), 1u);
  expectRect(placed(d2.images[0]), 0, 0, 26.4583333, 10);
  EXPECT_EQ(d2.images[0].img->Width(), 100);
}

// A visible 40 × 20 image element. Fields not set here keep the defaults of models::Element, and
// tests that need a binding add it to the returned copy.
models::Element imageElement(std::string source) {
  models::Element e;
  e.ID = "e1";
  e.Type = "image";
  e.Visible = true;
  e.Size = {40, 20};
  e.Source = std::move(source);
  return e;
}

TEST(RenderImageTest, SourcesAndBindings) {
  const std::string url = "data:image/png;base64," + base::Base64Encode(pngOf(4, 2));
  Renderer r;
  // Draws on a fresh canvas each time, so the expected count covers just that one call, and hands
  // the status back for the caller to check.
  auto draw = [&](const models::Element& e, const base::Record* rec, size_t wantImages) {
    canvas::Canvas page(100, 100);
    canvas::Context ctx(page);
    auto st = r.renderImage(ctx, e, rec);
    EXPECT_EQ(layersOf(page).images.size(), wantImages);
    return st;
  };
  EXPECT_TRUE(draw(imageElement(""), nullptr, 0).has_value());
  EXPECT_TRUE(draw(imageElement(url), nullptr, 1).has_value());

  models::Element bound = imageElement(url);
  bound.Binding = models::Binding{"photo.src", "", ""};
  // The binding path "photo.src" is followed through the nested map. A value that is neither null
  // nor a string is an error and does not fall back to the element's own source.
  base::Record number{{"photo", base::Value(base::ValueMap{{"src", base::Value(5)}})}};
  auto st = draw(bound, &number, 0);
  ASSERT_FALSE(st.has_value());
  // The message names the binding path, so that the faulty field can be found in the data.
  EXPECT_EQ(st.error().Message(), "image binding \"photo.src\" must contain an image data URL string");
  // A string of blanks and a null count as no value, so the element's own source is drawn: one
  // image in both cases.
  base::Record blank{{"photo", base::Value(base::ValueMap{{"src", base::Value("  ")}})}};
  EXPECT_TRUE(draw(bound, &blank, 1).has_value());
  base::Record null{{"photo", base::Value(base::ValueMap{{"src", base::Value()}})}};
  EXPECT_TRUE(draw(bound, &null, 1).has_value());
  // A string that is not blank is taken as the image even when it is malformed, so the parse error
  // comes through and the element's valid source is not used.
  base::Record other{{"photo", base::Value(base::ValueMap{{"src", base::Value("Data:x")}})}};
  st = draw(bound, &other, 0);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "failed to parse image data URL: not a data URL");

  // SVG by its exact media type, parameters dropped.
  const std::string svg = "<svg width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\"/></svg>";
  canvas::Canvas page(100, 100);
  canvas::Context ctx(page);
  ASSERT_TRUE(r.renderImage(ctx, imageElement("data:image/svg+xml;charset=utf-8;base64," + base::Base64Encode(svg)),
                            nullptr)
                  .has_value());
  EXPECT_EQ(layersOf(page).paths.size(), 1u);
}

TEST(RenderSVGTest, Failures) {
  Renderer r;
  canvas::Canvas page(100, 100);
  canvas::Context ctx(page);
  // Opacity below 1 is applied to the SVG text before it is parsed, so this call fails in that
  // step and draws no placeholder.
  auto st = r.renderSVG(ctx, "<g/>", "contain", 30, 20, 0.5);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "apply SVG opacity: missing svg root element");
  EXPECT_TRUE(layersOf(page).paths.empty());
  // At opacity 1 the text reaches the parser unchanged, and a parse failure does draw the
  // placeholder. Both calls share one page, so the count of 1 below relies on the first call
  // having left it empty.
  st = r.renderSVG(ctx, "<g/>", "contain", 30, 20, 1);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "failed to parse SVG: expected SVG tag");
  EXPECT_EQ(layersOf(page).paths.size(), 1u);  // the placeholder
}

}  // namespace
}  // namespace folivant::pdf
