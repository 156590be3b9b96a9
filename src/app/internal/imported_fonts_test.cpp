/*
 * Passes small templates through cache() and bind() with a real font read from disk, and looks at
 * the three things bind() may change: the font list, the bundle and each element's font ref. The
 * imported document comes from the shared fixtures and has one usable font among several that must
 * be skipped. A patched copy of the same font serves as the one that cannot be bound. The tests
 * need the fixture's font file, since an empty program would never be cached.
 */
#include "app/internal/imported_fonts.h"
#include "app/internal/imported_fonts_fixtures.h"

#include <gtest/gtest.h>

#include "document/document.h"
#include "models/element.h"
#include "template/template.h"

namespace folivant::app::internal {
namespace {

using fixtures::ImportedFontDocument;

std::string boldFont() { return fixtures::BoldFontProgram(); }

// The font with its OS/2 embedding bits set to "restricted licence".
std::string restrictedFont() {
  std::string f = boldFont();
  // Font files store numbers high byte first. The casts to unsigned keep a byte of 0x80 or more
  // from turning negative where char is signed.
  auto be16 = [&](std::size_t at) {
    return (static_cast<unsigned char>(f[at]) << 8) | static_cast<unsigned char>(f[at + 1]);
  };
  // Joins two halves: 0x0001 and 0x0203 give 0x00010203.
  auto be32 = [&](std::size_t at) { return (static_cast<uint32_t>(be16(at)) << 16) | be16(at + 2); };
  const int tables = be16(4);
  for (int i = 0; i < tables; ++i) {
    // The table records follow a 12-byte header and take 16 bytes each, so record 0 starts at 12
    // and record 1 at 28.
    std::size_t rec = 12 + 16 * static_cast<std::size_t>(i);
    if (f.compare(rec, 4, "OS/2") == 0) {
      // A record holds the table's offset in its bytes 8 to 11; fsType lies 8 bytes into the OS/2
      // table itself.
      std::size_t at = be32(rec + 8) + 8;  // fsType
      f[at] = 0;
      // Value 2 in the low byte is the restricted licence bit; the high byte was cleared above.
      f[at + 1] = 2;
    }
  }
  return f;
}

models::Element textElement(std::string id, std::string family, double y) {
  models::Element e = models::NewElement("text", id);
  e.Content = "Text " + e.ID;
  e.Position = {20, y};
  e.Size = {150, 14};
  e.Style.FontFamily = std::move(family);
  e.Style.FontSize = 14;
  return e;
}

// Makes one page with an element per family, named e0, e1 and so on, at heights 20, 40, 60 and
// further down.
tmpl::Template fontTemplate(std::vector<std::string> families) {
  tmpl::Template t = tmpl::NewTemplateFor("t-fonts", "Fonts", "invoice", "en");
  models::Page& page = t.AddPage();
  for (std::size_t i = 0; i < families.size(); ++i) {
    page.Elements.push_back(textElement("e" + std::to_string(i), families[i], 20.0 + 20 * i));
  }
  return t;
}

TEST(ImportedFonts, WithoutImportedFontsTemplatesPassUnchanged) {
  ImportedFonts fonts;
  tmpl::Template t = fontTemplate({"FolivantPDF-1a2b"});
  ASSERT_TRUE(fonts.bind(&t));
  // The element names an import key, but the table is empty, so bind() returns before it looks at
  // any element.
  EXPECT_TRUE(t.Fonts.empty());
  EXPECT_EQ(t.FontBundle(), nullptr);
  EXPECT_EQ(t.Pages[0].Elements[0].Style.FontRef, "");
  EXPECT_TRUE(fonts.bind(nullptr));
  fonts.cache(nullptr);
}

TEST(ImportedFonts, HeldFamiliesAreBoundOncePerCall) {
  ImportedFonts fonts;
  document::Document doc = ImportedFontDocument(boldFont());
  fonts.cache(&doc);
  fonts.cache(&doc);  // the same import twice keeps one entry
  // Only a font with an embedded font asset was kept.
  for (const char* key : {"FolivantPDF-noasset", "FolivantPDF-image", "FolivantPDF-empty", "FolivantPDF-missing",
                          "Other-1"}) {
    // A fresh template for each key, so that one key's outcome cannot hide another's.
    tmpl::Template other = fontTemplate({key});
    ASSERT_TRUE(fonts.bind(&other));
    EXPECT_TRUE(other.Fonts.empty()) << key;
  }
  tmpl::Template t =
      fontTemplate({"FolivantPDF-1a2b", " FolivantPDF-1a2b ", "FolivantPDF-1a2b", "folivantpdf-1a2b", "DejaVu Sans"});
  ASSERT_TRUE(fonts.bind(&t));
  // Three elements match after trimming, yet they share one family and so one binding.
  ASSERT_EQ(t.Fonts.size(), 1u);
  const std::string ref = t.Fonts[0].ref;
  ASSERT_NE(t.FontBundle(), nullptr);
  EXPECT_NE(t.FontBundle()->FindBinding(ref), nullptr);
  const auto& els = t.Pages[0].Elements;
  for (int i : {0, 1, 2}) {
    EXPECT_EQ(els[i].Style.FontRef, ref) << i;
  }
  EXPECT_EQ(els[1].Style.FontFamily, " FolivantPDF-1a2b ");  // the family itself stays
  EXPECT_EQ(els[3].Style.FontRef, "");                       // letter case differs
  EXPECT_EQ(els[4].Style.FontRef, "");
  // Bound again: nothing grows.
  ASSERT_TRUE(fonts.bind(&t));
  // The matching elements already have their binding and are skipped, so the builder stays empty.
  EXPECT_EQ(t.Fonts.size(), 1u);
  EXPECT_EQ(t.Pages[0].Elements[0].Style.FontRef, ref);
  // A new element of the same family in an already packaged template gets
  // the same binding through the merge.
  t.Pages[0].Elements.push_back(textElement("late", "FolivantPDF-1a2b", 150));
  ASSERT_TRUE(fonts.bind(&t));
  // Only the late element goes through the builder; its ref is already in the font list, so no
  // second entry is added.
  EXPECT_EQ(t.Fonts.size(), 1u);
  EXPECT_EQ(t.Pages[0].Elements.back().Style.FontRef, ref);
}

TEST(ImportedFonts, RestrictedImportedFontLeavesTheTemplateUnchanged) {
  ImportedFonts fonts;
  document::Document doc = ImportedFontDocument(restrictedFont());
  fonts.cache(&doc);
  tmpl::Template t = fontTemplate({"FolivantPDF-1a2b", "DejaVu Sans"});
  const std::vector<fontpkg::Binding> fontsBefore = t.Fonts;
  auto st = fonts.bind(&t);
  // The program was cached without a check of its licence bits; the refusal comes when bind()
  // hands it to the builder.
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("bind imported font \"FolivantPDF-1a2b\": ")) << st.error().Message();
  EXPECT_EQ(t.Fonts, fontsBefore);
  EXPECT_EQ(t.FontBundle(), nullptr);
  EXPECT_EQ(t.Pages[0].Elements[0].Style.FontRef, "");
  // A later import replaces the entry under the same key.
  document::Document fixed = ImportedFontDocument(boldFont());
  fonts.cache(&fixed);
  // The template that failed before can be bound now, as the failed call left nothing behind in
  // it.
  ASSERT_TRUE(fonts.bind(&t));
  EXPECT_EQ(t.Fonts.size(), 1u);
}

}  // namespace
}  // namespace folivant::app::internal
