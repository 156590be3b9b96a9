// Font files: every container ParseFont reads (first and second face), a few
// lookups on what it gives, a subset of it that must parse again, a
// collection's face read in pieces that must equal the face unpacked from
// the whole bytes, and the package gate fontpkg::Inspect on the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fontpkg/face.h"
#include "fuzz/fuzz_support.h"
#include "platform/font/font_file.h"
#include "platform/font/subsetter.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (int index : {0, 1}) {
    auto font = platform::font::ParseFont(bytes, index);
    if (!font) continue;
    const auto& f = **font;
    uint16_t a = f.GlyphIndex(U'A');
    (void)f.GlyphIndex(0x4E00);
    (void)f.GlyphIndex(0x1F600);
    for (uint32_t g = 0; g < 4; ++g) {
      (void)f.GlyphAdvance(static_cast<uint16_t>(g));
      (void)f.GlyphVerticalAdvance(static_cast<uint16_t>(g));
    }
    (void)f.GlyphAdvance(f.NumGlyphs());
    (void)f.Kerning(a, f.GlyphIndex(U'V'));
    std::vector<uint16_t> glyphs{0, a};
    if (f.NumGlyphs() > 1) glyphs.push_back(static_cast<uint16_t>(f.NumGlyphs() - 1));
    auto subset = platform::font::SubsetFont(f, glyphs);
    if (subset) {
      auto again = platform::font::ParseFont(*subset, 0);
      if (!again) fuzz::Fail("a subset font does not parse", again.error().Message());
    }
  }
  const platform::font::ReadAt read = [bytes](uint64_t offset, std::size_t n, char* dst) {
    if (offset > bytes.size() || n > bytes.size() - offset) return false;
    bytes.copy(dst, n, offset);
    return true;
  };
  for (int index : {0, 1}) {
    auto pieces = platform::font::ReadCollectionFace(read, bytes.size(), index);
    if (pieces && !pieces->has_value()) continue;  // not a collection
    auto whole = platform::font::UnpackFont(bytes, index);
    if (pieces.has_value() != whole.has_value()) fuzz::Fail("a collection face read in pieces differs in success");
    if (pieces && **pieces != *whole) fuzz::Fail("a collection face read in pieces differs from the unpacked one");
  }
  (void)fontpkg::Inspect(bytes);
  return 0;
}
