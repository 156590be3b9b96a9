/*
 * Pins the page geometry rules, the default settings with their JSON form, and the element
 * operations of a page. Most geometry cases take the English defaults with another paper size and
 * orientation, change one group of fields and compare millimetre values worked out by hand. JSON
 * is compared as compact text, so key order and left-out keys count as much as the values.
 */
#include "models/page_settings.h"

#include <gtest/gtest.h>

#include "models/models_json.h"
#include "models/page.h"

namespace folivant::models {
namespace {

// Both strings are stored unchecked, which lets the cases below pass unknown sizes and
// orientations. The rest stays at the defaults: no bleed and no folds.
PageSettings sized(const char* size, const char* orientation) {
  PageSettings s = DefaultPageSettingsFor("en");
  s.PageSize = size;
  s.Orientation = orientation;
  return s;
}

TEST(PageSizes, Table) {
  const auto& rows = PageSizes();
  ASSERT_EQ(rows.size(), 39u);
  EXPECT_EQ(rows.front().ID, "A0");
  EXPECT_EQ(rows.back().ID, "Custom");
  EXPECT_TRUE(IsKnownPageSize("Custom"));
  EXPECT_TRUE(IsKnownPageSize("Env_No10"));
  // Ids match by exact case: "A4" is in the table, "a4" is not.
  EXPECT_FALSE(IsKnownPageSize("a4"));
  auto letter = LookupPageSize("Letter");
  ASSERT_TRUE(letter.has_value());
  EXPECT_EQ(letter->NativeUnit, "inch");
  EXPECT_EQ(base::JsonCompact(PageSizeDefToJson(*LookupPageSize("BusinessCard_EU"))),
            R"j({"id":"BusinessCard_EU","group":"card-photo","displayName":"Business Card (EU)",)j"
            R"j("widthMm":55,"heightMm":85,"defaultOrientation":"landscape","nativeUnit":"mm",)j"
            R"j("recognitionPriority":70})j");
}

TEST(PageSettings, Dimensions) {
  struct Case {
    const char* size;
    const char* orientation;
    double w, h;
  };
  // Empty and unknown ids fall back to A4. "Landscape" with a capital is not recognised and so
  // stays portrait, 210 by 297.
  const Case cases[] = {
      {"A4", "landscape", 297, 210},        {"Letter", "portrait", 215.9, 279.4},
      {"Nope", "portrait", 210, 297},       {"", "", 210, 297},
      {"BusinessCard_EU", "portrait", 55, 85}, {"BusinessCard_EU", "landscape", 85, 55},
      {"A4", "Landscape", 210, 297},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.size) + "/" + c.orientation);
    auto [w, h] = sized(c.size, c.orientation).GetDimensions();
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
  // The height is left at 0 on purpose: custom sizes are passed through as they are, with no
  // fallback to A4.
  PageSettings custom = sized("Custom", "portrait");
  custom.CustomWidth = 100;
  EXPECT_EQ(custom.GetDimensions(), std::make_pair(100.0, 0.0));

