// Plain QR codes drawn as vector shapes: checked on our own raster of the
// page against the module matrix, against the picture the styled path
// draws, and in the written PDF.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "canvas/canvas.h"
#include "canvas/context.h"
#include "canvas/pdfwriter/pdf.h"
#include "canvas/pdfwriter/pdf_test_util.h"
#include "canvas/raster/rasterizer.h"
#include "pdf/render/barcode_symbols.h"
#include "pdf/render/qr_style.h"
#include "pdf/render/renderer.h"

namespace folivant::pdf {
namespace {

namespace pi = platform::image;
namespace pw = canvas::pdfwriter;

constexpr double kPage = 100;  // mm, square
constexpr double kDPMM = 20;   // raster pixels per mm: a module is 8 px or more

// A usable PNG logo (one pixel), and one the logo drawer leaves out (not a
// PNG or JPEG), whose code is the plain picture drawn through the raster.
constexpr const char* kLogo =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
constexpr const char* kUnusableLogo = "data:image/gif;base64,R0lGODlhAQABAAAAACw=";

models::Element qr(const std::string& text, double x, double y, double w, double h) {
  models::Element e = models::NewElement("barcode", "q");
  e.BarcodeType = "qr";
  e.Content = text;
  e.Position = {x, y};
  e.Size = {w, h};
  return e;
}

std::unique_ptr<canvas::Canvas> draw(const models::Element& e) {
  auto c = std::make_unique<canvas::Canvas>(kPage, kPage);
  canvas::Context ctx(*c);
  EXPECT_TRUE(Renderer{}.RenderElement(ctx, e, kPage, nullptr));
  EXPECT_EQ(ctx.StackDepth(), 0u);
  return c;
}

size_t imageLayers(const canvas::Canvas& c) {
  if (c.Empty()) return 0;
  const auto& layers = c.Layers().at(0);
  return static_cast<size_t>(std::count_if(layers.begin(), layers.end(), [](const canvas::Layer& l) { return l.img.has_value(); }));
}

pi::Image raster(const canvas::Canvas& c) {
  auto img = canvas::raster::Draw(c, canvas::Resolution{kDPMM});
  EXPECT_TRUE(img);
  return img ? *img : pi::Image{};
}

// A renderer without groups over a rasteriser: it is given the fallbacks.
class noGroups final : public canvas::Renderer {
 public:
  explicit noGroups(canvas::Renderer& r) : r_(r) {}
  void RenderImage(const canvas::Image& img, const canvas::Matrix& m) override { r_.RenderImage(img, m); }
  void RenderPath(const canvas::Path& p, const canvas::Style& s, const canvas::Matrix& m) override {
    r_.RenderPath(p, s, m);
  }
  void RenderText(const std::shared_ptr<const canvas::Text>& t, const canvas::Matrix& m) override {
    r_.RenderText(t, m);
  }
  std::pair<double, double> Size() const override { return r_.Size(); }

 private:
  canvas::Renderer& r_;
};

pi::Image rasterWithoutGroups(const canvas::Canvas& c) {
  const int side = static_cast<int>(kPage * kDPMM);
  canvas::raster::Rasterizer r = canvas::raster::FromImage(*pi::Image::New(side, side), canvas::Resolution{kDPMM});
  noGroups plain(r);
  c.RenderTo(plain);
  r.Close();
  return r.Target();
}

// Where module (i, j) of the element's code has its centre on the page
// (mm from the top-left corner): the code's square as large as the box
// allows and centred in it, the modules where qrGeometry puts them.
struct codePlace {
  QRGeometry geo;
  double left = 0, top = 0, unit = 0;  // unit: mm per picture pixel

