/*
 * Turns the traces a previous run left on disk into a GPU setting and a web-view profile path for
 * this start. prepareDisplayRecoveryAt drives it: it looks for the start marker, lets
 * shouldDisableGPUAt decide on the GPU and write the marker anew, then reads, raises and stores
 * the generation number and clears old profile folders. The state lives in the files named by
 * GPURecoveryPaths. The marker must be examined before it is rewritten, since afterwards it no
 * longer tells how the last run ended.
 */
#include "app/display_recovery.h"

#include <sys/stat.h>

#include <charconv>
#include <ostream>
#include <system_error>

#include "app/app.h"
#include "base/files.h"
#include "base/mkdir_all.h"
#include "base/utf8.h"

namespace folivant::app {

namespace fs = std::filesystem;

namespace {

// A generation file is a handful of digits; anything larger is not ours.
constexpr uint64_t kMaxGenerationFileBytes = 4096;

// A stat that fails for whatever reason, a dangling link included, counts as absent.
bool fileExists(const fs::path& p) {
  struct stat st;
  return !p.empty() && ::stat(p.c_str(), &st) == 0;
}

std::optional<uint64_t> parseUnsigned(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint64_t v = 0;
  // The digit loop has already refused signs and spaces; from_chars adds the range check, so
  // 18446744073709551616 (2^64) gives nullopt and not a wrapped number.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Marker writes never stop the start: their failures are dropped on purpose.
void writeMarker(const fs::path& path, std::string_view content) {
  if (path.empty()) return;
  if (path.has_parent_path()) {
    if (!base::MkdirAll(path.parent_path(), 0755)) return;
  }
  base::WriteOptions opts;
  opts.mode = 0644;
  (void)base::WriteFileAtomic(path, content, opts);
}

}  // namespace

fs::path displayRecoveryFolder() {
  std::optional<fs::path> config = UserConfigDir();
  return (config ? *config : fs::path(".")) / "Folivant";
}

GPURecoveryPaths defaultGPURecoveryPaths() {
  fs::path dir = displayRecoveryFolder();
  return GPURecoveryPaths{dir / ".gpu_starting", dir / ".gpu_disabled", dir / "webview2",
                          dir / ".webview_profile_generation"};
}

bool shouldDisableGPUAt(const GPURecoveryPaths& paths, std::ostream& out) {
  bool disabled = false;
  // The flag goes first: once "auto" is written, later starts that find it take this branch and
  // leave its content, "manual" included, as it is.
  if (fileExists(paths.Flag)) {
    out << "[Folivant] GPU disabled flag found — starting with software rendering\n";
    disabled = true;
  } else if (fileExists(paths.Marker)) {
    out << "[Folivant] WebView crash sentinel detected — disabling GPU acceleration\n";
    writeMarker(paths.Flag, "auto");
    disabled = true;
  }
  out.flush();
  // Must follow the marker test above, or a start would take its own marker for a crash.
  writeMarker(paths.Marker, "running");
  return disabled;
}

uint64_t readProfileGeneration(const fs::path& path) {
  if (path.empty()) return 0;
  auto data = base::ReadFileLimit(path, kMaxGenerationFileBytes);
  if (!data) return 0;
  return parseUnsigned(base::TrimSpace(*data)).value_or(0);
}

base::Status writeProfileGeneration(const fs::path& path, uint64_t generation) {
  if (path.empty()) return base::Ok();
  if (path.has_parent_path()) {
    FV_TRY(base::MkdirAll(path.parent_path(), 0700));
  }
  base::WriteOptions opts;
  opts.mode = 0600;
  return base::WriteFileAtomic(path, std::to_string(generation), opts);
}

void cleanupOldWebViewProfiles(const fs::path& root, uint64_t generation, const applog::Logger& log) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::directory_entry& entry = *it;
    std::error_code kindEc;
    // A link to a folder is not one of our profile folders: leave it.
    if (!entry.is_directory(kindEc) || entry.is_symlink(kindEc)) continue;
    std::string name = entry.path().filename().string();
    constexpr std::string_view kPrefix = "profile-";
    if (!name.starts_with(kPrefix)) continue;
    std::optional<uint64_t> g = parseUnsigned(std::string_view(name).substr(kPrefix.size()));
    // The >= test comes first and keeps *g + 1 from overflowing. With generation 4, profile-2 goes
    // while profile-3 and profile-4 stay; with 0 or 1 nothing is removed.
    if (!g || *g >= generation || *g + 1 == generation) continue;
    std::error_code rmEc;
    fs::remove_all(entry.path(), rmEc);
    if (rmEc) {
      log.Warn("Could not remove old WebView2 recovery profile",
               {{"profile", name}, applog::Err(base::PathError("remove", entry.path(), rmEc.value()))});
    }
  }
}

DisplayRecovery prepareDisplayRecoveryAt(const GPURecoveryPaths& paths, const applog::Logger& log,
                                         std::ostream& out) {
  DisplayRecovery r;
  const bool unclean = fileExists(paths.Marker);
  r.GpuDisabled = shouldDisableGPUAt(paths, out);
  uint64_t n = readProfileGeneration(paths.GenerationFile);
  // A clean start keeps n and so the same profile. After a crash a stored 3 becomes 4, and 4 is
  // used for this run even if it cannot be stored.
  if (unclean) {
    n = n + 1;
    if (auto st = writeProfileGeneration(paths.GenerationFile, n); !st) {
      log.Error("Could not persist WebView2 recovery generation", {applog::Err(st.error())});
    }
  }
  fs::path root = paths.ProfileRoot;
  if (root.empty()) root = paths.Marker.parent_path() / "webview2";
  if (auto st = base::MkdirAll(root, 0700); !st) {
    log.Error("Could not create WebView2 profile directory", {applog::Err(st.error())});
  }
  cleanupOldWebViewProfiles(root, n, log);
  // Only the root was created above; the profile folder itself is just named here.
  r.ProfilePath = (root / ("profile-" + std::to_string(n))).string();
  r.FreshProfile = unclean;
  r.Generation = n;
  return r;
}

DisplayRecovery prepareDisplayRecovery(const applog::Logger& log, std::ostream& out) {
  return prepareDisplayRecoveryAt(defaultGPURecoveryPaths(), log, out);
}

}  // namespace folivant::app
