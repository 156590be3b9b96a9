/*
 * Checks the encoders and the scaler by the geometry of their output: side lengths, quiet zones
 * and the colour of chosen modules or pixels. Expected sizes are worked out from the symbologies'
 * module counts, so a changed margin or version shows up as a different number. The Code 39
 * helpers are tested on their own strings, while the scaling tests feed symbols from Encode into
 * Scale and probe pixels at the edges of modules.
 */
#include "platform/barcode/barcode.h"

#include <gtest/gtest.h>

#include <string>

namespace folivant::platform::barcode {
namespace {

// Reads the red channel alone, which is enough because modules are either black or white.
bool dark(const image::Image& img, int x, int y) { return img.At(x, y).R == 0; }

// A QR side is 17 + 4 × version modules: version 1 gives 21, version 5 gives 37 and version 40
// gives 177. Versions 41 and -3 lie outside 1..40, so they count as automatic and give the same 21
// as version 0. Level H needs more room for correction, which moves the same text up to version 2,
// side 25.
TEST(BarcodeQRTest, SizesByLevelAndVersion) {
  struct Case {
    std::string text;
    QRLevel level;
    int version;
    int side;  // 0: an error
  };
  const std::string hundred(100, 'x');
  const Case cases[] = {
      {"HELLO WORLD", QRLevel::M, 0, 21},  {"HELLO WORLD", QRLevel::H, 0, 25},
      {"HELLO WORLD", QRLevel::L, 0, 21},  {"HELLO WORLD", QRLevel::M, 5, 37},
      {"HELLO WORLD", QRLevel::M, 41, 21}, {"HELLO WORLD", QRLevel::M, -3, 21},
      {"HELLO WORLD", QRLevel::M, 40, 177}, {hundred, QRLevel::M, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 12) + " v" + std::to_string(c.version));
    auto m = EncodeQR(c.text, c.level, c.version);
    if (c.side == 0) {
      ASSERT_FALSE(m);
      // The version is fixed in this message, so a further error row with another forced version
      // would need its own text.
      EXPECT_EQ(m.error().Message(), "QR text does not fit version 1");
      continue;
    }
    ASSERT_TRUE(m) << m.error().Message();
    EXPECT_EQ(m->Width(), c.side);
    EXPECT_EQ(m->Height(), c.side);
    // No quiet zone: the finder's corner module is the first pixel.
    EXPECT_TRUE(dark(*m, 0, 0));
    // The finder pattern covers modules 0 to 6, so (7, 7) lies in the light separator around it.
    EXPECT_FALSE(dark(*m, 7, 7));
    EXPECT_EQ(m->At(7, 7), (image::Pixel{255, 255, 255, 255}));
  }
}

TEST(BarcodeQRTest, TextLimitsAndNulBytes) {
  auto over = EncodeQR(std::string(kMaxTextBytes + 1, 'a'), QRLevel::M, 0);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Message(), "barcode text longer than 4096 bytes");
  // Exactly 4096 bytes pass our own limit, so this refusal comes from the library's capacity check
  // and carries a different message.
  auto at = EncodeQR(std::string(kMaxTextBytes, 'a'), QRLevel::H, 0);
  ASSERT_FALSE(at);
  EXPECT_EQ(at.error().Message(), "QR text is too long for any version");
  // The bytes after a NUL are encoded too, so the symbol grows with them.
  auto shortText = EncodeQR(std::string("a\0", 2), QRLevel::M, 0);
  // The explicit length keeps the NUL in the string; built from the bare literal it would end
  // after "a". The two texts are 2 and 62 bytes long.
  auto longText = EncodeQR(std::string("a\0", 2) + std::string(60, 'b'), QRLevel::M, 0);
  ASSERT_TRUE(shortText && longText);
  EXPECT_LT(shortText->Width(), longText->Width());
  // Encode checks the length itself, apart from EncodeQR, so the limit is tested on both entries.
  auto over2 = Encode(Symbology::Code128, std::string(kMaxTextBytes + 1, 'a'), QRLevel::M);
  ASSERT_FALSE(over2);
  EXPECT_EQ(over2.error().Message(), "barcode text longer than 4096 bytes");
}

