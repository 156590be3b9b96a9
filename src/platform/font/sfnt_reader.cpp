/*
 * Finds tables and names in font bytes and decodes the names to UTF-8. SfntCollection::Parse
 * checks the header, OpenFace checks one face's directory and keeps each table's range, and Table
 * cuts from the data by those ranges. Name lookups go through pickNames, which chooses the best
 * record per ID and leaves its text as a view, and then decodeName, so only the winner is
 * converted. NameFromTable and NamesFromTable offer this on the bare bytes of a name table,
 * without a face.
 */
#include "platform/font/sfnt_reader.h"

#include <array>

#include "base/utf8.h"

namespace folivant::platform::font {

namespace {

// The rank of a name record's platform, encoding and language: lower is
// preferred; -1 for records whose encoding is not decoded.
int nameRecordRank(uint16_t platform, uint16_t encoding, uint16_t language) {
  switch (platform) {
    case 3:  // Windows
      if (encoding == 1 || encoding == 10) {
        if (language == 0x0409) return 0;
        // The low ten bits hold the primary language: 0x0809 masks to 0x09, English, and so ranks
        // before other languages.
        if ((language & 0x3FF) == 0x09) return 1;  // another English
        return 2;
      }
      if (encoding == 0) return 3;  // symbol fonts: still UTF-16BE
      return -1;
    case 0:  // Unicode
      return 4;
    case 1:  // Macintosh
      if (encoding != 0) return -1;
      return language == 0 ? 5 : 6;
    default:
      return -1;
  }
}

constexpr std::array<char16_t, 128> kMacRoman = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

}  // namespace

bool IsSfntVersion(uint32_t v) {
  return v == kSfntVersionTrueType || v == kSfntVersionOTTO || v == kSfntVersionTrue ||
         v == kSfntVersionTyp1;
}

namespace {

// Writes a scalar value (never a surrogate) as UTF-8 at p.
char* putRune(char* p, char32_t r) {
  // Writes one to four bytes and returns the place after them. U+20AC takes the three-byte branch
  // and gives E2 82 AC.
  if (r < 0x80) {
    *p++ = static_cast<char>(r);
  } else if (r < 0x800) {
    *p++ = static_cast<char>(0xC0 | (r >> 6));
    *p++ = static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (r >> 12));
    *p++ = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (r & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (r >> 18));
    *p++ = static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (r & 0x3F));
  }
  return p;
}

// Needs room at p for bytes.size() / 2 * 3 + 3 chars, which DecodeUTF16BE provides, and returns
// the end of what it wrote. Nothing here checks the output space.
char* decodeUTF16BE(std::string_view bytes, char* p) {
  std::size_t i = 0;
  // Names are mostly ASCII: four units at a time while they are.
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  // The combined bits are zero only if all four high bytes are zero and all four low bytes are
  // below 0x80. The first group that fails sends the rest of the text to the loop below, which
  // also takes the last few units.
  while (i + 8 <= bytes.size() && (b[i] | b[i + 2] | b[i + 4] | b[i + 6] | ((b[i + 1] | b[i + 3] | b[i + 5] | b[i + 7]) & 0x80)) == 0) {
    p[0] = static_cast<char>(b[i + 1]);
    p[1] = static_cast<char>(b[i + 3]);
    p[2] = static_cast<char>(b[i + 5]);
    p[3] = static_cast<char>(b[i + 7]);
    p += 4;
    i += 8;
  }
  while (i + 1 < bytes.size()) {
    char32_t u = ReadU16(bytes, i);
    i += 2;
    if (u < 0x80) {
      *p++ = static_cast<char>(u);
      continue;
    }
    if (u >= 0xD800 && u < 0xDC00) {
      if (i + 1 < bytes.size()) {
        const char32_t lo = ReadU16(bytes, i);
        if (lo >= 0xDC00 && lo < 0xE000) {
          i += 2;
          // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          p = putRune(p, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
          continue;
        }
      }
      // Only the lone high surrogate is consumed; the unit after it is decoded on its own in the
      // next round.
      u = base::kReplacementChar;
    } else if (u >= 0xDC00 && u < 0xE000) {
      u = base::kReplacementChar;
    }
    p = putRune(p, u);
  }
  if (i < bytes.size()) p = putRune(p, base::kReplacementChar);  // odd trailing byte
  return p;
}

}  // namespace

