// The abbreviations an inline image's dictionary may use (BI ... ID): its
// keys ("BPC" for BitsPerComponent) and its filter names ("Fl" for
// FlateDecode). Redaction and CMYK conversion turn inline images into
// image XObjects with full names; PDF import reads them. Names are given
// and answered without the leading slash; anything not abbreviated comes
// back unchanged. Thread safety: constant tables and pure functions.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace folivant::platform::pdf {

namespace inline_image_internal {
using NamePair = std::pair<std::string_view, std::string_view>;
inline constexpr std::array<NamePair, 9> kKeys = {{{"BPC", "BitsPerComponent"},
                                                   {"CS", "ColorSpace"},
                                                   {"D", "Decode"},
                                                   {"DP", "DecodeParms"},
                                                   {"F", "Filter"},
                                                   {"H", "Height"},
                                                   {"IM", "ImageMask"},
                                                   {"I", "Interpolate"},
                                                   {"W", "Width"}}};
inline constexpr std::array<NamePair, 7> kFilters = {{{"AHx", "ASCIIHexDecode"},
                                                      {"A85", "ASCII85Decode"},
                                                      {"LZW", "LZWDecode"},
                                                      {"Fl", "FlateDecode"},
                                                      {"RL", "RunLengthDecode"},
                                                      {"CCF", "CCITTFaxDecode"},
                                                      {"DCT", "DCTDecode"}}};
template <size_t N>
constexpr std::string_view lookup(const std::array<NamePair, N>& table, std::string_view name) {
  for (const auto& [abbreviation, full] : table) {
    if (abbreviation == name) return full;
  }
  return name;
}
}  // namespace inline_image_internal

// "BPC" → "BitsPerComponent"; a full or unknown key is answered as given.
constexpr std::string_view InlineImageKeyName(std::string_view key) {
  return inline_image_internal::lookup(inline_image_internal::kKeys, key);
}

// "Fl" → "FlateDecode"; a full or unknown filter name is answered as given.
constexpr std::string_view InlineImageFilterName(std::string_view name) {
  return inline_image_internal::lookup(inline_image_internal::kFilters, name);
}

}  // namespace folivant::platform::pdf
