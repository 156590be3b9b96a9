/*
 * Builds a ZIP archive front to back and passes it to a sink piece by piece. StartEntry checks and
 * records an entry, WriteEntry sends its local header and data, and Finish turns the collected
 * records into the central directory. All output goes through emit, which keeps the running offset
 * within 32 bits; that offset supplies the positions stored in the directory. An entry stays
 * pending from its start until its data has been accepted, and a pending entry blocks both another
 * start and Finish.
 */
#include "platform/zip/zip_writer.h"

#include <zlib.h>

#include <limits>

#include "base/utf8.h"

namespace folivant::platform::zip {
namespace {

constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint16_t kVersion20 = 20;      // 2.0: deflate, folders
constexpr uint16_t kFlagUTF8 = 0x0800;   // names are UTF-8
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
constexpr std::size_t kMaxEntries = 65535;

// ZIP fields are little-endian whatever the host's byte order, so numbers are written byte by
// byte. The local header signature 0x04034b50 comes out as 50 4b 03 04, which is "PK" followed by
// 3 and 4.
void put16(std::string& b, uint16_t v) {
  b.push_back(static_cast<char>(v & 0xff));
  b.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool isASCII(std::string_view s) {
  // The bytes are read as unsigned because plain char may be signed, and then no byte would
  // compare as 0x80 or more.
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

EntryTime DosTime(int year, int month, int day, int hour, int minute, int second) {
  // The year has seven bits, counted from 1980, so 2107 (127) is the last that fits. The other
  // parts are packed unchecked and must already be in their usual ranges.
  if (year < 1980 || year > 2107) return {};
  EntryTime t;
  t.dos_date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  t.dos_time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  return t;
}

base::Result<std::string> Deflate(std::string_view data) {
  z_stream zs{};
  // Negative window bits ask zlib for a raw stream without its header and checksum, which is the
  // form ZIP entries hold.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return base::Error("zip: deflate init failed");
  }
  std::string out;
  out.resize(deflateBound(&zs, data.size()));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  // Fed in pieces so that sizes beyond uInt stay correct.
  std::size_t inLeft = data.size(), outLeft = out.size();
  int rc = Z_OK;
  while (rc == Z_OK) {
    // The lengths zlib takes are uInt, so a round offers at most 1 GiB. With 3 GiB of input the
    // first two rounds use Z_NO_FLUSH, and the third, which covers all that is left, uses
    // Z_FINISH. Later rounds stay on Z_FINISH, as zlib requires once it has been given. Empty
    // input starts with Z_FINISH and still yields a valid stream.
    uInt inChunk = static_cast<uInt>(std::min<std::size_t>(inLeft, 1u << 30));
    uInt outChunk = static_cast<uInt>(std::min<std::size_t>(outLeft, 1u << 30));
    zs.avail_in = inChunk;
    zs.avail_out = outChunk;
    rc = deflate(&zs, inChunk == inLeft ? Z_FINISH : Z_NO_FLUSH);
    inLeft -= inChunk - zs.avail_in;
    outLeft -= outChunk - zs.avail_out;
    if (rc == Z_BUF_ERROR) rc = Z_OK;  // made no progress this round; go on
    // A full buffer without the end of the stream would otherwise loop forever, so it is turned
    // into an error.
    if (rc == Z_OK && outLeft == 0) rc = Z_BUF_ERROR;
  }
  // The zlib state is freed before the result is checked, so the error return does not leak it.
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return base::Errorf("zip: deflate failed (%d)", rc);
  out.resize(out.size() - outLeft);
  return out;
}

Writer::Writer(Sink sink) : sink_(std::move(sink)) {}

// The offset moves on after the sink has accepted the bytes and never passes 0xffffffff, which is
// why the casts of offset_ to 32 bits lose nothing. Either kind of failure sets failed_, and
// WriteEntry and Finish then refuse to go on.
base::Status Writer::emit(std::string_view bytes) {
  if (offset_ + bytes.size() > kMax32) {
    failed_ = true;
    return base::Error("zip: archive too large");
  }
  auto st = sink_(bytes);
  if (!st) {
    failed_ = true;
    return st;
  }
  offset_ += bytes.size();
  return base::Ok();
}

// The record is added after all the checks, so a refused start changes nothing and the caller may
// try again with other arguments.
base::Status Writer::StartEntry(std::string_view name, Method method, EntryTime time) {
  if (finished_) return base::Error("zip: writer is finished");
  if (pending_) return base::Errorf("zip: entry %q has no data yet", records_.back().name);
  if (name.empty()) return base::Error("zip: entry name is empty");
  if (name.size() > 0xffff) return base::Error("zip: entry name is too long");
  if (method != Method::kStore && method != Method::kDeflate) {
    return base::Errorf("zip: unknown method %d", static_cast<int>(method));
  }
  if (records_.size() >= kMaxEntries) return base::Error("zip: too many entries");
  Record r;
  r.name = std::string(name);
  r.method = static_cast<uint16_t>(method);
  // Names that are neither ASCII nor valid UTF-8 are stored byte for byte without the flag, so no
  // encoding is claimed for them.
  r.flags = (!isASCII(name) && base::ValidUTF8(name)) ? kFlagUTF8 : 0;
  r.time = time;
  records_.push_back(std::move(r));
  pending_ = true;
  return base::Ok();
}

base::Status Writer::WriteEntry(std::string_view data) {
  if (!pending_ || finished_) return base::Error("zip: no entry started");
  if (failed_) return base::Error("zip: writer failed earlier");
  Record& r = records_.back();
  if (data.size() > kMax32) return base::Error("zip: archive too large");
  std::string packed;
  // For a deflated entry this view points into packed, which therefore has to live until the last
  // emit.
  std::string_view body = data;
  if (r.method == static_cast<uint16_t>(Method::kDeflate)) {
    FV_ASSIGN_OR_RETURN(packed, Deflate(data));
    body = packed;
  }
  if (body.size() > kMax32) return base::Error("zip: archive too large");
  // The checksum covers the uncompressed data, also for deflated entries. It is fed in pieces of
  // at most 1 GiB because crc32 takes a uInt length.
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::size_t pos = 0; pos < data.size();) {
    uInt n = static_cast<uInt>(std::min<std::size_t>(data.size() - pos, 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + pos), n);
    pos += n;
  }
  r.crc = static_cast<uint32_t>(crc);
  r.size = static_cast<uint32_t>(data.size());
  r.compressed = static_cast<uint32_t>(body.size());
  // Taken before anything is sent, so it is the position of this entry's local header, as the
  // directory needs.
  r.offset = static_cast<uint32_t>(offset_);

  std::string h;
  put32(h, kLocalHeaderSig);
  put16(h, kVersion20);
  put16(h, r.flags);
  put16(h, r.method);
  put16(h, r.time.dos_time);
  put16(h, r.time.dos_date);
  put32(h, r.crc);
  put32(h, r.compressed);
  put32(h, r.size);
  put16(h, static_cast<uint16_t>(r.name.size()));
  put16(h, 0);  // extra field length
  h += r.name;
  FV_TRY(emit(h));
  FV_TRY(emit(body));
  // Reached after both pieces were accepted. If either fails, the entry stays pending and Finish
  // will not list it.
  pending_ = false;
  return base::Ok();
}

base::Status Writer::Add(std::string_view name, Method method, std::string_view data,
                         EntryTime time) {
  FV_TRY(StartEntry(name, method, time));
  return WriteEntry(data);
}

// Sends the directory and its end record to the sink as one piece. An archive with the single
// stored entry "a" holding "x" has 30 + 1 + 1 = 32 bytes of entry, a 47-byte directory at offset
// 32 and a 22-byte end record, 101 bytes in all. With no entries, the end record alone is written.
base::Status Writer::Finish() {
  if (finished_) return base::Error("zip: writer is finished");
  if (pending_) return base::Errorf("zip: entry %q has no data yet", records_.back().name);
  if (failed_) return base::Error("zip: writer failed earlier");
  uint64_t dirStart = offset_;
  std::string d;
  for (const Record& r : records_) {
    put32(d, kCentralHeaderSig);
    put16(d, kVersion20);  // made by: 2.0, MS-DOS attribute compatibility
    put16(d, kVersion20);  // needed to extract
    put16(d, r.flags);
    put16(d, r.method);
    put16(d, r.time.dos_time);
    put16(d, r.time.dos_date);
    put32(d, r.crc);
    put32(d, r.compressed);
    put32(d, r.size);
    put16(d, static_cast<uint16_t>(r.name.size()));
    put16(d, 0);  // extra field length
    put16(d, 0);  // comment length
    put16(d, 0);  // disk number start
    put16(d, 0);  // internal attributes
    put32(d, 0);  // external attributes
    put32(d, r.offset);
    d += r.name;
  }
  // Makes sure that the directory's start and size both fit their 32-bit fields; emit checks again
  // with the end record included.
  if (dirStart + d.size() > kMax32) return base::Error("zip: archive too large");
  std::string end;
  put32(end, kEndSig);
  put16(end, 0);  // this disk
  put16(end, 0);  // disk with the directory
  put16(end, static_cast<uint16_t>(records_.size()));
  put16(end, static_cast<uint16_t>(records_.size()));
  put32(end, static_cast<uint32_t>(d.size()));
  put32(end, static_cast<uint32_t>(dirStart));
  put16(end, 0);  // comment length
  d += end;
  FV_TRY(emit(d));
  finished_ = true;
  return base::Ok();
}

}  // namespace folivant::platform::zip
