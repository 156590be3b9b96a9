/*
 * Keeps the settings document in memory and writes the whole of it back after a change. Getters
 * copy under the shared lock; setters change the document under the exclusive lock, release it and
 * then call Save, which takes it again. NewSettings loads the file once and falls back to the
 * defaults when that fails.
 */
#include "storage/settings.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "base/files.h"
#include "base/fmt.h"
#include "base/mkdir_all.h"

namespace folivant::storage {

namespace fs = std::filesystem;

Settings::Settings(std::string path, applog::Logger logger)
    : path_(std::move(path)), logger_(std::move(logger)) {}

base::Status Settings::Load() {
  std::unique_lock lock(mu_);
  // A failed read returns here, before the document is touched.
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFile(path_));
  return MergeSettingsJSON(text, &data_);
}

base::Status Settings::Save() {
  // Exclusive although the document is only read: the lock also guards the file, so two saves
  // cannot overlap and leave the older document in place.
  std::unique_lock lock(mu_);
  fs::path path(path_);
  // A bare name such as "settings.json" has no parent, and there is no folder to create.
  if (path.has_parent_path()) FV_TRY(base::MkdirAll(path.parent_path(), 0755));
  base::WriteOptions opts;
  opts.mode = 0644;
  return base::WriteFileAtomic(path, SettingsJSON(data_, /*indent=*/true), opts);
}

EditorSettings Settings::GetEditor() const {
  std::shared_lock lock(mu_);
  return data_.Editor;
}

ExportSettings Settings::GetExport() const {
  std::shared_lock lock(mu_);
  return data_.Export;
}

UISettings Settings::GetUI() const {
  std::shared_lock lock(mu_);
  return data_.UI;
}

// The inner block must end before Save: the mutex is not recursive, so taking it again on the same
// thread would deadlock. Another setter may slip in between; since Save writes the whole document,
// that change is written too.
base::Status Settings::SetEditor(const EditorSettings& v) {
  {
    std::unique_lock lock(mu_);
    data_.Editor = v;
  }
  return Save();
}

base::Status Settings::SetExport(const ExportSettings& v) {
  {
    std::unique_lock lock(mu_);
    data_.Export = v;
  }
  return Save();
}

base::Status Settings::SetUI(const UISettings& v) {
  {
    std::unique_lock lock(mu_);
    data_.UI = v;
  }
  return Save();
}

std::vector<RecentFile> Settings::GetRecentFiles() const {
  std::shared_lock lock(mu_);
  return data_.RecentFiles;
}

base::Status Settings::AddRecentFile(const RecentFile& entry) {
  {
    std::unique_lock lock(mu_);
    std::vector<RecentFile> list;
    list.reserve(kMaxRecentFiles);
    list.push_back(entry);
    for (const auto& f : data_.RecentFiles) {
      // The new entry already counts, so at most nine old ones follow. With ten stored, a new path
      // pushes out the last; reopening a listed one keeps the other nine.
      if (list.size() == kMaxRecentFiles) break;
      if (f.Path != entry.Path) list.push_back(f);
    }
    data_.RecentFiles = std::move(list);
  }
  return Save();
}

base::Status Settings::RemoveRecentFile(std::string_view path) {
  {
    std::unique_lock lock(mu_);
    std::vector<RecentFile> list;
    list.reserve(data_.RecentFiles.size());
    for (const auto& f : data_.RecentFiles) {
      if (f.Path != path) list.push_back(f);
    }
    // Equal sizes mean nothing matched, so the file is left alone.
    if (list.size() == data_.RecentFiles.size()) return base::Ok();
    data_.RecentFiles = std::move(list);
  }
  return Save();
}

base::Status Settings::ClearRecentFiles() {
  {
    std::unique_lock lock(mu_);
    data_.RecentFiles.clear();
  }
  return Save();
}

SettingsData Settings::GetAll() const {
  std::shared_lock lock(mu_);
  return data_;
}

base::Status Settings::SetAll(const SettingsData& data) {
  {
    std::unique_lock lock(mu_);
    data_ = data;
  }
  return Save();
}

base::Result<std::unique_ptr<Settings>> NewSettings(std::string path) {
  return NewSettings(std::move(path), applog::Default());
}

base::Result<std::unique_ptr<Settings>> NewSettings(std::string path, applog::Logger logger) {
  if (path.empty()) return base::Error("settings path is empty");
  auto s = std::make_unique<Settings>(std::move(path), logger);
  auto loaded = s->Load();
  // A missing file is the normal first start: the defaults stand and nothing is logged.
  if (loaded || base::Is(loaded.error(), base::ErrNotExist)) return s;

  // Keep the unreadable file for inspection and start afresh; a broken
  // settings file must never stop the program.
  const std::string corrupt = s->Path() + ".corrupt";
  // ENOENT means the file is already gone, leaving nothing to set aside. A failed rename is only
  // logged, and the store still opens.
  if (std::rename(s->Path().c_str(), corrupt.c_str()) != 0 && errno != ENOENT) {
    base::Error err = base::PathError("rename", s->Path(), errno);
    logger.Info(base::Sprintf("settings: could not quarantine unreadable settings file: %v", err));
  }
  // Load changes the document only on success, so it still holds the
  // defaults: nothing the broken file held is half-applied.
  logger.Info(base::Sprintf("settings: reset to defaults after load failure: %v", loaded.error()));
  return s;
}

}  // namespace folivant::storage
