// SVG path data: what reads is written back as path data and must read again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "canvas/geom/path.h"
#include "fuzz/fuzz_support.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto path = canvas::ParseSVGPath(text);
  if (!path) return 0;
  std::string svg = path->ToSVG();
  auto back = canvas::ParseSVGPath(svg);
  if (!back) fuzz::Fail("written path data does not read back", back.error().Message());
  (void)path->String();
  return 0;
}
