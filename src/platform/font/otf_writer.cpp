/*
 * Turns font metrics, names and character maps into big-endian table bytes and joins them into one
 * font file. A builder appends fields to a string in file order, so the order of the Put calls is
 * the table layout, and inserting or dropping one shifts what follows. Builders share no state:
 * the caller collects their results by tag and hands the set to writeSFNT last, since its
 * checksums cover finished tables. For characters, buildCmapTable filters the map, cmapRuns merges
 * neighbours into runs, and the format 4 and format 12 builders write those runs out.
 */
#include "platform/font/otf_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/font/sfnt_reader.h"
#include "platform/font/sfnt_writer.h"
#include "platform/font/subset_p.h"

namespace folivant::platform::font {

namespace {

using subset_internal::PutU16;
using subset_internal::PutU32;

// The casts strip sign extension: -200 reaches PutU16 as 0xFF38, not 0xFFFFFF38. A value outside
// the int16_t range would lose its high bits here, so real numbers go through clampInt16 first.
void putI16(std::string& out, int v) { PutU16(out, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(v)))); }

void putZeros(std::string& out, std::size_t n) { out.append(n, '\0'); }

uint32_t floorLog2(uint32_t n) {
  // Steps up while the next power of two still fits: for n = 5, 2 and 4 fit but 8 does not, so the
  // result is 2. Both 0 and 1 give 0. n must stay below 2^31 or the shift runs out of bits.
  uint32_t e = 0;
  while ((2u << e) <= n) ++e;
  return e;
}

// A format 4 length field is 16 bits: 16 + 8 x segments must stay <= 65535.
constexpr std::size_t kMaxFormat4Segments = 8189;

constexpr int32_t kMaxCodePoint = 0x10FFFF;

}  // namespace

std::string writeSFNT(const otfTableSet& tables) {
  SfntTables font;
  // TrueType outlines (a completed embedded TrueType program) keep their
  // own signature; every other set is a CFF font.
  font.version = tables.contains("glyf") && !tables.contains("CFF ") ? kSfntVersionTrueType : kSfntVersionOTTO;
  // Works on a copy, so clearing the head field below leaves the caller's set unchanged.
  font.tables = tables;
  auto head = font.tables.find("head");
  // A shorter head has no complete field at bytes 8 to 11; the size test keeps the fill inside the
  // string.
  if (head != font.tables.end() && head->second.size() >= 12) {
    // The adjustment is computed with the field at 0; whatever the caller
    // left there must not enter the sums.
    std::fill(head->second.begin() + 8, head->second.begin() + 12, '\0');
  }
  return subset_internal::FinishFont(font);
}

int16_t clampInt16(double x) {
  // NaN must go first: it fails both comparisons below and would reach the integer cast, which is
  // undefined for it.
  if (std::isnan(x)) return 0;
  // The limits are tested before rounding, so whatever passes rounds to a value that fits: 32767.4
  // stops here, while 32766.5 becomes 32767.
  if (x > 32767) return 32767;
  if (x < -32768) return -32768;
  return static_cast<int16_t>(std::round(x));
}

uint16_t clampUint16(double x) {
  if (std::isnan(x) || x < 0) return 0;
  if (x > 65535) return 65535;
  return static_cast<uint16_t>(std::round(x));
}

std::string buildHeadTable(uint16_t unitsPerEm, int16_t indexToLocFormat, uint16_t macStyle, double xMin, double yMin,
                           double xMax, double yMax) {
  std::string t;
  PutU32(t, 0x00010000);  // version
  PutU32(t, 0x00010000);  // fontRevision 1.0
  // Lands at byte 8, where writeSFNT clears the field, so the fields before it must keep their
  // sizes.
  PutU32(t, 0);           // checkSumAdjustment, set by writeSFNT
  PutU32(t, 0x5F0F3CF5);  // magicNumber
  PutU16(t, 3);           // baseline at y = 0, left sidebearing at x = 0
  PutU16(t, unitsPerEm);
  putZeros(t, 16);  // created, modified
  putI16(t, clampInt16(xMin));
  putI16(t, clampInt16(yMin));
  putI16(t, clampInt16(xMax));
  putI16(t, clampInt16(yMax));
  PutU16(t, macStyle);
  PutU16(t, 8);  // lowestRecPPEM
  putI16(t, 2);  // fontDirectionHint
  putI16(t, indexToLocFormat);
  putI16(t, 0);  // glyphDataFormat
  return t;
}

