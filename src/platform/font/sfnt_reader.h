// The SFNT table reader: TrueType and OpenType fonts and their collections
// (TTF, OTF, TTC, OTC) read in place from the caller's bytes.
//
// `SfntCollection::Parse` reads only the container header: the signature and,
// for a collection ("ttcf"), the face count. A single font is a collection of
// one face. `OpenFace` reads face i's offset and table directory; `Table`
// hands out a table as a view of the caller's bytes; `Name` decodes a name
// string by name ID (UTF-16BE for the Unicode and Windows platforms, Mac Roman
// for the Macintosh platform). Compressed web fonts ("wOFF", "wOF2") are not
// SFNT data and are refused by `Parse`.
//
// Every offset and length read from the file is checked against the data
// before use; nothing is copied but decoded names.
//
// Example:
//   auto coll = SfntCollection::Parse(bytes);       // bytes must outlive coll
//   auto face = coll->OpenFace(0);
//   auto family = face->Name(kNameFamily);
//
// Thread safety: values are immutable views; share freely while the bytes live.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace folivant::platform::font {

// Name IDs the program reads.
inline constexpr uint16_t kNameFamily = 1;
inline constexpr uint16_t kNameSubfamily = 2;
inline constexpr uint16_t kNameFullName = 4;
inline constexpr uint16_t kNamePostScript = 6;
inline constexpr uint16_t kNameTypographicFamily = 16;
inline constexpr uint16_t kNameTypographicSubfamily = 17;

// SFNT versions (the first four bytes of a font or of a collection member).
inline constexpr uint32_t kSfntVersionTrueType = 0x00010000;
inline constexpr uint32_t kSfntVersionOTTO = 0x4F54544F;  // "OTTO": CFF outlines
inline constexpr uint32_t kSfntVersionTrue = 0x74727565;  // "true": Apple TrueType
inline constexpr uint32_t kSfntVersionTyp1 = 0x74797031;  // "typ1": Apple Type 1 wrapper
inline constexpr uint32_t kCollectionTag = 0x74746366;    // "ttcf"

// Big-endian readers over a byte view; the caller checks the bounds.
inline uint16_t ReadU16(std::string_view d, std::size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(d[at]) << 8) | static_cast<uint8_t>(d[at + 1]));
}
inline uint32_t ReadU32(std::string_view d, std::size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(d[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3]));
}

// Where a table lies in the file.
struct TableRecord {
  uint32_t offset = 0;
  uint32_t length = 0;
};

// One face of a collection: its SFNT version and table directory.
class SfntFace {
 public:
  // The face's SFNT version (kSfntVersionTrueType, kSfntVersionOTTO, ...).
  uint32_t SfntVersion() const { return version_; }
  // The table directory by tag ("OS/2", "name", ...); a tag listed twice keeps
  // its later record. Every record lies inside the data.
  const std::map<std::string, TableRecord, std::less<>>& Tables() const { return tables_; }
  bool HasTable(std::string_view tag) const { return tables_.contains(tag); }
  // The bytes of a table, or nullopt when the face has none.
  std::optional<std::string_view> Table(std::string_view tag) const;
  // The name string of `name_id`, decoded to UTF-8. Prefers Windows-platform
  // Unicode records in US English, then other Windows-platform Unicode
  // records (English first), then Unicode-platform records, then Mac Roman
  // records (English first). Fails when the face has no usable record of
  // that ID or no valid "name" table.
  [[nodiscard]] base::Result<std::string> Name(uint16_t name_id) const;

 private:
  friend class SfntCollection;
  std::string_view data_;
  uint32_t version_ = 0;
  std::map<std::string, TableRecord, std::less<>> tables_;
};

class SfntCollection {
 public:
  // Reads the container header of `data` (which must outlive the result and
  // its faces). Accepts a collection ("ttcf" with at least one face) or a
  // single font whose version is one of the four SFNT versions above.
  [[nodiscard]] static base::Result<SfntCollection> Parse(std::string_view data);

  int NumFaces() const { return num_faces_; }
  bool IsCollection() const { return collection_; }
  // Opens face i (0 <= i < NumFaces()): reads its offset and table directory.
  [[nodiscard]] base::Result<SfntFace> OpenFace(int i) const;

 private:
  std::string_view data_;
  int num_faces_ = 0;
  bool collection_ = false;
};

// True for the four SFNT versions above.
bool IsSfntVersion(uint32_t v);

// A 'name' table's bytes too short for its record count.
bool NameTableTruncated(std::string_view name_table);
// The name string of `name_id` in a 'name' table's bytes, chosen and decoded
// as SfntFace::Name does; nullopt when the table is truncated or has no
// usable record of that ID. For readers that fetch the table on its own.
std::optional<std::string> NameFromTable(std::string_view name_table, uint16_t name_id);
// The same for several IDs in one pass over the records: out[i] for ids[i],
// empty where NameFromTable gives nullopt. `out` holds ids.size() strings.
void NamesFromTable(std::string_view name_table, std::span<const uint16_t> ids, std::span<std::string> out);

// Text decoders the name table uses (also for other readers of font data).
std::string DecodeUTF16BE(std::string_view bytes);
std::string DecodeMacRoman(std::string_view bytes);

}  // namespace folivant::platform::font