TEST(BarcodeCode39Test, FullASCIIAndCheckCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"FOLIVANT-42", "FOLIVANT-42"}, {"a z", "+A +Z"},   {"$%+/", "/D/E/K/O"},
      {std::string(1, '\0'), "%U"},  {"\x01\x1a", "$A$Z"}, {"\x1b\x1f", "%A%E"},
      {"!,*", "/A/L/J"},             {":;?@", "/Z%F%J%V"}, {"[_`", "%K%O%W"},
      {"{\x7f", "%P%T"},             {". -", ". -"},
  };
  for (const auto& [in, want] : cases) {
    auto got = Code39FullASCII(in);
    ASSERT_TRUE(got) << in;
    EXPECT_EQ(*got, want) << in;
  }
  // The accented letter is two bytes in UTF-8. The conversion stops at the first of them, so only
  // that byte is named.
  auto bad = Code39FullASCII("caf\xc3\xa9");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "code39: character \"\\xc3\" is not ASCII");
  // The values 15+24+21+18+31+10+23+29+36+4+2 add up to 213, and 213 mod 43 is 41, the place of
  // "+".
  EXPECT_EQ(Code39CheckCharacter("FOLIVANT-42"), '+');
  EXPECT_EQ(Code39CheckCharacter("0"), '0');
  EXPECT_EQ(Code39CheckCharacter("%"), '%');
  // 42 + 1 is 43, which wraps round to 0.
  EXPECT_EQ(Code39CheckCharacter("%1"), '0');
}

