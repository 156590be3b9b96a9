// Relay messages a dialog's page sends: any text either gives no height or
// a whole height between 160 and the maximum, and the moved window's top
// stays inside the work area whenever it fits there.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/dialog_windows.h"
#include "base/json_value.h"
#include "fuzz/fuzz_support.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The relay reads a message once; one that does not parse has no height.
  auto message = base::ParseJson(text, app::kMaxDialogMessageBytes);
  if (!message) return 0;
  for (int current : {0, 260, 100000}) {
    for (int max : {159, 160, 300}) {
      auto h = app::layoutDialogHeight(*message, current, max);
      if (!h) continue;
      if (current <= 0 || max < 160) fuzz::Fail("a height without a usable window", text);
      if (*h < 160 || *h > max) fuzz::Fail("height out of range", text);
      const platform::shell::WorkArea area{0, 0, 1920, 1040};
      const int y = app::resizedDialogY(390, current, *h, area);
      if (y < 0 || y + *h > 1040) fuzz::Fail("window left the work area", text);
    }
  }
  return 0;
}
