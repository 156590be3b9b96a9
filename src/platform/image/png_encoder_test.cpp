/*
 * Feeds small images, raw samples and hand-built zlib streams to the PNG encoders and compares
 * what a decoder gets back with the pixels that went in. Round trips go through decode, which has
 * libpng turn whatever layout the file has into straight RGBA, so grey, palette and RGB files are
 * all judged by the same comparison. Where the bytes themselves matter, as for chunk framing,
 * checksums and the chosen colour type, the tests read the file directly or build the wanted one
 * with zlib. Each test makes its own input and shares no state, so they can run in any order.
 */
#include "platform/image/png_encoder.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace folivant::platform::image {
namespace {

// Reads a PNG back through libpng's simplified reader as straight RGBA.
std::vector<uint8_t> decode(const std::string& file, int& w, int& h) {
  // libpng wants the struct zeroed with only the version set before the read begins. The checks
  // here are EXPECT, since ASSERT cannot be used in a function that returns a value.
  png_image pi{};
  pi.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&pi, file.data(), file.size())) << pi.message;
  // Set between the two calls: begin fills in the file's own format, and overwriting it asks
  // finish to convert. PNG_IMAGE_SIZE depends on the format, so the buffer is sized only after
  // this.
  pi.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(pi));
  EXPECT_TRUE(png_image_finish_read(&pi, nullptr, buf.data(), 0, nullptr)) << pi.message;
  w = static_cast<int>(pi.width);
  h = static_cast<int>(pi.height);
  return buf;
}

TEST(PngEncoderTest, RoundTripsStraightAlpha) {
  // The far corner is exclusive, so this is 3 x 2 pixels. Set takes coordinates in these bounds:
  // (5, 7) must come out as (0, 0) of the file.
  auto img = Image::New(ImageRect{{5, 7}, {8, 9}});  // bounds away from the origin
  ASSERT_TRUE(img.has_value());
  img->Set(5, 7, {255, 0, 0, 255});
  img->Set(6, 7, {64, 32, 0, 128});
  img->Set(7, 8, {1, 2, 3, 4});
  auto file = EncodePNG(*img);
  ASSERT_TRUE(file.has_value()) << file.error().Message();
  EXPECT_EQ(file->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  int w = 0, h = 0;
  const std::vector<uint8_t> px = decode(*file, w, h);
  ASSERT_EQ(w, 3);
  ASSERT_EQ(h, 2);
  auto at = [&](int x, int y) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    return Pixel{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(0, 0), (Pixel{255, 0, 0, 255}));
  // Channels are divided by alpha and rounded: 64 · 255 / 128 = 127.5 gives 128 and 32 · 255 / 128
  // = 63.75 gives 64. At alpha 4 below, 1, 2, 3 become 63.75, 127.5 and 191.25, so 64, 128, 191.
  EXPECT_EQ(at(1, 0), (Pixel{128, 64, 0, 128}));
  EXPECT_EQ(at(2, 1), (Pixel{64, 128, 191, 4}));
  // A pixel never set reads back as transparent black.
  EXPECT_EQ(at(2, 0), Pixel{});
}

// The fast encoding gives back the same pixels whether it may store grey
// samples (opaque, R = G = B) or not (a coloured or translucent pixel).
TEST(PngEncoderTest, FastEncodingKeepsThePixels) {
  // In turn: an opaque grey, which leaves the whole image grey, an opaque colour, and a grey that
  // is translucent. The last two each rule out grey samples for a different reason.
  const Pixel cases[] = {{0, 0, 0, 255}, {10, 20, 30, 255}, {40, 40, 40, 128}};
  for (const Pixel odd : cases) {
    SCOPED_TRACE(testing::Message() << int{odd.R} << "," << int{odd.A});
    auto img = Image::New(4, 3);
    ASSERT_TRUE(img.has_value());
    img->Fill({255, 255, 255, 255});
    img->Set(1, 2, {90, 90, 90, 255});
    // One pixel among opaque greys has to decide the layout alone.
    img->Set(3, 0, odd);
    auto file = EncodePNG(*img, PNGEffort::Fast);
    ASSERT_TRUE(file.has_value()) << file.error().Message();
    int w = 0, h = 0;
    const std::vector<uint8_t> px = decode(*file, w, h);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 3);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        EXPECT_EQ((Pixel{p[0], p[1], p[2], p[3]}), Unpremultiply(img->At(x, y))) << x << "," << y;
      }
    }
  }
}

