// The profile reader behind ConvertToSRGB, open to tests and fuzzing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folivant::colorprofile {

// Numbers of a profile or an image file at a byte offset the caller has
// checked: big-endian (ICC, PSD, PNG) and little-endian (WebP's RIFF).
inline uint32_t be16(std::string_view b, uint64_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 8 | static_cast<uint8_t>(b[at + 1]);
}
inline uint32_t be32(std::string_view b, uint64_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8 | static_cast<uint8_t>(b[at + 3]);
}
inline uint32_t le32(std::string_view b, uint64_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// Walks the tag table of a profile whose header was checked (`size`, its
// declared size): each tag's signature and data in table order. Errors: a
// table of more than kMaxICCTags tags or past the profile ("invalid ICC tag
// table"), a tag past it ("invalid ICC tag \"sig\" bounds").
[[nodiscard]] base::Status forEachTag(std::string_view profile, uint64_t size,
                                      const std::function<void(std::string_view sig, std::string_view data)>& take);

// A tone curve: a function over the parameters captured when it was built;
// it never fails and its result is not clamped.
using toneCurve = std::function<double(double)>;

// What a matrix/TRC RGB profile holds for the conversion.
struct rgbProfile {
  toneCurve redTRC, greenTRC, blueTRC;
  // X, Y, Z of "rXYZ", "gXYZ" and "bXYZ".
  std::array<double, 3> red{}, green{}, blue{};
};

[[nodiscard]] base::Result<rgbProfile> parseRGBProfile(std::string_view profile);
[[nodiscard]] base::Result<std::array<double, 3>> parseXYZ(std::string_view tag);
[[nodiscard]] base::Result<toneCurve> parseCurve(std::string_view tag);
// The "para" formulas; params in file order g, a, b, c, d, e, f (as many as
// the type has: 1, 3, 4, 5, 7 for types 0 to 4).
toneCurve parametricCurve(std::vector<double> params, int type);
// Limits v to 0..1.
double clamp(double v);
// XYZ under D50 to 8-bit sRGB: the fixed Bradford adaptation to D65, sRGB's
// primaries, then encodeSRGB.
void xyzD50ToSRGB(const std::array<double, 3>& xyz, uint8_t out[3]);

}  // namespace folivant::colorprofile
