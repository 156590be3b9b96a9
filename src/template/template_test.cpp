/*
 * Checks the template record, its JSON form, the text patterns for ids and colours, and the
 * fallback font family. Records are mostly built through NewTemplateFor or parsed from literal
 * JSON, then compared member by member or as written text. The JSON tests lean on exact output and
 * exact error messages, so a change in key order, omission rules or wording shows up here.
 * Table-driven tests put the input in a SCOPED_TRACE, so a failure names its case.
 */
#include "template/template.h"

#include <gtest/gtest.h>

#include <set>

#include "base/file_test_util.h"
#include "base/test_paths.h"
#include "template/package_values.h"
#include "template/template_json.h"

namespace folivant::tmpl {
namespace {

// "de-AT" shows both derivations: the locale is cut to "de", and the formatting tag then comes
// from that "de", giving "de-DE" and not the Austrian form.
TEST(NewTemplateFor, Defaults) {
  Template t = NewTemplateFor("t1", "Offer", "invoice", "de-AT");
  EXPECT_EQ(t.Version, "1.4.0");
  EXPECT_EQ(t.Locale, "de");
  EXPECT_EQ(t.FormatLocale, "de-DE");
  EXPECT_EQ(t.CreatedAt, t.UpdatedAt);
  EXPECT_FALSE(t.CreatedAt.IsZero());
  EXPECT_EQ(t.PageCount(), 0);
  EXPECT_EQ(t.Settings.HeaderFooter.Footer.Content, "Seite {{page.number}} von {{page.count}}");
  EXPECT_EQ(t.Width(), 210);
  EXPECT_EQ(t.Height(), 297);
  EXPECT_EQ(t.FontBundle(), nullptr);

  std::string json = TemplateJSON(t, false);
  EXPECT_NE(json.find(R"("metadata":{"author":"","description":"","tags":[]})"), std::string::npos)
      << json;
  // The two kinds of empty list side by side: fonts is omitted, pages is written as [].
  EXPECT_EQ(json.find("\"fonts\""), std::string::npos);
  EXPECT_NE(json.find(R"("pages":[])"), std::string::npos);
}

TEST(Template, PageOperations) {
  Template t = NewTemplateFor("t", "T", "letter", "en");
  // NewTemplateFor has already set a time, so it is zeroed here; otherwise the IsZero check below
  // would pass even if AddPage stamped nothing.
  t.UpdatedAt = Timestamp{};
  // The reference is good only until the next AddPage, which may reallocate the vector, so
  // everything about the first page is checked before more are added.
  models::Page& first = t.AddPage();
  EXPECT_EQ(first.Order, 0);
  EXPECT_EQ(first.ID.substr(0, 5), "page-");
  EXPECT_FALSE(t.UpdatedAt.IsZero());
  t.AddPage();
  t.AddPage();
  // The ids are copied as strings because the removal below shifts the third page into the second
  // slot.
  std::string second = t.Pages[1].ID;
  std::string third = t.Pages[2].ID;
  EXPECT_NE(second, third);

  // Zeroed again so that a stamp by the failed removal would show, and so that the later
  // successful one is seen to set the time.
  Timestamp before = t.UpdatedAt = Timestamp{};
  EXPECT_FALSE(t.RemovePage("nope"));
  EXPECT_EQ(t.UpdatedAt, before);
  EXPECT_EQ(t.PageCount(), 3);

  EXPECT_TRUE(t.RemovePage(second));
  ASSERT_EQ(t.PageCount(), 2);
  EXPECT_EQ(t.Pages[0].Order, 0);
  EXPECT_EQ(t.Pages[1].Order, 1);
  EXPECT_EQ(t.Pages[1].ID, third);
  EXPECT_FALSE(t.UpdatedAt.IsZero());

  // Compares addresses, which proves that the lookup returns the stored page and not a copy.
  EXPECT_EQ(t.GetPage(third), &t.Pages[1]);
  EXPECT_EQ(t.GetPage("nope"), nullptr);
  EXPECT_EQ(t.GetPageByIndex(-1), nullptr);
  // Two pages remain, so 2 is the first index past the end.
  EXPECT_EQ(t.GetPageByIndex(2), nullptr);
  EXPECT_EQ(t.GetPageByIndex(1), &t.Pages[1]);
}

// Sets every member that a user copy must lose, along with some it must keep, so that each
// expectation below differs from what a plain copy or an empty record would give.
TEST(Template, CloneMakesUserCopy) {
  Template src = NewTemplateFor("src", "Source", "brochure", "fr");
  src.Builtin = true;
  src.BuiltinRev = 3;
  src.Fonts.push_back(fontpkg::Binding{"ref1", "Inter", "Inter", {{"regular", "face"}}});
  src.DefaultFontRef = "ref1";
  // An empty bundle is enough, since only the pointer being non-null matters here.
  src.SetFontBundle(std::make_shared<const fontpkg::Bundle>());
  src.Metadata.QuickStart = "events";
  src.Metadata.Complexity = "advanced";
  src.Metadata.Tags = {"a"};
  src.Palette = {{"Brand", "#112233"}};
  src.DataSchema["name"] = DataSchemaField{"string", true, {}, {}};
  for (int p = 0; p < 2; ++p) {
    models::Page& page = src.AddPage();
    // Both pages use the ids e0 to e2, so the source has only three distinct element ids. The six
    // found in the copy therefore can't have been carried over.
    for (int i = 0; i < 3; ++i) page.AddElement(models::NewElement("text", "e" + std::to_string(i)));
  }

  Template c = src.Clone("copy", "Copy");
  EXPECT_EQ(c.ID, "copy");
  EXPECT_EQ(c.Name, "Copy");
  EXPECT_EQ(c.Category, "brochure");
  EXPECT_EQ(c.FormatLocale, "fr-FR");
  EXPECT_FALSE(c.Builtin);
  EXPECT_EQ(c.BuiltinRev, 0);
  EXPECT_TRUE(c.Fonts.empty());
  EXPECT_EQ(c.DefaultFontRef, "");
  EXPECT_EQ(c.FontBundle(), nullptr);
  EXPECT_EQ(c.Metadata.QuickStart, "");
  EXPECT_EQ(c.Metadata.Complexity, "");
  EXPECT_EQ(c.Metadata.Tags, std::vector<std::string>{"a"});
  EXPECT_EQ(c.Palette.size(), 1u);
  EXPECT_EQ(c.DataSchema.at("name").Type, "string");

  std::set<std::string> ids;
  ASSERT_EQ(c.PageCount(), 2);
  for (int p = 0; p < 2; ++p) {
    EXPECT_NE(c.Pages[p].ID, src.Pages[p].ID);
    EXPECT_EQ(c.Pages[p].Order, src.Pages[p].Order);
    ASSERT_EQ(c.Pages[p].Elements.size(), 3u);
    for (const models::Element& e : c.Pages[p].Elements) {
      EXPECT_EQ(e.ID.substr(0, 5), "elem-");
      ids.insert(e.ID);
    }
  }
  EXPECT_EQ(ids.size(), 6u);  // unique even within one clock tick
  // Changing the copy must leave the source alone, which shows that the elements aren't shared.
  c.Pages[0].Elements[0].Content = "changed";
  EXPECT_EQ(src.Pages[0].Elements[0].Content, "");
}

// The input mixes the cases a reader must handle: no locale, a null time, a time with a fraction
// and its own offset, a short-form schema entry and an unknown key, which is ignored.
TEST(TemplateJson, RoundTripAndTimes) {
  const char* text = R"({
  "id": "t1",
  "name": "N",
  "category": "invoice",
  "version": "1.4.0",
  "format_locale": "de-DE",
  "created_at": "2024-05-01T10:00:00.5+02:00",
  "updated_at": null,
  "metadata": {"author": "A", "description": "D", "tags": ["x"], "quick_start": "billing"},
  "settings": {"page_size": "A5", "orientation": "portrait",
               "margins": {"top": 1, "right": 2, "bottom": 3, "left": 4}, "unit": "mm",
               "background_color": "#fff",
               "header_footer": {"header": {"enabled": true, "content": "h", "alignment": "left",
                                            "font_size": 9, "color": "#000"},
                                 "footer": {"enabled": false, "content": "f",
                                            "alignment": "center", "font_size": 9,
                                            "color": "#000"}}},
  "pages": [{"id": "p", "order": 0, "elements": [{"id": "e", "type": "text"}]}],
  "data_schema": {"sender": {"name": {"type": "string", "required": true},
                             "city": {"type": "string"}},
                  "items": {"type": "array", "item": {"qty": {"type": "number"}}}},
  "palette": [{"name": "Brand", "color": "#112233"}],
  "builtin": true,
  "builtin_rev": 4,
  "fonts": [{"ref": "r", "requested": "Inter", "family": "Inter", "faces": {"regular": "f"}}],
  "default_font_ref": "r",
  "unknown": 1
})";
  auto t = ParseTemplateJSON(text);
  ASSERT_TRUE(t.has_value()) << t.error().Message();
  EXPECT_EQ(FormatTimestamp(t->CreatedAt), "2024-05-01T10:00:00.5+02:00");
  EXPECT_TRUE(t->UpdatedAt.IsZero());
  // The element in the input says nothing about visibility, so this is the default filled in by
  // the reader.
  EXPECT_EQ(t->Pages[0].Elements[0].Visible, true);
  const DataSchemaField& sender = t->DataSchema.at("sender");
  // "sender" has no type of its own; its two keys became Fields through the short form.
  EXPECT_EQ(sender.Type, "");
  ASSERT_EQ(sender.Fields.size(), 2u);
  EXPECT_TRUE(sender.Fields.at("name").Required);
  EXPECT_EQ(t->DataSchema.at("items").Item.at("qty").Type, "number");
  EXPECT_EQ(t->Fonts.at(0).faces.at("regular"), "f");

