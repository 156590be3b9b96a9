#include "pdf/import/inline_image.h"

#include <gtest/gtest.h>

#include <string>

#include "pdf/import/inline_image_p.h"
#include "pdf/import/page_images.h"
#include "platform/pdf/object.h"

namespace folivant::pdf {
namespace {

const PDFMatrix kUnit{1, 0, 0, 1, 0, 0};

TEST(InlineImage, ReadOrNot) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string token;
    bool read;
    int64_t w = 0, h = 0;
  };
  const Case cases[] = {
      {"grey", "BI /W 2 /H 2 /CS /G /BPC 8 ID \x01\x40\x80\xff EI"s, true, 2, 2},
      // The fourth byte is the separator before EI: only three remain.
      {"space as last byte", "BI /W 2 /H 2 /CS /G /BPC 8 ID \x01\x40\x80 EI"s, false},
      {"IDX name", "BI /W 1 /H 1 /IDX 5 ID"s, false},
      {"ID after a letter", "BI /W 1 /H 1 /CS /GID \x01 EI"s, false},
      {"IM true", "BI /W 1 /H 1 /IM true ID \x01 EI"s, true, 1, 1},
      {"IM TRUE", "BI /W 1 /H 1 /IM TRUE ID \x01 EI"s, true, 1, 1},
      {"IM short", "BI /W 9 /H 1 /IM true ID \x01 EI"s, false},
      {"IM false", "BI /W 1 /H 1 /IM false ID \x01 EI"s, true, 1, 1},
      {"width truncated", "BI /W 10.9 /H 1 ID 0123456789 EI"s, true, 10, 1},
      {"no width", "BI /H 1 ID \x01 EI"s, false},
      {"zero height", "BI /W 1 /H 0.5 ID \x01 EI"s, false},
      {"no EI", "BI /W 1 /H 1 ID \x05"s, true, 1, 1},
      {"empty data", "BI /W 1 /H 1 ID EI"s, false},
      {"later key wins", "BI /W 9 /H 1 /W 1 ID \x05 EI"s, true, 1, 1},
      {"LZW", "BI /W 1 /H 1 /F /LZW ID \x05 EI"s, false},
      {"indexed", "BI /W 1 /H 1 /CS /I ID \x05 EI"s, false},
      // Read as an image XObject's samples are.
      {"RGB at 4 bits", "BI /W 2 /H 1 /CS /RGB /BPC 4 ID \x05\x05\x05 EI"s, true, 2, 1},
      {"one bit", "BI /W 10 /H 2 /BPC 1 ID \xff\xc0\x00\x00 EI"s, true, 10, 2},
      {"huge", "BI /W 100000 /H 100000 ID \x05 EI"s, false},
      // Declared DCT, but another format's header without a size.
      {"DCT holding GIF", "BI /W 2 /H 1 /F /DCT ID GIF87a\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0 EI"s, false},
  };
  for (const Case& c : cases) {
    auto p = parseInlineImage(c.token, kUnit);
    EXPECT_EQ(p.has_value(), c.read) << c.name;
    if (p && c.read) {
      EXPECT_EQ(p->InlinePxW, c.w) << c.name;
      EXPECT_EQ(p->InlinePxH, c.h) << c.name;
      EXPECT_EQ(p->InlineMime, "image/png") << c.name;
      EXPECT_EQ(p->Name, "InlineImage") << c.name;
    }
  }
}

// The picture of an inline image read through the import's steps, as
// straight RGBA bytes.
std::string inlinePixels(const std::string& token, InlineFill fill = {}, const ColorSpaceMap* spaces = nullptr) {
  auto r = readInlineImage(token, kUnit, fill, spaces);
  if (!r) return "error: " + r.error().Message();
  auto pic = decodedPicture(r->Picture);
  if (!pic) return "error: " + pic.error().Message();
  return pic->Pixels;
}

