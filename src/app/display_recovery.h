// Display recovery: after a run of the window program that ended abnormally
// (its start marker is still there) GPU acceleration is turned off and the
// web view gets a fresh profile folder, so a broken GPU driver or a damaged
// web-view profile cannot keep the program from starting.
//
// Files in the data folder ($XDG_CONFIG_HOME, else ~/.config, + "Folivant"):
//   ".gpu_starting"                 "running" while the window program runs (0644)
//   ".gpu_disabled"                 "auto" or "manual": GPU acceleration off (0644)
//   "webview2/profile-<n>"          the web view's profile of generation n (root 0700)
//   ".webview_profile_generation"   the generation n, decimal (0600)
//
// Example:
//   DisplayRecovery r = prepareDisplayRecovery(applog::Default(), std::cout);
//   // r.GpuDisabled -> web-view switches; r.ProfilePath -> its user-data folder
//
// Thread safety: no shared state; meant for the start of the process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

#include "applog/applog.h"
#include "base/error.h"

namespace folivant::app {

struct GPURecoveryPaths {
  std::filesystem::path Marker;          // ".gpu_starting"
  std::filesystem::path Flag;            // ".gpu_disabled"
  std::filesystem::path ProfileRoot;     // "webview2"
  std::filesystem::path GenerationFile;  // ".webview_profile_generation"
};

struct DisplayRecovery {
  bool GpuDisabled = false;
  std::string ProfilePath;
  bool FreshProfile = false;  // the previous run ended abnormally
  uint64_t Generation = 0;
};

// The display-recovery data folder: the user's configuration folder (or "."
// when there is none) joined with "Folivant".
std::filesystem::path displayRecoveryFolder();
// The four paths inside that folder.
GPURecoveryPaths defaultGPURecoveryPaths();

// Decides GPU and profile for this start and writes the markers. Lines meant
// for the user go to `out`; failures that do not stop the start go to `log`.
DisplayRecovery prepareDisplayRecoveryAt(const GPURecoveryPaths& paths, const applog::Logger& log,
                                         std::ostream& out);
DisplayRecovery prepareDisplayRecovery(const applog::Logger& log, std::ostream& out);

// True when GPU acceleration is off for this start; writes the flag after an
// abnormal end and "running" into the start marker (write failures ignored).
bool shouldDisableGPUAt(const GPURecoveryPaths& paths, std::ostream& out);

// The stored generation; 0 when the file is missing, unreadable or not an
// unsigned decimal number after trimming white space.
uint64_t readProfileGeneration(const std::filesystem::path& path);
// Stores the generation (folder 0700, file 0600); an empty path writes
// nothing.
[[nodiscard]] base::Status writeProfileGeneration(const std::filesystem::path& path, uint64_t generation);

// Removes the profile folders of generations n-2 and below; the current and
// the previous generation, files and other names stay.
void cleanupOldWebViewProfiles(const std::filesystem::path& root, uint64_t generation,
                               const applog::Logger& log);

}  // namespace folivant::app
