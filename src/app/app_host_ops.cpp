// The host's small interface operations: build information and the GPU
// switch.
#include <unistd.h>

#include <cerrno>

#include "app/app.h"
#include "app/internal/main_window_state.h"
#include "base/files.h"
#include "base/json_value.h"
#include "base/mkdir_all.h"
#include "base/version.h"

#ifndef FOLIVANT_BUILD_NUMBER
#define FOLIVANT_BUILD_NUMBER ""
#endif
#ifndef FOLIVANT_BUILD_DATE
#define FOLIVANT_BUILD_DATE ""
#endif
#ifndef FOLIVANT_GIT_COMMIT
#define FOLIVANT_GIT_COMMIT ""
#endif

namespace folivant::app {

namespace {
// The GPU functions below share this one file in gpuDir_: DisableGpuAcceleration writes it,
// ResetGpuAcceleration removes it and GetGpuStatus reads its content to tell why the GPU is off.
constexpr const char* kGpuDisabledFile = ".gpu_disabled";
// Larger than any flag the program writes; a bigger file is not "manual".
constexpr uint64_t kMaxGpuFlagBytes = 64;
}  // namespace

BuildInfo BuiltInBuildInfo() {
  return BuildInfo{base::BuildVersion(), FOLIVANT_BUILD_NUMBER, FOLIVANT_BUILD_DATE, FOLIVANT_GIT_COMMIT};
}

base::Json BuildInfoToJson(const BuildInfo& info) {
  base::Json j = base::Json::object();
  j["version"] = info.Version;
  j["buildNumber"] = info.BuildNumber;
  j["buildDate"] = info.BuildDate;
  j["gitCommit"] = info.GitCommit;
  return j;
}

base::Json GpuStatusToJson(const GpuStatus& status) {
  base::Json j = base::Json::object();
  j["enabled"] = status.Enabled;
  j["reason"] = status.Reason;
  j["profile_recovered"] = status.ProfileRecovered;
  return j;
}

// Fills the gaps in a copy, so the options stay as the caller gave them. Only the version and the
// build number get a substitute; an empty date or commit is passed on empty.
BuildInfo SettingsTopic::GetBuildInfo() const {
  BuildInfo info = app_.opts_.Build;
  if (info.Version.empty()) info.Version = "0.0.0";
  if (info.BuildNumber.empty()) info.BuildNumber = "0";
  return info;
}

GpuStatus SettingsTopic::GetGpuStatus() const {
  GpuStatus s;
  s.ProfileRecovered = app_.opts_.WebviewProfileRecovered;
  // Whether the GPU is on comes from the start-up option, not from the flag file, so disabling or
  // resetting during a run leaves Enabled as it was.
  if (!app_.opts_.GpuDisabled) return s;
  s.Enabled = false;
  auto flag = base::ReadFileLimit(app_.gpuDir_ / kGpuDisabledFile, kMaxGpuFlagBytes);
  // The match is exact: "manual" gives "manually disabled", while "manual" plus a newline, another
  // text or a file that can't be read gives "auto-detected crash".
  s.Reason = flag && *flag == "manual" ? "manually disabled" : "auto-detected crash";
  return s;
}

base::Status SettingsTopic::ResetGpuAcceleration() {
  std::filesystem::path flag = app_.gpuDir_ / kGpuDisabledFile;
  // A flag that is already gone counts as success, so resetting twice is harmless.
  if (::unlink(flag.c_str()) != 0 && errno != ENOENT) {
    return base::Unexpected(app_.boundary("reset_gpu_acceleration", base::PathError("remove", flag, errno)));
  }
  app_.log_.Info("GPU disabled flag removed — GPU will be enabled on next restart");
  return base::Ok();
}

base::Status SettingsTopic::DisableGpuAcceleration() {
  if (auto st = base::MkdirAll(app_.gpuDir_, 0755); !st) {
    return base::Unexpected(app_.boundary("disable_gpu_acceleration", st.error()));
  }
  base::WriteOptions w;
  w.mode = 0644;
  // The text must stay the very word GetGpuStatus compares with, without a newline, or a manual
  // switch-off would be reported as a crash.
  if (auto st = base::WriteFileAtomic(app_.gpuDir_ / kGpuDisabledFile, "manual", w); !st) {
    return base::Unexpected(app_.boundary("disable_gpu_acceleration", st.error()));
  }
  app_.log_.Info("GPU disabled flag written — GPU will be disabled on next restart");
  return base::Ok();
}

bool SettingsTopic::ConsumeStartupSplash() const { return false; }

void SettingsTopic::SetUnsavedChanges(bool unsaved) {
  window_.setUnsaved(unsaved);
  app_.log_.Debug("Unsaved changes flag set", {{"unsaved", unsaved}});
}

}  // namespace folivant::app