TEST(InlineImage, DecodeArrayAndMasks) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string token;
    std::string pixels;
    InlineFill fill{};
  };
  const Case cases[] = {
      {"grey", "BI /W 2 /H 1 /CS /G ID \x10\x20 EI"s, "\x10\x10\x10\xff\x20\x20\x20\xff"s},
      {"grey inverted", "BI /W 2 /H 1 /CS /G /D [1 0] ID \x10\x20 EI"s, "\xef\xef\xef\xff\xdf\xdf\xdf\xff"s},
      {"grey default decode", "BI /W 2 /H 1 /CS /G /D [0 1] ID \x10\x20 EI"s, "\x10\x10\x10\xff\x20\x20\x20\xff"s},
      {"one bit inverted", "BI /W 2 /H 1 /BPC 1 /D [1 0] ID \x80 EI"s, "\0\0\0\xff\xff\xff\xff\xff"s},
      // A mask paints the fill colour where its sample is 0, or 1 under [1 0].
      {"mask", "BI /W 3 /H 1 /IM true ID \x40 EI"s, "\xff\x80\0\xff\0\0\0\0\xff\x80\0\xff"s, {1, 0.5, 0}},
      {"mask inverted", "BI /W 3 /H 1 /IM true /D [1 0] ID \x40 EI"s, "\0\0\0\0\0\0\xff\xff\0\0\0\0"s, {0, 0, 1}},
      // Data after ID and a CR LF pair start after both.
      {"CR LF", "BI /W 2 /H 1 /CS /G ID\r\n\x10\x20 EI"s, "\x10\x10\x10\xff\x20\x20\x20\xff"s},
      {"CR alone", "BI /W 2 /H 1 /CS /G ID\r\x10\x20 EI"s, "\x10\x10\x10\xff\x20\x20\x20\xff"s},
  };
  for (const Case& c : cases) EXPECT_EQ(inlinePixels(c.token, c.fill), c.pixels) << c.name;
  // Why an image is left out is told.
  auto r = readInlineImage("BI /W 1 /H 1 /CS /I ID \x05 EI"s, kUnit, {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("colour space"), std::string::npos) << r.error().Message();
}

