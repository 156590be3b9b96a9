// Small hand-made files for the idml tests: images, colour profiles, and
// ZIP packages of named entries.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/zip/zip_writer.h"

namespace folivant::idml::testimages {

inline std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::string be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
inline std::string s15(double v) { return be32(static_cast<uint32_t>(static_cast<int32_t>(v * 65536 + (v < 0 ? -0.5 : 0.5)))); }

// An RGB matrix/TRC profile with identity curves and the sRGB primaries
// adapted to D50; `space` replaces the colour space (e.g. "CMYK").
inline std::string identityProfile(const std::string& space = "RGB ") {
  auto xyz = [](double x, double y, double z) { return "XYZ " + be32(0) + s15(x) + s15(y) + s15(z); };
  const std::string curv = "curv" + be32(0) + be32(0);
  const std::vector<std::pair<std::string, std::string>> tags = {
      {"rXYZ", xyz(0.4360747, 0.2225045, 0.0139322)}, {"gXYZ", xyz(0.3850649, 0.7168786, 0.0971045)},
      {"bXYZ", xyz(0.1430804, 0.0606169, 0.7141733)}, {"rTRC", curv}, {"gTRC", curv}, {"bTRC", curv}};
  std::string s(128, '\0');
  s.replace(16, 4, space);
  s.replace(20, 4, "XYZ ");
  s.replace(36, 4, "acsp");
  s += be32(static_cast<uint32_t>(tags.size()));
  std::string data;
  const size_t start = 132 + 12 * tags.size();
  for (const auto& [sig, d] : tags) {
    s += sig + be32(static_cast<uint32_t>(start + data.size())) + be32(static_cast<uint32_t>(d.size()));
    data += d;
  }
  s += data;
  const std::string size = be32(static_cast<uint32_t>(s.size()));
  s.replace(0, 4, size);
  return s;
}

// An 8-bit RGB PSD, raw planes, every pixel (r, g, b); `profile` as resource
// 1039 when not empty; `composite` false leaves the image data out.
inline std::string rgbPSD(int w, int h, uint8_t r, uint8_t g, uint8_t b, const std::string& profile = "",
                          bool composite = true) {
  std::string s = "8BPS" + be16(1) + std::string(6, '\0') + be16(3) + be32(static_cast<uint32_t>(h)) +
                  be32(static_cast<uint32_t>(w)) + be16(8) + be16(3);
  s += be32(0);
  std::string res;
  if (!profile.empty()) {
    res = "8BIM" + be16(1039) + std::string(2, '\0') + be32(static_cast<uint32_t>(profile.size())) + profile;
    if (profile.size() % 2 == 1) res += '\0';
  }
  s += be32(static_cast<uint32_t>(res.size())) + res;
  s += be32(0);  // layer section
  if (!composite) return s;
  s += be16(0);  // raw
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  s += std::string(n, static_cast<char>(r)) + std::string(n, static_cast<char>(g)) + std::string(n, static_cast<char>(b));
  return s;
}

// A ZIP package of the entries in order, deflated.
inline std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  platform::zip::Writer w([&](std::string_view b) {
    out.append(b);
    return base::Ok();
  });
  for (const auto& [name, data] : entries) {
    EXPECT_TRUE(w.Add(name, platform::zip::Method::kDeflate, data).has_value());
  }
  EXPECT_TRUE(w.Finish().has_value());
  return out;
}

}  // namespace folivant::idml::testimages