std::string buildMaxpTable(uint16_t numGlyphs) {
  std::string t;
  // Version 0.5 ends after the glyph count, which is the form CFF outlines use; TrueType outlines
  // need the longer version 1.0.
  PutU32(t, 0x00005000);
  PutU16(t, numGlyphs);
  return t;
}

std::string buildPostTable(double italicAngle) {
  std::string t;
  PutU32(t, 0x00030000);
  // 16.16 fixed point: -12.5 x 65536 = -819200, written as 0xFFF38000.
  double fixed = std::round(italicAngle * 65536);
  // An angle whose 16.16 form does not fit is no angle a font can have.
  if (std::isnan(fixed)) fixed = 0;
  // Clamped while still a double, because converting an out-of-range double to an integer is
  // undefined. NaN has to be replaced before this, since clamp would pass it through.
  fixed = std::clamp(fixed, static_cast<double>(std::numeric_limits<int32_t>::min()),
                     static_cast<double>(std::numeric_limits<int32_t>::max()));
  PutU32(t, static_cast<uint32_t>(static_cast<int32_t>(fixed)));
  putZeros(t, 24);
  return t;
}

std::string buildHheaTable(const std::vector<uint16_t>& advances) {
  std::string t;
  PutU32(t, 0x00010000);
  putI16(t, 800);
  putI16(t, -200);
  putI16(t, 0);  // lineGap
  // Starting at 0 gives an empty list a maximum of 0.
  uint16_t widest = 0;
  for (uint16_t a : advances) widest = std::max(widest, a);
  PutU16(t, widest);
  putZeros(t, 22);
  // Tells a reader how many advance and bearing pairs to expect in hmtx, so buildHmtxTable must
  // get the same list. Capped so that a longer list does not wrap to a small count.
  PutU16(t, static_cast<uint32_t>(std::min<std::size_t>(advances.size(), 0xFFFF)));
  return t;
}

std::string buildHmtxTable(const std::vector<uint16_t>& advances) {
  std::string t;
  t.reserve(advances.size() * 4);
  for (uint16_t a : advances) {
    PutU16(t, a);
    PutU16(t, 0);
  }
  return t;
}

std::string utf16BE(std::string_view text) { return EncodeUTF16BE(text); }

std::optional<std::string> buildNameTable(const std::map<int, std::string>& names) {
  struct Record {
    int id;
    std::string utf16;
  };
  std::vector<Record> records;
  std::size_t storage = 0;
  // Map order gives ascending ids, the order records need when platform, encoding and language are
  // the same throughout.
  for (const auto& [id, text] : names) {
    if (text.empty() || id < 0 || id > 0xFFFF) continue;
    std::string s = utf16BE(text);
    // Lengths and offsets are 16-bit; a string that would not be reachable
    // is left out rather than written with a wrapped offset.
    if (storage + s.size() > 0xFFFF) continue;
    // Grows for kept strings only, so after one that is too long a shorter text with a later id
    // can still fit.
    storage += s.size();
    records.push_back({id, std::move(s)});
  }
  if (records.empty()) return std::nullopt;
  std::string t;
  PutU16(t, 0);
  PutU16(t, static_cast<uint32_t>(records.size()));
  // Where the strings start: a 6-byte header plus 12 bytes per record, so 30 for two records.
  PutU16(t, static_cast<uint32_t>(6 + 12 * records.size()));
  // Offsets count from the start of the string storage, not of the table, and hold because the
  // strings are appended below in record order.
  std::size_t at = 0;
  for (const Record& r : records) {
    PutU16(t, 3);
    PutU16(t, 1);
    PutU16(t, 0x0409);
    PutU16(t, static_cast<uint32_t>(r.id));
    PutU16(t, static_cast<uint32_t>(r.utf16.size()));
    PutU16(t, static_cast<uint32_t>(at));
    at += r.utf16.size();
  }
  for (const Record& r : records) t += r.utf16;
  return t;
}

