// Recovery snapshots: one snapshot file read directly, and as the manager
// lists its folder (validated, template migrated). A snapshot that reads is
// written back and must read again to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "recovery/recovery.h"

using namespace folivant;

namespace {

void roundTrip(const recovery::Snapshot& s) {
  const std::string written = recovery::SnapshotJSON(s);
  auto back = recovery::ParseSnapshotJSON(written);
  if (!back) fuzz::Fail("a written snapshot does not read back", back.error().Message());
  if (recovery::SnapshotJSON(*back) != written) fuzz::Fail("a snapshot changes when read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto snap = recovery::ParseSnapshotJSON(text);
  if (snap) {
    roundTrip(*snap);
  } else {
    fuzz::NoPanic(snap.error());
  }

  static fuzz::TempDir dir;
  static auto manager = [] {
    auto m = recovery::NewManager(dir.Path().string());
    if (!m) fuzz::Fail("recovery manager", m.error().Message());
    return std::move(*m);
  }();
  const std::string path = manager->PathFor("fuzz-tab");
  fuzz::WriteFile(path, text);
  auto listed = manager->List();
  if (!listed) fuzz::Fail("list recovery snapshots", listed.error().Message());
  for (const recovery::Snapshot& s : *listed) roundTrip(s);
  return 0;
}
