#include "canvas/svg/svg_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "base/fault.h"
#include "base/json_value.h"
#include "canvas/geom/path_queries.h"
#include "canvas/scene.h"
#include "canvas/svg/svg_parser_p.h"
#include "canvas/svg/svg_test_util.h"
#include "canvas/text.h"

namespace folivant::canvas {
namespace {

using base::Json;

using test_util::ReplaySVG;
using test_util::SVGFailure;

Json color(int r, int g, int b, int a) { return Json::array({r, g, b, a}); }

TEST(SVGReaderTest, RootSize) {
  // Sizes count in CSS pixels, 96 per inch: 100 × 50 is 26.458 × 13.229 mm,
  // and without a viewBox one user unit is one pixel.
  SVGResult r = ParseSVG(R"~(<svg width="100" height="50"><rect width="10" height="10"/></svg>)~");
  ASSERT_FALSE(r.err);
  EXPECT_NEAR(r.canvas->W, 100 * 25.4 / 96, 1e-9);
  EXPECT_NEAR(r.canvas->H, 50 * 25.4 / 96, 1e-9);
  {
    const Layer& l = r.canvas->Layers().at(0).front();
    const Point far = l.m.Dot({10, 10});
    EXPECT_NEAR(far.X, 10 * 25.4 / 96, 1e-9);
    EXPECT_NEAR(far.Y, (50 - 10) * 25.4 / 96, 1e-9);
  }

  Json j = ReplaySVG(R"~(<svg viewBox="0 0 96 48"><rect width="96" height="48"/></svg>)~");
  EXPECT_NEAR(j["W"].get<double>(), 25.4, 1e-9);
  EXPECT_NEAR(j["H"].get<double>(), 12.7, 1e-9);

  struct Size {
    const char* svg;
    double w, h;
  } sizes[] = {
      {R"~(<svg width="48" height="48"/>)~", 12.7, 12.7},
      {R"~(<svg width="20mm" height="1in"/>)~", 20, 25.4},
      {R"~(<svg width="72pt" height="6pc"/>)~", 25.4, 25.4},
      {R"~(<svg width="96" viewBox="0 0 10 20"/>)~", 25.4, 50.8},
      {R"~(<svg height="96" viewBox="0 0 20 10"/>)~", 50.8, 25.4},
      {R"~(<svg width="100%" height="100%" viewBox="0 0 96 96"/>)~", 25.4, 25.4},
      {R"~(<svg viewBox="0,0,96 ,96"/>)~", 25.4, 25.4},
      {"<svg viewBox=\"0  0\n96\t96\"/>", 25.4, 25.4},
  };
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.svg);
    SVGResult q = ParseSVG(s.svg);
    ASSERT_FALSE(q.err) << q.err->Message();
    EXPECT_NEAR(q.canvas->W, s.w, 1e-9);
    EXPECT_NEAR(q.canvas->H, s.h, 1e-9);
  }

  // 10 mm with a viewBox of 10: the content fills the 10 mm canvas.
  r = ParseSVG(R"~(<svg width="10mm" height="10mm" viewBox="0 0 10 10"><rect width="10" height="10"/></svg>)~");
  ASSERT_FALSE(r.err);
  EXPECT_NEAR(r.canvas->W, 10, 1e-9);
  const Layer& l = r.canvas->Layers().at(0).front();
  const Point far = l.m.Dot({10, 10});
  EXPECT_NEAR(far.X, r.canvas->W, 1e-9);
  EXPECT_NEAR(far.Y, 0, 1e-9);

  // A viewport wider than its viewBox: centred and not stretched (meet);
  // "none" stretches, "xMinYMin slice" covers from the top-left corner.
  struct Fit {
    const char* par;
    double x0, y0, x1, y1;  // the viewBox corners on the 20 × 10 mm canvas, y down
  } fits[] = {{"", 5, 0, 15, 10}, {"none", 0, 0, 20, 10}, {"xMinYMin slice", 0, 0, 20, 20},
              {"xMaxYMid meet", 10, 0, 20, 10}};
  for (const Fit& f : fits) {
    SCOPED_TRACE(f.par);
    const std::string doc = std::string(R"~(<svg width="20mm" height="10mm" viewBox="0 0 4 4" preserveAspectRatio=")~") +
                            f.par + R"~("><rect width="4" height="4"/></svg>)~";
    SVGResult q = ParseSVG(doc);
    ASSERT_FALSE(q.err);
    const Layer& ql = q.canvas->Layers().at(0).front();
    const Point a = ql.m.Dot({0, 0}), b = ql.m.Dot({4, 4});
    EXPECT_NEAR(a.X, f.x0, 1e-9);
    EXPECT_NEAR(10 - a.Y, f.y0, 1e-9);
    EXPECT_NEAR(b.X, f.x1, 1e-9);
    EXPECT_NEAR(10 - b.Y, f.y1, 1e-9);
  }

  // No size at all: fitted to the content with no margin.
  j = ReplaySVG(R"~(<svg><rect x="5" y="7" width="96" height="192"/></svg>)~");
  EXPECT_NEAR(j["W"].get<double>(), 25.4, 1e-9);
  EXPECT_NEAR(j["H"].get<double>(), 50.8, 1e-9);
}

