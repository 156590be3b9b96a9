/*
 * Checks the element model from the outside: the defaults of new elements and styles, the JSON
 * form both ways, deep copying and the font weight scale. Two of the JSON tests compare complete
 * compact texts, so they also pin the key order and which empty keys are left out. Reading goes
 * through ParseElementJSON, and each result is asserted to hold a value or an error before that
 * part is used.
 */
#include "models/element.h"

#include <gtest/gtest.h>

#include "models/models_json.h"

namespace folivant::models {
namespace {

TEST(NewElement, Defaults) {
  Element e = NewElement("text", "e1");
  EXPECT_EQ(e.ID, "e1");
  EXPECT_EQ(e.Type, "text");
  EXPECT_EQ(e.Name, "text");
  EXPECT_EQ(e.Size.Width, 100);
  EXPECT_EQ(e.Size.Height, 50);
  EXPECT_TRUE(e.Visible);
  EXPECT_FALSE(e.Locked);
  EXPECT_EQ(e.GridRows, 0);
  EXPECT_EQ(e.GridInnerStrokeColor, "");

  Element g = NewElement("grid", "g");
  EXPECT_EQ(g.GridRows, 4);
  EXPECT_EQ(g.GridColumns, 4);
  EXPECT_EQ(g.GridInnerStrokeColor, "#94a3b8");
  EXPECT_EQ(g.GridInnerStrokeWidth, 0.3);
  EXPECT_EQ(g.GridOuterStrokeColor, "#334155");
  EXPECT_EQ(g.GridOuterStrokeWidth, 0.6);

  // An unknown kind is accepted like a known one: it gets the common defaults and no grid
  // settings, and does not join the list of fourteen.
  Element odd = NewElement("no-such-kind", "x");
  EXPECT_EQ(odd.Name, "no-such-kind");
  EXPECT_EQ(odd.GridRows, 0);
  EXPECT_EQ(ElementTypes().size(), 14u);
}

TEST(Style, DefaultWritesElevenKeys) {
  EXPECT_EQ(base::JsonCompact(StyleToJson(DefaultStyle())),
            R"({"font_family":"Helvetica","font_size":12,"font_weight":"normal",)"
            R"("font_style":"normal","color":"#333333","alignment":"left","line_height":1.2,)"
            R"("fill_color":"#ffffff","stroke_color":"transparent","object_fit":"contain",)"
            R"("opacity":1})");
  Style shape = DefaultShapeStyle();
  EXPECT_EQ(shape.FillColor, "#e5e7eb");
  EXPECT_EQ(shape.StrokeColor, "#9ca3af");
  EXPECT_EQ(shape.StrokeWidth, 1);
  // The stroke width of 1 is the one key added to the eleven; fill and stroke colour only change
  // their values, hence twelve.
  EXPECT_EQ(StyleToJson(shape).size(), 12u);
}

TEST(ElementJson, NewElementShape) {
  // The nested style text is built with StyleToJson, so a change of the default style does not
  // break this test, while a change of the element's own keys does.
  EXPECT_EQ(ElementJSON(NewElement("text", "e1")),
            R"({"id":"e1","type":"text","name":"text","position":{"x":0,"y":0},)"
            R"("size":{"width":100,"height":50},"rotation":0,"locked":false,"visible":true,)"
            R"("zIndex":0,"style":)" +
                base::JsonCompact(StyleToJson(DefaultStyle())) + "}");
}

TEST(ElementJson, Visibility) {
  struct Case {
    const char* json;
    bool visible;
  };
  // Covers the cases that ElementFromJson tells apart: key missing, key null, and key with a real
  // value.
  const Case cases[] = {
      {R"({"id":"a"})", true},
      {R"({"id":"a","visible":null})", true},
      {R"({"id":"a","visible":false})", false},
      {R"({"id":"a","visible":true})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto e = ParseElementJSON(c.json);
    ASSERT_TRUE(e.has_value()) << e.error().Message();
    EXPECT_EQ(e->Visible, c.visible);
  }
}

TEST(ElementJson, WrongKindsFail) {
  struct Case {
    const char* json;
    const char* error;
  };
  // The path in the message names keys only: a fault in the first text run reads
  // Element.text_runs.bold without an index, and a bad map value in rows names just Element.rows.
  // A number is quoted with its value, other kinds only by name.
  const Case cases[] = {
      {R"({"rotation":"x"})", "json: cannot unmarshal string into Element.rotation of type float64"},
      {R"({"zIndex":1.5})", "json: cannot unmarshal number 1.5 into Element.zIndex of type int"},
      {R"({"style":{"font_size":"12"}})",
       "json: cannot unmarshal string into Element.style.font_size of type float64"},
      {R"({"text_runs":[{"bold":"yes"}]})",
       "json: cannot unmarshal string into Element.text_runs.bold of type bool"},
      {R"({"rows":[{"a":1}]})", "json: cannot unmarshal number 1 into Element.rows of type string"},
      {R"([1])", "json: cannot unmarshal array into Element of type object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto e = ParseElementJSON(c.json);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().Message(), c.error);
  }
}

// A fully populated element survives writing and reading unchanged, optional
// values stay absent or present as they were, and unknown keys are dropped.
TEST(ElementJson, RoundTrip) {
  Element e = NewElement("shape", "s1");
  e.Binding = Binding{"items", "array", "-"};
  // Between them the runs cover flags that are set true, set false and absent; the checks below
  // tell the last two apart.
  e.TextRuns = {{"bold", true, std::nullopt}, {"plain", std::nullopt, false}};
  e.AnnotationQuads = {{{1, 2, 3, 4, 5, 6, 7, 8}}};
  e.Rows = {{{"a", "1"}, {"b", "2"}}, {}};
  e.GridInnerStrokeEnabled = false;
  e.GridLines = {{"vertical", 1, 2, true, "#000", 0.5}, {"horizontal", 0, 0, {}, "", {}}};
  e.LinePoints = LinePoints{{0, 1}, {1, 0}};
  e.FillGradient = ElementGradient{"radial", {{0, "#fff"}, {1, "#000"}}, "object", 45, 0.5, 0.5,
                                   0, 0.5, 0.5, 0.7};
  e.PathCommands = {{"M", {0, 0}}, {"Z", {}}};
  e.ChartColors = {"#f00"};
  e.Options = {"a", "b"};
  e.QRVersion = 7;
  e.Checked = true;
  std::string text = ElementJSON(e);
  auto back = ParseElementJSON(text);
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  // Element declares no equality, so the texts are compared: a value lost in reading would be
  // missing from the second one.
  EXPECT_EQ(ElementJSON(*back), text);
  EXPECT_FALSE(back->TextRuns[0].Italic.has_value());
  EXPECT_EQ(back->TextRuns[1].Italic, std::optional<bool>(false));
  EXPECT_FALSE(back->GridOuterStrokeEnabled.has_value());
  EXPECT_EQ(back->GridInnerStrokeEnabled, std::optional<bool>(false));
  EXPECT_FALSE(back->GridLines[1].Width.has_value());

  auto extra = ParseElementJSON(R"({"id":"x","unknown":{"deep":[1,2]},"type":"text"})");
  ASSERT_TRUE(extra.has_value());
  EXPECT_EQ(extra->Type, "text");
}

TEST(ElementClone, DeepCopy) {
  Element src = NewElement("text", "a");
  src.TextRuns = {{"run", true, std::nullopt}};
  src.GridLines = {{"vertical", 0, 0, true, "", 1.0}};
  src.FillGradient = ElementGradient{"linear", {{0, "#fff"}, {1, "#000"}}, "", 10, 0, 0, 0, 0, 0, 0};
  src.AnnotationQuads = {{{1, 1, 1, 1, 1, 1, 1, 1}}};
  src.Rows = {{{"k", "v"}}};

  Element c = src.Clone("b");
  EXPECT_EQ(c.ID, "b");
  // Each change below goes into a container or optional of the copy; had one been shared, the
  // matching check on src would see the new value.
  c.TextRuns[0].Text = "changed";
  c.TextRuns[0].Bold = false;
  c.GridLines[0].Width = 9;
  c.FillGradient->Stops[0].Color = "#123";
  *c.FillGradient->Angle = 99;
  c.AnnotationQuads[0].Points[0] = 42;
  c.Rows[0]["k"] = "w";

  EXPECT_EQ(src.ID, "a");
  EXPECT_EQ(src.TextRuns[0].Text, "run");
  EXPECT_EQ(src.TextRuns[0].Bold, std::optional<bool>(true));
  EXPECT_EQ(src.GridLines[0].Width, std::optional<double>(1.0));
  EXPECT_EQ(src.FillGradient->Stops[0].Color, "#fff");
  EXPECT_EQ(src.FillGradient->Angle, std::optional<double>(10));
  EXPECT_EQ(src.AnnotationQuads[0].Points[0], 1);
  EXPECT_EQ(src.Rows[0]["k"], "v");
}

TEST(FontWeight, Table) {
  struct Case {
    const char* in;
    int want;
  };
  // The inputs show the trimming, the ignored case and the optional hyphen: " Extra-Light " is
  // 200, and both "semi-bold" and "extrabold" are known. Empty and unknown texts land on 400, and
  // "heavy" and "black" share 900.
  const Case cases[] = {{"thin", 100}, {" Extra-Light ", 200}, {"300", 300}, {"", 400},
                        {"whatever", 400}, {"MEDIUM", 500}, {"semi-bold", 600}, {"bold", 700},
                        {"extrabold", 800}, {"heavy", 900}, {"black", 900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(FontWeightValue(c.in), c.want);
  }
}

}  // namespace
}  // namespace folivant::models
