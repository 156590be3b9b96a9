// Gradients as shading patterns.
//
// A linear gradient is an axial shading (type 2), a radial one a radial
// shading (type 3), both in DeviceRGB, extended at both ends, their colours
// given by one type 2 function per pair of neighbouring stops (stitched by
// a type 3 function when there are more than two stops).
//
// Pattern space is tied to default user space (points), not to the current
// transformation: the coordinates are converted to points and the pattern
// matrix carries the view's linear part with its translation in points.
// Inside a group's form it is tied to the form's space, which is the page's
// millimetre space: there the matrix also takes the points back to
// millimetres.
#include "canvas/pdfwriter/page_writer.h"

namespace folivant::canvas::pdfwriter {
namespace {

Array colorArray(RGBA c) {
  const auto [r, g, b] = unpremultiply(c);
  return Reals({r, g, b});
}

}  // namespace

Paint normalizePaint(const Paint& p) {
  if (p.Pattern || !p.Gradient) return p;
  const Grad* stops = dynamic_cast<const LinearGradient*>(p.Gradient.get());
  if (stops == nullptr) stops = dynamic_cast<const RadialGradient*>(p.Gradient.get());
  if (stops == nullptr || stops->Len() == 0) return Paint{};
  if (stops->Len() == 1) return Paint::FromColor(stops->Stops()[0].Color);
  return p;
}

Dict patternStopFunction(RGBA c0, RGBA c1) {
  Dict f;
  f.Set("FunctionType", 2);
  f.Set("Domain", Reals({0, 1}));
  f.Set("N", 1);
  f.Set("C0", colorArray(c0));
  f.Set("C1", colorArray(c1));
  return f;
}

Dict patternGradFunction(const std::vector<Stop>& s) {
  if (s.size() < 2) return Dict{};
  if (s.size() == 2) {
    Dict f = patternStopFunction(s[0].Color, s[1].Color);
    f.Set("Domain", Reals({s[0].Offset, s[1].Offset}));
    return f;
  }
  Array bounds, encode, functions;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    functions.Add(patternStopFunction(s[i].Color, s[i + 1].Color));
    encode.Add(Real{0}).Add(Real{1});
    if (i > 0) bounds.Add(Real{s[i].Offset});
  }
  Dict f;
  f.Set("FunctionType", 3);
  f.Set("Domain", Reals({s.front().Offset, s.back().Offset}));
  f.Set("Bounds", std::move(bounds));
  f.Set("Encode", std::move(encode));
  f.Set("Functions", std::move(functions));
  return f;
}

std::string pdfPageWriter::getPattern(const Gradient& g, const Matrix& m) {
  const double k = kPointsPerMM;
  Dict shading;
  shading.Set("ColorSpace", Name{"DeviceRGB"});
  const Grad* stops = nullptr;
  if (const auto* lin = dynamic_cast<const LinearGradient*>(&g)) {
    shading.Set("ShadingType", 2);
    shading.Set("Coords", Reals({lin->Start().X * k, lin->Start().Y * k, lin->End().X * k,
                                 lin->End().Y * k}));
    stops = lin;
  } else if (const auto* rad = dynamic_cast<const RadialGradient*>(&g)) {
    shading.Set("ShadingType", 3);
    shading.Set("Coords", Reals({rad->C0().X * k, rad->C0().Y * k, rad->R0() * k,
                                 rad->C1().X * k, rad->C1().Y * k, rad->R1() * k}));
    stops = rad;
  }
  if (stops != nullptr) {
    shading.Set("Function", patternGradFunction(stops->Stops()));
    shading.Set("Extend", Array{{Value(true), Value(true)}});
  }
  Dict pattern;
  pattern.Set("PatternType", 2);
  pattern.Set("Shading", std::move(shading));
  if (InGroup()) {
    pattern.Set("Matrix", Reals({m[0][0] / k, m[1][0] / k, m[0][1] / k, m[1][1] / k, m[0][2], m[1][2]}));
  } else {
    pattern.Set("Matrix", Reals({m[0][0], m[1][0], m[0][1], m[1][1], m[0][2] * k, m[1][2] * k}));
  }

  if (resources.Find("Pattern") == nullptr) resources.Set("Pattern", Dict{});
  Dict& patterns = *resources.Find("Pattern")->As<Dict>();
  for (const auto& [name, existing] : patterns.entries) {
    const Dict* d = existing.As<Dict>();
    if (d != nullptr && *d == pattern) return name;
  }
  std::string name = "P" + std::to_string(patterns.entries.size());
  patterns.Set(name, std::move(pattern));
  return name;
}

}  // namespace folivant::canvas::pdfwriter
