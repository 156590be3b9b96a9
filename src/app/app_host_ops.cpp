// The host's small interface operations: build information and the GPU
// switch.
#include <unistd.h>

#include <cerrno>

#include "app/app.h"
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
constexpr const char* kGpuDisabledFile = ".gpu_disabled";
// Larger than any flag the program writes; a bigger file is not "manual".
constexpr uint64_t kMaxGpuFlagBytes = 64;
}  // namespace

BuildInfo BuiltInBuildInfo() {
  return BuildInfo{base::BuildVersion(), FOLIVANT_BUILD_NUMBER, FOLIVANT_BUILD_DATE, FOLIVANT_GIT_COMMIT};
}

std::string BuildInfoJSON(const BuildInfo& info) {
  base::Json j = base::Json::object();
  j["version"] = info.Version;
  j["buildNumber"] = info.BuildNumber;
  j["buildDate"] = info.BuildDate;
  j["gitCommit"] = info.GitCommit;
  return base::JsonCompact(j);
}

std::string GpuStatusJSON(const GpuStatus& status) {
  base::Json j = base::Json::object();
  j["enabled"] = status.Enabled;
  j["reason"] = status.Reason;
  j["profile_recovered"] = status.ProfileRecovered;
  return base::JsonCompact(j);
}

BuildInfo App::GetBuildInfo() const {
  BuildInfo info = opts_.Build;
  if (info.Version.empty()) info.Version = "0.0.0";
  if (info.BuildNumber.empty()) info.BuildNumber = "0";
  return info;
}

GpuStatus App::GetGpuStatus() const {
  GpuStatus s;
  s.ProfileRecovered = opts_.WebviewProfileRecovered;
  if (!opts_.GpuDisabled) return s;
  s.Enabled = false;
  auto flag = base::ReadFileLimit(gpuDir_ / kGpuDisabledFile, kMaxGpuFlagBytes);
  s.Reason = flag && *flag == "manual" ? "manually disabled" : "auto-detected crash";
  return s;
}

base::Status App::ResetGpuAcceleration() {
  std::filesystem::path flag = gpuDir_ / kGpuDisabledFile;
  if (::unlink(flag.c_str()) != 0 && errno != ENOENT) {
    return base::Unexpected(boundary("reset_gpu_acceleration", base::PathError("remove", flag, errno)));
  }
  log_.Info("GPU disabled flag removed — GPU will be enabled on next restart");
  return base::Ok();
}

base::Status App::DisableGpuAcceleration() {
  if (auto st = base::MkdirAll(gpuDir_, 0755); !st) {
    return base::Unexpected(boundary("disable_gpu_acceleration", st.error()));
  }
  base::WriteOptions w;
  w.mode = 0644;
  if (auto st = base::WriteFileAtomic(gpuDir_ / kGpuDisabledFile, "manual", w); !st) {
    return base::Unexpected(boundary("disable_gpu_acceleration", st.error()));
  }
  log_.Info("GPU disabled flag written — GPU will be disabled on next restart");
  return base::Ok();
}

}  // namespace folivant::app