std::string buildOS2Table(const os2Params& p) {
  std::string t;
  PutU16(t, 4);  // version
  PutU16(t, clampUint16(p.avgWidth));
  PutU16(t, p.weightClass >= 1 && p.weightClass <= 1000 ? static_cast<uint32_t>(p.weightClass) : 400);
  PutU16(t, 5);  // usWidthClass: medium
  PutU16(t, p.fsType);
  putZeros(t, 16);  // sub- and superscript sizes and offsets
  // Strikeout thickness, then position: 50 and 250 for an em of 1000.
  putI16(t, clampInt16(p.unitsPerEm / 20));
  putI16(t, clampInt16(p.unitsPerEm * 0.25));
  putI16(t, 0);     // sFamilyClass
  putZeros(t, 10);  // panose
  putZeros(t, 16);  // ulUnicodeRange1-4
  t += "FOLV";
  uint32_t selection = p.selection;
  if (p.bold) selection |= 0x20;
  // Tested before 0x80 is added, or the value could not be 0 and regular would not be set.
  // Defaults give 0x40 | 0x80 = 0xC0; bold alone gives 0xA0.
  if (selection == 0) selection = 0x40;  // regular
  selection |= 0x80;                     // use typo metrics
  PutU16(t, selection);
  PutU16(t, p.firstChar);
  PutU16(t, p.lastChar);
  putI16(t, clampInt16(p.ascender));
  putI16(t, clampInt16(p.descender));
  putI16(t, 0);  // sTypoLineGap
  PutU16(t, clampUint16(p.ascender));
  // This field counts downwards as positive, so a descender of -200 is written as 200; a descender
  // above the baseline gives 0.
  PutU16(t, clampUint16(-p.descender));
  putZeros(t, 8);  // ulCodePageRange1-2
  putI16(t, 0);    // sxHeight
  putI16(t, clampInt16(p.capHeight));
  PutU16(t, 0);   // usDefaultChar
  PutU16(t, 32);  // usBreakChar
  PutU16(t, 1);   // usMaxContext
  return t;
}

// Grows the last run while code and glyph both advance by one, and otherwise opens a new run.
// Codes 0x41, 0x42, 0x43, 0x45 with glyphs 7, 8, 9, 11 give 0x41 to 0x43 and 0x45 alone. The codes
// must ascend, since only the last run is compared.
std::vector<cmapRun> cmapRuns(const std::vector<int32_t>& codes, const otfCharMap& map) {
  std::vector<cmapRun> runs;
  for (int32_t c : codes) {
    auto it = map.find(c);
    if (it == map.end()) continue;
    const uint16_t g = it->second;
    if (!runs.empty()) {
      cmapRun& last = runs.back();
      // Plain integers: a run never wraps from glyph 65535 to 0.
      if (int64_t{c} == int64_t{last.end} + 1 && int64_t{g} == int64_t{last.gid} + (int64_t{c} - last.start)) {
        last.end = c;
        continue;
      }
    }
    runs.push_back({c, c, g});
  }
  return runs;
}

std::optional<std::string> buildCmapFormat4(const std::vector<int32_t>& codes, const otfCharMap& map) {
  std::vector<int32_t> low;
  for (int32_t c : codes) {
    // 0xFFFF is held back because the closing segment claims it.
    if (c >= 0 && c < 0xFFFF) low.push_back(c);
  }
  if (low.empty()) return std::nullopt;
  std::vector<cmapRun> runs = cmapRuns(low, map);
  if (runs.empty()) return std::nullopt;
  // One more than the runs, for the closing segment, which is appended only after the limit check.
  const std::size_t segs = runs.size() + 1;
  if (segs > kMaxFormat4Segments) return std::nullopt;
  runs.push_back({0xFFFF, 0xFFFF, 0});
  const auto seg_count = static_cast<uint32_t>(segs);
  // Binary search hints: twice the largest power of two within the segment count. Five segments
  // give 8, a selector of 2 and a range shift of 10 - 8 = 2.
  const uint32_t search_range = 2u * (1u << floorLog2(seg_count));
  std::string t;
  PutU16(t, 4);
  PutU16(t, 16 + 8 * seg_count);
  PutU16(t, 0);  // language
  PutU16(t, 2 * seg_count);
  PutU16(t, search_range);
  PutU16(t, floorLog2(seg_count));
  PutU16(t, 2 * seg_count - search_range);
  // The format stores parallel arrays, not one record per segment: all ends, a pad, all starts,
  // all deltas, all range offsets. Each loop must walk the runs in the same order.
  for (const cmapRun& r : runs) PutU16(t, static_cast<uint32_t>(r.end));
  PutU16(t, 0);  // reservedPad
  for (const cmapRun& r : runs) PutU16(t, static_cast<uint32_t>(r.start));
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    // A reader adds this delta to the code modulo 65536. For 0x41 mapped to glyph 1 it is -64,
    // stored as 0xFFC0.
    PutU16(t, static_cast<uint32_t>(runs[i].gid - runs[i].start) & 0xFFFF);
  }
  PutU16(t, 1);  // closing segment maps 0xFFFF to glyph 0
  putZeros(t, 2 * segs);  // idRangeOffset: no glyph id array
  return t;
}