  std::string written = TemplateJSON(*t, false);
  // The null time isn't written back as null but as the zero time in full.
  EXPECT_NE(written.find(R"("updated_at":"0001-01-01T00:00:00Z")"), std::string::npos);
  // The short form is written back in the long one, under "fields". The members are held in a
  // std::map and so come out sorted: "city" precedes "name" although the input had them the other
  // way round.
  EXPECT_NE(written.find(R"("sender":{"fields":{"city":{"type":"string"},)"
                         R"("name":{"type":"string","required":true}}})"),
            std::string::npos)
      << written;
  auto again = ParseTemplateJSON(written);
  ASSERT_TRUE(again.has_value()) << again.error().Message();
  // Comparing the indented texts covers each member the writer puts out, without comparing the
  // records field by field.
  EXPECT_EQ(TemplateJSON(*again, true), TemplateJSON(*t, true));
}

// Each fixture is read and written back in the store's form; the bytes are
// those the writer has always given (every element, style and settings key
// set, nulls inside lists, a short-form schema, numbers needing exponents; and
// an empty object with just the always-written keys).
TEST(TemplateJson, FixturesWriteTheirKnownBytes) {
  const std::string dir = base::test_paths::SourceDir() + "/src/template/testdata/json_form/";
  for (const char* name : {"every-member", "empty"}) {
    SCOPED_TRACE(name);
    auto t = ParseTemplateJSON(base::test_util::Slurp(dir + name + ".json"));
    ASSERT_TRUE(t.has_value()) << t.error().Message();
    const std::string written = TemplateJSON(*t, true);
    EXPECT_EQ(written, base::test_util::Slurp(dir + name + ".want.json"));
    auto again = ParseTemplateJSON(written);
    ASSERT_TRUE(again.has_value()) << again.error().Message();
    // The output must be a fixed point: reading it and writing it again changes nothing, even
    // where the input had short forms or nulls.
    EXPECT_EQ(TemplateJSON(*again, true), written);
  }
}