TEST(SVGReaderTest, StylingOrder) {
  struct Case {
    const char* svg;
    Json fill;
  } cases[] = {
      {R"~(<svg width="10" height="10"><rect width="1" height="1" fill="red" style="fill:blue"/></svg>)~", color(0, 0, 255, 255)},
      {R"~(<svg width="10" height="10"><rect width="1" height="1" style="fill:blue" fill="red"/></svg>)~", color(0, 0, 255, 255)},
      {R"~(<svg width="10" height="10"><style>rect{fill:green}</style><rect width="1" height="1" fill="red"/></svg>)~", color(0, 128, 0, 255)},
      {R"~(<svg width="10" height="10"><rect width="1" height="1" fill="red"/><style>rect{fill:green}</style></svg>)~", color(0, 128, 0, 255)},
      {R"~(<svg width="10" height="10"><style>rect{fill:green}</style><rect width="1" height="1" style="fill:blue"/></svg>)~", color(0, 0, 255, 255)},
      {R"~(<svg width="10" height="10"><style>rect{fill:green}</style><rect width="1" height="1"/></svg>)~", color(0, 128, 0, 255)},
      {R"~(<svg width="10" height="10"><rect width="1" height="1" fill="rgb(50%,0%,100%)"/></svg>)~", color(128, 0, 255, 255)},
      {R"~(<svg width="10" height="10"><rect width="1" height="1" fill="rgba(255,0,0,0.5)"/></svg>)~", color(128, 0, 0, 128)},
      {R"~(<svg width="10" height="10"><rect width="1" height="1" fill="#f00"/></svg>)~", color(255, 0, 0, 255)},
      {R"~(<svg width="10" height="10"><rect width="1" height="1" fill="DarkSlateGrey"/></svg>)~", color(47, 79, 79, 255)},
      {R"~(<svg width="10" height="10"><rect width="1" height="1" fill="hsl(0,100%,50%)"/></svg>)~", color(255, 0, 0, 255)},
      {R"~(<svg width="10" height="10"><rect width="1" height="1" fill="hsla(120,100%,25%,0.5)"/></svg>)~", color(0, 64, 0, 128)},
      {R"~(<svg width="10" height="10"><rect width="1" height="1" fill="#f008"/></svg>)~", color(136, 0, 0, 136)},
      {R"~(<svg width="10" height="10"><rect width="1" height="1" fill="#ff000080"/></svg>)~", color(128, 0, 0, 128)},
      {R"~(<svg width="10" height="10"><rect width="1" height="1" fill="rgb(0 0 255 / 50%)"/></svg>)~", color(0, 0, 128, 128)},
      {R"~(<svg width="10" height="10"><rect width="1" height="1" fill="rgb(1,2,300)"/></svg>)~", color(1, 2, 255, 255)},
      {R"~(<svg width="10" height="10"><rect width="1" height="1" fill="currentColor" color="red"/></svg>)~", color(255, 0, 0, 255)},
      {R"~(<svg width="10" height="10" color="blue"><rect width="1" height="1" fill="currentColor"/></svg>)~", color(0, 0, 255, 255)},
      {R"~(<svg width="10" height="10"><rect width="1" height="1" fill="url(#none) red"/></svg>)~", color(255, 0, 0, 255)},
      {R"~(<svg width="10" height="10"><rect width="1" height="1" fill="red" fill-opacity="0.5" opacity="0.5"/></svg>)~", color(64, 0, 0, 64)},
      {R"~(<svg width="10" height="10"><g opacity="50%"><rect width="1" height="1" fill="red"/></g></svg>)~", color(128, 0, 0, 128)},
      // An attribute value is no declaration: "!important" makes it invalid.
      {R"~(<svg width="10" height="10"><rect width="1" height="1" fill="red !important"/></svg>)~", color(0, 0, 0, 255)},
      // The style attribute beats sheet rules, which beat attributes; the
      // more specific rule wins, and !important beats them all.
      {R"~(<svg width="10" height="10"><style>#r{fill:lime} rect{fill:green}</style><rect id="r" width="1" height="1"/></svg>)~", color(0, 255, 0, 255)},
      {R"~(<svg width="10" height="10"><style>rect{fill:green!important}</style><rect width="1" height="1" style="fill:blue"/></svg>)~", color(0, 128, 0, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.svg);
    Json j = ReplaySVG(c.svg);
    ASSERT_EQ(j["layers"].size(), 1u);
    EXPECT_EQ(j["layers"][0]["fill"], c.fill);
  }
  // fill="none" with no stroke draws nothing.
  EXPECT_TRUE(ReplaySVG(R"~(<svg width="10" height="10"><rect width="1" height="1" fill="none"/></svg>)~")["layers"].empty());
}

TEST(SVGReaderTest, InheritanceAndSelectors) {
  Json j = ReplaySVG(R"~(<svg width="10" height="10"><g fill="red"><rect width="1" height="1"/></g><rect width="2" height="2"/></svg>)~");
  ASSERT_EQ(j["layers"].size(), 2u);
  EXPECT_EQ(j["layers"][0]["fill"], color(255, 0, 0, 255));
  EXPECT_EQ(j["layers"][1]["fill"], color(0, 0, 0, 255));

  j = ReplaySVG(R"~(<svg width="10" height="10"><style>g rect{fill:red} .a{fill:blue} #i{fill:lime} [lang|=en]{fill:gray}</style>
    <g><rect width="1" height="1"/><circle r="1"/></g><rect width="1" height="1"/>
    <rect class="b a" width="1" height="1"/><rect class="ab" width="1" height="1"/>
    <g id="i"><rect width="1" height="1"/><circle r="1"/></g>
    <rect lang="en-GB" width="1" height="1"/><rect lang="eng" width="1" height="1"/></svg>)~");
  // The circle in g#i inherits the group's lime: the id rule itself applies
  // only to the group.
  const Json want[] = {color(255, 0, 0, 255), color(0, 0, 0, 255),   color(0, 0, 0, 255),
                       color(0, 0, 255, 255), color(0, 0, 0, 255),   color(255, 0, 0, 255),
                       color(0, 255, 0, 255), color(128, 128, 128, 255), color(0, 0, 0, 255)};
  ASSERT_EQ(j["layers"].size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(j["layers"][i]["fill"], want[i]);
  }
}

TEST(SVGReaderTest, TransformsAndStrokes) {
  Json j = ReplaySVG(R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100"><rect width="1" height="1" transform="translate(10 20) scale(2)"/></svg>)~");
  EXPECT_EQ(j["layers"][0]["m"], Json::parse("[2,0,10,0,-2,80]"));

  j = ReplaySVG(R"~(<svg width="100" height="100"><line x2="10" stroke="red" stroke-width="2" stroke-dasharray="6 2"/></svg>)~");
  EXPECT_EQ(j["layers"][0]["dashes"], Json::parse("[3,1]"));
  EXPECT_EQ(j["layers"][0]["width"], 2);

  // 10% of the diagonal of a 100 × 100 user-unit viewport is 10.
  SVGResult r = ParseSVG(R"~(<svg viewBox="0 0 100 100"><line x2="10" stroke="red" stroke-width="10%"/></svg>)~");
  ASSERT_FALSE(r.err);
  EXPECT_NEAR(r.canvas->Layers().at(0).front().style.StrokeWidth, 10, 1e-9);
}

TEST(SVGReaderTest, ValueReaders) {
  svgParser p("");
  const double vb[4] = {0, 0, 100, 100};
  p.initTarget(100 * 25.4 / 96, 100 * 25.4 / 96, vb);
  const Matrix m = p.parseTransform("translate(10 20) scale(2)");
  EXPECT_TRUE(m.Dot({1, 1}).Equals({12, 22}));
  EXPECT_TRUE(p.parseTransform("rotate(90 5 5)").Dot({10, 5}).Equals({5, 10}));
  EXPECT_FALSE(p.Err());

  struct Dim {
    const char* text;
    double want;
  } dims[] = {{"", 0},         {"10", 10},       {"2em", 32},      {"2ex", 16},       {"1in", 96},      {"2.54cm", 96},  {"72pt", 96},
              {"6pc", 96},     {"25.4MM", 96},   {"101.6q", 96},   {"50%", 50},     {"-.5e1px", -5},
              {"1e", 0},       {"90deg", 90},    {"0.5turn", 180}, {"200grad", 180}};
  for (const Dim& d : dims) {
    SCOPED_TRACE(d.text);
    svgParser q("");
    q.initTarget(10, 10, nullptr);
    const double v = q.parseDimension(d.text, 100);
    EXPECT_NEAR(v, d.want, 1e-9);
  }
  EXPECT_NEAR(p.parseDimension("3.141592653589793rad", 0), 180, 1e-9);
}

TEST(SVGReaderTest, UnreadableValuesAreDropped) {
  // A value that cannot be read drops its one declaration or attribute (as
  // if it were absent) and the document draws without error. Each case
  // draws one 10 x 10 layer: its bounds and fill say what was dropped.
  struct Case {
    const char* svg;
    double w;  // the layer's width in user units
    Json fill;
  } cases[] = {
      {R"~(<rect width="10" height="10" fill="green" opacity="0.5mm"/>)~", 10, color(0, 128, 0, 255)},
      {R"~(<rect width="10" height="10" fill="green" opacity="inherit"/>)~", 10, color(0, 128, 0, 255)},
      {R"~(<rect x="inherit" width="10" height="10" fill="green"/>)~", 10, color(0, 128, 0, 255)},
      {R"~(<rect width="10" height="10" fill="rgb(1,2)"/>)~", 10, color(0, 0, 0, 255)},
      {R"~(<rect width="10" height="10" fill="green" style="fill:rgba(1,2,3,x)"/>)~", 10, color(0, 128, 0, 255)},
      {R"~(<rect width="10" height="10" fill="green" fill-opacity="1e999"/>)~", 10, color(0, 128, 0, 255)},
      {R"~(<rect width="10" height="10" fill="green" transform="translate(1 x)"/>)~", 10, color(0, 128, 0, 255)},
      {R"~(<rect width="10" height="10" fill="green" transform="scale(1 2 3)"/>)~", 10, color(0, 128, 0, 255)},
      {R"~(<rect width="10" height="10" fill="green" style="transform:skewX(1, 2)"/>)~", 10, color(0, 128, 0, 255)},
      {R"~(<g font-size="2furlong"><rect width="1em" height="10" fill="green"/></g>)~", 16, color(0, 128, 0, 255)},
      {R"~(<rect width="10" height="10" fill="green" stroke-width="3mmx" stroke="none"/>)~", 10, color(0, 128, 0, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.svg);
    const std::string doc = std::string(R"~(<svg width="100" height="100">)~") + c.svg + "</svg>";
    SVGResult r = ParseSVG(doc);
    ASSERT_FALSE(r.err) << r.err->Message();
    ASSERT_EQ(r.canvas->Layers().size(), 1u);
    const Layer& l = r.canvas->Layers().at(0).front();
    const Rect b = Bounds(*l.path).Transform(l.m);
    EXPECT_NEAR(b.W(), c.w * 25.4 / 96, 1e-6);
    EXPECT_NEAR(b.X0, 0, 1e-6);
    const Json j = ReplaySVG(doc);
    EXPECT_EQ(j["layers"][0]["fill"], c.fill);
  }
  // A rect whose width cannot be read has none, and draws nothing; neither
  // does one with a length in an unknown unit.
  for (const char* bad : {R"~(<rect width="44mmx" height="10"/>)~", R"~(<rect width="x" height="10"/>)~",
                          R"~(<rect width="1e999" height="10"/>)~", R"~(<rect width="1e308in" height="10"/>)~"}) {
    SCOPED_TRACE(bad);
    SVGResult r = ParseSVG(std::string(R"~(<svg width="10" height="10">)~") + bad + "</svg>");
    ASSERT_FALSE(r.err) << r.err->Message();
    EXPECT_TRUE(r.canvas->Empty());
  }
  // A viewBox that cannot be read counts as absent.
  for (const char* vb : {"0 0 1", "0 0 1 y", "0 0 -1 1", "0;0;10;10"}) {
    SCOPED_TRACE(vb);
    SVGResult r = ParseSVG(std::string(R"~(<svg width="10" height="20" viewBox=")~") + vb + R"~("><rect width="1" height="1"/></svg>)~");
    ASSERT_FALSE(r.err) << r.err->Message();
    EXPECT_NEAR(r.canvas->W, 10 * 25.4 / 96, 1e-9);
  }
  // A stop offset with a unit counts as 0.
  Json g = ReplaySVG(R"~(<svg width="10" height="10"><linearGradient id="g"><stop offset="5mm" stop-color="red"/>)~"
                     R"~(<stop offset="1" stop-color="blue"/></linearGradient><rect width="10" height="10" fill="url(#g)"/></svg>)~");
  EXPECT_FALSE(g["layers"].empty());
}

TEST(SVGReaderTest, CSSUnits) {
  // rem counts in the root's font size, vw, vh, vmin and vmax in the
  // outermost viewport (200 x 100 px here, whatever the viewBox), ch as
  // half an em.
  struct Case {
    const char* width;
    double want;
  } cases[] = {{"2rem", 40}, {"10vw", 20}, {"10vh", 10}, {"10vmin", 10}, {"10vmax", 20}, {"2ch", 12}, {"2em", 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const std::string doc = std::string(R"~(<svg width="200" height="100" viewBox="0 0 200 100" font-size="20">)~") +
                            R"~(<g font-size="12"><rect height="10" width=")~" + c.width + R"~("/></g></svg>)~";
    SVGResult r = ParseSVG(doc);
    ASSERT_FALSE(r.err) << r.err->Message();
    const Layer& l = r.canvas->Layers().at(0).front();
    EXPECT_NEAR(Bounds(*l.path).Transform(l.m).W(), c.want * 25.4 / 96, 1e-6);
  }
}

TEST(SVGReaderTest, ValueErrors) {
  struct Case {
    const char* svg;
    const char* begins;
  } cases[] = {
      {R"~(<svg width="10" height="10"></g></svg>)~", "invalid SVG on line 1 and column 39"},
      {R"~(<svg width="10" height="10"><rect width="x"/></svg></svg>)~", "invalid SVG on line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.svg);
    const std::string msg = SVGFailure(c.svg);
    EXPECT_TRUE(msg.starts_with(c.begins)) << msg;
  }
}

TEST(SVGReaderTest, PositionedErrorForm) {
  const std::string msg = SVGFailure(R"~(<svg width="10" height="10"></g></svg>)~");
  EXPECT_EQ(msg,
            "invalid SVG on line 1 and column 39\n"
            "    1: <svg width=\"10\" height=\"10\"></g></svg>\n" +
                std::string(39 + 6, ' ') + "^");
  // The line number and a long line shortened around the column.
  const std::string pad(70, 'x');
  const std::string doc = "<svg>\n<!--" + pad + "--></g>" + pad + "</svg>";
  const std::string long_msg = SVGFailure(doc);
  const std::string head = "invalid SVG on line 2 and column 158\n    2: ...";
  EXPECT_TRUE(long_msg.starts_with(head)) << long_msg;
}

TEST(SVGReaderTest, FatalErrors) {
  EXPECT_EQ(SVGFailure("<html/>"), "expected SVG tag");
  EXPECT_EQ(SVGFailure(""), "expected SVG tag");
  EXPECT_EQ(SVGFailure("<!-- only a comment -->"), "expected SVG tag");
  // A sheet in a CDATA section reads like text; an empty sheet is none.
  EXPECT_EQ(ReplaySVG("<svg width='10' height='10'><style><![CDATA[rect{fill:red}]]></style><rect width='1' height='1'/></svg>")["layers"][0]["fill"],
            color(255, 0, 0, 255));
  EXPECT_EQ(ReplaySVG("<svg width='10' height='10'><style></style><style/>\n<rect width='1' height='1'/></svg>")["layers"].size(), 1u);
  SVGResult r = ParseSVG("<html/>");
  EXPECT_FALSE(r.canvas);
  r = ParseSVG(std::string_view("<svg><rect width=\"1\" height=\"1\"/>\0<rect/></svg>", 44));
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(r.err->Message().starts_with("unexpected NULL character on line 1 and column 34")) << r.err->Message();
  ASSERT_TRUE(r.canvas);  // what was drawn before the fault
  EXPECT_FALSE(r.canvas->Empty());
}

TEST(SVGReaderTest, StyleSheetWithWhitespaceAroundItsText) {
  // The sheet's end tag is consumed whatever follows its text.
  Json j = ReplaySVG("<svg width=\"10\" height=\"10\"><style>\nrect{fill:red}\n<!-- c --></style><rect width=\"1\" height=\"1\"/></svg>");
  EXPECT_EQ(j["layers"][0]["fill"], color(255, 0, 0, 255));
}

TEST(SVGReaderTest, ReadsAStream) {
  std::istringstream in(R"~(<svg width="4" height="3"><rect width="1" height="1"/></svg>)~");
  SVGResult r = ParseSVG(in);
  ASSERT_FALSE(r.err);
  EXPECT_NEAR(r.canvas->W, 4 * 25.4 / 96, 1e-12);
  EXPECT_NEAR(r.canvas->H, 3 * 25.4 / 96, 1e-12);
}

TEST(SVGReaderTest, DocumentEndingWithElementsOpenFails) {
  // A cut-short file must not pass for a whole one: the error stands at the
  // end of the input, and what was read is still drawn.
  for (const char* doc : {R"~(<svg width="10" height="10"><g><rect width="1" height="1"/>)~", "<svg><defs>",
                          "<svg>\n<style>rect{}", "<svg><text>Hi"}) {
    SCOPED_TRACE(doc);
    SVGResult r = ParseSVG(doc);
    ASSERT_TRUE(r.err);
    EXPECT_TRUE(r.err->Message().starts_with("unexpected end-of-file on line ")) << r.err->Message();
    EXPECT_TRUE(r.canvas);
  }
  SVGResult r = ParseSVG(R"~(<svg width="10" height="10"><g><rect width="1" height="1"/>)~");
  EXPECT_TRUE(r.err->Message().starts_with("unexpected end-of-file on line 1 and column 60")) << r.err->Message();
  ASSERT_EQ(r.canvas->Layers().size(), 1u);
  EXPECT_EQ(r.canvas->Layers().begin()->second.size(), 1u);
  // A closed root with trailing content, or a self-closing root, is whole.
  EXPECT_FALSE(ParseSVG("<svg/>").err);
  EXPECT_FALSE(ParseSVG("<svg></svg>\n<!-- x -->").err);
}

TEST(SVGReaderTest, EntityBombsAreRefusedAtTheBudget) {
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY lol \"lol\">\n";
  for (int i = 1; i <= 9; ++i) {
    doc += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) doc += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    doc += "\">\n";
  }
  doc += "]>\n<svg width=\"10\" height=\"10\"><text>&lol9;</text></svg>";
  SVGResult r = ParseSVG(doc);
  ASSERT_TRUE(r.err);
  EXPECT_NE(r.err->Message().find("entities expand to more than 1048576 characters"), std::string::npos)
      << r.err->Message();
}

TEST(SVGReaderTest, InternalEntities) {
  struct Case {
    const char* name;
    std::string decls, body, want;  // want: in the replay form (JSON: & as \u0026); "" for none
    const char* err;                // a part of the error, or nullptr
  } cases[] = {
      {"in text", "<!ENTITY co \"ACME Ltd\">", "<text>&co;</text>", "\"ACME Ltd\"", nullptr},
      {"nested, with character references", "<!ENTITY a \"A&amp;\"><!ENTITY b \"&a;&#66;\">",
       "<text>&b;</text>", "\"A\\u0026B\"", nullptr},
      {"in an attribute", "<!ENTITY red \"#ff0000\">", "<rect width=\"5\" height=\"5\" fill=\"&red;\"/>",
       "", nullptr},
      {"single quotes, first declaration wins", "<!ENTITY x 'one'><!ENTITY x 'two'>", "<text>&x;</text>",
       "\"one\"", nullptr},
      {"undeclared and external names stay as written", "<!ENTITY e SYSTEM \"file:///etc/passwd\">",
       "<text>&e;&zz;</text>", "\"\\u0026e;\\u0026zz;\"", nullptr},
      {"parameter entities are not used in content", "<!ENTITY % p \"no\">", "<text>&p;</text>",
       "\"\\u0026p;\"", nullptr},
      {"a self-reference", "<!ENTITY s \"&s;\">", "<text>&s;</text>", "", "entities nested more than 16 deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string doc = "<!DOCTYPE svg [" + c.decls + "]><svg width=\"10\" height=\"10\">" + c.body +
                            "</svg>";
    SVGResult r = ParseSVG(doc);
    if (c.err != nullptr) {
      ASSERT_TRUE(r.err);
      EXPECT_NE(r.err->Message().find(c.err), std::string::npos) << r.err->Message();
      continue;
    }
    ASSERT_FALSE(r.err) << r.err->Message();
    const std::string replay = ReplayJson(*r.canvas);
    if (!c.want.empty()) EXPECT_NE(replay.find(c.want), std::string::npos) << replay;
  }
}

TEST(SVGReaderTest, HTMLCharacterReferences) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"&amp;lt;", "&lt;"},      {"&lt;&gt;", "<>"},        {"&#65;&#x42;&#X43", "ABC"},
      {"&copy x", "\u00a9 x"},   {"&notit;", "\u00acit;"},  {"&nosuch;", "&nosuch;"},
      {"&#0;", "\ufffd"},        {"&#x80;", "\u20ac"},      {"&#xD800;", "\ufffd"},
      {"&#99999999999;", "\ufffd"}, {"a & b", "a & b"},     {"&#;", "&#;"},
      {"&NotNestedGreaterGreater;", "\u2aa2\u0338"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(DecodeHTMLEntities(c.in), c.out);
  }
}

TEST(SVGReaderTest, Limits) {
  auto nested = [](size_t depth) {
    std::string s = "<svg>";
    for (size_t i = 1; i < depth; ++i) s += "<g>";
    s += "<rect width=\"1\" height=\"1\"/>";
    for (size_t i = 1; i < depth; ++i) s += "</g>";
    return s + "</svg>";
  };
  // kMaxSVGDepth elements open at once fit: the root, the groups, the rect.
  EXPECT_FALSE(ParseSVG(nested(kMaxSVGDepth - 1)).err);
  const std::string msg = SVGFailure(nested(kMaxSVGDepth));
  EXPECT_TRUE(msg.starts_with(std::string(kSVGTooDeep) + " on line 1")) << msg.substr(0, 80);
}

TEST(SVGReaderTest, LayerLimit) {
  // A marker of three rects at every inner vertex of a zigzag: the line's own
  // layer and 3 per vertex make exactly kMaxSVGLayers.
  const size_t vertices = (kMaxSVGLayers - 1) / 3;
  ASSERT_EQ(1 + 3 * vertices, kMaxSVGLayers);
  std::string doc =
      R"~(<svg width="10" height="10"><defs><marker id="m"><rect width="1" height="1"/><rect width="1" height="1"/><rect width="1" height="1"/></marker></defs><polyline stroke="red" marker-mid="url(#m)" points=")~";
  for (size_t i = 0; i < vertices + 2; ++i) doc += std::to_string(i) + (i % 2 ? ",1 " : ",0 ");
  doc += "\"/>";
  SVGResult r = ParseSVG(doc + "</svg>");
  ASSERT_FALSE(r.err) << r.err->Message().substr(0, 80);
  EXPECT_EQ(r.canvas->Layers().at(0).size(), kMaxSVGLayers);
  const std::string msg = SVGFailure(doc + R"~(<rect width="1" height="1"/></svg>)~");
  EXPECT_TRUE(msg.starts_with(std::string(kSVGTooManyLayers) + " on line 1")) << msg.substr(0, 80);
}

TEST(SVGReaderTest, SelectorWorkLimit) {
  // One single-node rule tested against each element costs one test: 2^12
  // rules and 2^13 elements (the root among them) spend exactly the budget.
  std::string sheet = "<svg><style>";
  for (int i = 0; i < (1 << 12); ++i) sheet += "x{}";
  sheet += "</style>";
  std::string elems;
  for (int i = 0; i < (1 << 13) - 1; ++i) elems += "<g/>";
  EXPECT_FALSE(ParseSVG(sheet + elems + "</svg>").err);
  const std::string msg = SVGFailure(sheet + elems + "<g/></svg>");
  EXPECT_TRUE(msg.starts_with(std::string(kSVGTooMuchStyle) + " on line 1")) << msg.substr(0, 80);
}

TEST(SVGReaderTest, MixBlendModeMarksThePathsDrawn) {
  // A blended element's paths carry its mode, a group's too; a mode beyond
  // the sixteen draws as normal with a warning, and a blend with nothing
  // beneath it inside an isolated group draws as normal.
  SVGResult r = ParseSVG(R"~(<svg width="10" height="10"><rect width="10" height="10"/>
    <rect width="1" height="1" style="mix-blend-mode:multiply"/>
    <g style="mix-blend-mode: screen"><rect width="1" height="1"/><circle r="1"/></g>
    <rect width="1" height="1" style="mix-blend-mode:hue"/>
    <rect width="1" height="1" style="mix-blend-mode:plus-lighter"/>
    <g style="isolation:isolate"><rect width="1" height="1" style="mix-blend-mode:darken"/>
      <rect width="1" height="1" style="mix-blend-mode:lighten"/></g>
    <g opacity="0.5"><rect width="1" height="1" style="mix-blend-mode:overlay"/></g>
    <rect width="1" height="1" style="mix-blend-mode:color-burn"/>
    <rect width="1" height="1"/></svg>)~");
  ASSERT_FALSE(r.err) << r.err->Message();
  const std::vector<Layer>& l = r.canvas->Layers().at(0);
  const std::vector<BlendMode> want{BlendMode::Normal, BlendMode::Multiply,  BlendMode::Screen,
                                    BlendMode::Screen, BlendMode::Hue,       BlendMode::Normal,
                                    BlendMode::Normal, BlendMode::Lighten,   BlendMode::Normal,
                                    BlendMode::ColorBurn, BlendMode::Normal};
  ASSERT_EQ(l.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(l[i].style.Blend, want[i]) << i;
  EXPECT_EQ(r.warnings, std::vector<std::string>{"mix-blend-mode \"plus-lighter\" is not supported; drawn as normal"});
}

TEST(SVGReaderTest, BlendedTextIsOutlined) {
  // Text under a blend mode becomes its glyphs' outlines, each carrying
  // the mode; text that does not blend stays text.
  SVGResult r = ParseSVG(R"~(<svg width="60" height="20"><rect width="60" height="20" fill="#0cc"/>
    <text x="2" y="15" font-family="DejaVu Sans" font-size="12" style="mix-blend-mode:difference">Ab</text>
    <text x="30" y="15" font-family="DejaVu Sans" font-size="12">Ab</text></svg>)~");
  ASSERT_FALSE(r.err) << r.err->Message();
  const std::vector<Layer>& l = r.canvas->Layers().at(0);
  int blendedPaths = 0, texts = 0;
  for (const Layer& layer : l) {
    if (layer.path && layer.style.Blend == BlendMode::Difference) ++blendedPaths;
    if (layer.text) ++texts;
  }
  EXPECT_GE(blendedPaths, 1);
  EXPECT_EQ(texts, 1);
  EXPECT_TRUE(r.warnings.empty());
}

TEST(SVGReaderTest, BlendInsideAnIsolatedGroupMeetsOnlyItsContent) {
  // Over the group's own rect the circle blends; beyond it, where the group
  // holds nothing, it draws as normal (the page beneath does not count).
  SVGResult r = ParseSVG(R"~(<svg width="20" height="10"><rect width="20" height="10" fill="#0cc"/>
    <g style="isolation:isolate"><rect width="10" height="10" fill="#00f"/>
    <rect width="20" height="10" fill="#ff0" style="mix-blend-mode:multiply"/></g></svg>)~");
  ASSERT_FALSE(r.err) << r.err->Message();
  const std::vector<Layer>& l = r.canvas->Layers().at(0);
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[2].style.Blend, BlendMode::Normal);
  EXPECT_EQ(l[3].style.Blend, BlendMode::Multiply);
  const Rect outside = Bounds(*l[2].path), inside = Bounds(*l[3].path);
  EXPECT_NEAR(outside.X0, 10, 1e-6);
  EXPECT_NEAR(outside.X1, 20, 1e-6);
  EXPECT_NEAR(inside.X0, 0, 1e-6);
  EXPECT_NEAR(inside.X1, 10, 1e-6);
}

TEST(SVGReaderTest, MissingFontFamiliesDrawWithASubstitute) {
  // A family nobody has, alone or in a list, and families with configured
  // stand-ins: every one draws its text, none fails the document.
  for (const char* family : {"NoSuchFont", "Arial", "Helvetica", "'Times', serif", "Courier New",
                             "Bitstream Vera Sans", "NoSuchFont, AlsoMissing", ""}) {
    const std::string doc = std::string(R"~(<svg width="40" height="20"><text y="15" font-family=")~") + family +
                            R"~(">Hi</text></svg>)~";
    SVGResult r = ParseSVG(doc);
    ASSERT_FALSE(r.err) << family << ": " << r.err->Message();
    Json j = ReplaySVG(doc);
    ASSERT_EQ(j["layers"].size(), 1u) << family;
    EXPECT_EQ(j["layers"][0]["text"], "Hi") << family;
  }
}

TEST(SVGReaderTest, TextPaintedAsTheDocumentSays) {
  // What each text draws, in order: glyph outlines as paths (a paint
  // server's fill, a stroke, a clip's cut) and the text itself, unpainted
  // where only outlines show, so that it stays text to find and copy.
  const std::string defs =
      R"~(<defs><linearGradient id="g"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient>)~"
      R"~(<pattern id="h" width="2" height="2"><line x2="2" stroke="green"/></pattern>)~"
      R"~(<clipPath id="c"><rect width="100" height="15"/></clipPath></defs>)~";
  struct Case {
    const char* name;
    const char* body;
    std::vector<std::string> kinds;  // "text", "ghost" (unpainted text), "gradient", "hatch", "stroke", "path"
  } cases[] = {
      {"a colour fill", R"~(<text x="10" y="20">Ab</text>)~", {"text"}},
      {"a gradient fill", R"~(<text x="10" y="20" fill="url(#g)">Ab</text>)~", {"gradient", "ghost"}},
      {"a pattern fill", R"~(<text x="10" y="20" fill="url(#h)">Ab</text>)~", {"hatch", "ghost"}},
      {"a missing paint server's fallback", R"~(<text x="10" y="20" fill="url(#none) red">Ab</text>)~", {"text"}},
      {"stroked only", R"~(<text x="10" y="20" fill="none" stroke="red">Ab</text>)~", {"stroke", "ghost"}},
      {"filled and stroked", R"~(<text x="10" y="20" stroke="red">Ab</text>)~", {"text", "stroke"}},
      {"paint-order stroke", R"~(<text x="10" y="20" stroke="red" paint-order="stroke">Ab</text>)~",
       {"stroke", "text"}},
      {"paint-order stroke inherited, fill listed after",
       R"~(<g paint-order="markers stroke fill"><text x="10" y="20" stroke="red">Ab</text></g>)~", {"stroke", "text"}},
      {"paint-order fill first", R"~(<text x="10" y="20" stroke="red" paint-order="fill stroke">Ab</text>)~",
       {"text", "stroke"}},
      {"a gradient under a stroke first",
       R"~(<text x="10" y="20" fill="url(#g)" stroke="red" paint-order="stroke">Ab</text>)~",
       {"stroke", "gradient", "ghost"}},
      {"cut by a clip path", R"~(<text x="10" y="20" font-size="20" clip-path="url(#c)">Ab</text>)~",
       {"path", "ghost"}},
      {"inside a clip path", R"~(<text x="10" y="12" font-size="5" clip-path="url(#c)">Ab</text>)~", {"text"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SVGResult r = ParseSVG(R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100">)~" + defs + c.body + "</svg>");
    ASSERT_FALSE(r.err) << r.err->Message();
    std::vector<std::string> kinds;
    for (const Layer& l : r.canvas->Layers().at(0)) {
      if (l.text) {
        bool painted = false;
        l.text->WalkSpans([&](double, double, const TextSpan& span) { painted = painted || span.Face->Fill.Has(); });
        kinds.push_back(painted ? "text" : "ghost");
        EXPECT_EQ(l.text->String(), "Ab");
      } else if (l.path && l.style.Fill.IsGradient()) {
        kinds.push_back("gradient");
      } else if (l.path && l.style.Fill.IsPattern()) {
        kinds.push_back("hatch");
      } else if (l.path && l.style.HasStroke() && !l.style.HasFill()) {
        kinds.push_back("stroke");
      } else {
        kinds.push_back("path");
      }
    }
    EXPECT_EQ(kinds, c.kinds);
  }
}

TEST(SVGReaderTest, TextWhiteSpaceAndStretch) {
  // White space collapses and leaves the ends of the text, so that
  // anchoring centres what is drawn; xml:space="preserve" keeps every
  // space, white space characters drawn as spaces.
  Json j = ReplaySVG(R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100">)~"
                     R"~(<text x="50" y="20" text-anchor="middle">  mid  </text>)~"
                     R"~(<text x="50" y="40" text-anchor="end"> e <tspan>nd </tspan></text>)~"
                     R"~(<text x="10" y="60" xml:space="preserve"> a  b&#9;</text>)~"
                     R"~(<g xml:space="preserve"><text x="10" y="80">p  <tspan xml:space="default">q  r</tspan></text></g>)~"
                     "</svg>");
  ASSERT_EQ(j["layers"].size(), 6u) << j.dump();
  EXPECT_EQ(j["layers"][0]["text"], "mid");
  const Json& b = j["layers"][0]["bounds"];
  EXPECT_NEAR(j["layers"][0]["m"][2].get<double>() + (b[0].get<double>() + b[2].get<double>()) / 2, 50, 1e-6);
  EXPECT_EQ(j["layers"][1]["text"], "e ");
  EXPECT_EQ(j["layers"][2]["text"], "nd");
  EXPECT_NEAR(j["layers"][2]["m"][2].get<double>() + j["layers"][2]["bounds"][2].get<double>(), 50, 1e-6);
  EXPECT_EQ(j["layers"][3]["text"], " a  b ");
  EXPECT_EQ(j["layers"][4]["text"], "p  ");
  EXPECT_EQ(j["layers"][5]["text"], "q r");

  // font-stretch chooses the family's face of that width, the nearest
  // narrower one for a width it lacks (DejaVu has only Condensed), the
  // normal one when it has none of the kind.
  const struct {
    const char* stretch;
    const char* font;
  } widths[] = {{"condensed", "DejaVu Sans Condensed"},
                {"semi-condensed", "DejaVu Sans Condensed"},
                {"75%", "DejaVu Sans Condensed"},
                {"normal", "DejaVu Sans"},
                {"expanded", "DejaVu Sans"}};
  for (const auto& w : widths) {
    SCOPED_TRACE(w.stretch);
    SVGResult r = ParseSVG(std::string(R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100">)~") +
                           R"~(<text x="10" y="20" font-family="DejaVu Sans" font-stretch=")~" + w.stretch +
                           R"~(">Ab</text></svg>)~");
    ASSERT_FALSE(r.err);
    std::string font;
    r.canvas->Layers().at(0).front().text->WalkSpans(
        [&](double, double, const TextSpan& span) { font = span.Face->Font->Name(); });
    EXPECT_EQ(font, w.font);
  }
}

TEST(SVGReaderTest, TextLayer) {
  Json j = ReplaySVG(R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100"><text x="10" y="20">Hi</text><text x="10" y="20" text-anchor="middle">Hi</text><text x="1" y="50"> a <tspan fill="red">b</tspan>  <tspan x="60">c</tspan></text></svg>)~");
  ASSERT_EQ(j["layers"].size(), 5u);
  // Runs follow each other; white space collapses (a run of it alone takes
  // its room and draws nothing); a tspan x starts anew.
  EXPECT_EQ(j["layers"][2]["text"], "a ");
  EXPECT_EQ(j["layers"][3]["text"], "b");
  EXPECT_EQ(j["layers"][4]["text"], "c");
  EXPECT_NEAR(j["layers"][2]["m"][2].get<double>(), 1, 1e-9);
  EXPECT_GT(j["layers"][3]["m"][2].get<double>(), 5);
  EXPECT_NEAR(j["layers"][4]["m"][2].get<double>(), 60, 1e-9);
  EXPECT_EQ(j["layers"][0]["kind"], "text");
  // The replay form says what a text layer draws and at which em size (mm).
  EXPECT_EQ(j["layers"][0]["text"], "Hi");
  EXPECT_NEAR(j["layers"][0]["size"].get<double>(), 16, 1e-9);
  // "middle" centres the line on x.
  const Json& b = j["layers"][1]["bounds"];
  ASSERT_TRUE(b.is_array());
  EXPECT_GT(b[2].get<double>(), b[0].get<double>());
  EXPECT_NEAR(j["layers"][1]["m"][2].get<double>() + (b[0].get<double>() + b[2].get<double>()) / 2, 10, 1e-9);

  // The line holds the text in the default family's face (DejaVu Serif),
  // at 16 user units as the em size in millimetres, painted with the fill.
  SVGResult r = ParseSVG(R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100"><text x="10" y="20" fill="red">A&amp;B</text></svg>)~");
  ASSERT_FALSE(r.err);
  const Layer& l = r.canvas->Layers().at(0).front();
  ASSERT_TRUE(l.text);
  std::string all;
  std::string font;
  double size = 0;
  RGBA fill;
  l.text->WalkSpans([&](double, double, const TextSpan& span) {
    all += span.Text;
    font = span.Face->Font->Name();
    size = span.Face->Size;
    fill = span.Face->Fill.Color;
  });
  EXPECT_EQ(all, "A&B");
  EXPECT_EQ(font, "serif");  // fonts of a family are named after it
  EXPECT_NE(FindSystemFont("serif", FontRegular).Path.find("DejaVuSerif.ttf"), std::string::npos);
  EXPECT_NEAR(size, 16, 1e-9);
  EXPECT_EQ(fill, (RGBA{255, 0, 0, 255}));
}

TEST(SVGReaderTest, FontShorthandAndWeights) {
  // The shorthand sets style, weight, size and family at once, resetting
  // what it leaves out; a later longhand wins over it and it over an earlier
  // one; a value without size or family is ignored. Weights pick the nearest
  // installed face of the family in the CSS order.
  struct Case {
    const char* style;
    const char* fontFile;  // the face's file name
    double size;           // em size (mm at 1 user unit = 1 mm)
  };
  const Case cases[] = {
      {"font: bold 20px 'DejaVu Sans'", "DejaVuSans-Bold.ttf", 20},
      {"font: italic 300 12px/1.5 DejaVu Sans, sans-serif", "DejaVuSans-Oblique.ttf", 12},
      {"font-weight: bold; font: 10px DejaVu Sans", "DejaVuSans.ttf", 10},
      {"font: 10px DejaVu Sans; font-size: 30px", "DejaVuSans.ttf", 30},
      {"font: small-caps 900 x-large DejaVu Sans", "DejaVuSans-Bold.ttf", 16 * 1.44},
      {"font-family: DejaVu Sans; font: bold", "DejaVuSans.ttf", 16},
      {"font-family: DejaVu Sans; font-weight: 100", "DejaVuSans-ExtraLight.ttf", 16},
      {"font-family: DejaVu Sans; font-weight: 300", "DejaVuSans-ExtraLight.ttf", 16},
      {"font-family: DejaVu Sans; font-weight: 500", "DejaVuSans.ttf", 16},
      {"font-family: DejaVu Sans; font-weight: 600", "DejaVuSans-Bold.ttf", 16},
  };
  for (const Case& c : cases) {
    const std::string doc = std::string(R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100"><text y="50" style=")~") +
                            c.style + R"~(">Hi</text></svg>)~";
    SVGResult r = ParseSVG(doc);
    ASSERT_FALSE(r.err) << c.style;
    const Layer& l = r.canvas->Layers().at(0).front();
    ASSERT_TRUE(l.text) << c.style;
    std::string file;
    double size = 0;
    l.text->WalkSpans([&](double, double, const TextSpan& span) {
      file = span.Face->Font->SFNT().Name(6).value_or("");
      size = span.Face->Size;
    });
    const std::string want = std::string(c.fontFile).substr(0, std::string(c.fontFile).size() - 4);
    EXPECT_EQ(file, want) << c.style;
    EXPECT_NEAR(size, c.size, 1e-9) << c.style;
  }
  // As a presentation attribute too.
  Json j = ReplaySVG(R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100"><text y="50" font="25px DejaVu Sans">Hi</text></svg>)~");
  EXPECT_NEAR(j["layers"][0]["size"].get<double>(), 25, 1e-9);
}

TEST(SVGReaderTest, CharactersTheFontLacksTakeAnotherFace) {
  // DejaVu Sans has no ideographs: they are cut into a run of their own in
  // a face that has them; the Latin letters stay in DejaVu Sans.
  SVGResult r = ParseSVG(R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100"><text y="50" font-family="DejaVu Sans">Ab &#x65E5;&#x672C;c</text></svg>)~");
  ASSERT_FALSE(r.err);
  std::vector<std::pair<std::string, std::string>> runs;  // text, font file name
  for (const Layer& l : r.canvas->Layers().at(0)) {
    if (!l.text) continue;
    l.text->WalkSpans([&](double, double, const TextSpan& span) {
      runs.emplace_back(span.Text, span.Face->Font->SFNT().Name(6).value_or(""));
    });
  }
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], (std::pair<std::string, std::string>{"Ab ", "DejaVuSans"}));
  EXPECT_EQ(runs[1].first, "\u65E5\u672C");
  EXPECT_NE(runs[1].second, "DejaVuSans");
  EXPECT_EQ(runs[2], (std::pair<std::string, std::string>{"c", "DejaVuSans"}));
  // Each glyph drawn, none the missing-glyph box.
  for (const Layer& l : r.canvas->Layers().at(0)) {
    if (!l.text) continue;
    l.text->WalkSpans([&](double, double, const TextSpan& span) {
      for (const text::Glyph& g : span.Glyphs) EXPECT_NE(g.ID, 0) << span.Text;
    });
  }
  // A character no installed face has stays in the family's face.
  Json j = ReplaySVG(R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100"><text y="50" font-family="DejaVu Sans">a&#xF0000;b</text></svg>)~");
  ASSERT_EQ(j["layers"].size(), 1u);
}

TEST(SVGReaderTest, CrispEdgesMarkThePathsDrawn) {
  // Inherited; optimizeSpeed too; auto and geometricPrecision undo it;
  // text, even stroked, keeps its smoothing.
  SVGResult r = ParseSVG(R"~(<svg width="10" height="10"><rect width="1" height="1"/>
    <g shape-rendering="crispEdges"><rect width="1" height="1"/><circle r="1" stroke="red"/>
      <rect width="1" height="1" style="shape-rendering:auto"/>
      <text y="5" stroke="blue" font-family="DejaVu Sans">a</text></g>
    <rect width="1" height="1" style="shape-rendering:optimizeSpeed"/></svg>)~");
  ASSERT_FALSE(r.err) << r.err->Message();
  std::vector<bool> crisp;
  for (const Layer& l : r.canvas->Layers().at(0)) {
    if (l.path) crisp.push_back(l.style.Crisp);
  }
  EXPECT_EQ(crisp, (std::vector<bool>{false, true, true, false, false, true}));
}

TEST(SVGReaderTest, StrokedTextAndRightToLeftAnchors) {
  // A stroked run draws its glyph outlines after the glyphs, in the run's
  // stroke and width, with no fill.
  SVGResult r = ParseSVG(R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100"><text x="10" y="50" font-family="DejaVu Sans" font-size="20" stroke="red" stroke-width="2">H<tspan stroke="none">H</tspan></text></svg>)~");
  ASSERT_FALSE(r.err);
  const std::vector<Layer>& l = r.canvas->Layers().at(0);
  ASSERT_EQ(l.size(), 3u);
  ASSERT_TRUE(l[0].text);
  ASSERT_TRUE(l[1].path);
  ASSERT_TRUE(l[2].text);
  EXPECT_FALSE(l[1].style.HasFill());
  EXPECT_EQ(l[1].style.Stroke.Color, (RGBA{255, 0, 0, 255}));
  EXPECT_NEAR(l[1].style.StrokeWidth, 2, 1e-9);
  // The outline covers the glyph: from x 10 up to the second H, and above
  // the baseline in the drawing's space.
  const Rect b = Bounds(*l[1].path).Transform(l[1].m);
  EXPECT_GT(b.X0, 9);
  EXPECT_LT(b.X1, l[2].m[0][2] + 1);
  EXPECT_GT(b.Y1 - b.Y0, 10);

  // direction rtl: start anchors the right end, end the left one.
  Json j = ReplaySVG(R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100"><text x="90" y="20" direction="rtl">Hi</text><text x="10" y="40" style="direction:rtl" text-anchor="end">Hi</text><text x="90" y="60" text-anchor="end">Hi</text></svg>)~");
  ASSERT_EQ(j["layers"].size(), 3u);
  auto right = [&](size_t i) { return j["layers"][i]["m"][2].get<double>() + j["layers"][i]["bounds"][2].get<double>(); };
  EXPECT_NEAR(right(0), right(2), 1e-9);
  EXPECT_NEAR(j["layers"][1]["m"][2].get<double>(), 10, 1e-9);
}

TEST(SVGReaderTest, TextPlacement) {
  // Per-character lists: x, y, dx, dy and rotate place characters one by
  // one, the innermost element's value first; characters without a value
  // stay in one run.
  Json j = ReplaySVG(R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100"><text x="10 30" y="50" dy="0 5" rotate="0 0 90">abcd<tspan x="70">e</tspan></text></svg>)~");
  ASSERT_EQ(j["layers"].size(), 5u);
  EXPECT_EQ(j["layers"][0]["text"], "a");
  EXPECT_EQ(j["layers"][1]["text"], "b");
  EXPECT_EQ(j["layers"][2]["text"], "c");
  EXPECT_EQ(j["layers"][3]["text"], "d");
  EXPECT_EQ(j["layers"][4]["text"], "e");
  auto m = [&](size_t i, size_t k) { return j["layers"][i]["m"][k].get<double>(); };
  EXPECT_NEAR(m(0, 2), 10, 1e-9);
  EXPECT_NEAR(m(1, 2), 30, 1e-9);
  EXPECT_NEAR(m(1, 5) - m(0, 5), -5, 1e-9);  // dy 5, canvas y up
  EXPECT_NEAR(m(2, 0), 0, 1e-9);               // turned a quarter
  EXPECT_NEAR(m(4, 2), 70, 1e-9);

  // Vertical lines: wide characters stand upright, centred on the line,
  // and advance one em in a font without vertical metrics (DejaVu Sans);
  // a narrow one is turned a quarter.
  j = ReplaySVG(R"~(<svg width="100mm" height="100mm" viewBox="0 0 100 100"><text x="50" y="10" writing-mode="tb" font-family="DejaVu Sans" font-size="20">&#x25FE;&#x25FE;a</text></svg>)~");
  ASSERT_EQ(j["layers"].size(), 3u);
  for (size_t i : {0, 1}) {
    EXPECT_NEAR(m(i, 0), 1, 1e-9);
    EXPECT_NEAR(m(i, 1), 0, 1e-9);
    const Json& box = j["layers"][i]["bounds"];
    EXPECT_NEAR(m(i, 2) + (box[0].get<double>() + box[2].get<double>()) / 2, 50, 1e-9);
  }
  EXPECT_NEAR(m(1, 5) - m(0, 5), -20, 1e-9);
  EXPECT_NEAR(m(2, 0), 0, 1e-9);
  EXPECT_EQ(j["layers"][2]["text"], "a");

  // letter-spacing and word-spacing add to each advance; text in `a` and
  // tref draws; a tspan is decorated in the decorating element's fill.
  j = ReplaySVG(R"~(<svg width="300mm" height="100mm" viewBox="0 0 300 100"><text id="t" x="0" y="20" font-size="20">ab</text><text x="0" y="50" font-size="20" letter-spacing="10">ab</text><text x="0" y="80" text-decoration="underline" fill="blue">x<a href="#"><tspan fill="red">y</tspan></a><tref href="#t"/></text></svg>)~");
  ASSERT_EQ(j["layers"].size(), 9u);
  EXPECT_EQ(j["layers"][0]["text"], "ab");
  EXPECT_EQ(j["layers"][1]["text"], "a");
  EXPECT_EQ(j["layers"][2]["text"], "b");
  const double bounds = j["layers"][0]["bounds"][2].get<double>() - j["layers"][0]["bounds"][0].get<double>();
  EXPECT_GT(m(2, 2), 10);
  EXPECT_LT(m(2, 2), bounds + 10);
  // Each run over its underline, blue (the text's fill) also under the red
  // tspan; the tref draws the referenced text.
  for (size_t i : {3, 5, 7}) {
    EXPECT_EQ(j["layers"][i]["kind"], "path");
    EXPECT_EQ(j["layers"][i]["fill"], color(0, 0, 255, 255));
  }
  EXPECT_EQ(j["layers"][4]["text"], "x");
  EXPECT_EQ(j["layers"][6]["text"], "y");
  EXPECT_EQ(j["layers"][8]["text"], "ab");
}

TEST(SVGReaderTest, TrefTargets) {
  // A tref draws the character data within any element, markup passed
  // over: of text, and also of elements whose character data the tree
  // keeps no copy of. An empty element gives nothing, its following
  // siblings included.
  const struct {
    const char* defs;
    const char* want;  // the texts drawn, one per layer
  } cases[] = {
      {R"(<text id="x">T<tspan>S</tspan></text>)", "A|TS|B"},
      {R"(<g id="x">Plain<rect width="1" height="1"/>Data</g>)", "A|PlainData|B"},
      {R"(<desc id="x">&amp;&#x41;<![CDATA[<b>]]></desc>)", "A|&A<b>|B"},
      {R"(<g id="x">Out<g>er <text>in</text></g></g>)", "A|Outer in|B"},
      {R"(<rect id="x" width="1" height="1"/>)", "A|B"},
      {R"(<g id="x"/><desc>sibling</desc>)", "A|B"},
      {R"(<g id="x"></g>)", "A|B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.defs);
    const Json j = ReplaySVG(std::string(R"(<svg width="100" height="100"><defs>)") + c.defs +
                             R"(</defs><text y="20">A<tref href="#x"/>B</text></svg>)");
    std::string got;
    for (const Json& l : j["layers"]) got += (got.empty() ? "" : "|") + l["text"].get<std::string>();
    EXPECT_EQ(got, c.want);
  }
}

TEST(SVGReaderTest, TrefRereadsAtMostTheDocument) {
  // Elements referenced by tref are read again at most the document's size
  // in all: of groups nested 40 deep, each referenced, the two outermost
  // (each almost half of the document) are drawn whole, and those past the
  // budget give nothing rather than a part.
  std::string groups, trefs;
  for (int i = 0; i < 40; ++i) groups += "<g id=\"g" + std::to_string(i) + "\">" + static_cast<char>('a' + i % 26);
  for (int i = 0; i < 40; ++i) groups += "</g>";
  for (int i = 0; i < 40; ++i) trefs += "<tref href=\"#g" + std::to_string(i) + "\"/>";
  const Json j = ReplaySVG("<svg width=\"100\" height=\"100\"><defs>" + groups + "</defs><text y=\"20\">" + trefs + "</text></svg>");
  std::string got;
  for (const Json& l : j["layers"]) got += l["text"].get<std::string>();
  std::string all;
  for (int i = 0; i < 40; ++i) all += static_cast<char>('a' + i % 26);
  EXPECT_EQ(got, all + all.substr(1));
}

TEST(SVGReaderTest, SmallCapsAndRootFontSize) {
  // Small capitals: lower-case letters as capitals at 0.7 of the size, cut
  // into runs where the size changes; capitals, digits and spaces stand.
  Json j = ReplaySVG(R"(<svg width="300" height="100"><text y="50" font-size="40" font-family="DejaVu Sans" font-variant="small-caps">Ab 1é</text></svg>)");
  ASSERT_EQ(j["layers"].size(), 4u);
  const char* texts[] = {"A", "B", " 1", "\xc3\x89"};
  const double sizes[] = {40, 28, 40, 28};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(j["layers"][i]["text"], texts[i]);
    EXPECT_NEAR(j["layers"][i]["size"].get<double>(), sizes[i], 1e-9) << i;
  }
  // The root's width and height count in its own font size, which rem
  // counts in too; em on the root counts in the initial 16px.
  for (const auto& [root, w] : std::vector<std::pair<std::string, double>>{
           {R"(width="15em" height="1em" font-size="20")", 300},
           {R"(width="15em" height="1em" style="font-size:2em")", 480},
           {R"(width="10ex" height="1em" font-size="150%")", 120},
           {R"(width="10rem" height="1em" font-size="10")", 100},
           {R"(width="15em" height="1em")", 240}}) {
    SCOPED_TRACE(root);
    j = ReplaySVG("<svg " + root + "/>");
    EXPECT_NEAR(j["W"].get<double>(), w * 25.4 / 96, 1e-9);
  }
}

TEST(SVGReaderTest, Encodings) {
  // The declared encoding is honoured; an unknown one is refused plainly.
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><svg width=\"10\" height=\"10\"><text>caf\xe9</text></svg>";
  Json j = ReplaySVG(latin1);
  ASSERT_EQ(j["layers"].size(), 1u);
  EXPECT_EQ(j["layers"][0]["text"], "caf\xc3\xa9");
  j = ReplaySVG("<?xml version='1.0' encoding='windows-1252'?><svg width='10' height='10'><text>\x80</text></svg>");
  ASSERT_EQ(j["layers"].size(), 1u);
  EXPECT_EQ(j["layers"][0]["text"], "\xe2\x82\xac");
  std::string utf16 = "\xff\xfe";
  for (char c : std::string("<svg width='10' height='10'><text>\xe9</text></svg>")) utf16 += {c, '\0'};
  j = ReplaySVG(utf16);
  ASSERT_EQ(j["layers"].size(), 1u);
  EXPECT_EQ(j["layers"][0]["text"], "\xc3\xa9");
  EXPECT_EQ(SVGFailure("<?xml version=\"1.0\" encoding=\"x-unknown\"?><svg/>"), "unsupported encoding \"x-unknown\"");
  EXPECT_NE(SVGFailure("<?xml version=\"1.0\" encoding=\"us-ascii\"?><svg>\xe9</svg>").find("not valid us-ascii text at byte"),
            std::string::npos);
  // The text read as UTF-8 says so in its declaration.
  const base::Result<std::string> text = SVGToUTF8(latin1);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
}

TEST(SVGReaderTest, ReferencesConditionsAndColours) {
  struct Case {
    const char* name;
    const char* body;
    std::vector<Json> fills;
  } cases[] = {
      {"the first of equal ids", R"~(<defs><rect id="r" width="5" height="5" fill="green"/><rect id="r" width="5" height="5" fill="red"/></defs><use href="#r"/>)~",
       {color(0, 128, 0, 255)}},
      {"a switch's chosen child with display:none draws nothing", R"~(<switch><rect width="5" height="5" display="none"/><rect width="5" height="5" fill="red"/></switch>)~",
       {}},
      {"a switch passes over failing conditions", R"~(<switch><rect width="5" height="5" requiredExtensions="x"/><rect width="5" height="5" fill="blue"/></switch>)~",
       {color(0, 0, 255, 255)}},
      {"numbers and percentages mixed are no colour", R"~(<rect width="5" height="5" fill="blue"/><rect width="5" height="5" fill="blue" style="fill:rgba(0, 50%, 0, 0.5)"/>)~",
       {color(0, 0, 255, 255), color(0, 0, 255, 255)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json j = ReplaySVG(std::string(R"~(<svg width="10" height="10">)~") + c.body + "</svg>");
    ASSERT_EQ(j["layers"].size(), c.fills.size());
    for (size_t i = 0; i < c.fills.size(); ++i) EXPECT_EQ(j["layers"][i]["fill"], c.fills[i]);
  }

  // font-weight bolder and lighter step from the parent's weight: 800
  // lighter is 700 (bold), 600 lighter 400, 400 bolder 700, 700 bolder 900.
  struct Weight {
    const char* parent;
    const char* own;
    bool bold;
  } weights[] = {{"800", "lighter", true}, {"600", "lighter", false}, {"400", "bolder", true},
                 {"700", "bolder", true}, {"400", "lighter", false}};
  for (const Weight& w : weights) {
    SCOPED_TRACE(std::string(w.parent) + " " + w.own);
    SVGResult r = ParseSVG(std::string(R"~(<svg width="100" height="100"><g font-weight=")~") + w.parent +
                           R"~("><text y="50" font-family="DejaVu Sans" font-weight=")~" + w.own + R"~(">A</text></g></svg>)~");
    ASSERT_FALSE(r.err);
    FontStyle style;
    r.canvas->Layers().at(0).front().text->WalkSpans([&](double, double, const TextSpan& span) { style = span.Face->Style; });
    EXPECT_EQ(style.Weight() >= FontBold.Weight(), w.bold);
  }
}

TEST(SVGReaderTest, TranslucentGroupsCompositeAsOne) {
  // One group layer: its content the two squares whole with their own
  // opacity; its fallback both carrying the group's opacity, the lower
  // square cut where the upper one covers it.
  SVGResult r = ParseSVG(R"~(<svg width="200" height="200"><g opacity="0.5"><rect x="20" y="20" width="120" height="120" fill="blue"/><rect x="60" y="60" width="120" height="120" fill="blue"/></g></svg>)~");
  ASSERT_FALSE(r.err);
  ASSERT_EQ(r.canvas->Layers().at(0).size(), 1u);
  const Layer& g = r.canvas->Layers().at(0)[0];
  ASSERT_TRUE(g.group);
  EXPECT_EQ(g.group->opacity, 0.5);
  ASSERT_EQ(g.group->content.size(), 2u);
  EXPECT_TRUE(ContainsPoint(*g.group->content[0].path, 100, 100, NonZero));
  EXPECT_EQ(g.group->content[0].style.Fill.Color.A, 255);
  EXPECT_EQ(g.group->content[1].style.Fill.Color.A, 255);
  const std::vector<Layer>& layers = g.group->fallback;
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_TRUE(ContainsPoint(*layers[0].path, 30, 30, NonZero));
  EXPECT_FALSE(ContainsPoint(*layers[0].path, 100, 100, NonZero));
  EXPECT_TRUE(ContainsPoint(*layers[1].path, 100, 100, NonZero));
  EXPECT_EQ(layers[0].style.Fill.Color.A, 128);
  EXPECT_EQ(layers[1].style.Fill.Color.A, 128);

  // A translucent paint inside covers nothing: both stay whole.
  r = ParseSVG(R"~(<svg width="200" height="200"><g opacity="0.5"><rect x="20" y="20" width="120" height="120" fill="blue"/><rect x="60" y="60" width="120" height="120" fill="blue" fill-opacity="0.5"/></g></svg>)~");
  ASSERT_FALSE(r.err);
  EXPECT_TRUE(ContainsPoint(*r.canvas->Layers().at(0)[0].group->fallback[0].path, 100, 100, NonZero));

  r = ParseSVG(R"~(<svg width="100" height="100"><rect x="20" y="20" width="60" height="60" fill="red" stroke="blue" stroke-width="10" opacity="0.5"/></svg>)~");
  ASSERT_FALSE(r.err);
  ASSERT_TRUE(r.canvas->Layers().at(0)[0].group);
  const std::vector<Layer>& shape = r.canvas->Layers().at(0)[0].group->fallback;
  ASSERT_EQ(shape.size(), 2u);
  // The fill is left inside the stroke's inner edge.
  EXPECT_TRUE(ContainsPoint(*shape[0].path, 50, 50, NonZero));
  EXPECT_FALSE(ContainsPoint(*shape[0].path, 22, 50, NonZero));
}

TEST(SVGReaderTest, GroupLayersNestAndTakeTheirOpacityBack) {
  // The inner group's content has its own opacity only (fill-opacity .5);
  // the outer group's fallback is what the flat emulation gives: every
  // paint carrying .5 × .5.
  SVGResult r = ParseSVG(R"~(<svg width="100" height="100"><g opacity="0.5"><rect width="60" height="60" fill="#00f"/>)~"
                         R"~(<g opacity="0.5"><rect x="40" y="40" width="60" height="60" fill="red" fill-opacity="0.5"/><rect x="50" width="50" height="50" fill="lime"/></g></g></svg>)~");
  ASSERT_FALSE(r.err);
  const Layer& outer = r.canvas->Layers().at(0).at(0);
  ASSERT_TRUE(outer.group);
  ASSERT_EQ(outer.group->content.size(), 2u);
  EXPECT_EQ(outer.group->content[0].style.Fill.Color, (RGBA{0, 0, 255, 255}));
  const Layer& inner = outer.group->content[1];
  ASSERT_TRUE(inner.group);
  EXPECT_EQ(inner.group->opacity, 0.5);
  ASSERT_EQ(inner.group->content.size(), 2u);
  EXPECT_EQ(inner.group->content[0].style.Fill.Color.A, 128);
  EXPECT_EQ(inner.group->content[1].style.Fill.Color.A, 255);
  // The inner fallback is drawn on the outer group's layer when a renderer
  // declines the inner group alone: it carries the inner opacity only.
  ASSERT_EQ(inner.group->fallback.size(), 2u);
  EXPECT_EQ(inner.group->fallback[0].style.Fill.Color.A, 64);
  EXPECT_EQ(inner.group->fallback[1].style.Fill.Color.A, 128);
  ASSERT_EQ(outer.group->fallback.size(), 3u);
  for (const Layer& l : outer.group->fallback) {
    EXPECT_FALSE(l.group);
    const RGBA c = l.style.Fill.Color;
    EXPECT_EQ(c.A, c.B > 0 ? 128 : c.R > 0 ? 32 : 64) << l.path->ToSVG();
  }

  // A clip path cuts content and fallback alike; a group of one plain
  // shape, or one with a blended shape, keeps the flat form.
  r = ParseSVG(R"~(<svg width="100" height="100"><clipPath id="c"><rect width="50" height="100"/></clipPath>)~"
               R"~(<g clip-path="url(#c)"><g opacity="0.5"><rect width="80" height="80" fill="red"/><rect x="20" y="20" width="80" height="80" fill="blue"/></g></g>)~"
               R"~(<rect opacity="0.5" width="10" height="10"/><g opacity="0.5"><rect width="10" height="10"/><rect width="10" height="10" style="mix-blend-mode:multiply"/></g></svg>)~");
  ASSERT_FALSE(r.err);
  const std::vector<Layer>& list = r.canvas->Layers().at(0);
  ASSERT_EQ(list.size(), 4u);
  ASSERT_TRUE(list[0].group);
  for (const auto* part : {&list[0].group->content, &list[0].group->fallback}) {
    for (const Layer& l : *part) {
      const Rect b = l.Bounds().Transform(l.m);
      EXPECT_LE(b.X1, 50 * 25.4 / 96 + 1e-6);
    }
  }
  EXPECT_FALSE(list[1].group);
  EXPECT_FALSE(list[2].group);
  EXPECT_FALSE(list[3].group);
}

TEST(SVGReaderTest, MarkersCarryTheOpacityOfTheirElement) {
  SVGResult r = ParseSVG(R"~(<svg width="100" height="100"><marker id="m" markerWidth="4" markerHeight="4"><rect width="4" height="4" fill="red"/></marker>)~"
                         R"~(<path opacity="0.5" d="M10 10H90" stroke="blue" marker-end="url(#m)"/></svg>)~");
  ASSERT_FALSE(r.err);
  const Layer& g = r.canvas->Layers().at(0).at(0);
  ASSERT_TRUE(g.group);
  ASSERT_EQ(g.group->content.size(), 2u);
  EXPECT_EQ(g.group->content[1].style.Fill.Color, (RGBA{255, 0, 0, 255}));
  ASSERT_EQ(g.group->fallback.size(), 2u);
  EXPECT_EQ(g.group->fallback[1].style.Fill.Color.A, 128);
}

}  // namespace
}  // namespace folivant::canvas

namespace folivant::canvas {
namespace {

// Damaged documents: every mutation of a rich seed ends in a canvas or an
// error, never a crash (run it in the asan preset).
TEST(SVGReaderTest, DamagedDocumentsNeverCrash) {
  const std::string seed =
      R"~(<svg width="100" height="100" viewBox="0 0 50 50"><style>g > rect.a{fill:red} [lang|=en]{stroke:blue}</style>)~"
      R"~(<defs><linearGradient id="g" x1="0%"><stop offset="50%" stop-color="#f00" stop-opacity=".5"/></linearGradient>)~"
      R"~(<radialGradient id="r" fx="10%"><stop/></radialGradient><pattern id="h" width="4" height="4" patternTransform="rotate(45)"><line stroke="currentColor" stroke-width="2"/></pattern>)~"
      R"~(<marker id="m" orient="auto-start-reverse" viewBox="0 0 10 10" markerWidth="6" markerHeight="6" refX="center" refY="bottom"><path d="M0 0L10 5L0 10z" fill="url(#g)"/></marker></defs>)~"
      R"~(<g transform="translate(5 5) rotate(10) skewX(5)" fill="url(#r)"><rect class="a" width="10" height="10" rx="2"/>)~"
      R"~(<polyline points="0,0 10,10 20,0 30,10" stroke="red" stroke-dasharray="2 1" stroke-linejoin="miter-clip" stroke-miterlimit="2" marker-start="url(#m)" marker-mid="url(#m)" marker-end="url(#m)"/>)~"
      R"~(<circle r="3" fill="url(#h)" color="blue"/><path d="M0 0a5 5 0 1 1 10 0q5 5 10 0z" stroke="url(#g)"/></g></svg>)~";
  const std::string seed2 =
      R"~(<svg width="48" height="24" viewBox="0,0 32 16" preserveAspectRatio="xMaxYMin slice"><style><![CDATA[.a{fill:currentColor;color:hsl(30,80%,40%)} #b{stroke:rgba(0,0,255,.5)!important}]]></style>)~"
      R"~(<linearGradient id="s"><stop offset="0" style="stop-color:#f00;stop-opacity:.5"/><stop offset="1" stop-color="#00f"/></linearGradient>)~"
      R"~(<linearGradient id="g" href="#s" gradientTransform="rotate(30 .5 .5)" x2="1"/><radialGradient id="r" href="#g" gradientUnits="userSpaceOnUse" cx="8" r="6" fx="60" gradientTransform="scale(1.5 1)"/>)~"
      R"~(<clipPath id="c" clipPathUnits="objectBoundingBox"><circle cx=".5" cy=".5" r=".4" clip-rule="evenodd"/><use href="#p"/></clipPath>)~"
      R"~(<symbol id="y" viewBox="0 0 4 4"><rect width="4" height="4" rx="1" ry="2" class="a"/><use href="#y"/></symbol>)~"
      R"~(<g opacity=".5" clip-path="url(#c)"><rect id="b" width="16" height="16" fill="url(#g)" stroke="url(#r)" stroke-width="2" stroke-dasharray="1,2"/></g>)~"
      R"~(<use href="#y" x="16" width="8" height="8"/><use href="#u" id="u"/><svg x="2" width="5" viewBox="0 0 1 1"><circle r="1"/></svg>)~"
      R"~(<path id="p" d="M1 1L5 1 5 5Z M2 2 X" fill-rule="evenodd" fill="url(#missing) transparent" stroke="url(#s) #0a0"/>)~"
      R"~(<text x="2 3" y="14" font-size="1.5ex">a<tspan dx="1" fill="#0a08">b</tspan><tspan x="10">c</tspan></text></svg>)~";
  const std::string pieces[] = {"<", ">", "/>", "\"", "=", std::string(1, '\0'), "url(#", "%", "e999", "href=\"#", "<use ",
                                "</g>", "<defs>", "</defs>", "<style>", "{", "}", "(", ")", "&", "\xff"};
  uint64_t state = 42;
  auto next = [&](uint64_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>((state >> 33) % n);
  };
  for (int round = 0; round < 600; ++round) {
    std::string doc = round % 2 ? seed2 : seed;
    for (int k = 0, n = 1 + static_cast<int>(next(6)); k < n; ++k) {
      const size_t pos = next(doc.size() + 1);
      switch (next(3)) {
        case 0: doc.insert(pos, pieces[next(std::size(pieces))]); break;
        case 1: doc.erase(pos, 1 + next(12)); break;
        default: doc.insert(pos, doc.substr(next(doc.size() + 1), next(40))); break;
      }
    }
    SCOPED_TRACE(doc);
    SVGResult r = ParseSVG(doc);
    EXPECT_TRUE(r.err || r.canvas);
  }
}

}  // namespace
}  // namespace folivant::canvas