// Widths are the bare symbol plus both margins. Code 128 has 12 characters of 11 modules, start
// and check of 11 each and a stop of 13, so 167 + 20 = 187. Code 39 has 14 characters of 13
// modules less the last gap, so 181 + 20 = 201. EAN-13 is 95 + 18 and EAN-8 is 67 + 14, with or
// without the check digit in the input.
TEST(BarcodeSymbolTest, SizesWithQuietZones) {
  struct Case {
    Symbology kind;
    std::string text;
    int width, height;
    bool linear;
    int firstDark;  // x of the first dark module in the middle row
  };
  const Case cases[] = {
      {Symbology::Code128, "Folivant 128", 187, 1, true, 10},
      // Start, 11 characters and the check character, stop: 13 × 13 - 1.
      {Symbology::Code39, "FOLIVANT-42", 168 + 13 + 20, 1, true, 10},
      {Symbology::EAN, "5901234123457", 113, 1, true, 11},
      {Symbology::EAN, "590123412345", 113, 1, true, 11},
      {Symbology::EAN, "96385074", 81, 1, true, 7},
      {Symbology::EAN, "9638507", 81, 1, true, 7},
      {Symbology::DataMatrix, "A", 12, 12, false, 1},
      {Symbology::QR, "HELLO WORLD", 29, 29, false, 4},
      {Symbology::Aztec, "Hello", 15, 15, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = Encode(c.kind, c.text, QRLevel::M);
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ(s->Modules.Width(), c.width);
    EXPECT_EQ(s->Modules.Height(), c.height);
    EXPECT_EQ(s->Linear, c.linear);
    // The middle row, or for QR the first row of the finder patterns.
    const int y = c.kind == Symbology::QR ? 4 : c.height / 2;
    // Stays -1 when the row holds no dark module, which matches none of the expected positions.
    int first = -1;
    for (int x = 0; x < s->Modules.Width() && first < 0; ++x) {
      if (dark(s->Modules, x, y)) first = x;
    }
    EXPECT_EQ(first, c.firstDark);
  }
  auto h = Encode(Symbology::QR, "HELLO WORLD", QRLevel::H);
  ASSERT_TRUE(h);
  // Level H takes version 2, so 25 modules and 4 on each side make 33; this shows that the level
  // reaches the encoder.
  EXPECT_EQ(h->Modules.Width(), 33);
  auto pdf = Encode(Symbology::PDF417, "Hello", QRLevel::M);
  ASSERT_TRUE(pdf);
  EXPECT_FALSE(pdf->Linear);
  EXPECT_TRUE(dark(pdf->Modules, 2, 2));
  EXPECT_FALSE(dark(pdf->Modules, 1, 2));
}

TEST(BarcodeSymbolTest, Refusals) {
  const std::pair<Symbology, std::string> cases[] = {
      {Symbology::EAN, "5901234123458"},  // wrong check digit
      {Symbology::EAN, "59012341234A"},
      {Symbology::EAN, "12345"},
      {Symbology::EAN, "abcde"},
      {Symbology::Code128, std::string(81, 'a')},
      {Symbology::Code39, "\xff"},
      {Symbology::DataMatrix, ""},
  };
  for (const auto& [kind, text] : cases) {
    SCOPED_TRACE(text);
    auto s = Encode(kind, text, QRLevel::M);
    ASSERT_FALSE(s);
    // Some of these texts come from the library, so the loop only asks for a message; the wording
    // is pinned below for the two that are our own.
    EXPECT_FALSE(s.error().Message().empty());
  }
  // Both texts have five characters, a length that fits no EAN. Which message follows depends on
  // whether they are all digits.
  EXPECT_EQ(Encode(Symbology::EAN, "12345", QRLevel::M).error().Message(), "ean: want 7, 8, 12 or 13 digits, got 5");
  EXPECT_EQ(Encode(Symbology::EAN, "abcde", QRLevel::M).error().Message(), "ean: the text must hold digits only");
}

TEST(BarcodeScaleTest, WholePixelsCentred) {
  auto bars = Encode(Symbology::Code128, "Folivant 128", QRLevel::M);
  ASSERT_TRUE(bars);
  auto img = Scale(*bars, 472, 236);
  ASSERT_TRUE(img) << img.error().Message();
  EXPECT_EQ(img->Width(), 472);
  EXPECT_EQ(img->Height(), 236);
  // 187 modules at 2 px leave 98 px, 49 each side; the first bar follows
  // 10 light modules and runs the full height.
  for (int y : {0, 117, 235}) {
    EXPECT_FALSE(dark(*img, 68, y));
    EXPECT_TRUE(dark(*img, 69, y));
    EXPECT_TRUE(dark(*img, 70, y));
  }
  EXPECT_EQ(img->At(0, 0), (image::Pixel{255, 255, 255, 255}));

  auto dm = Encode(Symbology::DataMatrix, "A", QRLevel::M);
  ASSERT_TRUE(dm);
  auto sq = Scale(*dm, 64, 64);
  ASSERT_TRUE(sq);
  // 12 modules at 5 px, 2 px left over each side; the solid left edge of the
  // symbol is module column 1.
  EXPECT_FALSE(dark(*sq, 6, 32));
  EXPECT_TRUE(dark(*sq, 7, 32));
  // Pixel row 52 falls in module row (52 - 2) / 5 = 10, the last one of the symbol; row 61 below
  // falls in row 11, the margin.
  EXPECT_TRUE(dark(*sq, 11, 52));
  EXPECT_FALSE(dark(*sq, 7, 61));  // the quiet zone below the symbol
  // Square modules in a wide field: centred both ways.
  auto wide = Scale(*dm, 100, 30);
  ASSERT_TRUE(wide);
  // The height limits the scale to 30 / 12 = 2, so the symbol is 24 pixels square and starts at
  // (38, 3). The probe at (40, 15) is module column 1, row 6.
  EXPECT_TRUE(dark(*wide, (100 - 24) / 2 + 2, (30 - 24) / 2 + 2 * 6));

  // The smallest field allowed, at one pixel per module; one pixel less in either direction is
  // refused.
  auto fits = Scale(*dm, 12, 12);
  ASSERT_TRUE(fits);
  auto refused = Scale(*dm, 11, 64);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "barcode of 12x12 modules does not fit 11x64 pixels");
  EXPECT_FALSE(Scale(*dm, 64, 11));
  // Bars need only their width.
  EXPECT_TRUE(Scale(*bars, 187, 1));
  EXPECT_FALSE(Scale(*bars, 186, 100));
}

}  // namespace
}  // namespace folivant::platform::barcode