TEST(PngEncoderTest, UnpremultiplyTable) {
  struct Case {
    Pixel in, want;
  };
  // The rows cover alpha 0, where there is nothing to divide by; alpha 255, which changes nothing;
  // rounding, as 100 · 255 / 200 = 127.5 gives 128; and the smallest alpha, where 1 · 255 / 1
  // reaches the top of the range.
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{255, 128, 0, 255}, {255, 128, 0, 255}},
      {{100, 50, 0, 200}, {128, 64, 0, 200}},
      {{1, 1, 1, 1}, {255, 255, 255, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.in.R) << "," << int(c.in.A));
    EXPECT_EQ(Unpremultiply(c.in), c.want);
  }
}

TEST(PngEncoderTest, EmptyImageIsAnError) {
  auto r = EncodePNG(Image{});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "png: image has no pixels");
  // One side of zero is enough to leave no pixels. Image::New accepts such a size, so the encoder
  // has to refuse it.
  auto zeroWide = Image::New(0, 5);
  ASSERT_TRUE(zeroWide.has_value());
  EXPECT_FALSE(EncodePNG(*zeroWide).has_value());
}

// A zlib stream of `data` in one stored (uncompressed) deflate block.
std::string storedZlib(const std::string& data) {
  std::string out("\x78\x01\x01", 3);
  // A stored block gives its length in 16 bits, low byte first, then the complement of the length.
  // Eight bytes are written as 08 00 F7 FF. The data must therefore be at most 65535 bytes.
  const size_t n = data.size();
  out += static_cast<char>(n & 0xFF);
  out += static_cast<char>(n >> 8);
  out += static_cast<char>(~n & 0xFF);
  out += static_cast<char>((~n >> 8) & 0xFF);
  out += data;
  // Adler-32 by hand: a starts at 1 and sums the bytes, b sums the successive values of a.
  // Reducing both at each byte keeps them far from overflow.
  uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  const uint32_t adler = b << 16 | a;
  // The checksum goes high byte first, unlike the block length above.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xFF);
  return out;
}

TEST(PngEncoderTest, FilteredRowsAreKeptOnlyWhenTheyFitTheImage) {
  // 3 x 2 grey: rows "Sub 10 20 30" and "Up 1 2 3" read as 10 30 60 / 11 32 63.
  const std::string rows("\x01\x0a\x14\x1e\x02\x01\x02\x03", 8);
  auto file = PNGOfFilteredRows(3, 2, 8, 1, storedZlib(rows));
  ASSERT_TRUE(file.has_value()) << file.error().Message();
  // Finding the input stream unbroken in the file shows that it was not deflated again. This works
  // because so short a stream fits in one IDAT chunk.
  EXPECT_NE(file->find(storedZlib(rows)), std::string::npos);
  int w = 0, h = 0;
  const std::vector<uint8_t> px = decode(*file, w, h);
  ASSERT_EQ(w, 3);
  ASSERT_EQ(h, 2);
  const uint8_t want[] = {10, 30, 60, 11, 32, 63};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(px[i * 4], want[i]) << i;
    EXPECT_EQ(px[i * 4 + 3], 255) << i;
  }
  // Each entry breaks one condition. storedZlib computes length and checksum anew, so the first
  // three are sound streams whose rows are wrong. The whole stream is 19 bytes: 7 before the data,
  // 8 of data, 4 of checksum. Cutting at 12 ends inside the data, and keeping 15 leaves all but
  // the checksum.
  struct Bad {
    const char* name;
    std::string zlib;
  } bad[] = {
      {"filter type 5", storedZlib(std::string("\x01\x0a\x14\x1e\x05\x01\x02\x03", 8))},
      {"a row short", storedZlib(rows.substr(0, 7))},
      {"a byte over", storedZlib(rows + '\0')},
      {"data after the stream", storedZlib(rows) + "\n"},
      {"the stream cut", storedZlib(rows).substr(0, 12)},
      {"a wrong checksum", storedZlib(rows).substr(0, 15) + std::string(4, '\0')},
      {"no zlib stream", rows},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    auto r = PNGOfFilteredRows(3, 2, 8, 1, b.zlib);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "png: filtered rows do not fit the image");
  }
  // 16 bits is not among the sample layouts taken, whatever the stream holds.
  EXPECT_FALSE(PNGOfFilteredRows(3, 2, 16, 1, storedZlib(rows)).has_value());
}

