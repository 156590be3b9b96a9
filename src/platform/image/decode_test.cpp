/*
 * Builds small image files byte by byte and checks what the decoders make of them: the recognised
 * format, the pixels, and the error text for damaged or oversized input. The helpers at the top
 * assemble PNG, PSD and BMP headers from chosen field values, so a test can alter one property and
 * leave the rest alone. Calls through Decode cover signature matching as well as the format's own
 * reader. The round trip takes its files from the PNG and JPEG encoders instead.
 */
#include "platform/image/decode.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/image/decode_p.h"
#include "platform/image/jpeg_encoder.h"
#include "platform/image/png_encoder.h"

namespace folivant::platform::image {
namespace {

// Writes the low n bytes of v, highest first, and drops the rest: be(10000, 2) gives 27 10. n must
// not exceed 8, since a shift by 64 bits or more is undefined.
std::string be(uint64_t v, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}
std::string le(uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

uint32_t crc32(const std::string& s) {
  uint32_t c = 0xffffffff;
  for (unsigned char b : s) {
    c ^= b;
    // The mask 0 - (c & 1) is all ones when the bit shifted out is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320 & (0 - (c & 1)));
  }
  return ~c;
}

std::string pngHeader(uint32_t w, uint32_t h) {
  // The checksum covers the chunk type and data but not the length, so IHDR is part of this
  // string. The last five bytes mean 8 bits per channel, RGBA and no interlacing; the explicit
  // length keeps the zeros.
  const std::string ihdr = "IHDR" + be(w, 4) + be(h, 4) + std::string("\x08\x06\0\0\0", 5);
  return std::string("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12) + ihdr + be(crc32(ihdr), 4);
}

// A Photoshop document: header, empty colour-mode data, resources and layer
// section, then `data` (compression and channel data) when given.
std::string psd(int version, int channels, int w, int h, int mode, const std::string& data, int depth = 8) {
  std::string s = "8BPS" + be(version, 2) + std::string(6, '\0') + be(channels, 2) + be(h, 4) + be(w, 4) +
                  be(depth, 2) + be(mode, 2);
  // The layer section's length field takes 8 bytes in version 2 and 4 in version 1; a wrong size
  // would shift the image data that follows.
  s += be(0, 4) + be(0, 4) + be(0, version == 2 ? 8 : 4);
  return s + data;
}

// A BMP with a 40-byte info header.
std::string bmp(int w, int h, int bits, uint32_t compression, const std::string& palette, const std::string& pixels) {
  const uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size());
  std::string s = "BM" + le(offset + pixels.size(), 4) + le(0, 4) + le(offset, 4);
  // The cast keeps a negative height as its two's complement, so -2 is written FE FF FF FF, which
  // marks the rows as stored top-down.
  s += le(40, 4) + le(static_cast<uint32_t>(w), 4) + le(static_cast<uint32_t>(h), 4) + le(1, 2) + le(bits, 2) +
       le(compression, 4) + le(pixels.size(), 4) + le(2835, 4) + le(2835, 4) + le(palette.size() / 4, 4) + le(0, 4);
  return s + palette + pixels;
}

TEST(DecodeSizeTest, LimitAndOnePast) {
  EXPECT_TRUE(internal::CheckDecodeSize("png", 10000, 10000).has_value());
  EXPECT_TRUE(internal::CheckDecodeSize("png", kMaxDecodePixels, 1).has_value());
  struct Case {
    int64_t w, h;
    const char* err;
  } cases[] = {
      {10000, 10001, "png: image dimensions 10000x10001 exceed the 100 megapixel decode limit"},
      {kMaxDecodePixels + 1, 1, "png: image dimensions 100000001x1 exceed the 100 megapixel decode limit"},
      {0, 1, "png: invalid image dimensions 0x1"},
      {1, -1, "png: invalid image dimensions 1x-1"},
  };
  for (const Case& c : cases) {
    auto st = internal::CheckDecodeSize("png", c.w, c.h);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Message(), c.err);
  }
}

TEST(DecodeTest, EveryDecoderRefusesAnOversizedHeader) {
  // Headers announcing 10000 × 10001 pixels; nothing after them, so a decoder
  // that tried to allocate first would also fail later, but with another text.
  const std::string sof = std::string("\xff\xd8\xff\xc0\x00\x11\x08", 7) + be(10001, 2) + be(10000, 2) +
                          std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10) +
                          std::string("\xff\xda\x00\x0c\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00", 14);
  struct Case {
    std::string bytes;
    std::string err;
  } cases[] = {
      {pngHeader(10000, 10001), "png: image dimensions 10000x10001 exceed the 100 megapixel decode limit"},
      {sof, "jpeg: image dimensions 10000x10001 exceed the 100 megapixel decode limit"},
      {"GIF89a" + le(10000, 2) + le(10001, 2) + std::string("\0\0\0", 3),
       "gif: image dimensions 10000x10001 exceed the 100 megapixel decode limit"},
      {bmp(10000, 10001, 24, 0, "", ""), "bmp: image dimensions 10000x10001 exceed the 100 megapixel decode limit"},
      {psd(2, 3, 10000, 10001, 3, ""), "psd: image dimensions 10000x10001 exceed the 100 megapixel decode limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    auto cfg = DecodeConfig(c.bytes);
    // Reading the header is expected to succeed and report the size; the limit shows up only in
    // Decode.
    ASSERT_TRUE(cfg.has_value()) << cfg.error().Message();
    EXPECT_EQ(cfg->Width, 10000);
    EXPECT_EQ(cfg->Height, 10001);
    auto img = Decode(c.bytes);
    ASSERT_FALSE(img.has_value());
    EXPECT_EQ(img.error().Message(), c.err);
  }
}

TEST(DecodeTest, SignaturesAndNames) {
  // Signatures holding a zero byte are built with an explicit length, since a std::string made
  // from a bare literal stops at the first zero. The WebP size field can stay zero because
  // sniffing skips it.
  struct Case {
    std::string bytes;
    const char* name;
  } cases[] = {
      {"\x89PNG\r\n\x1a\n", "png"},
      {"\xff\xd8\xff\xe0", "jpeg"},
      {"GIF87a", "gif"},
      {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "webp"},
      {std::string("II*\0", 4), "tiff"},
      {std::string("MM\0*", 4), "tiff"},
      {std::string("8BPS\0\x01", 6), "psd"},
      {std::string("8BPS\0\x02", 6), "psb"},
      {std::string("\0\0\0\x0cjP  \r\n\x87\n", 12), "jp2"},
      {"\xff\x4f\xff\x51", "j2k"},
      {"BM", "bmp"},
  };
  for (const Case& c : cases) {
    auto f = SniffFormat(c.bytes);
    ASSERT_TRUE(f.has_value()) << c.name;
    EXPECT_EQ(FormatName(*f), c.name);
  }
  // Near misses: an unknown version number, a plus sign for the asterisk, a GIF version between
  // the two real ones, and no data at all.
  for (std::string bad : {std::string("8BPS\0\x03", 6), std::string("II+\0", 4), std::string("GIF88a"), std::string()}) {
    EXPECT_FALSE(SniffFormat(bad).has_value());
    auto img = Decode(bad);
    ASSERT_FALSE(img.has_value());
    EXPECT_TRUE(base::Is(img.error(), ErrUnknownFormat));
  }
}

TEST(DecodeTest, PNGAndJPEGRoundTrip) {
  auto img = Image::New(3, 2);
  ASSERT_TRUE(img.has_value());
  img->Set(0, 0, {255, 0, 0, 255});
  // Stored as (0, 128, 0, 128). PNG holds straight alpha, so the exact comparison below also
  // requires that converting out and back loses nothing here.
  img->Set(1, 0, Premultiply(0, 255, 0, 128));
  img->Set(2, 1, {0, 0, 255, 255});
  auto png = EncodePNG(*img);
  ASSERT_TRUE(png.has_value());
  auto back = Decode(*png);
  ASSERT_TRUE(back.has_value());
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(back->At(x, y), img->At(x, y)) << x << "," << y;
  }
  auto jpeg = EncodeJPEG(*img, 100);
  ASSERT_TRUE(jpeg.has_value());
  auto j = Decode(*jpeg);
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ(j->Width(), 3);
  EXPECT_EQ(j->At(0, 0).A, 255);
  // Truncated or corrupted files are errors, never crashes.
  for (const std::string* file : {&*png, &*jpeg}) {
    // Ten bytes is past both signatures, so the failure comes from the format's decoder and not
    // from sniffing. Dropping one byte damages only the very end of the file, and that must be
    // refused too.
    for (size_t cut : {size_t{10}, file->size() / 2, file->size() - 1}) {
      auto r = Decode(file->substr(0, cut));
      EXPECT_FALSE(r.has_value()) << cut;
    }
  }
}

TEST(DecodeTest, BMPForms) {
  // 2 × 2, 24 bits, bottom-up rows padded to 4 bytes: bottom row blue, white.
  const std::string rows = std::string("\xff\0\0\xff\xff\xff\0\0", 8) + std::string("\0\0\xff\0\xff\0\0\0", 8);
  // BMP stores blue, green, red, and the second group of 8 bytes is the top row, so the 00 00 FF
  // at its start is the red pixel at (0, 0).
  auto img = Decode(bmp(2, 2, 24, 0, "", rows));
  ASSERT_TRUE(img.has_value()) << img.error().Message();
  EXPECT_EQ(img->At(0, 0), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(img->At(1, 0), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(img->At(0, 1), (Pixel{0, 0, 255, 255}));
  // The same rows top-down.
  auto down = Decode(bmp(2, -2, 24, 0, "", rows));
  ASSERT_TRUE(down.has_value());
  EXPECT_EQ(down->At(0, 0), (Pixel{0, 0, 255, 255}));
  // 1 bit through a palette of black and red.
  const std::string pal = std::string("\0\0\0\0\0\0\xff\0", 8);
  // A0 is 1010 0000, so the three pixels take palette entries 1, 0 and 1. An entry is four bytes:
  // blue, green, red and one unused.
  auto mono = Decode(bmp(3, 1, 1, 0, pal, std::string("\xa0\0\0\0", 4)));
  ASSERT_TRUE(mono.has_value());
  EXPECT_EQ(mono->At(0, 0), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(mono->At(1, 0), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(mono->At(2, 0), (Pixel{255, 0, 0, 255}));
  // RLE8: a run of 2 of index 1, end of line, end of bitmap.
  auto rle = Decode(bmp(2, 1, 8, 1, pal, std::string("\x02\x01\0\0\0\x01", 6)));
  ASSERT_TRUE(rle.has_value()) << rle.error().Message();
  EXPECT_EQ(rle->At(1, 0), (Pixel{255, 0, 0, 255}));
  // The first case leaves 12 of the 16 bytes that two rows need, the second uses index 5 with a
  // palette of two, and the third has a run count with no value after it.
  struct Bad {
    std::string bytes;
    const char* err;
  } bad[] = {
      {bmp(2, 2, 24, 0, "", rows.substr(0, 12)), "bmp: truncated pixel data"},
      {bmp(2, 1, 8, 0, pal, std::string("\x05\0\0\0", 4)), "bmp: color index out of range"},
      {bmp(2, 1, 8, 1, pal, std::string("\x02", 1)), "bmp: truncated RLE data"},
      {bmp(2, 1, 24, 4, "", rows), "bmp: unsupported compression"},
      {bmp(2, 1, 2, 0, "", rows), "bmp: unsupported bit depth"},
      {"BM" + std::string(10, '\0'), "bmp: invalid header"},
  };
  for (const Bad& b : bad) {
    auto r = Decode(b.bytes);
    ASSERT_FALSE(r.has_value()) << b.err;
    EXPECT_EQ(r.error().Message(), b.err);
  }
}

TEST(DecodeTest, PSDComposites) {
  // RGB, 2 × 1, raw: R plane, G plane, B plane.
  auto raw = Decode(psd(1, 3, 2, 1, 3, be(0, 2) + "\x10\x20" "\x30\x40" "\x50\x60"));
  ASSERT_TRUE(raw.has_value()) << raw.error().Message();
  EXPECT_EQ(raw->At(0, 0), (Pixel{0x10, 0x30, 0x50, 255}));
  EXPECT_EQ(raw->At(1, 0), (Pixel{0x20, 0x40, 0x60, 255}));
  // Grey with alpha, RLE (PSD row lengths u16, PSB u32): runs of 2.
  const std::string runs = std::string("\xff\x80", 2) + std::string("\xff\xff", 2);
  for (int version : {1, 2}) {
    const int w = version == 2 ? 4 : 2;
    // Compression 1, then a row length for each of the two channels, then the rows. In the packed
    // data FF repeats the next byte 257 - 255 = 2 times, giving grey 80 80 and alpha FF FF.
    const std::string data = be(1, 2) + be(2, w) + be(2, w) + runs;
    auto r = DecodePSDDocument(psd(version, 2, 2, 1, 1, data));
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(r->config.format, version == 2 ? Format::PSB : Format::PSD);
    ASSERT_TRUE(r->composite.has_value());
    EXPECT_EQ(r->composite->At(1, 0), (Pixel{0x80, 0x80, 0x80, 255}));
  }
  // 16 bits: the high byte rounds.
  auto deep = Decode(psd(1, 1, 1, 1, 1, be(0, 2) + "\xff\xff", 16));
  ASSERT_TRUE(deep.has_value());
  EXPECT_EQ(deep->At(0, 0), (Pixel{255, 255, 255, 255}));
  // CMYK stored inverted: 255 everywhere is white paper.
  auto cmyk = Decode(psd(1, 4, 1, 1, 4, be(0, 2) + "\xff\xff\xff\xff"));
  ASSERT_TRUE(cmyk.has_value());
  EXPECT_EQ(cmyk->At(0, 0), (Pixel{255, 255, 255, 255}));
  // Without the image data section there is no composite.
  auto none = DecodePSDDocument(psd(1, 3, 2, 1, 3, ""));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->composite.has_value());
  // Three channels need a 6-byte row table and get 2 bytes; the corrupt row starts with 05, which
  // promises 6 literal bytes when 2 follow. The cases with empty data must fail on the header,
  // because missing image data alone is not an error.
  struct Bad {
    std::string bytes;
    const char* err;
  } bad[] = {
      {psd(1, 3, 2, 1, 3, be(0, 2) + "\x10"), "psd: truncated image data"},
      {psd(1, 3, 2, 1, 3, be(1, 2) + be(2, 2)), "psd: truncated RLE row table"},
      {psd(1, 1, 2, 1, 1, be(1, 2) + be(3, 2) + "\x05\x01\x02"), "psd: corrupt RLE data"},
      {psd(1, 3, 2, 1, 3, be(7, 2)), "psd: unsupported compression"},
      {psd(1, 0, 2, 1, 3, ""), "psd: invalid channel count"},
      {psd(1, 3, 30001, 1, 3, ""), "psd: invalid image dimensions"},
      {psd(1, 2, 2, 1, 3, ""), "psd: too few channels for the color mode"},
      {psd(1, 1, 2, 1, 5, ""), "psd: unsupported color mode"},
      {psd(1, 1, 2, 1, 2, ""), "psd: missing color table"},
      {psd(1, 3, 2, 1, 3, "", 4), "psd: unsupported depth"},
  };
  for (const Bad& b : bad) {
    auto r = Decode(b.bytes);
    ASSERT_FALSE(r.has_value()) << b.err;
    EXPECT_EQ(r.error().Message(), b.err);
  }
  // PSB is allowed wider sides.
  auto wide = DecodePSDConfig(psd(2, 3, 30001, 1, 3, ""));
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->Width, 30001);
}

TEST(DecodeTest, TIFFFromMemory) {
  // 1 × 1 RGB, uncompressed, little-endian: header, pixel, then the directory.
  std::string t = std::string("II*\0", 4) + le(11, 4) + "\x11\x22\x33";
  // Tag, field type and value, in the ascending tag order TIFF requires. Type 3 is a 16-bit field,
  // 4 a 32-bit one. Tag 273 places the strip at byte 8, right after the header, and 279 gives its
  // length, 3 bytes.
  const std::vector<std::array<uint32_t, 3>> tags = {
      {256, 3, 1}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1}, {262, 3, 2}, {273, 4, 8}, {277, 3, 3}, {278, 3, 1}, {279, 4, 3}};
  t += le(tags.size(), 2);
  // An entry is 12 bytes. A 16-bit value sits in the first two of the four value bytes, so writing
  // a little-endian 32-bit number suits both types.
  for (const auto& [tag, type, value] : tags) t += le(tag, 2) + le(type, 2) + le(1, 4) + le(value, 4);
  t += le(0, 4);
  auto img = Decode(t);
  ASSERT_TRUE(img.has_value()) << img.error().Message();
  EXPECT_EQ(img->At(0, 0), (Pixel{0x11, 0x22, 0x33, 255}));
  // The strip points past the end of the data.
  std::string cut = t;
  // Offset 81 is the value field of tag 273: header 8, pixel 3, entry count 2, five 12-byte
  // entries, then 8 bytes of tag, type and count. The whole file is 125 bytes, so 4000 lies well
  // past its end.
  cut.replace(8 + 3 + 2 + 5 * 12 + 8, 4, le(4000, 4));
  auto bad = Decode(cut);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message().substr(0, 6), "tiff: ");
}

}  // namespace
}  // namespace folivant::platform::image