  PageSettings a4 = sized("A4", "portrait");
  // The order is top, right, bottom, left. So X is 15 and Y is 10, the width is 210 - 15 - 5 = 190
  // and the height 297 - 10 - 30 = 257.
  a4.Margins = {10, 5, 30, 15};
  PageSettings::Area area = a4.GetContentArea();
  EXPECT_EQ(area.X, 15);
  EXPECT_EQ(area.Y, 10);
  EXPECT_EQ(area.Width, 190);
  EXPECT_EQ(area.Height, 257);
}

TEST(PageSettings, Bleed) {
  PageSettings s = sized("A4", "portrait");
  EXPECT_FALSE(s.HasBleed());
  EXPECT_FALSE(s.HasGuides());
  // Clamping gives 0, 3, 50 and 0, so the sheet grows to 210 + 3 = 213 by 297 + 50 = 347.
  s.Bleed = {-3, 3, 60, 0};
  Margins b = s.NormalizedBleed();
  EXPECT_EQ(b.Top, 0);
  EXPECT_EQ(b.Right, 3);
  EXPECT_EQ(b.Bottom, 50);
  EXPECT_EQ(b.Left, 0);
  EXPECT_TRUE(s.HasBleed());
  EXPECT_TRUE(s.HasGuides());
  EXPECT_EQ(s.GetBleedDimensions(), std::make_pair(213.0, 347.0));
}

TEST(PageSettings, Folds) {
  struct Case {
    const char* type;
    const char* axis;
    std::vector<double> want;
  };
  // On a width of 210, trifold gives about 70.67 and 141.33, which leaves the last panel 2 mm
  // narrower than the other two. Gatefold gives 210/4 - 1 = 51.5 and 210 - 51.5 = 158.5. The
  // horizontal axis halves the height, 297/2.
  const Case cases[] = {
      {"bifold", "", {105}},
      {"trifold", "", {212.0 / 3, 2 * (212.0 / 3)}},
      {"zfold", "vertical", {70, 140}},
      {"gatefold", "", {51.5, 158.5}},
      {"bifold", "horizontal", {148.5}},
      {"", "", {}},
      {"origami", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.axis);
    PageSettings s = sized("A4", "portrait");
    s.Folds.Type = c.type;
    s.Folds.Axis = c.axis;
    std::vector<double> got = s.FoldPositions();
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], c.want[i]);
    EXPECT_EQ(s.HasGuides(), !c.want.empty());
  }

  PageSettings custom = sized("A4", "portrait");
  // 0 and 300 lie off the page, 209.995 is past the 209.99 bound, and 10.005 is only 0.005 beyond
  // the kept 10.
  custom.Folds = {"custom", "", {150, 0, 10, 10.005, 209.995, 300}};
  EXPECT_EQ(custom.FoldPositions(), (std::vector<double>{10, 150}));

  std::vector<double> many;
  // The 40 values run down from 200 to 5. Ending at 32 * 5 = 160 shows that sorting comes before
  // the cut to 32.
  for (int i = 40; i >= 1; --i) many.push_back(i * 5);
  custom.Folds.Positions = many;
  std::vector<double> got = custom.FoldPositions();
  ASSERT_EQ(got.size(), 32u);
  EXPECT_EQ(got.front(), 5);
  EXPECT_EQ(got.back(), 160);

  // The gatefold offset is 4/4 - 1 = 0, which is the page edge and no fold; a page of width 0 has
  // no room for one either.
  PageSettings narrow = sized("Custom", "portrait");
  narrow.CustomWidth = 4;
  narrow.CustomHeight = 100;
  narrow.Folds.Type = "gatefold";
  EXPECT_TRUE(narrow.FoldPositions().empty());
  narrow.CustomWidth = 0;
  narrow.Folds.Type = "bifold";
  EXPECT_TRUE(narrow.FoldPositions().empty());
}

TEST(PageSettings, DefaultsAndJson) {
  PageSettings de = DefaultPageSettingsFor("de-AT");
  EXPECT_EQ(de.HeaderFooter.Footer.Content, "Seite {{page.number}} von {{page.count}}");
  EXPECT_EQ(de.HeaderFooter.Header.Content, "{{template.name}}");
  // Bleed, folds and the custom size are unset here, and their keys do not appear at all.
  EXPECT_EQ(base::JsonCompact(PageSettingsToJson(DefaultPageSettingsFor("en"))),
            R"({"page_size":"A4","orientation":"portrait",)"
            R"("margins":{"top":20,"right":20,"bottom":20,"left":20},"unit":"mm",)"
            R"("background_color":"#ffffff","header_footer":{"header":{"enabled":false,)"
            R"("content":"{{template.name}}","alignment":"left","font_size":10,)"
            R"("color":"#666666"},"footer":{"enabled":false,)"
            R"("content":"Page {{page.number}} of {{page.count}}","alignment":"center",)"
            R"("font_size":10,"color":"#666666"}}})");

  PageSettings s = DefaultPageSettingsFor("en");
  s.Bleed = {3, 0, 0, 0};
  s.Folds = {"custom", "", {10}};
  s.CustomWidth = 5;
  auto back = PageSettingsFromJson(PageSettingsToJson(s));
  ASSERT_TRUE(back.has_value()) << back.error().Message();
  EXPECT_EQ(base::JsonCompact(PageSettingsToJson(*back)), base::JsonCompact(PageSettingsToJson(s)));
}

TEST(Page, Operations) {
  Page p = NewPage("p1", 0);
  EXPECT_EQ(base::JsonCompact(PageToJson(p)), R"({"id":"p1","order":0,"elements":[]})");
  const char* ids[] = {"a", "b", "c", "d"};
  const int64_t z[] = {2, 1, 2, 0};
  // Elements a and c share z-index 2, so "dbac" also proves that ties keep their insertion order.
  for (int i = 0; i < 4; ++i) {
    Element e = NewElement("text", ids[i]);
    e.ZIndex = z[i];
    p.AddElement(e);
  }
  p.ReorderElements();
  std::string order;
  for (const Element& e : p.Elements) order += e.ID;
  EXPECT_EQ(order, "dbac");

  // With two elements called "b", removal takes only the first; the one just added is still found,
  // at the end.
  p.AddElement(NewElement("text", "b"));
  EXPECT_TRUE(p.RemoveElement("b"));
  ASSERT_NE(p.GetElement("b"), nullptr);
  EXPECT_EQ(p.Elements.back().ID, "b");
  EXPECT_FALSE(p.RemoveElement("zz"));
  EXPECT_EQ(p.Elements.size(), 4u);
  EXPECT_EQ(p.GetElement("zz"), nullptr);
}

}  // namespace
}  // namespace folivant::models
