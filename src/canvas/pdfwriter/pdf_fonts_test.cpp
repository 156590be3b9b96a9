/*
 * Checks the font code at two levels. The pure pieces (width arrays, ToUnicode text, font names,
 * standard names) are called directly and compared with exact PDF text, while the embedded forms
 * are checked by building a whole one-line document and searching its bytes. `docWith` is the
 * shared path for the latter: it loads a font file, renders one span and closes the PDF, and only
 * after that do the embedded fonts exist in the output. Expected strings depend on the writer's
 * exact spacing and key order, so a harmless-looking change in serialization also shows up here.
 */
#include "canvas/pdfwriter/pdf_fonts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/fault.h"
#include "canvas/pdfwriter/file_writer.h"
#include "canvas/pdfwriter/pdf_test_util.h"
#include "canvas/rich_text.h"
#include "canvas/text.h"
#include "platform/font/text_test_fonts.h"

namespace folivant::canvas::pdfwriter {
namespace {

namespace ft = platform::font::testing;

// Serializes W with the writer's own `appendVal`, so the cases can state the array as PDF text. DW
// is copied out first, and W is moved into the Value.
std::string widthsText(const std::vector<int64_t>& w, int64_t* dw = nullptr) {
  pdfWidths r = fontWidths(w);
  if (dw) *dw = r.DW;
  std::string s;
  Value v(std::move(r.W));
  appendVal(s, v);
  return s;
}

TEST(PdfFonts, WidthArrays) {
  struct Case {
    const char* name;
    std::vector<int64_t> widths;
    const char* want;
  };
  // Code 0 supplies DW, so W starts at code 1. In the first case codes 1 to 5 are all 500 and
  // become the range "1 5 500", then code 6 opens a list with 250 and 300. Four equal widths are
  // not enough for a range. Each expected array ends with a list closed by an extra 0, even when
  // there is nothing else to list.
  const Case cases[] = {
      {"five equal widths form a run", {600, 500, 500, 500, 500, 500, 250, 300}, "[1 5 500 6 [250 300 0]]"},
      {"four equal widths stay an array", {600, 500, 500, 500, 500, 250, 300}, "[1 [500 500 500 500 250 300 0]]"},
      {"a run equal to DW is left out", {600, 600, 600, 600, 600, 600, 250, 300}, "[6 [250 300 0]]"},
      {"only glyph 0", {600}, "[1 [0]]"},
      {"a run at the end", {100, 7, 7, 7, 7, 7}, "[1 5 7 6 [0]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No case has a width of -1, so a DW that was never filled in cannot pass.
    int64_t dw = -1;
    EXPECT_EQ(widthsText(c.widths, &dw), c.want);
    EXPECT_EQ(dw, c.widths[0]);
  }
}

TEST(PdfFonts, ToUnicodeMaps) {
  // Codes 1 to 3 stand for the consecutive characters 0078 to 007A, so one range with the first
  // value covers them. Code 0 has no such neighbour and goes to the single-character block, which
  // follows the ranges.
  const std::string xyz = toUnicodeCMap({U"\uFFFD", U"x", U"y", U"z"});
  EXPECT_TRUE(xyz.starts_with("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"));
  EXPECT_NE(xyz.find("\n<0000> <FFFF> endcodespacerange\n1 beginbfrange\n<0001> <0003> <0078> endbfrange\n"
                     "1 beginbfchar\n<0000> <FFFD> endbfchar\nendcmap\n"),
            std::string::npos)
      << xyz;
  EXPECT_TRUE(xyz.ends_with("CMapName currentdict /CMap defineresource pop\nend\nend"));

  // Only glyph 0: one single line and no range block.
  const std::string only = toUnicodeCMap({U"\uFFFD"});
  EXPECT_EQ(only.find("beginbfrange"), std::string::npos);
  EXPECT_NE(only.find("1 beginbfchar\n<0000> <FFFD> endbfchar"), std::string::npos);

  // No character: 0000; astral: a surrogate pair; several characters (a
  // ligature's, a joined Arabic letter's): a string; breaks end a range.
  const std::string mixed =
      toUnicodeCMap({U"\uFFFD", U"a", std::u32string(1, 0), U"\U0001F600", U"b", U"c", U"fi", U"\u0644\u0627"});
  // Only "b" and "c" (codes 4 and 5) are consecutive in both code and character; "a" at code 1 is
  // followed by a code without a character and stays single.
  EXPECT_NE(mixed.find("\n1 beginbfrange\n<0004> <0005> <0062> endbfrange"), std::string::npos) << mixed;
  // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
  // give DE00.
  EXPECT_NE(mixed.find("\n6 beginbfchar\n<0000> <FFFD>\n<0001> <0061>\n<0002> <0000>\n<0003> <D83DDE00>\n"
                       "<0006> <00660069>\n<0007> <06440627> endbfchar"),
            std::string::npos)
      << mixed;
}

TEST(PdfFonts, FontNamesKeepOnlySafeCharacters) {
  struct Case {
    std::string in;
    const char* tag;
    const char* want;
  };
  // The object number is 12 throughout, which is where "F12" comes from. The fallback applies to
  // the name alone, so a tag is still put in front of it.
  const Case cases[] = {
      {"X>>/OpenAction<<", "ABCDEF", "ABCDEF+XOpenAction"},
      {"DejaVu Sans", "", "DejaVuSans"},
      {"Noto_Sans-Bold.1+x", "QWERTY", "QWERTY+Noto_Sans-Bold.1+x"},
      {"日本語 ()", "ABCDEF", "ABCDEF+F12"},
      {"", "", "F12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(pdfFontName(c.in, 12, c.tag), c.want);
  }
}

TEST(PdfFonts, StandardFontNames) {
  auto font = LoadFontFile(ft::kDejaVuSans, FontRegular);
  ASSERT_TRUE(font.has_value());
  struct Case {
    const char* name;
    int style;
    const char* want;
  };
  // Style 6 selects the bold name, 256 the italic one and their sum, 262, both. Symbol has no
  // styled variants, and a style such as 5 matches none of the four, so both give an empty name.
  const Case cases[] = {
      {"Helvetica", 262, "Helvetica-BoldOblique"}, {"HELVETICA", 0, "Helvetica"},
      {"times", 256, "Times-Italic"},              {"Courier", 6, "Courier-Bold"},
      {"Symbol", 0, "Symbol"},                     {"Symbol", 6, ""},
      {"Dingbats", 0, "ZapfDingbats"},             {"Helvetica", 5, ""},
      {"Arial", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.style));
    // The same font program is wrapped under each name and style, so only those two can affect the
    // result.
    Font f((*font)->SFNTPtr(), (*font)->Shaper(), c.name, FontStyle(c.style));
    EXPECT_EQ(standardFontName(f), c.want);
  }
}

// A document with one span of `text` in the font file at 12 pt.
std::string docWith(const std::string& file, const std::string& text, bool subset, text::Direction dir = text::LeftToRight) {
  auto family = NewFontFamily("Test");
  EXPECT_TRUE(family->LoadFontFile(file, FontRegular).has_value());
  auto face = std::make_shared<const FontFace>(family->Face(12));
  auto t = std::make_shared<Text>(NewTextLine(face, text, Left));
  // The direction is set on the finished spans, before rendering, because rendering picks the
  // horizontal or vertical font object.
  for (auto& line : t->lines) {
    for (auto& span : line.spans) span.Direction = dir;
  }
  StringOutput out;
  Options o;
  // Without compression the font dictionaries and CMap text can be found by plain string search.
  o.Compress = false;
  o.SubsetFonts = subset;
  PDF pdf(out, &o, 210, 297);
  pdf.RenderText(t, Identity.Translate(10, 280));
  // Close has to come before the bytes are taken: it writes the embedded fonts under their
  // reserved numbers.
  EXPECT_TRUE(pdf.Close().has_value());
  return out.Take();
}

TEST(PdfFonts, EmbeddedTrueTypeFontObjects) {
  // The second "l" reuses the code of the first, so five letters need four codes plus code 0.
  const std::string doc = docWith(ft::kDejaVuSans, "Hello", true);
  const size_t at = doc.find("/Subtype/Type0");
  ASSERT_NE(at, std::string::npos) << doc;
  const size_t base = doc.find("/BaseFont/");
  ASSERT_NE(base, std::string::npos);
  // The subset tag: six upper-case letters made from the program.
  const std::string tag = doc.substr(base + 10, 6);
  EXPECT_TRUE(std::all_of(tag.begin(), tag.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) << tag;
  EXPECT_NE(doc.find("/BaseFont/" + tag + "+DejaVuSans/DescendantFonts[<</Type/Font/Subtype/CIDFontType2"),
            std::string::npos);
  EXPECT_NE(doc.find("/FontName/" + tag + "+DejaVuSans"), std::string::npos);
  EXPECT_NE(doc.find("/Encoding/Identity-H"), std::string::npos);
  EXPECT_NE(doc.find("/CIDSystemInfo<</Ordering(Identity)/Registry(Adobe)/Supplement 0>>"), std::string::npos);
  // DejaVu Sans: 2048 units; descender -483 -> -235, ascender 1901 -> 928.
  EXPECT_NE(doc.find("/Ascent 928"), std::string::npos);
  // -483 * 1000 / 2048 is about -235.8, so the expected value is cut toward zero, not rounded to
  // -236.
  EXPECT_NE(doc.find("/Descent -235"), std::string::npos);
  EXPECT_NE(doc.find("/Flags 4"), std::string::npos);
  EXPECT_NE(doc.find("/StemV 80"), std::string::npos);
  EXPECT_NE(doc.find("/FontFile2 "), std::string::npos);
  // The subset's glyphs are already in code order, so no map is needed.
  EXPECT_EQ(doc.find("/CIDToGIDMap"), std::string::npos);
  // H, e, l, o: codes 1 to 4, no two consecutive characters.
  EXPECT_NE(doc.find("\n5 beginbfchar\n<0000> <FFFD>\n<0001> <0048>\n<0002> <0065>\n<0003> <006C>\n<0004> <006F>"),
            std::string::npos);
}

TEST(PdfFonts, SubsetTagsFollowTheSubset) {
  auto nameOf = [](const std::string& doc) {
    // The name runs from just after the 10 characters of the key to the slash of the next key.
    const size_t at = doc.find("/BaseFont/");
    return at == std::string::npos ? std::string() : doc.substr(at + 10, doc.find('/', at + 10) - at - 10);
  };
  const std::string hello = nameOf(docWith(ft::kDejaVuSans, "Hello", true));
  EXPECT_EQ(nameOf(docWith(ft::kDejaVuSans, "Hello", true)), hello);  // reproducible
  EXPECT_EQ(nameOf(docWith(ft::kDejaVuSans, "olleH", true)).substr(6), "+DejaVuSans");
  // Codes follow first use, so the same four glyphs in reverse order make a different program and
  // therefore a different tag.
  EXPECT_NE(nameOf(docWith(ft::kDejaVuSans, "olleH", true)), hello);  // other glyph order
  EXPECT_NE(nameOf(docWith(ft::kDejaVuSans, "World", true)), hello);
}

TEST(PdfFonts, WholeFontWithGlyphMapWithoutSubsetting) {
  const std::string doc = docWith(ft::kDejaVuSans, "AB", false);
  EXPECT_NE(doc.find("/BaseFont/DejaVuSans"), std::string::npos);
  EXPECT_EQ(doc.find("+DejaVuSans"), std::string::npos);
  const size_t at = doc.find("/CIDToGIDMap ");
  ASSERT_NE(at, std::string::npos);
  // Skips the 13 characters of the key and its space; `stoi` stops after the object number of the
  // indirect reference.
  const int ref = std::stoi(doc.substr(at + 13));
  auto family = NewFontFamily("x");
  ASSERT_TRUE(family->LoadFontFile(ft::kDejaVuSans, FontRegular).has_value());
  const Font& f = *family->Fonts().at(FontRegular);
  const std::string map = testing::StreamData(testing::Object(doc, ref));
  // Each code takes two bytes, high byte first, holding its glyph index in the whole font.
  ASSERT_EQ(map.size(), 6u);  // codes 0, 1, 2
  EXPECT_EQ(map.substr(0, 2), std::string("\0\0", 2));
  EXPECT_EQ((uint8_t(map[2]) << 8) | uint8_t(map[3]), f.GlyphIndex('A'));
  EXPECT_EQ((uint8_t(map[4]) << 8) | uint8_t(map[5]), f.GlyphIndex('B'));
}

TEST(PdfFonts, CFF2FontStopsCloseWithTheSubsettingFault) {
  auto family = NewFontFamily("Test");
  ASSERT_TRUE(family->LoadFontFile(ft::TextTestFont("cff2.otf"), FontRegular).has_value());
  auto face = std::make_shared<const FontFace>(family->Face(12));
  auto t = std::make_shared<Text>(NewTextLine(face, "A", Left));
  StringOutput out;
  // With null options the defaults apply, and this test relies on them subsetting fonts.
  PDF pdf(out, nullptr, 210, 297);
  pdf.RenderText(t, Identity);
  try {
    (void)pdf.Close();
    FAIL() << "Close should fault";
  } catch (const base::Fault& f) {
    EXPECT_EQ(f.Message(), "font subsetting failed: subsetting CFF2 fonts not supported");
  }
  // The fault must leave the file without a trailer, so that the output is not a finished PDF.
  EXPECT_EQ(out.Bytes().find("trailer"), std::string::npos);
}

}  // namespace
}  // namespace folivant::canvas::pdfwriter
