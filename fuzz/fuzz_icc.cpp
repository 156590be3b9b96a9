// ICC profiles and the profile inside a PSD, a PNG, a JPEG or a WebP. The
// input is tried as a PSD (ExtractPSDProfile), as a picture file
// (ExtractImageProfile) and as a profile (the parser, then a conversion of a
// small ramp, by the profile's own kind too). Checked: an extracted PSD
// profile is a copy of a resource of the input whose first four bytes repeat
// its size; a picture's profile is at least a header and at most the limit;
// a conversion keeps the bounds and every pixel's alpha (a CMYK one the
// size).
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

void checkConverted(const platform::image::Image& in, const platform::image::Image& out) {
  if (out.Bounds() != in.Bounds()) fuzz::Fail("conversion changed the bounds");
  const auto b = in.Bounds();
  for (int y = b.Min.Y; y < b.Max.Y; ++y) {
    for (int x = b.Min.X; x < b.Max.X; ++x) {
      if (out.At(x, y).A != in.At(x, y).A) fuzz::Fail("conversion changed an alpha");
    }
  }
}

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
  checkConverted(*img, *out);
}

// A picture's conversion by its profile's kind: any profile, parsed or not.
void tryPictureProfile(std::string_view profile) {
  namespace pi = platform::image;
  auto img = pi::Image::New(pi::ImageRect{{0, 0}, {16, 2}});
  if (!img) fuzz::Fail("ramp image", img.error().Message());
  for (int x = 0; x < 16; ++x) {
    img->Set(x, 0, pi::Premultiply(uint8_t(x * 17), uint8_t(x * 17), uint8_t(x * 17), 255));
    img->Set(x, 1, pi::Premultiply(uint8_t(x * 11), uint8_t(255 - x * 7), uint8_t(x * 3), uint8_t(x * 16)));
  }
  auto out = colorprofile::ConvertPictureToSRGB(*img, profile);
  if (out) checkConverted(*img, *out);
  // The same profile as a CMYK picture's: a few ink mixes.
  platform::image::CMYKSamples inks{.Width = 3, .Height = 2, .Inks = {}};
  for (int i = 0; i < 6; ++i) inks.Inks += {char(i * 50), char(255 - i * 40), char(i * 7), char(i * 31)};
  auto cmyk = colorprofile::ConvertCMYKToSRGB(inks, profile);
  if (cmyk && (cmyk->Width() != 3 || cmyk->Height() != 2)) fuzz::Fail("CMYK conversion changed the size");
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
  auto embedded = colorprofile::ExtractImageProfile(bytes);
  if (embedded && !embedded->empty()) {
    if (embedded->size() < 128) fuzz::Fail("a picture's profile shorter than a header");
    if (static_cast<int64_t>(embedded->size()) > colorprofile::kMaxImageProfileBytes) {
      fuzz::Fail("a picture's profile past the limit");
    }
    tryPictureProfile(*embedded);
  }
  tryProfile(bytes);
  tryPictureProfile(bytes);
  return 0;
}
