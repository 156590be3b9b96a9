// Photoshop composites: the merged image of a PSD/PSB document, converted
// to sRGB with the profile the document embeds. Image elements draw them and
// the PDF import re-encodes them.
//
// Thread safety: pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/image/image.h"

namespace folivant::pdf {

// The two colour-profile operations colorManagePSD uses; the defaults are
// colorprofile's. Tests hand in doubles.
struct PSDColorOps {
  base::Result<std::string> (*extractProfile)(std::string_view psd);
  base::Result<platform::image::Image> (*convertToSRGB)(const platform::image::Image& img,
                                                        std::string_view profile);
};
PSDColorOps defaultPSDColorOps();

// The composite converted to sRGB with the document's embedded ICC profile;
// unchanged when it has none, the profile cannot be read or the conversion
// fails (that last case logs "[PSD] Embedded ICC conversion skipped: %v").
platform::image::Image colorManagePSD(std::string_view psd, const platform::image::Image& img,
                                      const PSDColorOps& ops = defaultPSDColorOps());

// The merged composite of a PSD/PSB, colour-managed. Errors: "PSD decode: %w",
// "PSD has no merged composite image".
[[nodiscard]] base::Result<platform::image::Image> decodePSDComposite(std::string_view psd);

}  // namespace folivant::pdf