// Colour spaces beyond the device ones read at 8 bits: other depths, an
// Indexed array written out, and the names of the resources' spaces.
TEST(InlineImage, ColourSpaces) {
  using namespace std::string_literals;
  ColorSpaceMap spaces;
  spaces["Rgb"] = colorSpaceInfo{3, [](const std::vector<double>& v) -> std::optional<RGBColor> {
                                   return RGBColor{v[0], v[1], v[2]};
                                 }, {}, "DeviceRGB"};
  // A spot colour: full tint is cyan.
  spaces["Spot"] = colorSpaceInfo{1, [](const std::vector<double>& v) -> std::optional<RGBColor> {
                                    return RGBColor{1 - v[0], 1, 1};
                                  }, {}, "Separation"};
  // Two entries, red and blue; the table ends after them.
  spaces["Two"] = colorSpaceInfo{1, [](const std::vector<double>& v) -> std::optional<RGBColor> {
                                   if (v[0] == 0) return RGBColor{1, 0, 0};
                                   if (v[0] == 1) return RGBColor{0, 0, 1};
                                   return std::nullopt;
                                 }, {}, "Indexed"};
  struct Case {
    const char* name;
    std::string token;
    std::string pixels;
  };
  const Case cases[] = {
      {"RGB at 4 bits", "BI /W 2 /H 1 /CS /RGB /BPC 4 ID \xf0\x00\x0f EI"s, "\xff\0\0\xff\0\0\xff\xff"s},
      {"grey at 2 bits", "BI /W 2 /H 1 /CS /G /BPC 2 ID \x70 EI"s, "\x55\x55\x55\xff\xff\xff\xff\xff"s},
      {"indexed array", "BI /W 2 /H 1 /CS [/I /RGB 1 <ff0000 0000ff>] ID \x01\x00 EI"s,
       "\0\0\xff\xff\xff\0\0\xff"s},
      {"indexed array, literal table, index past the highest", "BI /W 1 /H 1 /CS [/Indexed /G 1 (@\x80)] ID \x05 EI"s,
       "\x80\x80\x80\xff"s},
      {"indexed array over a named space", "BI /W 1 /H 1 /CS [/I /Spot 0 <ff>] ID \x00 EI"s, "\0\xff\xff\xff"s},
      {"indexed array renumbered by Decode", "BI /W 2 /H 1 /CS [/I /RGB 1 <ff0000 0000ff>] /BPC 1 /D [1 0] ID \x40 EI"s,
       "\0\0\xff\xff\xff\0\0\xff"s},
      {"named RGB", "BI /W 1 /H 1 /CS /Rgb ID \x10\x20\x30 EI"s, "\x10\x20\x30\xff"s},
      {"named Separation", "BI /W 2 /H 1 /CS /Spot ID \xff\x00 EI"s, "\0\xff\xff\xff\xff\xff\xff\xff"s},
      {"named Separation, Decode", "BI /W 1 /H 1 /CS /Spot /D [1 0] ID \xff EI"s, "\xff\xff\xff\xff"s},
      {"named Indexed", "BI /W 3 /H 1 /CS /Two /BPC 2 ID \x1c EI"s, "\xff\0\0\xff\0\0\xff\xff\0\0\xff\xff"s},
      {"a name the resources lack", "BI /W 1 /H 1 /CS /Other ID \x00 EI"s,
       "error: unsupported inline colour space \"Other\""s},
      {"indexed over indexed", "BI /W 1 /H 1 /CS [/I /Two 0 <00>] ID \x00 EI"s,
       "error: indexed over indexed colour space"s},
      {"indexed over indexed, both written out", "BI /W 1 /H 1 /CS [/I [/I /G 0 <00>] 0 <00>] ID \x00 EI"s,
       "error: indexed over indexed colour space"s},
      // Spaces written out as arrays, their tint transforms as dictionaries:
      // full tint is blue.
      {"Separation written out", "BI /W 2 /H 1 /CS [/Separation /Spot#20Blue /RGB << /FunctionType 2 /Domain [0 1] "
                                 "/C0 [1 1 1] /C1 [0 0 1] /N 1 >>] ID \xff\x00 EI"s,
       "\0\0\xff\xff\xff\xff\xff\xff"s},
      {"DeviceN written out, under /ColorSpace", "BI /W 1 /H 1 /ColorSpace [/DeviceN [/A] /CMYK << /FunctionType 2 "
                                                 "/Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>] ID \xff EI"s,
       "\0\0\0\xff"s},
      {"indexed over a Separation written out", "BI /W 2 /H 1 /CS [/I [/Separation /S /G << /FunctionType 2 /Domain "
                                                "[0 1] /C0 [1] /C1 [0] /N 1 >>] 1 <00ff>] ID \x01\x00 EI"s,
       "\0\0\0\xff\xff\xff\xff\xff"s},
      {"CalRGB written out", "BI /W 1 /H 1 /CS [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] ID \x10\x20\x30 EI"s,
       "\x10\x20\x30\xff"s},
      // Content holds no references: a tint transform by reference is not read.
      {"tint transform by reference", "BI /W 1 /H 1 /CS [/Separation /S /RGB 5 0 R] ID \x00 EI"s,
       "error: unreadable inline colour space \"[/Separation /S /RGB 5 0 R]\""s},
      {"a family no image takes", "BI /W 1 /H 1 /CS [/Pattern] ID \x00 EI"s,
       "error: unsupported inline colour space \"Pattern\": unsupported colour space \"Pattern\""s},
  };
  for (const Case& c : cases) EXPECT_EQ(inlinePixels(c.token, {}, &spaces), c.pixels) << c.name;
  // Without the resources, a name stays unread.
  EXPECT_EQ(inlinePixels("BI /W 1 /H 1 /CS /Rgb ID \x10\x20\x30 EI"s), "error: unsupported inline colour space \"Rgb\"");
}

// The parameters written out in an inline image's dictionary, as values.
TEST(InlineImage, OperandValues) {
  struct Case {
    const char* token;
    const char* text;  // as written back; empty when none is read
  };
  const Case cases[] = {
      {"[/Lab << /WhitePoint [0.5 1 1] /Range [-128 127 +5 -.25] >>]",
       "[/Lab <</Range[-128 127 5 -0.250000000000]/WhitePoint[0.500000000000 1 1]>>]"},
      {"/Spot#20Red", "/Spot#20Red"},
      {"[(a\\051) <61 6> true false null]", "[(a\\)) <6160> true false null]"},
      // A construct cut short reads to the end.
      {"[/I /RGB 1 <ff0000>", "[/I /RGB 1 <ff0000>]"},
      // What no value is: a reference, an operator, a key without a value.
      {"[/Separation /S /RGB 5 0 R]", ""},
      {"<< /N >>", ""},
      {"<< 1 2 >>", ""},
      {"ID", ""},
      {"1e5", ""},
  };
  for (const Case& c : cases) {
    const auto v = inline_internal::operandValue(c.token);
    EXPECT_EQ(v ? platform::pdf::ValueText(*v) : "", c.text) << c.token;
  }
  // Nesting is bounded.
  const std::string deep = std::string(inline_internal::kMaxInlineValueDepth + 2, '[');
  EXPECT_FALSE(inline_internal::operandValue(deep));
  EXPECT_TRUE(inline_internal::operandValue(deep.substr(2)));
}

