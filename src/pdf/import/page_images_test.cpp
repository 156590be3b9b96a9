/*
 * Checks the pixels imageToPicture reads from image XObjects, and when it can pass the stream's
 * own compressed bytes on as a PNG. Each case is written as PDF source text into a small one-page
 * document in memory, whose object 4 is the image; a helper opens it, takes the image's record and
 * runs the import step on it. Two table tests compare the decoded RGBA pixels with values worked
 * out by hand, for Decode arrays and for colour spaces that need a conversion. The last test
 * builds predictor-coded rows in a hand-made zlib stream, then looks for those bytes in the result
 * and compares its pixels with the same image stored plain.
 */
#include "pdf/import/page_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/import/picture.h"
#include "platform/pdf/pdf_test_file.h"

namespace folivant::pdf {
namespace {

using platform::image::Pixel;

// The pixels of a one-row image XObject with the given dictionary entries
// and samples, as the import reads them.
// Objects after those (5 0 R on) are `extra`.
std::vector<Pixel> pixelsOfImage(const std::string& entries, const std::string& samples,
                                 const std::vector<std::string>& extra = {}) {
  // A position in this list is an object number, counted from 1: the image must stay fourth, since
  // the page's /Im1 and the ImageOf call below both name object 4, and `extra` then starts at 5.
  // /Height is fixed at 1, so `entries` must give the width, colour space and bit depth. /Length
  // comes from the string's size, so samples may hold zero bytes.
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << /Im1 4 0 R >> >> >>",
      "<< /Type /XObject /Subtype /Image /Height 1 " + entries + " /Length " + std::to_string(samples.size()) +
          " >>\nstream\n" + samples + "\nendstream",
  };
  objs.insert(objs.end(), extra.begin(), extra.end());
  auto doc = platform::pdf::Document::FromBytes(platform::pdf::test_util::ClassicPDF(objs));
  // No failure is reported here or for a missing record, but the empty list still fails the
  // caller's comparison, as each case wants at least one pixel.
  if (!doc) return {};
  auto rec = doc->ImageOf({4, 0}, "Im1", 1);
  if (!rec) return {};
  auto made = imageToPicture(*doc, *rec);
  if (!made) {
    ADD_FAILURE() << made.error().Message();
    return {};
  }
  // Samples that read as stored come as a PNG file: its pixels.
  auto pic = decodedPicture(*made);
  if (!pic) {
    ADD_FAILURE() << pic.error().Message();
    return {};
  }
  std::vector<Pixel> out;
  // Four bytes make one pixel, in the order red, green, blue, alpha; the bound i + 3 keeps a read
  // inside the buffer.
  for (size_t i = 0; i + 3 < pic->Pixels.size(); i += 4) {
    out.push_back({static_cast<uint8_t>(pic->Pixels[i]), static_cast<uint8_t>(pic->Pixels[i + 1]),
                   static_cast<uint8_t>(pic->Pixels[i + 2]), static_cast<uint8_t>(pic->Pixels[i + 3])});
  }
  return out;
}

// A Decode pair [min max] maps an 8-bit sample s to min + s × (max − min) / 255. So 64 under [1 0]
// becomes 191, and 255 under [0 0.5] becomes 127.5, expected as 128.
TEST(ImageToPicture, DecodeArraysMapTheSamples) {
  struct Case {
    const char* name;
    std::string entries, samples;
    std::vector<Pixel> want;
  };
  const std::string gray = "/Width 2 /ColorSpace /DeviceGray /BitsPerComponent 8";
  const std::string rgb = "/Width 1 /ColorSpace /DeviceRGB /BitsPerComponent 8";
  // One bit a pixel: the sample byte 0x40 starts with the bits 0 and 1, which pick palette entry 0
  // (red) and then entry 1 (green). The other six bits pad the row.
  const std::string indexed = "/Width 2 /ColorSpace [/Indexed /DeviceRGB 1 <ff000000ff00>] /BitsPerComponent 1";
  // Samples with a zero byte are built with an explicit length, because a plain literal would end
  // at the first zero. In the CMYK cases the inks ff 00 00 80 give red 0 and green and blue 255 −
  // 128 = 127; the inverted case stores 00 ff ff 7f, which turns back into the same inks.
  const std::vector<Case> cases = {
      {"grey as stored", gray, std::string("\x00\x40", 2), {{0, 0, 0, 255}, {64, 64, 64, 255}}},
      {"grey [0 1] is the default", gray + " /Decode [0 1]", std::string("\x00\x40", 2),
       {{0, 0, 0, 255}, {64, 64, 64, 255}}},
      {"grey [1 0] inverts", gray + " /Decode [1 0]", std::string("\x00\x40", 2),
       {{255, 255, 255, 255}, {191, 191, 191, 255}}},
      {"grey [0 0.5] halves", gray + " /Decode [0 0.5]", std::string("\xff\x00", 2),
       {{128, 128, 128, 255}, {0, 0, 0, 255}}},
      {"rgb inverts green only", rgb + " /Decode [0 1 1 0 0 1]", "\x10\x20\x30", {{16, 223, 48, 255}}},
      {"ranges past 0-1 (Lab) are not mapped", rgb + " /Decode [0 100 -128 127 -128 127]", "\x10\x20\x30",
       {{16, 32, 48, 255}}},
      {"short array is ignored", gray + " /Decode [1]", std::string("\x00\x40", 2),
       {{0, 0, 0, 255}, {64, 64, 64, 255}}},
      {"rgb [1 0 1 0 1 0], two pixels", "/Width 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [1 0 1 0 1 0]",
       "\x10\x20\x30\x40\x50\x60", {{239, 223, 207, 255}, {191, 175, 159, 255}}},
      {"cmyk inks as stored", "/Width 2 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
       std::string("\x00\x00\x00\x00\xff\x00\x00\x80", 8), {{255, 255, 255, 255}, {0, 127, 127, 255}}},
      {"cmyk [1 0 1 0 1 0 1 0] inverts every ink",
       "/Width 2 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Decode [1 0 1 0 1 0 1 0]",
       std::string("\xff\xff\xff\xff\x00\xff\xff\x7f", 8), {{255, 255, 255, 255}, {0, 127, 127, 255}}},
      {"indexed as stored", indexed, "\x40", {{255, 0, 0, 255}, {0, 255, 0, 255}}},
      {"indexed [1 0] swaps the entries", indexed + " /Decode [1 0]", "\x40", {{0, 255, 0, 255}, {255, 0, 0, 255}}},
  };
  for (const Case& c : cases) {
    // Failures raised inside the helper carry no case of their own, so the trace is what tells
    // which row of the table they belong to.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pixelsOfImage(c.entries, c.samples), c.want);
  }
}

TEST(ImageToPicture, ConvertedSpacesReadThroughTheirConversions) {
  struct Case {
    const char* name;
    std::string entries, samples;
    std::vector<Pixel> want;
    // Objects that the entries refer to, numbered from 5 0 R. The default lets rows that need none
    // leave it out.
    std::vector<std::string> extra{};
  };
  // Tint 0 is white, 1 is (0.8, 0.2, 0.4).
  const std::string spot =
      "[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0.8 0.2 0.4] /N 1 >>]";
  const std::string calc = "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Length 28 >>\nstream\n"
                           "{ 1 exch sub exch 1 exch sub }\nendstream";
  // Without a /Range, a* and b* run from −100 to 100, so no 8-bit sample hits zero exactly: 128
  // gives 128 / 255 × 200 − 100 = 0.39. The case with its own Decode array sets both to 0 and
  // reaches pure white.
  const std::string lab = "[/Lab << /WhitePoint [0.9642 1 0.8249] >>]";
  // The profile stream is empty, so /N 3 is all there is to tell that the samples are RGB; the
  // case that uses it expects them unchanged.
  const std::string icc = "<< /N 3 /Length 0 >>\nstream\n\nendstream";
  // The middle separation sample, 0x80, is a tint of 128 / 255 = 0.502. Red is then 1 − 0.2 ×
  // 0.502 = 0.9, or 229, and green 1 − 0.8 × 0.502 = 0.598, or 153. The 16-bit case uses ffff, a
  // full tint, and must match the 8-bit ff.
  const std::vector<Case> cases = {
      {"separation", "/Width 3 /ColorSpace " + spot + " /BitsPerComponent 8", std::string("\x00\x80\xff", 3),
       {{255, 255, 255, 255}, {229, 153, 178, 255}, {204, 51, 102, 255}}},
      {"separation [1 0]", "/Width 2 /ColorSpace " + spot + " /BitsPerComponent 8 /Decode [1 0]",
       std::string("\x00\xff", 2), {{204, 51, 102, 255}, {255, 255, 255, 255}}},
      {"separation 16 bits", "/Width 1 /ColorSpace " + spot + " /BitsPerComponent 16", std::string("\xff\xff", 2),
       {{204, 51, 102, 255}}},
      // (a, b) -> (1 - b, 1 - a), with a zero blue from the short stack.
      {"devicen", "/Width 2 /ColorSpace [/DeviceN [/A /B] /DeviceRGB 5 0 R] /BitsPerComponent 8",
       std::string("\xff\x00\x00\xff", 4), {{255, 0, 0, 255}, {0, 255, 0, 255}}, {calc}},
      // Samples 80 are a* and b* of 0.39, a unit of blue short of white.
      {"lab white and black", "/Width 2 /ColorSpace " + lab + " /BitsPerComponent 8",
       std::string("\xff\x80\x80\x00\x80\x80", 6), {{255, 255, 254, 255}, {1, 0, 0, 255}}},
      {"lab through Decode", "/Width 1 /ColorSpace " + lab + " /BitsPerComponent 8 /Decode [100 0 0 0 0 0]",
       std::string("\x00\x00\x00", 3), {{255, 255, 255, 255}}},
      {"indexed over separation", "/Width 2 /ColorSpace [/Indexed " + spot + " 1 <00ff>] /BitsPerComponent 8",
       std::string("\x00\x01", 2), {{255, 255, 255, 255}, {204, 51, 102, 255}}},
      {"indexed over lab", "/Width 1 /ColorSpace [/Indexed " + lab + " 0 <ff8080>] /BitsPerComponent 8",
       std::string("\x00", 1), {{255, 255, 254, 255}}},
      // A colour key over an ICC-based RGB space compares the RGB samples.
      {"colour key over ICC", "/Width 2 /ColorSpace [/ICCBased 5 0 R] /BitsPerComponent 8 /Mask [0 0 0 0 0 0]",
       std::string("\x00\x00\x00\x10\x20\x30", 6), {{0, 0, 0, 0}, {16, 32, 48, 255}}, {icc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pixelsOfImage(c.entries, c.samples, c.extra), c.want);
  }
}

// A zlib stream holding `data` in stored (uncompressed) deflate blocks.
std::string storedZlib(const std::string& data) {
  // The two-byte zlib header: deflate with a 32 KB window, and check bits that make the pair a
  // multiple of 31.
  std::string out("\x78\x01", 2);
  size_t at = 0;
  // The body runs before the test, so empty data still gets the one final block a deflate stream
  // must have.
  do {
    // A stored block gives its length in 16 bits, hence at most 65535 bytes each.
    const size_t n = std::min<size_t>(data.size() - at, 65535);
    const bool last = at + n == data.size();
    // The block's header bits: 1 marks the last block, and the zero type bits above it mean
    // stored.
    out += static_cast<char>(last ? 1 : 0);
    // The length goes low byte first, followed by its complement, which readers check. For 18
    // bytes of rows the block starts 01 12 00 ed ff.
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(data, at, n);
    at += n;
  } while (at < data.size());
  // Adler-32 over the uncompressed data, both sums modulo 65521. Each stays below 65536, so the
  // two fit in one 32-bit value.
  uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  const uint32_t adler = b << 16 | a;
  // The checksum goes high byte first, unlike the block lengths above.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xFF);
  return out;
}

// The picture the import makes of an image XObject of `width` x `height`
// with the given entries and stream data.
base::Result<Picture> pictureOfImage(int width, int height, const std::string& entries, const std::string& data) {
  // Objects 5 (a 1 × 1 grey image for /SMask) and 6 (an ICC stream for /ICCBased) are in each
  // document, but matter only where `entries` names them. Adding or moving an object changes the
  // numbers the test cases use.
  const std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << /Im1 4 0 R >> >> >>",
      "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " + std::to_string(height) +
          " " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 1 "
      ">>\nstream\n\x80\nendstream",
      "<< /N 3 /Length 0 >>\nstream\n\nendstream",
  };
  // Errors go back to the caller instead of failing the test here, since some cases accept an
  // import that fails.
  FV_ASSIGN_OR_RETURN(auto doc, platform::pdf::Document::FromBytes(platform::pdf::test_util::ClassicPDF(objs)));
  FV_ASSIGN_OR_RETURN(auto rec, doc.ImageOf({4, 0}, "Im1", 1));
  return imageToPicture(doc, rec);
}

TEST(ImageToPicture, FlateWithPNGPredictorsKeepsItsStoredBytes) {
  // 5 x 3 images whose rows use every PNG filter type. The same samples
  // stored unfiltered and uncompressed give the pixels to match.
  const int w = 5, h = 3;
  struct Case {
    const char* name;
    std::string space;
    int bits, channels;
    std::string parms;  // "" : /Colors, /BitsPerComponent and /Columns of the image
    std::string extra;
    // Whether the picture must be a PNG file that holds the image's stream unchanged.
    bool kept;
    // The filter byte of the first row. PNG defines types 0 to 4, so 5 makes a row that cannot go
    // into a PNG as it stands.
    uint8_t firstFilter = 1;
  };
  const std::vector<Case> cases = {
      {"grey", "/DeviceGray", 8, 1, "", "", true},
      {"RGB", "/DeviceRGB", 8, 3, "", "", true},
      {"one-bit grey", "/DeviceGray", 1, 1, "", "", true},
      {"ICC RGB in a one-item filter array", "[/ICCBased 6 0 R]", 8, 3, "", "", true},
      {"a filter type past 4", "/DeviceGray", 8, 1, "", "", false, 5},
      {"Columns wider than the image", "/DeviceGray", 8, 1, "/Colors 1 /BitsPerComponent 8 /Columns 6", "", false},
      {"Colors other than the image's", "/DeviceRGB", 8, 3, "/Colors 1 /BitsPerComponent 8 /Columns 5", "", false},
      {"TIFF predictor", "/DeviceGray", 8, 1, "/Predictor 2 /Colors 1 /BitsPerComponent 8 /Columns 5", "", false},
      {"a Decode array", "/DeviceGray", 8, 1, "", "/Decode [1 0]", false},
      {"a soft mask", "/DeviceGray", 8, 1, "", "/SMask 5 0 R", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rounded up to whole bytes: 5 pixels take 1 byte at one bit, 5 bytes as grey and 15 as RGB.
    const size_t rowBytes = (static_cast<size_t>(w) * static_cast<size_t>(c.bits * c.channels) + 7) / 8;
    // Six columns of 8-bit grey need one byte more in each row than the image's own width.
    const size_t stride = c.parms.find("Columns 6") != std::string::npos ? rowBytes + 1 : rowBytes;
    std::string rows, samples;
    for (int y = 0; y < h; ++y) {
      rows += static_cast<char>(y == 0 ? c.firstFilter : y);  // Sub, then Up, then Average
      for (size_t x = 0; x < stride; ++x) {
        const auto v = static_cast<char>((x * 53 + static_cast<size_t>(y) * 29) & 0xFF);
        rows += v;
      }
    }
    // The rows undone: what a reader of the predictors finds.
    std::vector<uint8_t> prev(rowBytes, 0), cur(rowBytes);
    // The distance back to the left neighbour is a whole pixel, 3 bytes for RGB, and never less
    // than 1, also for one-bit samples.
    const size_t bpp = std::max<size_t>(1, static_cast<size_t>(c.bits * c.channels) / 8);
    // Skipped for rows that cannot be undone at this width or filter type. `samples` then stays
    // empty, which is harmless as those cases end before it is read.
    for (int y = 0; y < h && c.firstFilter <= 4 && stride == rowBytes; ++y) {
      const auto* r = reinterpret_cast<const uint8_t*>(rows.data()) + static_cast<size_t>(y) * (rowBytes + 1);
      for (size_t x = 0; x < rowBytes; ++x) {
        const int left = x >= bpp ? cur[x - bpp] : 0;
        const int up = prev[x];
        const int pred = r[0] == 1 ? left : r[0] == 2 ? up : r[0] == 3 ? (left + up) / 2 : 0;
        // The sum wraps at 256. The first grey row holds 0, 53, 106, 159, 212 after its filter
        // byte 1, which undoes to 0, 53, 159, 62, 18: the fourth is 159 + 159 = 318, less 256.
        cur[x] = static_cast<uint8_t>(r[1 + x] + pred);
      }
      samples.append(reinterpret_cast<const char*>(cur.data()), rowBytes);
      // The next row predicts from undone bytes, not from the filtered ones, so this waits until
      // the whole row is finished.
      prev = cur;
    }
    const std::string zlib = storedZlib(rows);
    // A case's own text replaces the whole set of parameters, it is not added to it.
    const std::string parms = c.parms.empty() ? "/Predictor 15 /Colors " + std::to_string(c.channels) +
                                                    " /BitsPerComponent " + std::to_string(c.bits) + " /Columns 5"
                                              : c.parms;
    // A colour space given as an array also switches the filter to its array form, where
    // /DecodeParms must be an array too, one entry per filter.
    const std::string filter = c.space[0] == '[' ? "/Filter [/FlateDecode] /DecodeParms [<< " + parms + " >>]"
                                                 : "/Filter /FlateDecode /DecodeParms << " + parms + " >>";
    const std::string common = "/ColorSpace " + c.space + " /BitsPerComponent " + std::to_string(c.bits) + " " + c.extra;
    auto made = pictureOfImage(w, h, common + " " + filter, zlib);
    // Such a case passes when the import fails, when it gives pixels, or when it gives a file
    // without this exact stream.
    if (!c.kept) {
      // Anything else goes the way it went before: never these bytes.
      if (made) EXPECT_FALSE(made->isFile() && made->File.find(zlib) != std::string::npos);
      continue;
    }
    ASSERT_TRUE(made.has_value()) << made.error().Message();
    ASSERT_TRUE(made->isFile());
    EXPECT_EQ(made->Mime, "image/png");
    // A PNG's image data is itself a zlib stream of rows led by filter bytes, so the PDF stream
    // can sit in the file as one unbroken run.
    EXPECT_NE(made->File.find(zlib), std::string::npos);
    // The reference has no filter at all, so its pixels do not depend on the predictor handling
    // under test.
    auto plain = pictureOfImage(w, h, common, samples);
    ASSERT_TRUE(plain.has_value()) << plain.error().Message();
    auto got = decodedPicture(*made);
    auto want = decodedPicture(*plain);
    ASSERT_TRUE(got.has_value() && want.has_value());
    EXPECT_EQ(got->Width, w);
    EXPECT_EQ(got->Height, h);
    EXPECT_EQ(got->Pixels, want->Pixels);
  }
}

}  // namespace
}  // namespace folivant::pdf
