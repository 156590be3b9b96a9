/*
 * Checks the resolution arithmetic, the finding for a single element, and the sorted list with its
 * JSON text. The helpers build real PNG data URLs and image elements in memory, so the header
 * decoder runs without files. A last test splices an EXIF segment into an encoded JPEG to show
 * that orientation does not change the result.
 */
#include "pdf/render/image_resolution.h"

#include <gtest/gtest.h>

#include <string>

#include "base/bytes.h"
#include "pdf/render/image_paths.h"
#include "platform/image/jpeg_encoder.h"
#include "platform/image/png_encoder.h"
#include "template/template.h"

namespace folivant::pdf {
namespace {

namespace pi = platform::image;

// The pixels are never drawn on, since the check reads only the size from the header.
std::string pngURL(int w, int h) {
  auto img = pi::Image::New(w, h);
  EXPECT_TRUE(img.has_value());
  auto png = pi::EncodePNG(*img);
  EXPECT_TRUE(png.has_value());
  return "data:image/png;base64," + base::Base64Encode(*png);
}

models::Element image(std::string id, std::string source, double w, double h) {
  models::Element e;
  e.ID = std::move(id);
  e.Name = "name-" + e.ID;
  e.Type = "image";
  e.Visible = true;
  e.Size = {w, h};
  e.Source = std::move(source);
  return e;
}

// In the first row the height limits the result, 800 / (100 / 25.4) = 203.2. The rows with a zero
// or negative input must come back as not ok with 0.
TEST(EffectiveDPITest, Table) {
  struct Case {
    double pw, ph, w, h, want;
    bool ok;
  } cases[] = {
      {1000, 800, 100, 100, 203.2, true}, {1000, 800, 200, 200, 101.6, true}, {0, 800, 100, 100, 0, false},
      {1000, 800, 0, 100, 0, false},      {1000, 800, 100, -1, 0, false},
  };
  for (const Case& c : cases) {
    const auto [dpi, ok] = effectiveDPI(c.pw, c.ph, c.w, c.h);
    EXPECT_EQ(ok, c.ok);
    EXPECT_NEAR(dpi, c.want, 1e-9);
  }
}

// Covers each way out of checkElementResolution. The two rows with a target of 100 show that the
// "error" limit stays at 150 whatever the target: 120 DPI passes, while 90 DPI is an error rather
// than a warning.
TEST(CheckElementResolutionTest, LevelsAndMessages) {
  const std::string url = pngURL(1000, 800);
  struct Case {
    const char* name;
    models::Element e;
    double target;
    bool found;
    std::string level;
    double dpi;
    std::string message;
  } cases[] = {
      {"warn", image("a", url, 100, 100), 300, true, "warn", 203,
       "1000x800px placed at 100.0x100.0mm prints at 203 DPI, below the 300 DPI target"},
      {"error", image("a", url, 200, 200), 300, true, "error", 102,
       "1000x800px placed at 200.0x200.0mm prints at 102 DPI, below the 300 DPI target"},
      // 1000 px over 84.78 mm is 299.6 DPI: reported, rounded to the target.
      {"just below", image("a", url, 84.78, 10), 300, true, "warn", 300,
       "1000x800px placed at 84.8x10.0mm prints at 300 DPI, below the 300 DPI target"},
      {"above a low target", image("a", url, 211.6, 10), 100, false, "", 120, ""},
      {"below 150 under a low target", image("a", url, 282.2, 10), 100, true, "error", 90,
       "1000x800px placed at 282.2x10.0mm prints at 90 DPI, below the 100 DPI target"},
      {"zero width", image("a", url, 0, 10), 300, false, "", 0, ""},
      {"svg", image("a", "data:image/svg+xml;base64," + base::Base64Encode("<svg/>"), 10, 10), 300, false, "", 0, ""},
      {"empty", image("a", "  ", 10, 10), 300, false, "", 0, ""},
      {"invalid", image("a", "data:x", 10, 10), 300, false, "", 0, ""},
      {"undecodable", image("a", "data:image/png;base64," + base::Base64Encode("junk"), 10, 10), 300, true, "info",
       0, "image could not be decoded, so its print resolution is unknown"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [w, found] = checkElementResolution(c.e, 2, c.target);
    EXPECT_EQ(found, c.found);
    // Without a finding only the flag is compared; the level, resolution and message columns apply
    // to reported cases.
    if (!found) continue;
    EXPECT_EQ(w.Level, c.level);
    EXPECT_EQ(w.EffectiveDPI, c.dpi);
    EXPECT_EQ(w.Message, c.message);
    EXPECT_EQ(w.PageIndex, 2);
    EXPECT_EQ(w.ElementName, "name-a");
    EXPECT_EQ(w.TargetDPI, c.target);
  }
  // A bound image is "info" whatever its source holds.
  models::Element bound = image("b", url, 1, 1);
  // The field name has spaces around it because the code trims it before testing for emptiness.
  bound.Binding = models::Binding{" photo ", "", ""};
  const auto [w, found] = checkElementResolution(bound, 0, 300);
  ASSERT_TRUE(found);
  EXPECT_EQ(w.Level, "info");
  // The source is a readable 1000 × 800 PNG, so a width of 0 shows that the binding was handled
  // before any decoding.
  EXPECT_EQ(w.PixelWidth, 0);
  EXPECT_EQ(w.Message, "image resolution depends on the bound merge record; check source images before printing");
}

TEST(CheckImageResolutionTest, OrderTargetAndJSON) {
  const std::string url = pngURL(1000, 800);
  tmpl::Template t;
  t.Pages.resize(2);
  t.Pages[0].Elements = {image("warn", url, 100, 100), image("err", url, 200, 200)};
  // At 500 × 500 mm this would print at about 41 DPI and sort ahead of the other measured images,
  // so a missing visibility filter would show at once. The shape below does the same for the type
  // filter.
  models::Element hidden = image("hidden", url, 500, 500);
  hidden.Visible = false;
  models::Element bound = image("bound", "", 10, 10);
  bound.Binding = models::Binding{"p", "", ""};
  models::Element shape = image("shape", url, 500, 500);
  shape.Type = "shape";
  t.Pages[1].Elements = {hidden, image("err2", url, 200, 200), bound, shape};
  // Zero and negative targets must behave exactly like the default of 300.
  for (double target : {0.0, -5.0, 300.0}) {
    const auto got = CheckImageResolution(&t, target);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].ElementID, "bound");
    EXPECT_EQ(got[1].ElementID, "err");
    EXPECT_EQ(got[2].ElementID, "err2");  // equal resolutions keep the walk order
    EXPECT_EQ(got[2].PageIndex, 1);
    EXPECT_EQ(got[3].ElementID, "warn");
    EXPECT_EQ(got[3].TargetDPI, 300);
  }
  EXPECT_TRUE(CheckImageResolution(nullptr, 300).empty());
  // Index 3 is the sharpest finding, "warn". Its resolution appears as the rounded 203, not 203.2.
  EXPECT_EQ(ImageResolutionWarningsJSON({CheckImageResolution(&t, 0)[3]}),
            R"([{"pageIndex":0,"elementId":"warn","elementName":"name-warn","level":"warn","pixelWidth":1000,)"
            R"("pixelHeight":800,"placedWidth":100,"placedHeight":100,"effectiveDpi":203,"targetDpi":300,)"
            R"("message":"1000x800px placed at 100.0x100.0mm prints at 203 DPI, below the 300 DPI target"}])");
}

TEST(CheckElementResolutionTest, OrientationIgnored) {
  // 3000 × 2000 stored pixels with orientation 6, placed at 100 × 150 mm:
  // judged as stored (338.7 DPI), so no finding at 300.
  std::string jpeg = *pi::EncodeJPEG(std::string(size_t{3000} * 2000 * 3, '\x80'), 3000, 2000);
  // The segment length 0x22 is 34: 2 for itself, 6 for the Exif prefix and 26 of TIFF data (8
  // header, 2 count, 12 for one entry, 4 for the next directory offset). With the two marker bytes
  // that makes 36, passed explicitly because the literal holds zero bytes. It is split before
  // "Exif" as the E would otherwise extend the hex escape.
  const std::string exif = std::string("\xff\xe1\x00\x22" "Exif\0\0" "II\x2a\0\x08\0\0\0\x01\0" "\x12\x01\x03\0\x01\0\0\0\x06\0\0\0" "\0\0\0\0", 36);
  // Offset 2 is right behind the start-of-image marker, where the segment walk begins.
  jpeg.insert(2, exif);
  ASSERT_EQ(jpegEXIFOrientation(jpeg), 6);
  const auto [w, found] =
      checkElementResolution(image("j", "data:image/jpeg;base64," + base::Base64Encode(jpeg), 100, 150), 0, 300);
  EXPECT_FALSE(found);
  EXPECT_EQ(w.PixelWidth, 3000);
  // This figure tells the two readings apart: as stored, the height gives 2000 / (150 / 25.4) =
  // 338.7, while the upright 2000 × 3000 would give 508 on both axes. Neither yields a finding at
  // 300.
  EXPECT_EQ(w.EffectiveDPI, 339);
}

}  // namespace
}  // namespace folivant::pdf
