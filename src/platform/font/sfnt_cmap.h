// Reading what a font's "cmap" and "post" tables say about its glyphs, as
// far as an embedded font of a PDF needs it: one cmap subtable chosen by
// platform and encoding as a plain map, and the glyph names of "post".
//
// Subtable formats 0, 4, 6 and 12 are read; others read as empty. Every
// offset and count is checked against the table: damaged data gives less,
// never a read outside it.
//
//   auto face = SfntCollection::Parse(bytes)->OpenFace(0);
//   auto symbol = ReadCmapSubtable(*face->Table("cmap"), 3, 0);
//   uint16_t g = symbol[0xF041];
//
// Thread safety: pure functions; call from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folivant::platform::font {

// A subtable's codes beyond this many (mapped or not) are not read.
inline constexpr std::size_t kMaxCmapEntries = 1u << 20;
// The first subtable with that platform and encoding as code -> glyph
// (glyph 0 left out); none when there is no such record.
std::optional<std::map<uint32_t, uint16_t>> ReadCmapSubtable(std::string_view cmap, uint16_t platform,
                                                             uint16_t encoding);
// Glyph index -> name from a "post" table of version 1 (the standard Mac
// order) or 2; empty for other versions. Names of glyphs past `numGlyphs`
// are left out.
std::vector<std::string> ReadPostGlyphNames(std::string_view post, uint16_t numGlyphs);

}  // namespace folivant::platform::font
