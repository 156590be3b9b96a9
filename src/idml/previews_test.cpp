/*
 * Checks the raster conversions on small inputs built in memory, so the expected pixels and
 * messages can be worked out by hand. Builder helpers wrap a header and data in a minimal
 * PostScript or binary EPS file; the tests hand that to a conversion and compare either the exact
 * error text or the pixels of the PNG decoded again. Because messages are compared word for word,
 * rewording an error or reordering the checks behind it breaks these tests. The PSD colour test
 * also points the default logger at a local stream to see which lines were logged.
 */
#include "idml/previews.h"

#include <gtest/gtest.h>

#include <sstream>

#include "applog/applog.h"
#include "base/bytes.h"
#include "idml/test_images_p.h"
#include "platform/image/decode.h"

namespace folivant::idml {
namespace {

namespace pi = platform::image;
using namespace testimages;

// Folds success and failure into one string, so an unexpected success shows up as "ok" in the
// comparison instead of needing an assertion of its own.
std::string errorText(const base::Result<std::string>& r) { return r ? "ok" : r.error().Message(); }

// A PNG that does not decode is recorded as a failure and replaced by a default image, so the
// calling test carries on to its next check.
pi::Image decodePNG(const std::string& png) {
  auto img = pi::Decode(png);
  EXPECT_TRUE(img.has_value());
  return img ? *img : pi::Image();
}

// FD starts a run: a count, then the byte to repeat; FD FD stands for one literal FD. So FD 03 41,
// FD FD, 42 gives 3 + 1 + 1 = 5 bytes. The limit applies to runs, plain bytes and the escaped FD
// alike, while a run of count 0 is accepted, adds nothing, and fails only at the final length
// check.
TEST(ThumbnailRLE, Cases) {
  struct {
    const char* hex;
    size_t want;
    // "ok:" and the output in hex, or the error message.
    std::string out;
  } cases[] = {
      {"FD0341FDFD42", 5, "ok:414141fd42"},
      {"FD", 1, "Illustrator thumbnail RLE marker is truncated"},
      {"FD03", 3, "Illustrator thumbnail RLE run is truncated"},
      {"FD0441", 3, "Illustrator thumbnail RLE expands beyond limits"},
      {"414141", 2, "Illustrator thumbnail RLE expands beyond limits"},
      {"FDFD", 0, "Illustrator thumbnail RLE expands beyond limits"},
      {"FD0041", 1, "Illustrator thumbnail RLE produced 0 bytes, want 1"},
      {"", 0, "ok:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    // The decoded hex is dereferenced unchecked, so the table must hold valid hex of even length.
    auto r = decodeIllustratorThumbnailRLE(*base::HexDecode(c.hex), c.want);
    EXPECT_EQ(r ? "ok:" + base::HexEncode(*r) : r.error().Message(), c.out);
  }
}

// The "100 Hex Bytes" count is fixed and does not match the data passed in; valid thumbnails are
// still expected to convert, so the reader must not depend on it.
std::string thumbnail(const std::string& header, const std::vector<std::string>& data) {
  std::string s = "%!PS-Adobe-3.0\n%%Creator: test\n" + header + "\n%%BeginData: 100 Hex Bytes\n";
  for (const std::string& d : data) s += d + "\n";
  return s + "%%EndData\n%%EOF\n";
}

// The size cases sit on the limits: 4096 x 8193 is one row too many, while 8192 x 4096 is exactly
// 33554432 pixels and must get as far as the search for the data block. In the last case 2 x 1
// pixels at depth 24 need 2 * 3 = 6 bytes and the data holds 3.
TEST(IllustratorThumbnail, Errors) {
  struct {
    const char* name;
    std::string file, want;
  } cases[] = {
      {"none", "%!PS\n", "Illustrator thumbnail not found"},
      {"header", thumbnail("%AI7_Thumbnail: 2 x 24", {}), "invalid Illustrator thumbnail header"},
      {"0 x 100", thumbnail("%AI7_Thumbnail: 0 100 24", {}), "Illustrator thumbnail dimensions 0x100 exceed limits"},
      {"4096 x 8193", thumbnail("%AI7_Thumbnail: 4096 8193 8", {}),
       "Illustrator thumbnail dimensions 4096x8193 exceed limits"},
      {"8192 x 4096 passes the size check", "%AI7_Thumbnail: 8192 4096 24\n",
       "Illustrator thumbnail data block is missing"},
      {"depth", thumbnail("%AI7_Thumbnail: 1 1 16", {}), "unsupported Illustrator thumbnail depth 16"},
      {"%% line", thumbnail("%AI7_Thumbnail: 1 1 24", {"%%FFFFFF"}), "invalid Illustrator thumbnail data line"},
      {"plain line", thumbnail("%AI7_Thumbnail: 1 1 24", {"FFFFFF"}), "invalid Illustrator thumbnail data line"},
      {"too many digits", thumbnail("%AI7_Thumbnail: 1 1 24", {"%FFFFFF", "%0000000000"}),
       "Illustrator thumbnail payload exceeds limits"},
      {"bad hex", thumbnail("%AI7_Thumbnail: 1 1 24", {"%FFFFFG"}),
       "invalid Illustrator thumbnail hex data: invalid hex digit \"G\""},
      {"palette", thumbnail("%AI7_Thumbnail: 1 1 8", {"%00"}), "Illustrator thumbnail palette is truncated"},
      {"pixel count", thumbnail("%AI7_Thumbnail: 2 1 24", {"%FFFFFF"}),
       "Illustrator thumbnail contains 3 pixel bytes, want 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorText(convertIllustratorThumbnailToPNG(c.file)), c.want);
  }
}

TEST(IllustratorThumbnail, PalettedRawAndRunLength) {
  // Depth 8: palette entry 1 is red; two pixels of index 1.
  std::string palette(768, '\0');
  // Palette entries are three bytes, so entry 1 begins at byte 3 with its red value.
  palette[3] = static_cast<char>(0xff);
  const std::string hexPalette = base::HexEncode(palette);
  // The blank between the two indices must be skipped when the digits are gathered.
  auto png = convertIllustratorThumbnailToPNG(thumbnail("%AI7_Thumbnail: 2 1 8", {"%" + hexPalette, "%01 01"}));
  ASSERT_TRUE(png.has_value()) << png.error().Message();
  pi::Image img = decodePNG(*png);
  EXPECT_EQ(img.Width(), 2);
  EXPECT_EQ(img.At(1, 0), (pi::Pixel{255, 0, 0, 255}));

  // Depth 24, run-length coded: 2 x 2 pixels, eleven bytes 05 and one 07.
  auto rle = convertIllustratorThumbnailToPNG(
      thumbnail("%AI7_Thumbnail: 2 2 24 extra", {"%" + base::HexEncode("RLE"), "%\tFD 0B 05 07"}));
  // 0B is a run of 11, and with the final 07 that makes the 2 * 2 * 3 = 12 bytes needed. The extra
  // word in the header and the tab after "%" must not disturb the reading.
  ASSERT_TRUE(rle.has_value()) << rle.error().Message();
  pi::Image img2 = decodePNG(*rle);
  EXPECT_EQ(img2.Height(), 2);
  EXPECT_EQ(img2.At(0, 0), (pi::Pixel{5, 5, 5, 255}));
  // Only the twelfth byte differs, which is the blue of the last pixel.
  EXPECT_EQ(img2.At(1, 1), (pi::Pixel{5, 5, 7, 255}));
}

std::string epsi(const std::string& header, const std::vector<std::string>& lines) {
  std::string s = "%!PS-Adobe-3.0 EPSF-3.0\n" + header + "\n";
  for (const std::string& l : lines) s += l + "\n";
  return s + "%%EndPreview\n";
}

// Samples run from 0 for white to the depth's maximum for black, so grey is 255 - sample * 255 /
// maximum. At depth 4, sample 5 gives 255 - 5 * 17 = 170; at depth 8, 0x40 gives 255 - 64 = 191.
TEST(EPSIPreview, GreyLevels) {
  struct {
    const char* name;
    std::string header, data;
    uint8_t grey;
  } cases[] = {
      {"depth 1 ones", "%%BeginPreview: 8 1 1 1", "%FF", 0},
      {"depth 1 zeros", "%%BeginPreview: 8 1 1 1", "%00", 255},
      {"depth 4 sample 5", "%%BeginPreview: 2 1 4 1", "%55", 170},
      {"depth 8", "%%BeginPreview: 1 1 8 1", "%40", 191},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto png = convertEPSIPreviewToPNG(epsi(c.header, {c.data}));
    ASSERT_TRUE(png.has_value()) << png.error().Message();
    pi::Image img = decodePNG(*png);
    // The data repeats one sample across the row, so the whole row must have the same grey.
    for (int x = 0; x < img.Width(); ++x) EXPECT_EQ(img.At(x, 0), (pi::Pixel{c.grey, c.grey, c.grey, 255}));
  }
}

// If the blank lines counted towards the announced two, reading would stop after "%FF" with one of
// the two bytes needed.
TEST(EPSIPreview, RowsCountedWithoutTheirBlankLines) {
  // Two rows announced as two lines, each row followed by an empty "% " line.
  auto png = convertEPSIPreviewToPNG(epsi("%%BeginPreview: 8 2 1 2", {"%FF", "% ", "%00", "% "}));
  ASSERT_TRUE(png.has_value()) << png.error().Message();
  pi::Image img = decodePNG(*png);
  EXPECT_EQ(img.At(0, 0), (pi::Pixel{0, 0, 0, 255}));
  EXPECT_EQ(img.At(0, 1), (pi::Pixel{255, 255, 255, 255}));
}

// A row of 8 pixels at depth 1 is one byte, so the truncated cases lack one row each. The "count
// above lines" file is written out by hand to leave fewer lines after the header than the 5 it
// announces.
TEST(EPSIPreview, Errors) {
  struct {
    const char* name;
    std::string file, want;
  } cases[] = {
      {"none", "%!PS\n", "EPSI preview not found"},
      {"header", epsi("%%BeginPreview: 8 1 1", {"%FF"}), "invalid EPSI preview header"},
      {"dimensions", epsi("%%BeginPreview: 8193 1 1 1", {"%FF"}), "EPSI preview dimensions 8193x1 exceed limits"},
      {"depth", epsi("%%BeginPreview: 8 1 3 1", {"%FF"}), "unsupported EPSI preview depth 3"},
      {"count 0", epsi("%%BeginPreview: 8 1 1 0", {"%FF"}), "invalid EPSI preview line count 0"},
      {"count above lines", "%%BeginPreview: 8 1 1 5\n%FF\n%%EndPreview", "invalid EPSI preview line count 5"},
      {"data line", epsi("%%BeginPreview: 8 1 1 1", {"FF"}), "invalid EPSI preview data line"},
      {"hex", epsi("%%BeginPreview: 8 1 1 1", {"%F"}), "invalid EPSI preview hex data: odd length hex string"},
      {"truncated", epsi("%%BeginPreview: 8 2 1 1", {"%FF"}), "EPSI preview data is truncated"},
      {"truncated after blank lines", epsi("%%BeginPreview: 8 3 1 2", {"%FF", "%", "%00"}),
       "EPSI preview data is truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorText(convertEPSIPreviewToPNG(c.file)), c.want);
  }
}

// Builds a 30-byte header: 4 bytes of signature, 16 zero bytes, the TIFF offset at byte 20, its
// length at byte 24, and 2 closing bytes. `tail` therefore begins at offset 30.
std::string binaryEPS(uint32_t offset, uint32_t length, const std::string& tail) {
  std::string s = "\xC5\xD0\xD3\xC6" + std::string(16, '\0');
  // The header's numbers are little-endian, written byte by byte so the result does not depend on
  // the host.
  auto le = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  s += le(offset) + le(length) + std::string(2, '\0');
  return s + tail;
}

TEST(BinaryEPS, PreviewRange) {
  auto err = [](const std::string& eps) {
    auto r = extractBinaryEPSTIFFPreview(eps);
    return r ? "ok:" + std::string(*r) : r.error().Message();
  };
  EXPECT_EQ(err("%!PS-Adobe"), "binary EPS header not found");
  EXPECT_EQ(err(binaryEPS(30, 0, "")), "binary EPS has no TIFF preview");
  // Offset 10 would place the preview inside the header itself.
  EXPECT_EQ(err(binaryEPS(10, 4, "abcd")), "binary EPS TIFF preview range is invalid");
  // The file is 34 bytes long, and 30 + 5 ends one byte past it.
  EXPECT_EQ(err(binaryEPS(30, 5, "abcd")), "binary EPS TIFF preview range is invalid");
  // The sum of offset and length does not fit a signed 32-bit integer, so the range check must not
  // wrap round and accept it.
  EXPECT_EQ(err(binaryEPS(35, 0x7fffffff, "abcd")), "binary EPS TIFF preview range is invalid");
  // A range ending exactly at the end of the file is valid.
  EXPECT_EQ(err(binaryEPS(30, 4, "abcd")), "ok:abcd");
}

TEST(ArtworkPreview, OrderAndCombinedError) {
  auto none = convertArtworkPreviewToPNG("%!PS-Adobe-3.0 EPSF-3.0\nshowpage\n");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(),
            "Illustrator thumbnail unavailable: Illustrator thumbnail not found; EPSI preview not found; binary EPS "
            "TIFF preview unavailable: binary EPS header not found");
  // A binary EPS whose TIFF preview is junk names the TIFF decoder's failure.
  auto junk = convertArtworkPreviewToPNG(binaryEPS(30, 4, "abcd"));
  ASSERT_FALSE(junk.has_value());
  // The range is valid here, so the cause named must come from the decoder and not from the
  // extraction.
  EXPECT_NE(junk.error().Message().find("binary EPS TIFF preview unavailable: TIFF decode: "), std::string::npos);
  // An Illustrator file without a thumbnail gets its EPSI preview.
  auto ai = convertArtworkPreviewToPNG("%!PS-Adobe-3.0\n%%Creator: Adobe Illustrator\n" +
                                       epsi("%%BeginPreview: 8 1 1 1", {"%FF"}));
  ASSERT_TRUE(ai.has_value()) << ai.error().Message();
  EXPECT_EQ(decodePNG(*ai).Width(), 8);
}

TEST(PSDToPNG, ColourManagedWithItsProfile) {
  std::ostringstream log;
  applog::Configure(log);
  auto png = convertPSDToPNG(rgbPSD(2, 1, 128, 128, 128, identityProfile()));
  ASSERT_TRUE(png.has_value()) << png.error().Message();
  // The expected 188 is the sRGB encoding of the linear value 128 / 255, about 0.737 * 255, so an
  // unconverted 128 would fail.
  EXPECT_EQ(decodePNG(*png).At(1, 0), (pi::Pixel{188, 188, 188, 255}));
  EXPECT_NE(log.str().find("[IDML Import] Converted PSD (2x1) to PNG"), std::string::npos);
  EXPECT_EQ(log.str().find("ICC conversion skipped"), std::string::npos);

  // A CMYK profile: converted as decoded, with the reason logged.
  log.str("");
  auto cmyk = convertPSDToPNG(rgbPSD(1, 1, 128, 128, 128, identityProfile("CMYK")));
  ASSERT_TRUE(cmyk.has_value());
  EXPECT_EQ(decodePNG(*cmyk).At(0, 0), (pi::Pixel{128, 128, 128, 255}));
  EXPECT_NE(log.str().find("[IDML Import] PSD ICC conversion skipped: unsupported ICC color space or PCS"),
            std::string::npos);

  // Malformed resources: unchanged and no log line about it.
  log.str("");
  std::string broken = rgbPSD(1, 1, 128, 128, 128, identityProfile());
  // The 26-byte header and two 4-byte section lengths put the first resource's signature at 34;
  // its fourth byte is spoilt so that the profile cannot be found.
  broken[34 + 3] = 'X';  // "8BIX"
  auto plain = convertPSDToPNG(broken);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(decodePNG(*plain).At(0, 0), (pi::Pixel{128, 128, 128, 255}));
  EXPECT_EQ(log.str().find("ICC conversion skipped"), std::string::npos);
  applog::Configure(std::cerr);
}

TEST(PSDToPNG, Errors) {
  EXPECT_EQ(errorText(convertPSDToPNG(rgbPSD(1, 1, 0, 0, 0, "", false))), "PSD has no merged composite image");
  const std::string err = errorText(convertPSDToPNG("8BPS"));
  EXPECT_TRUE(err.starts_with("PSD decode: ")) << err;
  // A header declaring 30000 x 30000 is refused before any pixel memory.
  std::string huge = rgbPSD(1, 1, 0, 0, 0);
  // Height and width are big-endian 32-bit fields at bytes 14 and 18 of the PSD header; the pixel
  // data stays that of a 1 x 1 image.
  huge.replace(14, 8, be32(30000) + be32(30000));
  const std::string hugeErr = errorText(convertPSDToPNG(huge));
  EXPECT_TRUE(hugeErr.starts_with("PSD decode: ")) << hugeErr;
  // The size in the message shows that the dimensions were the reason, not the missing pixel data.
  EXPECT_NE(hugeErr.find("30000x30000"), std::string::npos) << hugeErr;
}

TEST(TIFFToPNG, FallsBackToTheGeneralDecoder) {
  // A PSD is no TIFF, but the general decoder reads it.
  auto png = convertTIFFToPNG(rgbPSD(3, 2, 10, 20, 30));
  ASSERT_TRUE(png.has_value()) << png.error().Message();
  EXPECT_EQ(decodePNG(*png).At(2, 1), (pi::Pixel{10, 20, 30, 255}));
  const std::string err = errorText(convertTIFFToPNG("II*\0junk"));
  EXPECT_TRUE(err.starts_with("TIFF decode: ")) << err;
}

TEST(TIFFToPNG, HugeHeaderRefusedBeforeDecoding) {
  // Little-endian TIFF: 30000 x 30000, 8-bit grey, one strip of one byte.
  auto le16 = [](uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
  auto le32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  // A directory entry is 12 bytes: tag, type, a count of 1 and a 4-byte value. Type 3 is a 16-bit
  // value, which fills the first half of that field and is padded with zeros.
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    return le16(tag) + le16(type) + le32(1) + (type == 3 ? le16(static_cast<uint16_t>(value)) + le16(0) : le32(value));
  };
  // The directory starts at 8 and takes 2 + 6 * 12 + 4 = 78 bytes, so the strip byte "x" lies at
  // 86, the offset given in tag 273. Adding or removing an entry moves it by 12.
  std::string tiff = "II*" + std::string(1, '\0') + le32(8) + le16(6) + entry(256, 4, 30000) + entry(257, 4, 30000) +
                     entry(258, 3, 8) + entry(262, 3, 1) + entry(273, 4, 86) + entry(279, 4, 1) + le32(0) + "x";
  const std::string err = errorText(convertTIFFToPNG(tiff));
  EXPECT_TRUE(err.starts_with("TIFF decode: ")) << err;
  EXPECT_NE(err.find("30000x30000"), std::string::npos) << err;
}

}  // namespace
}  // namespace folivant::idml
