// CCITT fax decoding (Group 3 one- and two-dimensional, Group 4) of the
// coded data of a fax image, bits read most significant first.
//
// Output: one bit per pixel, most significant first, rows padded to whole
// bytes, 1 for white and 0 for black (inverted with BlackIs1). Decoding
// stops at the row count (when positive), at the end of the data, at an
// end-of-block mark or at the first bad code; what was decoded before stays.
//
// Thread safety: pure function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace folivant::platform::image {

inline constexpr int kMaxCCITTColumns = 1 << 20;

struct CCITTOptions {
  int K = 0;  // < 0 Group 4, 0 Group 3 1-D, > 0 Group 3 mixed
  int Columns = 1728;
  int Rows = 0;  // <= 0: until the data end
  bool BlackIs1 = false;
  bool EncodedByteAlign = false;
  std::size_t Limit = std::size_t{512} << 20;  // output bytes
};

struct CCITTResult {
  std::string Data;  // whole rows only
  int Rows = 0;
  // Set when decoding stopped on bad data or the limit, not at the end of
  // the data or the row count.
  std::optional<base::Error> Err;
};

// Fails only for a width outside 1..kMaxCCITTColumns.
[[nodiscard]] base::Result<CCITTResult> DecodeCCITT(std::string_view data, const CCITTOptions& opts);

}  // namespace folivant::platform::image
