// The sRGB profile the program writes where a file needs one (the blending
// space of a CMYK export's transparency groups): a version 2 matrix/TRC
// display profile with sRGB's D50-adapted colorants, its white point and its
// tone curve sampled at 1024 points, made once from these numbers.
#include <cmath>
#include <string>

#include "colorprofile/colorprofile.h"

namespace folivant::colorprofile {
namespace {

void put32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}

void putFixed(std::string& out, double v) { put32(out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536)))); }

std::string xyzTag(double x, double y, double z) {
  std::string t = "XYZ ";
  put32(t, 0);
  putFixed(t, x), putFixed(t, y), putFixed(t, z);
  return t;
}

std::string curveTag() {
  constexpr int kPoints = 1024;
  std::string t = "curv";
  put32(t, 0);
  put32(t, kPoints);
  for (int i = 0; i < kPoints; ++i) {
    const double v = i / static_cast<double>(kPoints - 1);
    const double lin = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    const auto n = static_cast<uint32_t>(std::lround(lin * 65535));
    t.push_back(static_cast<char>(n >> 8));
    t.push_back(static_cast<char>(n & 0xFF));
  }
  return t;
}

std::string descTag(std::string_view text) {
  std::string t = "desc";
  put32(t, 0);
  put32(t, static_cast<uint32_t>(text.size() + 1));
  t.append(text);
  t.push_back('\0');
  put32(t, 0);  // no Unicode description
  put32(t, 0);
  t.append(2 + 1 + 67, '\0');  // no ScriptCode description
  return t;
}

std::string textTag(std::string_view text) {
  std::string t = "text";
  put32(t, 0);
  t.append(text);
  t.push_back('\0');
  return t;
}

std::string makeSRGBProfile() {
  const std::string curve = curveTag();
  struct tag {
    const char* sig;
    std::string data;
  };
  const tag tags[] = {
      {"desc", descTag("sRGB IEC61966-2.1")},
      {"cprt", textTag("No copyright, use freely")},
      {"wtpt", xyzTag(0.9642, 1.0, 0.8249)},
      {"rXYZ", xyzTag(0.4360747, 0.2225045, 0.0139322)},
      {"gXYZ", xyzTag(0.3850649, 0.7168786, 0.0971045)},
      {"bXYZ", xyzTag(0.1430804, 0.0606169, 0.7141733)},
      {"rTRC", curve},
      {"gTRC", curve},
      {"bTRC", curve},
  };
  constexpr size_t kTags = std::size(tags);
  std::string table, data;
  size_t at = 128 + 4 + 12 * kTags;
  size_t curveAt = 0;
  for (const tag& t : tags) {
    table.append(t.sig, 4);
    // The three tone curves share one copy.
    const bool shared = t.data == curve && curveAt != 0;
    const size_t offset = shared ? curveAt : at + data.size();
    if (t.data == curve && curveAt == 0) curveAt = offset;
    put32(table, static_cast<uint32_t>(offset));
    put32(table, static_cast<uint32_t>(t.data.size()));
    if (!shared) {
      data += t.data;
      while (data.size() % 4 != 0) data.push_back('\0');
    }
  }
  std::string head;
  const size_t size = 128 + 4 + table.size() + data.size();
  put32(head, static_cast<uint32_t>(size));
  head.append(4, '\0');                  // no preferred CMM
  put32(head, 0x02100000);               // version 2.1
  head += "mntrRGB XYZ ";                // display class, RGB data, XYZ connection space
  head.append(12, '\0');                 // no creation date
  head += "acsp";
  head.append(4 + 4 + 4 + 4 + 8 + 4, '\0');  // platform, flags, maker, model, attributes, intent
  putFixed(head, 0.9642), putFixed(head, 1.0), putFixed(head, 0.8249);  // the connection space's white
  head.append(4, '\0');                  // no creator
  head.resize(128, '\0');
  put32(head, static_cast<uint32_t>(kTags));
  return head + table + data;
}

}  // namespace

const std::string& SRGBProfile() {
  static const std::string profile = makeSRGBProfile();
  return profile;
}

}  // namespace folivant::colorprofile
