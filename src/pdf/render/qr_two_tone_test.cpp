// A styled code's two-colour form: the writer stores it as the very image
// object it would read back from the pixels.
#include <gtest/gtest.h>

#include <string>

#include "canvas/canvas.h"
#include "canvas/pdfwriter/pdf.h"
#include "canvas/pdfwriter/pdf_test_util.h"
#include "pdf/render/qr_style.h"

namespace folivant::pdf {
namespace {

namespace pi = platform::image;
namespace pw = canvas::pdfwriter;

// An n × n matrix of pseudo-random modules.
pi::Image randomModules(int n, uint32_t seed) {
  pi::Image m = *pi::Image::New(n, n);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      seed = seed * 1103515245u + 12345u;
      m.Set(x, y, (seed >> 16) & 1 ? pi::Pixel{0, 0, 0, 255} : pi::Pixel{255, 255, 255, 255});
    }
  }
  return m;
}

// The file of one page showing img, through prepared streams or not.
std::string page(const pi::Image& img, bool prepare) {
  canvas::Canvas c(100, 100);
  c.RenderImage(img, canvas::Identity);
  pw::ImageStreams streams;
  if (prepare) streams.Prepare(c);
  return pw::testing::MaskCreationDate(pw::testing::Document(
      [&](pw::PDF& p) {
        if (prepare) p.SetImageStreams(&streams);
        c.RenderTo(p);
      },
      100, 100));
}

TEST(QRTwoTone, FormWritesTheSameImageAsThePixels) {
  struct Case {
    int n, target, quiet;
    const char *shape, *finder, *fg, *bg;
  };
  const Case cases[] = {
      {25, 271, 0, "", "", "", ""},                          // the invoice's code
      {21, 200, 1, "square", "", "#102030", "#f0e0d0"},      // rows not a multiple of 8 wide
      {33, 264, 4, "", "rounded", "#ff0000", "#00ff00"},      // whole bytes
      {29, 64, 12, "dots", "circle", "", "#ffff00"},          // one pixel a module
      {41, 500, 2, "rounded", "square", "#ffffff", "#000000"},  // light on dark
      {57, 301, 3, "", "", "rgba(0,0,255,0.5)", "transparent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " " << c.target << " " << c.shape << " " << c.fg);
    models::Element e = models::NewElement("barcode", "b");
    e.QRQuietZone = c.quiet;
    e.QRModuleShape = c.shape;
    e.QRFinderStyle = c.finder;
    e.Style.Color = c.fg;
    e.Style.FillColor = c.bg;
    const pi::Image img = styleQRCode(randomModules(c.n, static_cast<uint32_t>(c.n)), c.target, e);
    ASSERT_NE(img.TwoToneForm(), nullptr);
    const pi::Image pixelsOnly = img.Copy();
    ASSERT_EQ(pixelsOnly.TwoToneForm(), nullptr);
    const std::string want = page(pixelsOnly, false);
    ASSERT_NE(want.find("/Indexed"), std::string::npos);
    EXPECT_EQ(page(img, false), want);
    EXPECT_EQ(page(img, true), want);
  }
}

// Styling that needs the pixels, and pixels changed after styling, leave
// the writer to read them.
TEST(QRTwoTone, NoFormWhereThePixelsDecide) {
  const std::string dot =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  models::Element logo = models::NewElement("barcode", "l");
  logo.QRIconSource = dot;
  EXPECT_EQ(styleQRCode(randomModules(25, 7), 271, logo).TwoToneForm(), nullptr);

  models::Element same = models::NewElement("barcode", "s");
  same.Style.Color = "#123456";
  same.Style.FillColor = "#123456";
  EXPECT_EQ(styleQRCode(randomModules(25, 7), 271, same).TwoToneForm(), nullptr);

  models::Element plain = models::NewElement("barcode", "p");
  pi::Image img = styleQRCode(randomModules(25, 7), 271, plain);
  ASSERT_NE(img.TwoToneForm(), nullptr);
  EXPECT_EQ(img.SubImage({{1, 1}, {200, 200}}).TwoToneForm(), nullptr);
  EXPECT_EQ(img.SubImage(img.Bounds()).TwoToneForm(), nullptr);
  img.Set(0, 0, {1, 2, 3, 255});
  EXPECT_EQ(img.TwoToneForm(), nullptr);
  EXPECT_EQ(page(img, false).find("/Indexed"), std::string::npos);  // a third colour, read
}

}  // namespace
}  // namespace folivant::pdf
