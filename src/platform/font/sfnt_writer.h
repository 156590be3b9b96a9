// Assembling SFNT containers from tables: a single font (`WriteSfnt`) or a
// collection (`WriteCollection`), with the table directory sorted by tag, the
// binary-search fields, 4-byte padding and table checksums filled in; and a
// "name" table from records (`WriteNameTable`).
//
// Used by subsetting and conversion code and by tests that need small fonts
// with exact properties. Tables are written as given: nothing is validated.
//
// Thread safety: pure functions; call from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace folivant::platform::font {

class SfntFace;

// One font's tables by tag (4 bytes) and its SFNT version.
struct SfntTables {
  uint32_t version = 0x00010000;
  std::map<std::string, std::string> tables;
};

// The table checksum of a directory entry: the sum of the table's
// big-endian words, the last one padded with zeros.
uint32_t TableChecksum(std::string_view table);

// A single-font SFNT file.
std::string WriteSfnt(const SfntTables& font);
// A "ttcf" version 1.0 collection of the fonts, each with its own tables.
std::string WriteCollection(const std::vector<SfntTables>& fonts);

// One face of a collection (or a single font) as a single-font SFNT file of
// its own: its version and a copy of every table of its directory.
std::string WriteFace(const SfntFace& face);

// One record of a name table; `text` is UTF-8 and is encoded as UTF-16BE for
// platforms 0 and 3 and written as is (Latin-1/ASCII bytes) for platform 1.
struct NameEntry {
  uint16_t platform = 3;
  uint16_t encoding = 1;
  uint16_t language = 0x0409;
  uint16_t name_id = 0;
  std::string text;
};
// A format 0 name table holding the records sorted as the format requires.
std::string WriteNameTable(std::vector<NameEntry> entries);

// UTF-8 to UTF-16BE (invalid input as U+FFFD).
std::string EncodeUTF16BE(std::string_view utf8);

}  // namespace folivant::platform::font
