// Private to the content module: the fixed tables behind glyph names and
// base encodings. Constant data, shared read-only.
#pragma once

#include <cstddef>

namespace folivant::pdf::internal {

struct GlyphRow {
  const char* name;
  char32_t text;
};
inline constexpr std::size_t kGlyphTableSize = 177;
extern const GlyphRow kGlyphTable[kGlyphTableSize];

extern const char16_t kWindows1252[256];
extern const char16_t kMacRoman[256];

}  // namespace folivant::pdf::internal
