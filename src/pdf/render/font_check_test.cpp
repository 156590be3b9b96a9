/*
 * Runs the font check against real font files and compares whole results as short strings. The
 * fixture's index reads the DejaVu and Liberation directories, so those fonts must be installed
 * for the expected substitutions to hold. Tests of missing fonts build a second FontFamilies over
 * an empty index instead. Templates are put together in memory from small elements whose IDs
 * reappear in the expected text, which makes both the order of the records and the order of uses
 * within a record part of what is tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fontpkg/index.h"
#include "pdf/render/fonts.h"
#include "template/template.h"

namespace folivant::pdf {
namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu";
const char* kLiberation = "/usr/share/fonts/truetype/liberation";

// The name is derived from the ID, so "a" shows up as "a:name-a" in a summary.
models::Element el(const std::string& id, const std::string& type, const std::string& family) {
  models::Element e = models::NewElement(type, id);
  e.Name = "name-" + id;
  e.Style.FontFamily = family;
  return e;
}

// "requested/level:[page:id:name,...]" per record, for compact comparisons.
std::vector<std::string> summary(const std::vector<FontSubstitution>& list) {
  std::vector<std::string> out;
  for (const FontSubstitution& s : list) {
    std::string line = s.Requested + "/" + s.Level + ":";
    for (const FontUsage& u : s.AffectedElements) {
      // A use by the page footer or the template default has no element ID, which leaves two
      // colons in a row, as in "0::Page footer,".
      line += std::to_string(u.PageIndex) + ":" + u.ElementID + ":" + u.ElementName + ",";
    }
    out.push_back(line);
  }
  return out;
}

class FontCheckTest : public ::testing::Test {
 protected:
  // Must stay declared before svc, which keeps a pointer to it: members are built in this order
  // and destroyed in reverse.
  fontpkg::FontIndex index{std::vector<std::filesystem::path>{kDejaVu, kLiberation}};
  FontFamilies svc{&index};
};

TEST_F(FontCheckTest, NoTemplateAndNoPages) {
  EXPECT_TRUE(svc.CheckTemplateFonts(nullptr).empty());
  tmpl::Template t;
  EXPECT_TRUE(svc.CheckTemplateFonts(&t).empty());
  // The package check still checks the default family (Helvetica becomes
  // Liberation Sans here).
  const auto portable = svc.CheckPortableTemplateFonts(&t);
  // The export check above found no use of any font, while the portable one adds its own use of
  // the default family.
  ASSERT_EQ(portable.size(), 1u);
  EXPECT_EQ(summary(portable), std::vector<std::string>{"Helvetica/substituted:0::Template default font,"});
  EXPECT_EQ(portable[0].Resolved, "Liberation Sans");
  // Compares the exact text, so the order of the keys is tested as well as their values.
  EXPECT_EQ(FontSubstitutionsJSON(portable),
            R"([{"requested":"Helvetica","resolved":"Liberation Sans","level":"substituted","message":)"
            R"("\"Helvetica\" is not installed; \"Liberation Sans\" was used instead","affectedElements":)"
            R"([{"pageIndex":0,"elementId":"","elementName":"Template default font"}]}])");
}

TEST_F(FontCheckTest, UsesPerFamilyAndMode) {
  tmpl::Template t;
  t.Settings.HeaderFooter.Header = {true, "  ", "", 0, ""};  // blank: no use
  // One footer gives a use on each of the two pages, listed ahead of that page's elements.
  t.Settings.HeaderFooter.Footer = {true, "p", "", 0, ""};
  t.Pages.resize(2);
  models::Element hiddenText = el("h", "text", "Foo One");
  hiddenText.Visible = false;
  models::Element spaced = el("s", "text", "Arial");
  // Letter spacing makes this element appear twice in the results, under Arial and under the
  // default Helvetica.
  spaced.Style.LetterSpace = 1;
  t.Pages[0].Elements = {el("a", "text", "Foo One"), el("img", "image", "Foo Two"), hiddenText,
                         el("b", "table", "arial"), spaced};
  t.Pages[1].Elements = {el("c", "chart", "Foo One"), el("d", "text", "")};
  // The hidden "h" and the image "img" are absent here and appear in the portable result below.
  // Byte order puts "arial" after "Helvetica".
  EXPECT_EQ(summary(svc.CheckTemplateFonts(&t)),
            (std::vector<std::string>{
                "Arial/substituted:0:s:name-s,",
                "Foo One/missing:0:a:name-a,1:c:name-c,",
                "Helvetica/substituted:0::Page footer,0:s:name-s,1::Page footer,1:d:name-d,",
                // Two spellings are two lookups; the substitution table knows only one.
                "arial/missing:0:b:name-b,",
            }));
  // The second check meets families that are already cached, and the substitutions must still be
  // reported from the record kept beside them.
  EXPECT_EQ(summary(svc.CheckPortableTemplateFonts(&t)),
            (std::vector<std::string>{
                "Arial/substituted:0:s:name-s,",
                "Foo One/missing:0:a:name-a,0:h:name-h,1:c:name-c,",
                "Foo Two/missing:0:img:name-img,",
                "Helvetica/substituted:0::Template default font,0::Page footer,0:s:name-s,1::Page footer,"
                "1:d:name-d,",
                "arial/missing:0:b:name-b,",
            }));
  auto st = svc.ValidateExportFonts(t);
  ASSERT_FALSE(st);
  // The two are "Foo One" and "arial"; Arial and Helvetica are only substituted.
  EXPECT_EQ(base::As<ExportFontError>(st.error())->Warnings.size(), 2u);  // substitutions never block
  // Drops the first four elements of page 0 and the chart of page 1. That leaves the spaced Arial
  // text and the text without a family, both substituted, so the export may go ahead.
  t.Pages[0].Elements.erase(t.Pages[0].Elements.begin(), t.Pages[0].Elements.begin() + 4);
  t.Pages[1].Elements.erase(t.Pages[1].Elements.begin());
  EXPECT_TRUE(svc.ValidateExportFonts(t));
}

TEST_F(FontCheckTest, MissingFamiliesBlockExport) {
  // An index over no directories, so every look-up by name fails whatever the machine has
  // installed.
  fontpkg::FontIndex empty(std::vector<std::filesystem::path>{});
  FontFamilies bare{&empty};
  tmpl::Template t;
  t.Pages.resize(1);
  // "B Font" is used first but must be listed second, and the two uses of "A Font" must share one
  // record.
  t.Pages[0].Elements = {el("b", "text", "B Font"), el("a", "text", "A Font"), el("a2", "text", "A Font")};
  const auto found = bare.CheckTemplateFonts(&t);
  EXPECT_EQ(summary(found), (std::vector<std::string>{"A Font/missing:0:a:name-a,0:a2:name-a2,",
                                                      "B Font/missing:0:b:name-b,"}));
  // This is the resolver's message, not the check's general "could not be found" text, which shows
  // that the record survives a failed look-up.
  EXPECT_EQ(found[0].Message, R"("A Font" has no available embeddable font file)");
  auto st = bare.ValidateExportFonts(t);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            R"(PDF export blocked: "A Font", "B Font" would not render with its requested font; restore the )"
            R"(source font or select an available font)");
  const ExportFontError* e = base::As<ExportFontError>(st.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Warnings.size(), 2u);
}

TEST_F(FontCheckTest, ExactFontReferences) {
  tmpl::Template t;
  t.Pages.resize(1);
  models::Element unbound = el("u", "text", "DejaVu Sans");
  // Neither a bundle nor t.Fonts knows this reference, so the installed DejaVu Sans does not count
  // for this element.
  unbound.Style.FontRef = "no-such-ref";
  models::Element other = el("o", "text", "Foo Three, DejaVu Sans");
  other.Style.FontRef = "listed";
  // "listed" is bound to Times while the element asks for another family, so the reference is
  // passed over.
  t.Fonts = {fontpkg::Binding{"listed", "Times", "Times", {}}};
  // "later" asks for DejaVu Sans by name and gets it, so it must not join the uses of the missing
  // record.
  t.Pages[0].Elements = {unbound, other, el("later", "text", "DejaVu Sans")};
  // Nothing uses the default family yet, so this unknown reference must stay unreported until the
  // element "d" is added.
  t.DefaultFontRef = "default-ref";
  EXPECT_EQ(summary(svc.CheckTemplateFonts(&t)),
            (std::vector<std::string>{
                // Installed, but the exact font is missing: reported, and first.
                "DejaVu Sans/missing:0:u:name-u,",
                // Bound for another family: looked up by its own name.
                "Foo Three, DejaVu Sans/substituted:0:o:name-o,",
            }));
  const auto found = svc.CheckTemplateFonts(&t);
  EXPECT_EQ(found[0].Message,
            R"(the exact font "DejaVu Sans" is unavailable; reopen its source document or choose another font)");

  // The exact default font, when something uses the default family.
  t.Pages[0].Elements.push_back(el("d", "text", ""));
  const auto withDefault = svc.CheckTemplateFonts(&t);
  // "Helvetica" sorts after "DejaVu Sans" and "Foo Three, DejaVu Sans", hence index 2 below.
  ASSERT_EQ(withDefault.size(), 3u);
  EXPECT_EQ(withDefault[2].Requested, "Helvetica");
  EXPECT_EQ(withDefault[2].Message,
            R"(the exact default font "Helvetica" is unavailable; reopen the source document or choose another font)");
}

TEST_F(FontCheckTest, MissingWinsAndKeepsEarlierUses) {
  fontpkg::FontIndex empty(std::vector<std::filesystem::path>{});
  FontFamilies bare{&empty};
  tmpl::Template t;
  t.Pages.resize(1);
  models::Element exact = el("x", "text", "Gone");
  exact.Style.FontRef = "r";
  // "x" fails during the walk by its reference, "y" later by name. Both records are missing, so
  // they merge: the uses add up and the first message stays.
  t.Pages[0].Elements = {exact, el("y", "text", "Gone")};
  const auto found = bare.CheckTemplateFonts(&t);
  EXPECT_EQ(summary(found), std::vector<std::string>{"Gone/missing:0:x:name-x,0:y:name-y,"});
  EXPECT_EQ(found[0].Message,
            R"(the exact font "Gone" is unavailable; reopen its source document or choose another font)");
}

}  // namespace
}  // namespace folivant::pdf
