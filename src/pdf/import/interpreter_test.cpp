#include "pdf/import/interpreter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pdf/import/path_geometry.h"

namespace folivant::pdf {
namespace {

ContentRecords run(std::string_view content, const contentResources& res = {}, const PDFMatrix& m = kIdentityMatrix) {
  int64_t order = 0;
  return parseContentStreamCTM(content, nullptr, order, 0, res, m);
}

std::vector<std::string> ops(const PathCommands& cmds) {
  std::vector<std::string> out;
  for (const auto c : cmds) out.emplace_back(c.op);
  return out;
}

// Resources with a colour space, shadings and patterns as their readers
// will hand them over.
contentResources paintResources() {
  contentResources r;
  auto cs = std::make_shared<ColorSpaceMap>();
  (*cs)["Swap"] = colorSpaceInfo{3, [](const std::vector<double>& v) -> std::optional<RGBColor> {
                                   return RGBColor{v[2], v[1], v[0]};
                                 }};
  (*cs)["NoConversion"] = colorSpaceInfo{1, nullptr};
  r.colorSpaces = cs;
  auto sh = std::make_shared<ShadingMap>();
  (*sh)["Lin"] = shadingInfo{"linear", {0, 0, 10, 0}, {}, std::nullopt};
  (*sh)["Boxed"] = shadingInfo{"linear", {0, 0, 10, 0}, {}, PDFBox{0, 0, 20, 30}};
  r.shadings = sh;
  auto pat = std::make_shared<PatternMap>();
  (*pat)["Grad"].Shading = std::make_shared<shadingInfo>((*sh)["Lin"]);
  (*pat)["Grad"].Matrix = {2, 0, 0, 2, 0, 0};
  (*pat)["Tile"].Color = {0.1, 0.2, 0.3};
  (*pat)["Tile"].HasColor = true;
  r.patterns = pat;
  r.defaultClip = r.pageBox = PDFBox{0, 0, 100, 100};
  return r;
}

TEST(InterpreterColour, OperandsAndColourSpaces) {
  struct Case {
    const char* content;
    RGBColor fill;
    bool hasColor;
  };
  const Case cases[] = {
      {"0.2 0.4 0.6 sc", {0.2, 0.4, 0.6}, true},
      {"0.5 0.5 sc", {0, 0, 0}, false},                       // two values change nothing
      {"0 0 0 1 sc", {0, 0, 0}, true},                         // CMYK black
      {"2 w 0.2 0.4 0.6 sc", {0.2, 0.4, 0.6}, true},           // the walk stops at "w"
      {"/Swap cs 0.1 0.2 0.3 sc", {0.3, 0.2, 0.1}, true},      // through the space, stream order
      {"/Swap cs 0.7 sc", {0.7, 0.7, 0.7}, true},              // too few for the space: by count
      {"/NoConversion cs 0.7 sc", {0, 0, 0}, false},           // a space without conversion fails
      {"/Missing cs 0.7 sc", {0.7, 0.7, 0.7}, true},           // unknown name: no space
      {"/Tile scn", {0.1, 0.2, 0.3}, true},                     // tiling pattern's average colour
      {"/Swap cs 0 0 1 rg 0.5 sc", {0.5, 0.5, 0.5}, true},     // rg cleared the space
  };
  for (const Case& c : cases) {
    const ContentRecords r = run(std::string(c.content) + " 0 0 10 10 re f", paintResources());
    ASSERT_EQ(r.Rects.size(), 1u) << c.content;
    const FilledRect& f = r.Rects[0];
    EXPECT_EQ((RGBColor{f.FillR, f.FillG, f.FillB}), c.fill) << c.content;
  }
}

TEST(InterpreterColour, PatternsAndShadings) {
  const contentResources res = paintResources();
  ContentRecords r = run("/Grad scn 0 0 10 10 re f", res);
  ASSERT_EQ(r.Paths.size(), 1u);  // a shading pattern makes a general path
  ASSERT_TRUE(r.Paths[0].Gradient);
  EXPECT_EQ(r.Paths[0].Gradient->X1, 20);  // pattern matrix over the base matrix, not ctm
  r = run("/Grad scn 0 0 10 10 re S", res);
  EXPECT_EQ(r.Rects.size(), 1u);  // strokes ignore the pattern

  r = run("/Lin sh", res);
  ASSERT_EQ(r.Paths.size(), 1u);
  EXPECT_EQ(ops(r.Paths[0].Commands), (std::vector<std::string>{"M", "L", "L", "L", "Z"}));
  EXPECT_EQ(r.Paths[0].Commands[2].Owned().pts, (std::vector<double>{100, 100}));
  r = run("/Boxed sh", res);
  EXPECT_EQ(r.Paths[0].Commands[2].Owned().pts, (std::vector<double>{20, 30}));
  r = run("0 0 m 5 0 l 0 5 l h W* n /Lin sh", res);
  ASSERT_EQ(r.Paths.size(), 1u);
  EXPECT_TRUE(r.Paths[0].EvenOdd);
  EXPECT_EQ(ops(r.Paths[0].Commands), (std::vector<std::string>{"M", "L", "L", "Z"}));
  // Under a clip path the shading paints exactly that path, even when the
  // clip box is empty.
  r = run("0 0 1 1 re W n 5 5 1 1 re W n /Lin sh 0 0 1 1 re f", res);
  ASSERT_EQ(r.Paths.size(), 1u);
  EXPECT_EQ(r.Paths[0].Commands[0].Owned().pts, (std::vector<double>{5, 5}));
  EXPECT_TRUE(r.Rects.empty());
  // Bounds outside the default clip: nothing and no order number.
  r = run("1 0 0 1 200 200 cm /Boxed sh 1 0 0 1 -200 -200 cm 0 0 1 1 re f", res);
  EXPECT_TRUE(r.Paths.empty());
  ASSERT_EQ(r.Rects.size(), 1u);
  EXPECT_EQ(r.Rects[0].Order, 0);
  EXPECT_TRUE(run("/OC /L BDC /Lin sh EMC", res).Paths.empty() == false);  // no oc: nothing hidden
}

TEST(InterpreterState, GraphicsStateParameters) {
  contentResources res;
  auto gs = std::make_shared<ExtGStateMap>();
  (*gs)["A"] = extGStateInfo{.FillAlpha = 0.5, .HasFillAlpha = true, .StrokeAlpha = 0.25, .HasStrokeAlpha = true,
                             .BlendMode = "multiply", .HasBlendMode = true};
  (*gs)["Mask"] = extGStateInfo{.SoftMaskAlpha = 0.5, .HasSoftMask = true, .SoftMaskImageObj = 7,
                                .HasSoftMaskEntry = true};
  res.extGStates = gs;
  ContentRecords r = run("/A gs 0 0 1 1 re f 0 0 1 1 re S 0 0 1 1 re B q /Mask gs 0 0 1 1 re f /Im Do Q "
                         "0 0 1 1 re f /Nope gs 0 0 1 1 re f",
                         res);
  ASSERT_EQ(r.Rects.size(), 6u);
  EXPECT_EQ(r.Rects[0].Opacity, 0.5);
  EXPECT_EQ(r.Rects[1].Opacity, 0.25);
  EXPECT_EQ(r.Rects[2].Opacity, 0.5);  // fill and stroke: the fill alpha
  EXPECT_EQ(r.Rects[0].BlendMode, "multiply");
  EXPECT_EQ(r.Rects[3].Opacity, 0.25);  // soft mask times fill alpha
  ASSERT_EQ(r.Images.size(), 1u);
  EXPECT_EQ(r.Images[0].SoftMaskObj, 7);
  EXPECT_EQ(r.Rects[4].Opacity, 0.5);  // restored
  EXPECT_EQ(r.Rects[5].Opacity, 0.5);
}

TEST(InterpreterState, SavedStateLimit) {
  std::string s;
  for (int i = 0; i < kMaxSavedStates; ++i) s += "q ";
  // Beyond the limit "q" is counted and its "Q" restores nothing; the
  // saved states below still restore in order.
  ContentRecords r = run(s + "0 1 0 rg q q Q Q 0 0 1 1 re f Q 0 0 1 1 re f");
  ASSERT_EQ(r.Rects.size(), 2u);
  EXPECT_EQ(r.Rects[0].FillG, 1);
  EXPECT_EQ(r.Rects[1].FillG, 0);
}

TEST(InterpreterState, BudgetStopsThePage) {
  contentResources res;
  res.budget = std::make_shared<PageWorkBudget>();
  res.budget->operators = kMaxPageOperators - 3;
  // Three operator tokens fit: the first rectangle is painted, then the
  // budget runs out and the rest of the stream is skipped.
  ContentRecords r = run("0 0 1 1 re f 0 0 2 2 re f", res);
  EXPECT_EQ(r.Rects.size(), 1u);
  EXPECT_TRUE(res.budget->exhausted);
  EXPECT_TRUE(run("0 0 1 1 re f", res).Rects.empty());
}

TEST(InterpreterForms, SelfDrawingFormStopsAtDepth) {
  contentResources res;
  auto content = std::make_shared<const std::string>("0 0 1 1 re f /Me Do");
  res.resolver = [&](std::string_view name) -> std::optional<XObjectInfo> {
    if (name != "Me") return std::nullopt;
    XObjectInfo info;
    info.Content = content;
    info.BBox = PDFBox{0, 0, 0.5, 0.5};
    info.Resources.resolver = res.resolver;
    return info;
  };
  ContentRecords r = run("/Me Do", res);
  EXPECT_EQ(r.Rects.size(), 8u);
  EXPECT_TRUE(r.Images.empty());
}

TEST(InterpreterForms, InheritedResources) {
  // A form takes the drawer's metrics and graphics states but never its
  // fonts: its text reads byte by byte, measured with the inherited widths.
  contentResources res;
  auto fonts = std::make_shared<FontEncodings>();
  (*fonts)["F1"] = parseToUnicodeCMap("beginbfchar <41> <0042> endbfchar");
  res.fonts = fonts;
  auto metrics = std::make_shared<FontMetricsMap>();
  (*metrics)["F1"].widths = {{0x41, 1000}};
  res.metrics = metrics;
  auto gs = std::make_shared<ExtGStateMap>();
  (*gs)["Half"] = extGStateInfo{.FillAlpha = 0.5, .HasFillAlpha = true};
  res.extGStates = gs;
  auto content = std::make_shared<const std::string>("/Half gs BT /F1 10 Tf (A) Tj ET");
  res.resolver = [&](std::string_view) -> std::optional<XObjectInfo> {
    XObjectInfo info;
    info.Content = content;
    return info;
  };
  const ContentRecords r = run("BT /F1 10 Tf (A) Tj ET /Fm Do", res);
  ASSERT_EQ(r.Texts.size(), 2u);
  EXPECT_EQ(r.Texts[0].Text, "B");
  EXPECT_EQ(r.Texts[1].Text, "A");
  EXPECT_EQ(r.Texts[1].FontName, "Fm.F1");
  EXPECT_EQ(r.Texts[1].Advance, 10);
  EXPECT_EQ(r.Texts[1].Opacity, 0.5);
}

TEST(InterpreterForms, CallersTextState) {
  // A form starts from the text state at its Do: a text without Tf shows in
  // the caller's font, read in the caller's tables and named as the caller
  // names it, with its spacing; what the form sets ends with it.
  const auto fontsMapping = [](const char* to) {
    auto fonts = std::make_shared<FontEncodings>();
    (*fonts)["F1"] = parseToUnicodeCMap(std::string("beginbfchar <41> <") + to + "> endbfchar");
    return fonts;
  };
  contentResources res;
  res.fonts = fontsMapping("0042");  // the page's F1 reads A as B
  auto outer = std::make_shared<const std::string>("BT (A) Tj ET /F1 8 Tf 3 Tc /Inner Do");
  auto inner = std::make_shared<const std::string>("BT (A) Tj ET");
  contentResources outerRes;
  outerRes.fonts = fontsMapping("0043");  // the outer form's F1 reads it as C
  outerRes.resolver = [&](std::string_view name) -> std::optional<XObjectInfo> {
    if (name != "Inner") return std::nullopt;
    XObjectInfo info;
    info.Content = inner;
    return info;
  };
  res.resolver = [&](std::string_view name) -> std::optional<XObjectInfo> {
    if (name != "Outer") return std::nullopt;
    XObjectInfo info;
    info.Content = outer;
    info.Resources = outerRes;
    return info;
  };
  const ContentRecords r = run("/F1 10 Tf 2 Tc /Outer Do BT (A) Tj ET", res);
  ASSERT_EQ(r.Texts.size(), 3u);
  struct Want {
    const char* text;
    const char* font;
    double size, letterGap;
  };
  const Want want[] = {{"B", "F1", 10, 2}, {"C", "Outer.F1", 8, 3}, {"B", "F1", 10, 2}};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(r.Texts[k].Text, want[k].text) << k;
    EXPECT_EQ(r.Texts[k].FontName, want[k].font) << k;
    EXPECT_EQ(r.Texts[k].FontSize, want[k].size) << k;
    EXPECT_EQ(r.Texts[k].LetterGap, want[k].letterGap) << k;
  }
}

TEST(InterpreterMarkedContent, HiddenSections) {
  contentResources res;
  auto oc = std::make_shared<optionalContent>();
  oc->properties = {"Off"};
  oc->xobjects = {"HiddenIm"};
  res.oc = oc;
  ContentRecords r = run("/OC /Off BDC /Span <<>> BDC 0 0 1 1 re f EMC 0 0 1 1 re f EMC 0 0 1 1 re f "
                         "/HiddenIm Do /Im Do /OC /On BDC 0 0 1 1 re f EMC EMC EMC 0 0 1 1 re f "
                         "/OC /Off BDC BT /F 10 Tf (a) Tj ET 0 0 m 5 5 l W n EMC 9 9 1 1 re f",
                         res);
  // Nested sections keep the marker; a stray EMC does nothing; the clip
  // made inside a hidden section still applies afterwards (9 9 is cut).
  ASSERT_EQ(r.Rects.size(), 3u);
  EXPECT_EQ(r.Images.size(), 1u);
  // Text on the layer that is off is kept for it (named by the property,
  // whose group gives no name here) and counted.
  ASSERT_EQ(r.Texts.size(), 1u);
  EXPECT_EQ(r.Texts[0].OffLayer, "Off");
  EXPECT_EQ(r.OffLayerCharacters, (std::vector<std::pair<std::string, int64_t>>{{"Off", 1}}));
  EXPECT_EQ(run("/OC /Off BDC 0 0 m 5 5 l W n EMC 1 1 1 1 re f", res).Rects.size(), 1u);
  EXPECT_EQ(run("/OC /Off BDC 0 0 1 1 re f EMC", res).Rects.size(), 0u);
}

TEST(InterpreterText, FontSizesAndSpacing) {
  struct Case {
    const char* content;
    double x, size, advance;
  };
  const Case cases[] = {
      {"BT /F1 12 Tf 0.01 0 0 0.01 0 0 Tm (ab) Tj (c) Tj ET", 0.12, 12, 12},
      {"BT /F1 1 Tf 10 0 0 10 0 0 Tm (ab) Tj (c) Tj ET", 10, 10, 10},
      {"BT /F1 10 Tf 50 Tz (ab) Tj (c) Tj ET", 5, 10, 5},
      {"BT /F1 10 Tf 0 Tz (ab) Tj (c) Tj ET", 10, 10, 10},
      {"BT /F1 10 Tf -5 Tz (ab) Tj (c) Tj ET", 10, 10, 10},
  };
  for (const Case& c : cases) {
    const ContentRecords r = run(c.content);
    ASSERT_EQ(r.Texts.size(), 2u) << c.content;
    EXPECT_NEAR(r.Texts[1].X, c.x, 1e-9) << c.content;
    EXPECT_NEAR(r.Texts[0].FontSize, c.size, 1e-9) << c.content;
    EXPECT_NEAR(r.Texts[0].Advance, c.advance, 1e-9) << c.content;
  }
  // A run left of the clip box: no record, no number, but the matrix moves.
  ContentRecords r = run("100 0 100 100 re W n BT /F1 10 Tf 40 0 Td (aaaaaaaaaa) Tj (ab) Tj ET");
  ASSERT_EQ(r.Texts.size(), 1u);
  EXPECT_EQ(r.Texts[0].Order, 0);
  EXPECT_EQ(r.Texts[0].X, 90);
  // Text whose bytes decode to nothing makes no record.
  EXPECT_TRUE(run("BT /F1 10 Tf () Tj ET").Texts.empty());
}

TEST(InterpreterText, SpacingAndMirroring) {
  // Character and word spacing in page units (scaled by Tz), and whether
  // the text rendering matrix mirrors the glyphs (a cm and a Tm that both
  // mirror do not).
  struct Case {
    const char* content;
    double letterGap, wordGap;
    bool mirrored;
  };
  const Case cases[] = {
      {"BT /F1 10 Tf 2 Tc 3 Tw (a b) Tj ET", 2, 3, false},
      {"BT /F1 10 Tf 50 Tz 2 Tc 4 Tw (a b) Tj ET", 1, 2, false},
      {"BT /F1 10 Tf -1 0 0 1 100 0 Tm (ab) Tj ET", 0, 0, true},
      {"BT /F1 10 Tf 1 0 0 -1 0 100 Tm (ab) Tj ET", 0, 0, true},
      {"-1 0 0 1 200 0 cm BT /F1 10 Tf -1 0 0 1 100 0 Tm (ab) Tj ET", 0, 0, false},
  };
  for (const Case& c : cases) {
    const ContentRecords r = run(c.content);
    ASSERT_EQ(r.Texts.size(), 1u) << c.content;
    EXPECT_NEAR(r.Texts[0].LetterGap, c.letterGap, 1e-9) << c.content;
    EXPECT_NEAR(r.Texts[0].WordGap, c.wordGap, 1e-9) << c.content;
    EXPECT_EQ(r.Texts[0].Mirrored, c.mirrored) << c.content;
  }
}

TEST(InterpreterText, AdjustmentsPlaceTheText) {
  struct Case {
    const char* content;
    std::vector<double> x;  // of each record
    double firstAdvance;
  };
  const Case cases[] = {
      // A leading adjustment moves the first glyph; the record starts there.
      {"BT /F1 10 Tf [-300 (ab)] TJ ET", {3}, 10},
      {"BT /F1 10 Tf (ab) Tj [-300 (c) -100 (d)] TJ ET", {0, 13}, 10},
      {"BT /F1 10 Tf [200 (ab)] TJ ET", {-2}, 10},
      // An array of adjustments alone, a string of no text: the position moves all the same.
      {"BT /F1 10 Tf (ab) Tj [-500] TJ (c) Tj ET", {0, 15}, 10},
      {"BT /F1 10 Tf [(ab) -500] TJ (c) Tj ET", {0, 15}, 15},
  };
  for (const Case& c : cases) {
    const ContentRecords r = run(c.content);
    ASSERT_EQ(r.Texts.size(), c.x.size()) << c.content;
    for (size_t k = 0; k < c.x.size(); ++k) EXPECT_NEAR(r.Texts[k].X, c.x[k], 1e-9) << c.content;
    EXPECT_NEAR(r.Texts[0].Advance, c.firstAdvance, 1e-9) << c.content;
  }
}

// The walk keeps only the recent tokens: operands read back across the
// places where older tokens are dropped, and a run of numbers longer than
// what is kept otherwise (a colour of many components) is read whole.
TEST(Operands, LongContentReadsBackAcrossDroppedTokens) {
  std::string content;
  for (int k = 0; k < 1001; ++k) content += "1 0 0 1 1 0 cm ";  // 7007 tokens, cm's 6 operands at every offset
  content += "0 0 2 3 re f ";
  contentResources res;
  auto cs = std::make_shared<ColorSpaceMap>();
  constexpr int kComponents = 5000;
  (*cs)["Many"] = colorSpaceInfo{kComponents, [](const std::vector<double>& v) -> std::optional<RGBColor> {
                                   return RGBColor{v.front(), v[kComponents / 2], v.back()};
                                 }};
  res.colorSpaces = cs;
  content += "/Many cs ";
  for (int k = 0; k < kComponents; ++k) content += k == 0 ? "0.25 " : k == kComponents / 2 ? "0.5 " : k == kComponents - 1 ? "0.75 " : "0 ";
  content += "sc 0 0 2 3 re f";
  const ContentRecords r = run(content, res);
  ASSERT_EQ(r.Rects.size(), 2u);
  EXPECT_EQ(r.Rects[0].X, 1001);
  EXPECT_EQ(r.Rects[0].W, 2);
  EXPECT_EQ(r.Rects[0].H, 3);
  EXPECT_EQ(r.Rects[1].FillR, 0.25);
  EXPECT_EQ(r.Rects[1].FillG, 0.5);
  EXPECT_EQ(r.Rects[1].FillB, 0.75);
}

TEST(Operands, NumbersAndHelpers) {
  EXPECT_EQ(num("1.5"), 1.5);
  EXPECT_EQ(num("-.5"), -0.5);
  EXPECT_EQ(num("+3"), 3);
  EXPECT_EQ(num("/Name"), 0);
  EXPECT_EQ(num("1e400"), HUGE_VAL);
  EXPECT_EQ(num("-1e400"), -HUGE_VAL);
  EXPECT_EQ(num("1e-400"), 0);
  EXPECT_EQ(num("-1e99999"), -HUGE_VAL);
  EXPECT_EQ(num("1e-99999"), 0);
  EXPECT_EQ(num(std::string(400, '9')), HUGE_VAL);
  EXPECT_EQ(num("1..2"), 0);
  EXPECT_EQ(num("++1"), 0);
  const std::vector<std::string> toks = {"w", "1", "x", "2", "3", "sc"};
  EXPECT_EQ(numericOperands(toks, 5, 4), (std::vector<double>{3, 2}));
  EXPECT_EQ(numericOperands(toks, 5, 1), (std::vector<double>{3}));
  EXPECT_FALSE(colorFromOperands(toks, 5));
  EXPECT_EQ(applyMatrix({1, 2, 3, 4, 5, 6}, 1, 1), (std::pair<double, double>{9, 12}));
  const auto axes = textAxes(90);
  EXPECT_NEAR(axes[1], 1, 1e-12);
  EXPECT_NEAR(axes[2], -1, 1e-12);
  EXPECT_EQ(baselineRotation({0, 1, -1, 0, 0, 0}), 270);
  EXPECT_EQ(baselineRotation({1, -1e-6, 0, 1, 0, 0}), 0);
  EXPECT_EQ(baselineRotation({-1, 0, 0, 1, 0, 0}), 180);
}

TEST(PathGeometry, PolygonsAndClipping) {
  const std::vector<ClipPolygon> ring = {{{0, 0, 10, 0, 10, 10, 0, 10}}, {{2, 2, 8, 2, 8, 8, 2, 8}}};
  EXPECT_FALSE(polygonsContainPoint(ring, true, 5, 5));  // inside the hole
  EXPECT_TRUE(polygonsContainPoint(ring, false, 5, 5));  // same direction: winding 2
  EXPECT_TRUE(polygonsContainPoint(ring, true, 1, 5));
  EXPECT_FALSE(polygonsContainPoint(ring, false, 11, 5));

  const auto clipped = clipPolygonToBox({{-5, -5}, {5, -5}, {5, 5}, {-5, 5}, {-5, -5}}, PDFBox{0, 0, 10, 10});
  ASSERT_EQ(clipped.size(), 4u);
  // A curve sticking out is passed on uncut; straight edges outside vanish.
  const PathCommands curve = {{"M", {0, 0}}, {"C", {0, 50, 5, 50, 5, 0}}, {"Z", {}}};
  EXPECT_EQ(clipVectorPathToBox(curve, true, false, 0, 0, 10, 10), curve);
  const PathCommands outside = {{"M", {20, 20}}, {"L", {30, 20}}, {"L", {30, 30}}, {"Z", {}}};
  EXPECT_TRUE(clipVectorPathToBox(outside, true, true, 0, 0, 10, 10).empty());
  // A closed stroked triangle gets its closing side too.
  const PathCommands tri = {{"M", {5, 5}}, {"L", {15, 5}}, {"L", {5, 9}}, {"Z", {}}};
  EXPECT_EQ(clipVectorPathToBox(tri, false, true, 0, 0, 10, 10).size(), 6u);

  EXPECT_TRUE(pathIsAxisAlignedRect({{"M", {0, 0}}, {"L", {1, 0}}, {"L", {1, 1}}, {"L", {0, 1}}, {"Z", {}}}));
  EXPECT_FALSE(pathIsAxisAlignedRect({{"M", {0, 0}}, {"L", {1, 1}}, {"L", {2, 0}}, {"L", {1, -1}}, {"Z", {}}}));
  const auto flat = flattenPathCommands({{"M", {0, 0}}, {"C", {0, 1, 1, 1, 1, 0}}, {"Z", {}}, {"L", {2, 2}}});
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].points.size(), 18u);
  EXPECT_TRUE(flat[0].closed);
}

