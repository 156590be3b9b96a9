/*
 * Exercises the path from a requested family name to a loaded family: resolving against an index,
 * loading a packaged binding, caching, and the renderer's choice between packaged, system and
 * default fonts. The tests build their own indexes over font directories on disk, so the DejaVu
 * and Liberation files must be installed there. Packaged cases get their bundle from dejavuBundle,
 * and many checks tell families apart by their style list or by pointer identity. The last test
 * carries a font failure through to page rendering.
 */
#include "pdf/render/fonts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "canvas/canvas.h"
#include "fontpkg/builder.h"
#include "fontpkg/index.h"
#include "pdf/render/renderer.h"
#include "template/template.h"

namespace folivant::pdf {
namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu";
const char* kLiberation = "/usr/share/fonts/truetype/liberation";

// Keeps the order in which Fonts() iterates; the expected lists below are written in ascending
// style value.
std::vector<int> stylesOf(const FontFamilyPtr& f) {
  std::vector<int> out;
  for (const auto& [style, font] : f->Fonts()) out.push_back(style.v);
  return out;
}

// A bundle whose one binding `requested` packages DejaVu Sans with the given
// style keys only.
fontpkg::BundlePtr dejavuBundle(const std::string& requested, std::vector<std::string> keys,
                                std::string* ref = nullptr) {
  const std::map<std::string, std::string> files = {
      {"regular", std::string(kDejaVu) + "/DejaVuSans.ttf"},
      {"bold", std::string(kDejaVu) + "/DejaVuSans-Bold.ttf"},
      {"italic", std::string(kDejaVu) + "/DejaVuSans-Oblique.ttf"},
      {"bold-italic", std::string(kDejaVu) + "/DejaVuSans-BoldOblique.ttf"}};
  fontpkg::Candidate c{"DejaVu Sans", true, {}};
  // at() throws for a key outside the four above, so a mistyped style key stops the test instead
  // of packaging fewer faces.
  for (const std::string& k : keys) c.Files[k] = files.at(k);
  // The resolver ignores the name it is given and answers with the one candidate, so any requested
  // name binds to DejaVu Sans without a font index. The reader refuses files over 64 << 20 bytes,
  // that is 64 MiB.
  fontpkg::Builder b([c, requested](std::string_view) { return fontpkg::StackResolution{requested, "DejaVu Sans", {c}}; },
                     [](const std::string& path) { return base::ReadFileLimit(path, 64 << 20); });
  auto binding = b.Bind(requested);
  // EXPECT rather than ASSERT, because the fatal macros need a function returning void. A failed
  // bundle is handed back as null.
  EXPECT_TRUE(binding.has_value()) << (binding ? "" : binding.error().Message());
  if (ref != nullptr && binding) *ref = binding->ref;
  auto bundle = b.Bundle();
  EXPECT_TRUE(bundle.has_value());
  return bundle ? *bundle : nullptr;
}

TEST(ResolveFontTest, Outcomes) {
  fontpkg::FontIndex index({kDejaVu});
  {
    FontResolution r = ResolveFont(index, "  Foo, DejaVu Sans ");
    ASSERT_TRUE(r.Family);
    EXPECT_EQ(r.Family->Name(), "DejaVu Sans");
    EXPECT_FALSE(r.Err);
    ASSERT_TRUE(r.Report);
    // The report names the first family of the stack, not the whole request, and the blanks around
    // the request are gone.
    EXPECT_EQ(*r.Report, (FontSubstitution{"Foo", "DejaVu Sans", "substituted",
                                           R"("Foo" is not installed; "DejaVu Sans" was used instead)", {}}));
    // Regular, bold, italic and bold italic, the last being 6 | 256.
    EXPECT_EQ(stylesOf(r.Family), (std::vector<int>{0, 6, 256, 262}));
  }
  {
    // Case and spacing do not make a substitution; the family keeps the
    // name as written.
    FontResolution r = ResolveFont(index, "dejavu sans");
    ASSERT_TRUE(r.Family);
    EXPECT_EQ(r.Family->Name(), "dejavu sans");
    EXPECT_FALSE(r.Report);
    EXPECT_FALSE(r.Err);
  }
  // Both inputs trim to an empty name, so they give the same report and an error that ends after
  // the colon.
  for (const char* blank : {"", "   "}) {
    FontResolution r = ResolveFont(index, blank);
    EXPECT_FALSE(r.Family);
    ASSERT_TRUE(r.Report && r.Err);
    EXPECT_EQ(r.Report->Level, "missing");
    EXPECT_EQ(r.Report->Message, R"("" names no font family)");
    EXPECT_EQ(r.Err->Message(), "font not found: ");
  }
  {
    FontResolution r = ResolveFont(index, "Nothing Installed");
    EXPECT_FALSE(r.Family);
    ASSERT_TRUE(r.Report && r.Err);
    EXPECT_EQ(r.Report->Requested, "Nothing Installed");
    EXPECT_EQ(r.Report->Message, R"("Nothing Installed" has no available embeddable font file)");
    // The builder's own error type must stay reachable, since callers look for it with base::As.
    EXPECT_NE(base::As<fontpkg::BlockedError>(*r.Err), nullptr);
  }
}

TEST(LoadBoundFontFamilyTest, StylesOfTheBinding) {
  std::string ref;
  auto bundle = dejavuBundle("Body", {"regular", "bold"}, &ref);
  const fontpkg::Binding* b = bundle->FindBinding(ref);
  ASSERT_NE(b, nullptr);
  auto family = loadBoundFontFamily(bundle, *b);
  ASSERT_TRUE(family) << family.error().Message();
  EXPECT_EQ((*family)->Name(), "DejaVu Sans");
  EXPECT_EQ(stylesOf(*family), (std::vector<int>{0, 6}));

  // Only the copied binding is damaged; the bundle stays whole, so the failure comes from looking
  // up a face it does not hold.
  fontpkg::Binding broken = *b;
  broken.faces["regular"] = "nope";
  auto missing = loadBoundFontFamily(bundle, broken);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), fontpkg::ErrPackagedFaceMissing));
}

