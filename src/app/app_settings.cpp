// Settings, the interface language and the recent-files list.
#include <sys/stat.h>

#include <chrono>

#include "app/app.h"
#include "app/internal/locale_state.h"
#include "i18n/locale.h"
#include "storage/settings.h"

namespace folivant::app {

std::string AppCore::currentLocale() const { return locale_->current(); }

void AppCore::setLocale(std::string_view tag) { locale_->set(tag); }

std::string App::GetAdoptedInstallerLanguage() const { return locale_->adoptedInstallerLanguage(); }

void AppCore::adoptInstallerLanguage(const base::Context& /*ctx*/) {
  if (!settings_) return;
  std::string recorded = opts_.InstallerLanguage();
  if (recorded.empty()) return;
  std::string tag = i18n::Normalize(recorded);
  storage::UISettings before = settings_->GetUI();
  // Adopted on an earlier start: a language the user chose since then stays.
  if (tag == before.InstallerLanguage) return;
  storage::UISettings ui = before;
  ui.InstallerLanguage = tag;
  ui.Language = tag;
  if (auto st = settings_->SetUI(ui); !st) {
    log_.Warn(base::Sprintf("Failed to adopt installer language %q: %v", tag, st.error()));
    // The store keeps a failed change in memory; put the old section back so
    // the failed adoption changes nothing.
    (void)settings_->SetUI(before);
    return;
  }
  locale_->setAdoptedInstallerLanguage(tag);
}

storage::SettingsData App::GetSettings() const {
  if (!settings_) {
    storage::SettingsData d = storage::DefaultSettings();
    d.RecentFiles.clear();
    return d;
  }
  return settings_->GetAll();
}

base::Status App::UpdateSettings(const storage::SettingsData& data) {
  FV_ASSIGN_OR_RETURN(storage::Settings * s, requireSettings());
  if (auto st = s->SetAll(data); !st) return base::Unexpected(boundary("update_settings", st.error()));
  return base::Ok();
}

std::string App::GetLanguage() const {
  if (!settings_) return "en";
  return i18n::Normalize(settings_->GetUI().Language);
}

base::Status App::SetLanguage(std::string_view tag) {
  FV_ASSIGN_OR_RETURN(storage::Settings * s, requireSettings());
  std::string normalized = i18n::Normalize(tag);
  // A language whose catalogue is incomplete is refused before anything
  // changes.
  if (auto sel = selectBuiltinsForLocale(builtinTree(), normalized); !sel) {
    return base::Unexpected(boundary("set_language", sel.error()));
  }
  storage::UISettings ui = s->GetUI();
  if (normalized != currentLocale() || normalized != ui.Language) {
    ui.Language = normalized;
    if (auto st = s->SetUI(ui); !st) return base::Unexpected(boundary("set_language", st.error()));
    setLocale(normalized);
  }
  if (auto st = installBuiltinTemplates(ctx_); !st) return base::Unexpected(boundary("set_language", st.error()));
  emitEvent("templates:ready");
  return base::Ok();
}

std::vector<storage::RecentFile> App::GetRecentFiles() {
  if (!settings_) return {};
  std::vector<storage::RecentFile> kept;
  for (const storage::RecentFile& f : settings_->GetRecentFiles()) {
    struct stat st {};
    if (::stat(f.Path.c_str(), &st) == 0) {
      kept.push_back(f);
      continue;
    }
    if (auto removed = settings_->RemoveRecentFile(f.Path); !removed) {
      log_.Warn("failed to prune recent file: " + removed.error().Message());
    }
  }
  return kept;
}

base::Status App::ClearRecentFiles() {
  FV_ASSIGN_OR_RETURN(storage::Settings * s, requireSettings());
  if (auto st = s->ClearRecentFiles(); !st) return base::Unexpected(boundary("clear_recent_files", st.error()));
  return base::Ok();
}

base::Status App::RemoveRecentFile(std::string_view path) {
  FV_ASSIGN_OR_RETURN(storage::Settings * s, requireSettings());
  if (auto st = s->RemoveRecentFile(path); !st) return base::Unexpected(boundary("remove_recent_file", st.error()));
  return base::Ok();
}

void AppCore::rememberRecentFile(std::string_view path, std::string_view name, std::string_view type) {
  if (!settings_) return;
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
  if (auto st = settings_->AddRecentFile(entry); !st) {
    log_.Warn("failed to record recent file: " + st.error().Message());
  }
}

}  // namespace folivant::app