  codePlace(const models::Element& e, int n) {
    const double W = e.Size.Width, H = e.Size.Height, side = std::min(W, H);
    geo = qrGeometry(n, std::min(barcodePixels(W), barcodePixels(H)), e);
    left = e.Position.X + (W - side) / 2;
    top = e.Position.Y + (H - side) / 2;
    unit = side / geo.side;
  }
  pi::Pixel at(const pi::Image& img, double i, double j) const {
    const double x = left + (geo.offset + geo.moduleSize * (j + 0.5)) * unit;
    const double y = top + (geo.offset + geo.moduleSize * (i + 0.5)) * unit;
    return img.At(static_cast<int>(x * kDPMM), static_cast<int>(y * kDPMM));
  }
};

bool dark(const pi::Image& modules, int i, int j) {
  if (i < 0 || j < 0 || i >= modules.Height() || j >= modules.Width()) return false;
  return modules.At(modules.Bounds().Min.X + j, modules.Bounds().Min.Y + i).R < 128;
}

// Every module centre, quiet zone included, shows the matrix's module in
// the element's colours; the box's margins beside the square stay empty; the PDF
// holds no image and keeps the modules in module units.
TEST(QRVector, ModulesMatchTheMatrix) {
  struct Case {
    const char* text;
    const char* level;
    int64_t version;
    int64_t quiet;
    double x, y, w, h;
  };
  const Case cases[] = {
      {"HELLO WORLD", "M", 0, 0, 10, 10, 30, 30},
      {"https://example.com/invoice/2024-0042?amount=120.60", "H", 0, 0, 5, 40, 50, 22},  // wide box
      {"x", "L", 7, 2, 60, 20, 18, 33},  // tall box, version 7 with its version blocks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    models::Element e = qr(c.text, c.x, c.y, c.w, c.h);
    e.QRErrorCorrection = c.level;
    e.QRVersion = c.version;
    e.QRQuietZone = c.quiet;
    auto modules = generateQRCode(c.text, c.level, c.version);
    ASSERT_TRUE(modules);
    const int n = modules->Width();
    if (c.version > 0) EXPECT_EQ(n, 17 + 4 * static_cast<int>(c.version));

    const auto page = draw(e);
    EXPECT_EQ(imageLayers(*page), 0u);
    const pi::Image img = raster(*page);
    const codePlace place(e, n);
    const int q = place.geo.quietZone;
    // The element's own colours: a new element's text colour is a dark grey.
    const NRGBA fg = opaqueQRColor(e.Style.Color, {0, 0, 0, 255});
    const NRGBA bg = opaqueQRColor(e.Style.FillColor, {255, 255, 255, 255});
    ASSERT_NE(fg, bg);
    int wrong = 0;
    for (int i = -q; i < n + q; ++i) {
      for (int j = -q; j < n + q; ++j) {
        const NRGBA c = dark(*modules, i, j) ? fg : bg;
        const pi::Pixel want{c.R, c.G, c.B, 255};
        if (place.at(img, i, j) != want) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
    // No seam where runs of two rows meet: the pixel on the edge between
    // two dark modules one above the other is the dark colour whole.
    int seams = 0, edges = 0;
    for (int i = 0; i + 1 < n; ++i) {
      for (int j = 0; j < n; ++j) {
        if (!dark(*modules, i, j) || !dark(*modules, i + 1, j)) continue;
        ++edges;
        if (place.at(img, i + 0.5, j) != pi::Pixel{fg.R, fg.G, fg.B, 255}) ++seams;
      }
    }
    EXPECT_GT(edges, n);
    EXPECT_EQ(seams, 0);
    // Half a millimetre outside the square, inside the box, on each side
    // where the box is wider or taller than the code.
    const double side = std::min(c.w, c.h), mx = c.x + c.w / 2, my = c.y + c.h / 2;
    const auto px = [&](double x, double y) {
      return img.At(static_cast<int>(x * kDPMM), static_cast<int>(y * kDPMM));
    };
    if (c.w > side) {
      EXPECT_EQ(px(place.left - 0.5, my).A, 0);
      EXPECT_EQ(px(place.left + side + 0.5, my).A, 0);
    }
    if (c.h > side) {
      EXPECT_EQ(px(mx, place.top - 0.5).A, 0);
      EXPECT_EQ(px(mx, place.top + side + 0.5).A, 0);
    }

    const std::string file = pw::testing::Document([&](pw::PDF& p) { page->RenderTo(p); }, kPage, kPage);
    EXPECT_EQ(file.find("/Image"), std::string::npos);
    const std::string content = pw::testing::FirstPageContent(file);
    EXPECT_NE(content.find(" cm 0 0 7 1 re "), std::string::npos) << content.substr(0, 300);
  }
}

// Only square modules and finders without a logo leave the picture out;
// a box without extent keeps it too.
TEST(QRVector, StyledCodesKeepThePicture) {
  struct Case {
    const char *shape, *finder, *icon;
    double w;
    bool plain, picture;
  };
  const Case cases[] = {
      {"", "", "", 30, true, false},
      {"square", "square", "", 30, true, false},
      {" SQUARE ", "Square", "", 30, true, false},
      {"diamond", "star", "", 30, true, false},  // unknown shapes are drawn square
      {"dots", "", "", 30, false, true},
      {" Rounded", "", "", 30, false, true},
      {"", "circle", "", 30, false, true},
      {"", "ROUNDED", "", 30, false, true},
      {"", "", kLogo, 30, false, true},
      {"", "", kUnusableLogo, 30, false, true},
      {"", "", "", 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shape << "|" << c.finder << "|" << c.icon << "|" << c.w);
    models::Element e = qr("HELLO WORLD", 10, 10, c.w, 30);
    e.QRModuleShape = c.shape;
    e.QRFinderStyle = c.finder;
    e.QRIconSource = c.icon;
    EXPECT_EQ(plainQRStyle(e), c.plain);
    EXPECT_EQ(imageLayers(*draw(e)), c.picture ? 1u : 0u);
  }
}

// The colours and the opacity as the picture shows them: at every module
// centre the vector code and the same code drawn through the picture (a
// logo the drawer leaves out keeps it on that path) agree, with groups and
// with their fallback.
TEST(QRVector, ColoursAndOpacityAsThePicture) {
  struct Case {
    const char *color, *fill;
    double opacity;
  };
  const Case cases[] = {
      {"#1f4e79", "#fde9d9", 1},
      {"", "transparent", 1},                 // no fill: the picture's white
      {"rgba(200,0,0,0.3)", "#000000", 1},    // colours made opaque
      {"#ffffff", "#0a0a0a", 1},              // light on dark
      {"#006400", "#ffff00", 0.5},            // the code's pixels each at half
      {"", "", 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.color << " on " << c.fill << " at " << c.opacity);
    models::Element e = qr("INV-2024-0042", 20, 15, 40, 26);
    e.Style.Color = c.color;
    e.Style.FillColor = c.fill;
    e.Style.Opacity = c.opacity;
    models::Element picture = e;
    picture.QRIconSource = kUnusableLogo;

    const auto vector = draw(e);
    const auto raster_ = draw(picture);
    ASSERT_EQ(imageLayers(*vector), 0u);
    ASSERT_EQ(imageLayers(*raster_), 1u);
    const pi::Image want = raster(*raster_);
    auto modules = generateQRCode("INV-2024-0042", "", 0);
    ASSERT_TRUE(modules);
    const codePlace place(e, modules->Width());
    const int q = place.geo.quietZone, n = modules->Width();
    for (const pi::Image& got : {raster(*vector), rasterWithoutGroups(*vector)}) {
      int wrong = 0;
      for (int i = -q; i < n + q; ++i) {
        for (int j = -q; j < n + q; ++j) {
          const pi::Pixel a = place.at(got, i, j), b = place.at(want, i, j);
          if (std::abs(a.R - b.R) > 2 || std::abs(a.G - b.G) > 2 || std::abs(a.B - b.B) > 2 ||
              std::abs(a.A - b.A) > 2) {
            ++wrong;
          }
        }
      }
      EXPECT_EQ(wrong, 0);
    }
    const std::string file = pw::testing::Document([&](pw::PDF& p) { vector->RenderTo(p); }, kPage, kPage);
    EXPECT_EQ(file.find("/Image"), std::string::npos);
    EXPECT_EQ(file.find("/Group<<") != std::string::npos && file.find("/Subtype/Form") != std::string::npos,
              c.opacity < 1);
  }
}

}  // namespace
}  // namespace folivant::pdf
