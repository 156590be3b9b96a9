// SVG import: outside SVG bytes through preflight, text outlining, miter
// normalisation and path conversion. What comes back must be usable as
// elements: finite geometry, a path starting with a move, within limits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fontpkg/index.h"
#include "fuzz/fuzz_support.h"
#include "svgimport/svgimport.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view doc(reinterpret_cast<const char*>(data), size);
  static fontpkg::FontIndex fonts(std::vector<std::filesystem::path>{"/usr/share/fonts/truetype/dejavu"});

  // A preflighted document preflights to itself.
  if (auto once = svgimport::preflight(doc)) {
    auto twice = svgimport::preflight(*once);
    if (!twice) fuzz::Fail("preflight refuses its own output", twice.error().Message());
    if (*twice != *once) fuzz::Fail("preflight is not idempotent");
  }

  auto r = svgimport::Import(doc, {&fonts});
  if (!r) {
    fuzz::NoPanic(r.error());
    return 0;
  }
  if (r->empty() || r->size() > static_cast<size_t>(svgimport::kMaxShapes)) fuzz::Fail("element count out of range");
  for (const models::Element& e : *r) {
    if (!std::isfinite(e.Position.X) || !std::isfinite(e.Position.Y) || !(e.Size.Width >= 1e-6) ||
        !(e.Size.Height >= 1e-6) || !std::isfinite(e.Size.Width) || !std::isfinite(e.Size.Height)) {
      fuzz::Fail("element geometry is not finite and positive");
    }
    if (e.PathCommands.empty() || e.PathCommands[0].Op != "M") fuzz::Fail("element path does not start with M");
    for (const models::ElementPathCommand& c : e.PathCommands) {
      for (double v : c.Pts) {
        if (!std::isfinite(v)) fuzz::Fail("element path has a non-finite point");
      }
    }
  }
  return 0;
}