TEST(InlineImage, FilterNamesAndCCITTParams) {
  EXPECT_EQ(inlineFilterNames("[/AHx /DCT]"), (std::vector<std::string>{"AHx", "DCT"}));
  EXPECT_EQ(inlineFilterNames("/Fl"), (std::vector<std::string>{"Fl"}));
  EXPECT_TRUE(inlineFilterNames("").empty());
  const CCITTParams d = parseCCITTParams("");
  EXPECT_EQ(d.K, 0);
  EXPECT_EQ(d.Columns, 1728);
  const CCITTParams p = parseCCITTParams("<< /K -1 /Columns 100 /Rows 7 /BlackIs1 TRUE /EncodedByteAlign true /K 4 >>");
  EXPECT_EQ(p.K, 4);
  EXPECT_EQ(p.Columns, 100);
  EXPECT_EQ(p.Rows, 7);
  EXPECT_TRUE(p.BlackIs1);
  EXPECT_TRUE(p.EncodedByteAlign);
}

TEST(InlineImage, Filters) {
  EXPECT_EQ(*decodeASCIIHexFilter("4 1 4 1>zz"), "AA");
  EXPECT_EQ(*decodeASCIIHexFilter("414"), std::string("A@"));
  EXPECT_FALSE(decodeASCII85Filter("ab~>cd"));
  EXPECT_FALSE(decodeASCII85Filter("a{"));
  EXPECT_EQ(*decodeASCII85Filter("z"), std::string(4, '\0'));
  EXPECT_EQ(*decodeRunLengthFilter("\x01"), "");
  EXPECT_EQ(*decodeRunLengthFilter("\xff"), "");
  EXPECT_FALSE(decodeFlateFilter("not zlib"));
  auto c = decodeCCITTFilter("", "<< /K -1 >>", 8, 2);
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().Message().find("ccitt decode"), std::string::npos);
}

TEST(InlineImage, DecodesOnlyWhatThePictureNeeds) {
  // Byte 0x81 repeats the next one 128 times: three RunLength stages over
  // 64 of them make 16 MiB if decoded whole, of which the 2 x 1 picture
  // takes two bytes.
  const std::string data = std::string(64, '\x81') + "\x80";
  auto p = parseInlineImage("BI /W 2 /H 1 /CS /G /F [/RL /RL /RL] ID " + data + " EI", kUnit);
  ASSERT_TRUE(p);
  auto same = parseInlineImage(std::string("BI /W 2 /H 1 /CS /G ID \x81\x81 EI"), kUnit);
  ASSERT_TRUE(same);
  EXPECT_EQ(p->InlineData, same->InlineData);
  // Too little data stays an unreadable image.
  EXPECT_FALSE(parseInlineImage("BI /W 2 /H 1 /CS /G /F /RL ID \x00x\x80 EI", kUnit));
}

TEST(ImageMasks, Samples) {
  // 16-bit samples round to 8 bits; 2-bit ones scale by 255/3.
  auto s16 = decodeAlphaMaskSamples(std::string("\xff\xff\x80\x00", 4), 2, 1, 16);
  ASSERT_TRUE(s16);
  EXPECT_EQ(*s16, (std::vector<uint8_t>{255, 128}));
  auto s2 = decodeAlphaMaskSamples(std::string("\x1b", 1), 4, 1, 2);
  ASSERT_TRUE(s2);
  EXPECT_EQ(*s2, (std::vector<uint8_t>{0, 85, 170, 255}));
  auto shortData = decodeAlphaMaskSamples("abc", 2, 2, 8);
  ASSERT_FALSE(shortData);
  EXPECT_NE(shortData.error().Message().find("short mask data: got 3 bytes, need 4"), std::string::npos);
  EXPECT_FALSE(decodeAlphaMaskSamples("", 20000, 20000, 8));
}

}  // namespace
}  // namespace folivant::pdf
