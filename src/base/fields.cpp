/*
 * Splits text in one pass, decoding rune by rune; start holds where the current piece began, or
 * npos between pieces.
 */
#include "base/fields.h"

#include "base/utf8.h"

namespace folivant::base {

std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const DecodedRune r = DecodeRune(text, i);
    // A size of 0 still advances one byte, so the loop always ends.
    const std::size_t size = r.size == 0 ? 1 : r.size;
    if (IsSpaceRune(r.rune)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += size;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

}  // namespace folivant::base
