// fvdev icc: the ICC profile of a PSD and the conversion of pixels to sRGB.
#include <charconv>
#include <iostream>
#include <string>

#include "base/files.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "colorprofile/colorprofile.h"
#include "fvdev.h"
#include "platform/image/decode.h"
#include "platform/image/png_encoder.h"

namespace folivant {
namespace {

namespace pi = platform::image;

// Files given to these operations are read whole, at most this large.
constexpr uint64_t kMaxInputBytes = uint64_t{512} << 20;

// from_chars accepts neither leading white space nor a plus sign, and the pointer check rejects
// trailing characters: "12a" yields 12 but stops at the a, so it fails. An empty text fails
// through ec, and "256" through the range test.
base::Result<int> level(const std::string& text) {
  int v = -1;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || v < 0 || v > 255) {
    return base::Unexpected(base::Errorf("invalid level %q (0..255)", text));
  }
  return v;
}

}  // namespace

FVDEV_OPERATION(icc, psd_profile, "FILE: the ICC profile bytes a PSD embeds (nothing when none)") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string psd, base::ReadFileLimit(args[0], kMaxInputBytes));
  FV_ASSIGN_OR_RETURN(std::string profile, colorprofile::ExtractPSDProfile(psd));
  // The profile is binary, so it is written by length and without a newline; redirected output is
  // then exactly the embedded bytes.
  out.write(profile.data(), static_cast<std::streamsize>(profile.size()));
  return base::Ok();
}

FVDEV_OPERATION(icc, rgb, "PROFILE R G B [A]: \"R G B A\" of one straight 8-bit pixel converted to sRGB") {
  if (args.size() != 4 && args.size() != 5) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string profile, base::ReadFileLimit(args[0], kMaxInputBytes));
  // Alpha starts at 255, so a call without A describes an opaque pixel.
  int v[4] = {0, 0, 0, 255};
  for (size_t i = 1; i < args.size(); ++i) {
    // Argument 0 is the profile, so argument i fills slot i - 1: "P 10 20 30" leaves v as 10, 20,
    // 30, 255.
    FV_ASSIGN_OR_RETURN(v[i - 1], level(args[i]));
  }
  FV_ASSIGN_OR_RETURN(pi::Image img, pi::Image::New(1, 1));
  // The conversion works on premultiplied pixels, so the straight values are premultiplied here
  // and divided out again afterwards. With A = 0 the colour is multiplied away and cannot come
  // back.
  img.Set(0, 0, pi::Premultiply(uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3])));
  FV_ASSIGN_OR_RETURN(pi::Image srgb, colorprofile::ConvertToSRGB(img, profile));
  const pi::Pixel p = pi::Unpremultiply(srgb.At(0, 0));
  // The int casts make the stream print decimal numbers; a uint8_t would come out as a character.
  out << int(p.R) << " " << int(p.G) << " " << int(p.B) << " " << int(p.A) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(icc, convert, "PROFILE IN OUT.png: IN's pixels converted to sRGB, written as PNG; {\"width\",\"height\"}") {
  if (args.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string profile, base::ReadFileLimit(args[0], kMaxInputBytes));
  FV_ASSIGN_OR_RETURN(std::string data, base::ReadFileLimit(args[1], kMaxInputBytes));
  FV_ASSIGN_OR_RETURN(pi::Image img, pi::Decode(data));
  FV_ASSIGN_OR_RETURN(pi::Image srgb, colorprofile::ConvertToSRGB(img, profile));
  FV_ASSIGN_OR_RETURN(std::string png, pi::EncodePNG(srgb));
  // The PNG is complete in memory by now, so a failed read, decode or conversion leaves OUT.png
  // untouched.
  FV_TRY(base::WriteFileAtomic(args[2], png));
  out << "{\"width\":" << srgb.Width() << ",\"height\":" << srgb.Height() << "}\n";
  return base::Ok();
}

FVDEV_OPERATION(icc, encode, "V: the 8-bit sRGB value of a linear component") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double v, base::ParseFloat(args[0]));
  out << int(colorprofile::encodeSRGB(v)) << "\n";
  return base::Ok();
}

}  // namespace folivant
