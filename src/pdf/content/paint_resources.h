// The colour, shading, pattern and graphics-state resources the content
// interpreter paints with, reduced to what it needs. Colour spaces,
// shadings and patterns are declared here and filled by their readers;
// graphics-state dictionaries are read by `extractExtGStates`.
//
// Thread safety: plain values, read-only once built; pure functions.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/document.h"
#include "pdf/content/matrix.h"
#include "platform/pdf/document.h"

namespace folivant::pdf {

using PDFBox = std::array<double, 4>;
using RGBColor = std::array<double, 3>;

// One colour space: its component count and, when known, the conversion of
// that many components (in stream order) to sRGB.
struct colorSpaceInfo {
  int Components = 0;
  std::function<std::optional<RGBColor>(const std::vector<double>&)> ToRGB;
  // Each component's range as (min, max) pairs, where it is not 0 to 1
  // (Lab's L* 0-100 and its a* and b* ranges): what an image's samples and
  // an Indexed table's bytes are spread over. Empty for 0 to 1 throughout.
  std::vector<double> Ranges;
  // The family as the space names it ("DeviceRGB", "ICCBased", "Indexed",
  // "Separation", ...): how an image's samples in it are read.
  std::string Family;
};

// A page-space gradient: "linear" from (X0, Y0) to (X1, Y1), "radial"
// between the circles (X0, Y0, R0) and (X1, Y1, R1).
struct VectorGradient {
  std::string Type;
  double X0 = 0, Y0 = 0, R0 = 0, X1 = 0, Y1 = 0, R1 = 0;
  std::vector<document::GradientStop> Stops;
};

// A shading in its own space: the gradient type, its coordinates as the
// shading dictionary gives them, its stops and its optional bounding box.
struct shadingInfo {
  std::string Type;
  std::vector<double> Coords;
  std::vector<document::GradientStop> Stops;
  std::optional<PDFBox> Bounds;
};

// A pattern: a shading pattern (Shading) or a tiling pattern reduced to
// one colour (HasColor).
struct patternInfo {
  std::shared_ptr<const shadingInfo> Shading;
  PDFMatrix Matrix = {1, 0, 0, 1, 0, 0};
  RGBColor Color{};
  bool HasColor = false;
};

// One graphics-state parameter dictionary; each value applies only when
// its flag is set.
struct extGStateInfo {
  double FillAlpha = 1;
  bool HasFillAlpha = false;
  double StrokeAlpha = 1;
  bool HasStrokeAlpha = false;
  std::string BlendMode = "normal";
  bool HasBlendMode = false;
  double SoftMaskAlpha = 1;
  bool HasSoftMask = false;
  int64_t SoftMaskImageObj = 0;
  bool HasSoftMaskEntry = false;
  // How exactly the soft mask is carried. A mask of one constant value is
  // carried by SoftMaskAlpha; a mask of one gradient over its whole group
  // also by SoftMaskGradient (in the group's space, each stop's alpha the
  // mask's value there), which a fill can take as its stops' opacity. Any
  // other mask (and one that could not be measured at all, which sets no
  // other soft-mask field) is SoftMaskLost: what is painted under it is
  // counted as a discarded soft mask.
  std::shared_ptr<const VectorGradient> SoftMaskGradient;
  bool SoftMaskLost = false;
};

using ColorSpaceMap = std::map<std::string, colorSpaceInfo, std::less<>>;
using ShadingMap = std::map<std::string, shadingInfo, std::less<>>;
using PatternMap = std::map<std::string, patternInfo, std::less<>>;
using ExtGStateMap = std::map<std::string, extGStateInfo, std::less<>>;

// The opacities and blend mode of one graphics-state dictionary ("ca" and
// "CA" numbers given directly, clamped to 0..1, anything else 0; "BM" one
// of the five named modes, any other value "normal").
extGStateInfo readExtGStateBasics(const platform::pdf::Value& gs);

// The "ExtGState" and "Pattern" tables are read by the import
// (pdf/import/paint_masks.h): their soft masks and tiles are measured by
// running content through its interpreter.

}  // namespace folivant::pdf
