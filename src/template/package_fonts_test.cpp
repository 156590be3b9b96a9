/*
 * Checks how families are gathered and packed, how packed fonts read back, and which error each
 * broken case gives. Templates start from a one-page sample and are packed with a shared test
 * builder, while a separate helper makes an in-memory bundle for the exact-font cases. Read
 * failures come from writing a good package, changing one entry and reading the result. Messages
 * are compared in full where they are fixed, and by a fragment or by the sentinel alone elsewhere.
 */
#include "template/package_fonts.h"

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "fontpkg/manifest.h"
#include "fontpkg/normalize.h"
#include "template/package_p.h"
#include "template/package_test_util.h"
#include "template/template_json.h"

namespace folivant::tmpl {
namespace {

using platform::zip::Method;
using namespace testutil;

// The family is stored as given, spaces included, so tests can show where trimming happens.
models::Element textIn(std::string_view id, std::string_view family) {
  models::Element e = models::NewElement("text", id);
  e.Style.FontFamily = std::string(family);
  return e;
}

// A bundle holding one binding requested as `requested`, served by DejaVu
// Sans: what an exact font imported from a PDF looks like to packing.
fontpkg::BundlePtr importedBundle(std::string_view requested, fontpkg::Binding* out) {
  auto families = testing::DebianFamilies();
  // Files the font under the requested name's key, so that an invented name resolves in this
  // builder.
  families[fontpkg::NormalizeName(requested)] = families.at("dejavusans");
  fontpkg::Builder builder = testing::DoubleFontPackBuilder(families)();
  auto b = builder.Bind(requested);
  EXPECT_TRUE(b) << b.error().Message();
  *out = *b;
  std::map<std::string, fontpkg::FileBytes> byPath;
  for (const fontpkg::Blob& blob : builder.Blobs()) byPath[blob.Path] = blob.Data;
  // The reader refers to the local byPath map, so it must not be called once this function has
  // returned.
  auto bundle = fontpkg::NewBundle(builder.Manifest(), builder.Bindings(),
                                   [&](std::string_view path, int64_t) -> base::Result<fontpkg::FileBytes> {
                                     return byPath.at(std::string(path));
                                   });
  EXPECT_TRUE(bundle) << bundle.error().Message();
  // A failed build gives null, which the calling test must check before using the bundle.
  return bundle ? *bundle : nullptr;
}

TEST(CollectFontUsage, DefaultFirstAndKeysMerge) {
  Template t = OnePage();
  // Removes "e1" so that "a" sits at index 0 and the positions match the retained table below.
  t.Pages[0].Elements.clear();
  t.Pages[0].AddElement(textIn("a", "  Open Sans "));
  t.Pages[0].AddElement(textIn("b", "open-sans"));
  t.Pages[0].AddElement(textIn("c", "OPENSANS"));
  t.Pages[0].AddElement(textIn("d", "日本語"));  // empty key
  t.Pages[0].AddElement(textIn("e", "!!"));
  t.Pages[0].AddElement(textIn("f", "helvetica"));
  t.Pages[0].AddElement(textIn("g", "Kept"));
  // Six empty refs cover "a" to "f"; the seventh, at index 6, marks "g" as keeping its font.
  RetainedRefs retained = {{"", "", "", "", "", "", "ref-g"}};
  auto usages = collectFontUsage(t, retained);
  // Seven elements leave two usages. The default comes first and "f" joins it under the spelling
  // "Helvetica"; "a", "b" and "c" share one key and keep the first spelling, trimmed; "d" and "e"
  // have no key; "g" is retained.
  ASSERT_EQ(usages.size(), 2u);
  EXPECT_EQ(usages[0].family, "Helvetica");
  EXPECT_EQ(usages[0].elements, (std::vector<std::string>{"f"}));
  EXPECT_EQ(usages[1].family, "Open Sans");
  EXPECT_EQ(usages[1].elements, (std::vector<std::string>{"a", "b", "c"}));

  Template ja = OnePage("ja");
  ja.Pages[0].Elements.clear();
  // An empty retained table is valid input and means that no element keeps a font. With no
  // elements either, only the locale's default remains.
  auto jaUsages = collectFontUsage(ja, {});
  ASSERT_EQ(jaUsages.size(), 1u);
  EXPECT_EQ(jaUsages[0].family, "Noto Sans JP");
  EXPECT_TRUE(jaUsages[0].elements.empty());
}

// A page whose single shape names no font still yields one binding, because the default is
// gathered before any element.
TEST(PackFonts, DefaultFamilyAlwaysPacked) {
  Template t = OnePage();
  t.Pages[0].Elements.clear();
  t.Pages[0].AddElement(models::NewElement("shape", "s"));
  t.Pages[0].Elements[0].Style.FontFamily = "";
  t.Pages[0].Elements[0].Style.FontRef = "";
  auto packed = packFonts(t, Fonts());
  ASSERT_TRUE(packed) << packed.error().Message();
  ASSERT_EQ(packed->t.Fonts.size(), 1u);
  EXPECT_EQ(packed->t.Fonts[0].requested, "Helvetica");
  EXPECT_EQ(packed->t.DefaultFontRef, packed->t.Fonts[0].ref);
  EXPECT_EQ(packed->t.Pages[0].Elements[0].Style.FontRef, "");
  EXPECT_FALSE(packed->manifest.faces.empty());
  // Strictly ascending paths also rule out two blobs with the same path. Starting at 1 lets a
  // single blob pass.
  for (std::size_t i = 1; i < packed->blobs.size(); ++i) {
    EXPECT_LT(packed->blobs[i - 1].Path, packed->blobs[i].Path);
  }
  EXPECT_TRUE(t.Fonts.empty());  // the source is untouched
}

// The page has no elements, so the one binding can come only from the locale.
TEST(PackFonts, JapaneseDefault) {
  Template t = OnePage("ja");
  t.Pages[0].Elements.clear();
  auto packed = packFonts(t, Fonts());
  ASSERT_TRUE(packed) << packed.error().Message();
  ASSERT_EQ(packed->t.Fonts.size(), 1u);
  EXPECT_EQ(packed->t.Fonts[0].requested, "Noto Sans JP");
}

// "B Serif" is met first but "A Sans" is reported first, which shows the sort. "a-sans" merges
// into "A Sans", and "!!" has no key, so it is neither resolved nor reported.
TEST(PackFonts, BlockedFamiliesFailTogetherSorted) {
  Template t = OnePage();
  t.Pages[0].AddElement(textIn("b1", "B Serif"));
  t.Pages[0].AddElement(textIn("a1", "A Sans"));
  t.Pages[0].AddElement(textIn("a2", "a-sans"));
  t.Pages[0].AddElement(textIn("e3", "!!"));
  t.Pages[0].Elements.back().Style.FontRef = "";
  auto packed = packFonts(t, Fonts());
  ASSERT_FALSE(packed);
  EXPECT_EQ(packed.error().Message(), "template cannot be packaged: A Sans, B Serif could not be embedded");
  const auto* fp = base::As<FontPackagingError>(packed.error());
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(fp->Blocked.size(), 2u);
  // The keys "family" and "detail" are absent because both fields are empty for these blocked
  // fonts.
  EXPECT_EQ(fp->Blocked[0].JSON(), R"({"requested":"A Sans","reason":"missing","elements":["a1","a2"]})");
  EXPECT_EQ(fp->Blocked[1].Elements, (std::vector<std::string>{"b1"}));
  // A font that cannot be embedded is a different failure from a missing one, so callers tell them
  // apart by the typed error and not by this sentinel.
  EXPECT_FALSE(base::Is(packed.error(), ErrPackageFontMissing));
}

TEST(PackFonts, EmptyKeyFamilyLosesItsRef) {
  Template t = OnePage();
  t.Pages[0].AddElement(textIn("x", "日本語"));
  t.Pages[0].Elements.back().Style.FontRef = "";
  auto packed = packFonts(t, Fonts());
  ASSERT_TRUE(packed) << packed.error().Message();
  EXPECT_EQ(packed->t.Pages[0].Elements.back().Style.FontRef, "");
  // The first element's family has the same key as the default, so both get one ref.
  EXPECT_EQ(packed->t.Pages[0].Elements[0].Style.FontRef, packed->t.DefaultFontRef);
}

// Runs one imported font through the four outcomes of packFonts' first step: kept, stale, held for
// another family, and unexplained.
TEST(PackFonts, ExactFontsKeptStaleRefsDroppedUnexplainedRefsFail) {
  fontpkg::Binding imported;
  fontpkg::BundlePtr bundle = importedBundle("Imported X", &imported);
  ASSERT_NE(bundle, nullptr);

  // Kept: the element's family is the binding's requested family.
  Template t = OnePage();
  t.Pages[0].AddElement(textIn("x", "Imported X"));
  t.Pages[0].Elements.back().Style.FontRef = imported.ref;
  // Both places are filled because they play different parts: the bundle supplies the font, while
  // the list only explains a ref the bundle does not know.
  t.Fonts = {imported};
  t.SetFontBundle(bundle);
  auto packed = packFonts(t, Fonts());
  ASSERT_TRUE(packed) << packed.error().Message();
  EXPECT_EQ(packed->t.Pages[0].Elements.back().Style.FontRef, imported.ref);
  // Helvetica is bound in the family pass and the imported font in the later pass over kept refs,
  // which gives two bindings. "Imported X" itself is not looked up by name.
  ASSERT_EQ(packed->t.Fonts.size(), 2u);
  EXPECT_EQ(packed->t.Fonts[1].ref, imported.ref);

  // The package reads back with the exact binding, and passes the check.
  auto back = ReadFromString(WriteToString(t));
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->Pages[0].Elements.back().Style.FontRef, imported.ref);
  EXPECT_TRUE(ValidatePortableFonts(*back));

