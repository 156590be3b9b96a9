// What a caller hands the application object when it makes one: the
// build's identification, the display-recovery findings, the window shell,
// the clocks and the service constructors (all injectable, so tests run on
// the fake shell without sleeping), and the small records of the host
// operations.
//
// Thread safety: plain values; an AppOptions is read only while the App is
// constructed and started.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/builtin_catalog.h"
#include "app/updater.h"
#include "applog/applog.h"
#include "base/error.h"
#include "orvaneclient/credentials.h"
#include "platform/shell/shell.h"

namespace folivant::tmpl {
class Repository;
}
namespace folivant::pdf {
class Service;
}
namespace folivant::storage {
class Settings;
class FileSystem;
}  // namespace folivant::storage
namespace folivant::sequence {
class Store;
}
namespace folivant::recovery {
class Manager;
}
namespace folivant::orvaneclient {
class ProfileStore;
class Client;
}  // namespace folivant::orvaneclient

namespace folivant::app {

// The build's identification, fixed when the program is built.
struct BuildInfo {
  std::string Version;      // "version"
  std::string BuildNumber;  // "buildNumber"
  std::string BuildDate;    // "buildDate"
  std::string GitCommit;    // "gitCommit"
  bool operator==(const BuildInfo&) const = default;
};
// The values CMake fixed for this build (FOLIVANT_VERSION,
// FOLIVANT_BUILD_NUMBER, FOLIVANT_BUILD_DATE, FOLIVANT_GIT_COMMIT).
BuildInfo BuiltInBuildInfo();
// {"version","buildNumber","buildDate","gitCommit"}
nlohmann::ordered_json BuildInfoToJson(const BuildInfo& info);

struct GpuStatus {
  bool Enabled = true;         // "enabled"
  std::string Reason;          // "reason", empty while enabled
  bool ProfileRecovered = false;  // "profile_recovered"
  bool operator==(const GpuStatus&) const = default;
};
nlohmann::ordered_json GpuStatusToJson(const GpuStatus& status);

// The remote service's token store (orvaneclient/credentials.h).
using OrvaneCredentialStore = orvaneclient::CredentialStore;
// The keyring when one answers, else the sealed file at `path`; a file set
// aside is logged as a warning on the default logger.
[[nodiscard]] base::Result<std::unique_ptr<OrvaneCredentialStore>> NewCredentialStore(
    const std::filesystem::path& path);

// The service constructors `startup` calls; each default is the real one.
struct ServiceFactories {
  std::function<base::Result<std::unique_ptr<storage::FileSystem>>(const std::filesystem::path& dataDir)> FileSystem;
  std::function<base::Result<std::unique_ptr<tmpl::Repository>>(const std::filesystem::path& dir)> Templates;
  std::function<base::Result<std::unique_ptr<pdf::Service>>()> PDF;
  std::function<base::Result<std::unique_ptr<storage::Settings>>(const std::filesystem::path& file)> Settings;
  // The store and, beside it, a notice to log (a corrupt file moved aside).
  std::function<base::Result<std::unique_ptr<sequence::Store>>(const std::filesystem::path& file,
                                                               std::optional<base::Error>* notice)>
      Sequences;
  std::function<base::Result<std::unique_ptr<recovery::Manager>>(const std::filesystem::path& dataDir)> Recovery;
  std::function<base::Result<std::unique_ptr<OrvaneCredentialStore>>(const std::filesystem::path& file)>
      Credentials;
  std::function<base::Result<std::unique_ptr<orvaneclient::ProfileStore>>(const std::filesystem::path& file)>
      Profiles;
  std::function<std::unique_ptr<orvaneclient::Client>()> Client;
};
ServiceFactories DefaultServiceFactories();

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else $HOME/.config; none when neither is usable.
std::optional<std::filesystem::path> UserConfigDir();

struct AppOptions {
  // The running window shell; none: events are dropped and questions fail.
  std::shared_ptr<platform::shell::Application> Shell;
  applog::Logger Logger = applog::Default();
  BuildInfo Build;
  bool GpuDisabled = false;              // display recovery turned the GPU off
  bool WebviewProfileRecovered = false;  // a fresh web-view profile this run
  std::shared_ptr<platform::shell::Splash> Splash;
  std::chrono::steady_clock::time_point SplashShownAt{};
  // The user's configuration folder; unset: UserConfigDir(), else ".".
  std::optional<std::filesystem::path> ConfigDir;
  // Where the private fallback data folder is made; unset: the system's
  // temporary directory.
  std::optional<std::filesystem::path> TempDir;
  ServiceFactories Services = DefaultServiceFactories();
  // The installer's recorded language (exactly as recorded, or empty).
  std::function<std::string()> InstallerLanguage;
  std::function<std::chrono::steady_clock::time_point()> Now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::steady_clock::duration)> Sleep;
  // The wall clock the export's staging clean-up ages files by.
  std::function<std::chrono::system_clock::time_point()> WallNow;
  // How long `shutdown` waits for background tasks.
  std::chrono::steady_clock::duration ShutdownWait = std::chrono::seconds(5);
  // The built-in template catalogue; null: the one built into the program.
  std::shared_ptr<const BuiltinTree> Builtins;
  // The update service; null: the update module with the build's settings.
  std::shared_ptr<const Updater> Update;
};

// How long the native splash stays up at least, counted from its appearance.
inline constexpr auto kSplashMinimum = std::chrono::nanoseconds(2'200'000'000);

// A duration rounded to the millisecond as text: under a second in whole
// milliseconds ("12ms"), else hours, minutes and seconds with the fraction's
// trailing zeros dropped ("1.234s", "2m0.5s", "1h0m3s"); zero is "0s", a negative one is
// signed.
std::string formatMillisDuration(std::chrono::steady_clock::duration d);

}  // namespace folivant::app
