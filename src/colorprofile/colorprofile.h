// ICC colour profiles of images: the profile a Photoshop document embeds and
// the conversion of an image's pixels through an RGB matrix/TRC profile to
// sRGB.
//
//   auto profile = ExtractPSDProfile(psdBytes);
//   if (profile && !profile->empty()) {
//     auto srgb = ConvertToSRGB(composite, *profile);   // on failure keep composite
//   }
//
// This module currently links a stand-in (colorprofile_standin.cpp) that
// finds no profile in any file; the converter proper replaces that file and
// keeps these two declarations.
//
// Thread safety: pure functions; call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/image/image.h"

namespace folivant::colorprofile {

// The ICC profile a PSD file carries (the data of image resource 1039), an
// empty text with no error when it has none, or an error for a malformed
// file ("invalid PSD header", "invalid PSD image resources length", ...).
[[nodiscard]] base::Result<std::string> ExtractPSDProfile(std::string_view psd);

// The image converted to sRGB through the profile: the same bounds, each
// pixel's alpha unchanged. Refuses profiles other than RGB matrix/TRC ones
// ("unsupported ICC color space or PCS", ...). The input is not changed.
[[nodiscard]] base::Result<platform::image::Image> ConvertToSRGB(const platform::image::Image& img,
                                                               std::string_view profile);

}  // namespace folivant::colorprofile
