// Reading and writing single package entries: the bounded reader every
// package read goes through, the named-entry reader and the entry writer
// shared by the package and the font sidecar.
#include <algorithm>

#include "base/utf8.h"
#include "template/package_p.h"
#include "template/package_values.h"

namespace folivant::tmpl {

// Reads chunks of at most 64 KiB until the source ends or bound bytes are in hand. size_hint only
// sizes the first allocation and is capped by bound, so a wrong hint does not change the result. A
// bound of zero or less accepts only an empty source.
base::Result<std::string> boundedRead(const ChunkReader& source, int64_t bound,
                                      std::size_t size_hint) {
  std::string out;
  out.reserve(std::min<uint64_t>(size_hint, static_cast<uint64_t>(std::max<int64_t>(bound, 0))));
  int64_t left = bound;
  char buf[65536];
  while (left > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<int64_t>(left, sizeof buf));
    FV_ASSIGN_OR_RETURN(std::size_t got, source(buf, want));
    if (got == 0) return out;
    out.append(buf, got);
    left -= static_cast<int64_t>(got);
  }
  // The allowance is used up: the source must end here.
  char probe;
  // With a bound of 10, a source of 10 bytes returns 0 here and succeeds, while an 11th byte gives
  // the error. Without this probe an oversized entry would pass as a complete one, cut short.
  FV_ASSIGN_OR_RETURN(std::size_t extra, source(&probe, 1));
  if (extra > 0) return errTemplatePayloadTooLarge();
  return out;
}

bool validEntryName(std::string_view name) {
  // Accepted up front, because the part check below refuses a dot.
  if (name == ".") return true;
  if (name.empty() || !base::ValidUTF8(name)) return false;
  if (name.find('\\') != std::string_view::npos) return false;
  if (name.front() == '/' || name.back() == '/') return false;
  std::size_t start = 0;
  // "a/../b" fails at its second part and "a//b" at the empty one. The last part ends at
  // name.size(), so start becomes size + 1 and the loop stops.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

base::Result<std::string> readPackageEntry(PackageEntries& entries, std::string_view name) {
  const PackageEntries::Ref* ref = entries.Find(name);
  if (ref == nullptr) return base::Errorf("folv package is missing %s", name);
  auto entry = entries.archive->Open(ref->index);
  if (!entry) return base::Errorf("failed to open %q: %w", name, entry.error());
  // The recorded size serves only as the allocation hint; the limit is enforced on the bytes
  // actually read.
  auto data = boundedRead(
      [&](char* buf, std::size_t n) { return entry->Read(buf, n); },
      static_cast<int64_t>(kMaxPackageEntryBytes),
      static_cast<std::size_t>(std::min<uint64_t>(ref->info.size, kMaxPackageEntryBytes)));
  if (!data) return base::Errorf("failed to read %q: %w", name, data.error());
  return std::move(*data);
}

base::Status writePackageEntry(platform::zip::Writer& w, std::string_view name,
                               platform::zip::Method method, std::string_view data) {
  // The entry must be started before its data is written; a failure here returns without writing
  // any.
  if (auto st = w.StartEntry(name, method); !st) {
    return base::Errorf("failed to add %q to the folv package: %w", name, st.error());
  }
  if (auto st = w.WriteEntry(data); !st) {
    return base::Errorf("failed to write %q to the folv package: %w", name, st.error());
  }
  return base::Ok();
}

}  // namespace folivant::tmpl
