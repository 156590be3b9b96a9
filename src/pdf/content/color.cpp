/*
 * Turns hexadecimal colour text, with or without a leading "#", into 8-bit channels, choosing the
 * form by digit count. Malformed text is not reported: the caller gets whatever was filled in
 * before the bad digit.
 */
#include <string_view>

#include "base/ascii.h"
#include "pdf/content/color.h"

namespace folivant::pdf {

NRGBA parseColor(std::string_view text) {
  if (text.empty() || text == "transparent") return NRGBA{0, 0, 0, 0};
  if (text.front() == '#') text.remove_prefix(1);
  NRGBA c{0, 0, 0, 255};
  uint8_t* channels[4] = {&c.R, &c.G, &c.B, &c.A};
  switch (text.size()) {
    case 3:
      for (int i = 0; i < 3; ++i) {
        // Multiplying by 17 repeats the digit: 8 becomes 136, or 0x88.
        const int d = base::HexDigitValue(text[i]);
        // Later channels stay 0 and alpha 255, so "#1g3" gives 17, 0, 0, 255.
        if (d < 0) return c;
        *channels[i] = static_cast<uint8_t>(d * 17);
      }
      return c;
    case 6:
    case 8: {
      const int n = static_cast<int>(text.size()) / 2;
      for (int i = 0; i < n; ++i) {
        const int hi = base::HexDigitValue(text[2 * i]);
        if (hi < 0) return c;
        const int lo = base::HexDigitValue(text[2 * i + 1]);
        if (lo < 0) {
          // A pair cut short after one digit takes that digit's value.
          *channels[i] = static_cast<uint8_t>(hi);
          return c;
        }
        *channels[i] = static_cast<uint8_t>(hi * 16 + lo);
      }
      return c;
    }
    default:
      return NRGBA{0, 0, 0, 255};
  }
}

}  // namespace folivant::pdf
