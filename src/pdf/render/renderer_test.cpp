/*
 * Pins the results of the page renderer and its helpers on fixed inputs: text goes in as colours,
 * styles, field paths or placeholders, and exact values are expected back. Records are built from
 * JSON literals, so lookups run on parsed values. Draw order and frame geometry are read back from
 * the debug log, which is why those tests redirect the logger before they render anything. The
 * background test reads the canvas replay instead. Tests that draw through a context also check
 * that its stack ends up empty.
 */
#include "pdf/render/renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "applog/applog.h"
#include "base/json_value.h"
#include "base/value_json.h"
#include "canvas/canvas.h"
#include "canvas/scene.h"
#include "pdf/content/color.h"
#include "pdf/render/chart.h"
#include "pdf/render/color.h"
#include "pdf/render/fonts.h"
#include "pdf/render/record_values.h"
#include "template/template.h"

namespace folivant::pdf {
namespace {

// The literal must be a valid JSON object: the expectation records a parse failure but does not
// end the function, and the result is then read as a map.
base::Record recordOf(const std::string& json) {
  auto j = base::ParseJson(json, 1 << 20);
  EXPECT_TRUE(j.has_value());
  return base::ValueFromJson(*j).AsMap();
}

// Three digits are doubled, so "#abc" gives aa, bb, cc, or 170, 187, 204. Parsing stops at the
// first bad digit and keeps what it has: "#12zz56" yields red 18 and drops the 56, while
// "#abcdef1z" yields alpha 1. Unsupported lengths and names give opaque black. Only the empty
// string and lower-case "transparent" give a clear colour; "Transparent" does not match.
TEST(ParseColorTest, Table) {
  struct Case {
    const char* text;
    NRGBA want;
  } cases[] = {
      {"#abc", {170, 187, 204, 255}},   {"abc", {170, 187, 204, 255}},  {"#11223344", {17, 34, 51, 68}},
      {"#1234", {0, 0, 0, 255}},        {"##fff", {0, 0, 0, 255}},      {"Transparent", {0, 0, 0, 255}},
      {"red", {0, 0, 0, 255}},          {"#12zz56", {18, 0, 0, 255}},   {"", {0, 0, 0, 0}},
      {"transparent", {0, 0, 0, 0}},    {"#FFaa00", {255, 170, 0, 255}}, {"#1z2", {17, 0, 0, 255}},
      {"#1", {0, 0, 0, 255}},           {"#abcdefz1", {171, 205, 239, 255}}, {"#abcdef1z", {171, 205, 239, 1}},
      {"#a_cdef", {10, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseColor(c.text), c.want);
  }
}

// An opacity of 0, below 0 or above 1 counts as 1, so a zero value draws the element fully opaque
// rather than hiding it.
TEST(ParseColorTest, OpacityAndEngineColour) {
  models::Style s;
  for (double o : {0.0, -1.0, 1.5}) {
    s.Opacity = o;
    EXPECT_EQ(elementOpacity(s), 1) << o;
  }
  s.Opacity = 0.5;
  EXPECT_EQ(elementOpacity(s), 0.5);
  // Opacity scales the alpha the colour already has: 0x44 is 68, and half of that is 34. In the
  // next case 255 halves to 127.5, which rounds up to 128.
  EXPECT_EQ(colorWithOpacity("#11223344", 0.5).A, 34);
  EXPECT_EQ(colorWithOpacity("#ff0000", 0.5), (NRGBA{255, 0, 0, 128}));
  // The engine's colours are premultiplied.
  EXPECT_EQ(canvasColor(NRGBA{255, 0, 0, 128}), (canvas::RGBA{128, 0, 0, 128}));
  // At alpha 255 premultiplying changes nothing, so the channels pass through as they are.
  EXPECT_EQ(canvasColor(NRGBA{10, 20, 30, 255}), (canvas::RGBA{10, 20, 30, 255}));
}

// Weight and slant share one integer: the slant adds 256 to the weight's number, so bold italic is
// 6 + 256 = 262. Words are trimmed and matched without regard to case, and "oblique" equals
// "italic". Weights outside the known set, such as "650" or "bolder", fall back to 0 instead of to
// the nearest weight.
TEST(FontStyleForTest, Table) {
  struct Case {
    const char* weight;
    const char* style;
    int want;
  } cases[] = {
      {" Bold ", "ITALIC", 262}, {"100", "", 1},       {"thin", "", 1},        {"extra-light", "", 2},
      {"ExtraLight", "", 2},     {"300", "", 3},       {"medium", "", 4},      {"semi-bold", "", 5},
      {"600", "", 5},            {"700", "oblique", 262}, {"extrabold", "", 7}, {"heavy", "", 8},
      {"900", "", 8},            {"400", "", 0},       {"650", "", 0},         {"bolder", "", 0},
      {"", " Oblique ", 256},    {"", "slanted", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.weight) + "/" + c.style);
    models::Style s;
    s.FontWeight = c.weight;
    s.FontStyle = c.style;
    EXPECT_EQ(fontStyleFor(s).v, c.want);
  }
}

// Numbers print in plain decimal form, even 0.000025. Map keys come out sorted, and a null inside
// a map or list prints as nothing but keeps its separators, hence the two spaces in "[1  a [2]]".
// A null field and a missing one both read as empty text.
TEST(ValueTextTest, Forms) {
  const base::Record r = recordOf(R"({"big":1500000,"mid":123456,"small":0.0001,"tiny":0.000025,"neg":-3,
      "s":"text","t":true,"f":false,"n":null,"m":{"b":"x","a":1,"z":null},"l":[1,null,"a",[2]]})");
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"big", "1500000"}, {"mid", "123456"},  {"small", "0.0001"}, {"tiny", "0.000025"},
      {"neg", "-3"},      {"s", "text"},      {"t", "true"},       {"f", "false"},
      {"n", ""},          {"m", "map[a:1 b:x z:]"}, {"l", "[1  a [2]]"}, {"missing", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(getFieldValue(&r, c.path), c.want);
  }
  EXPECT_EQ(valueText(base::Value(int64_t{-42})), "-42");
  // A null record is allowed and reads like a missing field.
  EXPECT_EQ(getFieldValue(nullptr, "a"), "");
}

