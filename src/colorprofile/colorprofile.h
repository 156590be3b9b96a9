// ICC colour profiles of images: the profile a Photoshop document embeds and
// the conversion of an image's pixels through an RGB matrix/TRC profile to
// sRGB.
//
//   auto profile = ExtractPSDProfile(psdBytes);
//   if (profile && !profile->empty()) {
//     auto srgb = ConvertToSRGB(composite, *profile);   // on failure keep composite
//     if (!srgb) log(srgb.error());
//   }
//
// Only the matrix/TRC kind of RGB profile is understood: three colorants
// ("rXYZ", "gXYZ", "bXYZ") and three tone curves ("rTRC", "gTRC", "bTRC", as
// "curv" or "para" types 0 to 4). Grey, CMYK, Lab and lookup-table profiles
// are refused with an error, and the caller keeps its unconverted image. The
// conversion adapts from D50 to D65 with one fixed Bradford matrix; the
// profile's white point and adaptation tags are not read. Every number is
// plain IEEE double arithmetic, so results are the same on every machine.
//
// Thread safety: pure functions; call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/image/decode.h"
#include "platform/image/image.h"

namespace folivant::colorprofile {

// The image resource id under which a PSD stores its ICC profile.
inline constexpr int kPSDICCResourceID = 1039;
// The most entries a profile's tag table may declare.
inline constexpr uint32_t kMaxICCTags = 4096;

// The ICC profile a PSD file carries (exactly the data of the first image
// resource 1039, copied), an empty text with no error when it has none, or
// an error for a malformed file: "invalid PSD header", "invalid PSD color
// mode data length", "invalid PSD image resources length", "invalid PSD image
// resource", "invalid PSD image resource name", "invalid PSD image resource
// name padding", "invalid PSD image resource size", "invalid PSD image
// resource payload", "invalid PSD image resource payload padding" and
// "invalid PSD ICC profile" (a resource 1039 that is no profile). Every
// resource before the profile is checked, whatever its id.
[[nodiscard]] base::Result<std::string> ExtractPSDProfile(std::string_view psd);

// The image converted to sRGB through the profile: the same bounds, each
// pixel's alpha unchanged. Pixels are read un-premultiplied (from their
// 16-bit premultiplied form, as 8-bit straight colour), converted, and stored
// premultiplied again, since Image keeps premultiplied pixels: an opaque
// pixel comes out exactly as converted. Errors are those of the profile:
// "invalid ICC profile header", "invalid ICC profile size", "unsupported ICC
// color space or PCS", "invalid ICC tag table", "invalid ICC tag %q bounds",
// and "ICC rXYZ: %w" ... "ICC bTRC: %w" around "missing or invalid XYZ tag",
// "missing or truncated curve tag", "truncated sampled curve", "unsupported
// parametric curve type %d", "truncated parametric curve" or "unsupported ICC
// curve type %q". No image is returned on failure; the input is not changed.
[[nodiscard]] base::Result<platform::image::Image> ConvertToSRGB(const platform::image::Image& img,
                                                               std::string_view profile);

// The largest profile a picture file may carry (16 MiB; exactly this is
// accepted), inflated or joined from parts.
inline constexpr int64_t kMaxImageProfileBytes = 16 << 20;

// The ICC profile a picture file embeds: a PNG's iCCP chunk, a JPEG's APP2
// "ICC_PROFILE" segments joined in their order, a WebP's ICCP chunk. An
// empty text with no error when the file has none or is of another kind;
// an error when the container of the profile is damaged ("png: invalid
// iCCP chunk", "jpeg: ICC_PROFILE segments missing", ...) or what it holds
// is no profile ("...: invalid ICC profile").
[[nodiscard]] base::Result<std::string> ExtractImageProfile(std::string_view bytes);

// A decoded picture's pixels converted to sRGB through the profile its file
// embeds: an RGB matrix/TRC profile as ConvertToSRGB (the picture itself,
// unconverted, when the profile is sRGB's own), a grey profile through its
// "kTRC" curve (a CMYK picture's inks go through ConvertCMYKToSRGB, which
// reads them undecoded). Other colour spaces fail with "%q profiles are not
// supported" (the space's name, "CMYK"); a profile that cannot be read with the errors
// of ConvertToSRGB (or "ICC kTRC: %w").
[[nodiscard]] base::Result<platform::image::Image> ConvertPictureToSRGB(const platform::image::Image& img,
                                                                      std::string_view profile);

// A CMYK JPEG's inks (platform::image::DecodeJPEGInks) converted to sRGB
// through the CMYK profile the file embeds: its A2B0 table (else A2B1) of
// the lut16 or lut8 kind, into Lab or XYZ, then to sRGB as ConvertToSRGB
// does. An opaque picture of the same size. Errors: "invalid ICC profile
// header", "invalid ICC profile size", "unsupported ICC color space or
// PCS", "invalid ICC tag table", "invalid ICC tag %q bounds", "ICC A2B0:
// missing", "ICC A2B0: %w" around "unsupported lut type %q", "truncated lut
// tag", "the table does not take four inks to three outputs", "a grid of
// fewer than two points", "curve entries out of range"; "inks do not fill
// the picture".
[[nodiscard]] base::Result<platform::image::Image> ConvertCMYKToSRGB(const platform::image::CMYKSamples& inks,
                                                                   std::string_view profile);

// An sRGB ICC profile (version 2, matrix/TRC) of the program's own making.
const std::string& SRGBProfile();

// A linear component to its 8-bit sRGB value: clamped to 0..1, the sRGB
// transfer function (the linear branch up to 0.0031308), clamped again,
// times 255 rounded half away from zero.
uint8_t encodeSRGB(double v);

}  // namespace folivant::colorprofile
