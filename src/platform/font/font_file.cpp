/*
 * Turns the bytes of a font file into one plain SFNT face by two routes. UnpackFont takes the
 * whole file in memory, picks a decoder by the leading bytes and has extractFace cut out the
 * requested face; ParseFont then builds the font object from that. ReadCollectionFace instead
 * fetches only one face's pieces through a callback and rebuilds the same file, with
 * ReadCollectionFaceFile supplying a callback over a file descriptor. The two routes must agree
 * byte for byte and in error texts, so a change to one needs the same change in the other.
 */
#include "platform/font/font_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/font/sfnt_reader.h"
#include "platform/font/sfnt_writer.h"

namespace folivant::platform::font {

namespace {

// substr clamps the length, so data shorter than the magic compares unequal instead of being read
// past its end.
bool startsWith(std::string_view data, std::string_view magic) { return data.substr(0, magic.size()) == magic; }

bool isSfnt(std::string_view data) {
  if (data.size() < 4) return false;
  const uint32_t v = ReadU32(data, 0);
  return v == kSfntVersionTrueType || v == kSfntVersionOTTO || v == kSfntVersionTrue || v == kSfntVersionTyp1 ||
         v == kCollectionTag;
}

// Face `index` of an SFNT or collection as a single-font file. A single font
// is returned as given (its tables are already where the shaper wants them).
base::Result<std::string> extractFace(std::string_view sfnt, int index) {
  FV_ASSIGN_OR_RETURN(SfntCollection coll, SfntCollection::Parse(sfnt));
  // Opening the face comes before the single-font return, so an error about the index or the
  // directory is reported for plain fonts too.
  FV_ASSIGN_OR_RETURN(SfntFace face, coll.OpenFace(index));
  if (!coll.IsCollection()) return std::string(sfnt);
  return WriteFace(face);
}

}  // namespace

bool IsEOT(std::string_view data) {
  return data.size() >= 36 && static_cast<uint8_t>(data[34]) == 0x4C && static_cast<uint8_t>(data[35]) == 0x50;
}

base::Result<std::string> UnpackFont(std::string_view data, int index) {
  if (data.empty()) return base::Error("font file is empty");
  if (startsWith(data, "wOFF")) {
    FV_ASSIGN_OR_RETURN(std::string sfnt, DecodeWOFF(data));
    return extractFace(sfnt, index);
  }
  if (startsWith(data, "wOF2")) {
    FV_ASSIGN_OR_RETURN(std::string sfnt, DecodeWOFF2(data));
    return extractFace(sfnt, index);
  }
  if (isSfnt(data)) return extractFace(data, index);
  // Tried last because its magic sits at offset 34, where a file of another format could hold the
  // same two bytes by chance.
  if (IsEOT(data)) {
    FV_ASSIGN_OR_RETURN(std::string sfnt, DecodeEOT(data));
    return extractFace(sfnt, index);
  }
  return base::Error("unrecognized font file format");
}

namespace {

// Big-endian, so "ttcf" reads as 0x74746366. Going through unsigned char stops bytes of 0x80 and
// above from sign-extending into the higher ones. The caller guarantees four readable bytes.
uint32_t u32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// Overwrites in place without a bounds check; `out` must already reach at + 4.
void putU32At(std::string& out, std::size_t at, uint32_t v) {
  out[at] = static_cast<char>(v >> 24);
  out[at + 1] = static_cast<char>(v >> 16);
  out[at + 2] = static_cast<char>(v >> 8);
  out[at + 3] = static_cast<char>(v);
}

void putU16At(std::string& out, std::size_t at, uint32_t v) {
  out[at] = static_cast<char>(v >> 8);
  out[at + 1] = static_cast<char>(v);
}

}  // namespace

base::Result<std::optional<std::string>> ReadCollectionFace(const ReadAt& read, uint64_t fileSize, int index) {
  char head[12];
  if (fileSize < 12 || !read(0, 12, head) || u32(head) != kCollectionTag) return std::optional<std::string>();
  // The checks and their errors are the whole-file reader's
  // (SfntCollection::Parse and OpenFace), on the file's size.
  const uint64_t n = u32(head + 8);
  if (n == 0) return base::Error("font collection holds no fonts");
  // The size is at least 12 here, so the subtraction cannot wrap. A 40-byte file has room for (40
  // - 12) / 4 = 7 face offsets.
  if (n > (fileSize - 12) / 4) return base::Error("font collection header is truncated");
  if (index < 0 || static_cast<uint64_t>(index) >= n) return base::Errorf("font face %d does not exist", index);
  char at4[4];
  if (!read(12 + 4 * static_cast<uint64_t>(index), 4, at4)) return base::Error("font collection header is truncated");
  const uint64_t offset = u32(at4);
  if (offset + 12 > fileSize) return base::Errorf("font face %d lies outside the data", index);
  char dir[12];
  if (!read(offset, 12, dir)) return base::Errorf("font face %d lies outside the data", index);
  const uint32_t version = u32(dir);
  if (!IsSfntVersion(version)) return base::Errorf("unsupported SFNT version %q", std::string_view(dir, 4));
  // The count is 16 bits wide, so the directory buffer below stays under 1 MiB whatever the file
  // claims.
  const uint64_t count = (static_cast<uint64_t>(static_cast<unsigned char>(dir[4])) << 8) |
                         static_cast<unsigned char>(dir[5]);
  if (offset + 12 + 16 * count > fileSize) return base::Errorf("font face %d table directory is truncated", index);
  std::string records(16 * count, '\0');
  if (count > 0 && !read(offset + 12, records.size(), records.data())) {
    return base::Errorf("font face %d table directory is truncated", index);
  }
  // By tag, a tag listed twice keeping its later record, as the whole-file
  // reader keeps them; written sorted by tag, as WriteFace writes them.
  std::map<std::string, TableRecord, std::less<>> tables;
  for (uint64_t r = 0; r < count; ++r) {
    const char* e = records.data() + 16 * r;
    std::string tag(e, 4);
    const TableRecord rec{u32(e + 8), u32(e + 12)};
    // Widened to 64 bits before adding; a 32-bit sum could wrap and let a table past the end
    // through.
    if (static_cast<uint64_t>(rec.offset) + rec.length > fileSize) {
      return base::Errorf("font table %q lies outside the data", tag);
    }
    tables.insert_or_assign(std::move(tag), rec);
  }
  const std::size_t nt = tables.size();
  // Each table is padded to a multiple of 4, so 54 bytes take 56. Records may share or overlap
  // data, so the sum can exceed the file size and is checked before the allocation.
  uint64_t total = 12 + 16 * static_cast<uint64_t>(nt);
  for (const auto& [tag, rec] : tables) total += (uint64_t{rec.length} + 3) & ~uint64_t{3};
  if (total > kMaxUnpackedFontSize) return base::Error("font face is larger than the unpacked font limit");
  std::string out(static_cast<std::size_t>(total), '\0');
  // Ends as the base-2 logarithm of the table count, rounded down. Ten tables give 3, a search
  // range of 8 * 16 = 128 and a range shift of 160 - 128 = 32.
  uint32_t entrySelector = 0;
  while ((2u << entrySelector) <= nt) ++entrySelector;
  // Zero for no tables, or the range shift below would wrap around.
  const uint32_t searchRange = nt == 0 ? 0 : (1u << entrySelector) * 16;
  putU32At(out, 0, version);
  putU16At(out, 4, static_cast<uint32_t>(nt));
  putU16At(out, 6, searchRange);
  putU16At(out, 8, entrySelector);
  putU16At(out, 10, static_cast<uint32_t>(nt) * 16 - searchRange);
  // `e` walks the directory records and `at` the table data behind them; ten tables put the first
  // data at 172.
  std::size_t e = 12, at = 12 + 16 * nt;
  for (const auto& [tag, rec] : tables) {
    if (rec.length > 0 && !read(rec.offset, rec.length, out.data() + at)) {
      return base::Errorf("font table %q lies outside the data", tag);
    }
    out.replace(e, 4, tag);
    // Computed from the bytes just read; the checksum in the collection's own record is not used.
    // The padding needs no write, as `out` started zeroed.
    putU32At(out, e + 4, TableChecksum(std::string_view(out).substr(at, rec.length)));
    putU32At(out, e + 8, static_cast<uint32_t>(at));
    putU32At(out, e + 12, rec.length);
    e += 16;
    at += (std::size_t{rec.length} + 3) & ~std::size_t{3};
  }
  return std::optional<std::string>(std::move(out));
}

base::Result<std::optional<std::string>> ReadCollectionFaceFile(const std::string& path, int index,
                                                               uint64_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::optional<std::string>();
  struct stat st {};
  // Starts as nullopt, so a failed fstat, a non-regular file and one over the limit all leave
  // through the same close.
  base::Result<std::optional<std::string>> face = std::optional<std::string>();
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit) {
    const ReadAt read = [fd](uint64_t offset, std::size_t size, char* dst) {
      while (size > 0) {
        // pread may return fewer bytes than asked, hence the loop. Zero means the file ended
        // early, for instance because it shrank after fstat, and counts as failure.
        const ssize_t got = ::pread(fd, dst, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        dst += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<uint64_t>(got);
      }
      return true;
    };
    face = ReadCollectionFace(read, static_cast<uint64_t>(st.st_size), index);
  }
  ::close(fd);
  return face;
}

base::Result<std::shared_ptr<const SfntFont>> ParseFont(std::string_view data, int index) {
  FV_ASSIGN_OR_RETURN(std::string sfnt, UnpackFont(data, index));
  return SfntFont::FromSfnt(std::move(sfnt));
}

}  // namespace folivant::platform::font
