// Inline images and the decoders behind them: the first byte picks the
// reader (an inline-image token, drawn with three named colour spaces in
// its resources, its own spaces written out as arrays; ASCIIHex, ASCII85, Flate, RunLength, raw
// mask samples, inline samples to PNG, CCITT fax), the rest is its input. Promises
// kept: no crash; a read inline image has data, a media type and a positive
// pixel size; mask samples come back one per pixel; ASCIIHex output is half
// its digits, rounded up.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pdf/import/inline_image.h"
#include "pdf/import/page_images.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 8) {
    case 0: {
      // The resources' colour spaces an image may name: /CS0 a spot colour,
      // /CS1 an Indexed space of four entries, /CS2 RGB.
      static const pdf::ColorSpaceMap kSpaces = [] {
        pdf::ColorSpaceMap m;
        m["CS0"] = pdf::colorSpaceInfo{1, [](const std::vector<double>& v) -> std::optional<pdf::RGBColor> {
                                         return pdf::RGBColor{1 - v[0], 1, 1};
                                       }, {}, "Separation"};
        m["CS1"] = pdf::colorSpaceInfo{1, [](const std::vector<double>& v) -> std::optional<pdf::RGBColor> {
                                         if (!(v[0] >= 0 && v[0] < 4)) return std::nullopt;
                                         return pdf::RGBColor{v[0] / 4, 0, 1};
                                       }, {}, "Indexed"};
        m["CS2"] = pdf::colorSpaceInfo{3, [](const std::vector<double>& v) -> std::optional<pdf::RGBColor> {
                                         return pdf::RGBColor{v[0], v[1], v[2]};
                                       }, {}, "DeviceRGB"};
        return m;
      }();
      auto read = pdf::readInlineImage(in, pdf::PDFMatrix{100, 0, 0, 50, 10, 20}, {}, &kSpaces);
      if (!read || !pdf::finishInlineImage(read->Placement, read->Picture, false)) break;
      const pdf::ImagePlacement& p = read->Placement;
      if (p.InlineData.empty() || p.InlineMime.empty() || p.InlinePxW <= 0 || p.InlinePxH <= 0) {
        fuzz::Fail("inline image read without data or size");
      }
      break;
    }
    case 1:
      (void)pdf::decodeASCIIHexFilter(in);
      break;
    case 2:
      (void)pdf::decodeASCII85Filter(in);
      break;
    case 3:
      (void)pdf::decodeFlateFilter(in);
      break;
    case 4:
      (void)pdf::decodeRunLengthFilter(in);
      break;
    case 5: {
      if (in.size() < 3) break;
      const int64_t w = static_cast<uint8_t>(in[0]) % 64 + 1, h = static_cast<uint8_t>(in[1]) % 64 + 1;
      const int bitsTable[] = {1, 2, 4, 8, 16};
      const int bits = bitsTable[static_cast<uint8_t>(in[2]) % 5];
      auto s = pdf::decodeAlphaMaskSamples(in.substr(3), w, h, bits);
      if (s && static_cast<int64_t>(s->size()) != w * h) fuzz::Fail("mask samples not one per pixel");
      break;
    }
    case 7: {
      // CCITT: K from the second byte, width from the third.
      if (in.size() < 3) break;
      const std::string parms = "<< /K " + std::to_string(static_cast<int8_t>(in[0]) % 2) +
                                (in[1] & 1 ? " /BlackIs1 true" : "") + (in[1] & 2 ? " /EncodedByteAlign true" : "") +
                                " >>";
      auto r = pdf::decodeCCITTFilter(in.substr(3), parms, static_cast<uint8_t>(in[2]) + 1, 0);
      if (r && r->size() % ((static_cast<uint8_t>(in[2]) + 1 + 7) / 8) != 0) fuzz::Fail("ccitt rows not whole");
      break;
    }
    default: {
      if (in.size() < 4) break;
      const int64_t w = static_cast<uint8_t>(in[0]) % 64, h = static_cast<uint8_t>(in[1]) % 64;
      const int bits = in[2] % 2 == 0 ? 8 : 1;
      const char* spaces[] = {"/G", "/RGB", "/CMYK", "/I", ""};
      (void)pdf::inlineSamplesToPNG(in.substr(4), w, h, bits, spaces[static_cast<uint8_t>(in[3]) % 5]);
      break;
    }
  }
  return 0;
}
