#include "canvas/system_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "base/error.h"
#include "base/files.h"
#include "base/fmt.h"
#include "platform/font/sfnt_writer.h"
#include "platform/font/text_test_fonts.h"

namespace folivant::canvas {
namespace {

namespace tf = platform::font::testing;

TEST(SystemFonts, FamilyWeightAndItalic) {
  SystemFonts fonts({tf::kDejaVuDir, "/usr/share/fonts/truetype/liberation2"});
  const std::string dv = tf::kDejaVuDir + "/";
  struct {
    const char* name;
    int style;
    std::string want;  // empty: not found
  } cases[] = {
      {"DejaVu Sans", 6, dv + "DejaVuSans-Bold.ttf"},
      {"DejaVu Sans", 4, dv + "DejaVuSans.ttf"},    // 500 tries 400 first
      {"DejaVu Sans", 5, dv + "DejaVuSans-Bold.ttf"},  // 600 tries heavier first
      {"DejaVu Sans", 0, dv + "DejaVuSans.ttf"},    // not the condensed face
      {"DejaVu Sans", 1, dv + "DejaVuSans-ExtraLight.ttf"},
      {"DejaVu Sans", 256, dv + "DejaVuSans-Oblique.ttf"},
      {"DejaVu Sans", 262, dv + "DejaVuSans-BoldOblique.ttf"},
      {"dejavusans", 0, dv + "DejaVuSans.ttf"},
      {"DejaVu Sans Condensed", 0, dv + "DejaVuSansCondensed.ttf"},
      {"DejaVu Serif", 256, dv + "DejaVuSerif-Italic.ttf"},
      {"sans-serif", 0, dv + "DejaVuSans.ttf"},
      {"serif", 6, dv + "DejaVuSerif-Bold.ttf"},
      {"monospace", 0, dv + "DejaVuSansMono.ttf"},
      {"NoSuchFont, 'Liberation Sans'", 0, "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"},
      {"\"DejaVu Sans Mono\", serif", 6, dv + "DejaVuSansMono-Bold.ttf"},
      {"NoSuchFont", 0, ""},
      {"", 0, ""},
      {"DejaVu Sans Mono", 1 | 256, dv + "DejaVuSansMono-Oblique.ttf"},  // thin italic: lightest italic first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.style));
    const SystemFontMatch m = fonts.Find(c.name, FontStyle(c.style));
    EXPECT_EQ(m.Found, !c.want.empty());
    EXPECT_EQ(m.Path, c.want);
  }
}

TEST(SystemFonts, CollectionFaceIndex) {
  SystemFonts fonts({"/usr/share/fonts/opentype/noto"});
  const SystemFontMatch jp = fonts.Find("Noto Sans CJK JP", FontRegular);
  ASSERT_TRUE(jp.Found);
  EXPECT_EQ(jp.Path, tf::kNotoSansCJK);
  const SystemFontMatch kr = fonts.Find("Noto Sans CJK KR", FontRegular);
  ASSERT_TRUE(kr.Found);
  EXPECT_NE(kr.Index, jp.Index);
}

TEST(SystemFonts, LoadSystemFont) {
  auto r = LoadSystemFont("NoSuchFont", FontRegular);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "failed to find font 'NoSuchFont'");
  auto dv = LoadSystemFont("DejaVu Sans", FontBold);
  ASSERT_TRUE(dv.has_value()) << dv.error().Message();
  EXPECT_EQ((*dv)->Name(), "DejaVuSans-Bold");
  EXPECT_TRUE(FindSystemFont("DejaVu Sans", FontBold).Found);
}


// A face for the coverage tests: its family, the characters its map gives
// glyph 1, whether it has outlines (a 'glyf' table; a colour bitmap font
// has none) and its OS/2 fsType.
std::string coverFont(const std::string& family, std::vector<char32_t> chars, bool outlines = true,
                      uint16_t fsType = 0) {
  namespace pf = platform::font;
  auto u16 = [](std::string& s, uint32_t v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
  };
  auto u32 = [&](std::string& s, uint32_t v) {
    u16(s, v >> 16);
    u16(s, v & 0xFFFF);
  };
  std::string sub;
  u16(sub, 12);
  u16(sub, 0);
  u32(sub, static_cast<uint32_t>(16 + 12 * chars.size()));
  u32(sub, 0);
  u32(sub, static_cast<uint32_t>(chars.size()));
  for (char32_t c : chars) {
    u32(sub, c);
    u32(sub, c);
    u32(sub, 1);
  }
  std::string cmap;
  u16(cmap, 0);
  u16(cmap, 1);
  u16(cmap, 3);
  u16(cmap, 10);
  u32(cmap, 12);
  cmap += sub;
  std::string maxp;
  u32(maxp, 0x00005000);
  u16(maxp, 2);
  std::string os2(96, '\0');
  os2[4] = 1;  // weight 400
  os2[5] = static_cast<char>(0x90);
  os2[7] = 5;
  os2[8] = static_cast<char>(fsType >> 8);
  os2[9] = static_cast<char>(fsType);
  pf::SfntTables t;
  t.tables["name"] = pf::WriteNameTable({{3, 1, 0x409, 1, family}, {3, 1, 0x409, 2, "Regular"}});
  t.tables["OS/2"] = os2;
  t.tables["cmap"] = cmap;
  t.tables["maxp"] = maxp;
  if (outlines) t.tables["glyf"] = std::string(4, '\0');
  return pf::WriteSfnt(t);
}

// Every installed face is asked, whatever was asked before and however
// many faces there are; the answer comes from the index's coverage alone.
// Faces that cannot draw (no outlines, a licence forbidding embedding) are
// never answered.
TEST(SystemFonts, FindCoveringAsksEveryFaceInOneOrder) {
  auto dir = base::MakeTempDir(std::filesystem::temp_directory_path(), "system-font-cover-*");
  ASSERT_TRUE(dir.has_value());
  const std::filesystem::path root = *dir;
  constexpr int kFaces = 48;
  for (int i = 0; i < kFaces; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Cover %02d", i);
    ASSERT_TRUE(base::WriteFileAtomic(root / (std::string(name) + ".ttf"), coverFont(name, {0xE000 + char32_t(i)})));
  }
  // U+E100 only in a face without outlines and one that may not be
  // embedded; U+E101 in those and, later in key order, a drawable one.
  ASSERT_TRUE(base::WriteFileAtomic(root / "a.ttf", coverFont("Aa Bitmap", {0xE100, 0xE101}, false)));
  ASSERT_TRUE(base::WriteFileAtomic(root / "b.ttf", coverFont("Ab Restricted", {0xE100, 0xE101}, true, 2)));
  ASSERT_TRUE(base::WriteFileAtomic(root / "z.ttf", coverFont("Zz Drawable", {0xE101})));
  auto want = [](char32_t c) -> std::string {
    if (c == 0xE101) return "zzdrawable";
    if (c >= 0xE000 && c < 0xE000 + kFaces) return base::Sprintf("cover%02d", static_cast<int64_t>(c - 0xE000));
    return "";
  };
  std::vector<char32_t> asked;
  for (int i = 0; i < kFaces; ++i) asked.push_back(0xE000 + i);
  asked.insert(asked.end(), {0xE100, 0xE101, 0xE0FF});
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "in order");
    SystemFonts fonts({root});
    std::vector<char32_t> order = asked;
    if (reversed) std::reverse(order.begin(), order.end());
    for (char32_t c : order) {
      SCOPED_TRACE(base::Sprintf("U+%04X", static_cast<int64_t>(c)));
      const SystemFonts::Covering got = fonts.FindCovering(c, FontRegular);
      EXPECT_EQ(got.match.Found, !want(c).empty());
      EXPECT_EQ(got.family, want(c));
    }
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace folivant::canvas