  // Stale: the family changed after binding, the bundle is gone; the ref
  // is explained by the fonts list and dropped, the new family packed.
  Template stale = t;
  // With no bundle the ref cannot be found there, so the copied Fonts list, still naming "Imported
  // X", decides that it is stale.
  stale.SetFontBundle(nullptr);
  stale.Pages[0].Elements.back().Style.FontFamily = "DejaVu Sans";
  auto restaled = packFonts(stale, Fonts());
  ASSERT_TRUE(restaled) << restaled.error().Message();
  const std::string& newRef = restaled->t.Pages[0].Elements.back().Style.FontRef;
  EXPECT_NE(newRef, imported.ref);
  // The two are Helvetica and DejaVu Sans. The imported binding is gone because the list is
  // rebuilt from what was packed.
  ASSERT_EQ(restaled->t.Fonts.size(), 2u);
  EXPECT_EQ(restaled->t.Fonts[1].requested, "DejaVu Sans");
  EXPECT_EQ(restaled->t.Fonts[1].ref, newRef);

  // A bundle binding for another family is not kept: packed by family.
  Template other = t;
  // Here the bundle is still set and does hold the ref, so the family comparison alone rejects it.
  other.Pages[0].Elements.back().Style.FontFamily = "DejaVu Sans";
  auto byFamily = packFonts(other, Fonts());
  ASSERT_TRUE(byFamily) << byFamily.error().Message();
  EXPECT_NE(byFamily->t.Pages[0].Elements.back().Style.FontRef, imported.ref);

