/*
 * Draws form field elements through the renderer and checks the canvas layers that come out: their
 * number and order, colours, stroke widths, corner points and text. A test builds an element with
 * field(), sets the properties it is about and hands it to drawElement, together with a record
 * where a binding matters. texts() and pathLayers() then pick out the layers of one kind. The
 * fixture keeps the font families alive for the renderer, which is given a plain pointer to them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_value.h"
#include "base/record_notes.h"
#include "base/value_json.h"
#include "canvas/text.h"
#include "pdf/render/fonts.h"
#include "pdf/render/render_test_util.h"

namespace folivant::pdf {
namespace {

using testing::drawElement;
using testing::near;
using testing::pathLayers;

// Makes the record that bound fields read from. The JSON must be an object, since the value is
// taken as a map, and must fit the limit of 1 << 20 passed to the parser.
base::Record recordOf(const std::string& json) {
  auto j = base::ParseJson(json, 1 << 20);
  EXPECT_TRUE(j.has_value());
  return base::ValueFromJson(*j).AsMap();
}

// The id "f1" reappears in the key of the missing-glyph note, so a change here breaks that test.
// The style is replaced by a fresh one, so the colours and widths checked below do not depend on
// what NewElement puts there for the type.
models::Element field(const std::string& type, double w = 40, double h = 10) {
  models::Element e = models::NewElement(type, "f1");
  e.Size = {w, h};
  e.Style = models::Style{};
  return e;
}

// The pointers are borrowed from the layers: the vector passed in must outlive the result, so
// callers keep it in a named variable first.
std::vector<const canvas::Text*> texts(const std::vector<canvas::Layer>& layers) {
  std::vector<const canvas::Text*> out;
  for (const canvas::Layer& l : layers) {
    if (l.text) out.push_back(l.text.get());
  }
  return out;
}

class FormFieldLookTest : public ::testing::Test {
 protected:
  // Declared before r because members are initialised in declaration order and r takes the
  // pointer; destruction runs the other way, so the renderer goes before its fonts.
  std::unique_ptr<FontFamilies> svc = std::make_unique<FontFamilies>();
  Renderer r{svc.get()};

  // The one text a field shows ("" when it shows none).
  std::string shownText(const models::Element& e, const base::Record* rec = nullptr) {
    const auto layers = drawElement(r, e, rec);  // texts() points into these
    const auto t = texts(layers);
    // An EXPECT because ASSERT macros need a function returning void; with two texts the failure
    // is recorded and the first is still returned.
    EXPECT_LE(t.size(), 1u);
    return t.empty() ? "" : t[0]->String();
  }
};

TEST_F(FormFieldLookTest, TextFieldDefaults) {
  models::Element e = field("text_field");
  e.Placeholder = "Your name";
  const auto layers = drawElement(r, e);
  // The box comes first and the text second, so the text is painted over the fill.
  ASSERT_EQ(layers.size(), 2u);
  ASSERT_TRUE(layers[0].path);
  EXPECT_EQ(layers[0].style.Fill.Color, (canvas::RGBA{255, 255, 255, 255}));
  EXPECT_EQ(layers[0].style.Stroke.Color, (canvas::RGBA{0x94, 0xa3, 0xb8, 255}));
  EXPECT_NEAR(layers[0].style.StrokeWidth, 0.4, 1e-12);
  ASSERT_TRUE(layers[1].text);
  EXPECT_EQ(layers[1].text->String(), "Your name");
  const auto face = layers[1].text->MostCommonFontFace();
  ASSERT_TRUE(face);
  EXPECT_EQ(face->Fill.Color, (canvas::RGBA{0x11, 0x18, 0x27, 255}));
  // The default size is 10 pt, held in millimetres: 10 * 25.4 / 72 is about 3.528.
  EXPECT_NEAR(face->Size, 10 * 25.4 / 72, 1e-9);
  // The text box starts 1.5 mm in and 1 mm down from the top-left corner.
  EXPECT_NEAR(layers[1].m[0][2], 1.5, 1e-9);
  // Canvas y runs upwards, so 1 mm below the top edge is the page height less 1.
  EXPECT_NEAR(layers[1].m[1][2], testing::kA4Height - 1, 1e-9);
}

TEST_F(FormFieldLookTest, OpacityHalvesEveryColour) {
  models::Element e = field("date_field");
  e.DefaultValue = "2024-01-01";
  e.Style.Opacity = 0.5;
  const auto layers = drawElement(r, e);
  ASSERT_EQ(layers.size(), 2u);
  // 255 * 0.5 is 127.5, which rounds up to 128.
  EXPECT_EQ(layers[0].style.Fill.Color.A, 128);
  EXPECT_EQ(layers[0].style.Stroke.Color.A, 128);
  EXPECT_EQ(layers[1].text->MostCommonFontFace()->Fill.Color.A, 128);
}

TEST_F(FormFieldLookTest, FieldText) {
  const base::Record rec = recordOf(R"({"name":"Ada","n":1500000,"empty":"","flag":true})");
  // The cases pin the order of sources: bound value, default, placeholder, and for a radio group
  // the first option last. An empty bound string counts as no value: "empty" with default "D"
  // shows "D".
  struct Case {
    const char* name;
    std::string type, field, def, placeholder;
    std::vector<std::string> options;
    std::string want;
  } cases[] = {
      {"bound value wins", "text_field", "name", "D", "P", {}, "Ada"},
      {"number in value text form", "textarea_field", "n", "", "", {}, "1500000"},
      {"empty value falls to the default", "text_field", "empty", "D", "P", {}, "D"},
      {"missing field falls to the placeholder", "text_field", "nope", "", "P", {}, "P"},
      {"radio group shows its first option", "radio_group", "", "", "", {"A", "B"}, "A"},
      {"radio group prefers its placeholder", "radio_group", "", "", "P", {"A"}, "P"},
      {"dropdown without text shows nothing", "dropdown_field", "", "", "", {"A", "B"}, ""},
      {"signature placeholder", "signature_field", "", "", "Sign here", {}, "Sign here"},
      {"checkbox shows no text", "checkbox_field", "name", "D", "P", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    models::Element e = field(c.type);
    // Left unbound when the case names no field, so the default value is the first source to be
    // tried.
    if (!c.field.empty()) e.Binding = models::Binding{c.field, "", ""};
    e.DefaultValue = c.def;
    e.Placeholder = c.placeholder;
    e.Options = c.options;
    EXPECT_EQ(shownText(e, &rec), c.want);
  }
}

// A character no installed face has is left out of the look and noted once
// for the field, in the words every other text element uses.
TEST_F(FormFieldLookTest, MissingCharactersNotedOncePerField) {
  // The count includes repeats, the list does not: a, U+E0FF, U+E0FF, b, U+E0FE gives 3 characters
  // but two code points, in the order they first occur. The last case expects no note.
  struct Case {
    const char* name;
    std::string type, def, placeholder;
    std::vector<std::string> notes;
  } cases[] = {
      {"text field default", "text_field", "a\uE0FF\uE0FFb\uE0FE", "",
       {"text_field \"Name\": 3 characters no installed font has were left out (U+E0FF, U+E0FE)"}},
      {"radio group label", "radio_group", "", "Ja \uE0FD",
       {"radio_group \"Name\": 1 character no installed font has was left out (U+E0FD)"}},
      {"every character drawn", "text_field", "Grüße €", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    models::Element e = field(c.type);
    e.Name = "Name";
    e.DefaultValue = c.def;
    e.Placeholder = c.placeholder;
    // The radio group still shows its placeholder, as that goes before the first option, "A".
    e.Options = {"A", "B"};
    std::vector<base::RecordNote> notes;
    {
      // Collects notes while it lives; the inner block ends it before the vector is read.
      base::RecordNotes scope(&notes);
      shownText(e);
      shownText(e);  // drawn again for the same record: still one note
    }
    std::vector<std::string> got;
    for (const base::RecordNote& n : notes) {
      EXPECT_EQ(n.key, "glyph-missing/f1");
      got.push_back(n.text);
    }
    EXPECT_EQ(got, c.notes);
  }
}

TEST_F(FormFieldLookTest, CheckboxFollowsOnlyABooleanRecordValue) {
  const base::Record rec = recordOf(R"({"yes":true,"no":false,"text":"true"})");
  // A boolean in the record overrides Checked both ways. The string "true", a missing field and no
  // binding leave Checked to decide, so {false, "text"} has no tick while {true, "text"} has one.
  struct Case {
    bool checked;
    std::string field;
    bool wantTick;
  } cases[] = {
      {false, "yes", true}, {true, "no", false}, {false, "text", false}, {true, "text", true},
      {true, "missing", true}, {false, "", false}, {true, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + (c.checked ? " checked" : ""));
    models::Element e = field("checkbox_field", 10, 10);
    e.Checked = c.checked;
    if (!c.field.empty()) e.Binding = models::Binding{c.field, "", ""};
    const auto paths = pathLayers(drawElement(r, e, &rec));
    // One path is the box alone, two are box and tick. A wrong count must end the test here, since
    // paths[1] is read next.
    ASSERT_EQ(paths.size(), c.wantTick ? 2u : 1u);
    if (!c.wantTick) continue;
    const canvas::Layer& tick = paths[1];
    EXPECT_FALSE(tick.style.Fill.Has());
    EXPECT_EQ(tick.style.Stroke.Color, (canvas::RGBA{0x1d, 0x4e, 0xd8, 255}));
    EXPECT_NEAR(tick.style.StrokeWidth, 0.6, 1e-12);
    const auto pts = testing::corners(*tick.path);
    ASSERT_EQ(pts.size(), 3u);
    // Local frame with y up, in a 10 by 10 box: down from the left to (4.5, 2), then up to the
    // right.
    EXPECT_TRUE(near(pts[0], {2, 5}));
    EXPECT_TRUE(near(pts[1], {4.5, 2}));
    EXPECT_TRUE(near(pts[2], {8, 8}));
  }
}

TEST_F(FormFieldLookTest, Decorations) {
  models::Element dd = field("dropdown_field", 40, 10);
  dd.Style.StrokeColor = "#ff0000";
  dd.Style.StrokeWidth = 0.5;
  auto paths = pathLayers(drawElement(r, dd));
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[1].style.Stroke.Color, (canvas::RGBA{255, 0, 0, 255}));
  EXPECT_EQ(paths[1].style.StrokeWidth, 0.5);
  EXPECT_FALSE(paths[1].style.Fill.Has());
  // The arrow is an unfilled V, 3.6 mm wide and 1.6 mm high, centred on (36, 5): 4 mm in from the
  // right edge and at half the height.
  auto pts = testing::corners(*paths[1].path);
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_TRUE(near(pts[0], {34.2, 5.8}));
  EXPECT_TRUE(near(pts[1], {36, 4.2}));
  EXPECT_TRUE(near(pts[2], {37.8, 5.8}));

  // A signature field narrower than 4 mm draws its line from right to left.
  models::Element sig = field("signature_field", 3, 10);
  sig.Placeholder = "Sign";
  const auto layers = drawElement(r, sig);
  paths = pathLayers(layers);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[1].style.Stroke.Color, (canvas::RGBA{0x94, 0xa3, 0xb8, 255}));
  EXPECT_NEAR(paths[1].style.StrokeWidth, 0.3, 1e-12);
  pts = testing::corners(*paths[1].path);
  ASSERT_EQ(pts.size(), 2u);
  // The line runs from x = 2 to x = width - 2, which is 3 - 2 = 1 here, so the start lies to the
  // right of the end.
  EXPECT_TRUE(near(pts[0], {2, 3}));
  EXPECT_TRUE(near(pts[1], {1, 3}));
  EXPECT_EQ(texts(layers).size(), 1u);
}

TEST_F(FormFieldLookTest, BoxColoursAndWidths) {
  models::Element e = field("text_field");
  e.Style.FillColor = "transparent";
  e.Style.StrokeWidth = -1;  // passed on; a stroke not above 0 draws nothing
  e.Placeholder = "x";
  const auto layers = drawElement(r, e);
  ASSERT_EQ(layers.size(), 1u);  // neither fill nor stroke: no box layer
  EXPECT_TRUE(layers[0].text);

  models::Element cb = field("checkbox_field");
  cb.Checked = true;
  cb.Style.StrokeWidth = -1;  // the tick (width −0.8) is not drawn either
  // The default fill still makes the box layer; with the strokes gone that is the one path left.
  EXPECT_EQ(pathLayers(drawElement(r, cb)).size(), 1u);
}

TEST_F(FormFieldLookTest, WithoutAFontTheBoxStays) {
  Renderer noFonts;  // no font families: the default family cannot be loaded
  models::Element e = field("dropdown_field");
  e.Placeholder = "Pick";
  const auto layers = drawElement(noFonts, e);
  // Box and arrow remain; a font that cannot be loaded costs the field its text, not its other
  // layers.
  EXPECT_EQ(layers.size(), 2u);
  EXPECT_TRUE(texts(layers).empty());
}

}  // namespace
}  // namespace folivant::pdf
