// The settings topic: the stored settings, the language and the recent files, the dialog
// windows and the host operations (settings_topic.h).
#include "app/settings_topic.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

#include "app/dialog_kinds.h"
#include "app/dialog_windows.h"
#include "app/internal/dialog_window_registry.h"
#include "app/internal/locale_state.h"
#include "app/internal/main_window_state.h"
#include "app/templates_topic.h"
#include "base/files.h"
#include "base/fmt.h"
#include "base/json_value.h"
#include "base/mkdir_all.h"
#include "base/version.h"
#include "i18n/locale.h"
#include "storage/settings.h"

// Settings, the interface language and the recent-files list.
namespace folivant::app {

SettingsTopic::SettingsTopic(Deps deps)
    : host_(deps.host),
      opts_(deps.options),
      gpuDir_(deps.gpuDir),
      settingsStore_(deps.settings),
      dialogWindows_(deps.dialogWindows),
      window_(deps.window),
      locale_(deps.locale),
      templatesTopic_(deps.templates) {}
SettingsTopic::~SettingsTopic() = default;

std::string SettingsTopic::currentLocale() const { return locale_.current(); }

std::string SettingsTopic::GetAdoptedInstallerLanguage() const { return locale_.adoptedInstallerLanguage(); }

// Takes over the installer's language once for each recorded value. UISettings::InstallerLanguage
// remembers the tag adopted last: with "de" recorded and already adopted, a later choice of "fr"
// is left alone, but if the installer then records "es", that is adopted. Without a store or a
// recorded language nothing happens.
void SettingsTopic::adoptInstallerLanguage(const base::Context& /*ctx*/) {
  auto store = settingsStore_.require();
  if (!store) return;
  storage::Settings* s = *store;
  std::string recorded = opts_.InstallerLanguage();
  if (recorded.empty()) return;
  // Normalised before the comparison, because the stored tag was normalised too; another spelling
  // of the same language would otherwise be adopted again.
  std::string tag = i18n::Normalize(recorded);
  storage::UISettings before = s->GetUI();
  // Adopted on an earlier start: a language the user chose since then stays.
  if (tag == before.InstallerLanguage) return;
  storage::UISettings ui = before;
  ui.InstallerLanguage = tag;
  ui.Language = tag;
  if (auto st = s->SetUI(ui); !st) {
    host_.logger().Warn(base::Sprintf("Failed to adopt installer language %q: %v", tag, st.error()));
    // The store keeps a failed change in memory; put the old section back so
    // the failed adoption changes nothing.
    (void)s->SetUI(before);
    return;
  }
  // Reached only after the save succeeded, so GetAdoptedInstallerLanguage does not report a
  // language that was not stored.
  locale_.setAdoptedInstallerLanguage(tag);
}

// Without a store the caller still gets a complete set of values, the defaults with an empty
// recent list, and no error.
storage::SettingsData SettingsTopic::GetSettings() const {
  auto s = settingsStore_.require();
  if (!s) {
    storage::SettingsData d = storage::DefaultSettings();
    d.RecentFiles.clear();
    return d;
  }
  return (*s)->GetAll();
}

// A missing store is reported with the error of require() as it is, while a failed save goes
// through host_.boundary under the operation's name. The other changing methods here do the same.
// The running language in locale_ is not touched; SetLanguage changes both.
base::Status SettingsTopic::UpdateSettings(const storage::SettingsData& data) {
  FV_ASSIGN_OR_RETURN(storage::Settings * s, settingsStore_.require());
  if (auto st = s->SetAll(data); !st) return base::Unexpected(host_.boundary("update_settings", st.error()));
  return base::Ok();
}

std::string SettingsTopic::GetLanguage() const {
  auto s = settingsStore_.require();
  if (!s) return "en";
  // Normalised on reading as well, since UpdateSettings stores the language as it was sent.
  return i18n::Normalize((*s)->GetUI().Language);
}

// The order matters: check the catalogue, save, switch the running language, install the built-in
// templates, then announce them. A failure before the switch leaves the running language as it
// was.
base::Status SettingsTopic::SetLanguage(std::string_view tag) {
  FV_ASSIGN_OR_RETURN(storage::Settings * s, settingsStore_.require());
  std::string normalized = i18n::Normalize(tag);
  // A language whose catalogue is incomplete is refused before anything
  // changes.
  if (auto sel = selectBuiltinsForLocale(templatesTopic_.builtinTree(), normalized); !sel) {
    return base::Unexpected(host_.boundary("set_language", sel.error()));
  }
  storage::UISettings ui = s->GetUI();
  // The running and the stored language can differ, so either difference causes a save. When both
  // already match, the save is skipped but the templates are still installed and announced.
  if (normalized != locale_.current() || normalized != ui.Language) {
    ui.Language = normalized;
    if (auto st = s->SetUI(ui); !st) return base::Unexpected(host_.boundary("set_language", st.error()));
    locale_.set(normalized);
  }
  // If this fails, the new language is already saved and active. Calling again with the same tag
  // skips the save and tries the installation once more.
  if (auto st = templatesTopic_.installBuiltinTemplates(host_.ctx()); !st) return base::Unexpected(host_.boundary("set_language", st.error()));
  host_.emitEvent("templates:ready");
  return base::Ok();
}

// Reading the list also prunes it: entries whose file cannot be found are removed from the store
// and left out of the answer.
std::vector<storage::RecentFile> SettingsTopic::GetRecentFiles() {
  auto s = settingsStore_.require();
  if (!s) return {};
  std::vector<storage::RecentFile> kept;
  for (const storage::RecentFile& f : (*s)->GetRecentFiles()) {
    struct stat st {};
    // stat follows links, so a link whose target is gone counts as gone. Any failure drops the
    // entry, not just a missing file.
    if (::stat(f.Path.c_str(), &st) == 0) {
      kept.push_back(f);
      continue;
    }
    // A removal that fails is only logged. The entry is still left out of this answer and is tried
    // again on the next call.
    if (auto removed = (*s)->RemoveRecentFile(f.Path); !removed) {
      host_.logger().Warn("failed to prune recent file: " + removed.error().Message());
    }
  }
  return kept;
}

base::Status SettingsTopic::ClearRecentFiles() {
  FV_ASSIGN_OR_RETURN(storage::Settings * s, settingsStore_.require());
  if (auto st = s->ClearRecentFiles(); !st) return base::Unexpected(host_.boundary("clear_recent_files", st.error()));
  return base::Ok();
}

base::Status SettingsTopic::RemoveRecentFile(std::string_view path) {
  FV_ASSIGN_OR_RETURN(storage::Settings * s, settingsStore_.require());
  if (auto st = s->RemoveRecentFile(path); !st) return base::Unexpected(host_.boundary("remove_recent_file", st.error()));
  return base::Ok();
}

// Recording is a convenience for the caller's main operation, so a missing store or a blank path
// is ignored and a failed save is only logged.
void SettingsTopic::rememberRecentFile(std::string_view path, std::string_view name, std::string_view type) {
  auto s = settingsStore_.require();
  if (!s) return;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  size_t b = 0, e = path.size();
  while (b < e && isSpace(path[b])) ++b;
  while (e > b && isSpace(path[e - 1])) --e;
  std::string_view trimmed = path.substr(b, e - b);
  if (trimmed.empty()) return;
  // An empty name never enters the loop and so counts as blank, as one of spaces does. The file
  // name then replaces it: "/a/x.folv" is listed as "x.folv". A name with any other character is
  // kept untrimmed.
  bool blankName = true;
  for (char c : name) blankName = blankName && isSpace(c);
  storage::RecentFile entry;
  entry.Path = std::string(trimmed);
  entry.Name = blankName ? std::filesystem::path(std::string(trimmed)).filename().string() : std::string(name);
  entry.Type = std::string(type);
  // Whole seconds since the Unix epoch.
  entry.OpenedAt =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (auto st = (*s)->AddRecentFile(entry); !st) {
    host_.logger().Warn("failed to record recent file: " + st.error().Message());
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

// Both directions of a dialog's traffic use this one name, so "abc" gives "dialog:abc"; the target
// window passed to EmitEventTo separates them.
std::string relayEvent(std::string_view id) { return "dialog:" + std::string(id); }

// The message's "type"; empty when it has none or it is not a text.
std::string messageType(const base::Json& m) {
  // A message that is not an object has no type but is no error; DialogWindowMessage still passes
  // it on.
  if (!m.is_object() || !m.contains("type") || !m["type"].is_string()) return {};
  return m["type"].get<std::string>();
}

}  // namespace

// Runs as the window's Closing hook. For a dialog still on record it sends the editor a "close"
// message and answers true, leaving the decision to the editor. CloseDialogWindow removes the
// record before it closes the window, so the hook then answers false and sends nothing.
bool SettingsTopic::dialogClosingHook(const std::string& id) {
  // Gone from the record: the program took it for closing.
  if (!dialogWindows_.openAndNotClosing(id)) return false;
  if (host_.shell()) host_.shell()->EmitEventTo(host_.mainWindow(), relayEvent(id), R"({"type":"close"})");
  return true;
}

base::Status SettingsTopic::OpenDialogWindow(std::string_view id, std::string_view kind, std::string_view title) {
  if (shell::CallingWindow() != host_.mainWindow()) {
    return base::Unexpected(base::Error("only the editor may open dialog windows"));
  }
  if (!dialogSize(kind) || !isUUID(id)) return base::Unexpected(base::Error("invalid dialog window"));
  if (!host_.shell()) return base::Unexpected(base::Error("window shell is not running"));
  // An owned copy, because the closing hook keeps it long after the caller's view has ended.
  const std::string key(id);
  // The parent's screen is read with the registry's lock released: the
  // shell answers it on the interface thread, whose closing hooks take it.
  std::string parent;
  for (;;) {
    internal::DialogWindowRegistry::Lookup found = dialogWindows_.lookup(key);
    // Opening an id that is already open is no error: a window is brought to the front and no
    // second one is made.
    if (!found.focus.empty()) {
      host_.shell()->FocusWindow(found.focus);
      return base::Ok();
    }
    parent = found.parent;
    // Stays empty when the shell cannot tell the parent's state; the dialog is then opened without
    // a known screen.
    std::optional<shell::WorkArea> area;
    if (auto st = host_.shell()->GetWindowState(parent)) area = st->Screen;
    // Creates the window and its record in one step, handed to addIfUnchanged so that both happen
    // against the parent looked up above. If another dialog came or went in between, the loop
    // looks up again and takes the new parent.
    auto open = [&]() -> base::Result<internal::DialogWindowRecord> {
      shell::WindowOptions options = dialogWindowOptions(id, kind, title);
      shell::WindowHooks hooks;
      // The hook holds this, so the topic must outlive the windows it opens.
      hooks.Closing = [this, key] { return dialogClosingHook(key); };
      FV_TRY(host_.shell()->NewWindow(options, std::move(hooks)));
      return internal::DialogWindowRecord{options.Name, parent, area, false, std::string(kind)};
    };
    FV_ASSIGN_OR_RETURN(bool added, dialogWindows_.addIfUnchanged(key, parent, open));
    if (added) break;  // else changed meanwhile: again
  }
  // Done last, so a window that could not be created does not leave its parent disabled with
  // nothing to enable it again.
  host_.shell()->SetWindowEnabled(parent, false);
  return base::Ok();
}

// A dialog can only show itself: the calling window must be the one recorded for the id, and even
// the editor is refused.
base::Status SettingsTopic::ShowDialogWindow(std::string_view id) {
  const std::string caller = shell::CallingWindow();
  std::optional<internal::DialogWindowRecord> found = dialogWindows_.find(id);
  if (!found || caller.empty() || found->window != caller) {
    return base::Unexpected(base::Error("invalid dialog session"));
  }
  const std::string window = found->window, kind = found->kind;
  host_.logger().Debug("Showing dialog window", {{"kind", kind}});
  if (host_.shell()) {
    host_.shell()->ShowWindow(window);
    host_.shell()->FocusWindow(window);
  }
  return base::Ok();
}

// Relays a message between the editor and one dialog, the direction following from the calling
// window. On the way, a "layout" message from a dialog sized by its content may also change that
// window's height.
base::Status SettingsTopic::DialogWindowMessage(std::string_view id, const base::Json& message) {
  // The message travels on as its compact text, which is what the limit bounds.
  const std::string payload = base::JsonCompact(message);
  if (payload.size() > kMaxDialogMessageBytes) return base::Unexpected(base::Error("invalid dialog message"));
  const std::string caller = shell::CallingWindow();
  std::optional<internal::DialogWindowRecord> found = dialogWindows_.find(id);
  if (!found || caller.empty()) return base::Unexpected(base::Error("dialog window is closed"));
  const internal::DialogWindowRecord& d = *found;
  const bool fromDialog = !d.window.empty() && d.window == caller;
  const bool fromMain = caller == host_.mainWindow();
  if (!fromDialog && !fromMain) return base::Unexpected(base::Error("dialog window does not own this session"));
  const std::string type = messageType(message);
  // Tested first so that the layout text below is not built when it would not be logged.
  if (host_.logger().Enabled(applog::LevelDebug)) {
    host_.logger().Debug("Dialog message", {{"kind", d.kind}, {"type", type}, {"sender", caller}});
    if (type == "layout" && fromDialog) {
      base::Json layout = base::Json::object();
      if (message.contains("viewport")) layout["viewport"] = message["viewport"];
      if (message.contains("rect")) layout["rect"] = message["rect"];
      host_.logger().Debug("Dialog layout", {{"kind", d.kind}, {"layout", base::JsonCompact(layout)}});
    }
  }
  if (fromDialog && type == "layout" && dialogContentSized(d.kind) && host_.shell()) {
    if (auto state = host_.shell()->GetWindowState(d.window)) {
      // The recorded area is the parent's screen at opening time. A visible dialog may have been
      // dragged to another screen since, so its present one takes precedence.
      std::optional<shell::WorkArea> area = d.workArea;
      if (state->Visible && state->Screen) area = state->Screen;
      // Dereferenced without a test because OpenDialogWindow refuses kinds that have no size. The
      // height of the kind is the upper limit for the content.
      const int maxHeight = dialogSize(d.kind)->height;
      auto newHeight = layoutDialogHeight(message, state->Height, maxHeight);
      // An unchanged height is left alone, so a repeated report does not move the window. The
      // width stays as it is in either case.
      if (newHeight && *newHeight != state->Height) {
        host_.shell()->SetWindowSize(d.window, state->Width, *newHeight);
        if (state->Visible) {
          host_.shell()->SetWindowPosition(d.window, state->X, resizedDialogY(state->Y, state->Height, *newHeight, area));
        } else if (area && area->Width > 0 && area->Height > 0) {
          // A window not yet visible is centred for its new height: on an area 1920 wide starting
          // at 0, a width of 600 gives X = 660. For a window larger than the area, max keeps the
          // offset at 0, so its top left corner stays on the screen.
          host_.shell()->SetWindowPosition(d.window, area->X + std::max(0, (area->Width - state->Width) / 2),
                                    area->Y + std::max(0, (area->Height - *newHeight) / 2));
        } else {
          host_.shell()->CenterWindow(d.window);
        }
      }
    }
  }
  if (host_.shell()) {
    // The receiver is the other side of the caller. Layout messages are sent on to the editor too,
    // after the resize.
    host_.shell()->EmitEventTo(fromMain ? d.window : host_.mainWindow(), relayEvent(id), payload);
  }
  return base::Ok();
}

// Takes the records out of the registry first and closes the windows afterwards, so that the
// closing hooks no longer find them and let the windows go.
base::Status SettingsTopic::CloseDialogWindow(std::string_view id) {
  if (shell::CallingWindow() != host_.mainWindow()) {
    return base::Unexpected(base::Error("only the editor may close dialog windows"));
  }
  std::optional<internal::DialogWindowRegistry::Taken> closed = dialogWindows_.takeFrom(id);
  // Closing a dialog that is not on record succeeds, so a repeated call does no harm.
  if (!closed) return base::Ok();
  const auto& taken = closed->dialogs;  // id, window; bottom first
  const std::string& parent = closed->parent;
  if (!host_.shell()) return base::Ok();
  // Goes from the top down, so a dialog opened over another one closes before it. The editor gets
  // one "closed" message for each, on that dialog's own event.
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    host_.shell()->CloseWindow(it->second);
    host_.shell()->EmitEventTo(host_.mainWindow(), relayEvent(it->first), R"({"type":"closed"})");
  }
  if (!parent.empty()) {
    // Enabled before it is focused, because a disabled window cannot take input. Only the parent
    // below the lowest closed dialog needs this; the others are gone.
    host_.shell()->SetWindowEnabled(parent, true);
    host_.shell()->FocusWindow(parent);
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
// Used when the build passes no definition, so BuiltInBuildInfo compiles either way.
#define FOLIVANT_BUILD_DATE ""
#endif
#ifndef FOLIVANT_GIT_COMMIT
#define FOLIVANT_GIT_COMMIT ""
#endif

namespace folivant::app {

namespace {
// Its presence is the switch and its content the reason: DisableGpuAcceleration writes it and
// ResetGpuAcceleration removes it.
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

// The key names are what readers of the JSON look up, so profile_recovered must keep its
// underscore although the build information uses camel case.
base::Json GpuStatusToJson(const GpuStatus& status) {
  base::Json j = base::Json::object();
  j["enabled"] = status.Enabled;
  j["reason"] = status.Reason;
  j["profile_recovered"] = status.ProfileRecovered;
  return j;
}

// Only the version and the build number get a fallback; the date and the commit are passed on as
// they are, even when empty.
BuildInfo SettingsTopic::GetBuildInfo() const {
  BuildInfo info = opts_.Build;
  if (info.Version.empty()) info.Version = "0.0.0";
  if (info.BuildNumber.empty()) info.BuildNumber = "0";
  return info;
}

// Reports how this run was started, taken from the options. Writing or removing the flag file
// while the program runs does not change Enabled until the next start.
GpuStatus SettingsTopic::GetGpuStatus() const {
  GpuStatus s;
  s.ProfileRecovered = opts_.WebviewProfileRecovered;
  if (!opts_.GpuDisabled) return s;
  s.Enabled = false;
  auto flag = base::ReadFileLimit(gpuDir_ / kGpuDisabledFile, kMaxGpuFlagBytes);
  // The content must match exactly. A missing, oversized or unreadable file and any other text all
  // count as a detected crash.
  s.Reason = flag && *flag == "manual" ? "manually disabled" : "auto-detected crash";
  return s;
}

base::Status SettingsTopic::ResetGpuAcceleration() {
  std::filesystem::path flag = gpuDir_ / kGpuDisabledFile;
  // A flag that is already gone counts as success, so resetting twice is fine.
  if (::unlink(flag.c_str()) != 0 && errno != ENOENT) {
    return base::Unexpected(host_.boundary("reset_gpu_acceleration", base::PathError("remove", flag, errno)));
  }
  host_.logger().Info("GPU disabled flag removed — GPU will be enabled on next restart");
  return base::Ok();
}

base::Status SettingsTopic::DisableGpuAcceleration() {
  if (auto st = base::MkdirAll(gpuDir_, 0755); !st) {
    return base::Unexpected(host_.boundary("disable_gpu_acceleration", st.error()));
  }
  base::WriteOptions w;
  w.mode = 0644;
  // Written atomically, because a half-written word would later be reported as a crash and not as
  // the user's choice.
  if (auto st = base::WriteFileAtomic(gpuDir_ / kGpuDisabledFile, "manual", w); !st) {
    return base::Unexpected(host_.boundary("disable_gpu_acceleration", st.error()));
  }
  host_.logger().Info("GPU disabled flag written — GPU will be disabled on next restart");
  return base::Ok();
}

bool SettingsTopic::ConsumeStartupSplash() const { return false; }

void SettingsTopic::SetUnsavedChanges(bool unsaved) {
  window_.setUnsaved(unsaved);
  host_.logger().Debug("Unsaved changes flag set", {{"unsaved", unsaved}});
}

}  // namespace folivant::app
