// SVG data URLs as the interface hands them to the SVG import: the header
// check, the length limit and the base64 decoding. A decoded URL is
// re-encoded and must decode to the same bytes; a refusal must be one of the
// three reasons the user is shown.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/app_imports.h"
#include "base/bytes.h"
#include "fuzz/fuzz_support.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = app::decodeSVGDataURL(text);
  if (r) {
    auto again = app::decodeSVGDataURL("data:image/svg+xml;base64," + base::Base64Encode(*r));
    if (!again || *again != *r) fuzz::Fail("a decoded SVG data URL does not round-trip", std::string(text));
  } else {
    const std::string& m = r.error().Message();
    if (m != "SVG must be a base64 image data URL" && m != "SVG data URL contains invalid base64" &&
        m != "SVG exceeds the 8 MiB import limit") {
      fuzz::Fail("unexpected SVG data URL refusal", m);
    }
  }
  std::string clipped = app::clipSVGReason(text);
  if (clipped.size() > size + 3) fuzz::Fail("a clipped reason grew", clipped);
  return 0;
}
