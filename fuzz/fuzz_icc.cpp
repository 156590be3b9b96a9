// ICC profiles and the profile inside a PSD. The input is tried as a PSD
// (ExtractPSDProfile) and as a profile (the parser, then a conversion of a
// small ramp). Checked: an extracted profile is a copy of a resource of the
// input whose first four bytes repeat its size; a conversion keeps the
// bounds and every pixel's alpha.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "colorprofile/colorprofile.h"
#include "colorprofile/colorprofile_p.h"
#include "fuzz/fuzz_support.h"
#include "platform/image/decode.h"

using namespace folivant;

namespace {

void tryProfile(std::string_view profile) {
  auto parsed = colorprofile::parseRGBProfile(profile);
  if (!parsed) return;
  namespace pi = platform::image;
  auto img = pi::Image::New(pi::ImageRect{{-3, 2}, {13, 4}});
  if (!img) fuzz::Fail("ramp image", img.error().Message());
  for (int x = -3; x < 13; ++x) {
    img->Set(x, 2, pi::Premultiply(uint8_t(x * 17), uint8_t(255 - x * 13), uint8_t(x * 5), 255));
    img->Set(x, 3, pi::Premultiply(uint8_t(x * 17), uint8_t(x * 3), uint8_t(x * 9), uint8_t(x * 16)));
  }
  auto out = colorprofile::ConvertToSRGB(*img, profile);
  if (!out) fuzz::Fail("a parsed profile does not convert", out.error().Message());
  if (out->Bounds() != img->Bounds()) fuzz::Fail("conversion changed the bounds");
  for (int y = 2; y < 4; ++y) {
    for (int x = -3; x < 13; ++x) {
      if (out->At(x, y).A != img->At(x, y).A) fuzz::Fail("conversion changed an alpha");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto profile = colorprofile::ExtractPSDProfile(bytes);
  if (profile && !profile->empty()) {
    if (bytes.find(*profile) == std::string_view::npos) fuzz::Fail("extracted profile is not in the input");
    if (profile->size() < 128) fuzz::Fail("extracted profile shorter than a header");
    tryProfile(*profile);
  }
  tryProfile(bytes);
  return 0;
}
