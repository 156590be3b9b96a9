/*
 * Runs Migrate on small records that carry a font binding, a default font reference and an element
 * font reference, so a test can tell from them whether the font-clearing step ran. The cases go
 * from old to current and newer versions, then to the failures and what they leave in the record.
 */
#include "template/migrate.h"

#include <gtest/gtest.h>

namespace folivant::tmpl {
namespace {

Template withFonts(const char* version, const char* locale, const char* formatLocale) {
  Template t;
  t.Version = version;
  t.Locale = locale;
  t.FormatLocale = formatLocale;
  t.Fonts.push_back(fontpkg::Binding{"r", "Inter", "Inter", {}});
  t.DefaultFontRef = "r";
  models::Page p = models::NewPage("p", 0);
  models::Element e = models::NewElement("text", "e");
  e.Style.FontRef = "r";
  p.AddElement(e);
  t.Pages.push_back(p);
  return t;
}

TEST(Migrate, OldSchemasClearFontsAndFillFormatLocale) {
  // Empty text counts as 1.0.0, and " 1.0 " is trimmed and compares as at least 1.0.0 but below
  // 1.1.0, so all three begin at the first step.
  for (const char* version : {"", "1.0.0", " 1.0 "}) {
    SCOPED_TRACE(version);
    Template t = withFonts(version, "de", "");
    auto changed = Migrate(&t);
    ASSERT_TRUE(changed.has_value()) << changed.error().Message();
    EXPECT_TRUE(*changed);
    EXPECT_TRUE(t.Fonts.empty());
    EXPECT_EQ(t.DefaultFontRef, "");
    EXPECT_EQ(t.Pages[0].Elements[0].Style.FontRef, "");
    EXPECT_EQ(t.FormatLocale, "de-DE");
    EXPECT_EQ(t.Version, "1.4.0");
  }
}

TEST(Migrate, CurrentSchemaUnchanged) {
  Template t = withFonts("1.4.0", "de", "de-AT");
  auto changed = Migrate(&t);
  ASSERT_TRUE(changed.has_value());
  EXPECT_FALSE(*changed);
  EXPECT_EQ(t.Fonts.size(), 1u);
  EXPECT_EQ(t.Pages[0].Elements[0].Style.FontRef, "r");

  // The leading space is trimmed for comparing, so no step runs, but the stored text differs from
  // the current version and that alone makes the result true.
  Template blank = withFonts(" 1.4.0", "de", "de-AT");
  changed = Migrate(&blank);
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(*changed);
  EXPECT_EQ(blank.Version, "1.4.0");
  EXPECT_EQ(blank.Fonts.size(), 1u);  // 1.4.0 takes no step
}

TEST(Migrate, FromOneOneZeroWithEmptyLocales) {
  Template t = withFonts("1.1.0", "", "");
  auto changed = Migrate(&t);
  ASSERT_TRUE(changed.has_value()) << changed.error().Message();
  // The 1.1.0 step asks for the default tag of an empty locale, which is en-GB.
  EXPECT_EQ(t.FormatLocale, "en-GB");
  EXPECT_EQ(t.Fonts.size(), 1u);  // the font step starts at 1.0.0 only
}

TEST(Migrate, Errors) {
  Template newer = withFonts("1.5.0", "de", "de-DE");
  auto r = Migrate(&newer);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            "template was created by a newer version of Folivant: template schema 1.5.0, this "
            "build supports 1.4.0");
  EXPECT_TRUE(base::Is(r.error(), ErrTemplateSchemaTooNew));
  // The newer-schema check comes before the steps, so the record is left as it was.
  EXPECT_EQ(newer.Version, "1.5.0");

  // 0.9 lies below the start of the first step, so no step takes it.
  Template old = withFonts("0.9", "de", "de-DE");
  r = Migrate(&old);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "no migration path from template schema 0.9 to 1.4.0");
  EXPECT_FALSE(base::Is(r.error(), ErrTemplateSchemaTooNew));

  // Version 1.4.0 is past the step that fills an empty FormatLocale, so the final check sees it
  // empty.
  Template empty = withFonts("1.4.0", "de", "");
  r = Migrate(&empty);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "unsupported formatting locale \"\" for template schema 1.4.0");

  // Step changes stay when the final check fails; the version does not move.
  Template bad = withFonts("1.0.0", "de", "xx-XX");
  r = Migrate(&bad);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "unsupported formatting locale \"xx-XX\" for template schema 1.4.0");
  EXPECT_TRUE(bad.Fonts.empty());
  EXPECT_EQ(bad.Version, "1.0.0");

  r = Migrate(nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "template is required");
}

}  // namespace
}  // namespace folivant::tmpl