TEST(ExportFontErrorTest, Message) {
  EXPECT_EQ(ExportFontError{}.Error(), "PDF export has unresolved fonts");
  ExportFontError e{{{"A Font", "", "missing", "", {}}, {"B \"Font\"", "", "missing", "", {}}}};
  EXPECT_EQ(e.Error(),
            R"(PDF export blocked: "A Font", "B \"Font\"" would not render with its requested font; restore the )"
            R"(source font or select an available font)");
}

TEST(FontCacheTest, CachesSuccessesAndReportsOnly) {
  fontpkg::FontIndex index({kDejaVu});
  FontFamilies svc{&index};
  auto a = svc.GetFontFamily("Foo, DejaVu Sans");
  auto b = svc.GetFontFamily("Foo, DejaVu Sans");
  ASSERT_TRUE(a && b);
  // Both results must point at the same object; equal content would not prove that the cache was
  // used.
  EXPECT_EQ(a->get(), b->get());  // shared, not reloaded
  auto subs = svc.FontSubstitutions();
  ASSERT_EQ(subs.size(), 1u);
  // Two requests for one name leave one record.
  EXPECT_EQ(subs[0].Requested, "Foo");

  auto miss1 = svc.GetFontFamily("Nothing");
  auto miss2 = svc.GetFontFamily("Nothing");
  ASSERT_FALSE(miss1);
  ASSERT_FALSE(miss2);
  EXPECT_FALSE(miss1.error().SameAs(miss2.error()));  // resolved again, not cached
  subs = svc.FontSubstitutions();
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0].Requested, "Foo");
  EXPECT_EQ(subs[1].Requested, "Nothing");
  EXPECT_EQ(subs[1].Level, "missing");

  std::string ref;
  auto bundle = dejavuBundle("Body", {"regular"}, &ref);
  auto p1 = svc.packagedFontFamily(bundle, ref);
  ASSERT_TRUE(p1);
  // The key is the ref alone: another bundle binding the same ref shares it.
  auto p2 = svc.packagedFontFamily(nullptr, ref);
  ASSERT_TRUE(p2);
  EXPECT_EQ(p1->get(), p2->get());
  auto none = svc.packagedFontFamily(bundle, "unknown-ref");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "packaged font face is missing: unknown-ref");
  EXPECT_TRUE(base::Is(none.error(), fontpkg::ErrPackagedFaceMissing));

  const std::vector<std::string> portable = svc.RefreshSystemFonts();
  EXPECT_NE(std::find(portable.begin(), portable.end(), "DejaVu Sans"), portable.end());
  EXPECT_TRUE(svc.FontSubstitutions().empty());
  // With a null bundle this can succeed only from the cache, which shows that the refresh kept the
  // packaged family.
  auto p3 = svc.packagedFontFamily(nullptr, ref);
  ASSERT_TRUE(p3);
  EXPECT_EQ(p1->get(), p3->get());
  auto c = svc.GetFontFamily("Foo, DejaVu Sans");
  ASSERT_TRUE(c);
  // The first result still holds its family alive here, so the new one cannot reuse its address
  // and the comparison is reliable.
  EXPECT_NE(a->get(), c->get());  // system families were dropped
}

