// Image data URLs: the one reader of "data:" sources in the program.
#include <algorithm>

#include "base/bytes.h"
#include "pdf/content/data_url.h"

namespace folivant::pdf {

base::Result<DataURL> parseDataURL(std::string_view text) {
  if (!text.starts_with("data:")) return base::Unexpected(base::Error("not a data URL"));
  const std::string_view rest = text.substr(5);
  // The first comma ends the header, so any later one stays in the payload; an empty payload still
  // goes on to the decoder.
  const size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return base::Unexpected(base::Error("invalid data URL format"));
  const std::string_view header = rest.substr(0, comma), payload = rest.substr(comma + 1);
  // Refused before decoding, so an oversized source never costs its buffer.
  if (payload.size() > kMaxDataURLPayload) {
    return base::Unexpected(base::Errorf("image data URL exceeds the %d MiB limit", kMaxDataURLBytes >> 20));
  }
  DataURL out;
  const size_t semi = header.find(';');
  // Text before the first semicolon is the type: "image/png;base64" gives "image/png". In
  // ";base64" the semicolon is at 0, so the next branch picks the default type.
  if (semi != std::string_view::npos && semi > 0) {
    out.mediaType = std::string(header.substr(0, semi));
  } else if (header.empty() || header.find("base64") != std::string_view::npos) {
    out.mediaType = std::string(kDefaultMediaType);
  } else {
    out.mediaType = std::string(header);
  }
  // Line breaks are skipped, as in wrapped base64.
  std::string clean;
  // Only a payload with line breaks is copied; any other is decoded straight from the caller's
  // text.
  const bool wrapped = payload.find_first_of("\r\n") != std::string_view::npos;
  if (wrapped) {
    clean.reserve(payload.size());
    std::copy_if(payload.begin(), payload.end(), std::back_inserter(clean), [](char c) { return c != '\r' && c != '\n'; });
  }
  auto bytes = base::Base64Decode(wrapped ? std::string_view(clean) : payload);
  if (!bytes) return base::Unexpected(base::Errorf("failed to decode base64: %w", bytes.error()));
  // The length check alone can let one byte too many through: 44,739,244 characters without
  // padding are 11,184,811 groups of four, which decode to 33,554,433 bytes.
  if (bytes->size() > kMaxDataURLBytes) {
    return base::Unexpected(base::Errorf("image data URL exceeds the %d MiB limit", kMaxDataURLBytes >> 20));
  }
  out.bytes = std::move(*bytes);
  return out;
}

}  // namespace folivant::pdf
