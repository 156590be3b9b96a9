// Adobe palettes from bytes, read both as ASE and as ACO. An accepted result
// keeps its promises: 1 to 128 swatches, each colour "#" and six lower-case
// hexadecimal digits, and the JSON writes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "adobepalette/adobepalette.h"
#include "fuzz/fuzz_support.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"fuzz.ase", "fuzz.aco"}) {
    auto r = adobepalette::Parse(name, bytes);
    if (!r) continue;
    if (r->Swatches.empty() || r->Swatches.size() > adobepalette::kMaxSwatches) fuzz::Fail("swatch count");
    for (const adobepalette::Swatch& s : r->Swatches) {
      bool ok = s.Color.size() == 7 && s.Color[0] == '#';
      for (std::size_t i = 1; ok && i < 7; ++i) {
        char c = s.Color[i];
        ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      }
      if (!ok) fuzz::Fail("colour text", s.Color);
    }
    (void)adobepalette::ToJSON(*r);
  }
  return 0;
}
