// A small ZIP archive writer for entries whose bytes are already in memory.
//
// Each entry carries only what the caller gives it: a name, a method (stored
// or deflated) and optionally a DOS modification time and date (both 0 by
// default, which archive tools show as 1980-00-00 00:00). No comment, no
// extra fields, no data descriptors: the CRC-32 and both sizes are known
// before the local header is written, so the archive is byte-stable for the
// same input. Names that are not plain ASCII but valid UTF-8 get the UTF-8
// flag (bit 11). ZIP64 is not written: an archive or entry that would need it
// (4 GiB, 65535 entries) is refused with an error.
//
// Bytes go to a sink function in order; the writer never seeks, so any
// stream works. Deflate is raw DEFLATE (RFC 1951) through zlib at its
// default level.
//
//   zip::Writer w([&](std::string_view b) { out.write(b.data(), b.size()); return base::Ok(); });
//   FV_TRY(w.StartEntry("mimetype", zip::Method::kStore));
//   FV_TRY(w.WriteEntry("application/x-example"));
//   FV_TRY(w.Finish());
//
// Thread safety: one thread at a time per writer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folivant::platform::zip {

enum class Method : uint16_t {
  kStore = 0,
  kDeflate = 8,
};

// The DOS time and date fields of an entry (MS-DOS packed form).
struct EntryTime {
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
};
// The DOS form of a local civil time (seconds rounded down to even). Years
// outside 1980..2107 give 0 / 0.
EntryTime DosTime(int year, int month, int day, int hour, int minute, int second);

class Writer {
 public:
  // Receives the archive's bytes in order; an error stops the writer.
  using Sink = std::function<base::Status(std::string_view bytes)>;

  explicit Writer(Sink sink);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Starts an entry: checks the name (not empty, at most 65535 bytes), the
  // method and the entry count. Nothing is written yet. Errors: "zip: entry
  // name is empty", "zip: entry name is too long", "zip: unknown method %d",
  // "zip: too many entries", "zip: writer is finished", "zip: entry %q has
  // no data yet" (two starts in a row).
  [[nodiscard]] base::Status StartEntry(std::string_view name, Method method, EntryTime time = {});
  // Writes the started entry whole: compresses, then hands the local header
  // and the data to the sink. Errors: "zip: no entry started", "zip: archive
  // too large", zlib's failure, or the sink's error unchanged.
  [[nodiscard]] base::Status WriteEntry(std::string_view data);
  // StartEntry then WriteEntry.
  [[nodiscard]] base::Status Add(std::string_view name, Method method, std::string_view data,
                                 EntryTime time = {});
  // Writes the central directory and its end record. An entry started but
  // not written fails ("zip: entry %q has no data yet"). Finishing twice fails.
  [[nodiscard]] base::Status Finish();

  // Bytes handed to the sink so far.
  uint64_t BytesWritten() const { return offset_; }

 private:
  struct Record {
    std::string name;
    uint16_t method = 0;
    uint16_t flags = 0;
    EntryTime time;
    uint32_t crc = 0;
    uint32_t compressed = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
  };
  base::Status emit(std::string_view bytes);

  Sink sink_;
  std::vector<Record> records_;
  bool pending_ = false;  // the last record was started but not written
  bool finished_ = false;
  bool failed_ = false;
  uint64_t offset_ = 0;
};

// Raw DEFLATE (no zlib wrapper) of data at zlib's default level.
[[nodiscard]] base::Result<std::string> Deflate(std::string_view data);

}  // namespace folivant::platform::zip
