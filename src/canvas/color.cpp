#include "canvas/color.h"

#include <cmath>
#include <string>

namespace folivant::canvas {

RGBA Hex(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  const size_t n = text.size();
  if (n != 3 && n != 4 && n != 6 && n != 8) return {0, 0, 0, 255};
  // One digit value per byte; a code point that is not a hex digit leaves
  // its bytes at 0. Multi-byte code points count by their bytes, so the
  // length test above is in bytes, and their bytes never read as digits.
  uint8_t d[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      d[i] = static_cast<uint8_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d[i] = static_cast<uint8_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d[i] = static_cast<uint8_t>(c - 'A' + 10);
    }
  }
  auto scaled = [](int v, double f) { return static_cast<uint8_t>(static_cast<double>(v) * f); };
  switch (n) {
    case 3:
      return {static_cast<uint8_t>(d[0] * 17), static_cast<uint8_t>(d[1] * 17),
              static_cast<uint8_t>(d[2] * 17), 255};
    case 4: {
      const int a = d[3] * 17;
      const double f = static_cast<double>(a) / 255.0;
      return {scaled(d[0] * 17, f), scaled(d[1] * 17, f), scaled(d[2] * 17, f),
              static_cast<uint8_t>(a)};
    }
    case 6:
      return {static_cast<uint8_t>(d[0] * 16 + d[1]), static_cast<uint8_t>(d[2] * 16 + d[3]),
              static_cast<uint8_t>(d[4] * 16 + d[5]), 255};
    default: {
      const int a = d[6] * 16 + d[7];
      const double f = static_cast<double>(a) / 255.0;
      return {scaled(d[0] * 16 + d[1], f), scaled(d[2] * 16 + d[3], f),
              scaled(d[4] * 16 + d[5], f), static_cast<uint8_t>(a)};
    }
  }
}

const ColorSpace& DefaultColorSpace() {
  static const LinearColorSpace space;
  return space;
}

const SRGBTables& SRGBTable() {
  // A function-local static: concurrent first calls build it once.
  static const SRGBTables tables = [] {
    SRGBTables t;
    t.ToLinear.resize(65536);
    t.FromLinear.resize(65536);
    for (int i = 0; i < 65536; ++i) {
      const double v = static_cast<double>(i) / 65535.0;
      const double lin = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
      const double srgb = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
      t.ToLinear[i] = static_cast<uint32_t>(lin * 65535.0 + 0.5);
      t.FromLinear[i] = static_cast<uint32_t>(srgb * 65535.0 + 0.5);
    }
    return t;
  }();
  return tables;
}

}  // namespace folivant::canvas
