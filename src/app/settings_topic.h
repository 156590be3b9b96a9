// Settings, dialog windows and the host as the interface sees them: the
// stored settings, the language and the recent files, the dialog windows
// the interface opens beside the main window, the build, display
// acceleration and the unsaved-changes flag (settings_topic.cpp).
//
// Dialog window operations answer plain errors (never through the
// boundary) and change nothing on failure. Their caller is the window
// whose page made the call (the shell's CallingWindow), never anything the
// page sends.
//
// Threads: the shell's worker threads call the operations, concurrently,
// once `startup` has returned; `startup` itself calls adoptInstallerLanguage
// before any of them. The topic holds no lock of its own: the settings store
// locks itself, the locale's lock (LocaleState) guards the language texts
// and the main window state's lock the splash handle.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/app_options.h"
#include "app/topic_host.h"
#include "base/context.h"
#include "base/error.h"

namespace folivant::storage {
struct SettingsData;
struct RecentFile;
}  // namespace folivant::storage

namespace folivant::app {

class TemplatesTopic;
namespace internal {
class DialogWindowRegistry;
class LocaleState;
class MainWindowState;
}  // namespace internal
namespace bindings {
struct Operation;
}  // namespace bindings

class SettingsTopic {
 public:
  // What the topic works with, handed by the App (topic_host.h).
  struct Deps {
    TopicHost host;
    const AppOptions& options;  // the installer language, the build, the display flags
    const std::filesystem::path& gpuDir;  // the display-recovery folder
    ServiceRef<storage::Settings> settings;
    internal::DialogWindowRegistry& dialogWindows;  // the open dialog windows (the App's, beside the native dialogs)
    internal::MainWindowState& window;  // the App's
    internal::LocaleState& locale;  // the App's, shared with the templates topic
    TemplatesTopic& templates;  // the built-ins of a new language; called only once startup has run
  };
  explicit SettingsTopic(Deps deps);
  ~SettingsTopic();
  SettingsTopic(const SettingsTopic&) = delete;
  SettingsTopic& operator=(const SettingsTopic&) = delete;

  // Plain errors (never through the boundary); nothing changes on failure.
  // The caller is the window whose page made the call (the shell's
  // CallingWindow), never anything the page sends.
  [[nodiscard]] base::Status OpenDialogWindow(std::string_view id, std::string_view kind, std::string_view title);
  [[nodiscard]] base::Status ShowDialogWindow(std::string_view id);
  [[nodiscard]] base::Status DialogWindowMessage(std::string_view id, const nlohmann::ordered_json& message);
  [[nodiscard]] base::Status CloseDialogWindow(std::string_view id);

  storage::SettingsData GetSettings() const;
  [[nodiscard]] base::Status UpdateSettings(const storage::SettingsData& data);
  std::string GetLanguage() const;
  std::string GetAdoptedInstallerLanguage() const;
  [[nodiscard]] base::Status SetLanguage(std::string_view tag);
  std::vector<storage::RecentFile> GetRecentFiles();
  [[nodiscard]] base::Status ClearRecentFiles();
  [[nodiscard]] base::Status RemoveRecentFile(std::string_view path);


  // ---- bound operations (settings_topic_bindings.cpp) ----
  // Add the topic's operations to the table the interface calls by name,
  // in table order: each reads its arguments, calls the member and writes
  // its answer.
  static void bindHostOperations(std::vector<bindings::Operation>& table);
  static void bindSettingsOperations(std::vector<bindings::Operation>& table);
  static void bindDialogWindowOperations(std::vector<bindings::Operation>& table);

  // ---- internals ----
  // The locale the application works in (normalised), "en" while none is set.
  std::string currentLocale() const;
  void adoptInstallerLanguage(const base::Context& ctx);
  void rememberRecentFile(std::string_view path, std::string_view name, std::string_view type);

  // ---- host: build, display acceleration, the unsaved-changes flag ----
  BuildInfo GetBuildInfo() const;
  GpuStatus GetGpuStatus() const;
  [[nodiscard]] base::Status ResetGpuAcceleration();
  [[nodiscard]] base::Status DisableGpuAcceleration();
  void SetUnsavedChanges(bool unsaved);
  bool ConsumeStartupSplash() const;

 private:
  // A dialog window's closing hook: true (the close is relayed to the
  // editor, which closes it) while the window is open and not closing.
  bool dialogClosingHook(const std::string& id);

  TopicHost host_;
  const AppOptions& opts_;
  const std::filesystem::path& gpuDir_;
  ServiceRef<storage::Settings> settingsStore_;
  internal::DialogWindowRegistry& dialogWindows_;
  internal::MainWindowState& window_;
  internal::LocaleState& locale_;
  TemplatesTopic& templatesTopic_;
};

}  // namespace folivant::app
