/*
 * Checks the style codes, glyph subsetting, font loading and the way a family turns a requested
 * style into a face. Loading tests cover several containers and the exact error messages callers
 * see. Family tests build small families from files, ask for a face and compare the chosen font
 * with the synthetic bold, slant, scale and offset that make up the difference. The remaining
 * tests cover option order, the isolation of existing faces from later family changes, and faces
 * made directly from a font.
 */
#include "canvas/font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "base/fault.h"
#include "base/files.h"
#include "platform/font/text_test_fonts.h"
#include "base/test_paths.h"

namespace folivant::canvas {
namespace {

namespace tf = platform::font::testing;

// The low byte is the weight and 256 marks italic, so 262 is Bold (6) Italic. An unknown weight
// falls back to 400 with no faux weight, and its name drops the italic part, as 265 shows.
TEST(FontStyle, Table) {
  struct {
    int style;
    std::string name;
    int css;
    double faux;
  } rows[] = {
      {0, "Regular", 400, 0},        {1, "Thin", 100, -0.02},       {2, "ExtraLight", 200, -0.01},
      {3, "Light", 300, -0.005},     {4, "Medium", 500, 0.005},     {5, "SemiBold", 600, 0.01},
      {6, "Bold", 700, 0.02},        {7, "ExtraBold", 800, 0.03},   {8, "Black", 900, 0.04},
      {9, "Unknown", 400, 0},        {262, "Bold Italic", 700, 0.02}, {256, "Regular Italic", 400, 0},
      {265, "Unknown", 400, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.style);
    const FontStyle s(r.style);
    EXPECT_EQ(s.String(), r.name);
    EXPECT_EQ(s.CSS(), r.css);
    EXPECT_EQ(s.FauxWeight(), r.faux);
  }
  EXPECT_EQ((FontBold | FontItalic).v, 262);
  EXPECT_TRUE(FontStyle(262).Italic());
  EXPECT_EQ(FontStyle(262).Weight(), 6);
  EXPECT_EQ(FontSubscript.String(), "Subscript");
  EXPECT_EQ(FontVariant(7).String(), "Unknown");
}

TEST(FontSubsetter, DenseIdsInOrderOfFirstUse) {
  FontSubsetter s = NewFontSubsetter();
  // Glyph 0 is present from the start and keeps id 0, so the first other glyph gets 1.
  EXPECT_EQ(s.List(), std::vector<uint16_t>{0});
  EXPECT_EQ(s.Get(5), 1);
  EXPECT_EQ(s.Get(3), 2);
  // A repeated glyph returns the id it already has and does not use up a new one.
  EXPECT_EQ(s.Get(5), 1);
  EXPECT_EQ(s.Get(0), 0);
  // The position in the list is the new id: position 1 holds glyph 5, position 2 holds glyph 3.
  EXPECT_EQ(s.List(), (std::vector<uint16_t>{0, 5, 3}));
}

TEST(LoadFont, NamesAndContainers) {
  // The wrapped copies must give the same name as the plain font, and index 1 must select the
  // second face of the collection. The last row covers CFF outlines.
  struct {
    std::string path;
    int index;
    std::string name;
    bool cff;
  } cases[] = {
      {tf::kDejaVuSans, 0, "DejaVuSans", false},
      {tf::TextTestFont("DejaVuSans.woff"), 0, "DejaVuSans", false},
      {tf::TextTestFont("DejaVuSans.woff2"), 0, "DejaVuSans", false},
      {tf::TextTestFont("DejaVuSans.eot"), 0, "DejaVuSans", false},
      {tf::TextTestFont("two-faces.ttc"), 1, "DejaVuSans-Bold", false},
      {tf::kNotoSansCJK, 0, "NotoSansCJKjp-Regular", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Index 0 also works for files that hold a single font, so one loader serves every row.
    auto f = LoadFontCollection(c.path, c.index, FontBold);
    ASSERT_TRUE(f.has_value()) << f.error().Message();
    EXPECT_EQ((*f)->Name(), c.name);
    // The style is the one passed in, not one read from the file: the regular fonts here report
    // Bold as well.
    EXPECT_EQ((*f)->Style(), FontBold);
    EXPECT_EQ((*f)->SFNT().IsCFF(), c.cff);
    EXPECT_TRUE((*f)->Features().empty());
  }
}

TEST(LoadFont, UnnamedFontsCountUp) {
  auto a = LoadFontFile(tf::TextTestFont("nameless.ttf"), FontRegular);
  auto b = LoadFontFile(tf::TextTestFont("nameless.ttf"), FontRegular);
  ASSERT_TRUE(a.has_value() && b.has_value());
  ASSERT_EQ((*a)->Name()[0], 'f');
  // The starting number is read from the name instead of assumed, because fonts loaded earlier in
  // the process may have advanced the counter.
  const int first = std::stoi((*a)->Name().substr(1));
  EXPECT_EQ((*b)->Name(), "f" + std::to_string(first + 1));
}

TEST(LoadFont, Errors) {
  const std::string missing = "/nonexistent/font.ttf";
  auto r = LoadFontFile(missing, FontRegular);
  ASSERT_FALSE(r.has_value());
  // The path appears twice because the message of the failed open is wrapped in that of the load.
  EXPECT_EQ(r.error().Message(), "failed to load font file '" + missing + "': open " + missing +
                                     ": no such file or directory");
  EXPECT_EQ(LoadFont("", 0, FontRegular).error().Message(), "font file is empty");
  EXPECT_EQ(LoadFont("0123456789abcdef", 0, FontRegular).error().Message(), "unrecognized font file format");
  EXPECT_EQ(LoadFontCollection(tf::TextTestFont("two-faces.ttc"), 5, FontRegular).error().Message(),
            "font face 5 does not exist");
}

// Neither file is a valid font, so both loads fail. What matters is whether the size check or the
// parser refuses the file: exactly the limit must still be read, one byte more must not.
TEST(LoadFont, FileSizeLimit) {
  const auto dir = std::filesystem::path(folivant::base::test_paths::BinaryDir()) / "testfonts";
  std::filesystem::create_directories(dir);
  // The process id keeps test runs that share the directory from using the same file.
  const auto path = (dir / ("limit-" + std::to_string(::getpid()) + ".ttf")).string();
  for (uint64_t size : {kMaxFontFileSize, kMaxFontFileSize + 1}) {
    SCOPED_TRACE(size);
    { std::ofstream create(path); }
    std::filesystem::resize_file(path, size);  // sparse zeros
    auto r = LoadFontFile(path, FontRegular);
    ASSERT_FALSE(r.has_value());
    // Failures before parsing start with this prefix, so its absence means the contents were read.
    const bool read = r.error().Message().rfind("failed to load font file", 0) != 0;
    EXPECT_EQ(read, size == kMaxFontFileSize) << r.error().Message();
  }
  std::filesystem::remove(path);
}

// Each file is registered under the style given here, which need not match its real design. An
// EXPECT reports a failed load but lets the test go on.
std::shared_ptr<FontFamily> family(std::initializer_list<std::pair<std::string, FontStyle>> fonts) {
  auto fam = NewFontFamily("Test");
  for (const auto& [path, style] : fonts) {
    auto st = fam->LoadFontFile(path, style);
    EXPECT_TRUE(st.has_value()) << path;
  }
  return fam;
}

TEST(FontFamily, StyleSelectionAndFauxStyles) {
  // The shear that undoes a 12 degree slant, about 0.213.
  const double tan12 = std::tan(12 * std::numbers::pi / 180);
  const std::string zero = tf::TextTestFont("zero-os2.ttf");
  // wantFont is the style of the font picked from the family, while style is what the face
  // reports. The faux values are what must bridge the two: Black superscript from Regular needs
  // 0.04 for the weight and 0.02 because Black has no heavier step.
  struct {
    const char* name;
    std::shared_ptr<FontFamily> fam;
    std::vector<FaceOption> options;
    FontStyle wantFont;
    FontStyle style;
    double fauxBold, fauxItalic;
  } cases[] = {
      {"exact", family({{tf::kDejaVuSans, FontRegular}}), {}, FontRegular, FontRegular, 0, 0},
      {"bold from regular and italic",
       family({{tf::kDejaVuSans, FontRegular}, {tf::kDejaVuSansOblique, FontItalic}}),
       {FontBold},
       FontRegular,
       FontBold,
       0.02,
       0},
      {"italic from regular (angle 0)", family({{tf::kDejaVuSans, FontRegular}}), {FontItalic}, FontRegular,
       FontItalic, 0, 0.3},
      {"upright from the -12 degree italic", family({{tf::TextTestFont("italic-12.ttf"), FontItalic}}),
       {FontRegular}, FontItalic, FontRegular, 0, -tan12},
      {"thin from regular", family({{tf::kDejaVuSans, FontRegular}}), {FontThin}, FontRegular, FontThin, -0.02, 0},
      {"superscript takes semibold",
       family({{tf::kDejaVuSans, FontRegular}, {tf::kDejaVuSansBold, FontSemiBold}}),
       {FontSuperscript},
       FontSemiBold,
       FontSemiBold,
       0,
       0},
      {"superscript of black", family({{tf::kDejaVuSansBold, FontBlack}}), {FontBlack, FontSuperscript}, FontBlack,
       FontBlack, 0.02, 0},
      {"superscript of black from regular", family({{tf::kDejaVuSans, FontRegular}}),
       {FontBlack, FontSuperscript}, FontRegular, FontBlack, 0.06, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FontFace face = c.fam->Face(12, c.options);
    EXPECT_EQ(face.Font->Style(), c.wantFont);
    // The face keeps the wanted style, after the superscript weight step, even when the font
    // behind it has another.
    EXPECT_EQ(face.Style, c.style);
    EXPECT_NEAR(face.FauxBold, c.fauxBold, 1e-15);
    EXPECT_NEAR(face.FauxItalic, c.fauxItalic, 1e-15);
    EXPECT_EQ(face.Name(), "Test");  // fonts take the family's name
  }
}

TEST(FontFamily, SubAndSuperscriptScaleAndDisplace) {
  auto fam = family({{tf::TextTestFont("zero-os2.ttf"), FontRegular}});
  const double em = 12 * MmPerPt;
  const FontFace sup = fam->Face(12, {FontSuperscript});
  // This font gives no superscript size, so the fallback scale applies.
  EXPECT_DOUBLE_EQ(sup.Size, em * 0.583);
  // The fallback rise is 0.33 of 1000 units; 330 / 0.583 is 566.04, truncated to 566.
  EXPECT_EQ(sup.YOffset, 566);
  EXPECT_EQ(sup.XOffset, 0);
  EXPECT_DOUBLE_EQ(sup.MmPerEm, sup.Size / 1000);
  const FontFace sub = fam->Face(12, {FontSubscript});
  // Truncation goes towards zero, so the subscript gets -566 and mirrors the superscript.
  EXPECT_EQ(sub.YOffset, -566);
  // DejaVu Sans has its own OS/2 superscript values.
  auto dv = family({{tf::kDejaVuSans, FontRegular}});
  const FontFace dsup = dv->Face(10, {FontSuperscript});
  const auto& o = dsup.Font->SFNT().OS2();
  const double k = o.SuperscriptXSize / 2048.0;
  EXPECT_DOUBLE_EQ(dsup.Size, 10 * MmPerPt * k);
  // The cast truncates just as Face does, so the integers match exactly.
  EXPECT_EQ(dsup.YOffset, static_cast<int32_t>(o.SuperscriptYOffset / k));
}

// Draws one line a tenth of the size below the baseline, enough to show that Decorate reaches the
// decorator.
struct lineDecorator : FontDecorator {
  Path Decorate(const FontFace& face, double width) const override {
    Path p;
    p.MoveTo(0, -face.Size / 10);
    p.LineTo(width, -face.Size / 10);
    return p;
  }
};

TEST(FontFamily, OptionsAndState) {
  auto fam = family({{tf::kDejaVuSans, FontRegular}});
  const FontFace plain = fam->Face(12);
  EXPECT_EQ(plain.Fill.Color, (RGBA{0, 0, 0, 255}));
  EXPECT_EQ(plain.Hinting, platform::font::VerticalHinting);
  EXPECT_FALSE(plain.HasDecoration());
  auto deco = std::make_shared<lineDecorator>();
  // The colour is given twice to show that the later one wins, and the decorator twice to show
  // that decorators add up.
  const FontFace styled = fam->Face(12, {RGBA{255, 0, 0, 255}, FontBold, platform::font::NoHinting,
                                         std::shared_ptr<const FontDecorator>(deco), RGBA{0, 0, 255, 128},
                                         std::shared_ptr<const FontDecorator>(deco)});
  // Blue 255 at alpha 128 is stored as 255 * 128 / 255 = 128.
  EXPECT_EQ(styled.Fill.Color, (RGBA{0, 0, 128, 128}));  // the later colour, premultiplied
  EXPECT_EQ(styled.Hinting, platform::font::NoHinting);
  EXPECT_EQ(styled.Deco.size(), 2u);
  EXPECT_EQ(styled.Decorate(10).ToSVG(), styled.Decorate(10).ToSVG());
  EXPECT_FALSE(styled.Decorate(10).Empty());
  EXPECT_TRUE(plain.Equals(fam->Face(12)));
  EXPECT_FALSE(plain.Equals(styled));

  // A failed load leaves the family as it was.
  EXPECT_FALSE(fam->LoadFontFile("/nonexistent.ttf", FontBold).has_value());
  EXPECT_EQ(fam->Fonts().size(), 1u);

  // Features reach new faces; faces made before keep their font.
  fam->SetFeatures("liga=0");
  EXPECT_EQ(fam->Face(12).Font->Features(), "liga=0");
  EXPECT_TRUE(plain.Font->Features().empty());
  // With ligatures off the pair stays two glyphs; the older face still joins it into one.
  EXPECT_EQ(fam->Face(12).Glyphs("fi").size(), 2u);
  EXPECT_EQ(plain.Glyphs("fi").size(), 1u);

  // A panic arrives as a base::Fault exception, so reaching ADD_FAILURE means that nothing was
  // thrown.
  try {
    NewFontFamily("Empty")->Face(12);
    ADD_FAILURE() << "no fault";
  } catch (const base::Fault& f) {
    EXPECT_EQ(f.Message(), "font family is empty");
  }
  try {
    NewFontFamily("X")->MustLoadFontFile("/nonexistent.ttf", FontRegular);
    ADD_FAILURE() << "no fault";
  } catch (const base::Fault& f) {
    // Only the start is compared, since the rest describes the reason for the failed open.
    EXPECT_EQ(f.Message().rfind("failed to load font file '/nonexistent.ttf': ", 0), 0u);
  }
}

TEST(Font, FaceOfAFont) {
  auto f = LoadFontFile(tf::kDejaVuSans, FontBold);
  ASSERT_TRUE(f.has_value());
  const FontFace face = (*f)->Face(12);
  // The style comes from the loaded font, as this call takes no style option.
  EXPECT_EQ(face.Style, FontBold);
  EXPECT_EQ(face.Variant, FontNormal);
  EXPECT_EQ(face.Fill.Color.A, 0);  // no fill: transparent
  EXPECT_DOUBLE_EQ(face.Size, 12 * MmPerPt);
  // The font counts as Bold already, so no synthetic weight is added even though the file is a
  // regular design.
  EXPECT_EQ(face.FauxBold, 0);
  const FontFace red = (*f)->Face(12, FaceFill(RGBA{255, 0, 0, 255}));
  // Full alpha leaves the colour unchanged by premultiplication.
  EXPECT_EQ(red.Fill.Color, (RGBA{255, 0, 0, 255}));
}

}  // namespace
}  // namespace folivant::canvas
