/*
 * Tests charts from the reading of values up to drawing on a canvas, and then the styling of QR
 * codes. The chart tests first check the pure functions for numbers, points, colours and labels,
 * then run renderChart on a fresh canvas and count what landed there. The QR tests go from single
 * shape predicates over geometry to whole rasters, which are compared pixel by pixel. Small
 * helpers build the elements, module matrices and byte copies; the tests share no state of their
 * own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/value.h"
#include "canvas/canvas.h"
#include "canvas/context.h"
#include "pdf/content/color.h"
#include "pdf/render/fonts.h"
#include "pdf/render/chart.h"
#include "pdf/render/qr_style.h"
#include "pdf/render/renderer.h"

namespace folivant::pdf {
namespace {

namespace pi = platform::image;

// The points go in as the element's own data, so they are used whenever no binding applies.
models::Element barChart(std::vector<models::ChartPoint> pts, double w = 80, double h = 50) {
  models::Element e = models::NewElement("chart", "c");
  e.Size = {w, h};
  e.ChartData = std::move(pts);
  return e;
}

struct Drawn {
  size_t paths = 0, texts = 0;
};

// Counts over all layers of the canvas; empty paths are left out, so a path count above zero means
// that something visible in shape was added.
Drawn drawnOf(const canvas::Canvas& c) {
  Drawn d;
  for (const auto& [z, list] : c.Layers()) {
    for (const canvas::Layer& l : list) {
      if (l.path && !l.path->Empty()) ++d.paths;
      if (l.text) ++d.texts;
    }
  }
  return d;
}

TEST(ChartNumber, KindsOfValues) {
  EXPECT_EQ(chartNumber(base::Value(" 12.5\n")), 12.5);
  EXPECT_EQ(chartNumber(base::Value(int64_t{7})), 7.0);
  EXPECT_EQ(chartNumber(base::Value(uint64_t{9})), 9.0);
  EXPECT_EQ(chartNumber(base::Value(-2.5)), -2.5);
  // Kinds that hold no number, and text or floats that parse to nothing finite: "1e400" is beyond
  // the range of a double.
  for (const base::Value& v : {base::Value(true), base::Value(), base::Value("x"), base::Value("NaN"),
                               base::Value("1e400"), base::Value(std::numeric_limits<double>::infinity()),
                               base::Value(base::ValueList{1})}) {
    EXPECT_FALSE(chartNumber(v).has_value());
  }
}

TEST(ChartPoints, StaticPointsKeepFiniteNonNegativeUpTo24) {
  // Only "a" is left: -1 is negative and NaN is not finite.
  EXPECT_EQ(chartPoints(barChart({{"a", 5}, {"b", -1}, {"c", std::nan("")}}), nullptr).size(), 1u);
  std::vector<models::ChartPoint> many(30, {"x", 1});
  EXPECT_EQ(chartPoints(barChart(many), nullptr).size(), 24u);
}

TEST(ChartPoints, BoundListStopsAt24Points) {
  models::Element e = barChart({{"own", 1}});
  e.Binding = models::Binding{.Field = "rows"};
  base::ValueList rows;
  for (int i = 0; i < 40; ++i) rows.push_back(base::ValueMap{{"value", base::Value(i)}});
  const base::Record rec{{"rows", base::Value(rows)}};
  const auto pts = chartPoints(e, &rec);
  ASSERT_EQ(pts.size(), 24u);
  // The records hold 0 to 39 in order, so a 24th point of 23 shows that the first ones are kept,
  // in their order.
  EXPECT_EQ(pts[23].Value, 23);
  // A number cannot hold chart data. The result is empty although the element has a point of its
  // own, so there is no falling back.
  const base::Record wrong{{"rows", base::Value(3)}};
  EXPECT_TRUE(chartPoints(e, &wrong).empty());
}

TEST(ChartColor, ValidEntriesInRotationElsePalette) {
  models::Element e = barChart({});
  // The palette has 8 colours, so index 9 wraps round to the second.
  EXPECT_EQ(chartColor(e, 9), "#0F766E");
  // One good entry, one colour name and one that is a digit short: indexes 1 and 2 fall to the
  // palette at the same index, and 3 wraps round to the good entry.
  e.ChartColors = {"#aBcDeF", "red", "#12345"};
  EXPECT_EQ(chartColor(e, 0), "#aBcDeF");
  EXPECT_EQ(chartColor(e, 1), "#0F766E");
  EXPECT_EQ(chartColor(e, 2), "#D97706");
  EXPECT_EQ(chartColor(e, 3), "#aBcDeF");
}

TEST(ChartLabel, TrimsAndCutsByCodePoints) {
  EXPECT_EQ(chartLabel("  Q1 "), "Q1");
  // These letters take two bytes each, 32 in all, so a limit counted in bytes would cut this
  // label.
  EXPECT_EQ(chartLabel("äöüäöüäöüäöüäöüä"), "äöüäöüäöüäöüäöüä");  // 16 code points stay
  EXPECT_EQ(chartLabel("äöüäöüäöüäöüäöüäö"), "äöüäöüäöüäöüäöü\u2026");
}

TEST(ChartSVG, NumbersInShortestForm) {
  models::Element e = barChart({{"a", 1}}, 1e-05 * 1e5, 1.5e6);
  // The size passed here is what ends up in the SVG; a height of 1500000 is large enough to be
  // written with an exponent.
  const ChartDrawing d = buildChart(e, e.ChartData, 1, 1.5e6);
  EXPECT_NE(d.svg.find("height=\"1.5e+06mm\""), std::string::npos);
  EXPECT_NE(d.svg.find("viewBox=\"0 0 1 1.5e+06\""), std::string::npos);
}

TEST(RenderChart, NothingToDrawSucceeds) {
  Renderer r;  // no font families: any font lookup would fail
  // One element for each early return: no points, zero width, negative height.
  for (const models::Element& e : {barChart({}), barChart({{"a", 1}}, 0, 10), barChart({{"a", 1}}, 10, -1)}) {
    canvas::Canvas c(100, 100);
    canvas::Context ctx(c);
    EXPECT_TRUE(r.renderChart(ctx, e, nullptr));
    EXPECT_TRUE(c.Empty());
  }
}

TEST(RenderChart, FontFailureComesAfterTheGraphics) {
  Renderer r;
  canvas::Canvas c(100, 100);
  canvas::Context ctx(c);
  // The SVG is drawn before the font is looked up, so the call fails but its paths stay on the
  // canvas, without any text.
  const base::Status st = r.renderChart(ctx, barChart({{"a", 1}, {"b", 2}}), nullptr);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Message().find("failed to load font"), std::string::npos);
  EXPECT_GT(drawnOf(c).paths, 0u);
  EXPECT_EQ(drawnOf(c).texts, 0u);
}

TEST(RenderChart, TextsDrawnInTheElementFont) {
  std::unique_ptr<FontFamilies> svc = std::make_unique<FontFamilies>();
  Renderer r(svc.get());
  canvas::Canvas c(100, 100);
  canvas::Context ctx(c);
  models::Element e = barChart({{"a", 1}, {"b", 2}});
  e.ChartShowValues = true;
  e.Style.Opacity = 7;  // out of range: drawn opaque
  ASSERT_TRUE(r.renderChart(ctx, e, nullptr));
  // At 80 mm there is room for six labels, so both points are labelled: two category texts and two
  // value texts.
  EXPECT_EQ(drawnOf(c).texts, 4u);
}

// Coordinates are fractions of one module, from 0 to 1. Shape names are matched without regard to
// case or outer spaces, and an unknown name such as "diamond" fills the whole square.
TEST(QRShapes, ModuleShapes) {
  EXPECT_TRUE(qrModuleContains("", 0, 0.01, 0.01));
  EXPECT_TRUE(qrModuleContains("diamond", 0, 0.01, 0.01));
  EXPECT_FALSE(qrModuleContains(" Dots ", 0, 0.05, 0.05));
  // This pair brackets the lower edge of the dot: 0.4 from the centre is inside, 0.43 is outside.
  EXPECT_TRUE(qrModuleContains("DOTS", 0, 0.5, 0.9));
  EXPECT_FALSE(qrModuleContains("dots", 0, 0.5, 0.93));
  // This pair brackets the left edge of the rounded shape, which stands back from the module edge
  // by more than 0.05 and at most 0.07.
  EXPECT_FALSE(qrModuleContains("rounded", 27, 0.05, 0.5));
  EXPECT_TRUE(qrModuleContains("rounded", 27, 0.07, 0.5));
  // Corner (0.07, 0.07) lies outside the rounded corner of radius 0.2376.
  EXPECT_FALSE(qrModuleContains("rounded", 27, 0.07, 0.07));
  // A radius of 60 falls back to 27.
  EXPECT_EQ(qrModuleContains("rounded", 60, 0.08, 0.08), qrModuleContains("rounded", 27, 0.08, 0.08));
  // With a radius of 1 the same corner point is inside that radius 27 cuts away.
  EXPECT_TRUE(qrModuleContains("rounded", 1, 0.07, 0.07));
}

// Coordinates are in modules, so a finder spans 0 to 7 with its centre at (3.5, 3.5).
TEST(QRShapes, Finders) {
  // Square: ring, light gap, core.
  EXPECT_TRUE(qrFinderContains("", 0, 0, 0, 0.1, 0.1));
  EXPECT_FALSE(qrFinderContains("", 0, 0, 0, 1.5, 3.5));
  EXPECT_TRUE(qrFinderContains("", 0, 0, 0, 3.5, 3.5));
  EXPECT_FALSE(qrFinderContains("", 0, 0, 0, 7.1, 3.5));
  // Rounded with radii 0 takes 17 %: the outer corner (0.1, 0.1) is cut.
  EXPECT_FALSE(qrFinderContains(" Rounded", 0, 0, 0, 0.1, 0.1));
  // Radii of 60 are replaced by 17, 16 and 22, so both calls must agree.
  EXPECT_EQ(qrFinderContains("rounded", 60, 60, 60, 0.3, 0.3), qrFinderContains("rounded", 17, 16, 22, 0.3, 0.3));
  EXPECT_TRUE(qrFinderContains("rounded", 17, 16, 22, 0.5, 3.5));
  // Circle: ring 2.5..3.5 around a disc of 1.5.
  EXPECT_FALSE(qrFinderContains("circle", 0, 0, 0, 0.1, 0.1));
  // Distances from the centre are 3, 2 and 1 in these three lines: in the ring, in the gap, in the
  // disc.
  EXPECT_TRUE(qrFinderContains("circle", 0, 0, 0, 0.5, 3.5));
  EXPECT_FALSE(qrFinderContains("circle", 0, 0, 0, 1.5, 3.5));
  EXPECT_TRUE(qrFinderContains("circle", 0, 0, 0, 2.5, 3.5));
}

TEST(QRShapes, RoundedRect) {
  EXPECT_TRUE(roundedRectContains(0, 0, 0, 0, 2, 2, 0));
  // The far edges belong to the rectangle, as does the corner at the origin above.
  EXPECT_TRUE(roundedRectContains(2, 2, 0, 0, 2, 2, 0));
  EXPECT_FALSE(roundedRectContains(2.01, 1, 0, 0, 2, 2, 0));
  // The corner arc has its centre at (0.5, 0.5); this point is about 0.64 away from it, more than
  // the radius of 0.5. The next point lies on the straight part of the edge and stays inside.
  EXPECT_FALSE(roundedRectContains(0.05, 0.05, 0, 0, 2, 2, 0.5));
  EXPECT_TRUE(roundedRectContains(1, 0, 0, 0, 2, 2, 0.5));
}

TEST(QRColor, OpaqueOrDefault) {
  const NRGBA black{0, 0, 0, 255};
  EXPECT_EQ(opaqueQRColor("", black), black);
  EXPECT_EQ(opaqueQRColor(" transparent ", black), black);
  // A fully transparent colour gives the default, while a partly transparent one keeps its red,
  // green and blue and is made opaque.
  EXPECT_EQ(opaqueQRColor("#ff000000", black), black);
  EXPECT_EQ(opaqueQRColor("#ff000080", black), (NRGBA{255, 0, 0, 255}));
  EXPECT_EQ(opaqueQRColor("zz", black), (NRGBA{0, 0, 0, 255}));
}

// A module matrix: all dark except light module (1, 1) inside the top-left
// finder and module (10, 10) in the data area.
pi::Image modules(int n) {
  auto m = pi::Image::New(n, n);
  // The fill covers the finder areas too, so light pixels inside a finder of the result must come
  // from the drawn pattern. The matrix has to be larger than 10 modules for the light one to fit.
  m->Fill({0, 0, 0, 255});
  m->Set(10, 10, {255, 255, 255, 255});
  return *m;
}

TEST(StyleQRCode, GeometryAndModules) {
  models::Element e = models::NewElement("barcode", "b");
  e.Style.Color = "";  // the default: black
  const pi::Image img = styleQRCode(modules(25), 300, e);
  ASSERT_EQ(img.Width(), 300);
  const QRGeometry geo = qrGeometry(25, 300, e);
  EXPECT_EQ(geo.moduleSize, 9);
  // 25 modules of 9 pixels take 225 of 300; half of the remaining 75, rounded down, is 37.
  EXPECT_EQ(geo.offset, 37);
  EXPECT_EQ(img.At(36, 36), (pi::Pixel{255, 255, 255, 255}));
  EXPECT_EQ(img.At(37, 37), (pi::Pixel{0, 0, 0, 255}));
  // The light module of the data area stays light; its neighbour is dark.
  EXPECT_EQ(img.At(37 + 9 * 10 + 4, 37 + 9 * 10 + 4), (pi::Pixel{255, 255, 255, 255}));
  // Adding 4 samples the middle of a 9 pixel module: module 10 covers pixels 127 to 135 and is
  // read at 131, module 11 is read at 140.
  EXPECT_EQ(img.At(37 + 9 * 11 + 4, 37 + 9 * 10 + 4), (pi::Pixel{0, 0, 0, 255}));
  // The finder is drawn from its own pattern, not from the matrix.
  EXPECT_EQ(img.At(37 + 9 + 4, 37 + 9 + 4), (pi::Pixel{255, 255, 255, 255}));
}

TEST(StyleQRCode, GrowsForManyModules) {
  models::Element e = models::NewElement("barcode", "b");
  e.QRQuietZone = 20;
  // The quiet zone of 20 is held at 12, and 177 + 2 × 12 = 201 modules cannot fit 64 pixels.
  // Modules shrink no further than one pixel, so the side grows to 201.
  const QRGeometry geo = qrGeometry(177, 64, e);
  EXPECT_EQ(geo.quietZone, 12);
  EXPECT_EQ(geo.moduleSize, 1);
  EXPECT_EQ(geo.side, 201);
  EXPECT_EQ(styleQRCode(modules(177), 64, e).Width(), 201);
}

// Copies the pixels row by row, 4 bytes each, so the bytes stay comparable after the raster itself
// has been dropped or reused.
std::vector<uint8_t> pixelBytes(const pi::Image& img) {
  std::vector<uint8_t> out;
  for (int y = img.Bounds().Min.Y; y < img.Bounds().Max.Y; ++y) {
    const uint8_t* row = img.Row(y);
    out.insert(out.end(), row, row + 4 * static_cast<size_t>(img.Width()));
  }
  return out;
}

// Rasters are handed out again once dropped: a code styled on a raster that
// last held another code, in other colours, gets the same pixels as before,
// and a raster still held is never drawn over.
TEST(StyleQRCode, RastersReusedOnlyWhenDropped) {
  models::Element red = models::NewElement("barcode", "r");
  red.Style.Color = "#ff0000";
  red.Style.FillColor = "#00ff00";
  red.QRModuleShape = "dots";
  models::Element plain = models::NewElement("barcode", "p");
  plain.Style.Color = "";
  pi::Image other = modules(25);
  // One more light module, outside the finders, makes the two codes differ in content as well as
  // in colour and shape.
  other.Set(12, 14, {255, 255, 255, 255});

  pi::Image a = styleQRCode(modules(25), 300, red);
  const std::vector<uint8_t> aBytes = pixelBytes(a);
  pi::Image b = styleQRCode(other, 300, plain);
  const std::vector<uint8_t> bBytes = pixelBytes(b);
  // The first raster is still held while the second code is styled, so its pixels must not have
  // changed.
  EXPECT_EQ(pixelBytes(a), aBytes);
  EXPECT_NE(aBytes, bBytes);
  // Both rasters are dropped here; from now on the calls below may receive either of them with old
  // pixels inside.
  a = {};
  b = {};

  for (int round = 0; round < 3; ++round) {
    pi::Image again = styleQRCode(modules(25), 300, red);
    ASSERT_EQ(pixelBytes(again), aBytes);
    // Dropped before the next call, so that the other code may be styled on the very raster just
    // used.
    again = {};
    again = styleQRCode(other, 300, plain);
    ASSERT_EQ(pixelBytes(again), bBytes);
  }
}

// Square modules are drawn a run and a module row at a time: the pixels are
// those of each module stamped on its own, finders and colours included,
// whatever the matrix, size and quiet zone.
TEST(StyleQRCode, SquareRunsMatchModuleByModule) {
  // A fixed seed gives the same matrices on each run, so a failure can be repeated. The generator
  // returns bit 16, since the low bits of such a generator repeat after short periods.
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 1; };
  // The cases vary the matrix size, the target, the quiet zone from 0 to 12 and the spelling of
  // the shape; "bogus" has to behave like a square.
  for (const auto& [n, target, quiet, shape] :
       {std::tuple{21, 271, 0, ""}, std::tuple{25, 300, 2, "square"}, std::tuple{29, 64, 12, " Square "},
        std::tuple{33, 500, 4, "bogus"}}) {
    models::Element e = models::NewElement("barcode", "b");
    e.Style.Color = "#102030";
    e.Style.FillColor = "#f0e0d0";
    e.QRQuietZone = quiet;
    e.QRModuleShape = shape;
    pi::Image m = *pi::Image::New(n, n);
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) m.Set(x, y, next() ? pi::Pixel{0, 0, 0, 255} : pi::Pixel{255, 255, 255, 255});
    }
    const QRGeometry geo = qrGeometry(n, target, e);
    // The expected raster is built the slow way: background, then each dark module on its own,
    // then the finders. It takes its side, module size and offset from the same geometry as the
    // code under test.
    pi::Image want = *pi::Image::New(geo.side, geo.side);
    const NRGBA fg{0x10, 0x20, 0x30, 255}, bg{0xf0, 0xe0, 0xd0, 255};
    want.Fill({bg.R, bg.G, bg.B, 255});
    const int s = geo.moduleSize, o = geo.offset;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        // The 7 × 7 corners at top left, top right and bottom left; the bottom right one holds
        // ordinary modules. They are left out because drawQRFinder draws them below.
        const bool finder = (i < 7 && j < 7) || (i < 7 && j >= n - 7) || (i >= n - 7 && j < 7);
        // i is the row and j the column, so j comes first wherever x is expected.
        if (!finder && m.At(j, i).R < 128) fillQRModule(want, o + s * j, o + s * i, s, shape, 0, fg);
      }
    }
    drawQRFinder(want, o, o, s, e, fg);
    drawQRFinder(want, o + (n - 7) * s, o, s, e, fg);
    drawQRFinder(want, o, o + (n - 7) * s, s, e, fg);
    EXPECT_EQ(pixelBytes(styleQRCode(m, target, e)), pixelBytes(want)) << n << " " << shape;
  }
}

}  // namespace
}  // namespace folivant::pdf
