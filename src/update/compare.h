// Comparison of dotted version texts, used by the update check, template
// schema migration and the remote-service client.
//
// A version reads as numbers separated by "." and an optional suffix after the
// first "-" or "+" (a build suffix after "+" counts exactly like a pre-release
// suffix). Missing numbers count as 0; with equal numbers a release is newer
// than any suffixed version, and two suffixes compare byte by byte:
//   Compare("1.10", "1.9") == 1;   Compare("1.2", "1.2.0") == 0
//   Compare("1.2.3-rc.10", "1.2.3-rc.9") == -1;  Compare("1.2.3+b5", "1.2.3") == -1
// Any text is accepted; unreadable pieces end the number list.
//
// Thread safety: pure functions; call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace folivant::update {

// 1 when a is the newer version, -1 when it is the older, 0 when both name
// the same version. Never fails.
int Compare(std::string_view a, std::string_view b);

// A version text split into its numbers and suffix (exposed for tests).
struct SplitVersion {
  std::vector<int64_t> numbers;
  std::string suffix;
};
// Trims white space, drops one leading lower-case "v", trims again, splits
// off the suffix at the first "-" or "+", then reads "."-separated decimal
// pieces (each trimmed) until the first that is not a signed 64-bit number.
SplitVersion splitVersion(std::string_view v);

}  // namespace folivant::update