std::string buildCmapFormat12(const std::vector<int32_t>& codes, const otfCharMap& map) {
  const std::vector<cmapRun> runs = cmapRuns(codes, map);
  std::string t;
  PutU16(t, 12);
  PutU16(t, 0);
  // The length is 32 bits wide here, so many scattered runs that rule out format 4 still fit.
  PutU32(t, static_cast<uint32_t>(16 + 12 * runs.size()));
  PutU32(t, 0);  // language
  PutU32(t, static_cast<uint32_t>(runs.size()));
  for (const cmapRun& r : runs) {
    PutU32(t, static_cast<uint32_t>(r.start));
    PutU32(t, static_cast<uint32_t>(r.end));
    PutU32(t, r.gid);
  }
  return t;
}

std::optional<std::string> buildCmapTable(const otfCharMap& map) {
  std::vector<int32_t> codes;  // ascending: std::map order
  for (const auto& [cp, g] : map) {
    if (cp >= 1 && cp <= kMaxCodePoint && g != 0) codes.push_back(cp);
  }
  if (codes.empty()) return std::nullopt;
  std::vector<std::pair<uint32_t, std::string>> subtables;  // encoding id, bytes
  // Encoding 1 goes in before 10 because records must be sorted. If format 4 is left out no
  // mapping is lost, as format 12 carries every code kept above.
  if (auto f4 = buildCmapFormat4(codes, map)) subtables.emplace_back(1, std::move(*f4));
  subtables.emplace_back(10, buildCmapFormat12(codes, map));
  std::string t;
  PutU16(t, 0);
  PutU16(t, static_cast<uint32_t>(subtables.size()));
  // Offsets count from the start of the cmap table: 4 header bytes plus 8 per record, so 20 when
  // both subtables are present.
  std::size_t at = 4 + 8 * subtables.size();
  for (const auto& [enc, bytes] : subtables) {
    PutU16(t, 3);
    PutU16(t, enc);
    PutU32(t, static_cast<uint32_t>(at));
    at += bytes.size();
  }
  for (const auto& [enc, bytes] : subtables) t += bytes;
  return t;
}

std::string buildMinimalCmapTable() {
  std::string t;
  PutU16(t, 0);
  PutU16(t, 1);
  PutU16(t, 3);
  PutU16(t, 1);
  PutU32(t, 12);
  PutU16(t, 4);
  PutU16(t, 24);  // 16 + 8 x 1 segment
  PutU16(t, 0);
  PutU16(t, 2);  // segCountX2
  PutU16(t, 2);  // searchRange
  PutU16(t, 0);  // entrySelector
  PutU16(t, 0);  // rangeShift
  // End code, pad, start code, delta and range offset of the one segment; 0xFFFF + 1 wraps to
  // glyph 0. Spelled out by hand because buildCmapFormat4 returns nothing when it has no codes.
  PutU16(t, 0xFFFF);
  PutU16(t, 0);
  PutU16(t, 0xFFFF);
  PutU16(t, 1);
  PutU16(t, 0);
  return t;
}

}  // namespace folivant::platform::font
