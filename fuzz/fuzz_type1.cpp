// Type 1 font programs: the reader (names, character map, every outline of
// the first glyphs) and the CFF program written from them, which must read
// back with as many glyphs as were written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/font/cff_reader.h"
#include "platform/font/type1_cff.h"
#include "platform/font/type1_reader.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto font = platform::font::Type1Font::Read(bytes);
  if (!font) return 0;
  (void)font->FontName();
  (void)font->CharMap();
  const int n = std::min(font->NumGlyphs(), 64);
  for (int g = 0; g < n; ++g) {
    (void)font->GlyphName(g);
    (void)font->Glyph(g);
  }
  auto sel = platform::font::type1GlyphsForEncoding(*font, {});
  auto cff = platform::font::buildType1CFF(sel.glyphs);
  if (!cff) return 0;
  auto back = platform::font::parseCFF(*cff);
  if (!back) fuzz::Fail("a written CFF program does not read back", back.error().Message());
  if (static_cast<size_t>(back->numGlyphs) != sel.glyphs.size()) fuzz::Fail("glyph count changed");
  return 0;
}
