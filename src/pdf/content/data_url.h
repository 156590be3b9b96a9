// Image data URLs: the one reader of "data:" sources in the program, used
// by the page renderer and the PDF import alike.
//
//   FV_ASSIGN_OR_RETURN(DataURL d, parseDataURL("data:image/png;base64,..."));
//
// Thread safety: a pure function; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace folivant::pdf {

// Decoded bytes a data URL may carry (32 MiB).
inline constexpr size_t kMaxDataURLBytes = 33'554'432;
// The base64 length of exactly kMaxDataURLBytes; a longer payload is refused
// before it is decoded.
inline constexpr size_t kMaxDataURLPayload = 44'739'244;
inline constexpr std::string_view kDefaultMediaType = "application/octet-stream";
inline constexpr std::string_view kSVGMediaType = "image/svg+xml";

struct DataURL {
  std::string bytes;
  std::string mediaType;
};

// Splits "data:<media type>[;params],<base64>" and decodes the payload as
// standard padded base64 (line breaks skipped), whatever the header says.
// Errors: "not a data URL", "invalid data URL format", "image data URL
// exceeds the 32 MiB limit", "failed to decode base64: ...".
[[nodiscard]] base::Result<DataURL> parseDataURL(std::string_view text);

}  // namespace folivant::pdf
