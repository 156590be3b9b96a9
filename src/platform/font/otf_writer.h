// Writing OpenType files with CFF outlines around a CFF program: the file
// writer (`writeSFNT`, always "OTTO") and one builder per wrapper table with
// exact bytes ("head", "hhea", "hmtx", "maxp", "post", "name", "OS/2",
// "cmap"). Every value taken from a real number passes through `clampInt16`
// or `clampUint16` (rounded half away from zero). All integers big-endian.
//
// Example:
//   std::map<std::string, std::string> t{{"CFF ", cff}};
//   t["head"] = buildHeadTable(1000, 0, 0, 0, -200, 1000, 900);
//   t["hhea"] = buildHheaTable(advances);
//   t["hmtx"] = buildHmtxTable(advances);
//   t["maxp"] = buildMaxpTable(advances.size());
//   t["post"] = buildPostTable(0);
//   t["OS/2"] = buildOS2Table({});
//   if (auto n = buildNameTable(names)) t["name"] = *n;
//   t["cmap"] = buildCmapTable(unicode).value_or(buildMinimalCmapTable());
//   std::string file = writeSFNT(t);
//
// Thread safety: pure functions; call from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folivant::platform::font {

// Tag (4 bytes) -> table bytes.
using otfTableSet = std::map<std::string, std::string>;

// The file: offset table ("OTTO", or 0x00010000 for a set with "glyf" and
// no "CFF "), records sorted by tag, tables padded to 4
// bytes, table checksums and head.checkSumAdjustment (when "head" has at
// least 12 bytes; its bytes 8 to 11 are ignored and rewritten). Never fails.
std::string writeSFNT(const otfTableSet& tables);

// Clamping of real values to table fields, rounding half away from zero
// (NaN gives 0).
int16_t clampInt16(double x);
uint16_t clampUint16(double x);

// "head", 54 bytes; the box is clamped with clampInt16.
std::string buildHeadTable(uint16_t unitsPerEm, int16_t indexToLocFormat, uint16_t macStyle, double xMin, double yMin,
                           double xMax, double yMax);
// "maxp" version 0.5, 6 bytes.
std::string buildMaxpTable(uint16_t numGlyphs);
// "post" version 3.0, 32 bytes.
std::string buildPostTable(double italicAngle);
// "hhea", 36 bytes: ascender 800, descender -200, advanceWidthMax the
// largest advance, numberOfHMetrics the number of advances.
std::string buildHheaTable(const std::vector<uint16_t>& advances);
// "hmtx": each advance with a left side bearing of 0.
std::string buildHmtxTable(const std::vector<uint16_t>& advances);

// "name": one (3, 1, 0x0409) record per id with non-empty text, ascending;
// nothing when no text is non-empty.
std::optional<std::string> buildNameTable(const std::map<int, std::string>& names);
// UTF-8 -> UTF-16BE, invalid bytes as U+FFFD.
std::string utf16BE(std::string_view text);

// Parameters of "OS/2"; the defaults are the values the converters pass.
struct os2Params {
  int weightClass = 400;  // outside 1 to 1000 written as 400
  uint16_t fsType = 0;
  uint8_t selection = 0;  // fsSelection's low byte before bold/regular/typo
  bool bold = false;
  uint16_t firstChar = 32;
  uint16_t lastChar = 255;
  double unitsPerEm = 1000;
  double ascender = 800;
  double descender = -200;
  double capHeight = 700;
  double avgWidth = 500;
};
// "OS/2" version 4, 96 bytes.
std::string buildOS2Table(const os2Params& p);

// Character map: Unicode code point -> glyph index.
using otfCharMap = std::map<int32_t, uint16_t>;

// Code points start..end (inclusive) mapped to gid, gid + 1, ...
struct cmapRun {
  int32_t start = 0;
  int32_t end = 0;
  uint16_t gid = 0;
};
// The runs of ascending `codes` (each looked up in `map`).
std::vector<cmapRun> cmapRuns(const std::vector<int32_t>& codes, const otfCharMap& map);

// "cmap" from code points 1 to 0x10FFFF with a glyph other than 0: (3,1)
// format 4 for those below 0xFFFF (left out when there are none, or when
// they need more than 8,189 segments) and (3,10) format 12 for all. Nothing
// when no entry survives.
std::optional<std::string> buildCmapTable(const otfCharMap& map);
// A format 4 subtable of the ascending `codes` below 0xFFFF plus the closing
// segment; nothing when none lies below 0xFFFF or the segments would
// overflow the length field (more than 8,189).
std::optional<std::string> buildCmapFormat4(const std::vector<int32_t>& codes, const otfCharMap& map);
// A format 12 subtable of all ascending `codes`.
std::string buildCmapFormat12(const std::vector<int32_t>& codes, const otfCharMap& map);
// The "cmap" for a font no code point reaches: one (3,1) record with a
// format 4 subtable holding only the closing 0xFFFF segment. Browsers refuse
// fonts without "cmap".
std::string buildMinimalCmapTable();

}  // namespace folivant::platform::font
