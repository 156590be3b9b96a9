/*
 * Serialises fonts and name tables into big-endian byte strings. Directories are written before
 * any table data, so table offsets are computed in advance from sizes rounded up to 4 bytes; the
 * later pass that appends the tables must use the same order and padding, or the offsets point at
 * the wrong bytes. A collection applies the same two passes to all its fonts, with one running
 * offset shared between them.
 */
#include "platform/font/sfnt_writer.h"

#include <algorithm>
#include <tuple>

#include "base/utf8.h"
#include "platform/font/sfnt_reader.h"

namespace folivant::platform::font {

namespace {

// Writes only the low 16 bits of `v`; higher bits are dropped.
void putU16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}

void putU32(std::string& out, uint32_t v) {
  putU16(out, v >> 16);
  putU16(out, v & 0xFFFF);
}

std::size_t directorySize(const SfntTables& font) { return 12 + 16 * font.tables.size(); }

// Writes the offset table and directory of `font` at the end of `out`, with
// the tables placed from `table_start`; returns the next free offset.
std::size_t writeDirectory(std::string& out, const SfntTables& font, std::size_t table_start) {
  const auto n = static_cast<uint32_t>(font.tables.size());
  // Ends as the base-2 logarithm of n, rounded down: 10 tables give selector 3, search range 128
  // and a remainder of 160 - 128 = 32.
  uint32_t entry_selector = 0;
  while ((2u << entry_selector) <= n) ++entry_selector;
  // Zero tables need their own case: a range of 16 would make the subtraction below wrap around.
  const uint32_t search_range = n == 0 ? 0 : (1u << entry_selector) * 16;
  putU32(out, font.version);
  putU16(out, n);
  putU16(out, search_range);
  putU16(out, entry_selector);
  putU16(out, n * 16 - search_range);
  std::size_t at = table_start;
  for (const auto& [tag, bytes] : font.tables) {  // std::map: sorted by tag
    std::string t = tag;
    // Tags fill exactly four bytes in the directory, so a shorter one such as "cvt" gains trailing
    // spaces.
    t.resize(4, ' ');
    out += t;
    putU32(out, TableChecksum(bytes));
    putU32(out, static_cast<uint32_t>(at));
    putU32(out, static_cast<uint32_t>(bytes.size()));
    // The recorded length stays unpadded; only the next offset is rounded up, so a 5-byte table
    // advances it by 8.
    at += (bytes.size() + 3) & ~std::size_t{3};
  }
  return at;
}

void writeTables(std::string& out, const SfntTables& font) {
  for (const auto& [tag, bytes] : font.tables) {
    out += bytes;
    // Rounding the whole output pads each table correctly because the headers and directories
    // before it already total a multiple of 4.
    out.resize((out.size() + 3) & ~std::size_t{3}, '\0');
  }
}

}  // namespace

std::string WriteSfnt(const SfntTables& font) {
  std::string out;
  writeDirectory(out, font, directorySize(font));
  writeTables(out, font);
  return out;
}

std::string WriteCollection(const std::vector<SfntTables>& fonts) {
  std::string out = "ttcf";
  putU32(out, 0x00010000);
  putU32(out, static_cast<uint32_t>(fonts.size()));
  // Offsets count from the start of the file. Two fonts of two tables each put their 44-byte
  // directories at 20 and 64, and the first table at 108.
  std::size_t dir_at = 12 + 4 * fonts.size();
  std::size_t table_at = dir_at;
  for (const SfntTables& f : fonts) table_at += directorySize(f);
  for (const SfntTables& f : fonts) {
    putU32(out, static_cast<uint32_t>(dir_at));
    dir_at += directorySize(f);
  }
  for (const SfntTables& f : fonts) table_at = writeDirectory(out, f, table_at);
  for (const SfntTables& f : fonts) writeTables(out, f);
  return out;
}

std::string WriteFace(const SfntFace& face) {
  SfntTables t;
  t.version = face.SfntVersion();
  // Each tag comes from the face's own directory, so the lookup has a table to return.
  for (const auto& [tag, rec] : face.Tables()) t.tables[tag] = std::string(*face.Table(tag));
  return WriteSfnt(t);
}

std::string EncodeUTF16BE(std::string_view utf8) {
  std::string out;
  for (char32_t r : base::DecodeUTF8(utf8)) {
    if (r >= 0x10000) {
      // Splits the value into a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D and 0xDE00.
      r -= 0x10000;
      putU16(out, 0xD800 + (r >> 10));
      putU16(out, 0xDC00 + (r & 0x3FF));
    } else {
      putU16(out, r);
    }
  }
  return out;
}

std::string WriteNameTable(std::vector<NameEntry> entries) {
  // Records equal in all four keys may end up in either order, as std::sort is not stable.
  std::sort(entries.begin(), entries.end(), [](const NameEntry& a, const NameEntry& b) {
    return std::tie(a.platform, a.encoding, a.language, a.name_id) <
           std::tie(b.platform, b.encoding, b.language, b.name_id);
  });
  std::string records, storage;
  for (const NameEntry& e : entries) {
    const std::string bytes = e.platform == 1 ? e.text : EncodeUTF16BE(e.text);
    putU16(records, e.platform);
    putU16(records, e.encoding);
    putU16(records, e.language);
    putU16(records, e.name_id);
    putU16(records, static_cast<uint32_t>(bytes.size()));
    // The string's offset is relative to the storage area, so it is taken before the bytes are
    // appended.
    putU16(records, static_cast<uint32_t>(storage.size()));
    storage += bytes;
  }
  std::string out;
  putU16(out, 0);
  putU16(out, static_cast<uint32_t>(entries.size()));
  // Storage begins after the 6-byte header and 12 bytes per record, at 18 for a single record.
  putU16(out, static_cast<uint32_t>(6 + records.size()));
  return out + records + storage;
}

uint32_t TableChecksum(std::string_view table) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i < table.size(); i += 4) {
    uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      word <<= 8;
      if (i + k < table.size()) word |= static_cast<uint8_t>(table[i + k]);
    }
    // Unsigned overflow wraps, keeping the sum modulo 2^32. The bytes 00 00 00 01 80 add 1 and
    // 0x80000000, giving 0x80000001.
    sum += word;
  }
  return sum;
}

}  // namespace folivant::platform::font
