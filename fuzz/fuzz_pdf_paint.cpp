// Outside PDF files through the paint resources of their first page:
// colour spaces (evaluated on a few component lists), PDF functions,
// shadings (function-based and mesh ones sampled and fitted), graphics
// states with soft masks, and tiling and shading patterns. Promises kept:
// shading stops ascend within 0..1 with sRGB colours within 0..1, at most
// nine; pattern colours lie within 0..1; soft-mask opacities within 0..1.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pdf/content/color_functions.h"
#include "pdf/content/paint_resources.h"
#include "pdf/import/paint_masks.h"
#include "platform/pdf/document.h"

using namespace folivant;

namespace {

bool unit(double v) { return v >= 0 && v <= 1; }

void checkShading(const pdf::shadingInfo& s) {
  if (s.Stops.size() > 9) fuzz::Fail("more than nine stops");
  double last = -1;
  for (const auto& st : s.Stops) {
    if (!unit(st.position) || st.position < last) fuzz::Fail("stop positions out of order");
    last = st.position;
    if (!unit(st.color.r) || !unit(st.color.g) || !unit(st.color.b)) fuzz::Fail("stop colour outside 0..1");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = platform::pdf::Document::FromBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  auto attrs = doc->PageAttributesOf(1);
  if (!attrs) return 0;
  const platform::pdf::Value& res = attrs->Resources;
  if (auto cs = pdf::extractColorSpaces(*doc, res)) {
    for (const auto& [name, info] : *cs) {
      if (!info.ToRGB) continue;
      for (double v : {-1.0, 0.0, 0.5, 1.0, 300.0}) (void)info.ToRGB(std::vector<double>(4, v));
      (void)info.ToRGB({});
    }
  }
  if (auto sh = pdf::extractShadings(*doc, res)) {
    for (const auto& [name, s] : *sh) checkShading(s);
  }
  if (auto gs = pdf::extractExtGStates(*doc, res)) {
    for (const auto& [name, g] : *gs) {
      if (!unit(g.FillAlpha) || !unit(g.StrokeAlpha) || !unit(g.SoftMaskAlpha)) fuzz::Fail("opacity outside 0..1");
    }
  }
  if (auto pats = pdf::extractPatterns(*doc, res)) {
    for (const auto& [name, p] : *pats) {
      if (p.Shading) checkShading(*p.Shading);
      if (p.HasColor && !(unit(p.Color[0]) && unit(p.Color[1]) && unit(p.Color[2])))
        fuzz::Fail("pattern colour outside 0..1");
    }
  }
  // Every numbered object as a function, at a few inputs.
  const int highest = std::min(doc->HighestObjectNumber(), 64);
  for (int n = 1; n <= highest; ++n) {
    auto f = pdf::loadPDFFunction(*doc, platform::pdf::Value::Reference({n, 0}));
    if (!f) continue;
    for (double x : {-1.0, 0.0, 0.5, 1.0}) (void)(*f)({x, x});
  }
  return 0;
}