std::string DecodeUTF16BE(std::string_view bytes) {
  // At most three bytes per unit (a pair gives four for two units), and
  // three for an odd trailing byte. Names are decoded by the thousand when
  // the font folders are indexed, so the output is written in place.
  // A short name is decoded on the stack first, so that one that fits a
  // string's inner buffer costs no allocation.
  if (bytes.size() <= 128) {
    char buf[128 / 2 * 3 + 3];
    return std::string(buf, static_cast<std::size_t>(decodeUTF16BE(bytes, buf) - buf));
  }
  std::string out;
  // The size asked for is an upper limit and the returned count becomes the length: 200 bytes of
  // ASCII ask for 303 chars and keep 100.
  out.resize_and_overwrite(bytes.size() / 2 * 3 + 3, [&](char* begin, std::size_t) {
    return static_cast<std::size_t>(decodeUTF16BE(bytes, begin) - begin);
  });
  return out;
}


std::string DecodeMacRoman(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      base::AppendRune(out, kMacRoman[c - 0x80]);
    }
  }
  return out;
}

base::Result<SfntCollection> SfntCollection::Parse(std::string_view data) {
  if (data.size() < 12) return base::Error("font data is too short for an SFNT header");
  SfntCollection c;
  c.data_ = data;
  const uint32_t tag = ReadU32(data, 0);
  if (tag == kCollectionTag) {
    const uint32_t n = ReadU32(data, 8);
    if (n == 0) return base::Error("font collection holds no fonts");
    // Dividing the space left avoids multiplying n, which comes from the file. Where the face
    // offsets point is checked later, in OpenFace.
    if (n > (data.size() - 12) / 4) return base::Error("font collection header is truncated");
    c.num_faces_ = static_cast<int>(n);  // bounded by the data length / 4
    c.collection_ = true;
    return c;
  }
  if (!IsSfntVersion(tag)) {
    return base::Errorf("unsupported SFNT version %q", data.substr(0, 4));
  }
  c.num_faces_ = 1;
  return c;
}

base::Result<SfntFace> SfntCollection::OpenFace(int i) const {
  if (i < 0 || i >= num_faces_) return base::Errorf("font face %d does not exist", i);
  uint64_t offset = 0;
  // Offsets count from the start of the data, for the face and for its tables alike, so faces of a
  // collection can share tables.
  if (collection_) offset = ReadU32(data_, 12 + 4 * static_cast<std::size_t>(i));
  if (offset + 12 > data_.size()) return base::Errorf("font face %d lies outside the data", i);
  SfntFace face;
  face.data_ = data_;
  face.version_ = ReadU32(data_, offset);
  if (!IsSfntVersion(face.version_)) {
    return base::Errorf("unsupported SFNT version %q", data_.substr(offset, 4));
  }
  const uint64_t count = ReadU16(data_, offset + 4);
  if (offset + 12 + 16 * count > data_.size()) {
    return base::Errorf("font face %d table directory is truncated", i);
  }
  for (uint64_t r = 0; r < count; ++r) {
    const std::size_t at = offset + 12 + 16 * r;
    std::string tag(data_.substr(at, 4));
    const TableRecord rec{ReadU32(data_, at + 8), ReadU32(data_, at + 12)};
    // Summed in 64 bits, since two 32-bit values could wrap and look small. One bad range refuses
    // the whole face, which is what lets Table slice without checking.
    if (static_cast<uint64_t>(rec.offset) + rec.length > data_.size()) {
      return base::Errorf("font table %q lies outside the data", tag);
    }
    // If a tag appears twice, the later record stands.
    face.tables_.insert_or_assign(std::move(tag), rec);
  }
  return face;
}

std::optional<std::string_view> SfntFace::Table(std::string_view tag) const {
  auto it = tables_.find(tag);
  if (it == tables_.end()) return std::nullopt;
  return data_.substr(it->second.offset, it->second.length);
}

