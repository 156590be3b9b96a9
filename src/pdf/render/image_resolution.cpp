/*
 * Judges how sharply placed images will print by dividing stored pixels by the box size in inches.
 * CheckImageResolution walks the pages, hands each visible image element to checkElementResolution
 * and sorts what comes back. That function settles bound and unreadable images first, then
 * compares the figure from effectiveDPI with the target. The JSON functions turn the finished list
 * into a value or text.
 */
#include "pdf/render/image_resolution.h"

#include <algorithm>
#include <cmath>

#include "base/fmt.h"
#include "base/json_value.h"
#include "base/utf8.h"
#include "pdf/render/image_paths.h"
#include "platform/image/decode.h"
#include "template/template.h"

namespace folivant::pdf {

std::string ImageResolutionWarningsJSON(const std::vector<ImageResolutionWarning>& ws) {
  return base::JsonCompact(ImageResolutionWarningsToJson(ws));
}

base::Json ImageResolutionWarningsToJson(const std::vector<ImageResolutionWarning>& ws) {
  base::Json all = base::Json::array();
  for (const ImageResolutionWarning& w : ws) {
    base::Json j = base::Json::object();
    j["pageIndex"] = w.PageIndex;
    j["elementId"] = w.ElementID;
    j["elementName"] = w.ElementName;
    j["level"] = w.Level;
    j["pixelWidth"] = w.PixelWidth;
    j["pixelHeight"] = w.PixelHeight;
    j["placedWidth"] = w.PlacedWidth;
    j["placedHeight"] = w.PlacedHeight;
    j["effectiveDpi"] = w.EffectiveDPI;
    j["targetDpi"] = w.TargetDPI;
    j["message"] = w.Message;
    all.push_back(std::move(j));
  }
  return all;
}

// The weaker axis decides: 1000 × 800 px in a 100 × 100 mm box gives 254 across and 203.2 down, so
// 203.2. The negated comparisons also turn away NaN.
std::pair<double, bool> effectiveDPI(double pixelWidth, double pixelHeight, double widthMM, double heightMM) {
  if (!(pixelWidth > 0) || !(pixelHeight > 0) || !(widthMM > 0) || !(heightMM > 0)) return {0, false};
  return {std::min(pixelWidth / (widthMM / 25.4), pixelHeight / (heightMM / 25.4)), true};
}

// The bool tells whether there is a finding; the record may be partly filled even when it is
// false.
std::pair<ImageResolutionWarning, bool> checkElementResolution(const models::Element& element, int pageIndex,
                                                               double targetDPI) {
  ImageResolutionWarning w;
  w.PageIndex = pageIndex;
  w.ElementID = element.ID;
  w.ElementName = element.Name;
  w.PlacedWidth = element.Size.Width;
  w.PlacedHeight = element.Size.Height;
  w.TargetDPI = targetDPI;
  // Tested before the source, so a bound element is reported even with an empty source, and its
  // pixel size and resolution stay 0.
  if (element.Binding && !base::TrimSpace(element.Binding->Field).empty()) {
    w.Level = "info";
    w.Message = "image resolution depends on the bound merge record; check source images before printing";
    return {w, true};
  }
  if (base::TrimSpace(element.Source).empty()) return {w, false};
  auto url = parseDataURL(element.Source);
  if (!url || url->mediaType == kSVGMediaType) return {w, false};
  auto cfg = platform::image::DecodeConfig(url->bytes);
  if (!cfg) {
    w.Level = "info";
    w.Message = "image could not be decoded, so its print resolution is unknown";
    return {w, true};
  }
  w.PixelWidth = cfg->Width;
  w.PixelHeight = cfg->Height;
  const auto [dpi, ok] = effectiveDPI(cfg->Width, cfg->Height, element.Size.Width, element.Size.Height);
  if (!ok) return {w, false};
  // Only the reported figure is rounded. The level is chosen from the exact value, so 149.6 is an
  // "error" although its message says 150.
  w.EffectiveDPI = std::round(dpi);  // halves away from zero
  if (dpi >= targetDPI) return {w, false};
  w.Level = dpi < kErrorDPI ? "error" : "warn";
  w.Message = base::Sprintf("%dx%dpx placed at %.1fx%.1fmm prints at %.0f DPI, below the %.0f DPI target",
                            w.PixelWidth, w.PixelHeight, w.PlacedWidth, w.PlacedHeight, w.EffectiveDPI, targetDPI);
  return {w, true};
}

std::vector<ImageResolutionWarning> CheckImageResolution(const tmpl::Template* t, double targetDPI) {
  std::vector<ImageResolutionWarning> out;
  if (t == nullptr) return out;
  // Written as a negation so that NaN also falls back to the default.
  if (!(targetDPI > 0)) targetDPI = kDefaultTargetDPI;
  for (size_t p = 0; p < t->Pages.size(); ++p) {
    for (const models::Element& e : t->Pages[p].Elements) {
      if (e.Type != "image" || !e.Visible) continue;
      auto [w, found] = checkElementResolution(e, static_cast<int>(p), targetDPI);
      if (found) out.push_back(std::move(w));
    }
  }
  // Findings of unknown resolution hold 0 and therefore come first; stability keeps equal ones in
  // page and element order.
  std::stable_sort(out.begin(), out.end(), [](const ImageResolutionWarning& a, const ImageResolutionWarning& b) {
    return a.EffectiveDPI < b.EffectiveDPI;
  });
  return out;
}

}  // namespace folivant::pdf