// Each path segment must name a key of a record. List indexes are not understood, a string has no
// children, and an empty path finds nothing.
TEST(FieldValueTest, PathsWalkRecordsOnly) {
  const base::Record r = recordOf(R"({"a":{"b":{"c":7}},"list":[{"x":1}],"n":null,"s":"v"})");
  auto v = getFieldValueRaw(&r, "a.b.c");
  ASSERT_TRUE(v);
  EXPECT_EQ(valueText(*v), "7");
  EXPECT_FALSE(getFieldValueRaw(&r, "list.0.x"));
  EXPECT_FALSE(getFieldValueRaw(&r, "list.0"));
  EXPECT_FALSE(getFieldValueRaw(&r, "s.x"));
  EXPECT_FALSE(getFieldValueRaw(&r, "a.q"));
  EXPECT_FALSE(getFieldValueRaw(&r, ""));
  auto n = getFieldValueRaw(&r, "n");
  ASSERT_TRUE(n);  // found, and null
  EXPECT_TRUE(n->IsNull());
  // A path may stop at an inner record; it need not reach a plain value.
  EXPECT_TRUE(getFieldValueRaw(&r, "a.b"));
}

// The fallback is used when the bound field is empty text or null, not only when it is missing.
TEST(BindingsTest, FieldFallbackAndPlaceholders) {
  Renderer r;
  r.formatLocale = "en-US";
  const base::Record rec = recordOf(R"({"name":"Ann","empty":"","none":null,"n":1500000,"o":{"k":"v"}})");
  models::Binding b{"name", "", "fb"};
  EXPECT_EQ(r.resolveBindings("", &b, &rec), "Ann");
  b.Field = "empty";
  EXPECT_EQ(r.resolveBindings("", &b, &rec), "fb");
  b.Field = "none";
  EXPECT_EQ(r.resolveBindings("", &b, &rec), "fb");
  b.Field = "n";
  EXPECT_EQ(r.resolveBindings("", &b, &rec), "1500000");  // numbers never with an exponent
  // Without a binding the content itself is the source, and its placeholders are filled from the
  // record.
  EXPECT_EQ(r.resolveBindings("Hi {{name}}", nullptr, &rec), "Hi Ann");
  EXPECT_EQ(r.resolveBindings("", nullptr, &rec), "");
  // With no record the placeholder stays in the text as written, instead of turning into an empty
  // string.
  EXPECT_EQ(r.resolveBindings("{{o.k}}!", nullptr, nullptr), "{{o.k}}!");
}

