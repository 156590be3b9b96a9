#include <gtest/gtest.h>

#include "canvas/canvas.h"
#include "canvas/color.h"
#include "canvas/gradient.h"
#include "canvas/hatch.h"
#include "canvas/pdfwriter/file_writer.h"
#include "canvas/pdfwriter/pdf_test_util.h"
#include "canvas/geom/stroke.h"

namespace folivant::canvas::pdfwriter {
namespace {

using testing::Content;
using testing::Document;
using testing::Object;
using testing::StreamData;

constexpr std::string_view kInit = "2.8346457 0 0 2.8346457 0 0 cm";

using testing::Rect;

Path line() {
  Path p;
  p.MoveTo(0, 0);
  p.LineTo(10, 0);
  return p;
}

Style fillStyle(std::string_view hex) {
  Style s;
  s.Fill = Paint::FromColor(Hex(hex));
  return s;
}

Style strokeStyle(std::string_view hex, double width) {
  Style s;
  s.Stroke = Paint::FromColor(Hex(hex));
  s.StrokeWidth = width;
  return s;
}

// The content after the initial transform.
std::string ops(const std::function<void(PDF&)>& draw) {
  const std::string c = Content(Document(draw));
  EXPECT_TRUE(c.starts_with(kInit)) << c;
  return c.substr(kInit.size());
}

// The object numbers of the forms in a file, in the order written.
std::vector<int> formObjects(const std::string& doc) {
  std::vector<int> out;
  for (int n = 1; n < 100; ++n) {
    if (Object(doc, n).find("/Subtype/Form") != std::string::npos) out.push_back(n);
  }
  return out;
}

TEST(PageContent, GroupsBecomeTransparencyGroupForms) {
  // A group of opacity .5 reaching past the page's left edge: a red line
  // and a nested group of opacity .25 holding a shaded square. Nothing of
  // the fallback (blue) is written.
  Grad grad;
  grad.Add(0, Hex("#f00"));
  grad.Add(1, Hex("#00f"));
  Style shaded;
  shaded.Fill = Paint::FromGradient(grad.ToLinear({0, 0}, {10, 0}));
  Layer square;
  square.path = Rect(0, 0, 10, 10);
  square.style = shaded;
  square.m = Identity.Translate(20, 40);
  Layer red;
  red.path = line();
  red.style = strokeStyle("#ff0000", 2);
  red.m = Identity.Translate(-5, 30);
  Layer blue = red;
  blue.style = strokeStyle("#0000ff80", 2);
  Layer inner;
  inner.group = std::make_shared<const LayerGroup>(LayerGroup{0.25, {square}, {blue}});
  Layer outer;
  outer.group = std::make_shared<const LayerGroup>(LayerGroup{0.5, {red, inner}, {blue}});
  Canvas c(210, 297);
  c.Add(outer);
  c.RenderPath(Rect(0, 0, 10, 10), shaded, Identity);
  const std::string doc = Document([&](PDF& pdf) { c.RenderTo(pdf); });
  EXPECT_EQ(doc.find("0 0 1 RG"), std::string::npos);

  // The page paints the outer form with its opacity and returns to the
  // state before it: the shading after it sets no alpha.
  EXPECT_EQ(testing::FirstPageContent(doc),
            std::string(kInit) + " q /A1 gs /G1 Do Q /Pattern cs /P1 scn 0 0 m 10 0 l 10 10 l 0 10 l f");
  const std::vector<int> forms = formObjects(doc);
  ASSERT_EQ(forms.size(), 2u);
  const std::string in = Object(doc, forms[0]), out = Object(doc, forms[1]);
  // The outer form: the red line, then the inner form painted with its
  // opacity; its box cut at the page's left edge.
  EXPECT_EQ(StreamData(out), "1 0 0 RG 2 w 4 M -5 30 m 5 30 l S q /A0 gs /G0 Do Q");
  EXPECT_NE(out.find("/BBox[0 28.585786 30 50]"), std::string::npos) << out;
  // The inner form starts at alpha 1: the shading sets none.
  EXPECT_EQ(StreamData(in), "/Pattern cs /P0 scn 20 40 m 30 40 l 30 50 l 20 50 l f");
  EXPECT_NE(in.find("/BBox[20 40 30 50]"), std::string::npos) << in;
  for (const std::string& f : {in, out}) {
    EXPECT_NE(f.find("/Group<</Type/Group/CS/DeviceRGB/I true/S/Transparency>>"), std::string::npos) << f;
    EXPECT_NE(f.find("/XObject<</G0 " + std::to_string(forms[0]) + " 0 R/G1 " + std::to_string(forms[1]) + " 0 R>>"),
              std::string::npos)
        << f;
  }
  // A pattern inside a form is placed in the form's space, millimetres;
  // on the page in points.
  EXPECT_NE(doc.find("/P0<</Matrix[.35277778 0 0 .35277778 20 40]"), std::string::npos) << doc;
  EXPECT_NE(doc.find("/P1<</Matrix[1 0 0 1 0 0]"), std::string::npos) << doc;
}

// A path's blend mode is its /BM: one state per mode on a page, back to
// Normal before a path that does not blend and before a group is painted;
// a group's content starts at Normal.
TEST(PageContent, BlendModesBecomeBlendStates) {
  const auto blended = [](std::string_view hex, BlendMode m) {
    Style s = fillStyle(hex);
    s.Blend = m;
    return s;
  };
  const std::string f = Document([&](PDF& p) {
    p.RenderPath(Rect(0, 0, 1, 1), blended("#808080", BlendMode::Multiply), Identity);
    p.RenderPath(Rect(0, 0, 2, 2), blended("#808080", BlendMode::Multiply), Identity);
    p.RenderPath(Rect(0, 0, 3, 3), blended("#808080", BlendMode::Screen), Identity);
    p.RenderPath(Rect(0, 0, 4, 4), fillStyle("#808080"), Identity);
    p.RenderPath(Rect(0, 0, 5, 5), blended("#808080", BlendMode::Multiply), Identity);
    p.BeginGroup(0.5, {0, 0, 10, 10});
    p.RenderPath(Rect(0, 0, 6, 6), fillStyle("#808080"), Identity);
    p.EndGroup();
  });
  EXPECT_EQ(testing::FirstPageContent(f),
            std::string(kInit) + " /B0 gs .50196078 g 0 0 m 1 0 l 1 1 l 0 1 l f 0 0 m 2 0 l 2 2 l 0 2 l f"
            " /B1 gs 0 0 m 3 0 l 3 3 l 0 3 l f /B2 gs 0 0 m 4 0 l 4 4 l 0 4 l f"
            " /B0 gs 0 0 m 5 0 l 5 5 l 0 5 l f /B2 gs q /A0 gs /G0 Do Q");
  EXPECT_NE(f.find("/B0<</BM/Multiply>>/B1<</BM/Screen>>/B2<</BM/Normal>>"), std::string::npos) << f;
  const std::vector<int> forms = formObjects(f);
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(StreamData(Object(f, forms[0])), "0 0 m 6 0 l 6 6 l 0 6 l f");
  // The five modes by their PDF names.
  for (auto [m, name] : {std::pair{BlendMode::Multiply, "Multiply"}, {BlendMode::Screen, "Screen"},
                         {BlendMode::Overlay, "Overlay"}, {BlendMode::Darken, "Darken"},
                         {BlendMode::Lighten, "Lighten"}, {BlendMode::Normal, "Normal"}}) {
    EXPECT_EQ(pdfBlendModeName(m), name);
  }
}

TEST(PageContent, OpaqueBlackFillWritesOnlyThePath) {
  EXPECT_EQ(ops([](PDF& p) { p.RenderPath(Rect(0, 0, 1, 1), fillStyle("#000"), Identity); }),
            " 0 0 m 1 0 l 1 1 l 0 1 l f");
}

TEST(PageContent, TranslucentColourSelectsOpacityStateOnce) {
  const std::string f = Document([](PDF& p) {
    p.RenderPath(Rect(0, 0, 1, 1), fillStyle("#ff000080"), Identity);
    p.RenderPath(Rect(2, 2, 3, 3), fillStyle("#ff000080"), Identity);
    p.RenderPath(Rect(2, 2, 3, 3), fillStyle("#ff000040"), Identity);
    p.NewPage(10, 10);
    p.RenderPath(Rect(0, 0, 1, 1), fillStyle("#00ff0040"), Identity);
  });
  const std::string c = Content(f);
  EXPECT_EQ(c.substr(kInit.size()),
            " 1 0 0 rg /A0 gs 0 0 m 1 0 l 1 1 l 0 1 l f 2 2 m 3 2 l 3 3 l 2 3 l f"
            " 1 0 0 rg /A1 gs 2 2 m 3 2 l 3 3 l 2 3 l f");
  EXPECT_NE(Object(f, 5).find("/ExtGState<</A0<</CA .50196078/ca .50196078>>/A1<</CA .25098039/ca .25098039>>>>"),
            std::string::npos);
  // The next page starts again at A0.
  EXPECT_NE(StreamData(Object(f, 6)).find("0 1 0 rg /A0 gs"), std::string::npos);
}

TEST(PageContent, GrayUsesTheGrayOperators) {
  Style s = fillStyle("#808080");
  s.Stroke = Paint::FromColor(Hex("#404040"));
  s.StrokeWidth = 1;
  EXPECT_EQ(ops([&](PDF& p) { p.RenderPath(line(), s, Identity); }),
            " .50196078 g .25098039 G 4 M 0 0 m 10 0 l B");
}

TEST(PageContent, OpaqueFillAndStrokePaintOnce) {
  Style s = fillStyle("#ff0000");
  s.Stroke = Paint::FromColor(Hex("#0000ff"));
  s.StrokeWidth = 1;
  EXPECT_EQ(ops([&](PDF& p) { p.RenderPath(Rect(0, 0, 1, 1), s, Identity); }),
            " 1 0 0 rg 0 0 1 RG 4 M 0 0 m 1 0 l 1 1 l 0 1 l b");
  s.FillRule = EvenOdd;
  EXPECT_EQ(ops([&](PDF& p) { p.RenderPath(Rect(0, 0, 1, 1), s, Identity); }),
            " 1 0 0 rg 0 0 1 RG 4 M 0 0 m 1 0 l 1 1 l 0 1 l b*");
  s.FillRule = NonZero;
  s.Stroke = Paint::FromColor(Hex("#0000ff80"));
  EXPECT_EQ(ops([&](PDF& p) { p.RenderPath(Rect(0, 0, 1, 1), s, Identity); }),
            " 1 0 0 rg 0 0 m 1 0 l 1 1 l 0 1 l f 0 0 1 RG /A0 gs 4 M 0 0 m 1 0 l 1 1 l 0 1 l s");
  // Translucent paints of one alpha still paint apart: filled and stroked
  // by one operator, the stroke would knock the fill out beneath it.
  s.Fill = Paint::FromColor(Hex("#ff000080"));
  EXPECT_EQ(ops([&](PDF& p) { p.RenderPath(Rect(0, 0, 1, 1), s, Identity); }),
            " 1 0 0 rg /A0 gs 0 0 m 1 0 l 1 1 l 0 1 l f 0 0 1 RG 4 M 0 0 m 1 0 l 1 1 l 0 1 l s");
}

TEST(PageContent, NativeStrokeScalesWidthAndDashes) {
  Style s = strokeStyle("#000", 2);
  s.Dashes = {3, 1};
  EXPECT_EQ(ops([&](PDF& p) { p.RenderPath(line(), s, Identity); }),
            " 2 w 4 M [6 2] 0 d 0 0 m 10 0 l S");
  // The default join is a miter join with limit 4, so " 4 M" comes first.
  EXPECT_EQ(ops([&](PDF& p) { p.RenderPath(line(), s, Identity.Scale(.5, .5)); }),
            " 4 M [3 1] 0 d 0 0 m 5 0 l S");
}

TEST(PageContent, DashArrays) {
  struct Case {
    const char* label;
    double phase;
    std::vector<double> d;
    std::string want;
  } cases[] = {
      {"odd pattern repeated", 0, {2}, " [2 2] 0 d"},
      {"negative phase", -1, {1, 1}, " [1 1] 1 d"},
      {"empty with negative phase", -3, {}, " [] 0 d"},
      {"non-finite phase", -INFINITY, {1, 2}, " [1 2] 0 d"},
      {"huge negative phase", -1e12 - 1, {1, 2}, " [1 2] 1 d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    StringOutput out;
    pdfWriter w(out);
    pdfPageWriter pw(&w, 10, 10);
    pw.SetDashes(c.phase, c.d);
    EXPECT_EQ(pw.buf, c.want);
  }
  // Back to solid after a dash: " [] 0 d", then nothing for the same again.
  StringOutput out;
  pdfWriter w(out);
  pdfPageWriter pw(&w, 10, 10);
  pw.SetDashes(0, {1, 1});
  pw.buf.clear();
  pw.SetDashes(-2, {});
  pw.SetDashes(0, {});
  EXPECT_EQ(pw.buf, " [] 0 d");
}

// A pattern set again as it is in force writes nothing; one that differs
// only once repeated or once its phase is brought into range is the same.
TEST(PageContent, DashArraysAgain) {
  struct Case {
    const char* label;
    double phase1;
    std::vector<double> d1;
    double phase2;
    std::vector<double> d2;
    std::string want;  // written by the second call
  } cases[] = {
      {"same", 0, {3, 1}, 0, {3, 1}, ""},
      {"odd pattern, same", 0, {2}, 0, {2}, ""},
      {"odd pattern, as repeated", 0, {2}, 0, {2, 2}, ""},
      {"negative phase, as brought into range", -1, {1, 1}, 1, {1, 1}, ""},
      {"other phase", 0, {3, 1}, 1, {3, 1}, " [3 1] 1 d"},
      {"longer pattern", 0, {3, 1}, 0, {3, 1, 3}, " [3 1 3 3 1 3] 0 d"},
      {"shorter pattern", 0, {3, 1, 2, 2}, 0, {3, 1}, " [3 1] 0 d"},
      {"other length", 0, {3, 1}, 0, {3, 2}, " [3 2] 0 d"},
      {"solid after dashes", 0, {3, 1}, 0, {}, " [] 0 d"},
      {"solid, a phase given", 0, {}, 2, {}, " [] 0 d"},
      {"not a number", 0, {3, 1}, 0, {NAN, 1}, " [0 1] 0 d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    StringOutput out;
    pdfWriter w(out);
    pdfPageWriter pw(&w, 10, 10);
    pw.SetDashes(c.phase1, c.d1);
    pw.buf.clear();
    pw.SetDashes(c.phase2, c.d2);
    EXPECT_EQ(pw.buf, c.want);
  }
}

TEST(PageContent, LineCapJoinAndMiterLimit) {
  Style s = strokeStyle("#000", 1);
  s.StrokeCapper = RoundCap();
  s.StrokeJoiner = RoundJoin();
  EXPECT_EQ(ops([&](PDF& p) { p.RenderPath(line(), s, Identity); }), " 1 J 1 j 0 0 m 10 0 l S");
  s.StrokeCapper = SquareCap();
  s.StrokeJoiner = BevelJoin();
  EXPECT_EQ(ops([&](PDF& p) { p.RenderPath(line(), s, Identity); }), " 2 J 2 j 0 0 m 10 0 l S");
  // A miter join with limit 4 on a fresh page: the limit only.
  s.StrokeCapper = nullptr;
  s.StrokeJoiner = MiterJoin();
  EXPECT_EQ(ops([&](PDF& p) { p.RenderPath(line(), s, Identity); }), " 4 M 0 0 m 10 0 l S");
}

TEST(PageContent, StrokesPdfCannotDrawAreFilledOutlines) {
  Style s = strokeStyle("#ff0000", 2);
  s.Dashes = {3, 1};
  struct Case {
    const char* label;
    std::shared_ptr<const Joiner> joiner;
    Matrix view;
  } cases[] = {
      {"uneven scale", MiterJoin(), Identity.Scale(2, 1)},
      {"arcs join", ArcsJoin(), Identity},
      {"miter clip", std::make_shared<MiterJoiner>(nullptr, 4.0), Identity},
      {"NaN limit", std::make_shared<MiterJoiner>(BevelJoin(), NAN), Identity},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    s.StrokeJoiner = c.joiner;
    const std::string o = ops([&](PDF& p) { p.RenderPath(line(), s, c.view); });
    for (const char* op : {" w", " J", " j", " d", " S"}) EXPECT_EQ(o.find(op), std::string::npos) << op;
    EXPECT_TRUE(o.starts_with(" 1 0 0 rg ")) << o;
    EXPECT_TRUE(o.ends_with(" f")) << o;
    // Dashed: three dashes and a stub in the 10 mm line (6 on, 2 off).
    EXPECT_GE(std::count(o.begin(), o.end(), 'm'), 2) << o;
  }
}

TEST(PageContent, GradientsBecomeShadingPatterns) {
  Grad g;
  g.Add(0, Hex("#000"));
  g.Add(0.3, Hex("#f00"));
  g.Add(1, Hex("#fff"));
  Style s;
  s.Fill = Paint::FromGradient(g.ToLinear({0, 0}, {10, 0}));
  const std::string f = Document([&](PDF& p) {
    p.RenderPath(Rect(0, 0, 1, 1), fillStyle("#ff000080"), Identity);
    p.RenderPath(Rect(0, 0, 1, 1), s, Identity);
    p.RenderPath(Rect(0, 0, 1, 1), s, Identity);
    p.RenderPath(Rect(0, 0, 1, 1), s, Identity.Translate(1, 0));
  });
  const std::string c = Content(f);
  // Opacity 1 before the pattern, the same pattern reused, another view another pattern.
  EXPECT_NE(c.find("l f /A1 gs /Pattern cs /P0 scn 0 0 m"), std::string::npos) << c;
  EXPECT_NE(c.find("l f /Pattern cs /P0 scn 0 0 m"), std::string::npos) << c;
  EXPECT_NE(c.find("/Pattern cs /P1 scn 1 0 m"), std::string::npos) << c;
  const std::string page = Object(f, 5);
  EXPECT_NE(page.find("/A1<</CA 1/ca 1>>"), std::string::npos);
  EXPECT_NE(page.find("/P0<</Matrix[1 0 0 1 0 0]/PatternType 2/Shading<</ColorSpace/DeviceRGB"
                      "/Coords[0 0 28.346457 0]/Extend[true true]/Function<</Bounds[.3]/Domain[0 1]"
                      "/Encode[0 1 0 1]/FunctionType 3/Functions[<</C0[0 0 0]/C1[1 0 0]/Domain[0 1]"
                      "/FunctionType 2/N 1>> <</C0[1 0 0]/C1[1 1 1]/Domain[0 1]/FunctionType 2/N 1>>]>>"
                      "/ShadingType 2>>>>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("/P1<</Matrix[1 0 0 1 2.8346457 0]/PatternType 2"), std::string::npos);

  // Stops that share one opacity draw with it.
  Grad half;
  half.Add(0, Hex("#ff000080"));
  half.Add(1, Hex("#0000ff80"));
  Style h;
  h.Fill = Paint::FromGradient(half.ToLinear({0, 0}, {10, 0}));
  const std::string d = Document([&](PDF& p) { p.RenderPath(Rect(0, 0, 1, 1), h, Identity); });
  const std::string t = Content(d);
  EXPECT_NE(t.find("/A0 gs /Pattern cs /P0 scn 0 0 m"), std::string::npos) << t;
  EXPECT_NE(Object(d, 5).find("/A0<</CA .50196078/ca .50196078>>"), std::string::npos) << Object(d, 5);
}

TEST(PageContent, GradientStopsOfDifferentOpacityPaintThroughASoftMask) {
  // The shading paints opaque under a luminosity mask of the stops'
  // opacities; a transparent stop takes its neighbour's colour in each
  // interval. The mask holds until another paint, an image or a group.
  Grad mixed;
  mixed.Add(0, Hex("#ff000080"));
  mixed.Add(0.5, Hex("#00ff0000"));
  mixed.Add(1, Hex("#0000ff"));
  Style m, red;
  m.Fill = Paint::FromGradient(mixed.ToLinear({0, 0}, {10, 0}));
  red.Fill = Paint::FromColor(Hex("#f00"));
  const std::string d = Document([&](PDF& p) {
    p.RenderPath(Rect(0, 0, 1, 1), m, Identity);
    p.RenderPath(Rect(0, 0, 1, 1), m, Identity);
    p.RenderPath(Rect(0, 0, 1, 1), red, Identity);
    p.RenderPath(Rect(0, 0, 1, 1), m, Identity);
    p.BeginGroup(0.5, canvas::Rect{0, 0, 10, 10});
    p.RenderPath(Rect(0, 0, 1, 1), m, Identity.Translate(1, 0));
    p.EndGroup();
  });
  const std::string c = testing::FirstPageContent(d);
  // The same mask once while it holds; a colour ends it, as a group does
  // before it is painted.
  EXPECT_EQ(c,
            "2.8346457 0 0 2.8346457 0 0 cm /M0 gs /Pattern cs /P0 scn 0 0 m 1 0 l 1 1 l 0 1 l f"
            " /Pattern cs /P0 scn 0 0 m 1 0 l 1 1 l 0 1 l f 1 0 0 rg /SM gs 0 0 m 1 0 l 1 1 l 0 1 l f"
            " /M0 gs /Pattern cs /P0 scn 0 0 m 1 0 l 1 1 l 0 1 l f /SM gs q /A0 gs /G0 Do Q");
  // The masks are luminosity groups over the page painting the opacities
  // in gray, in the space where their state is set (the page's or the
  // form's millimetres: the view's shift stays in millimetres).
  const std::string mask = Object(d, 4);
  EXPECT_NE(mask.find("/BBox[0 0 210 297]/Group<</Type/Group/CS/DeviceGray/S/Transparency>>"), std::string::npos)
      << mask;
  EXPECT_NE(mask.find("/ColorSpace/DeviceGray/Coords[0 0 28.346457 0]/Extend[true true]/Function<</Bounds[.5]"
                      "/Domain[0 1]/Encode[0 1 0 1]/FunctionType 3/Functions[<</C0[.50196078]/C1[0]/Domain[0 1]"
                      "/FunctionType 2/N 1>> <</C0[0]/C1[1]/Domain[0 1]/FunctionType 2/N 1>>]>>"),
            std::string::npos)
      << mask;
  EXPECT_EQ(StreamData(mask), "q .35277778 0 0 .35277778 0 0 cm /Sh0 sh Q");
  EXPECT_EQ(StreamData(Object(d, 5)), "q .35277778 0 0 .35277778 1 0 cm /Sh0 sh Q");
  EXPECT_EQ(StreamData(Object(d, 6)), "/M1 gs /Pattern cs /P1 scn 1 0 m 2 0 l 2 1 l 1 1 l f");
  const std::string page = Object(d, 8);
  EXPECT_NE(page.find("/M0<</SMask<</Type/Mask/G 4 0 R/S/Luminosity>>>>/M1<</SMask<</Type/Mask/G 5 0 R"
                      "/S/Luminosity>>>>/SM<</SMask/None>>"),
            std::string::npos)
      << page;
  // The colours opaque, the transparent middle stop taking its neighbours'.
  EXPECT_NE(page.find("/Functions[<</C0[1 0 0]/C1[1 0 0]/Domain[0 1]/FunctionType 2/N 1>> "
                      "<</C0[0 0 1]/C1[0 0 1]/Domain[0 1]/FunctionType 2/N 1>>]"),
            std::string::npos)
      << page;
}

TEST(PageContent, GradientStopEdgeCases) {
  // A type 2 function takes its input unscaled: it stands alone only over
  // 0 to 1; stops elsewhere are stitched at their offsets. Stops a sliver
  // apart are a step: the later colour from the first of them on, before
  // any ramp or after the last one too. Transparent stops give black.
  const RGBA red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  const std::string redToBlue = "<</C0[1 0 0]/C1[0 0 1]/Domain[0 1]/FunctionType 2/N 1>>";
  const std::string allRed = "<</C0[1 0 0]/C1[1 0 0]/Domain[0 1]/FunctionType 2/N 1>>";
  const std::string allBlue = "<</C0[0 0 1]/C1[0 0 1]/Domain[0 1]/FunctionType 2/N 1>>";
  const struct {
    const char* name;
    std::vector<Stop> stops;
    std::string want;
  } cases[] = {
      {"0 to 1", {{0, red}, {1, blue}}, redToBlue},
      {"inner stops",
       {{0.2, {0, 0, 0, 0}}, {0.8, {128, 0, 0, 128}}},
       "<</Bounds[]/Domain[.2 .8]/Encode[0 1]/FunctionType 3/Functions[<</C0[0 0 0]/C1[1 0 0]/Domain[0 1]"
       "/FunctionType 2/N 1>>]>>"},
      {"a step between ramps",
       {{0, red}, {0.5, blue}, {0.500001, red}, {1, blue}},
       "<</Bounds[.5]/Domain[0 1]/Encode[0 1 0 1]/FunctionType 3/Functions[" + redToBlue + " " + redToBlue +
           "]>>"},
      {"a step alone", {{0.4, red}, {0.400001, blue}},
       "<</Bounds[.4]/Domain[0 1]/Encode[0 1 0 1]/FunctionType 3/Functions[" + allRed + " " + allBlue + "]>>"},
      {"a step at 0, the first colour padding below it",
       {{0, red}, {0.000001, blue}, {1, red}},
       "<</Bounds[.000001]/Domain[0 1]/Encode[0 1 0 1]/FunctionType 3/Functions[" + redToBlue +
           " <</C0[0 0 1]/C1[1 0 0]/Domain[0 1]/FunctionType 2/N 1>>]>>"},
      {"a step before and after a ramp",
       {{0.2, blue}, {0.200001, red}, {0.6, blue}, {0.600001, red}},
       "<</Bounds[.2 .6]/Domain[0 1]/Encode[0 1 0 1 0 1]/FunctionType 3/Functions[" + allBlue + " " +
           redToBlue + " " + allRed + "]>>"},
  };
  for (const auto& c : cases) {
    std::string s;
    Value v(patternGradFunction(c.stops));
    appendVal(s, v);
    EXPECT_EQ(s, c.want) << c.name;
  }

  // No stops paint nothing; one stop paints its colour.
  Style none;
  none.Fill = Paint::FromGradient(NewLinearGradient({0, 0}, {1, 0}));
  EXPECT_EQ(ops([&](PDF& p) { p.RenderPath(Rect(0, 0, 1, 1), none, Identity); }), "");
  auto one = NewLinearGradient({0, 0}, {1, 0});
  one->Add(0.5, Hex("#00f"));
  Style solid;
  solid.Fill = Paint::FromGradient(one);
  EXPECT_EQ(ops([&](PDF& p) { p.RenderPath(Rect(0, 0, 1, 1), solid, Identity); }),
            " 0 0 1 rg 0 0 m 1 0 l 1 1 l 0 1 l f");
}

TEST(PageContent, GradientsOfManyStopsArePaintedInParts) {
  // Twenty ramps (a repeated gradient's periods): three parts of at most
  // eight, the last painted first over everything, each before it up to
  // its own last stop only, its axis that part of the whole axis.
  Grad g;
  for (int i = 0; i <= 20; ++i) g.Add(i / 20.0, Hex(i % 2 ? "#fff" : "#000"));
  Style s;
  s.Fill = Paint::FromGradient(g.ToLinear({0, 0}, {20, 0}));
  s.Stroke = s.Fill;
  s.StrokeWidth = 0.5;
  const std::string f = Document([&](PDF& p) { p.RenderPath(Rect(0, 0, 20, 1), s, Identity); });
  const std::string c = Content(f);
  EXPECT_NE(c.find("/Pattern cs /P0 scn 0 0 m 20 0 l 20 1 l 0 1 l f /Pattern cs /P1 scn 0 0 m 20 0 l 20 1 l 0 1 l "
                   "f /Pattern cs /P2 scn 0 0 m 20 0 l 20 1 l 0 1 l f"),
            std::string::npos)
      << c;
  // The stroke paints its parts alike, the patterns shared.
  EXPECT_NE(c.find("s /Pattern CS /P1 SCN 0 0 m"), std::string::npos) << c;
  const std::string page = Object(f, 5);
  EXPECT_NE(page.find("/Coords[45.354331 0 56.692913 0]/Extend[true true]"), std::string::npos) << page;
  EXPECT_NE(page.find("/Coords[22.677165 0 45.354331 0]/Extend[true false]"), std::string::npos) << page;
  EXPECT_NE(page.find("/Coords[0 0 22.677165 0]/Extend[true false]"), std::string::npos) << page;

  // Eight ramps stay one shading.
  Grad few;
  for (int i = 0; i <= 8; ++i) few.Add(i / 8.0, Hex(i % 2 ? "#fff" : "#000"));
  Style one;
  one.Fill = Paint::FromGradient(few.ToLinear({0, 0}, {20, 0}));
  EXPECT_EQ(ops([&](PDF& p) { p.RenderPath(Rect(0, 0, 20, 1), one, Identity); }),
            " /Pattern cs /P0 scn 0 0 m 20 0 l 20 1 l 0 1 l f");
}

TEST(PageContent, OpaqueCrispFillsReachUnderTheirNeighbours) {
  // Outlined in their own colour by a quarter of the narrower side, at
  // most an eighth of a millimetre; translucent ones are filled only.
  Style crisp = fillStyle("#ff0000");
  crisp.Crisp = true;
  EXPECT_EQ(ops([&](PDF& p) { p.RenderPath(Rect(0, 0, 10, 10), crisp, Identity); }),
            " 1 0 0 rg 1 0 0 RG .25 w 0 0 m 10 0 l 10 10 l 0 10 l b");
  EXPECT_EQ(ops([&](PDF& p) { p.RenderPath(Rect(0, 0, 0.2, 10), crisp, Identity); }),
            " 1 0 0 rg 1 0 0 RG .1 w 0 0 m .2 0 l .2 10 l 0 10 l b");
  Style faint = fillStyle("#ff000080");
  faint.Crisp = true;
  EXPECT_EQ(ops([&](PDF& p) { p.RenderPath(Rect(0, 0, 10, 10), faint, Identity); }).find(" b"), std::string::npos);
}

TEST(PageContent, RadialGradientCoordinatesInPoints) {
  Grad g;
  g.Add(0, Hex("#000"));
  g.Add(1, Hex("#fff"));
  Style s;
  s.Stroke = Paint::FromGradient(g.ToRadial({1, 2}, 0, {1, 2}, 10));
  s.StrokeWidth = 1;
  const std::string f = Document([&](PDF& p) { p.RenderPath(line(), s, Identity); });
  EXPECT_NE(Content(f).find("/Pattern CS /P0 SCN"), std::string::npos);
  EXPECT_NE(Object(f, 5).find("/Coords[2.8346457 5.6692913 0 2.8346457 5.6692913 28.346457]"),
            std::string::npos);
  EXPECT_NE(Object(f, 5).find("/ShadingType 3"), std::string::npos);
}

TEST(PageContent, HatchFillsAreTiledGeometry) {
  Style s;
  s.Fill = Paint::FromPattern(NewLineHatch(Paint::FromColor(Hex("#f00")), 0, 2, 0.5));
  const std::string o = ops([&](PDF& p) { p.RenderPath(Rect(0.5, 0.5, 9.5, 9.5), s, Identity); });
  // The hatch's own colour, then several filled bands.
  EXPECT_TRUE(o.starts_with(" 1 0 0 rg ")) << o;
  EXPECT_TRUE(o.ends_with(" f")) << o;
  EXPECT_GE(std::count(o.begin(), o.end(), 'm'), 4) << o;
  EXPECT_EQ(o.find("9.5 9.5 l"), std::string::npos) << o;

  // The remembered colour follows what the tiles wrote: red again costs nothing.
  const std::string o2 = ops([&](PDF& p) {
    p.RenderPath(Rect(0.5, 0.5, 9.5, 9.5), s, Identity);
    p.RenderPath(Rect(20, 20, 21, 21), fillStyle("#f00"), Identity);
  });
  EXPECT_EQ(std::count(o2.begin(), o2.end(), 'g'), 1) << o2;
  EXPECT_TRUE(o2.ends_with(" 20 20 m 21 20 l 21 21 l 20 21 l f")) << o2;
}

// A hatch whose cells are filled bands (no stroking of hatch lines needed).
std::shared_ptr<HatchPattern> bandHatch(std::string_view hex) {
  return NewHatchPattern(Paint::FromColor(Hex(hex)), 0, Identity.Scale(2, 2),
                         [](double x0, double y0, double x1, double y1) {
                           Path p;
                           for (double y = std::floor(y0); y <= y1; y += 1) {
                             p.Append(Rect(x0, y, x1, y + 0.5));
                           }
                           return p;
                         });
}

TEST(PageContent, HatchOfAreaCells) {
  Style s;
  s.Fill = Paint::FromPattern(bandHatch("#f00"));
  const std::string o = ops([&](PDF& p) {
    p.RenderPath(Rect(0.5, 0.5, 9.5, 9.5), s, Identity);
    p.RenderPath(Rect(20, 20, 21, 21), fillStyle("#f00"), Identity);
  });
  EXPECT_TRUE(o.starts_with(" 1 0 0 rg ")) << o;
  EXPECT_EQ(std::count(o.begin(), o.end(), 'g'), 1) << o;
  // Bands 2 mm apart, 1 mm thick, cut to the square: y from 2 to 3, 4 to 5, ...
  EXPECT_NE(o.find("2 l 9.5 3 l"), std::string::npos) << o;
  EXPECT_EQ(o.find(" 9.5 9.5 l"), std::string::npos) << o;

  // As a stroke: the outline of the stroke is tiled, no line state written.
  Style st;
  st.Stroke = Paint::FromPattern(bandHatch("#00f"));
  st.StrokeWidth = 8;
  const std::string o2 = ops([&](PDF& p) { p.RenderPath(line(), st, Identity.Translate(0, 10)); });
  for (const char* op : {" w", " S", " RG", " M"}) EXPECT_EQ(o2.find(op), std::string::npos) << op;
  EXPECT_TRUE(o2.starts_with(" 0 0 1 rg ")) << o2;
  EXPECT_NE(o2.find(" 10 7 l"), std::string::npos) << o2;  // a band cut at the outline's end
}

TEST(PageContent, HatchStrokesTileTheStrokeOutline) {
  Style s;
  s.Stroke = Paint::FromPattern(NewLineHatch(Paint::FromColor(Hex("#00f")), 90, 1, 0.2));
  s.StrokeWidth = 4;
  const std::string o = ops([&](PDF& p) { p.RenderPath(line(), s, Identity); });
  for (const char* op : {" w", " S", " RG", " 4 M"}) EXPECT_EQ(o.find(op), std::string::npos) << op;
  EXPECT_TRUE(o.starts_with(" 0 0 1 rg ")) << o;
  // One vertical band per millimetre across the 10 mm stroke.
  EXPECT_GE(std::count(o.begin(), o.end(), 'm'), 9) << o;
}

// A colour fill marked to keep its units: the path as it stands under a
// cm of its matrix in q/Q, rectangles as re, the colour chosen outside.
// Anything else the mark cannot serve is written as always.
TEST(PageContent, OwnUnitsFillsKeepTheirCoordinates) {
  Path modules;
  modules.AddRectangle(0, 0, 7, 1);
  modules.AddRectangle(12, 3, 1, 1);
  Path fractions;
  fractions.AddRectangle(0.5, 0, 1.25, 2);
  Path triangle;
  triangle.MoveTo(0, 0);
  triangle.LineTo(2, 0);
  triangle.LineTo(1, 1);
  triangle.Close();
  const Matrix flip = Identity.Translate(10, 20).Scale(0.5, -0.5);
  Style own = fillStyle("#ff0000");
  own.OwnUnits = true;
  Style evenOdd = own;
  evenOdd.FillRule = EvenOdd;
  Style stroked = own;
  stroked.Stroke = Paint::FromColor(Hex("#0000ff"));
  stroked.StrokeWidth = 2;
  Grad grad;
  grad.Add(0, Hex("#f00"));
  grad.Add(1, Hex("#00f"));
  Style shaded = own;
  shaded.Fill = Paint::FromGradient(grad.ToLinear({0, 0}, {10, 0}));
  struct Case {
    const char* name;
    Path path;
    Style style;
    Matrix m;
    std::string want;  // "" : as the same path without the mark
  };
  const Case cases[] = {
      {"rectangles", modules, own, flip, " 1 0 0 rg q .5 0 0 -.5 10 20 cm 0 0 7 1 re 12 3 1 1 re f Q"},
      {"even-odd", modules, evenOdd, flip, " 1 0 0 rg q .5 0 0 -.5 10 20 cm 0 0 7 1 re 12 3 1 1 re f* Q"},
      {"fractions", fractions, own, Identity, " 1 0 0 rg q 1 0 0 1 0 0 cm .5 0 1.25 2 re f Q"},
      {"other shapes", triangle, own, flip, " 1 0 0 rg q .5 0 0 -.5 10 20 cm 0 0 m 2 0 l 1 1 l f Q"},
      {"stroked", modules, stroked, flip, ""},
      {"gradient", modules, shaded, flip, ""},
      {"singular matrix", modules, own, Identity.Scale(0, 1), ""},
      {"not finite", modules, own, Identity.Translate(NAN, 0), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = ops([&](PDF& p) { p.RenderPath(c.path, c.style, c.m); });
    if (!c.want.empty()) {
      EXPECT_EQ(got, c.want);
      continue;
    }
    Style plain = c.style;
    plain.OwnUnits = false;
    EXPECT_EQ(got, ops([&](PDF& p) { p.RenderPath(c.path, plain, c.m); }));
  }
  // The colour set before q stands after Q: the next fill in it sets none.
  EXPECT_EQ(ops([&](PDF& p) {
              p.RenderPath(modules, own, flip);
              p.RenderPath(Rect(0, 0, 1, 1), fillStyle("#ff0000"), Identity);
            }),
            " 1 0 0 rg q .5 0 0 -.5 10 20 cm 0 0 7 1 re 12 3 1 1 re f Q 0 0 m 1 0 l 1 1 l 0 1 l f");
}

TEST(PageContent, NothingForPathsWithoutSegments) {
  Path lone;
  lone.MoveTo(3, 4);
  EXPECT_EQ(ops([&](PDF& p) {
              p.RenderPath(Path{}, fillStyle("#f00"), Identity);
              p.RenderPath(lone, fillStyle("#f00"), Identity);
              p.RenderPath(Rect(0, 0, 1, 1), Style{}, Identity);
            }),
            "");
}

TEST(PageContent, NonFiniteCoordinatesAreWrittenAsZero) {
  Path p;
  p.MoveTo(NAN, 1);
  p.LineTo(INFINITY, 2);
  p.LineTo(3, -INFINITY);
  const std::string o = ops([&](PDF& pdf) { pdf.RenderPath(p, fillStyle("#000"), Identity); });
  EXPECT_EQ(o.find("nan"), std::string::npos);
  EXPECT_EQ(o.find("inf"), std::string::npos);
}

}  // namespace
}  // namespace folivant::canvas::pdfwriter
