#include "canvas/system_font.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace folivant::canvas
