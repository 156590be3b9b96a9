// SVG documents: the whole reader (XML tokenizer, DOCTYPE skipping, HTML
// character references, style sheets and selectors, values, shapes, text,
// definitions and markers). A drawing that reads is written in its replay
// form. The one fault the reader may raise is the documented one for a font
// family that cannot be loaded; any other fault reaching the guard is a bug.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/fault.h"
#include "canvas/scene.h"
#include "canvas/svg/svg_reader.h"
#include "fuzz/fuzz_support.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = base::Guard("svg reader", [&] { return canvas::ParseSVG(text); });
  if (!r) {
    const base::Panicked* p = base::As<base::Panicked>(r.error());
    if (p == nullptr || !p->what.starts_with("failed to find font ")) {
      fuzz::Fail("a fault reached a guard", r.error().Message());
    }
    return 0;
  }
  if (r->err) {
    fuzz::NoPanic(*r->err);
    return 0;
  }
  if (!r->canvas) fuzz::Fail("no drawing and no error");
  (void)canvas::ReplayJson(*r->canvas);
  return 0;
}
