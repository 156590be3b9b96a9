// The settings topic: the stored settings, the language and the recent files, the dialog
// windows and the host operations (settings_topic.h).
#include "app/settings_topic.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app.h"
#include "app/dialog_kinds.h"
#include "app/dialog_windows.h"
#include "app/internal/dialog_window_registry.h"
#include "app/internal/locale_state.h"
#include "app/internal/main_window_state.h"
#include "base/files.h"
#include "base/json_value.h"
#include "base/mkdir_all.h"
#include "base/version.h"
#include "i18n/locale.h"
#include "storage/settings.h"

// Settings, the interface language and the recent-files list.
namespace folivant::app {

SettingsTopic::SettingsTopic(App& app, internal::MainWindowState& window, internal::LocaleState& locale)
    : app_(app), window_(window), locale_(locale) {}
SettingsTopic::~SettingsTopic() = default;

std::string SettingsTopic::currentLocale() const { return locale_.current(); }

std::string SettingsTopic::GetAdoptedInstallerLanguage() const { return locale_.adoptedInstallerLanguage(); }

void SettingsTopic::adoptInstallerLanguage(const base::Context& /*ctx*/) {
  if (!app_.settings_) return;
  std::string recorded = app_.opts_.InstallerLanguage();
  if (recorded.empty()) return;
  std::string tag = i18n::Normalize(recorded);
  storage::UISettings before = app_.settings_->GetUI();
  // Adopted on an earlier start: a language the user chose since then stays.
  if (tag == before.InstallerLanguage) return;
  storage::UISettings ui = before;
  ui.InstallerLanguage = tag;
  ui.Language = tag;
  if (auto st = app_.settings_->SetUI(ui); !st) {
    app_.log_.Warn(base::Sprintf("Failed to adopt installer language %q: %v", tag, st.error()));
    // The store keeps a failed change in memory; put the old section back so
    // the failed adoption changes nothing.
    (void)app_.settings_->SetUI(before);
    return;
  }
  locale_.setAdoptedInstallerLanguage(tag);
}

storage::SettingsData SettingsTopic::GetSettings() const {
  if (!app_.settings_) {
    storage::SettingsData d = storage::DefaultSettings();
    d.RecentFiles.clear();
    return d;
  }
  return app_.settings_->GetAll();
}

base::Status SettingsTopic::UpdateSettings(const storage::SettingsData& data) {
  FV_ASSIGN_OR_RETURN(storage::Settings * s, app_.requireSettings());
  if (auto st = s->SetAll(data); !st) return base::Unexpected(app_.boundary("update_settings", st.error()));
  return base::Ok();
}

std::string SettingsTopic::GetLanguage() const {
  if (!app_.settings_) return "en";
  return i18n::Normalize(app_.settings_->GetUI().Language);
}

base::Status SettingsTopic::SetLanguage(std::string_view tag) {
  FV_ASSIGN_OR_RETURN(storage::Settings * s, app_.requireSettings());
  std::string normalized = i18n::Normalize(tag);
  // A language whose catalogue is incomplete is refused before anything
  // changes.
  if (auto sel = selectBuiltinsForLocale(app_.templates().builtinTree(), normalized); !sel) {
    return base::Unexpected(app_.boundary("set_language", sel.error()));
  }
  storage::UISettings ui = s->GetUI();
  if (normalized != locale_.current() || normalized != ui.Language) {
    ui.Language = normalized;
    if (auto st = s->SetUI(ui); !st) return base::Unexpected(app_.boundary("set_language", st.error()));
    locale_.set(normalized);
  }
  if (auto st = app_.templates().installBuiltinTemplates(app_.ctx_); !st) return base::Unexpected(app_.boundary("set_language", st.error()));
  app_.emitEvent("templates:ready");
  return base::Ok();
}

std::vector<storage::RecentFile> SettingsTopic::GetRecentFiles() {
  if (!app_.settings_) return {};
  std::vector<storage::RecentFile> kept;
  for (const storage::RecentFile& f : app_.settings_->GetRecentFiles()) {
    struct stat st {};
    if (::stat(f.Path.c_str(), &st) == 0) {
      kept.push_back(f);
      continue;
    }
    if (auto removed = app_.settings_->RemoveRecentFile(f.Path); !removed) {
      app_.log_.Warn("failed to prune recent file: " + removed.error().Message());
    }
  }
  return kept;
}

base::Status SettingsTopic::ClearRecentFiles() {
  FV_ASSIGN_OR_RETURN(storage::Settings * s, app_.requireSettings());
  if (auto st = s->ClearRecentFiles(); !st) return base::Unexpected(app_.boundary("clear_recent_files", st.error()));
  return base::Ok();
}

base::Status SettingsTopic::RemoveRecentFile(std::string_view path) {
  FV_ASSIGN_OR_RETURN(storage::Settings * s, app_.requireSettings());
  if (auto st = s->RemoveRecentFile(path); !st) return base::Unexpected(app_.boundary("remove_recent_file", st.error()));
  return base::Ok();
}

void SettingsTopic::rememberRecentFile(std::string_view path, std::string_view name, std::string_view type) {
  if (!app_.settings_) return;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  size_t b = 0, e = path.size();
  while (b < e && isSpace(path[b])) ++b;
  while (e > b && isSpace(path[e - 1])) --e;
  std::string_view trimmed = path.substr(b, e - b);
  if (trimmed.empty()) return;
  bool blankName = true;
  for (char c : name) blankName = blankName && isSpace(c);
  storage::RecentFile entry;
  entry.Path = std::string(trimmed);
  entry.Name = blankName ? std::filesystem::path(std::string(trimmed)).filename().string() : std::string(name);
  entry.Type = std::string(type);
  entry.OpenedAt =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (auto st = app_.settings_->AddRecentFile(entry); !st) {
    app_.log_.Warn("failed to record recent file: " + st.error().Message());
  }
}

}  // namespace folivant::app

