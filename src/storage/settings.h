// The settings store: the per-user document "settings.json" in the data
// directory, kept in memory behind a read-write lock and written back after
// every change.
//
// The file is two-space indented JSON with the top-level keys "editor",
// "export", "ui", "diagnostics" and "recent_files", each section's keys in
// the order of its fields below. Loading merges: keys missing from the file
// keep their defaults, unknown keys are ignored, null leaves a value as it
// is (and empties `recent_files`); a value of the wrong JSON type anywhere
// fails the whole load. A file that cannot be read or parsed is moved aside
// to "<path>.corrupt" and the defaults are used.
//
// Writes replace the file (temporary file in its folder, mode 0644, rename),
// so an interrupted write never leaves a truncated settings file. A setter's
// change stays in memory when the write fails; the write error is returned.
//
// Example:
//   FV_ASSIGN_OR_RETURN(auto settings, storage::NewSettings(dir / "settings.json"));
//   auto ui = settings->GetUI();
//   ui.Language = "de";
//   FV_TRY(settings->SetUI(ui));
//
// Thread safety: a Settings is safe from any thread; its one read-write lock
// is taken shared by the getters and exclusively by the setters, Load and
// Save. The data records are plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "applog/applog.h"
#include "base/error.h"

namespace folivant::storage {

// The most recent files kept.
inline constexpr std::size_t kMaxRecentFiles = 10;

struct EditorSettings {
  bool ShowGrid = true;           // "show_grid"
  bool SnapToGrid = true;         // "snap_to_grid"
  double GridSize = 5;            // "grid_size", millimetres
  bool ShowRulers = true;         // "show_rulers"
  bool ShowGuides = true;         // "show_guides"
  double DefaultZoom = 1;         // "default_zoom"
  bool AutoSave = true;           // "auto_save"
  int64_t AutoSaveDelay = 30;     // "auto_save_delay", seconds
  int64_t UndoHistoryMax = 50;    // "undo_history_max"
  friend bool operator==(const EditorSettings&, const EditorSettings&) = default;
};

struct ExportSettings {
  std::string DefaultQuality = "normal";  // "default_quality"
  bool EmbedFonts = true;                 // "embed_fonts"
  bool CompressPDF = true;                // "compress_pdf"
  bool OptimizePDF = false;               // "optimize_pdf"
  std::string DefaultPath;                // "default_path", written even when empty
  friend bool operator==(const ExportSettings&, const ExportSettings&) = default;
};

struct UISettings {
  std::string Theme = "system";    // "theme"
  int64_t SidebarWidth = 250;      // "sidebar_width", pixels
  int64_t PropertyWidth = 300;     // "property_width", pixels
  bool ShowToolbar = true;         // "show_toolbar"
  std::string Language = "en";     // "language"
  std::string InstallerLanguage;   // "installer_language", omitted when empty
  friend bool operator==(const UISettings&, const UISettings&) = default;
};

struct DiagnosticsSettings {
  std::string ErrorReporting = "off";  // "error_reporting": "off" or "local"
  friend bool operator==(const DiagnosticsSettings&, const DiagnosticsSettings&) = default;
};

// One entry of the recent-files list; entries are told apart by exact,
// case-sensitive equality of Path.
struct RecentFile {
  std::string Path;       // "path", the full path
  std::string Name;       // "name", the shown name
  std::string Type;       // "type": "template", "pdf", "idml"
  int64_t OpenedAt = 0;   // "opened_at", Unix seconds
  std::string Thumbnail;  // "thumbnail", omitted when empty
  friend bool operator==(const RecentFile&, const RecentFile&) = default;
};

// The whole document. A default-constructed value holds the defaults.
struct SettingsData {
  EditorSettings Editor;
  ExportSettings Export;
  UISettings UI;
  DiagnosticsSettings Diagnostics;
  std::vector<RecentFile> RecentFiles;  // most recent first, at most 10
  friend bool operator==(const SettingsData&, const SettingsData&) = default;
};

// The defaults, with an empty recent-files list.
SettingsData DefaultSettings();

// The document as JSON text: two-space indented with no final line break
// (the file's form) or compact.
std::string SettingsJSON(const SettingsData& data, bool indent);
// The document as a JSON value, which SettingsJSON writes as text.
nlohmann::ordered_json SettingsToJson(const SettingsData& data);

// Merges JSON text into `data` by the loading rules above. On failure `data`
// is unchanged. Errors: the JSON reader's syntax error, "json: cannot
// unmarshal <kind> into settings of type object" for a document that is not
// an object, "json: cannot unmarshal <kind> into settings field <key> of type
// <type>" for a value of the wrong kind.
[[nodiscard]] base::Status MergeSettingsJSON(std::string_view text, SettingsData* data);
// The same from a JSON value already read.
[[nodiscard]] base::Status MergeSettingsValue(const nlohmann::ordered_json& doc, SettingsData* data);

class Settings {
 public:
  // Use NewSettings.
  Settings(std::string path, applog::Logger logger);
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // The settings file's path.
  const std::string& Path() const { return path_; }

  // Reads the file and merges it into the document (see the file comment).
  // A missing file gives an error wrapping base::ErrNotExist; the document
  // changes only when the whole file was read and decoded.
  [[nodiscard]] base::Status Load();
  // Writes the document to the file by replacement, creating its folder
  // (0755) first. File-system errors are returned as they come.
  [[nodiscard]] base::Status Save();

  // Copies of one section, under the read lock.
  EditorSettings GetEditor() const;
  ExportSettings GetExport() const;
  UISettings GetUI() const;
  // Replace one section, then Save; the change stays when Save fails.
  [[nodiscard]] base::Status SetEditor(const EditorSettings& v);
  [[nodiscard]] base::Status SetExport(const ExportSettings& v);
  [[nodiscard]] base::Status SetUI(const UISettings& v);

  // The stored list, most recent first.
  std::vector<RecentFile> GetRecentFiles() const;
  // Puts `entry` first, drops an older entry with the same path and keeps
  // the first 10; then Save.
  [[nodiscard]] base::Status AddRecentFile(const RecentFile& entry);
  // Drops the entry with this exact path and saves; when none is listed,
  // nothing is written and the result is success.
  [[nodiscard]] base::Status RemoveRecentFile(std::string_view path);
  // Empties the list and saves, also when it was already empty.
  [[nodiscard]] base::Status ClearRecentFiles();

  // A copy of the whole document; the caller may change it freely.
  SettingsData GetAll() const;
  // Replaces the whole document, then Save.
  [[nodiscard]] base::Status SetAll(const SettingsData& data);

 private:
  const std::string path_;
  const applog::Logger logger_;
  mutable std::shared_mutex mu_;  // guards data_ and the file
  SettingsData data_;
};

// Opens the store on `path`: the defaults merged with the file when it
// exists. A file that cannot be read or parsed is renamed to path +
// ".corrupt" (replacing an older one) and the defaults are used; both steps
// are logged as info lines ("settings: could not quarantine unreadable
// settings file: %v" when the rename fails, "settings: reset to defaults
// after load failure: %v"). Nothing is written until the first change.
// Fails only with "settings path is empty".
[[nodiscard]] base::Result<std::unique_ptr<Settings>> NewSettings(std::string path);
[[nodiscard]] base::Result<std::unique_ptr<Settings>> NewSettings(std::string path,
                                                                  applog::Logger logger);

}  // namespace folivant::storage
