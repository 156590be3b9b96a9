// The check that a Flate image's stored rows can be kept as PNG data:
// the fast decoder's verdict must be inflate's on any bytes. The first two
// bytes choose the image (1-32 rows of 0-63 bytes), the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/image/filtered_rows_reference_p.h"
#include "platform/image/png_encoder.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t height = 1 + data[0] % 32, rowBytes = data[1] % 64;
  const std::string_view zlib(reinterpret_cast<const char*>(data + 2), size - 2);
  const bool fast = platform::image::FilteredRowsFit(zlib, height, rowBytes);
  if (fast != platform::image::internal::FilteredRowsFitByInflate(zlib, height, rowBytes)) {
    fuzz::Fail(fast ? "accepted what inflate refuses" : "refused what inflate accepts");
  }
  return 0;
}
