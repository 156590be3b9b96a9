// The print-resolution check: which image elements of a template will print
// below a target resolution, judged from image headers only.
//
//   auto findings = CheckImageResolution(&tmpl, 300);
//   for (const auto& f : findings) ... f.Level, f.Message ...
//
// Each visible image element is judged on its stored pixel size and its box
// (orientation, fit and rotation are not taken into account). Findings come
// sorted by effective resolution, ascending and stable, so the "info"
// findings (resolution unknown: a bound image, an unreadable header) lead.
//
// Thread safety: pure; reads the template only.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <utility>
#include <vector>

#include "models/element.h"

namespace folivant::tmpl {
struct Template;
}

namespace folivant::pdf {

inline constexpr double kDefaultTargetDPI = 300;
inline constexpr double kErrorDPI = 150;

// "info", "warn" or "error".
using ImageWarningLevel = std::string;

struct ImageResolutionWarning {
  int PageIndex = 0;
  std::string ElementID;
  std::string ElementName;
  ImageWarningLevel Level;
  int PixelWidth = 0;
  int PixelHeight = 0;
  double PlacedWidth = 0;
  double PlacedHeight = 0;
  double EffectiveDPI = 0;
  double TargetDPI = 0;
  std::string Message;
};

// The findings as a compact JSON array of objects whose keys ("pageIndex",
// "elementId", "elementName", "level", "pixelWidth", "pixelHeight",
// "placedWidth", "placedHeight", "effectiveDpi", "targetDpi", "message") are
// always present, in that order.
std::string ImageResolutionWarningsJSON(const std::vector<ImageResolutionWarning>& ws);
// The same as a JSON value, which ImageResolutionWarningsJSON writes as text.
nlohmann::ordered_json ImageResolutionWarningsToJson(const std::vector<ImageResolutionWarning>& ws);

// min of the horizontal and vertical pixels per inch of the box; not ok when
// any input is 0 or negative.
std::pair<double, bool> effectiveDPI(double pixelWidth, double pixelHeight, double widthMM, double heightMM);

// The finding for one image element (target already resolved), if any.
std::pair<ImageResolutionWarning, bool> checkElementResolution(const models::Element& element, int pageIndex,
                                                               double targetDPI);

// The findings of a template (none for a null template); a target of 0 or
// less means 300.
std::vector<ImageResolutionWarning> CheckImageResolution(const tmpl::Template* t, double targetDPI);

}  // namespace folivant::pdf