TEST(FontChoiceTest, PackagedSystemAndDefault) {
  fontpkg::FontIndex index({kDejaVu, kLiberation});
  FontFamilies svc{&index};
  std::string ref;
  tmpl::Template t;
  t.Locale = "en";
  t.SetFontBundle(dejavuBundle("Brand Sans", {"regular"}, &ref));
  // The renderer keeps a pointer to the cache, so the cache has to outlive it.
  const Renderer r = Renderer(&svc).forTemplate(t);

  models::Style s;
  // fontFor trims the blanks, and name normalisation evens out the case and the hyphen, so this
  // matches "Brand Sans".
  s.FontFamily = " brand-sans ";
  s.FontRef = ref;
  auto packaged = r.fontFor(s);
  ASSERT_TRUE(packaged);
  // The style list shows which path was taken: the system DejaVu Sans would have four styles, the
  // packaged one has just regular.
  EXPECT_EQ(stylesOf(*packaged), std::vector<int>{0});  // the packaged binding, regular only
  EXPECT_EQ(r.packagedRef("Brand Sans", ref), ref);
  EXPECT_EQ(r.packagedRef("Other", ref), "");
  EXPECT_EQ(r.packagedRef("Brand Sans", "missing"), "");

  // A ref bound for another family: the system family of the element's name.
  s.FontFamily = "DejaVu Sans";
  // The ref is still set and its faces really are DejaVu Sans, but the binding was requested as
  // "Brand Sans". The check compares the requested name, so the system family with all four styles
  // is used.
  auto system = r.fontFor(s);
  ASSERT_TRUE(system);
  EXPECT_EQ(stylesOf(*system), (std::vector<int>{0, 6, 256, 262}));

  // An unloadable family falls back to the default family (Helvetica, which
  // the substitution table maps to Liberation Sans).
  s.FontFamily = "No Such Family";
  s.FontRef.clear();
  auto fallback = r.fontFor(s);
  ASSERT_TRUE(fallback) << fallback.error().Message();
  EXPECT_EQ((*fallback)->Name(), "Liberation Sans");

  // Without fonts at all, the default family fails too.
  fontpkg::FontIndex empty(std::vector<std::filesystem::path>{});
  FontFamilies bare{&empty};
  const Renderer rb = Renderer(&bare).forTemplate(t);
  auto failed = rb.fontFor(s);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("failed to load font: ")) << failed.error().Message();
  // An empty style names the default family at once, so this fails on the first lookup, whereas
  // the call above failed on its own name and then on the default.
  auto noDefault = rb.defaultFont();
  ASSERT_FALSE(noDefault);
  EXPECT_TRUE(noDefault.error().Message().starts_with("failed to load font: ")) << noDefault.error().Message();

  // A Japanese template's default family.
  tmpl::Template ja;
  ja.Locale = "ja_JP";
  EXPECT_EQ(Renderer(&svc).forTemplate(ja).defaultFamilyName(), "Noto Sans JP");
  EXPECT_EQ(r.defaultFamilyName(), "Helvetica");
}

TEST(FontChoiceTest, MissingPackagedDefaultFontFailsTheHeader) {
  fontpkg::FontIndex index({kDejaVu, kLiberation});
  FontFamilies svc{&index};
  tmpl::Template t;
  // The bundle is empty but not null. With a null one, fontFor would skip the default ref and load
  // the system default font, and the header would not fail.
  t.SetFontBundle(std::make_shared<const fontpkg::Bundle>());
  t.DefaultFontRef = "abc";
  t.Settings.PageSize = "A4";
  t.Settings.HeaderFooter.Header = {true, "Title", "", 0, ""};
  t.Pages.resize(1);
  // A4 in millimetres, matching the page size in the settings.
  canvas::Canvas c(210, 297);
  canvas::Context ctx(c);
  const Renderer r = Renderer(&svc).forTemplate(t);
  const PageRenderOptions strict{.SkipFormFields = false, .DrawGuides = false, .Strict = true};
  auto st = r.RenderPage(ctx, t.Pages[0], t.Settings, 0, 1, t.Name, nullptr, &strict);
  ASSERT_FALSE(st);
  // The cache's error arrives without "failed to load font: ", because fontFor returns packaged
  // errors as they are; only the header's prefix is added.
  EXPECT_EQ(st.error().Message(), "render page header font: packaged font face is missing: abc");
  const PageRenderOptions lenient{};
  // The same missing font does not fail the page once Strict is left at its default.
  EXPECT_TRUE(r.RenderPage(ctx, t.Pages[0], t.Settings, 0, 1, t.Name, nullptr, &lenient));
}

}  // namespace
}  // namespace folivant::pdf
