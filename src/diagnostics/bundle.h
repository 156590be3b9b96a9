// The diagnostics bundle: a ZIP archive the user saves and can hand to
// support, with the build information, the settings, service and GPU
// status, the log's recent error records and platform and runtime figures.
//
// The archive holds three entries, in this order, each deflated, each the
// record as two-space indented JSON followed by one line feed, each with the
// bundle's creation time (UTC) as its modification time:
//   diagnostics.json  {"build", "settings", "stats", "recent_errors", "created_at"}
//   platform.json     {"os", "architecture", "compiler", "cpus"}
//   runtime.json      {"threads", "heap_alloc_bytes", "heap_in_use_bytes",
//                      "heap_objects", "system_bytes"}
// Keys of maps ("stats", "services", "attributes") are in ascending order.
// The runtime figures come from the C library's allocator at the moment of
// writing; it does not count live objects, so "heap_objects" is 0.
//
// The bundle is written to a temporary ".folivant-diagnostics-*.tmp" in the
// target's folder and renamed over the target, so a failed write never
// leaves a partial file there.
//
// Thread safety: Write holds no lock and touches no shared state; call it
// from any thread with inputs collected from the services' own getters.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "applog/applog.h"
#include "base/error.h"
#include "base/rfc3339.h"
#include "storage/settings.h"

namespace folivant::diagnostics {

// The build's identification, as the application shell holds it.
struct BuildInfo {
  std::string Version;      // "version"; "0.0.0" is written when empty
  std::string BuildNumber;  // "buildNumber"; "0" is written when empty
  std::string BuildDate;    // "buildDate"
  std::string GitCommit;    // "gitCommit"
};

// The shell's GPU acceleration state.
struct GpuStatus {
  bool Enabled = false;           // "enabled"
  std::string Reason;             // "reason"
  bool ProfileRecovered = false;  // "profile_recovered"
};

struct BundleStats {
  GpuStatus Gpu;  // "gpu"
  // "services": which services started, by the keys "pdf", "recovery",
  // "sequences", "settings", "storage", "templates".
  std::map<std::string, bool> Services;
};

// The record written as "diagnostics.json".
struct Snapshot {
  BuildInfo Build;
  // Written as given, except that an empty recent-files list is written as
  // null; see SettingsForBundle.
  storage::SettingsData Settings;
  BundleStats Stats;
  std::vector<applog::DiagnosticRecord> RecentErrors;  // [] when none
  // In UTC with nanoseconds; when absent Write stamps the current time.
  std::optional<base::TimePoint> CreatedAt;
};

// What the bundle may show of the settings: the recent files dropped and a
// non-empty export folder replaced by "[REDACTED_PATH]".
storage::SettingsData SettingsForBundle(storage::SettingsData settings);

// Writes the bundle to `path` (created or replaced). Errors: "diagnostics
// output path is empty" (blank after trimming), "create diagnostics
// directory: %w", "create diagnostics bundle: %w", "write diagnostics
// bundle: %w", "publish diagnostics bundle: %w".
[[nodiscard]] base::Status Write(std::string_view path, const Snapshot& snapshot);

// The three entries as Write stores them, in archive order (name, text);
// `created_at` is the stamp Write would use. For tests and the developer tool.
std::vector<std::pair<std::string, std::string>> BundleEntries(const Snapshot& snapshot,
                                                               base::TimePoint created_at);

}  // namespace folivant::diagnostics
