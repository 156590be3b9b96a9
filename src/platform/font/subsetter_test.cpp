#include "platform/font/subsetter.h"

#include <gtest/gtest.h>

#include <set>

#include "base/files.h"
#include "platform/font/font_file.h"
#include "platform/font/sfnt_reader.h"
#include "platform/font/text_test_fonts.h"

namespace folivant::platform::font {
namespace {

const std::string kNimbusSans = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

std::shared_ptr<const SfntFont> load(const std::string& path, int index = 0) {
  auto data = base::ReadFile(path);
  EXPECT_TRUE(data.has_value()) << path;
  if (!data) return nullptr;
  auto f = ParseFont(*data, index);
  EXPECT_TRUE(f.has_value()) << path << ": " << (f ? "" : f.error().Message());
  return f ? *f : nullptr;
}

std::set<std::string> tableTags(const std::string& font) {
  std::set<std::string> tags;
  auto coll = SfntCollection::Parse(font);
  if (!coll) return tags;
  auto face = coll->OpenFace(0);
  if (!face) return tags;
  for (const auto& [tag, rec] : face->Tables()) tags.insert(tag);
  return tags;
}

// The glyphs of a text in order of first use, glyph 0 first.
std::vector<uint16_t> glyphsOf(const SfntFont& f, std::u32string_view text) {
  std::vector<uint16_t> out{0};
  for (char32_t r : text) {
    const uint16_t g = f.GlyphIndex(r);
    if (std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
  }
  return out;
}

TEST(SubsetTest, TrueTypeKeepsOrderMetricsAndOnlyProgramTables) {
  auto src = load(testing::kDejaVuSans);
  ASSERT_TRUE(src);
  const auto list = glyphsOf(*src, U"Hello, world");
  auto sub = SubsetFont(*src, list);
  ASSERT_TRUE(sub.has_value()) << sub.error().Message();
  EXPECT_EQ(tableTags(*sub), (std::set<std::string>{"cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp",
                                                    "prep"}));
  auto out = SfntFont::FromSfnt(*sub);
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  ASSERT_EQ((*out)->NumGlyphs(), list.size());
  EXPECT_EQ((*out)->UnitsPerEm(), src->UnitsPerEm());
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*out)->GlyphAdvance(static_cast<uint16_t>(i)), src->GlyphAdvance(list[i]));
  }
}

TEST(SubsetTest, TrueTypeAppendsCompositeComponents) {
  auto src = load(testing::kDejaVuSans);
  ASSERT_TRUE(src);
  // U+01FA (A with ring and acute) is a composite of several glyphs.
  const std::vector<uint16_t> list{0, src->GlyphIndex(U'\u01FA')};
  auto sub = SubsetFont(*src, list);
  ASSERT_TRUE(sub.has_value()) << sub.error().Message();
  auto out = SfntFont::FromSfnt(*sub);
  ASSERT_TRUE(out.has_value());
  EXPECT_GT((*out)->NumGlyphs(), 2);
  // Every component reference of the result points inside the result.
  auto coll = SfntCollection::Parse(*sub);
  auto face = coll->OpenFace(0);
  const std::string_view glyf = *face->Table("glyf");
  const std::string_view loca = *face->Table("loca");
  const bool long_loca = ReadU16(*face->Table("head"), 50) != 0;
  const size_t a = long_loca ? ReadU32(loca, 4) : ReadU16(loca, 2) * 2u;
  ASSERT_LT(static_cast<int16_t>(ReadU16(glyf, a)), 0) << "glyph 1 should stay composite";
  const uint16_t first_component = ReadU16(glyf, a + 12);
  EXPECT_GE(first_component, 2);
  EXPECT_LT(first_component, (*out)->NumGlyphs());
}

TEST(SubsetTest, CFFNameKeyedAndCIDKeyed) {
  struct Case {
    std::string path;
    int index;
    std::u32string text;
  };
  const Case cases[] = {{kNimbusSans, 0, U"Hello"}, {testing::kNotoSansCJK, 0, U"日本語"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto src = load(c.path, c.index);
    ASSERT_TRUE(src);
    const auto list = glyphsOf(*src, c.text);
    auto sub = SubsetFont(*src, list);
    ASSERT_TRUE(sub.has_value()) << sub.error().Message();
    EXPECT_EQ(tableTags(*sub), (std::set<std::string>{"CFF ", "cmap", "head", "hhea", "hmtx", "maxp"}));
    auto out = SfntFont::FromSfnt(*sub);
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    EXPECT_TRUE((*out)->IsCFF());
    ASSERT_EQ((*out)->NumGlyphs(), list.size());
    // The cmap leads each character to its new glyph.
    for (size_t i = 0; i < c.text.size(); ++i) {
      EXPECT_EQ((*out)->GlyphIndex(c.text[i]), std::find(list.begin(), list.end(), src->GlyphIndex(c.text[i])) -
                                                   list.begin());
    }
    // Far smaller than the source: unused charstrings and subroutines are gone.
    EXPECT_LT(sub->size() * 4, src->Write().size());
  }
}

TEST(SubsetTest, Refusals) {
  auto dejavu = load(testing::kDejaVuSans);
  ASSERT_TRUE(dejavu);
  std::vector<uint16_t> all(kMaxSubsetGlyphs + 1);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint16_t>(i);
  auto many = SubsetFont(*dejavu, all);
  ASSERT_FALSE(many.has_value());
  EXPECT_EQ(many.error().Message(), "too many glyphs for one font");

  // At the limit the list itself is accepted (the ids beyond the font are
  // empty glyphs).
  all.pop_back();
  auto at_limit = SubsetFont(*dejavu, all);
  ASSERT_TRUE(at_limit.has_value()) << at_limit.error().Message();

  const std::string cff2 = testing::TextTestFont("cff2.otf");
  auto f = load(cff2);
  ASSERT_TRUE(f);
  auto sub = SubsetFont(*f, {0});
  ASSERT_FALSE(sub.has_value());
  EXPECT_EQ(sub.error().Message(), "subsetting CFF2 fonts not supported");
}

TEST(SubsetTest, ReverseCharacterMap) {
  auto f = load(testing::kDejaVuSans);
  ASSERT_TRUE(f);
  const auto rev = ReverseCharacterMap(*f);
  ASSERT_EQ(rev.size(), f->NumGlyphs());
  for (char32_t r : std::u32string(U"Az,é€")) {
    SCOPED_TRACE(static_cast<uint32_t>(r));
    EXPECT_EQ(rev[f->GlyphIndex(r)], r);
  }
  EXPECT_EQ(rev[0], 0u);
  auto cjk = load(testing::kNotoSansCJK);
  ASSERT_TRUE(cjk);
  const auto crev = ReverseCharacterMap(*cjk);
  EXPECT_EQ(crev[cjk->GlyphIndex(U'\U00020B9F')], U'\U00020B9F');
}

}  // namespace
}  // namespace folivant::platform::font
