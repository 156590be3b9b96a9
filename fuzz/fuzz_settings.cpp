// settings.json as it is loaded at start-up: merged into the defaults; a
// merged document written back must merge again to the same document.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "storage/settings.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  storage::SettingsData merged = storage::DefaultSettings();
  if (!storage::MergeSettingsJSON(text, &merged)) return 0;
  for (bool indent : {true, false}) {
    storage::SettingsData back = storage::DefaultSettings();
    auto st = storage::MergeSettingsJSON(storage::SettingsJSON(merged, indent), &back);
    if (!st) fuzz::Fail("written settings do not read back", st.error().Message());
    if (!(back == merged)) fuzz::Fail("settings change when written and read back");
  }
  return 0;
}
