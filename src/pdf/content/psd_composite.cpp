// Photoshop composites, converted to sRGB with the profile the document
// embeds (see psd_composite.h).
#include "pdf/content/psd_composite.h"

#include "colorprofile/colorprofile.h"
#include "pdf/content/debug_log.h"
#include "platform/image/decode.h"

namespace folivant::pdf {

namespace pi = platform::image;

PSDColorOps defaultPSDColorOps() { return {colorprofile::ExtractPSDProfile, colorprofile::ConvertToSRGB}; }

// Reading the profile and converting can each fail, and either way the caller still gets a usable
// picture: `img` as it came in.
pi::Image colorManagePSD(std::string_view psd, const pi::Image& img, const PSDColorOps& ops) {
  auto profile = ops.extractProfile(psd);
  if (!profile || profile->empty()) return img;
  auto converted = ops.convertToSRGB(img, *profile);
  if (!converted) {
    DebugLog("[PSD] Embedded ICC conversion skipped: %v", converted.error());
    return img;
  }
  // The result holds the image, so without the explicit move returning it would copy the pixels.
  return std::move(*converted);
}

base::Result<pi::Image> decodePSDComposite(std::string_view psd) {
  auto doc = pi::DecodePSDDocument(psd);
  if (!doc) return base::Unexpected(base::Errorf("PSD decode: %w", doc.error()));
  // A file can decode well and still carry no merged image, so this is checked before the
  // dereference below.
  if (!doc->composite) return base::Unexpected(base::Error("PSD has no merged composite image"));
  return colorManagePSD(psd, *doc->composite);
}

}  // namespace folivant::pdf
