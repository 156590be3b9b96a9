#include "pdf/import/page_images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/import/picture.h"
#include "platform/pdf/pdf_test_file.h"

namespace folivant::pdf {
namespace {

using platform::image::Pixel;

// The pixels of a one-row image XObject with the given dictionary entries
// and samples, as the import reads them.
std::vector<Pixel> pixelsOfImage(const std::string& entries, const std::string& samples) {
  const std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << /Im1 4 0 R >> >> >>",
      "<< /Type /XObject /Subtype /Image /Height 1 " + entries + " /Length " + std::to_string(samples.size()) +
          " >>\nstream\n" + samples + "\nendstream",
  };
  auto doc = platform::pdf::Document::FromBytes(platform::pdf::test_util::ClassicPDF(objs));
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
  for (size_t i = 0; i + 3 < pic->Pixels.size(); i += 4) {
    out.push_back({static_cast<uint8_t>(pic->Pixels[i]), static_cast<uint8_t>(pic->Pixels[i + 1]),
                   static_cast<uint8_t>(pic->Pixels[i + 2]), static_cast<uint8_t>(pic->Pixels[i + 3])});
  }
  return out;
}

TEST(ImageToPicture, DecodeArraysMapTheSamples) {
  struct Case {
    const char* name;
    std::string entries, samples;
    std::vector<Pixel> want;
  };
  const std::string gray = "/Width 2 /ColorSpace /DeviceGray /BitsPerComponent 8";
  const std::string rgb = "/Width 1 /ColorSpace /DeviceRGB /BitsPerComponent 8";
  const std::string indexed = "/Width 2 /ColorSpace [/Indexed /DeviceRGB 1 <ff000000ff00>] /BitsPerComponent 1";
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
      {"indexed as stored", indexed, "\x40", {{255, 0, 0, 255}, {0, 255, 0, 255}}},
      {"indexed [1 0] swaps the entries", indexed + " /Decode [1 0]", "\x40", {{0, 255, 0, 255}, {255, 0, 0, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pixelsOfImage(c.entries, c.samples), c.want);
  }
}

}  // namespace
}  // namespace folivant::pdf
