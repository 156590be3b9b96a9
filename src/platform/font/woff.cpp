// WOFF 1.0 and WOFF 2.0 unpacking.
//
// WOFF 1.0 (44-byte header, then 20-byte table entries: tag, offset,
// compressed length, original length, original checksum) is unpacked here
// with zlib; WOFF 2.0's Brotli stream and glyph transforms are left to
// libwoff2dec. Both refuse a result larger than kMaxUnpackedFontSize before
// allocating it.
#include <zlib.h>

#include <woff2/decode.h>
#include <woff2/output.h>

#include "platform/font/font_file.h"
#include "platform/font/sfnt_reader.h"
#include "platform/font/sfnt_writer.h"

namespace folivant::platform::font {

namespace {

constexpr std::size_t kWOFFHeaderSize = 44;
constexpr std::size_t kWOFFEntrySize = 20;

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8. In 64 bits even the largest 32-bit
// length does not wrap.
uint64_t pad4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

}  // namespace

// Works in two passes over the directory: the first only adds up the claimed sizes, the second
// unpacks each table and hands the set to WriteSfnt.
base::Result<std::string> DecodeWOFF(std::string_view data) {
  if (data.size() < kWOFFHeaderSize) return base::Error("WOFF: truncated header");
  const uint32_t flavor = ReadU32(data, 4);
  const uint64_t num_tables = ReadU16(data, 12);
  if (num_tables == 0) return base::Error("WOFF: no tables");
  // Once this holds, the directory reads in both loops stay inside the data.
  if (kWOFFHeaderSize + kWOFFEntrySize * num_tables > data.size()) {
    return base::Error("WOFF: truncated table directory");
  }
  // Size of the unpacked file: 12 bytes of header, 16 per table record, and each table padded to
  // four bytes. One table of 10 bytes gives 12 + 16 + 12 = 40.
  uint64_t total = 12 + 16 * num_tables;
  for (uint64_t i = 0; i < num_tables; ++i) {
    total += pad4(ReadU32(data, kWOFFHeaderSize + kWOFFEntrySize * i + 12));
  }
  if (total > kMaxUnpackedFontSize) {
    return base::Errorf("WOFF: unpacked font of %d bytes exceeds the limit of %d bytes", total, kMaxUnpackedFontSize);
  }
  SfntTables out;
  out.version = flavor;
  for (uint64_t i = 0; i < num_tables; ++i) {
    const std::size_t e = kWOFFHeaderSize + kWOFFEntrySize * i;
    std::string tag(data.substr(e, 4));
    const uint64_t offset = ReadU32(data, e + 4);
    const uint64_t comp = ReadU32(data, e + 8);
    const uint64_t orig = ReadU32(data, e + 12);
    // Both values are 64 bits wide, so the sum of two 32-bit fields cannot wrap around and slip
    // past the check.
    if (offset + comp > data.size()) return base::Errorf("WOFF: table %q lies outside the file", tag);
    if (comp > orig) return base::Errorf("WOFF: table %q is longer compressed than unpacked", tag);
    const std::string_view src = data.substr(offset, comp);
    std::string table;
    // Equal lengths mark a table that is stored uncompressed, so it must not go through zlib.
    if (comp == orig) {
      table.assign(src);
    } else {
      table.resize(orig);
      // On entry this is the room in the buffer, on return the bytes written. A stream that ends
      // early leaves it below orig and is refused as well.
      uLongf got = static_cast<uLongf>(orig);
      const int rc = uncompress(reinterpret_cast<Bytef*>(table.data()), &got,
                                reinterpret_cast<const Bytef*>(src.data()), static_cast<uLong>(comp));
      if (rc != Z_OK || got != orig) return base::Errorf("WOFF: table %q does not inflate", tag);
    }
    // If a tag occurs twice, the later table replaces the earlier one.
    out.tables.insert_or_assign(std::move(tag), std::move(table));
  }
  return WriteSfnt(out);
}

base::Result<std::string> DecodeWOFF2(std::string_view data) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  if (data.size() < 48) return base::Error("WOFF2: truncated header");
  const std::size_t size = woff2::ComputeWOFF2FinalSize(bytes, data.size());
  if (size == 0) return base::Error("WOFF2: invalid header");
  if (size > kMaxUnpackedFontSize) {
    return base::Errorf("WOFF2: unpacked font of %d bytes exceeds the limit of %d bytes", size, kMaxUnpackedFontSize);
  }
  std::string out;
  out.reserve(size);
  woff2::WOFF2StringOut sink(&out);
  // The size checked above is only what the header claims, so the output itself is capped too.
  sink.SetMaxSize(kMaxUnpackedFontSize);
  if (!woff2::ConvertWOFF2ToTTF(bytes, data.size(), &sink)) return base::Error("WOFF2: invalid font data");
  // Cuts the string to the bytes the decoder really produced.
  out.resize(sink.Size());
  return out;
}

}  // namespace folivant::platform::font
