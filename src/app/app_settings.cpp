// Settings, the interface language and the recent-files list.
#include <sys/stat.h>

#include <chrono>

#include "app/app.h"
#include "app/internal/locale_state.h"
#include "i18n/locale.h"
#include "storage/settings.h"

namespace folivant::app {

SettingsTopic::SettingsTopic(App& app, internal::MainWindowState& window, internal::LocaleState& locale)
    : app_(app), window_(window), locale_(locale) {}
SettingsTopic::~SettingsTopic() = default;

// The language in use now, held in memory. GetLanguage reads the stored setting instead;
// SetLanguage brings the two together.
std::string SettingsTopic::currentLocale() const { return locale_.current(); }

std::string SettingsTopic::GetAdoptedInstallerLanguage() const { return locale_.adoptedInstallerLanguage(); }

// Takes over each recorded installer language once. With "de" recorded and nothing adopted yet,
// both fields become "de"; on the next start the tags match and the user's later choice of "fr"
// stays. A different recorded language is adopted again and replaces that choice.
void SettingsTopic::adoptInstallerLanguage(const base::Context& /*ctx*/) {
  if (!app_.settings_) return;
  std::string recorded = app_.opts_.InstallerLanguage();
  if (recorded.empty()) return;
  // Normalized before the comparison because the stored tag is normalized too; a raw spelling
  // could look new on every start.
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
  // Reached only after the store accepted the change, so GetAdoptedInstallerLanguage does not
  // report a failed adoption.
  locale_.setAdoptedInstallerLanguage(tag);
}

// Works without a settings store too: the caller then gets the defaults with an empty recent-files
// list instead of an error.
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
  // Normalized on reading as well, since UpdateSettings passes its data to the store without
  // normalizing the tag here.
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
  // Both are compared because the running language and the stored one can differ. The running one
  // is set after the save, so a failed save leaves it as it was.
  if (normalized != locale_.current() || normalized != ui.Language) {
    ui.Language = normalized;
    if (auto st = s->SetUI(ui); !st) return base::Unexpected(app_.boundary("set_language", st.error()));
    locale_.set(normalized);
  }
  // Runs even when the language is unchanged. The choice is already saved here, so an error does
  // not undo it; the event below is sent only after a successful install.
  if (auto st = app_.templates().installBuiltinTemplates(app_.ctx_); !st) return base::Unexpected(app_.boundary("set_language", st.error()));
  app_.emitEvent("templates:ready");
  return base::Ok();
}

// Not a plain getter: entries whose file cannot be found are also removed from the store.
std::vector<storage::RecentFile> SettingsTopic::GetRecentFiles() {
  if (!app_.settings_) return {};
  std::vector<storage::RecentFile> kept;
  for (const storage::RecentFile& f : app_.settings_->GetRecentFiles()) {
    struct stat st {};
    // stat follows links, so a link whose target is gone counts as missing, as does any other
    // failure of the call.
    if (::stat(f.Path.c_str(), &st) == 0) {
      kept.push_back(f);
      continue;
    }
    // A failed removal is only logged; the entry is still left out of this answer.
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

// Returns nothing and only logs a failure, so an operation that has already written its file does
// not fail over the list.
void SettingsTopic::rememberRecentFile(std::string_view path, std::string_view name, std::string_view type) {
  if (!app_.settings_) return;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  size_t b = 0, e = path.size();
  while (b < e && isSpace(path[b])) ++b;
  while (e > b && isSpace(path[e - 1])) --e;
  std::string_view trimmed = path.substr(b, e - b);
  if (trimmed.empty()) return;
  // An empty name counts as blank too, because the loop then never runs. For "/docs/a.pdf" a blank
  // name is stored as "a.pdf"; any other name is kept untrimmed.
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