// Four of the eight rows survive. Numeric text counts after trimming, so " 4.5 " becomes 4.5,
// while negative numbers, words, booleans and entries that are not records are dropped. A missing
// or null label does not drop a row; the point just gets an empty label.
TEST(ChartPointsTest, ValuesAndLabels) {
  const base::Record rec = recordOf(R"({"rows":[{"label":"a","value":3},{"label":"b","value":" 4.5 "},
      {"label":"c","value":-1},{"label":"d","value":"word"},{"label":"e","value":true},
      {"value":2},{"label":null,"value":1},"notarecord"]})");
  models::Element e;
  const auto points = chartPointsFromRecords(rec.at("rows").AsList(), e);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points[0].Label, "a");
  EXPECT_EQ(points[0].Value, 3);
  EXPECT_EQ(points[1].Label, "b");
  EXPECT_EQ(points[1].Value, 4.5);
  EXPECT_EQ(points[2].Label, "");
  EXPECT_EQ(points[3].Label, "");
  // Pointing the value field at the labels leaves no row with a usable number, and the result is
  // an empty list, not an error.
  e.ChartValueField = "label";
  EXPECT_TRUE(chartPointsFromRecords(rec.at("rows").AsList(), e).empty());
}

// Text put in for one token is not scanned again, so a template named "{{page.count}}" shows up
// literally. Tokens must match exactly: spaces inside the braces or a missing brace leave the text
// alone.
TEST(HeaderFooterTokensTest, OnePass) {
  EXPECT_EQ(fillHeaderFooterTokens("Page {{page.number}} of {{page.count}}", 2, 3, "T"), "Page 2 of 3");
  EXPECT_EQ(fillHeaderFooterTokens("{{ page.number }}|{{template.name}}", 2, 3, "{{page.count}}"),
            "{{ page.number }}|{{page.count}}");
  EXPECT_EQ(fillHeaderFooterTokens("{{page.number}", 1, 1, ""), "{{page.number}");
}

