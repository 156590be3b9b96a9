// ZIP archive reading over a section of an open file or a buffer in memory
// (on libzip). Offsets inside the archive count from the section's first
// byte, so an archive behind a fixed-size header is read in place.
//
// Opening reads only the central directory; entries are decompressed when
// read, one at a time. Names are given as their raw bytes (no code-page
// conversion). Archives with repeated names open; every entry keeps its
// index. Reading an entry checks its CRC-32 and declared size at the end, as
// libzip does.
//
//   FV_ASSIGN_OR_RETURN(auto archive, zip::Archive::OpenMemory(bytes));
//   for (std::size_t i = 0; i < archive.Count(); ++i) {
//     FV_ASSIGN_OR_RETURN(zip::EntryInfo info, archive.Stat(i));
//     FV_ASSIGN_OR_RETURN(auto entry, archive.Open(i));
//     FV_ASSIGN_OR_RETURN(std::size_t n, entry.Read(buf, sizeof buf));
//   }
//
// Thread safety: one thread at a time per archive and its open entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace folivant::platform::zip {

struct EntryInfo {
  std::string name;          // raw bytes of the stored name
  uint64_t size = 0;         // declared uncompressed size
  uint64_t compressed = 0;   // declared compressed size
  uint16_t method = 0;       // 0 stored, 8 deflated, ...
  uint32_t crc = 0;
  bool directory = false;    // the name ends in "/"
};

class Archive;

// One entry opened for reading; reads its decompressed bytes in order.
class Entry {
 public:
  Entry(Entry&&) noexcept;
  Entry& operator=(Entry&&) noexcept;
  ~Entry();
  // Up to n bytes into buf; 0 at the end. A damaged entry (bad data, CRC or
  // size) fails with libzip's message.
  [[nodiscard]] base::Result<std::size_t> Read(char* buf, std::size_t n);

 private:
  friend class Archive;
  struct Rep;
  explicit Entry(std::unique_ptr<Rep> rep);
  std::unique_ptr<Rep> rep_;
};

class Archive {
 public:
  // The archive in bytes [offset, offset + length) of the open descriptor fd
  // (duplicated; the caller keeps its own). Fails with libzip's message.
  [[nodiscard]] static base::Result<Archive> OpenFile(int fd, uint64_t offset, uint64_t length);
  // The archive held in data, which must outlive the archive and its entries.
  [[nodiscard]] static base::Result<Archive> OpenMemory(std::string_view data);

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  // The number of entries in the central directory.
  std::size_t Count() const;
  [[nodiscard]] base::Result<EntryInfo> Stat(std::size_t index) const;
  [[nodiscard]] base::Result<Entry> Open(std::size_t index);

 private:
  struct Rep;
  explicit Archive(std::unique_ptr<Rep> rep);
  std::unique_ptr<Rep> rep_;
};

}  // namespace folivant::platform::zip
