// Internals shared by the subsetter's files (subsetter.cpp, subset_truetype.cpp,
// subset_cff.cpp). Not part of the module's interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/font/sfnt_font.h"
#include "platform/font/sfnt_reader.h"
#include "platform/font/sfnt_writer.h"

namespace folivant::platform::font::subset_internal {

inline void PutU8(std::string& out, uint32_t v) { out.push_back(static_cast<char>(v & 0xFF)); }
inline void PutU16(std::string& out, uint32_t v) {
  PutU8(out, v >> 8);
  PutU8(out, v);
}
inline void PutU32(std::string& out, uint32_t v) {
  PutU16(out, v >> 16);
  PutU16(out, v & 0xFFFF);
}
inline void SetU16(std::string& out, std::size_t at, uint32_t v) {
  out[at] = static_cast<char>((v >> 8) & 0xFF);
  out[at + 1] = static_cast<char>(v & 0xFF);
}

// The source font's one face; `font` must outlive it.
struct Source {
  const SfntFont* font = nullptr;
  SfntFace face;
  uint16_t num_glyphs = 0;
};

// Adds head (checkSumAdjustment cleared), hhea (one long metric per glyph)
// and hmtx for the glyphs of `order` (source ids, in the new order).
[[nodiscard]] base::Status AddMetricTables(const Source& src, const std::vector<uint16_t>& order, SfntTables& out);

// A cmap (3,1) format 4, plus (3,10) format 12 when needed, mapping the
// characters of the kept glyphs to their new numbers.
std::string BuildCmap(const SfntFont& font, const std::vector<uint16_t>& order);

// Writes the font and fills in head.checkSumAdjustment.
std::string FinishFont(const SfntTables& tables);

[[nodiscard]] base::Result<std::string> SubsetTrueType(const Source& src, std::vector<uint16_t> order);
[[nodiscard]] base::Result<std::string> SubsetCFF(const Source& src, const std::vector<uint16_t>& order);

}  // namespace folivant::platform::font::subset_internal
