// Gradients as shading patterns.
//
// A linear gradient is an axial shading (type 2), a radial one a radial
// shading (type 3), both in DeviceRGB, extended at both ends, their colours
// given by one type 2 function per pair of neighbouring stops, stitched at
// the stops' offsets by a type 3 function unless the two stops lie at 0
// and 1. Stops a sliver apart (how the stop lists draw stops sharing an
// offset) are a hard step, the later colour from the step on. A gradient
// of more than a few ramps is painted in parts, one shading each (see
// gradientParts), so that viewers sampling a shading's colours at a fixed
// count keep every ramp.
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

#include <cmath>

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

// Stops closer than this make a hard step: their interval is left out and
// the intervals on either side meet at the first of them. The stop lists
// draw a step as two stops a sliver apart; as an interval of its own the
// sliver's ramp would rest on bounds written to a few decimals only.
constexpr double kStepWidth = 2e-6;

// Ramps at most in one shading of a gradient painted in parts.
constexpr size_t kMaxShadedRamps = 8;

// The function over a stop list, made of one type 2 function per interval,
// stitched at the stops' offsets by a type 3 function (a type 2 function
// alone takes its input unscaled, so it serves only an interval from 0 to
// 1). Beyond the first and last offset the function's input is clipped to
// its domain, so the end colours hold there.
template <class Interval>
Dict stitchedFunction(const std::vector<Stop>& s, const Interval& interval) {
  if (s.size() < 2) return Dict{};
  struct piece {
    double lo, hi;
    RGBA a, b;
  };
  std::vector<piece> pieces;
  const size_t last = s.size() - 1;
  for (size_t i = 0; i < last; ++i) {
    const double lo = s[i].Offset, hi = s[i + 1].Offset;
    if (hi - lo >= kStepWidth) {
      pieces.push_back({lo, hi, s[i].Color, s[i + 1].Color});
      continue;
    }
    // A step before any ramp: the first colour holds up to it; at 0 the
    // sliver itself stays, so that the first colour pads below 0.
    if (pieces.empty()) {
      pieces.push_back(lo >= kStepWidth ? piece{0, lo, s[0].Color, s[0].Color}
                                        : piece{lo, hi, s[i].Color, s[i + 1].Color});
    }
    // A step after the last ramp: the last colour holds from it on; at 1
    // the sliver stays, so that the last colour pads beyond 1.
    if (i + 1 == last) {
      pieces.push_back(lo <= 1 - kStepWidth ? piece{lo, 1, s[last].Color, s[last].Color}
                                            : piece{lo, hi, s[i].Color, s[i + 1].Color});
    }
  }
  if (pieces.empty()) {
    // Stops crowded at one end: a single colour.
    const RGBA c = s.front().Offset < 0.5 ? s.back().Color : s.front().Color;
    return interval(c, c);
  }
  if (pieces.size() == 1 && pieces[0].lo == 0 && pieces[0].hi == 1) return interval(pieces[0].a, pieces[0].b);
  Array bounds, encode, functions;
  for (size_t i = 0; i < pieces.size(); ++i) {
    functions.Add(interval(pieces[i].a, pieces[i].b));
    encode.Add(Real{0}).Add(Real{1});
    // Where a step was left out the later colour starts at the step.
    if (i > 0) bounds.Add(Real{pieces[i - 1].hi});
  }
  Dict f;
  f.Set("FunctionType", 3);
  f.Set("Domain", Reals({pieces.front().lo, pieces.back().hi}));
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
Dict shadingOf(const Gradient& g, const char* colorSpace, const Interval& interval, bool extendEnd = true) {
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
    shading.Set("Extend", Array{{Value(true), Value(extendEnd)}});
  }
  return shading;
}

}  // namespace

std::vector<std::shared_ptr<Gradient>> gradientParts(const Gradient& g) {
  const Grad* stops = stopsOf(g);
  if (stops == nullptr || stopsDifferInAlpha(g)) return {};
  const std::vector<Stop>& s = stops->Stops();
  // The stops where a part may end: each one opening a ramp, so that no
  // step is split.
  std::vector<size_t> ends;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i + 1].Offset - s[i].Offset >= kStepWidth) ends.push_back(i);
  }
  if (ends.size() <= kMaxShadedRamps) return {};
  const auto* lin = dynamic_cast<const LinearGradient*>(&g);
  const auto* rad = dynamic_cast<const RadialGradient*>(&g);
  // Painting each part over all it reaches needs every point on one
  // circle only: circles growing, each inside the next.
  if (rad != nullptr && !(std::hypot(rad->C1().X - rad->C0().X, rad->C1().Y - rad->C0().Y) < rad->R1() - rad->R0())) {
    return {};
  }
  std::vector<std::pair<size_t, size_t>> ranges;  // first and last stop of each part
  size_t first = 0;
  for (size_t k = kMaxShadedRamps; k < ends.size(); k += kMaxShadedRamps) {
    ranges.emplace_back(first, ends[k]);
    first = ends[k];
  }
  ranges.emplace_back(first, s.size() - 1);
  std::vector<std::shared_ptr<Gradient>> parts;
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    const double a = s[it->first].Offset, b = s[it->second].Offset;
    // The part's stops spread over its own range from 0 to 1, its
    // geometry the part of the whole gradient's that range covers.
    Grad part;
    for (size_t i = it->first; i <= it->second; ++i) part.Add((s[i].Offset - a) / (b - a), s[i].Color);
    if (lin != nullptr) {
      const Point d = lin->End().Sub(lin->Start());
      parts.push_back(part.ToLinear({lin->Start().X + d.X * a, lin->Start().Y + d.Y * a},
                                    {lin->Start().X + d.X * b, lin->Start().Y + d.Y * b}));
    } else {
      const Point d = rad->C1().Sub(rad->C0());
      const double dr = rad->R1() - rad->R0();
      parts.push_back(part.ToRadial({rad->C0().X + d.X * a, rad->C0().Y + d.Y * a}, rad->R0() + dr * a,
                                    {rad->C0().X + d.X * b, rad->C0().Y + d.Y * b}, rad->R0() + dr * b));
    }
  }
  return parts;
}

Dict patternGradFunction(const std::vector<Stop>& s) { return stitchedFunction(s, patternStopFunction); }

std::string pdfPageWriter::getPattern(const Gradient& g, const Matrix& m) {
  const double k = kPointsPerMM;
  Dict shading = stopsDifferInAlpha(g) ? shadingOf(g, "DeviceRGB", maskedStopFunction)
                                       : shadingOf(g, "DeviceRGB", patternStopFunction, shadeToEnd);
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
