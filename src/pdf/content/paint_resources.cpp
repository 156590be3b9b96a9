/*
 * Reads the opacities and blend mode of one graphics-state dictionary into a record whose flags
 * tell a present entry from a default. No document is passed in, so a reference is not followed,
 * and the soft-mask fields keep their defaults.
 */
#include "pdf/content/paint_resources.h"

#include <algorithm>

namespace folivant::pdf {

using platform::pdf::Value;

namespace {

double directAlpha(const Value& v) {
  double d = 0;
  if (v.kind() == Value::Kind::Integer) d = static_cast<double>(v.AsInteger());
  if (v.kind() == Value::Kind::Real) d = v.AsReal();
  if (!(d > 0)) return 0;  // NaN too
  return std::min(d, 1.0);
}

std::string blendModeOf(const Value& v) {
  if (v.kind() != Value::Kind::Name) return "normal";
  const std::string& n = v.AsText();
  if (n == "Multiply") return "multiply";
  if (n == "Screen") return "screen";
  if (n == "Overlay") return "overlay";
  if (n == "Darken") return "darken";
  if (n == "Lighten") return "lighten";
  return "normal";
}

}  // namespace

extGStateInfo readExtGStateBasics(const Value& gs) {
  extGStateInfo info;
  // The flag follows the entry's presence, not its quality: a `ca` of 1.7 gives 1 and a name gives
  // 0, both flagged.
  if (const Value* ca = gs.Find("ca")) {
    info.FillAlpha = directAlpha(*ca);
    info.HasFillAlpha = true;
  }
  if (const Value* ca = gs.Find("CA")) {
    info.StrokeAlpha = directAlpha(*ca);
    info.HasStrokeAlpha = true;
  }
  if (const Value* bm = gs.Find("BM")) {
    info.BlendMode = blendModeOf(*bm);
    info.HasBlendMode = true;
  }
  return info;
}

}  // namespace folivant::pdf
