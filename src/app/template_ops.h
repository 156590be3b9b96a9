// Records of the template operations and the page previews, and the pixel
// box a preview is drawn into.
//
//   auto [w, h] = previewBox(1132, 210, 297);  // 800 × 1132
//
// Thread safety: plain values and a pure function.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "pdf/service/service.h"
#include "template/template.h"

namespace folivant::app {

// Long sides of the four previews, in pixels.
inline constexpr int kPreviewLongSide = 1132;
inline constexpr int kCatalogPreviewLongSide = 1600;
inline constexpr int kThumbnailLongSide = 640;

// The start of every preview answer; the PNG follows in standard base64.
inline constexpr std::string_view kPNGDataURLPrefix = "data:image/png;base64,";

// A template read from a file and the absolute path it came from.
struct OpenTemplateResult {
  tmpl::Template Template;  // "template"
  std::string Path;         // "path"
};

// The export preflight: both lists are always present (JSON [] when empty).
struct TemplatePreflightReport {
  std::vector<pdf::FontSubstitution> Fonts;         // "fonts"
  std::vector<pdf::ImageResolutionWarning> Images;  // "images"
};
nlohmann::ordered_json TemplatePreflightReportToJson(const TemplatePreflightReport& r);

// The pixel box of a page of widthMM × heightMM whose longer side gets
// `longSide` pixels (below 1: 1132). A page without a usable size (a side
// not above 0, or not finite) gets the upright A-series box. Sides are
// rounded half away from zero and never below 1.
std::pair<int, int> previewBox(int longSide, double widthMM, double heightMM);

// Whether a chosen path names a file extension: a "." after its last "/" or
// "\".
bool hasFileExtension(std::string_view path);

}  // namespace folivant::app
