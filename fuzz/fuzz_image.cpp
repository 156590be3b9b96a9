// Image files: the general header reader and decoder, the TIFF and PSD
// readers on their own, the JPEG and JPEG 2000 samples readers (one sample
// per component and pixel), the render path's header check and the JPEG EXIF
// orientation scan, all on the same bytes. A decoded image must lie within
// the decode limit and have pixels.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "pdf/render/image_paths.h"
#include "platform/image/decode.h"

using namespace folivant;
namespace pi = platform::image;

namespace {

void checkImage(const pi::Image& img, const char* what) {
  const int64_t pixels = int64_t{img.Width()} * img.Height();
  if (img.Width() < 1 || img.Height() < 1 || pixels > pi::kMaxDecodePixels) fuzz::Fail(what, "image size out of bounds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)pi::DecodeConfig(bytes);
  if (auto img = pi::Decode(bytes)) checkImage(*img, "Decode");
  (void)pi::DecodeTIFFConfig(bytes);
  if (auto img = pi::DecodeTIFF(bytes)) checkImage(*img, "DecodeTIFF");
  (void)pi::DecodePSDConfig(bytes);
  if (auto doc = pi::DecodePSDDocument(bytes); doc && doc->composite) checkImage(*doc->composite, "DecodePSDDocument");
  (void)pi::DecodeJPEGSamplesConfig(bytes);
  if (auto js = pi::DecodeJPEGSamples(bytes)) {
    const int64_t pixels = int64_t{js->Width} * js->Height;
    if (js->Width < 1 || js->Height < 1 || pixels > pi::kMaxDecodePixels ||
        (js->Components != 1 && js->Components != 3 && js->Components != 4) ||
        static_cast<int64_t>(js->Samples.size()) != pixels * js->Components) {
      fuzz::Fail("DecodeJPEGSamples", "samples do not fill the image");
    }
  }
  (void)pi::DecodeJPEG2000SamplesConfig(bytes);
  if (auto js = pi::DecodeJPEG2000Samples(bytes)) {
    const int64_t pixels = int64_t{js->Width} * js->Height;
    if (js->Width < 1 || js->Height < 1 || pixels > pi::kMaxDecodePixels || js->Components < 1 ||
        js->Components > 32 || static_cast<int64_t>(js->Samples.size()) != pixels * js->Components) {
      fuzz::Fail("DecodeJPEG2000Samples", "samples do not fill the image");
    }
  }
  (void)pdf::checkRasterImageDimensions(bytes);
  const int o = pdf::jpegEXIFOrientation(bytes);
  if (o < 1 || o > 8) fuzz::Fail("jpegEXIFOrientation", "orientation out of range");
  return 0;
}