// Messages are compared whole, including the path. The path starts at the nearest root, so the
// faulty rotation names Element and the schema entry "a" names DataSchemaField, while created_at
// and name are reported under Template.
TEST(TemplateJson, BadInputYieldsNoRecord) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"({"created_at":"yesterday"})", "parsing time \"yesterday\": not an RFC 3339 time"},
      {R"({"created_at":5})", "json: cannot unmarshal number 5 into Template.created_at of type time.Time"},
      {R"({"pages":[{"elements":[{"rotation":"x"}]}]})",
       "json: cannot unmarshal string into Element.rotation of type float64"},
      {R"({"data_schema":{"a":"text"}})",
       "json: cannot unmarshal string into DataSchemaField of type object"},
      {R"({"name":1})", "json: cannot unmarshal number 1 into Template.name of type string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto t = ParseTemplateJSON(c.json);
    // Has to be an ASSERT, because error() below may be read only when there is no value.
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().Message(), c.error);
  }
}

TEST(DataSchemaField, Reading) {
  struct Case {
    const char* json;
    const char* want;  // written back compactly; nullptr: an error
  };
  // The first case keeps its flag though the short form is tried and fails on true. "free text" is
  // no object either, so that field ends up empty and not as an error. {"type":5} already fails in
  // the first reading, so the short form is never tried.
  const Case cases[] = {
      {R"({"required":true})", R"({"required":true})"},
      {R"({"name":{"type":"string","required":true},"city":{"type":"string"}})",
       R"({"fields":{"city":{"type":"string"},"name":{"type":"string","required":true}}})"},
      {R"({"type":"array","item":{"a":{"type":"number"}}})",
       R"({"type":"array","item":{"a":{"type":"number"}}})"},
      {R"({"outer":{"inner":{"type":"date"}}})",
       R"({"fields":{"outer":{"fields":{"inner":{"type":"date"}}}}})"},
      {R"({"note":"free text"})", R"({})"},
      {R"({})", R"({})"},
      {R"("text")", nullptr},
      {R"({"type":5})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto f = ParseDataSchemaFieldJSON(c.json);
    if (c.want == nullptr) {
      EXPECT_FALSE(f.has_value());
      // There is no value to write back in an error case, so the comparison below is skipped.
      continue;
    }
    ASSERT_TRUE(f.has_value()) << f.error().Message();
    EXPECT_EQ(DataSchemaFieldJSON(*f), c.want);
  }
}

TEST(DataSchemaField, DepthLimit) {
  // Wraps the given number of fields around an innermost {}. The outermost is read at depth 0, so
  // the innermost sits at exactly that number: nested(2) puts it at depth 2.
  auto nested = [](int depth) {
    std::string s;
    // The type keeps each wrapping level in the long form; only the innermost {} gets as far as
    // the short-form attempt.
    for (int i = 0; i < depth; ++i) s += R"({"type":"x","fields":{"a":)";
    s += "{}";
    // Each level opened two objects, the field and its "fields" map, hence two braces to close.
    for (int i = 0; i < depth; ++i) s += "}}";
    return s;
  };
  // Depth 64 equals the limit and is accepted, as the check refuses only what is greater; one more
  // level fails.
  EXPECT_TRUE(ParseDataSchemaFieldJSON(nested(kMaxDataSchemaDepth)).has_value());
  auto deep = ParseDataSchemaFieldJSON(nested(kMaxDataSchemaDepth + 1));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().Message(), "data schema nests deeper than 64 levels");
}

