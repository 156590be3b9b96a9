// Definitions of the SVG reader: gradients, stops, line hatches, markers and
// the errors met while reading defs.
#include <gtest/gtest.h>

#include <cmath>

#include "base/json_value.h"
#include "canvas/geom/path_queries.h"
#include "canvas/hatch.h"
#include "canvas/scene.h"
#include "canvas/svg/svg_reader.h"
#include "canvas/svg/svg_test_util.h"

namespace folivant::canvas {
namespace {

using base::Json;

using test_util::ReplaySVG;
using test_util::SVGFailure;

// The colour a layer's gradient fill gives at user point (x, y) of a
// document drawn one user unit per millimetre on a 100 mm square.
RGBA gradientAt(const Layer& l, double x, double y) {
  const Point p = l.m.Inv().Dot({x, 100 - y});
  return l.style.Fill.Gradient->At(p.X, p.Y);
}

constexpr const char* kDoc = R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100">)~";
constexpr const char* kLinkedDoc =
    R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100" xmlns:xlink="http://www.w3.org/1999/xlink">)~";

TEST(SVGDefsTest, Gradients) {
  struct Probe {
    double x, y;
    RGBA want;
  };
  struct Case {
    const char* body;
    std::vector<Probe> probes;
  } cases[] = {
      // Bounding-box units, as percentages or plain numbers.
      {R"~(<linearGradient id="g" x1="0%" x2="100%"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient><rect x="20" y="30" width="10" height="10" fill="url(#g)"/>)~",
       {{20, 35, {255, 0, 0, 255}}, {30, 35, {0, 0, 255, 255}}}},
      {R"~(<linearGradient id="g" x1="0" x2="1"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient><rect x="20" y="30" width="10" height="10" fill="url(#g)"/>)~",
       {{20, 35, {255, 0, 0, 255}}, {30, 35, {0, 0, 255, 255}}}},
      // User space: not shifted by the rectangle's position.
      {R"~(<linearGradient id="g" gradientUnits="userSpaceOnUse" x1="20" x2="30"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient><rect x="20" y="30" width="10" height="10" fill="url(#g)"/>)~",
       {{20, 35, {255, 0, 0, 255}}, {30, 35, {0, 0, 255, 255}}}},
      // A gradient transform turns the ramp to run down the box.
      {R"~(<linearGradient id="g" gradientTransform="rotate(90 0.5 0.5)"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient><rect x="20" y="30" width="10" height="10" fill="url(#g)"/>)~",
       {{25, 30, {255, 0, 0, 255}}, {25, 40, {0, 0, 255, 255}}}},
      // Stops in a style attribute, and stops taken through href.
      {R"~(<linearGradient id="s"><stop offset="0" style="stop-color:#00ff00"/><stop offset="1" style="stop-color:#0000ff;stop-opacity:0.5"/></linearGradient><linearGradient id="g" xlink:href="#s" x2="0" y2="1"/><rect x="20" y="30" width="10" height="10" fill="url(#g)"/>)~",
       {{25, 30, {0, 255, 0, 255}}, {25, 40, {0, 0, 128, 128}}}},
      // A radial gradient without attributes is centred on the box.
      {R"~(<radialGradient id="g"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></radialGradient><rect width="10" height="20" fill="url('#g')"/>)~",
       {{5, 10, {255, 0, 0, 255}}, {5, 0, {0, 0, 255, 255}}}},
      // Stops of different opacity mix colour and alpha apart: halfway from
      // transparent red to opaque blue is half-covering purple, not blue.
      {R"~(<linearGradient id="g" gradientUnits="userSpaceOnUse" x1="0" x2="100"><stop offset="0" stop-color="red" stop-opacity="0"/><stop offset="1" stop-color="blue"/></linearGradient><rect width="100" height="10" fill="url(#g)"/>)~",
       {{50, 5, {64, 0, 64, 128}}, {25, 5, {48, 0, 16, 64}}, {0, 5, {0, 0, 0, 0}}}},
      // Stops sharing an offset make a hard step there, the later one
      // taking over: at the end (beyond it the pad colour is the last
      // stop's), in the middle (an offset below the one before counts as
      // that one) and at the start.
      {R"~(<linearGradient id="g" gradientUnits="userSpaceOnUse" x1="0" x2="50"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/><stop offset="1" stop-color="lime"/></linearGradient><rect width="100" height="10" fill="url(#g)"/>)~",
       {{49.9, 5, {0, 0, 255, 255}}, {50.1, 5, {0, 255, 0, 255}}, {90, 5, {0, 255, 0, 255}}}},
      {R"~(<linearGradient id="g" gradientUnits="userSpaceOnUse" x1="0" x2="100"><stop offset="0" stop-color="red"/><stop offset="0.5" stop-color="blue"/><stop offset="0.5" stop-color="#888"/><stop offset="0.2" stop-color="lime"/><stop offset="1" stop-color="white"/></linearGradient><rect width="100" height="10" fill="url(#g)"/>)~",
       {{49.9, 5, {0, 0, 255, 255}}, {50.1, 5, {0, 255, 0, 255}}, {75, 5, {128, 255, 128, 255}}}},
      {R"~(<linearGradient id="g" gradientUnits="userSpaceOnUse" x1="50" x2="100"><stop offset="0" stop-color="lime"/><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient><rect width="100" height="10" fill="url(#g)"/>)~",
       {{10, 5, {0, 255, 0, 255}}, {50.1, 5, {255, 0, 0, 255}}}},
      // Repeated and reflected to the box's edge, the last period whole:
      // a period's end colour where the box ends on a period's end.
      {R"~(<linearGradient id="g" x1=".4" x2=".6" spreadMethod="repeat"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient><rect width="100" height="10" fill="url(#g)"/>)~",
       {{1, 5, {242, 0, 13, 255}}, {50, 5, {128, 0, 128, 255}}, {90, 5, {128, 0, 128, 255}},
        {99.9, 5, {0, 0, 254, 255}}}},
      {R"~(<linearGradient id="g" x1=".4" x2=".6" spreadMethod="reflect"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient><rect width="100" height="10" fill="url(#g)"/>)~",
       {{0, 5, {255, 0, 0, 255}}, {20, 5, {0, 0, 255, 255}}, {30, 5, {128, 0, 128, 255}},
        {99.9, 5, {1, 0, 254, 255}}}},
      // fill-opacity scales the stops.
      {R"~(<linearGradient id="g"><stop offset="0" stop-color="red"/></linearGradient><rect width="10" height="20" fill="url(#g)" fill-opacity="0.5"/>)~",
       {{5, 5, {128, 0, 0, 128}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    SVGResult r = ParseSVG(std::string(kLinkedDoc) + c.body + "</svg>");
    ASSERT_FALSE(r.err) << r.err->Message();
    ASSERT_EQ(r.canvas->Layers().at(0).size(), 1u);
    const Layer& l = r.canvas->Layers().at(0).front();
    ASSERT_TRUE(l.style.Fill.Gradient);
    for (const Probe& p : c.probes) {
      const RGBA got = gradientAt(l, p.x, p.y);
      EXPECT_NEAR(got.R, p.want.R, 2) << p.x << "," << p.y;
      EXPECT_NEAR(got.G, p.want.G, 2) << p.x << "," << p.y;
      EXPECT_NEAR(got.B, p.want.B, 2) << p.x << "," << p.y;
      EXPECT_NEAR(got.A, p.want.A, 2) << p.x << "," << p.y;
    }
  }
}

TEST(SVGDefsTest, ReferencesResolveAnywhere) {
  // Defined later, inherited from a group, missing with or without a
  // fallback, or a gradient without stops.
  Json j = ReplaySVG(std::string(kDoc) + R"~(
    <rect width="1" height="1" fill="url(#g)"/>
    <g fill="url(#g)"><rect width="1" height="1"/></g>
    <rect width="1" height="1" fill="url(#none)"/>
    <rect width="1" height="1" fill="url(#none) #ff0000"/>
    <rect width="1" height="1" fill="url(#none) currentColor" color="#0000ff"/>
    <rect width="1" height="1" fill="url(#empty)"/>
    <rect width="1" height="1" fill="url(#g)" style="fill:red"/>
    <defs><linearGradient id="g"><stop stop-color="lime"/></linearGradient><linearGradient id="empty"/></defs></svg>)~");
  ASSERT_EQ(j["layers"].size(), 5u);
  EXPECT_TRUE(j["layers"][0]["fill"].contains("linear"));
  EXPECT_TRUE(j["layers"][1]["fill"].contains("linear"));
  EXPECT_EQ(j["layers"][2]["fill"], Json::parse("[255,0,0,255]"));
  EXPECT_EQ(j["layers"][3]["fill"], Json::parse("[0,0,255,255]"));
  EXPECT_EQ(j["layers"][4]["fill"], Json::parse("[255,0,0,255]"));
}

TEST(SVGDefsTest, LineHatch) {
  Json j = ReplaySVG(std::string(kDoc) + R"~(<defs>
    <pattern id="h" width="4" height="4" patternTransform="rotate(45)"><line stroke="currentColor"/></pattern>
    <pattern id="none" width="4" height="4"><rect/></pattern>
    <pattern id="flat" width="0" height="4"><line/></pattern>
    <pattern id="faint" width="2" height="3"><line stroke="#ff0000" stroke-width="2" stroke-opacity="0.5"/></pattern>
    </defs>
    <rect width="10" height="10" color="blue" fill="url(#h)"/>
    <rect width="10" height="10" fill="url(#none)"/>
    <rect width="10" height="10" fill="url(#flat) #00ff00"/>
    <rect width="10" height="10" fill="url(#faint)"/></svg>)~");
  // A pattern that is no line hatch paints its fallback, or nothing.
  ASSERT_EQ(j["layers"].size(), 3u);
  const Json& h = j["layers"][0]["fill"]["hatch"];
  EXPECT_EQ(h["fill"], Json::parse("[0,0,255,255]"));
  EXPECT_EQ(h["thickness"], 1);
  // rotation(45) × scaling(4)
  const double c = 4 * std::cos(M_PI / 4);
  EXPECT_NEAR(h["cell"][0].get<double>(), c, 1e-9);
  EXPECT_NEAR(h["cell"][3].get<double>(), c, 1e-9);
  EXPECT_EQ(j["layers"][1]["fill"], Json::parse("[0,255,0,255]"));
  const Json& faint = j["layers"][2]["fill"]["hatch"];
  EXPECT_EQ(faint["fill"], Json::parse("[127,0,0,127]"));
  EXPECT_EQ(faint["thickness"], 2);
  EXPECT_EQ(faint["cell"][0], 3);
}

TEST(SVGDefsTest, TinyHatchFallsBackToPlainFill) {
  SVGResult r = ParseSVG(R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100"><defs><pattern id="h" width="0.0001" height="0.0001"><line stroke="red"/></pattern></defs><rect width="100" height="100" fill="url(#h)"/></svg>)~");
  ASSERT_FALSE(r.err);
  const Layer& l = r.canvas->Layers().at(0).front();
  auto* hatch = dynamic_cast<const HatchPattern*>(l.style.Fill.Pattern.get());
  ASSERT_NE(hatch, nullptr);
  const HatchPattern::TileResult t = hatch->TileCounted(*l.path);
  EXPECT_TRUE(t.dropped);
  EXPECT_TRUE(t.path.Equals(*l.path));
}

// The vertices of the replayed marker layers: their matrices' translations.
std::vector<Point> markerOrigins(const Json& layers, size_t from) {
  std::vector<Point> out;
  for (size_t i = from; i < layers.size(); ++i) {
    out.push_back({layers[i]["m"][2].get<double>(), layers[i]["m"][5].get<double>()});
  }
  return out;
}

TEST(SVGDefsTest, MarkersAtVertices) {
  const std::string defs =
      R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100"><defs><marker id="m" markerWidth="2" markerHeight="2" markerUnits="userSpaceOnUse"><rect width="1" height="1"/></marker></defs>)~";
  Json j = ReplaySVG(defs + R"~(<polyline points="0,0 10,0 10,10 20,10" stroke="red" marker-mid="url(#m)"/></svg>)~");
  EXPECT_EQ(j["layers"].size(), 3u);
  j = ReplaySVG(defs + R"~(<line x2="10" stroke="red" marker-mid="url(#m)"/></svg>)~");
  EXPECT_EQ(j["layers"].size(), 1u);
  j = ReplaySVG(defs + R"~(<line x1="5" y1="5" x2="10" y2="5" stroke="red" marker-start="url(#m)" marker-end="url(#m)"/></svg>)~");
  ASSERT_EQ(j["layers"].size(), 3u);
  // The marker rect (0,0)-(1,1) in its own top-left system lands with its
  // top-left corner on each vertex (document y down, canvas y up).
  const std::vector<Point> at = markerOrigins(j["layers"], 1);
  for (size_t i = 0; i < at.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(at[i].X, i == 0 ? 5 : 10, 1e-9);
    EXPECT_NEAR(at[i].Y, 95, 1e-9);
  }
}

TEST(SVGDefsTest, MarkerOrientationAndScale) {
  // A vertical line from (0, 0) to (0, 10): "auto" turns by 90°, the start
  // of "auto-start-reverse" by 270°, a fixed orient by its angle.
  auto angles = [](const char* orient) {
    std::string doc = std::string(R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100"><defs><marker id="m" orient=")~") + orient +
                      R"~(" markerUnits="userSpaceOnUse"><rect width="1" height="1"/></marker></defs><line y2="10" stroke="red" marker-start="url(#m)" marker-end="url(#m)"/></svg>)~";
    SVGResult r = ParseSVG(doc);
    EXPECT_FALSE(r.err);
    std::vector<double> out;
    const auto& layers = r.canvas->Layers().at(0);
    for (size_t i = 1; i < layers.size(); ++i) {
      // Undo the document's mirroring to read the angle in document space.
      const Matrix m = Identity.ReflectYAbout(50).Mul(layers[i].m).ReflectYAbout(1.5);
      double deg = std::atan2(m[1][0], m[0][0]) * 180 / M_PI;
      if (deg < 0) deg += 360;
      out.push_back(std::round(deg));
    }
    return out;
  };
  EXPECT_EQ(angles("auto"), (std::vector<double>{90, 90}));
  EXPECT_EQ(angles("auto-start-reverse"), (std::vector<double>{270, 90}));
  EXPECT_EQ(angles("30"), (std::vector<double>{30, 30}));

  // markerWidth 6 with a viewBox of 10 draws at 0.6 of its units, times the
  // stroke width.
  SVGResult r = ParseSVG(R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100"><defs><marker id="m" markerWidth="6" markerHeight="6" viewBox="0 0 10 10"><rect width="10" height="10"/></marker></defs><line x2="10" stroke="red" stroke-width="2" marker-end="url(#m)"/></svg>)~");
  ASSERT_FALSE(r.err);
  const Layer& mk = r.canvas->Layers().at(0).back();
  EXPECT_NEAR(std::abs(mk.m.Det()), (0.6 * 2) * (0.6 * 2), 1e-9);
}

TEST(SVGDefsTest, DefsErrors) {
  struct Case {
    const char* svg;
    size_t len;
    const char* begins;
  } cases[] = {
      {"<svg><defs><g>\0</g></defs></svg>", 31, "unexpected NULL character on line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.svg);
    const std::string msg = SVGFailure(std::string_view(c.svg, c.len ? c.len : std::char_traits<char>::length(c.svg)));
    EXPECT_TRUE(msg.starts_with(c.begins)) << msg;
  }
  // A document that ends inside defs fails at its end; an empty sheet is read.
  const std::string cut = SVGFailure(R"~(<svg><defs><linearGradient id="a">)~");
  EXPECT_TRUE(cut.starts_with("unexpected end-of-file on line 1 and column 35")) << cut;
  EXPECT_FALSE(ParseSVG(R"~(<svg><defs><style/></defs></svg>)~").err);
}

TEST(SVGDefsTest, StyleSheetInsideDefs) {
  // A sheet inside defs is read and applies to the whole document.
  Json j = ReplaySVG(R"~(<svg width="10" height="10"><rect width="1" height="1"/><defs><style>rect{fill:red}</style><linearGradient id="g"><stop/></linearGradient></defs><circle r="1" fill="url(#g)"/></svg>)~");
  ASSERT_EQ(j["layers"].size(), 2u);
  EXPECT_EQ(j["layers"][0]["fill"], Json::parse("[255,0,0,255]"));
  EXPECT_TRUE(j["layers"][1]["fill"].contains("linear"));
}

TEST(SVGDefsTest, NeverRenderedContentIsNotDrawn) {
  Json j = ReplaySVG(R"~(<svg width="10" height="10"><defs><rect id="r" width="1" height="1"/><g><circle r="1"/></g></defs>)~"
                  R"~(<symbol><rect width="2" height="2"/></symbol><clipPath><rect width="2" height="2"/></clipPath>)~"
                  R"~(<mask><rect width="2" height="2"/></mask><flowRoot><flowRegion><rect width="2" height="2"/></flowRegion></flowRoot>)~"
                  R"~(<g display="none"><rect width="2" height="2"/></g><rect width="2" height="2" style="display:none"/>)~"
                  R"~(<g visibility="hidden"><rect width="2" height="2"/><rect width="3" height="3" visibility="visible"/></g></svg>)~");
  ASSERT_EQ(j["layers"].size(), 1u);
  EXPECT_NEAR(j["layers"][0]["bounds"][2].get<double>(), 3, 1e-9);
}

TEST(SVGDefsTest, UseAndClipPath) {
  SVGResult r = ParseSVG(std::string(kLinkedDoc) +
                         R"~(<defs><rect id="r" width="10" height="10"/><symbol id="s" viewBox="0 0 1 1"><rect width="1" height="1"/></symbol>)~"
                         R"~(<clipPath id="c"><rect x="5" y="0" width="100" height="100"/></clipPath></defs>)~"
                         R"~(<use xlink:href="#r" x="20" y="30"/><use href="#s" x="50" y="50" width="20" height="20"/>)~"
                         R"~(<rect width="10" height="10" clip-path="url(#c)"/><use href="#u"/><use id="u" href="#u"/></svg>)~");
  ASSERT_FALSE(r.err) << r.err->Message();
  const auto& layers = r.canvas->Layers().at(0);
  ASSERT_EQ(layers.size(), 3u);
  auto box = [&](size_t i) { return Bounds(Path(*layers[i].path).Transform(layers[i].m)); };
  EXPECT_NEAR(box(0).X0, 20, 1e-9);
  EXPECT_NEAR(box(0).Y1, 70, 1e-9);
  EXPECT_NEAR(box(1).X0, 50, 1e-9);
  EXPECT_NEAR(box(1).X1, 70, 1e-9);
  // Cut to the clip rectangle: the left 5 units are gone.
  EXPECT_NEAR(box(2).X0, 5, 1e-6);
  EXPECT_NEAR(box(2).X1, 10, 1e-6);
}

TEST(SVGDefsTest, MarkerCopiesAreBounded) {
  // Markers placing markers grow geometrically (with nothing cut away at
  // their viewports); the layer limit stops it.
  std::string doc = R"~(<svg width="10" height="10"><defs><marker id="m0"><rect width="1" height="1"/></marker>)~";
  // (The path builder merges collinear segments, so the points zigzag.)
  std::string pts;
  for (int i = 0; i < 100; ++i) pts += std::to_string(i) + (i % 2 ? ",1 " : ",0 ");
  for (int k = 1; k < 6; ++k) {
    doc += "<marker id=\"m" + std::to_string(k) + "\" overflow=\"visible\"><polyline stroke=\"red\" points=\"" + pts +
           "\" marker-mid=\"url(#m" + std::to_string(k - 1) + ")\"/></marker>";
  }
  doc += "</defs><polyline stroke=\"red\" points=\"" + pts + "\" marker-mid=\"url(#m5)\"/></svg>";
  const std::string msg = SVGFailure(doc);
  EXPECT_TRUE(msg.starts_with(std::string(kSVGTooManyLayers) + " on line 1")) << msg.substr(0, 100);
}

}  // namespace
}  // namespace folivant::canvas