  // Unexplained: neither the bundle nor the fonts list knows the ref.
  Template lost = OnePage();
  // The spaces show that the error message quotes the trimmed family, "X".
  lost.Pages[0].AddElement(textIn("e9", " X "));
  lost.Pages[0].Elements.back().Style.FontRef = "r1";
  auto failed = packFonts(lost, Fonts());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(base::Is(failed.error(), ErrPackageFontMissing));
  EXPECT_EQ(failed.error().Message(),
            "folv package is missing a font it requires: element \"e9\" needs the exact font \"X\"; "
            "reopen its source document and copy it again");
}

// A written package rewritten entry by entry.
std::string rewrite(const std::string& pkg,
                    const std::function<bool(std::string& name, std::string& data)>& change) {
  std::vector<std::tuple<std::string, Method, std::string>> entries;
  for (auto e : ListEntries(pkg)) {
    // The callback edits the name and data of a copy in place; returning false drops the entry.
    if (!change(e.name, e.data)) continue;
    entries.emplace_back(e.name, static_cast<Method>(e.method), e.data);
  }
  // The result is a bare archive without the 9-byte header.
  return Zip(entries);
}

TEST(ReadPackagedFonts, Failures) {
  std::string pkg = WriteToString(OnePage());
  auto first = ListEntries(pkg);
  std::string fontPath;
  for (const auto& e : first) {
    // The font's path is taken from the written package, not fixed in the test. The rfind call at
    // position 0 is a prefix test, and the first match is kept.
    if (e.name.rfind("fonts/", 0) == 0 && fontPath.empty()) fontPath = e.name;
  }
  // With an empty path the rows below would change nothing and test an intact package.
  ASSERT_FALSE(fontPath.empty());
  // An empty want means the full message is not compared; missingSentinel says whether the error
  // must wrap ErrPackageFontMissing.
  struct Row {
    const char* name;
    std::function<bool(std::string&, std::string&)> change;
    std::string want;
    bool missingSentinel;
  };
  std::vector<Row> rows = {
      {"no fonts.json", [](std::string& n, std::string&) { return n != "fonts.json"; },
       "folv package is missing a font it requires: fonts.json is missing", true},
      {"face file absent", [&](std::string& n, std::string&) { return n != fontPath; },
       "folv package is missing a font it requires: " + fontPath, true},
      {"face file larger", [&](std::string& n, std::string& d) {
         // One extra byte makes the entry larger than the manifest declares, so the size check
         // refuses it.
         if (n == fontPath) d += "x";
         return true;
       },
       "", false},
      {"path outside fonts/", [&](std::string& n, std::string& d) {
         if (n == "fonts.json") {
           std::size_t at = d.find(fontPath);
           // "fonts/" and "asset/" are both six characters, so only the folder changes and the
           // JSON stays well formed.
           d.replace(at, 6, "asset/");
         }
         return true;
       },
       // The manifest's own face check refuses the path before any read.
       "", false},
      {"fonts.json not JSON", [](std::string& n, std::string& d) {
         if (n == "fonts.json") d = "[";
         return true;
       },
       "", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto got = ReadFromString(rewrite(pkg, r.change));
    ASSERT_FALSE(got);
    if (!r.want.empty()) {
      EXPECT_EQ(got.error().Message(), r.want);
    }
    // Checked in both directions: absent files must carry the sentinel, while damaged or
    // mismatched content must not.
    EXPECT_EQ(base::Is(got.error(), ErrPackageFontMissing), r.missingSentinel) << got.error().Message();
    if (std::string(r.name) == "face file larger") {
      // Only the fixed words are searched for, because the path and byte counts depend on the
      // font.
      EXPECT_NE(got.error().Message().find("bytes, the manifest declares"), std::string::npos)
          << got.error().Message();
    }
    if (std::string(r.name) == "fonts.json not JSON") {
      // Only the prefix is compared; the parser's own message follows it.
      EXPECT_EQ(got.error().Message().rfind("failed to parse fonts.json: ", 0), 0u) << got.error().Message();
    }
  }
}

TEST(ValidatePortableFonts, Cases) {
  Template noBundle = OnePage();
  auto st = ValidatePortableFonts(noBundle);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "folv package is missing a font it requires: portable font package is required");

  // Writing and reading back is what gives the sample a bundle and a default ref, so this copy
  // passes and serves as the base for the cases below.
  auto good = ReadFromString(WriteToString(OnePage()));
  ASSERT_TRUE(good) << good.error().Message();
  EXPECT_TRUE(ValidatePortableFonts(*good));

  // The copy keeps the bundle and the Helvetica binding, so the locale change alone causes the
  // failure.
  Template wrongDefault = *good;
  wrongDefault.Locale = "ja";  // the default family is now Noto Sans JP
  st = ValidatePortableFonts(wrongDefault);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "folv package is missing a font it requires: default font binding is invalid");

  Template noExact = *good;
  // The element keeps the ref it was packed with, which resolves but requests another family. The
  // spaces are trimmed before the comparison and in the message.
  noExact.Pages[0].Elements[0].Style.FontFamily = " DejaVu Sans ";
  st = ValidatePortableFonts(noExact);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "folv package is missing a font it requires: element \"e1\" has no exact binding for \"DejaVu Sans\"");
  EXPECT_TRUE(base::Is(st.error(), ErrPackageFontMissing));
}

}  // namespace
}  // namespace folivant::tmpl
