// The one reader of colour text ("#rgb", "#rrggbb", "#rrggbbaa",
// "transparent"): the page renderer, the AcroForm stage and redaction read
// colours through it.
//
//   NRGBA c = parseColor("#ff000080");  // {255, 0, 0, 128}
//
// Thread safety: pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace folivant::pdf {

// An 8-bit colour that is not premultiplied. `RGBA()` gives the 16-bit
// premultiplied channels, so canvas::rgbaColor(c) turns it into the engine's
// premultiplied colour.
struct NRGBA {
  uint8_t R = 0, G = 0, B = 0, A = 0;

  std::array<uint32_t, 4> RGBA() const {
    const uint32_t a = uint32_t{A} * 0x101;
    return {uint32_t{R} * 0x101 * a / 0xffff, uint32_t{G} * 0x101 * a / 0xffff,
            uint32_t{B} * 0x101 * a / 0xffff, a};
  }
  friend bool operator==(const NRGBA&, const NRGBA&) = default;
};

// "" and exactly "transparent" give the fully transparent colour; one
// leading "#" is dropped; 3 hex digits (each times 17), 6 or 8 (with alpha)
// are read, any other length gives opaque black. Reading stops at the first
// character that is not a hex digit: channels read so far keep their values,
// a pair cut after one digit takes that digit's value, later channels stay 0
// (alpha 255 unless read). Never fails.
NRGBA parseColor(std::string_view text);

}  // namespace folivant::pdf
