// The IDML package's ZIP archive: its entries by exact name, within limits.
//
//   FV_ASSIGN_OR_RETURN(auto zip, platform::zip::Archive::OpenMemory(bytes));
//   FV_ASSIGN_OR_RETURN(idmlArchive archive, newArchive(std::move(zip)));
//   FV_ASSIGN_OR_RETURN(std::string part, archive.readFile("Stories/Story_u1.xml"));
//   FV_TRY(archive.readXML("designmap.xml", &map));   // see xml_record.h
//
// Names are lookup keys exactly as stored in the ZIP directory: no case
// folding, no "./" or other path cleaning, and nothing is ever extracted to
// disk. The limits (import.h) hold before any byte they guard is read:
// entry count and declared sizes when the archive is made, and a read cap of
// min(declared size, kMaxEntryBytes) + 1 bytes while an entry decompresses,
// so an entry that inflates past what it declared fails instead of filling
// memory.
//
// Thread safety: read-only after newArchive. readFile and readXML may be
// called from several threads at once; the ZIP reader allows one reader per
// archive, so the decompression itself is serialised by an internal lock
// (XML decoding runs outside it).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "idml/xml_record.h"
#include "platform/zip/zip_reader.h"

namespace folivant::idml {

class idmlArchive {
 public:
  idmlArchive(idmlArchive&&) noexcept = default;
  idmlArchive& operator=(idmlArchive&&) noexcept = default;

  // The number of entries.
  std::size_t size() const { return rep_->entries.size(); }
  // True when an entry has exactly this name.
  bool contains(std::string_view name) const { return rep_->entries.find(name) != rep_->entries.end(); }
  // Every entry name, in byte order.
  std::vector<std::string> names() const;
  // The entry's declared uncompressed size; 0 when there is no such entry.
  uint64_t declaredSize(std::string_view name) const;

  // The bytes of one entry. Errors: "idml: file not found in archive: NAME";
  // the ZIP reader's own open, decompression and checksum errors unchanged;
  // "idml: archive entry %q exceeds the 67108864 byte limit" for more than
  // kMaxEntryBytes; "idml: archive entry %q is larger than its declared size
  // (%d bytes)" for more than the directory declared.
  [[nodiscard]] base::Result<std::string> readFile(std::string_view name) const;

  // readFile, then the XML rules of xml_record.h into `record`, whose type
  // supplies `decodeXMLRecord(const xmlElement&, Record*)` (found by ADL).
  template <class Record>
  [[nodiscard]] base::Status readXML(std::string_view name, Record* record) const {
    FV_ASSIGN_OR_RETURN(std::string bytes, readFile(name));
    return decodeXML(bytes, record);
  }

 private:
  friend base::Result<idmlArchive> newArchive(platform::zip::Archive zip);
  struct Entry {
    std::size_t index = 0;
    uint64_t declared = 0;
  };
  struct Rep {
    explicit Rep(platform::zip::Archive z) : zip(std::move(z)) {}
    mutable std::mutex mu;  // guards zip and its open entries
    mutable platform::zip::Archive zip;
    std::map<std::string, Entry, std::less<>> entries;
  };
  explicit idmlArchive(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}
  std::unique_ptr<Rep> rep_;
};

// Takes the ZIP directory and applies the entry limits: more than
// kMaxArchiveEntries entries fails first ("idml: archive contains too many
// entries (%d; maximum %d)"); then, entry by entry in directory order, its
// declared size ("idml: archive entry %q is too large (%d bytes; maximum
// %d)"), the running total ("idml: archive expands beyond the %d byte
// limit") and a repeated name ("idml: duplicate archive entry %q"). The first
// failed check is the answer.
[[nodiscard]] base::Result<idmlArchive> newArchive(platform::zip::Archive zip);

}  // namespace folivant::idml