base::Result<std::string> SfntFace::Name(uint16_t name_id) const {
  auto table = Table("name");
  if (!table) return base::Error("font has no name table");
  // Asked separately because NameFromTable returns nothing both for a truncated table and for an
  // absent ID.
  if (NameTableTruncated(*table)) return base::Error("font name table is truncated");
  auto name = NameFromTable(*table, name_id);
  if (!name) return base::Errorf("font has no name %d", name_id);
  return std::move(*name);
}

// Covers the 6-byte header and the 12-byte records, 126 bytes for 10 of them. The strings are
// checked one by one in pickNames.
bool NameTableTruncated(std::string_view t) { return t.size() < 6 || 6 + 12 * uint64_t{ReadU16(t, 2)} > t.size(); }

namespace {

// The best record of each of `count` name IDs in one pass over the records
// (see SfntFace::Name for the order); false when the table is truncated.
struct pickedName {
  int rank = -1;
  std::string_view bytes;
  uint16_t platform = 0;
};
// Fills picked[k] for ids[k]. The caller passes count entries still at rank -1, as an old rank
// would shut out new records. The bytes stay views into t, so t must outlive them.
bool pickNames(std::string_view t, const uint16_t* ids, std::size_t count, pickedName* picked) {
  if (NameTableTruncated(t)) return false;
  const uint64_t records = ReadU16(t, 2);
  const uint64_t storage = ReadU16(t, 4);
  // Most records carry other IDs (copyright, licence, ...): those below 64
  // are passed over by one bit test.
  uint64_t wanted = 0;
  bool high = false;
  for (std::size_t k = 0; k < count; ++k) {
    // IDs 1 and 4 give wanted 18, so a record with ID 0 fails on bit 0. IDs from 64 up only set
    // high, and their records are then sought in the list.
    if (ids[k] < 64) wanted |= uint64_t{1} << ids[k];
    else high = true;
  }
  for (uint64_t r = 0; r < records; ++r) {
    const std::size_t at = 6 + 12 * r;
    const uint16_t id = ReadU16(t, at + 6);
    if (id < 64 ? (wanted >> id & 1) == 0 : !high) continue;
    std::size_t k = 0;
    while (k < count && ids[k] != id) ++k;
    if (k == count) continue;
    pickedName& best = picked[k];
    const uint16_t platform = ReadU16(t, at);
    const int rank = nameRecordRank(platform, ReadU16(t, at + 2), ReadU16(t, at + 4));
    if (rank < 0 || (best.rank >= 0 && rank >= best.rank)) continue;
    const uint64_t length = ReadU16(t, at + 8);
    const uint64_t start = storage + ReadU16(t, at + 10);
    if (start + length > t.size()) continue;  // a damaged record: try the others
    best = {rank, t.substr(start, length), platform};
  }
  return true;
}

std::string decodeName(const pickedName& p) {
  // Platform 1 gets a rank only with encoding 0, Mac Roman; the other ranked platforms, 0 and 3,
  // are read as UTF-16BE.
  return p.platform == 1 ? DecodeMacRoman(p.bytes) : DecodeUTF16BE(p.bytes);
}

}  // namespace

std::optional<std::string> NameFromTable(std::string_view t, uint16_t name_id) {
  pickedName picked;
  if (!pickNames(t, &name_id, 1, &picked) || picked.rank < 0) return std::nullopt;
  return decodeName(picked);
}

// out needs at least as many entries as ids. IDs go in groups of up to eight with one pass over
// the records each, so 20 IDs take three passes.
void NamesFromTable(std::string_view t, std::span<const uint16_t> ids, std::span<std::string> out) {
  std::array<pickedName, 8> picked{};
  for (std::size_t from = 0; from < ids.size(); from += picked.size()) {
    const std::size_t n = std::min(picked.size(), ids.size() - from);
    // Clears the previous group's picks, which would otherwise block or answer for this one.
    picked.fill({});
    const bool ok = pickNames(t, ids.data() + from, n, picked.data());
    // An ID without a usable record overwrites its entry with an empty string, so old contents of
    // out do not survive.
    for (std::size_t k = 0; k < n; ++k) out[from + k] = ok && picked[k].rank >= 0 ? decodeName(picked[k]) : std::string();
  }
}

}  // namespace folivant::platform::font
