// Definitions of the SVG reader: gradients, stops, line hatches, markers and
// the errors met while reading defs.
#include <gtest/gtest.h>

#include <cmath>

#include "base/json_value.h"
#include "canvas/hatch.h"
#include "canvas/scene.h"
#include "canvas/svg/svg_reader.h"

namespace folivant::canvas {
namespace {

using base::Json;

Json replay(std::string_view svg) {
  SVGResult r = ParseSVG(svg);
  EXPECT_FALSE(r.err) << r.err->Message();
  if (!r.canvas) return Json();
  auto j = base::ParseJson(ReplayJson(*r.canvas), size_t{1} << 30);
  return j ? *j : Json();
}

std::string failure(std::string_view svg) {
  SVGResult r = ParseSVG(svg);
  if (!r.err) {
    ADD_FAILURE() << "no error for " << svg;
    return "";
  }
  return r.err->Message();
}

TEST(SVGDefsTest, Gradients) {
  struct Case {
    const char* svg;
    const char* fill;
  } cases[] = {
      {R"~(<svg width="100" height="100"><defs><linearGradient id="g" x1="0%" x2="100%"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient></defs><rect x="20" y="30" width="10" height="10" fill="url(#g)"/></svg>)~",
       R"~({"linear":[0,0,10,0],"stops":[[0,[255,0,0,255]],[1,[0,0,255,255]]]})~"},
      {R"~(<svg width="100" height="100"><defs><linearGradient id="g" x1="0" x2="1"><stop/></linearGradient></defs><rect x="20" y="30" width="10" height="10" fill="url(#g)"/></svg>)~",
       R"~({"linear":[0,0,1,0],"stops":[[0,[0,0,0,255]]]})~"},
      {R"~(<svg width="100" height="100"><defs><radialGradient id="g"><stop offset="50%" stop-color="red" stop-opacity="0.5"/></radialGradient></defs><rect width="10" height="20" fill="url('#g')"/></svg>)~",
       R"~({"radial":[5,10,0,5,10,10],"stops":[[0.5,[127,0,0,127]]]})~"},
      // A stop whose colour is transparent gets black at the given opacity.
      {R"~(<svg width="100" height="100"><defs><linearGradient id="g"><stop stop-color="rgba(255,0,0,0)" stop-opacity="0.5"/></linearGradient></defs><rect width="10" height="20" fill="url(#g)"/></svg>)~",
       R"~({"linear":[0,0,10,0],"stops":[[0,[0,0,0,127]]]})~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.svg);
    Json j = replay(c.svg);
    ASSERT_EQ(j["layers"].size(), 1u);
    EXPECT_EQ(j["layers"][0]["fill"], Json::parse(c.fill));
  }
}

TEST(SVGDefsTest, ReferencesResolveWhenSet) {
  // Defined later, missing, or on a group: the placeholder black stays.
  Json j = replay(R"~(<svg width="100" height="100">
    <rect width="1" height="1" fill="url(#g)"/>
    <defs><linearGradient id="g"/></defs>
    <g fill="url(#g)"><rect width="1" height="1"/></g>
    <rect width="1" height="1" fill="url(#none)"/>
    <rect width="1" height="1" fill="url(#g)" style="fill:red"/>
    <defs><linearGradient id="g" x2="50%"/><linearGradient x2="5"/></defs>
    <rect width="10" height="1" stroke="url(#g)" stroke-width="1" fill="none"/>
    <defs/></svg>)~");
  ASSERT_EQ(j["layers"].size(), 5u);
  EXPECT_EQ(j["layers"][0]["fill"], Json::parse("[0,0,0,255]"));
  EXPECT_EQ(j["layers"][1]["fill"], Json::parse("[0,0,0,255]"));
  EXPECT_EQ(j["layers"][2]["fill"], Json::parse("[0,0,0,255]"));
  EXPECT_EQ(j["layers"][3]["fill"], Json::parse("[255,0,0,255]"));
  EXPECT_EQ(j["layers"][4]["stroke"]["linear"], Json::parse("[0,0,5,0]"));
}

TEST(SVGDefsTest, LineHatch) {
  Json j = replay(R"~(<svg width="100" height="100"><defs>
    <pattern id="h" width="4" height="4" patternTransform="rotate(45)"><line stroke="currentColor"/></pattern>
    <pattern id="none" width="4" height="4"><rect/></pattern>
    <pattern id="flat" width="0" height="4"><line/></pattern>
    <pattern id="faint" width="2" height="3"><line stroke="#ff0000" stroke-width="2" stroke-opacity="0.5"/></pattern>
    </defs>
    <rect width="10" height="10" color="blue" fill="url(#h)"/>
    <rect width="10" height="10" fill="url(#none)"/>
    <rect width="10" height="10" fill="url(#flat)"/>
    <rect width="10" height="10" fill="url(#faint)"/></svg>)~");
  ASSERT_EQ(j["layers"].size(), 4u);
  const Json& h = j["layers"][0]["fill"]["hatch"];
  EXPECT_EQ(h["fill"], Json::parse("[0,0,255,255]"));
  EXPECT_EQ(h["thickness"], 1);
  // rotation(45) × scaling(4)
  const double c = 4 * std::cos(M_PI / 4);
  EXPECT_NEAR(h["cell"][0].get<double>(), c, 1e-9);
  EXPECT_NEAR(h["cell"][3].get<double>(), c, 1e-9);
  EXPECT_EQ(j["layers"][1]["fill"], Json::parse("[0,0,0,255]"));
  EXPECT_EQ(j["layers"][2]["fill"], Json::parse("[0,0,0,255]"));
  const Json& faint = j["layers"][3]["fill"]["hatch"];
  EXPECT_EQ(faint["fill"], Json::parse("[127,0,0,127]"));
  EXPECT_EQ(faint["thickness"], 2);
  EXPECT_EQ(faint["cell"][0], 3);
}

TEST(SVGDefsTest, TinyHatchFallsBackToPlainFill) {
  SVGResult r = ParseSVG(R"~(<svg width="100" height="100"><defs><pattern id="h" width="0.0001" height="0.0001"><line stroke="red"/></pattern></defs><rect width="100" height="100" fill="url(#h)"/></svg>)~");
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
      R"~(<svg width="100" height="100"><defs><marker id="m" markerWidth="2" markerHeight="2" markerUnits="userSpaceOnUse"><rect width="1" height="1"/></marker></defs>)~";
  Json j = replay(defs + R"~(<polyline points="0,0 10,0 10,10 20,10" stroke="red" marker-mid="url(#m)"/></svg>)~");
  EXPECT_EQ(j["layers"].size(), 3u);
  j = replay(defs + R"~(<line x2="10" stroke="red" marker-mid="url(#m)"/></svg>)~");
  EXPECT_EQ(j["layers"].size(), 1u);
  j = replay(defs + R"~(<line x1="5" y1="5" x2="10" y2="5" stroke="red" marker-start="url(#m)" marker-end="url(#m)"/></svg>)~");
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
    std::string doc = std::string(R"~(<svg width="100" height="100"><defs><marker id="m" orient=")~") + orient +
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
  SVGResult r = ParseSVG(R"~(<svg width="100" height="100"><defs><marker id="m" markerWidth="6" markerHeight="6" viewBox="0 0 10 10"><rect width="10" height="10"/></marker></defs><line x2="10" stroke="red" stroke-width="2" marker-end="url(#m)"/></svg>)~");
  ASSERT_FALSE(r.err);
  const Layer& mk = r.canvas->Layers().at(0).back();
  EXPECT_NEAR(std::abs(mk.m.Det()), (0.6 * 2) * (0.6 * 2), 1e-9);
}

TEST(SVGDefsTest, DefsErrors) {
  struct Case {
    const char* svg;
    const char* begins;
  } cases[] = {
      {R"~(<svg><defs><linearGradient id="a">)~", "unexpected end-of-file on line 1"},
      {R"~(<svg><rect width="x"/><defs><linearGradient id="a">)~", "unexpected end-of-file on line 1"},
      {R"~(<svg><defs><style/></defs></svg>)~", "Bad style tag on line 1"},
      {"<svg><defs><g>\0</g></defs></svg>", "unexpected NULL character on line 1"},
      {R"~(<svg><defs><linearGradient id="a"><stop stop-color="rgb(1)"/></linearGradient></defs></svg>)~",
       "bad rgb function: rgb(1) on line 1 and column 79"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.svg);
    const std::string msg = failure(std::string_view(c.svg, std::char_traits<char>::length(c.svg) +
                                                                (std::string_view(c.svg).find("<g>") != std::string_view::npos ? 17 : 0)));
    EXPECT_TRUE(msg.starts_with(c.begins)) << msg;
  }
}

TEST(SVGDefsTest, StyleSheetInsideDefs) {
  // A sheet inside defs is read and the definitions after it still count.
  Json j = replay(R"~(<svg width="10" height="10"><defs><style>rect{fill:red}</style><linearGradient id="g"/></defs><rect width="1" height="1"/><circle r="1" fill="url(#g)"/></svg>)~");
  ASSERT_EQ(j["layers"].size(), 2u);
  EXPECT_EQ(j["layers"][0]["fill"], Json::parse("[255,0,0,255]"));
  EXPECT_TRUE(j["layers"][1]["fill"].contains("linear"));
}

TEST(SVGDefsTest, ShapesOfDefsAreNotDrawn) {
  Json j = replay(R"~(<svg width="10" height="10"><defs><rect id="r" width="1" height="1"/><g><circle r="1"/></g></defs><symbol><rect width="2" height="2"/></symbol></svg>)~");
  ASSERT_EQ(j["layers"].size(), 1u);
  EXPECT_EQ(j["layers"][0]["bounds"], Json::parse("[0,0,2,2]"));
}

TEST(SVGDefsTest, MarkerCopiesAreBounded) {
  // Markers placing markers grow geometrically; the layer limit stops it.
  std::string doc = R"~(<svg width="10" height="10"><defs><marker id="m0"><rect width="1" height="1"/></marker>)~";
  // (The path builder merges collinear segments, so the points zigzag.)
  std::string pts;
  for (int i = 0; i < 100; ++i) pts += std::to_string(i) + (i % 2 ? ",1 " : ",0 ");
  for (int k = 1; k < 6; ++k) {
    doc += "<marker id=\"m" + std::to_string(k) + "\"><polyline stroke=\"red\" points=\"" + pts +
           "\" marker-mid=\"url(#m" + std::to_string(k - 1) + ")\"/></marker>";
  }
  doc += "</defs><polyline stroke=\"red\" points=\"" + pts + "\" marker-mid=\"url(#m5)\"/></svg>";
  const std::string msg = failure(doc);
  EXPECT_TRUE(msg.starts_with(std::string(kSVGTooManyLayers) + " on line 1")) << msg.substr(0, 100);
}

}  // namespace
}  // namespace folivant::canvas