// Captures the process logger's lines (debug on) for one test.
class LogCapture {
 public:
  LogCapture() {
    setenv("FOLIVANT_DEBUG", "1", 1);
    applog::Configure(out_);
  }
  // The logger is pointed back at std::cerr here, while out_ still exists; members are destroyed
  // only after this body has run.
  ~LogCapture() {
    unsetenv("FOLIVANT_DEBUG");
    applog::Configure(std::cerr);
  }
  std::string Text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// The id doubles as the name, so a log line that quotes either one can be matched against the same
// string.
models::Element element(const std::string& id, const std::string& type, int64_t z) {
  models::Element e = models::NewElement(type, id);
  e.Name = id;
  e.ZIndex = z;
  e.Style.FontFamily = "";
  return e;
}

// Elements are drawn by rising z-index, and equal ones keep their page order: d (0), b (1), a and
// c (both 2), then bad (5). An invisible element stays hidden even if its condition is true, a
// false condition skips the element, and one that cannot be parsed is logged while its element is
// still drawn. SkipFormFields leaves out the checkbox.
TEST(RenderPageTest, OrderConditionsAndTemplateUntouched) {
  LogCapture log;
  models::Page page;
  page.Elements = {element("a", "shape", 2), element("b", "shape", 1), element("c", "shape", 2),
                   element("d", "shape", 0), element("hidden", "shape", 0), element("cond", "shape", 0),
                   element("bad", "shape", 5), element("form", "checkbox_field", 0)};
  page.Elements[4].Visible = false;
  page.Elements[4].Condition = "true";
  page.Elements[5].Condition = "x > 1";
  page.Elements[6].Condition = "a ==";
  // This copy shows afterwards that drawing in z-order did not reorder the page's own element
  // list.
  const std::vector<models::Element> before = page.Elements;
  models::PageSettings settings;
  settings.PageSize = "A4";
  canvas::Canvas c(210, 297);
  canvas::Context ctx(c);
  const base::Record rec = recordOf(R"({"x":0})");
  Renderer r;
  PageRenderOptions opts{.SkipFormFields = true};
  ASSERT_TRUE(r.RenderPage(ctx, page, settings, 0, 1, "T", &rec, &opts));
  ASSERT_EQ(page.Elements.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(page.Elements[i].ID, before[i].ID);

  const std::string text = log.Text();
  std::vector<std::string> drawn;
  for (size_t at = 0; (at = text.find("RenderElement: Element '", at)) != std::string::npos;) {
    // The searched prefix is 24 characters long, so this steps to the first letter of the quoted
    // name; the next search then starts past the current match.
    at += 24;
    drawn.push_back(text.substr(at, text.find('\'', at) - at));
  }
  EXPECT_EQ(drawn, (std::vector<std::string>{"d", "b", "a", "c", "bad"}));
  // The log line is JSON, so the quotes around the condition appear with backslashes.
  EXPECT_NE(text.find(R"([Render] element bad condition \"a ==\": unexpected end of expression)"),
            std::string::npos)
      << text;
  EXPECT_EQ(c.ZIndex(), 0);
  EXPECT_EQ(ctx.StackDepth(), 0u);
}

// Positions count from the page top while the canvas counts from the bottom: 297 - 20 - 40 = 237.
// The rotation turns about the middle of the box, (15, 20), which lies at (25, 257) on the page.
// Keeping that point fixed under a -90 degree turn gives the offsets 25 - 20 = 5 and 257 + 15 =
// 272.
TEST(RenderPageTest, FrameDiagnostics) {
  LogCapture log;
  models::Element e = element("e1", "shape", 0);
  e.Position = {10, 20};
  e.Size = {30, 40};
  e.Rotation = 90;
  canvas::Canvas c(210, 297);
  canvas::Context ctx(c);
  Renderer r;
  ASSERT_TRUE(r.RenderElement(ctx, e, 297, nullptr));
  EXPECT_EQ(ctx.StackDepth(), 0u);
  // The horizontal offset is back at 0, so the element's frame does not leak into whatever is
  // drawn next.
  EXPECT_EQ(ctx.View()[0][2], 0);
  const std::string text = log.Text();
  for (const char* want : {"  Canvas Position (mm): x=10.00, y=237.00", "  Rotation center: (15.00, 20.00)",
                           "  View after rotation: [[0.0000, 1.0000, 5.0000], [-1.0000, 0.0000, 272.0000]]",
                           "  Applying rotation: 90.00 deg (negated to -90.00 for CSS clockwise)",
                           "  View before rotation: [[1.0000, 0.0000, 10.0000], [0.0000, 1.0000, 237.0000]]"}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  }
}

TEST(RenderPageTest, UnknownTypeStrictAndLenient) {
  LogCapture log;
  models::Page page;
  page.Elements = {element("e1", "video", 0)};
  models::PageSettings settings;
  canvas::Canvas c(210, 297);
  canvas::Context ctx(c);
  Renderer r;
  // Null options mean lenient: the failure is logged with the element's id and the page still
  // succeeds.
  ASSERT_TRUE(r.RenderPage(ctx, page, settings, 0, 1, "T", nullptr, nullptr));
  EXPECT_NE(log.Text().find(R"("msg":"element render failed","element_id":"e1","error":"unknown element type: video")"),
            std::string::npos)
      << log.Text();
  // In strict mode the same failure ends the page with an error naming the element, and the
  // context stack must be unwound on that path too.
  PageRenderOptions strict{.Strict = true};
  auto st = r.RenderPage(ctx, page, settings, 0, 1, "T", nullptr, &strict);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), R"(render element "e1": unknown element type: video)");
  EXPECT_EQ(ctx.StackDepth(), 0u);
}

// The canvas is larger than the page on purpose, so the bounds can only come from the settings: A4
// is 210 by 297, and landscape swaps the two. Alpha 0x80 is 128, which premultiplies the full red
// to 128 as well.
TEST(RenderPageTest, BackgroundCoversThePage) {
  models::PageSettings settings;
  settings.PageSize = "A4";
  settings.Orientation = "landscape";
  settings.BackgroundColor = "#ff000080";
  canvas::Canvas c(400, 400);
  canvas::Context ctx(c);
  Renderer r;
  r.drawBackground(ctx, settings);
  const std::string json = canvas::ReplayJson(c);
  EXPECT_NE(json.find(R"("bounds":[0,0,297,210])"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("fill":[128,0,0,128])"), std::string::npos) << json;
}

}  // namespace
}  // namespace folivant::pdf
