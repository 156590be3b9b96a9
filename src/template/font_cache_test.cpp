/*
 * Exercises the size accounting and eviction of PortableFontCache and the way bindReferencedFonts
 * picks bundles for the fonts a template refers to. The helpers build in-memory bundles from
 * filler bytes, so a test can choose any size without a real font file. Cache cases start from a
 * fresh cache and check its order, total and lookups after a few Remember or Forget calls. Binding
 * cases pass a literal map of candidate bundles and then look at the template's Fonts list and
 * bundle.
 */
#include "template/font_cache.h"

#include <gtest/gtest.h>

#include "template/package_fonts.h"

namespace folivant::tmpl {
namespace {

constexpr int64_t MiB = 1 << 20;

// A bundle of one binding `ref` requested as `family`, whose one face has a
// file of `size` bytes under the hash `hash`.
fontpkg::BundlePtr bundleOf(const std::string& ref, const std::string& family, const std::string& hash,
                            int64_t size = 16) {
  // The hash ties the parts together: "face-" plus the hash is both the key in the face map and
  // the value of the binding's "regular", while the bare hash is the key in the file map. It is a
  // label such as "aaaa", not the digest of the filler bytes.
  fontpkg::Face face;
  face.path = "fonts/" + hash + ".ttf";
  face.size = size;
  face.sha256 = hash;
  face.family = family;
  fontpkg::Binding b;
  b.ref = ref;
  b.requested = family;
  b.family = family;
  b.faces["regular"] = "face-" + hash;
  return std::make_shared<const fontpkg::Bundle>(
      fontpkg::Bundle::FaceMap{{"face-" + hash, face}},
      fontpkg::Bundle::FileMap{{hash, std::make_shared<const std::string>(size, 'x')}},
      fontpkg::Bundle::BindingMap{{ref, b}});
}

fontpkg::BundlePtr sized(int64_t bytes, const std::string& hash) { return bundleOf("r-" + hash, "F", hash, bytes); }

TEST(PortableFontCache, EvictsOldestFirst) {
  PortableFontCache c;
  c.Remember("a", sized(20 * MiB, "a"));
  c.Remember("b", sized(20 * MiB, "b"));
  c.Remember("c", sized(20 * MiB, "c"));
  // The four bundles add up to 90 MiB. Without a that is still 70 MiB, over the limit, so b goes
  // too and 20 + 30 = 50 MiB stay.
  c.Remember("d", sized(30 * MiB, "d"));
  EXPECT_EQ(c.Bytes(), 50 * MiB);
  EXPECT_EQ(std::vector<std::string>(c.Order().begin(), c.Order().end()), (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(c.Find("a"), nullptr);
  EXPECT_NE(c.Find("d"), nullptr);
}

TEST(PortableFontCache, OversizedBundleLeavesTheCacheAlone) {
  PortableFontCache c;
  auto small = sized(MiB, "s");
  c.Remember("x", small);
  // The same key is used on purpose: a refused bundle must not drop the entry it would have
  // replaced, so x still answers the first pointer.
  c.Remember("x", sized(65 * MiB, "big"));
  EXPECT_EQ(c.Find("x"), small);
  EXPECT_EQ(c.Bytes(), MiB);
  // At the limit exactly it is cached, replacing everything else.
  c.Remember("y", sized(kMaxPortableFontBytes, "limit"));
  EXPECT_EQ(c.Bytes(), kMaxPortableFontBytes);
  EXPECT_EQ(c.Find("x"), nullptr);
  c.Remember("z", sized(kMaxPortableFontBytes + 1, "over"));
  EXPECT_EQ(c.Find("z"), nullptr);
}

TEST(PortableFontCache, RememberAgainMovesToNewestEnd) {
  PortableFontCache c;
  c.Remember("a", sized(10, "a"));
  c.Remember("b", sized(10, "b"));
  // The old 10 bytes under a have to be taken off before the new 12 are added: 10 + 12 = 22, not
  // 32.
  c.Remember("a", sized(12, "a2"));
  EXPECT_EQ(std::vector<std::string>(c.Order().begin(), c.Order().end()), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(c.Bytes(), 22);
  c.Forget("b");
  // Forgetting an unknown key changes nothing, so only b's 10 bytes leave the total of 22.
  c.Forget("missing");
  EXPECT_EQ(c.Bytes(), 12);
  EXPECT_EQ(externalFontCacheKey("w1"), "orvane-working:w1");
}

Template withElement(const std::string& ref, const std::string& family) {
  Template t = NewTemplateFor("t1", "T", "invoice", "en");
  models::Page& p = t.AddPage();
  models::Element e = models::NewElement("text", "e1");
  e.Style.FontRef = ref;
  e.Style.FontFamily = family;
  p.AddElement(e);
  return t;
}

TEST(BindReferencedFonts, FirstKeyInByteOrderWins) {
  Template t = withElement("r1", "Noto Sans");
  auto a = bundleOf("r1", "noto-sans", "aaaa");
  auto b = bundleOf("r1", "Noto Sans", "bbbb");
  // Both candidates bind r1. The one under key a wins although b spells the family exactly as the
  // element does.
  ASSERT_TRUE(bindReferencedFonts(&t, {{"a", a}, {"b", b}}));
  ASSERT_EQ(t.Fonts.size(), 1u);
  EXPECT_EQ(t.Fonts[0].requested, "noto-sans");  // from a: families compare by key
  ASSERT_NE(t.FontBundle(), nullptr);
  EXPECT_TRUE(t.FontBundle()->files().contains("aaaa"));
  EXPECT_FALSE(t.FontBundle()->files().contains("bbbb"));
}

TEST(BindReferencedFonts, SkipsAndKeeps) {
  struct Case {
    const char* name;
    std::string family;
    bool listedOtherFamily;
  };
  const Case cases[] = {
      {"blank family", "   ", false},
      {"empty family", "", false},
      {"list binds the ref for another family", "Noto Sans", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Template t = withElement("r1", c.family);
    // Here r1 is already listed for "Other". That entry has to stay as it is, and the element's
    // own family must not lead to an error even though there are no candidates.
    if (c.listedOtherFamily) {
      fontpkg::Binding other;
      other.ref = "r1";
      other.requested = "Other";
      t.Fonts.push_back(other);
    }
    auto before = t.Fonts;
    ASSERT_TRUE(bindReferencedFonts(&t, {}));  // nothing looked up, no error
    EXPECT_EQ(t.Fonts, before);
    EXPECT_EQ(t.FontBundle(), nullptr);
  }
}

TEST(BindReferencedFonts, OwnBundleFirstThenMissingError) {
  // The spaces around the family must not prevent a match with the bundle's "Noto Sans".
  Template t = withElement("r1", " Noto Sans ");
  auto own = bundleOf("r1", "Noto Sans", "own");
  t.SetFontBundle(own);
  ASSERT_TRUE(bindReferencedFonts(&t, {{"a", bundleOf("r1", "Noto Sans", "aaaa")}}));
  EXPECT_EQ(t.FontBundle(), own);  // nothing merged
  ASSERT_EQ(t.Fonts.size(), 1u);

  Template missing = withElement("r2", "Noto Sans");
  // The ref matches but the family does not, and a matching ref alone is not enough to accept a
  // candidate.
  auto st = bindReferencedFonts(&missing, {{"a", bundleOf("r2", "DejaVu Sans", "aaaa")}});
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), ErrPackageFontMissing));
  EXPECT_EQ(st.error().Message(),
            "folv package is missing a font it requires: element \"e1\" needs the exact font \"Noto Sans\"; "
            "reopen its source document and copy it again");
  EXPECT_TRUE(missing.Fonts.empty());
  EXPECT_EQ(missing.FontBundle(), nullptr);
}

TEST(BindReferencedFonts, MergeFailureLeavesRecordUnchanged) {
  Template t = withElement("r1", "F");
  models::Element second = models::NewElement("text", "e2");
  second.Style.FontRef = "r2";
  second.Style.FontFamily = "F";
  t.Pages[0].AddElement(second);
  // The first reference merges, the second would pass the byte limit.
  auto st = bindReferencedFonts(&t, {{"a", bundleOf("r1", "F", "h1", 40 * MiB)},
                                     {"b", bundleOf("r2", "F", "h2", 40 * MiB)}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "element \"e2\" font \"F\": font bundle exceeds the 67108864 byte limit");
  // The binding found for e1 must not remain after e2 fails: 40 + 40 = 80 MiB is over the limit,
  // and the list and the bundle change together or not at all.
  EXPECT_TRUE(t.Fonts.empty());
  EXPECT_EQ(t.FontBundle(), nullptr);
  EXPECT_TRUE(bindReferencedFonts(nullptr, {}));
}

}  // namespace
}  // namespace folivant::tmpl
