/*
 * Indexes a ZIP directory by entry name and reads entries into memory under size limits.
 * newArchive checks the directory's claims and builds the index before an archive object exists;
 * readFile then uses that index and checks the bytes that really arrive against the same claims.
 */
#include "idml/archive.h"

#include <algorithm>

#include "idml/import.h"

namespace folivant::idml {

base::Result<idmlArchive> newArchive(platform::zip::Archive zip) {
  std::size_t count = zip.Count();
  if (count > kMaxArchiveEntries) {
    return base::Errorf("idml: archive contains too many entries (%d; maximum %d)", static_cast<uint64_t>(count),
                        kMaxArchiveEntries);
  }
  // zip is moved from here on, so the loop asks rep->zip instead.
  auto rep = std::make_unique<idmlArchive::Rep>(std::move(zip));
  uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    FV_ASSIGN_OR_RETURN(platform::zip::EntryInfo info, rep->zip.Stat(i));
    if (info.size > kMaxEntryBytes) {
      return base::Errorf("idml: archive entry %q is too large (%d bytes; maximum %d)", info.name, info.size,
                          kMaxEntryBytes);
    }
    total += info.size;  // cannot wrap: at most 10,000 entries of at most 64 MiB
    if (total > kMaxArchiveBytes) return base::Errorf("idml: archive expands beyond the %d byte limit", kMaxArchiveBytes);
    // try_emplace leaves an existing entry alone, so a repeated name is detected rather than
    // replacing the first.
    auto [it, inserted] = rep->entries.try_emplace(info.name, idmlArchive::Entry{i, info.size});
    if (!inserted) return base::Errorf("idml: duplicate archive entry %q", info.name);
  }
  return idmlArchive(std::move(rep));
}

std::vector<std::string> idmlArchive::names() const {
  std::vector<std::string> out;
  out.reserve(rep_->entries.size());
  for (const auto& [name, e] : rep_->entries) out.push_back(name);
  return out;
}

// 0 can also mean an existing empty entry; contains tells the two apart.
uint64_t idmlArchive::declaredSize(std::string_view name) const {
  auto it = rep_->entries.find(name);
  return it == rep_->entries.end() ? 0 : it->second.declared;
}

base::Result<std::string> idmlArchive::readFile(std::string_view name) const {
  auto it = rep_->entries.find(name);
  if (it == rep_->entries.end()) return base::Errorf("idml: file not found in archive: %s", name);
  const Entry& e = it->second;
  // The declared size is only a claim; reading stops one byte past the
  // smaller of it and the per-entry limit, so a lying entry costs at most
  // that much memory before it is refused.
  const uint64_t cap = std::min(e.declared, kMaxEntryBytes) + 1;
  std::string out;
  {
    // entry is declared after the lock, so it is destroyed before the mutex is released.
    std::lock_guard lock(rep_->mu);
    FV_ASSIGN_OR_RETURN(platform::zip::Entry entry, rep_->zip.Open(e.index));
    // Reserves at most 1 MiB up front, since the declared size is unproven; larger entries grow as
    // data arrives.
    out.reserve(static_cast<std::size_t>(std::min<uint64_t>(cap, 1 << 20)));
    char buf[64 * 1024];
    while (out.size() < cap) {
      // With 100 bytes declared, cap is 101: a 101st byte ends the loop and fails the check below.
      std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(sizeof buf, cap - out.size()));
      FV_ASSIGN_OR_RETURN(std::size_t got, entry.Read(buf, want));
      if (got == 0) break;
      out.append(buf, got);
    }
  }
  // Tested first, so an entry declared at exactly the limit reports the limit when it overruns.
  if (out.size() > kMaxEntryBytes) {
    return base::Errorf("idml: archive entry %q exceeds the %d byte limit", it->first, kMaxEntryBytes);
  }
  if (out.size() > e.declared) {
    return base::Errorf("idml: archive entry %q is larger than its declared size (%d bytes)", it->first, e.declared);
  }
  return out;
}

}  // namespace folivant::idml
