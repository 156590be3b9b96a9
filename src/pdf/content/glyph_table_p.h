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

// Bytes 0x80 to 0xFF of the two code pages; below 0x80 both are ASCII.
extern const char16_t kWindows1252High[128];
extern const char16_t kMacRomanHigh[128];

}  // namespace folivant::pdf::internal
