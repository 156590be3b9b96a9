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
//
// A gradient whose stops differ in opacity is painted opaque under a soft
// mask: a luminosity group over the page whose content is the same shading
// in gray, each stop's gray its opacity. The colour shading then takes a
// transparent stop's colour from its neighbour in each interval, as the
// rasteriser's premultiplied mixing shows it (a transparent stop has no
// colour of its own). The mask stays in force until the next paint, image
// or group, which end it with the state "SM" (no mask).
#include "canvas/pdfwriter/page_writer.h"

#include "canvas/geom/format.h"
#include "canvas/pdfwriter/file_writer.h"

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

namespace {

// The function over a stop list, made of one type 2 function per interval.
template <class Interval>
Dict stitchedFunction(const std::vector<Stop>& s, const Interval& interval) {
  if (s.size() < 2) return Dict{};
  if (s.size() == 2) {
    Dict f = interval(s[0].Color, s[1].Color);
    f.Set("Domain", Reals({s[0].Offset, s[1].Offset}));
    return f;
  }
  Array bounds, encode, functions;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    functions.Add(interval(s[i].Color, s[i + 1].Color));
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

// The colours of a masked interval: a transparent end takes the other's.
Dict maskedStopFunction(RGBA c0, RGBA c1) {
  if (c0.A == 0) c0 = c1;
  if (c1.A == 0) c1 = c0;
  return patternStopFunction(c0, c1);
}

// The opacities of an interval, in gray.
Dict alphaStopFunction(RGBA c0, RGBA c1) {
  Dict f;
  f.Set("FunctionType", 2);
  f.Set("Domain", Reals({0, 1}));
  f.Set("N", 1);
  f.Set("C0", Reals({c0.A / 255.0}));
  f.Set("C1", Reals({c1.A / 255.0}));
  return f;
}

const Grad* stopsOf(const Gradient& g) {
  if (const auto* lin = dynamic_cast<const LinearGradient*>(&g)) return lin;
  return dynamic_cast<const RadialGradient*>(&g);
}

// The shading of g in points, its colours from the stops through interval.
template <class Interval>
Dict shadingOf(const Gradient& g, const char* colorSpace, const Interval& interval) {
  const double k = kPointsPerMM;
  Dict shading;
  shading.Set("ColorSpace", Name{colorSpace});
  if (const auto* lin = dynamic_cast<const LinearGradient*>(&g)) {
    shading.Set("ShadingType", 2);
    shading.Set("Coords", Reals({lin->Start().X * k, lin->Start().Y * k, lin->End().X * k,
                                 lin->End().Y * k}));
  } else if (const auto* rad = dynamic_cast<const RadialGradient*>(&g)) {
    shading.Set("ShadingType", 3);
    shading.Set("Coords", Reals({rad->C0().X * k, rad->C0().Y * k, rad->R0() * k,
                                 rad->C1().X * k, rad->C1().Y * k, rad->R1() * k}));
  }
  if (const Grad* stops = stopsOf(g)) {
    shading.Set("Function", stitchedFunction(stops->Stops(), interval));
    shading.Set("Extend", Array{{Value(true), Value(true)}});
  }
  return shading;
}

}  // namespace

Dict patternGradFunction(const std::vector<Stop>& s) { return stitchedFunction(s, patternStopFunction); }

std::string pdfPageWriter::getPattern(const Gradient& g, const Matrix& m) {
  const double k = kPointsPerMM;
  Dict shading = stopsDifferInAlpha(g) ? shadingOf(g, "DeviceRGB", maskedStopFunction)
                                       : shadingOf(g, "DeviceRGB", patternStopFunction);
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

std::string pdfPageWriter::getMask(const Gradient& g, const Matrix& m) {
  // The mask's space is the one in force where its state is set: the
  // page's millimetres, in a group's form as on the page. The shading is
  // in points, taken back to millimetres with the view.
  const double k = kPointsPerMM;
  maskForm f;
  f.shading = shadingOf(g, "DeviceGray", alphaStopFunction);
  for (double v : {m[0][0] / k, m[1][0] / k, m[0][1] / k, m[1][1] / k, m[0][2], m[1][2]}) {
    f.content += ' ';
    AppendDec(f.content, v);
  }
  f.content = "q" + f.content + " cm /Sh0 sh Q";
  for (size_t i = 0; i < masks.size(); ++i) {
    if (masks[i] == f) return "M" + std::to_string(i);
  }
  masks.push_back(std::move(f));
  return "M" + std::to_string(masks.size() - 1);
}

void pdfPageWriter::clearMask() {
  if (mask.empty()) return;
  if (resources.Find("ExtGState") == nullptr) resources.Set("ExtGState", Dict{});
  Dict& states = *resources.Find("ExtGState")->As<Dict>();
  if (states.Find("SM") == nullptr) {
    Dict none;
    none.Set("SMask", Name{"None"});
    states.Set("SM", std::move(none));
  }
  put(" /SM gs");
  mask.clear();
}

void pdfPageWriter::writeMasks() {
  if (masks.empty()) return;
  if (resources.Find("ExtGState") == nullptr) resources.Set("ExtGState", Dict{});
  Dict group;
  group.Set("Type", Name{"Group"});
  group.Set("S", Name{"Transparency"});
  group.Set("CS", Name{"DeviceGray"});
  for (size_t i = 0; i < masks.size(); ++i) {
    Stream s;
    s.dict.Set("Type", Name{"XObject"});
    s.dict.Set("Subtype", Name{"Form"});
    s.dict.Set("BBox", Reals({0, 0, width, height}));
    s.dict.Set("Group", Dict(group));
    Dict shadings;
    shadings.Set("Sh0", std::move(masks[i].shading));
    Dict res;
    res.Set("Shading", std::move(shadings));
    s.dict.Set("Resources", std::move(res));
    if (pdf->compress) s.dict.Set("Filter", Filter{"FlateDecode"});
    s.data = std::move(masks[i].content);
    const int64_t num = pdf->writeObject(std::move(s));
    Dict smask;
    smask.Set("Type", Name{"Mask"});
    smask.Set("S", Name{"Luminosity"});
    smask.Set("G", Ref{num});
    Dict state;
    state.Set("SMask", std::move(smask));
    resources.Find("ExtGState")->As<Dict>()->Set("M" + std::to_string(i), std::move(state));
  }
  masks.clear();
}

}  // namespace folivant::canvas::pdfwriter
