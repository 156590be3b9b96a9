/*
 * Drives the SVG importer end to end with small documents written as strings, and checks the
 * resulting elements or the exact refusal text. Most tests go through run or refusal, which call
 * Import with one shared font index, and mm wraps a body in a document where one unit is one
 * millimetre. Other tests call the inner steps directly: lengths, metrics, colours and path
 * commands. The last one pins the behaviour of the drawing engine's reader on which the importer's
 * scaling and y flip depend.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "base/float_format.h"
#include "base/json_value.h"
#include "canvas/geom/path_queries.h"
#include "canvas/svg/svg_reader.h"
#include "fontpkg/index.h"
#include "models/models_json.h"
#include "svgimport/svgimport.h"
#include "svgimport/svgimport_p.h"

namespace folivant::svgimport {
namespace {

// Built on first use and then shared, so the folder is not indexed again for each document. Tests
// with live text need the DejaVu fonts in this folder.
fontpkg::FontIndex& dejavu() {
  static fontpkg::FontIndex index(std::vector<std::filesystem::path>{"/usr/share/fonts/truetype/dejavu"});
  return index;
}

base::Result<std::vector<models::Element>> run(std::string_view doc) { return Import(doc, {&dejavu()}); }

// Success comes back as text too, such as "(1 elements)", so one string comparison covers both
// outcomes and a surprise shows either the count or the message.
std::string refusal(std::string_view doc) {
  auto r = run(doc);
  if (r) return "(" + std::to_string(r->size()) + " elements)";
  return r.error().Message();
}

// A document of w × h millimetres with a matching viewBox (one unit per mm).
std::string mm(double w, double h, std::string_view body, std::string_view extra = "") {
  // The same two strings go into the size and the viewBox, so the aspect ratios agree. The extra
  // text lands inside the root tag and must bring its own leading space.
  const std::string sw = base::FormatFloatV(w), sh = base::FormatFloatV(h);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + sw + "mm\" height=\"" + sh + "mm\" viewBox=\"0 0 " +
         sw + " " + sh + "\"" + std::string(extra) + ">" + std::string(body) + "</svg>";
}

// Joins the command letters, so a whole path can be compared as one short string.
std::string ops(const models::Element& e) {
  std::string s;
  for (const auto& c : e.PathCommands) s += c.Op;
  return s;
}

TEST(Import, OneRectangle) {
  auto r = run(mm(210, 297, "<rect x=\"10\" y=\"20\" width=\"20\" height=\"30\"/>"));
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->size(), 1u);
  const models::Element& e = (*r)[0];
  // The rectangle sits at (10, 20) in the document, but it is the only artwork, so its own corner
  // becomes the origin.
  EXPECT_EQ(e.Position.X, 0);
  EXPECT_EQ(e.Position.Y, 0);
  EXPECT_NEAR(e.Size.Width, 20, 1e-9);
  EXPECT_NEAR(e.Size.Height, 30, 1e-9);
  EXPECT_EQ(e.Name, "SVG Path 1");
  EXPECT_EQ(e.ZIndex, 1);
  EXPECT_EQ(e.Type, "shape");
  EXPECT_EQ(e.ShapeType, "custom");
  EXPECT_EQ(e.FillRule, "non_zero");
  EXPECT_TRUE(e.Visible);
  // A version 4 UUID in lower case: the third group starts with 4 and the fourth with 8, 9, a or
  // b.
  EXPECT_TRUE(std::regex_match(e.ID, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << e.ID;
  // Only three lines are drawn, since the close command makes the fourth side.
  EXPECT_EQ(ops(e), "MLLLZ");
  // Commands are relative to the element's corner, y down.
  ASSERT_EQ(e.PathCommands[0].Pts.size(), 2u);
  EXPECT_NEAR(e.PathCommands[0].Pts[0], 0, 1e-9);
  EXPECT_NEAR(e.PathCommands[0].Pts[1], 0, 1e-9);
  // Index 2 is the second line, which ends at the corner opposite the start: the full width and
  // height.
  EXPECT_NEAR(e.PathCommands[2].Pts[0], 20, 1e-9);
  EXPECT_NEAR(e.PathCommands[2].Pts[1], 30, 1e-9);
  // No paint is given, so this is SVG's initial black fill without a stroke.
  EXPECT_EQ(e.Style.FillColor, "#000000");
  EXPECT_EQ(e.Style.StrokeColor, "transparent");
  EXPECT_EQ(e.Style.StrokeWidth, 0);
  const base::Json j = models::ElementToJson(e);
  // The JSON keys mix two spellings, shape_type beside zIndex, and all of them are pinned here.
  EXPECT_EQ(j["shape_type"], "custom");
  EXPECT_EQ(j["fill_rule"], "non_zero");
  EXPECT_EQ(j["zIndex"], 1);
  EXPECT_EQ(j["name"], "SVG Path 1");
}

TEST(Import, PositionsAreRelativeToTheArtwork) {
  auto r = run(mm(210, 297,
                  "<rect x=\"10\" y=\"20\" width=\"20\" height=\"30\"/>"
                  "<rect x=\"40\" y=\"25\" width=\"5\" height=\"5\" fill=\"red\"/>"));
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_NEAR((*r)[0].Position.X, 0, 1e-9);
  // The shared corner is (10, 20), so the second rectangle at (40, 25) lands at (30, 5).
  EXPECT_NEAR((*r)[1].Position.X, 30, 1e-9);
  EXPECT_NEAR((*r)[1].Position.Y, 5, 1e-9);
  EXPECT_EQ((*r)[1].Name, "SVG Path 2");
  EXPECT_EQ((*r)[1].ZIndex, 2);
  EXPECT_EQ((*r)[1].Style.FillColor, "#ff0000");
}

TEST(Import, Refusals) {
  // A body that imports cleanly by itself, for cases where the refusal must come from something
  // else.
  const std::string rect = "<rect width=\"5\" height=\"5\"/>";
  // Messages are compared whole, so changing a wording in the importer means changing it here.
  // Some cases look harmless on purpose: url( inside a title, or an rx of 2 beside an ry of 2.0,
  // is refused although the drawing would not change. The viewport cases use 0.002 because 0.001
  // is still within the tolerance.
  struct Case {
    std::string doc;
    std::string want;
  } cases[] = {
      {"", "SVG must be between 1 byte and 8 MiB"},
      {std::string(kMaxImportBytes + 1, ' '), "SVG must be between 1 byte and 8 MiB"},
      {mm(10, 10, "<image/>"), "SVG <image> is not editable as a path; convert it to paths first"},
      {"<!DOCTYPE svg [<!ELEMENT svg ANY>]>" + mm(10, 10, rect), "SVG document declarations are unsupported"},
      {mm(10, 10, "<rect width=\"1\" height=\"1\" opacity=\"0.8\"/>"),
       "SVG opacity is not editable as a path; remove or flatten it first"},
      {mm(10, 10, "<rect width=\"1\" height=\"1\" fill=\"notacolor\"/>"),
       "SVG paint is unsupported; use a hex, rgb, or supported named color"},
      {"<svg width=\"100mm\" height=\"100mm\" viewBox=\"0 0 200 100\">" + rect + "</svg>",
       "SVG viewport and viewBox aspect ratios differ; make them match or set preserveAspectRatio=\"none\" before "
       "import"},
      {"<svg width=\"100mm\" height=\"100mm\" viewBox=\"0 0 200 100\" preserveAspectRatio=\"xMidYMid slice\">" + rect +
           "</svg>",
       "SVG viewport and viewBox aspect ratios differ; make them match or set preserveAspectRatio=\"none\" before "
       "import"},
      {mm(10, 10, "<path d=\"M1 1H4\" stroke=\"red\" transform=\"scale(2,1)\"/>"),
       "SVG stroke uses a non-uniform or sheared transform; outline the stroke before import"},
      {mm(10, 10, "<path d=\"M1 1H4\" stroke=\"red\" transform=\"skewX(10)\"/>"),
       "SVG stroke uses a non-uniform or sheared transform; outline the stroke before import"},
      {mm(10, 10, "<path d=\"M1 1H4\" stroke=\"red\" stroke-miterlimit=\"0.5\"/>"),
       "SVG stroke-miterlimit must be a finite number from 1 to 1000"},
      {mm(10, 10, "<path d=\"M1 1H4V4\" stroke=\"red\" stroke-linejoin=\"miter-clip\"/>"),
       "SVG miter-clip stroke join must be outlined before import"},
      {mm(10, 10, "<path d=\"M1 1H4V4\" stroke=\"red\" stroke-linejoin=\"arcs\"/>"),
       "SVG stroke join is unsupported for editable import"},
      {"<?xml-stylesheet href=\"a.css\"?>" + mm(10, 10, rect),
       "SVG processing instructions are unsupported; inline external styles first"},
      {mm(10, 10, "<svg/>"), "nested SVG viewports must be flattened before import"},
      {mm(10, 10, "<path href=\"#a\"/>"), "SVG links and event handlers are unsupported; embed and outline artwork first"},
      {mm(10, 10, "<path onclick=\"a()\"/>"),
       "SVG links and event handlers are unsupported; embed and outline artwork first"},
      {mm(10, 10, "<title>url(</title>" + rect), "SVG gradient or pattern paint is not editable as a flat-color path"},
      {mm(10, 10, "<title>@import</title>" + rect),
       "SVG external CSS imports are unsupported; inline the artwork styles first"},
      {mm(10, 10, "<rect width=\"5\" height=\"5\" rx=\"2\" ry=\"2.0\"/>"),
       "SVG rectangles with unequal rx and ry corner radii must be converted to paths before import"},
      {mm(10, 10, "<path d=\"M0 0H1V1Z\" fill-rule=\"evenodd\"/>"),
       "SVG fill-rule is unsupported for editable import; outline the path first"},
      {"<svg width=\"-5\" height=\"5\">" + rect + "</svg>",
       "SVG width and height must use px, mm, cm, in, pt, pc, or q units"},
      {"<svg width=\"0\" height=\"5\">" + rect + "</svg>", "SVG width and height must be positive"},
      {"<svg width=\"50%\" height=\"5\">" + rect + "</svg>",
       "SVG width and height must use px, mm, cm, in, pt, pc, or q units"},
      {"<svg width=\"5mm\">" + rect + "</svg>", "SVG needs a viewBox or explicit positive width and height"},
      {mm(5000.001, 10, rect), "SVG needs finite, positive dimensions no larger than 5000 mm"},
      {mm(10, 10, "<rect x=\"-0.002\" width=\"5\" height=\"5\"/>"),
       "SVG artwork extends outside its viewport; clip or resize the paths before import"},
      {mm(10, 10, "<rect width=\"5\" height=\"10.002\"/>"),
       "SVG artwork extends outside its viewport; clip or resize the paths before import"},
      {mm(10, 10, "<tspan/>"), "SVG <tspan> must be inside <text>"},
      {mm(10, 10, "<style>rect{fill:red}</style><text font-family=\"DejaVu Sans\" font-size=\"3\">A</text>"),
       "SVG live text with a stylesheet must be converted to paths before editable import"},
      {mm(10, 10, "<path d=\"M1 1H4\" fill=\"none\"/><rect width=\"5\" height=\"5\" fill=\"none\"/>"),
       "SVG contains no visible paths to import"},
      {mm(10, 10, "<g/>"), "SVG contains no visible paths to import"},
      {mm(10, 10, "<text font-family=\"X\" font-size=\"3\">A</text>"),
       "SVG text font \"X\" is unavailable; install the requested face or convert text to paths"},
      // The first path refusal stops the conversion.
      {mm(10, 10, "<rect x=\"20\" width=\"1\" height=\"1\"/><path d=\"M1 1H4\" stroke=\"red\" transform=\"scale(2,1)\"/>"),
       "SVG artwork extends outside its viewport; clip or resize the paths before import"},
  };
  for (const Case& c : cases) {
    // Cut short because one of the documents is larger than 8 MiB.
    SCOPED_TRACE(c.doc.substr(0, 200));
    EXPECT_EQ(refusal(c.doc), c.want);
  }
}

TEST(Import, LimitsAtTheEdge) {
  // Exactly 8 MiB is read (white space after the root).
  std::string doc = mm(10, 10, "<rect width=\"5\" height=\"5\"/>");
  // The limit itself is allowed, since Import refuses only sizes above it.
  doc.resize(kMaxImportBytes, ' ');
  EXPECT_EQ(refusal(doc), "(1 elements)");
  // Arcs become several cubics each: the collector counts the commands again.
  // 1000 paths of 31 commands pass the preflight; their 30 semicircles make
  // at least 60 cubics each.
  std::string arcs = "<path d=\"M0 5";
  // Each round adds two semicircles, out and back between (0, 5) and (10, 5). With radius 5 they
  // just fill the 10 by 10 viewport, so the viewport test does not refuse them first.
  for (int i = 0; i < 15; ++i) arcs += " A5 5 0 1 1 10 5 A5 5 0 1 1 0 5";
  arcs += "\"/>";
  std::string body;
  for (int i = 0; i < 1000; ++i) body += arcs;
  // The text holds 1000 * 31 = 31000 commands, below the limit. With arcs replaced a path has at
  // least 61, so the total would pass 61000 and the collector stops on the way.
  EXPECT_EQ(refusal(mm(10, 10, body)), "SVG exceeds the 50000 path-command limit");
  // Text coordinates up to 1e9 user units are read.
  EXPECT_EQ(outlineText(mm(10, 10, "<text x=\"1e9\" font-family=\"DejaVu Sans\" font-size=\"3\">A</text>"), &dejavu())
                .has_value(),
            true);
}

// Results are compared exactly, not within a tolerance. 96px gives 25.399999999999995 only when
// the product is taken before the division, so reordering the arithmetic in lengthMM breaks this
// test.
TEST(Import, Lengths) {
  struct Case {
    const char* text;
    double mm;
  } cases[] = {
      {"100", 26.458333333333332}, {"6pc", 25.399999999999995}, {"96px", 25.399999999999995},
      {"1in", 25.4},               {"72pt", 25.4},              {"2.54cm", 25.4},
      {"25.4mm", 25.4},            {"101.6q", 25.4},            {" 10MM ", 10},
      {"+1e1mm", 10},              {".5in", 12.7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = lengthMM(c.text);
    ASSERT_TRUE(v) << v.error().Message();
    EXPECT_EQ(*v, c.mm);
  }
  // These fail the length pattern. Space around a length is trimmed, but the space inside "1 mm"
  // is not.
  for (const char* bad : {"-5", "50%", "1em", "", "1 mm", "inf"}) {
    SCOPED_TRACE(bad);
    auto v = lengthMM(bad);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().Message(), "SVG width and height must use px, mm, cm, in, pt, pc, or q units");
  }
  // These match the pattern and fail on the value: two are zero and 1e999 is beyond the range of a
  // double.
  for (const char* bad : {"0", "0mm", "1e999"}) {
    SCOPED_TRACE(bad);
    auto v = lengthMM(bad);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().Message(), "SVG width and height must be positive");
  }
}

TEST(Import, Metrics) {
  // The rows go from a viewBox alone, at 96 units per inch, through one explicit side to both.
  // With only height="100mm" and an aspect of 2 the width becomes 200. An aspect of 0 means that
  // there was no viewBox.
  struct Case {
    const char* root;
    double w, h, aspect;
    bool none;
  } cases[] = {
      {"<svg viewBox=\"0 0 96 48\">", 25.4, 12.7, 2, false},
      {"<svg width=\"100mm\" viewBox=\"0 0 200 100\">", 100, 50, 2, false},
      {"<svg height=\"100mm\" viewBox=\"0 0 200 100\">", 200, 100, 2, false},
      {"<svg width=\"100%\" viewBox=\"0 0 96 48\">", 25.4, 12.7, 2, false},
      {"<svg width=\"100%\" height=\"100%\" viewBox=\"0 0 96 96\" preserveAspectRatio=\"xMinYMin none\">", 25.4,
       25.4, 1, true},
      {"<svg width=\"3mm\" height=\"4mm\">", 3, 4, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    // The closing tag makes the text a whole document, though svgMetrics stops at the first start
    // tag.
    auto m = svgMetrics(std::string(c.root) + "</svg>");
    ASSERT_TRUE(m) << m.error().Message();
    EXPECT_NEAR(m->width, c.w, 1e-12);
    EXPECT_NEAR(m->height, c.h, 1e-12);
    EXPECT_EQ(m->aspect, c.aspect);
    EXPECT_EQ(m->preserveNone, c.none);
  }
  // The comment is a token but not an element, so the search for a root runs to the end of the
  // input.
  auto m = svgMetrics("<!-- only -->");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().Message(), "invalid SVG root");
}

TEST(Import, EdgesOfTheViewportAndSize) {
  // The 5000 mm limit is inclusive; Refusals has the case just above it.
  EXPECT_EQ(refusal(mm(5000, 5000, "<rect width=\"5\" height=\"5\"/>")), "(1 elements)");
  // Touches both tolerances at once: the left edge is at -0.001 and the right edge at -0.001 +
  // 10.002 = 10.001.
  EXPECT_EQ(refusal(mm(10, 10, "<rect x=\"-0.001\" width=\"10.002\" height=\"5\"/>")), "(1 elements)");
  // Control points outside, curve inside.
  EXPECT_EQ(refusal(mm(10, 10, "<path d=\"M1 1C1 -0.3 9 -0.3 9 1Z\"/>")), "(1 elements)");
  // The viewport test looks at the path, not its stroke outline.
  EXPECT_EQ(refusal(mm(10, 10, "<path d=\"M0 0H10\" stroke=\"red\" stroke-width=\"4\"/>")), "(1 elements)");
  // A relative aspect difference of 1e-4 passes.
  EXPECT_EQ(refusal("<svg width=\"100.01mm\" height=\"100mm\" viewBox=\"0 0 100 100\"><rect width=\"5\" height=\"5\"/></svg>"),
            "(1 elements)");
  // Without preserveAspectRatio="none" this pair of ratios is refused. The unequal scale is
  // acceptable here because the rectangle has no stroke.
  EXPECT_EQ(refusal("<svg width=\"100mm\" height=\"100mm\" viewBox=\"0 0 200 100\" preserveAspectRatio=\"none\"><rect "
                    "width=\"5\" height=\"5\"/></svg>"),
            "(1 elements)");
}

TEST(Import, StrokesAndColours) {
  auto r = run(mm(100, 100,
                  "<path d=\"M10 10H40\" fill=\"none\" stroke=\"#00ff00\" stroke-width=\"2\"/>"
                  "<path d=\"M10 20H40V30\" fill=\"#ff000080\" stroke=\"blue\" stroke-linecap=\"round\" "
                  "stroke-linejoin=\"round\"/>"
                  "<path d=\"M10 40H40V50\" fill=\"none\" stroke=\"blue\" stroke-linejoin=\"miter\" "
                  "stroke-miterlimit=\"4\" stroke-linecap=\"square\"/>"
                  "<g transform=\"rotate(30 50 50)\"><path d=\"M40 50H60\" stroke=\"black\" stroke-width=\"3\"/></g>"
                  "<path d=\"M10 80H40V90\" fill=\"none\" stroke=\"blue\" stroke-linejoin=\"bevel\"/>"
                  "<g transform=\"scale(2,1)\"><rect x=\"1\" y=\"95\" width=\"2\" height=\"2\"/></g>"));
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->size(), 6u);
  const auto& line = (*r)[0].Style;
  EXPECT_EQ(line.FillColor, "transparent");
  EXPECT_EQ(line.StrokeColor, "#00ff00");
  EXPECT_EQ(line.StrokeWidth, 2);
  EXPECT_EQ(line.StrokeCap, "butt");
  // Neither cap nor join is set on this line, so the stroker's defaults, butt and miter with limit
  // 4, are written out explicitly.
  EXPECT_EQ(line.StrokeJoin, "miter");
  EXPECT_EQ(line.MiterLimit, 4);
  EXPECT_EQ((*r)[0].Size.Height, 1e-6);  // a stroked horizontal line is never 0 high
  const auto& round = (*r)[1].Style;
  EXPECT_EQ(round.FillColor, "#ff000080");
  EXPECT_EQ(round.StrokeColor, "#0000ff");
  EXPECT_EQ(round.StrokeCap, "round");
  EXPECT_EQ(round.StrokeJoin, "round");
  // Only miter joins set a limit; for other joins the default style's value stays.
  EXPECT_EQ(round.MiterLimit, 0);
  // No stroke-width is given, so the initial width of one user unit applies, which is 1 mm in this
  // document.
  EXPECT_EQ(round.StrokeWidth, 1);
  const auto& miter = (*r)[2].Style;
  EXPECT_EQ(miter.StrokeCap, "square");
  EXPECT_EQ(miter.StrokeJoin, "miter");
  EXPECT_EQ(miter.MiterLimit, 4);
  EXPECT_NEAR((*r)[3].Style.StrokeWidth, 3, 1e-9);  // a rotation keeps the width
  EXPECT_NEAR((*r)[3].Size.Width, 20 * std::cos(M_PI / 6), 1e-9);
  EXPECT_EQ((*r)[4].Style.StrokeJoin, "bevel");
  // The width 2 is doubled by scale(2,1). The check for uniform scaling applies to strokes alone.
  EXPECT_NEAR((*r)[5].Size.Width, 4, 1e-9);  // a fill alone may be stretched
  // The other style fields keep the default shape style's values.
  EXPECT_EQ(line.FontFamily, models::DefaultShapeStyle().FontFamily);
  EXPECT_EQ(line.Opacity, models::DefaultShapeStyle().Opacity);
}

TEST(Import, PlainValuesAreAccepted) {
  // Initial values, transparent and currentColor (through `color`, black
  // when unset) import as the reader draws them.
  auto r = run(mm(100, 100,
                  "<g color=\"#00aa00\" style=\"display:inline;opacity:1\">"
                  "<rect width=\"10\" height=\"10\" fill=\"currentColor\" stroke=\"transparent\" "
                  "style=\"fill-opacity:1;fill-rule:nonzero;stroke-dasharray:none\"/></g>"
                  "<rect x=\"20\" width=\"10\" height=\"10\" style=\"fill:currentColor\"/>"
                  "<text x=\"40\" y=\"20\" text-anchor=\"start\" font-family=\"DejaVu Sans\" "
                  "font-size=\"10\" fill=\"#123456\">A</text>"));
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->size(), 3u);
  // currentColor is resolved through the color attribute of the surrounding group.
  EXPECT_EQ((*r)[0].Style.FillColor, "#00aa00");
  // The stroke is given but has zero alpha, so no colour is left to report.
  EXPECT_EQ((*r)[0].Style.StrokeColor, "transparent");
  // This rectangle lies outside the group, so no color applies to it and currentColor falls back
  // to black.
  EXPECT_EQ((*r)[1].Style.FillColor, "#000000");
  EXPECT_EQ((*r)[2].Style.FillColor, "#123456");
  // Other values of the same properties stay refused.
  EXPECT_EQ(refusal(mm(10, 10, "<rect width=\"1\" height=\"1\" style=\"fill-opacity:0.5\"/>")),
            "SVG fill-opacity is not editable as a path; remove or flatten it first");
  // The same property with the value start is accepted above, so the refusal depends on the value
  // and not on the attribute being there.
  EXPECT_EQ(refusal(mm(10, 10, "<text text-anchor=\"middle\" font-family=\"DejaVu Sans\" font-size=\"3\">A</text>")),
            "SVG <text> text-anchor is unsupported for editable text outlining");
}

TEST(Import, ScalesByTheDocumentSize) {
  // 100 × 50 user units drawn on 50 × 25 mm: half a millimetre per unit.
  auto r = run("<svg width=\"50mm\" height=\"25mm\" viewBox=\"0 0 100 50\"><rect x=\"10\" y=\"10\" width=\"20\" "
               "height=\"20\" stroke=\"red\" stroke-width=\"4\"/></svg>");
  ASSERT_TRUE(r) << r.error().Message();
  // 20 units at half a millimetre each. The stroke width goes through the same scale, from 4 to 2.
  EXPECT_NEAR((*r)[0].Size.Width, 10, 1e-9);
  EXPECT_NEAR((*r)[0].Style.StrokeWidth, 2, 1e-9);
}

TEST(Import, CircleBecomesCubics) {
  // A closed circle and an open half circle, since both reach the collector as arcs and must leave
  // it as cubics.
  auto r = run(mm(10, 10, "<circle cx=\"5\" cy=\"5\" r=\"4\"/><path d=\"M1 5A4 4 0 0 1 9 5\" fill=\"none\" stroke=\"red\"/>"));
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->size(), 2u);
  // The pattern leaves the number of cubics open, as that is up to the arc replacement. Only the
  // circle ends with a close.
  EXPECT_TRUE(std::regex_match(ops((*r)[0]), std::regex("MC+Z"))) << ops((*r)[0]);
  EXPECT_TRUE(std::regex_match(ops((*r)[1]), std::regex("MC+"))) << ops((*r)[1]);
  // Diameter 8 within 1e-9, so the bounds of the cubics must match the true circle at its
  // extremes.
  EXPECT_NEAR((*r)[0].Size.Width, 8, 1e-9);
  EXPECT_NEAR((*r)[0].Size.Height, 8, 1e-9);
}

TEST(Import, TextComesInAsOutlines) {
  auto r = run(mm(100, 50, "<text x=\"10\" y=\"20\" font-family=\"DejaVu Sans\" font-size=\"12\" fill=\"#123456\">Hi<tspan "
                            "fill=\"#00f\">!</tspan></text>"));
  ASSERT_TRUE(r) << r.error().Message();
  // One element per run of equal paint, not per glyph: "Hi" is the first and the tspan's "!" the
  // second.
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].Style.FillColor, "#123456");
  EXPECT_EQ((*r)[1].Style.FillColor, "#0000ff");
  // The tspan carries on where the first run ended, so its outline starts to the right of it.
  EXPECT_GT((*r)[1].Position.X, (*r)[0].Position.X + (*r)[0].Size.Width);
}

TEST(Import, BlankTextAndEncodings) {
  // A text of white space only (a no-break space too) imports as nothing.
  const std::string rect = "<rect width=\"5\" height=\"5\"/>";
  // A no-break space as a character reference and as UTF-8 bytes, then an em space mixed with a
  // plain space and a no-break space.
  for (const char* blank : {" &#160;", "\xc2\xa0", "\xe2\x80\x83 \xc2\xa0"}) {
    SCOPED_TRACE(blank);
    auto r = run(mm(20, 10, rect + "<text x=\"1\" y=\"8\" font-family=\"DejaVu Sans\" font-size=\"3\">" + blank +
                                "</text>"));
    ASSERT_TRUE(r) << r.error().Message();
    // Only the rectangle is counted; the blank text is neither an element nor an error.
    EXPECT_EQ(r->size(), 1u);
  }
  // The declared encoding is read (ASCII or not); an unknown one is refused.
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>" +
                             mm(20, 10, rect + "<text x=\"1\" y=\"8\" font-family=\"DejaVu Sans\" font-size=\"3\">\xe9</text>");
  auto r = run(latin1);
  ASSERT_TRUE(r) << r.error().Message();
  // The lone byte E9 is é in ISO-8859-1 and not valid UTF-8, so getting a glyph beside the
  // rectangle shows that the declared encoding was used.
  EXPECT_EQ(r->size(), 2u);
  EXPECT_EQ(refusal("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>" + mm(20, 10, rect)), "(1 elements)");
  EXPECT_EQ(refusal("<?xml version=\"1.0\" encoding=\"x-none\"?>" + mm(20, 10, rect)), "unsupported encoding \"x-none\"");
}

TEST(Import, Colours) {
  // The channels are premultiplied: 128 at alpha 128 is full red, so ff is written with 80 as
  // alpha.
  EXPECT_EQ(cssColor(128, 0, 0, 128), "#ff000080");
  // An opaque colour has no alpha digits.
  EXPECT_EQ(cssColor(255, 0, 0, 255), "#ff0000");
  EXPECT_EQ(cssColor(1, 2, 3, 0), "transparent");
  EXPECT_EQ(cssColor(0, 0, 0, 1), "#00000001");
  // Pins the rounding down: 64, 32 and 16 at alpha 128 give 127, 63 and 31 (7f, 3f and 1f), where
  // rounding to nearest would give 80, 40 and 20.
  EXPECT_EQ(cssColor(64, 32, 16, 128), "#7f3f1f80");
}

TEST(Import, CommandsFromPath) {
  canvas::Path p;
  p.MoveTo(1, 2);
  p.QuadTo(3, 7, 5, 6);
  p.Close();
  auto c = commandsFromPath(p, 1, 1);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->size(), 3u);
  EXPECT_EQ((*c)[1].Op, "Q");
  // The offset (1, 1) is taken from the control point (3, 7) as well as from the end point (5, 6).
  EXPECT_EQ((*c)[1].Pts, (std::vector<double>{2, 6, 4, 5}));
  EXPECT_TRUE((*c)[2].Pts.empty());
  canvas::Path arc;
  arc.MoveTo(0, 0);
  // An arc passed in directly is refused; the collector avoids this by replacing arcs before it
  // converts.
  arc.ArcTo(1, 1, 0, false, true, 2, 0);
  EXPECT_EQ(commandsFromPath(arc, 0, 0).error().Message(), "SVG path has an unsupported segment");
  // A complete move of four numbers is followed by a line with only two of its four, so the error
  // comes after a good segment and discards the whole result.
  auto cut = canvas::Path::FromData({canvas::MoveToCmd, 0, 0, canvas::MoveToCmd, canvas::LineToCmd, 1});
  EXPECT_EQ(commandsFromPath(cut, 0, 0).error().Message(), "SVG path has a truncated segment");
}

// What editors write around plain artwork: their page setup, layer names
// and licence records draw nothing and are passed over; a document type
// that only names its DTD declares nothing. Entity declarations stay out.
TEST(Import, EditorDocuments) {
  // The title inside the metadata contains url( and an opacity on purpose. Refusals shows that
  // url( in a plain title is refused, so this import works only if metadata is passed over.
  const std::string inkscape = R"~(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<!-- Created with an editor -->
<svg width="20mm" height="10mm" viewBox="0 0 20 10" version="1.1" id="svg1"
   inkscape:version="1.2.2 (b0a8486541, 2022-12-01)" sodipodi:docname="drawing.svg"
   xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
   xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"
   xmlns="http://www.w3.org/2000/svg" xmlns:svg="http://www.w3.org/2000/svg"
   xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cc="http://creativecommons.org/ns#"
   xmlns:dc="http://purl.org/dc/elements/1.1/">
  <sodipodi:namedview id="namedview1" pagecolor="#ffffff" bordercolor="#000000" borderopacity="0.25"
     inkscape:showpageshadow="2" inkscape:pageopacity="0.0" inkscape:deskcolor="#d1d1d1" inkscape:document-units="mm">
    <inkscape:page x="0" y="0" width="20" height="10" id="page1" margin="0" bleed="0"/>
  </sodipodi:namedview>
  <defs id="defs1"/>
  <metadata id="metadata1"><rdf:RDF><cc:Work rdf:about=""><dc:format>image/svg+xml</dc:format>
    <dc:type rdf:resource="http://purl.org/dc/dcmitype/StillImage"/><dc:title>fill: url(#x); opacity: 0.5</dc:title></cc:Work></rdf:RDF></metadata>
  <g inkscape:label="Layer 1" inkscape:groupmode="layer" id="layer1">
    <path style="fill:#ff0000;stroke:none" d="M 2,2 H 8 V 8 H 2 Z" id="path1" sodipodi:nodetypes="ccccc"/>
    <rect style="fill:#0000ff" id="rect1" width="6" height="6" x="12" y="2" inkscape:label="blue"/>
  </g>
</svg>)~";
  auto r = run(inkscape);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].Style.FillColor, "#ff0000");
  EXPECT_EQ((*r)[1].Style.FillColor, "#0000ff");
  // The path starts at x = 2 and the rectangle at x = 12, so they are 10 apart after the shift to
  // the artwork's corner.
  EXPECT_NEAR((*r)[1].Position.X, 10, 1e-9);

  const std::string doctype =
      R"(<?xml version="1.0"?><!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">)";
  EXPECT_EQ(refusal(doctype + mm(10, 10, "<rect width=\"5\" height=\"5\"/>")), "(1 elements)");
  EXPECT_EQ(refusal(R"(<!DOCTYPE svg SYSTEM "svg11.dtd">)" + mm(10, 10, "<rect width=\"5\" height=\"5\"/>")),
            "(1 elements)");
  EXPECT_EQ(refusal(R"(<!DOCTYPE svg [<!ENTITY a "x">]>)" + mm(10, 10, "<rect width=\"5\" height=\"5\"/>")),
            "SVG document declarations are unsupported");
  // An outside identifier does not excuse the bracketed part: an entity declared there is still
  // refused.
  EXPECT_EQ(refusal(R"(<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "svg11.dtd" [<!ENTITY a "x">]>)" +
                    mm(10, 10, "<rect width=\"5\" height=\"5\"/>")),
            "SVG document declarations are unsupported");
  // Metadata hides nothing that is drawn: outside it the rules hold.
  EXPECT_EQ(refusal(mm(10, 10, "<metadata/><rect width=\"5\" height=\"5\" opacity=\"0.5\"/>")),
            "SVG opacity is not editable as a path; remove or flatten it first");
}

// The import and the reader agree on the cascade: the style attribute wins
// over sheet rules, which win over presentation attributes.
TEST(Import, CascadeAsTheReaderDrawsIt) {
  // The first rectangle sets the sheet against an attribute and the second adds a style attribute
  // to both, so each step of the order decides one colour. A stylesheet is acceptable here because
  // the document has no live text.
  auto r = run(mm(10, 10, "<style>rect{fill:#00ff00}</style><rect width=\"5\" height=\"5\" fill=\"#ff0000\"/>"
                          "<rect x=\"5\" width=\"5\" height=\"5\" fill=\"#ff0000\" style=\"fill:#0000ff\"/>"));
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].Style.FillColor, "#00ff00");
  EXPECT_EQ((*r)[1].Style.FillColor, "#0000ff");
}

// What the import relies on in the drawing engine's reader.
TEST(Import, ReaderContract) {
  // A viewBox in any of its forms, as the preflight reads it.
  for (const char* vb : {"0,0,10,10", "0 0  10\n10", "0, 0 10 ,10"}) {
    canvas::SVGResult ok = canvas::ParseSVG(std::string("<svg viewBox=\"") + vb + "\"><rect width=\"1\" height=\"1\"/></svg>");
    EXPECT_FALSE(ok.err) << vb;
    ASSERT_TRUE(ok.canvas);
    // Ten units at 96 per inch, about 2.65 mm. A viewBox read wrongly would change this width.
    EXPECT_NEAR(ok.canvas->W, 10 * 25.4 / 96, 1e-12) << vb;
  }
  // An unknown colour name is opaque black; a known one is not.
  for (auto [name, want] : {std::pair<const char*, canvas::RGBA>{"notacolor", {0, 0, 0, 255}},
                            {"Teal", {0, 128, 128, 255}}}) {
    // An unknown name draws the same colour as a real black, so the reader's output cannot reveal
    // the mistake. The importer has to refuse such names itself, as Refusals checks.
    canvas::SVGResult r = parseCanvas(std::string("<svg width=\"1\" height=\"1\"><rect width=\"1\" height=\"1\" fill=\"") +
                                      name + "\"/></svg>");
    ASSERT_FALSE(r.err);
    paintProbe p;
    r.canvas->RenderTo(p);
    EXPECT_TRUE(p.seen);
    EXPECT_EQ(p.color, want) << name;
  }
  // Millimetres (a user unit of a viewBox-only document is 1/96 inch), y up
  // from the bottom-left corner. With absolute width and height the reader
  // keeps units of its own, which the import scales away.
  canvas::SVGResult r = canvas::ParseSVG(
      "<svg viewBox=\"0 0 96 48\"><rect x=\"9.6\" y=\"4.8\" width=\"19.2\" height=\"9.6\"/></svg>");
  ASSERT_FALSE(r.err);
  EXPECT_NEAR(r.canvas->W, 25.4, 1e-12);
  EXPECT_NEAR(r.canvas->H, 12.7, 1e-12);
  // Records the bounds of the last path drawn. Paths arrive with their matrix separate, so it is
  // applied here, on a copy because the path passed in is const.
  struct boxProbe final : canvas::Renderer {
    void RenderImage(const canvas::Image&, const canvas::Matrix&) override {}
    void RenderPath(const canvas::Path& p, const canvas::Style&, const canvas::Matrix& m) override {
      box = canvas::Bounds(canvas::Path(p).Transform(m));
    }
    void RenderText(const std::shared_ptr<const canvas::Text>&, const canvas::Matrix&) override {}
    std::pair<double, double> Size() const override { return {0, 0}; }
    canvas::Rect box;
  } probe;
  r.canvas->RenderTo(probe);
  // The left edge is 9.6 / 96 * 25.4 = 2.54 and the right edge 28.8 / 96 * 25.4 = 7.62.
  EXPECT_NEAR(probe.box.X0, 2.54, 1e-9);
  EXPECT_NEAR(probe.box.X1, 7.62, 1e-9);
  // With y up, the edges count from the bottom: the lower one is 12.7 - 3.81 = 8.89 and the upper
  // one 12.7 - 1.27 = 11.43. The collector's flip relies on this direction.
  EXPECT_NEAR(probe.box.Y0, 8.89, 1e-9);
  EXPECT_NEAR(probe.box.Y1, 11.43, 1e-9);
}

}  // namespace
}  // namespace folivant::svgimport