// A stream over several 1 MiB IDAT chunks: the file is the chunks framed
// one after the other, made in the stream's buffer when it has the room.
TEST(PngEncoderTest, FilteredRowsOverSeveralChunksAreFramedInPlace) {
  const int w = 3000, h = 900;  // 2.7 MB of rows: three chunks, the last short
  std::string rows;
  for (int y = 0; y < h; ++y) {
    // Cycles through all five filter types, so each legal value passes the check.
    rows += static_cast<char>(y % 5);
    for (int x = 0; x < w; ++x) rows += static_cast<char>((x * 7 + y * 13) & 0xFF);
  }
  // compress2 takes the buffer's capacity in size and leaves the real length there, hence the
  // resize afterwards. Without compression the stream stays larger than the rows; deflated, this
  // repeating pattern would shrink and no longer span several chunks.
  uLongf size = compressBound(rows.size());
  std::string zlib(size, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(zlib.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
                      rows.size(), Z_NO_COMPRESSION),
            Z_OK);
  zlib.resize(size);
  ASSERT_GT(zlib.size(), size_t{2} << 20);

  // Frames a chunk independently of the encoder, with zlib's crc32 and not ChunkCRC. The length
  // counts the data alone, while the CRC covers type and data, so it starts 4 bytes in.
  auto chunk = [](const char* type, std::string_view data) {
    std::string c;
    for (int shift = 24; shift >= 0; shift -= 8) c += static_cast<char>((data.size() >> shift) & 0xFF);
    c += std::string(type, 4);
    c += data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.data() + 4), static_cast<uInt>(c.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8) c += static_cast<char>((crc >> shift) & 0xFF);
    return c;
  };
  std::string want("\x89PNG\r\n\x1a\n", 8);
  // Width 0x0BB8 = 3000, height 0x0384 = 900, 8 bits, grey. The explicit length keeps the zero
  // bytes in the string.
  want += chunk("IHDR", std::string("\0\0\x0b\xb8\0\0\x03\x84\x08\0\0\0\0", 13));
  for (size_t at = 0; at < zlib.size(); at += size_t{1} << 20) {
    want += chunk("IDAT", std::string_view(zlib).substr(at, size_t{1} << 20));
  }
  want += chunk("IEND", "");
  // For three IDAT chunks this is 81 bytes: 8 of signature, 25 of IHDR, 3 · 12 around the data and
  // 12 of IEND.
  EXPECT_EQ(want.size(), zlib.size() + PNGRoomOfFilteredRows(zlib.size()));

  // Passed as a copy, because zlib is still needed below.
  auto copied = PNGOfFilteredRows(w, h, 8, 1, zlib);
  ASSERT_TRUE(copied.has_value()) << copied.error().Message();
  EXPECT_TRUE(*copied == want);

  std::string roomy;
  // Reserved before the assignment, so that the string keeps this larger buffer, and moved into
  // the call, so that the encoder gets it. The equal pointer below then proves that the file was
  // built in place.
  roomy.reserve(zlib.size() + PNGRoomOfFilteredRows(zlib.size()));
  roomy = zlib;
  const char* buffer = roomy.data();
  auto inPlace = PNGOfFilteredRows(w, h, 8, 1, std::move(roomy));
  ASSERT_TRUE(inPlace.has_value()) << inPlace.error().Message();
  EXPECT_TRUE(*inPlace == want);
  EXPECT_EQ(inPlace->data(), buffer);
  int dw = 0, dh = 0;
  const std::vector<uint8_t> px = decode(*inPlace, dw, dh);
  ASSERT_EQ(dw, w);
  ASSERT_EQ(dh, h);
}

}  // namespace
}  // namespace folivant::platform::image

