/*
 * Tries the candidate files in order and returns the first text that is not blank, remembering the
 * latest failure in case none qualifies.
 */
#include "platform/os/machine_id.h"

#include <optional>

#include "base/files.h"

namespace folivant::platform::os {

std::vector<std::string> DefaultMachineIDFiles() { return {"/etc/machine-id", "/var/lib/dbus/machine-id"}; }

base::Result<std::string> ReadMachineID(const std::vector<std::string>& files) {
  std::optional<base::Error> last;
  for (const std::string& f : files) {
    auto text = base::ReadFileLimit(f, 4096);
    if (!text) {
      last = text.error();
      continue;
    }
    std::string id = std::move(*text);
    if (!id.empty() && id.back() == '\n') id.pop_back();
    if (!id.empty() && id.back() == '\r') id.pop_back();
    // Only tests for blankness; other spaces in a usable id are returned untouched.
    if (id.find_first_not_of(" \t\r\n") == std::string::npos) {
      last = base::Errorf("machine id file %q is blank", f);
      continue;
    }
    return id;
  }
  // Reports the last file's failure; the fixed message is left for an empty list.
  if (last) return base::Unexpected(*last);
  return base::Unexpected(base::Error("no machine id file"));
}

}  // namespace folivant::platform::os
