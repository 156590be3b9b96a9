// The image previews of IDML links: the input goes to the PSD, TIFF and
// artwork (Illustrator thumbnail, EPSI, binary EPS TIFF) conversions and to
// the thumbnail run-length decoder. Checked: every PNG produced decodes, and
// the run-length output has exactly the length asked for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "applog/applog.h"
#include "fuzz/fuzz_support.h"
#include "idml/previews.h"
#include "platform/image/decode.h"

using namespace folivant;

namespace {

void checkPNG(const base::Result<std::string>& png, const char* what) {
  if (!png) return;
  auto img = platform::image::Decode(*png);
  if (!img) fuzz::Fail(what, img.error().Message());
}

const bool kQuiet = [] {
  applog::Configure(applog::DiscardWriter());  // the conversions log each success
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)kQuiet;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkPNG(idml::convertPSDToPNG(bytes), "PSD preview does not decode");
  checkPNG(idml::convertTIFFToPNG(bytes), "TIFF preview does not decode");
  checkPNG(idml::convertArtworkPreviewToPNG(bytes), "artwork preview does not decode");
  if (size >= 2) {
    const size_t want = static_cast<size_t>(data[0]) * 4 + data[1] % 4;
    auto out = idml::decodeIllustratorThumbnailRLE(bytes.substr(2), want);
    if (out && out->size() != want) fuzz::Fail("RLE output length");
  }
  return 0;
}