// The dialog windows: opening, showing, closing and the relay of JSON
// messages between the editor and a dialog's page. Every
// failure is a plain error and leaves everything as it was. Which dialogs
// are open, in which order, is the registry's (internal/).
namespace folivant::app {

namespace {

namespace shell = platform::shell;

std::string relayEvent(std::string_view id) { return "dialog:" + std::string(id); }

// The message's "type"; empty when it has none or it is not a text.
std::string messageType(const base::Json& m) {
  if (!m.is_object() || !m.contains("type") || !m["type"].is_string()) return {};
  return m["type"].get<std::string>();
}

}  // namespace

bool SettingsTopic::dialogClosingHook(const std::string& id) {
  // Gone from the record: the program took it for closing.
  if (!app_.dialogs_->openAndNotClosing(id)) return false;
  if (app_.shell_) app_.shell_->EmitEventTo(app_.mainWindow_, relayEvent(id), R"({"type":"close"})");
  return true;
}

base::Status SettingsTopic::OpenDialogWindow(std::string_view id, std::string_view kind, std::string_view title) {
  if (shell::CallingWindow() != app_.mainWindow_) {
    return base::Unexpected(base::Error("only the editor may open dialog windows"));
  }
  if (!dialogSize(kind) || !isUUID(id)) return base::Unexpected(base::Error("invalid dialog window"));
  if (!app_.shell_) return base::Unexpected(base::Error("window shell is not running"));
  const std::string key(id);
  // The parent's screen is read with the registry's lock released: the
  // shell answers it on the interface thread, whose closing hooks take it.
  std::string parent;
  for (;;) {
    internal::DialogWindowRegistry::Lookup found = app_.dialogs_->lookup(key);
    if (!found.focus.empty()) {
      app_.shell_->FocusWindow(found.focus);
      return base::Ok();
    }
    parent = found.parent;
    std::optional<shell::WorkArea> area;
    if (auto st = app_.shell_->GetWindowState(parent)) area = st->Screen;
    auto open = [&]() -> base::Result<internal::DialogWindowRecord> {
      shell::WindowOptions options = dialogWindowOptions(id, kind, title);
      shell::WindowHooks hooks;
      hooks.Closing = [this, key] { return dialogClosingHook(key); };
      FV_TRY(app_.shell_->NewWindow(options, std::move(hooks)));
      return internal::DialogWindowRecord{options.Name, parent, area, false, std::string(kind)};
    };
    FV_ASSIGN_OR_RETURN(bool added, app_.dialogs_->addIfUnchanged(key, parent, open));
    if (added) break;  // else changed meanwhile: again
  }
  app_.shell_->SetWindowEnabled(parent, false);
  return base::Ok();
}

base::Status SettingsTopic::ShowDialogWindow(std::string_view id) {
  const std::string caller = shell::CallingWindow();
  std::optional<internal::DialogWindowRecord> found = app_.dialogs_->find(id);
  if (!found || caller.empty() || found->window != caller) {
    return base::Unexpected(base::Error("invalid dialog session"));
  }
  const std::string window = found->window, kind = found->kind;
  app_.log_.Debug("Showing dialog window", {{"kind", kind}});
  if (app_.shell_) {
    app_.shell_->ShowWindow(window);
    app_.shell_->FocusWindow(window);
  }
  return base::Ok();
}

base::Status SettingsTopic::DialogWindowMessage(std::string_view id, const base::Json& message) {
  // The message travels on as its compact text, which is what the limit bounds.
  const std::string payload = base::JsonCompact(message);
  if (payload.size() > kMaxDialogMessageBytes) return base::Unexpected(base::Error("invalid dialog message"));
  const std::string caller = shell::CallingWindow();
  std::optional<internal::DialogWindowRecord> found = app_.dialogs_->find(id);
  if (!found || caller.empty()) return base::Unexpected(base::Error("dialog window is closed"));
  const internal::DialogWindowRecord& d = *found;
  const bool fromDialog = !d.window.empty() && d.window == caller;
  const bool fromMain = caller == app_.mainWindow_;
  if (!fromDialog && !fromMain) return base::Unexpected(base::Error("dialog window does not own this session"));
  const std::string type = messageType(message);
  if (app_.log_.Enabled(applog::LevelDebug)) {
    app_.log_.Debug("Dialog message", {{"kind", d.kind}, {"type", type}, {"sender", caller}});
    if (type == "layout" && fromDialog) {
      base::Json layout = base::Json::object();
      if (message.contains("viewport")) layout["viewport"] = message["viewport"];
      if (message.contains("rect")) layout["rect"] = message["rect"];
      app_.log_.Debug("Dialog layout", {{"kind", d.kind}, {"layout", base::JsonCompact(layout)}});
    }
  }
  if (fromDialog && type == "layout" && dialogContentSized(d.kind) && app_.shell_) {
    if (auto state = app_.shell_->GetWindowState(d.window)) {
      std::optional<shell::WorkArea> area = d.workArea;
      if (state->Visible && state->Screen) area = state->Screen;
      const int maxHeight = dialogSize(d.kind)->height;
      auto newHeight = layoutDialogHeight(message, state->Height, maxHeight);
      if (newHeight && *newHeight != state->Height) {
        app_.shell_->SetWindowSize(d.window, state->Width, *newHeight);
        if (state->Visible) {
          app_.shell_->SetWindowPosition(d.window, state->X, resizedDialogY(state->Y, state->Height, *newHeight, area));
        } else if (area && area->Width > 0 && area->Height > 0) {
          app_.shell_->SetWindowPosition(d.window, area->X + std::max(0, (area->Width - state->Width) / 2),
                                    area->Y + std::max(0, (area->Height - *newHeight) / 2));
        } else {
          app_.shell_->CenterWindow(d.window);
        }
      }
    }
  }
  if (app_.shell_) {
    app_.shell_->EmitEventTo(fromMain ? d.window : app_.mainWindow_, relayEvent(id), payload);
  }
  return base::Ok();
}

base::Status SettingsTopic::CloseDialogWindow(std::string_view id) {
  if (shell::CallingWindow() != app_.mainWindow_) {
    return base::Unexpected(base::Error("only the editor may close dialog windows"));
  }
  std::optional<internal::DialogWindowRegistry::Taken> closed = app_.dialogs_->takeFrom(id);
  if (!closed) return base::Ok();
  const auto& taken = closed->dialogs;  // id, window; bottom first
  const std::string& parent = closed->parent;
  if (!app_.shell_) return base::Ok();
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    app_.shell_->CloseWindow(it->second);
    app_.shell_->EmitEventTo(app_.mainWindow_, relayEvent(it->first), R"({"type":"closed"})");
  }
  if (!parent.empty()) {
    app_.shell_->SetWindowEnabled(parent, true);
    app_.shell_->FocusWindow(parent);
  }
  return base::Ok();
}

}  // namespace folivant::app

// The host's small interface operations: build information and the GPU
// switch.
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

BuildInfo SettingsTopic::GetBuildInfo() const {
  BuildInfo info = app_.opts_.Build;
  if (info.Version.empty()) info.Version = "0.0.0";
  if (info.BuildNumber.empty()) info.BuildNumber = "0";
  return info;
}

GpuStatus SettingsTopic::GetGpuStatus() const {
  GpuStatus s;
  s.ProfileRecovered = app_.opts_.WebviewProfileRecovered;
  if (!app_.opts_.GpuDisabled) return s;
  s.Enabled = false;
  auto flag = base::ReadFileLimit(app_.gpuDir_ / kGpuDisabledFile, kMaxGpuFlagBytes);
  s.Reason = flag && *flag == "manual" ? "manually disabled" : "auto-detected crash";
  return s;
}

base::Status SettingsTopic::ResetGpuAcceleration() {
  std::filesystem::path flag = app_.gpuDir_ / kGpuDisabledFile;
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