TEST(PathGeometry, GradientsBoundsAndFlips) {
  const VectorGradient g = transformVectorGradient("radial", {0, 0, 1, 10, 0, 2}, {}, std::nullopt,
                                                   {2, 0, 0, 2, 5, 5});
  EXPECT_EQ((std::vector<double>{g.X0, g.Y0, g.R0, g.X1, g.Y1, g.R1}), (std::vector<double>{5, 5, 2, 25, 5, 4}));
  EXPECT_EQ(transformVectorGradient("function", {1, 2, 3, 4}, {}, std::nullopt, kIdentityMatrix).X1, 0);

  VectorPath q;
  q.Commands = {{"M", {0, 0}}, {"Q", {5, 10, 10, 0}}};
  const PathBox b = VectorPathBounds(q);
  EXPECT_EQ((std::vector<double>{b.X, b.Y, b.W, b.H}), (std::vector<double>{0, 0, 10, 5}));
  EXPECT_EQ(cubicExtrema(0, 1, 2, 3), std::vector<double>{});

  RecordList<VectorPath> paths(3);
  paths[0].Commands = {{"M", {0, 0}}, {"L", {0.1, 10}}};
  paths[1].Commands = {{"M", {0, 0}}, {"L", {0.2, 0.2}}};
  paths[2].Commands = {{"M", {0, 0}}};
  const auto flipped = FlipVectorPaths(paths, 100);
  ASSERT_EQ(flipped.size(), 1u);
  EXPECT_EQ(flipped[0].Commands[1].Owned().pts, (std::vector<double>{0.1, 90}));

  // Clip polygons and the viewport land in the image's unit space: u from
  // the left, v from the top row.
  ImagePlacement tri;
  attachClipMask(tri, std::nullopt, {{"M", {10, 10}}, {"L", {110, 10}}, {"L", {10, 60}}, {"Z", {}}}, true,
                 PDFBox{0, 0, 210, 110}, {200, 0, 0, 100, 10, 10});
  ASSERT_EQ(tri.ClipMask.size(), 1u);
  EXPECT_EQ(tri.ClipMask[0].Points, (std::vector<double>{0, 1, 0.5, 1, 0, 0.5}));
  EXPECT_TRUE(tri.ClipMaskEvenOdd);
  ASSERT_TRUE(tri.ClipViewport);
  EXPECT_EQ(tri.ClipViewport->Points, (std::vector<double>{-0.05, 1.1, 1, 1.1, 1, 0, -0.05, 0}));

  // A singular image matrix gets no clip polygons.
  ImagePlacement p;
  p.Rotation = 45;
  attachClipMask(p, std::nullopt, {{"M", {0, 0}}, {"L", {1, 0}}, {"L", {0, 1}}}, false, PDFBox{0, 0, 1, 1},
                 {0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(p.ClipMask.empty());
  // An unrotated image 0.01 wide after the crop is dropped.
  std::vector<ImagePlacement> list;
  ImagePlacement thin;
  thin.X = 0, thin.Width = 10, thin.Height = 10;
  placeImage(list, PDFBox{9.99, 0, 20, 20}, {}, false, std::nullopt, thin, {10, 0, 0, 10, 0, 0});
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace folivant::pdf