// The limit in the message is 256 * 1024 * 1024 bytes.
TEST(PackageValues, Patterns) {
  EXPECT_EQ(errTemplatePayloadTooLarge().Message(),
            "template payload exceeds the 268435456 byte limit");
  struct Case {
    const char* text;
    bool id, palette, grid;
  };
  // The flags are id, palette and grid. The cases show three digits accepted for the grid only,
  // six and eight for both colours, and seven for neither. The trailing newline must be refused,
  // so the pattern has to cover the whole text and not just a line.
  const Case cases[] = {
      {"a", true, false, false},
      {"invoice-2024_v1.2", true, false, false},
      {"-lead", false, false, false},
      {"", false, false, false},
      {"has space", false, false, false},
      {"#abc", false, false, true},
      {"#A1B2C3", false, true, true},
      {"#a1b2c3d4", false, true, true},
      {"#a1b2c3d", false, false, false},
      {"#ggg", false, false, false},
      {"#a1b2c3\n", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MatchesTemplateID(c.text), c.id);
    EXPECT_EQ(MatchesPaletteColor(c.text), c.palette);
    EXPECT_EQ(MatchesGridColor(c.text), c.grid);
  }
  // Both sides of the id's length limit: 128 characters pass, 129 don't.
  EXPECT_TRUE(MatchesTemplateID(std::string(128, 'a')));
  EXPECT_FALSE(MatchesTemplateID(std::string(129, 'a')));
}

TEST(DefaultFontFamilyForLocale, Table) {
  EXPECT_EQ(DefaultFontFamilyForLocale("ja"), "Noto Sans JP");
  // Surrounding spaces, the underscore and the region are all gone after normalising, which leaves
  // "ja". A direct comparison with the raw text would miss this.
  EXPECT_EQ(DefaultFontFamilyForLocale(" ja_JP "), "Noto Sans JP");
  EXPECT_EQ(DefaultFontFamilyForLocale("de"), "Helvetica");
  EXPECT_EQ(DefaultFontFamilyForLocale(""), "Helvetica");
}

}  // namespace
}  // namespace folivant::tmpl