namespace folivant::platform::image {
namespace {

// Pixels of a few colours in a row, repeated to the size.
std::string pixelsOf(const std::vector<Pixel>& colours, int n) {
  // n counts pixels, so the result has 4n bytes. Colours beyond the n-th would not appear.
  std::string out;
  for (int i = 0; i < n; ++i) {
    const Pixel& p = colours[static_cast<size_t>(i) % colours.size()];
    out += static_cast<char>(p.R);
    out += static_cast<char>(p.G);
    out += static_cast<char>(p.B);
    out += static_cast<char>(p.A);
  }
  return out;
}

// Every length up to a few folds past the 64 bytes the folded sum starts
// at, from every alignment, and a long run, each against zlib's crc32: the
// folding, its tail and the bytes after the last whole 16 all count.
TEST(PngEncoderTest, ChunkCRCIsZlibs) {
  std::string bytes(70000, '\0');
  uint32_t seed = 12345;
  // A fixed seed gives the same bytes on each run, so a mismatch can be repeated. The unsigned
  // product wraps by design and its top byte is taken.
  for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
  auto zlibs = [](std::string_view v) {
    return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(v.data()), v.size()));
  };
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t n = 0; n <= 300; ++n) {
      const std::string_view v = std::string_view(bytes).substr(offset, n);
      ASSERT_EQ(ChunkCRC(v), zlibs(v)) << offset << " " << n;
    }
  }
  // 69,997 bytes from an odd start: 13 are left after the last whole 16.
  EXPECT_EQ(ChunkCRC(std::string_view(bytes).substr(3)), zlibs(std::string_view(bytes).substr(3)));
  const std::string ones(4096 + 7, '\xff');
  EXPECT_EQ(ChunkCRC(ones), zlibs(ones));
  // The checksum of a chunk that has a type and no data, as a value that does not come from zlib
  // at run time.
  EXPECT_EQ(ChunkCRC("IEND"), 0xAE426082u);
}

TEST(PngEncoderTest, SmallestFormKeepsEveryPixel) {
  // The colour type and bit depth chosen (IHDR bytes 24 and 25), and the
  // pixels read back exactly, transparent colours included.
  std::vector<Pixel> many;
  // One colour more than a palette holds. At i = 256 red wraps to 0 as at i = 0, but green is 128
  // instead of 0, so all 257 differ.
  for (int i = 0; i < 257; ++i) many.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2), 7, 255});
  std::vector<Pixel> manyTranslucent = many;
  manyTranslucent[3].A = 9;
  // Grey needs b bits when its values are multiples of 255 / (2^b - 1): 85 and 170 fit 2 bits, 17
  // and 238 = 14 · 17 fit 4, while 1 and 200 need 8. Grey with a transparent pixel goes to a
  // palette, and three palette entries need 2 bits.
  struct Case {
    const char* name;
    std::vector<Pixel> colours;
    int bits, colourType;
  } cases[] = {
      {"black and white", {{0, 0, 0, 255}, {255, 255, 255, 255}}, 1, PNG_COLOR_TYPE_GRAY},
      {"four greys", {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}}, 2, PNG_COLOR_TYPE_GRAY},
      {"sixteen greys", {{17, 17, 17, 255}, {238, 238, 238, 255}}, 4, PNG_COLOR_TYPE_GRAY},
      {"any grey", {{1, 1, 1, 255}, {200, 200, 200, 255}}, 8, PNG_COLOR_TYPE_GRAY},
      {"two colours", {{255, 0, 0, 255}, {0, 0, 255, 255}}, 1, PNG_COLOR_TYPE_PALETTE},
      {"clear colour kept", {{255, 0, 0, 0}, {0, 9, 0, 128}, {1, 2, 3, 255}}, 2, PNG_COLOR_TYPE_PALETTE},
      {"grey and clear", {{0, 0, 0, 255}, {255, 255, 255, 0}}, 1, PNG_COLOR_TYPE_PALETTE},
      {"257 opaque colours", many, 8, PNG_COLOR_TYPE_RGB},
      {"257 colours, one translucent", manyTranslucent, 8, PNG_COLOR_TYPE_RGB_ALPHA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 19 pixels leave spare bits at the end of a row in each packed depth, such as 5 of 24 at 1
    // bit. The 551 pixels are enough for all 257 colours to appear.
    const int w = 19, h = 29;  // rows of odd bit lengths
    const std::string in = pixelsOf(c.colours, w * h);
    auto file = EncodePNGSmallest(w, h, in);
    ASSERT_TRUE(file.has_value()) << file.error().Message();
    ASSERT_GT(file->size(), 26u);
    EXPECT_EQ(static_cast<uint8_t>((*file)[24]), c.bits);
    EXPECT_EQ(static_cast<uint8_t>((*file)[25]), c.colourType);
    int rw = 0, rh = 0;
    const std::vector<uint8_t> px = decode(*file, rw, rh);
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    EXPECT_EQ(std::string(px.begin(), px.end()), in);
  }
  EXPECT_FALSE(EncodePNGSmallest(0, 3, "").has_value());
  // Four pixels need 16 bytes, not 12.
  EXPECT_FALSE(EncodePNGSmallest(2, 2, std::string(12, '\0')).has_value());
}


TEST(PngEncoderTest, StoredSamplesReadBackAsTheirGreysAndColours) {
  // Rows of a scan-like pattern (runs of one byte, then noise), each sample
  // of b bits reading as v * 255 / (2^b - 1).
  struct Case {
    const char* name;
    int bits, channels;
  } cases[] = {{"one bit", 1, 1}, {"two bits", 2, 1}, {"four bits", 4, 1}, {"eight bits", 8, 1}, {"RGB", 8, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = 61, h = 23;
    // Rounded up to whole bytes: 61 one-bit samples take 8 bytes, with 3 bits to spare.
    const size_t rowBytes = (static_cast<size_t>(w) * static_cast<size_t>(c.bits * c.channels) + 7) / 8;
    std::string rows;
    for (int y = 0; y < h; ++y) {
      for (size_t x = 0; x < rowBytes; ++x) {
        // Every third row is all ones, spare bits included, and these must not show up as pixels.
        rows += static_cast<char>(y % 3 == 0 ? 0xFF : (x * 37 + static_cast<size_t>(y) * 11) & 0xFF);
      }
    }
    auto file = EncodePNGSamples(w, h, c.bits, c.channels, rows);
    ASSERT_TRUE(file.has_value()) << file.error().Message();
    int rw = 0, rh = 0;
    const std::vector<uint8_t> px = decode(*file, rw, rh);
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    const int maxValue = (1 << c.bits) - 1;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int k = 0; k < 3; ++k) {
          // A grey sample is expected in all three colour channels, an RGB one only in its own.
          const int sample = x * c.channels + (c.channels == 3 ? k : 0);
          const size_t bit = static_cast<size_t>(sample) * static_cast<size_t>(c.bits);
          const auto byte = static_cast<uint8_t>(rows[static_cast<size_t>(y) * rowBytes + bit / 8]);
          // Samples lie high bits first and do not straddle bytes, as each depth divides 8. With 2
          // bits, sample 5 starts at bit 10: byte 1, shifted right by 8 - 2 - 2 = 4, masked with
          // 3.
          const int v = (byte >> (8 - c.bits - static_cast<int>(bit % 8))) & maxValue;
          // The division is exact, since 255 is a multiple of 1, 3, 15 and 255: a 4-bit 11 reads
          // as 187.
          ASSERT_EQ(px[(static_cast<size_t>(y) * w + x) * 4 + k], v * 255 / maxValue) << x << "," << y;
        }
        ASSERT_EQ(px[(static_cast<size_t>(y) * w + x) * 4 + 3], 255);
      }
    }
  }
  // Four rows of 12 bits do take 8 bytes, so only the depth of 3 is at fault here. The next call
  // has a valid layout but 3 bytes for 4 rows.
  EXPECT_FALSE(EncodePNGSamples(4, 4, 3, 1, std::string(8, '\0')).has_value());
  EXPECT_FALSE(EncodePNGSamples(4, 4, 1, 1, std::string(3, '\0')).has_value());
}

}  // namespace
}  // namespace folivant::platform::image
