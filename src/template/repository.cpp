// The template store's lookups, listings and built-in cache. Saving,
// deleting, exporting and importing are in repository_io.cpp, the portable
// fonts in font_cache.cpp, the summary index in summary_index.cpp.
#include "template/repository.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>

#include "applog/applog.h"
#include "base/context.h"
#include "base/files.h"
#include "base/mkdir_all.h"
#include "template/font_sidecar.h"
#include "template/migrate.h"
#include "template/package_values.h"
#include "template/repository_p.h"
#include "template/template_json.h"

namespace folivant::tmpl {

bool validCategory(std::string_view category) {
  return std::find(allCategories.begin(), allCategories.end(), category) != allCategories.end();
}

base::Status validateTemplateID(std::string_view id) {
  if (!MatchesTemplateID(id)) return base::Unexpected(ErrInvalidTemplateID);
  return base::Ok();
}

// ---- file helpers shared by the store's files -----------------------------------

base::Status validateTemplateDataFile(const std::filesystem::path& path, struct ::stat* info) {
  struct ::stat st;
  // lstat examines a symbolic link itself instead of its target, so a link fails the regular-file
  // test below even when it points to a plain file.
  if (::lstat(path.c_str(), &st) != 0) return base::Unexpected(base::PathError("lstat", path, errno));
  if (!S_ISREG(st.st_mode)) {
    return base::Errorf("template path %q is not a regular file", path.filename().string());
  }
  // Written only on success; callers that need just the check pass null.
  if (info != nullptr) *info = st;
  return base::Ok();
}

int64_t modifiedNanos(const struct ::stat& st) {
  // The cast comes first so that the product is computed in 64 bits: 2 s and 5 ns give 2000000005.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Lists a folder by name, with an lstat result for each entry. A folder that does not exist is an
// empty list with *missing set, not an error; other open failures are returned.
base::Result<std::vector<DirEntry>> readCategoryDir(const std::filesystem::path& dir, bool* missing) {
  *missing = false;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    if (errno == ENOENT) {
      *missing = true;
      return std::vector<DirEntry>{};
    }
    return base::Unexpected(base::PathError("open", dir, errno));
  }
  std::vector<DirEntry> entries;
  // readdir returns null both at the end and on failure, and only errno tells them apart, so it
  // has to be zero before the loop.
  errno = 0;
  while (dirent* ent = ::readdir(d)) {
    std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back(DirEntry{name, {}, false});
  }
  // Saved before closedir, which may overwrite errno.
  int readErr = errno;
  ::closedir(d);
  if (readErr != 0) return base::Unexpected(base::PathError("readdirent", dir, readErr));
  // readdir promises no order; sorting makes listings repeatable.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  // A failed lstat, as when a file vanishes after the scan, only marks its entry, so one lost file
  // does not fail the whole listing.
  for (DirEntry& e : entries) e.stat_ok = ::lstat((dir / e.name).c_str(), &e.info) == 0;
  return entries;
}

// Returns the file's bytes beside the migrated record: Load hands them to the sidecar reader and
// WarmCache counts their size. They are the text as stored, before migration.
base::Result<LoadedFile> loadFromFileWithData(const std::filesystem::path& path) {
  auto data = base::ReadFile(path);
  if (!data) return base::Errorf("failed to read template file: %w", data.error());
  auto t = ParseTemplateJSON(*data);
  if (!t) return base::Errorf("failed to parse template: %w", t.error());
  auto migrated = Migrate(&*t);
  if (!migrated) return base::Errorf("%s: %w", path.filename().string(), migrated.error());
  return LoadedFile{std::move(*t), std::move(*data)};
}

base::Result<Template> loadFromFile(const std::filesystem::path& path) {
  FV_ASSIGN_OR_RETURN(LoadedFile f, loadFromFileWithData(path));
  return std::move(f.record);
}

// ---- construction --------------------------------------------------------------------

Repository::Repository(std::filesystem::path base, FontPackBuilderFactory fonts)
    : basePath(std::move(base)), fonts_(std::move(fonts)) {}

base::Result<std::unique_ptr<Repository>> NewRepository(const std::filesystem::path& base_path,
                                                         const FontPackBuilderFactory& fonts) {
  if (auto st = base::MkdirAll(base_path, 0755); !st) {
    return base::Errorf("failed to create template directory: %w", st.error());
  }
  for (std::string_view c : allCategories) {
    if (auto st = base::MkdirAll(base_path / c, 0755); !st) {
      return base::Errorf("failed to create category directory %s: %w", c, st.error());
    }
  }
  // The constructor is private, so std::make_unique could not reach it. An empty factory is
  // replaced by the default one.
  std::unique_ptr<Repository> repo(new Repository(base_path, fonts ? fonts : DefaultFontPackBuilder()));
  repo->summaryIndex = loadSummaryIndex(base_path);
  return repo;
}

base::Result<std::filesystem::path> Repository::getFilePath(const Template* t) const {
  if (t == nullptr) return base::Errorf("%w: template is required", ErrInvalidTemplateFile);
  // Id and category are both checked before they become parts of a path; an id such as "a/b" is
  // refused here because the pattern has no slash.
  FV_TRY(validateTemplateID(t->ID));
  if (!validCategory(t->Category)) return base::Errorf("%w: %s", ErrInvalidTemplateFile, t->Category);
  return basePath / t->Category / (t->ID + ".json");
}

// ---- loading ------------------------------------------------------------------------------

base::Result<Template> Repository::Load(std::string_view id) {
  // Shared, so loads run side by side, yet a save or delete cannot change the JSON or its sidecar
  // between the two reads.
  std::shared_lock lock(mutationMu);
  return loadUnlocked(id);
}

// Leaves mutationMu to the caller, since a thread must not lock a std::shared_mutex it already
// holds. The built-in cache is asked first, then the category folders in their fixed order.
base::Result<Template> Repository::loadUnlocked(std::string_view id) {
  FV_TRY(validateTemplateID(id));
  std::optional<Template> hit;
  {
    std::shared_lock lock(mu);
    // Copied while mu is held, because ClearCache may destroy the cached record as soon as the
    // lock is released.
    if (auto it = builtins.find(id); it != builtins.end()) hit = it->second;  // a copy
  }
  applog::StartDebug("template.cache.lookup", {{"cache_hit", hit.has_value()}})();
  if (hit) return std::move(*hit);

  for (std::string_view c : allCategories) {
    std::filesystem::path path = basePath / c / (std::string(id) + ".json");
    // A missing file, link or folder moves the search to the next category. Once a plain file is
    // found the search ends there: its read or parse error is returned, and later categories are
    // not tried.
    if (!validateTemplateDataFile(path, nullptr)) continue;
    FV_ASSIGN_OR_RETURN(LoadedFile f, loadFromFileWithData(path));
    if (auto st = loadFontSidecar(path, f.data, f.record); !st) {
      applog::Default().Warn("Local template fonts could not be loaded",
                             {{"template_id", std::string(id)}, applog::Err(st.error())});
      // A sidecar failure does not fail the load; the record is returned without trying the
      // portable font cache.
      return std::move(f.record);
    }
    attachPortableFonts(f.record);
    return std::move(f.record);
  }
  return base::Errorf("%w: %s", ErrTemplateNotFound, id);
}

// Looks at file types without opening the files, so a template with broken JSON still exists here
// although Load fails on it.
bool Repository::Exists(std::string_view id) const {
  if (!validateTemplateID(id)) return false;
  {
    std::shared_lock lock(mu);
    if (builtins.contains(id)) return true;
  }
  for (std::string_view c : allCategories) {
    if (validateTemplateDataFile(basePath / c / (std::string(id) + ".json"), nullptr)) return true;
  }
  return false;
}

// ---- listing --------------------------------------------------------------------------------

base::Result<std::vector<Template>> Repository::List(std::string_view category) {
  auto done = applog::StartDebug("template.cache.list", {{"category", std::string(category)}});
  FV_ASSIGN_OR_RETURN(std::vector<Template> list, listTemplatesLocked(category));
  done();
  // "entries" counts the records returned, while "bytes" is the total of the whole built-in cache,
  // whatever the category.
  applog::StartDebug("template.cache.cardinality",
                     {{"entries", static_cast<int64_t>(list.size())}, {"bytes", builtinCacheBytes()}})();
  return list;
}

base::Result<std::vector<Template>> Repository::ListAll() {
  auto done = applog::StartDebug("template.cache.list_all");
  FV_ASSIGN_OR_RETURN(std::vector<Template> list, listTemplatesLocked(""));
  done();
  applog::StartDebug("template.cache.cardinality",
                     {{"entries", static_cast<int64_t>(list.size())}, {"bytes", builtinCacheBytes()}})();
  return list;
}

// Takes mu itself for the cache pass, so the caller must not hold it. An empty category means all
// five.
base::Result<std::vector<Template>> Repository::listTemplatesLocked(std::string_view category) {
  std::vector<Template> list;
  // Ids already in the result. A listed cached built-in hides its own file, and an id found in two
  // folders is listed once, from the earlier category.
  std::set<std::string, std::less<>> listed;
  {
    std::shared_lock lock(mu);
    for (const auto& [id, t] : builtins) {
      if (!category.empty() && t.Category != category) continue;
      list.push_back(t);  // a copy
      listed.insert(id);
    }
  }
  std::vector<std::string_view> categories;
  if (category.empty()) {
    categories.assign(allCategories.begin(), allCategories.end());
  } else if (validCategory(category)) {
    // An unknown category adds no folder, so the result is an empty list and not an error.
    categories.push_back(category);
  }
  for (std::string_view c : categories) {
    std::filesystem::path dir = basePath / c;
    bool missing = false;
    auto entries = readCategoryDir(dir, &missing);
    // A folder that cannot be read fails the whole listing, whereas a missing one simply
    // contributes nothing.
    if (!entries) return base::Errorf("failed to read template category %q: %w", c, entries.error());
    for (const DirEntry& e : *entries) {
      if (!e.stat_ok || !S_ISREG(e.info.st_mode)) continue;  // folders, links, unreadable
      // Five is the length of ".json": "offer.json" gives the id "offer", and a file named just
      // ".json" is dropped because its id would be empty.
      if (e.name.size() <= 5 || !e.name.ends_with(".json")) continue;
      std::string id = e.name.substr(0, e.name.size() - 5);
      // Tested before loading, to spare the parse of files that would be dropped anyway.
      if (listed.contains(id) || !validateTemplateID(id)) continue;
      auto t = loadFromFile(dir / e.name);
      // Unlike Load, a listing skips a file that fails to parse. The category inside the record
      // must also agree with the folder it lies in.
      if (!t || t->Category != c) continue;
      // Marked only after a successful load, so a broken copy does not hide a good one in a later
      // category.
      listed.insert(id);
      list.push_back(std::move(*t));
    }
  }
  return list;
}

// ---- the built-in cache -------------------------------------------------------------------

std::vector<std::string> Repository::CachedBuiltinIDs() const {
  std::shared_lock lock(mu);
  std::vector<std::string> ids;
  ids.reserve(builtins.size());
  for (const auto& [id, t] : builtins) ids.push_back(id);
  return ids;
}

int64_t Repository::builtinCacheBytes() const {
  std::shared_lock lock(mu);
  return builtinBytes;
}

bool Repository::BuiltinsReady() const {
  std::shared_lock lock(mu);
  return builtinsReady;
}

void Repository::ClearCache() {
  // All four fields change under one exclusive lock, which keeps builtinBytes equal to the sum of
  // builtinSizes for every reader.
  std::unique_lock lock(mu);
  builtins.clear();
  builtinSizes.clear();
  builtinBytes = 0;
  builtinsReady = false;
}

void Repository::cacheBuiltin(const Template& t, int64_t size) {
  std::unique_lock lock(mu);
  cacheBuiltinLocked(t, size);
}

// Replaces any older entry of the id. The old one goes first, so its size is not counted twice and
// no outdated copy stays behind when the new record does not fit. With 33000000 bytes cached, a
// record of 500000 fits under the limit of 33554432, but one of 600000 is left out.
void Repository::cacheBuiltinLocked(const Template& t, int64_t size) {
  uncacheBuiltinLocked(t.ID);
  // Nothing is evicted to make room: a record that does not fit is read from
  // its file at each load.
  if (size < 0 || size > kMaxBuiltinCacheBytes || builtinBytes + size > kMaxBuiltinCacheBytes) return;
  builtins[t.ID] = t;  // the cache's own copy
  builtinSizes[t.ID] = size;
  builtinBytes += size;
}

// Does nothing for an id that is not cached, so callers need not check first.
void Repository::uncacheBuiltinLocked(const std::string& id) {
  auto size = builtinSizes.find(id);
  if (size != builtinSizes.end()) {
    builtinBytes -= size->second;
    builtinSizes.erase(size);
  }
  builtins.erase(id);
}

// Collects the candidate paths, then loads them in small batches. Folders and files that cannot be
// read are passed over, as nothing is reported to the caller.
void Repository::WarmCache() {
  std::vector<std::filesystem::path> paths;
  for (std::string_view c : allCategories) {
    std::filesystem::path dir = basePath / c;
    bool missing = false;
    auto entries = readCategoryDir(dir, &missing);
    if (!entries) continue;
    for (const DirEntry& e : *entries) {
      if (!e.stat_ok || !S_ISREG(e.info.st_mode) || !e.name.ends_with(".json")) continue;
      // Larger files are not warmed; Load still reads them from disk.
      if (e.info.st_size > kMaxWarmFileBytes) continue;
      paths.push_back(dir / e.name);
    }
  }
  // The last batch may be short: ten paths are loaded as 4, 4 and 2.
  for (std::size_t start = 0; start < paths.size(); start += kWarmBatchSize) {
    const std::size_t n = std::min<std::size_t>(kWarmBatchSize, paths.size() - start);
    // Each loader writes only its own slot.
    std::vector<std::optional<Template>> records(n);
    std::vector<int64_t> sizes(n, 0);
    {
      base::TaskGroup group;
      for (std::size_t i = 0; i < n; ++i) {
        // i is captured by value because the loop changes it while tasks run. The rest may be
        // captured by reference, since Wait returns before start advances or the vectors go away.
        group.Spawn([&, i] {
          auto f = loadFromFileWithData(paths[start + i]);
          // User templates and failed loads leave their slot empty, and the insert loop skips it.
          if (!f || !f->record.Builtin) return;
          sizes[i] = static_cast<int64_t>(f->data.size());
          records[i] = std::move(f->record);
        });
      }
      // No slot may be read before this returns; the tasks write them without a lock.
      group.Wait();
    }
    // Taken after the batch's file reads, so other threads wait only for the map inserts.
    std::unique_lock lock(mu);
    for (std::size_t i = 0; i < n; ++i) {
      if (records[i]) cacheBuiltinLocked(*records[i], sizes[i]);
    }
  }
  std::unique_lock lock(mu);
  // Set even when some files were skipped or did not fit: it says that a pass has finished, not
  // that each built-in is cached.
  builtinsReady = true;
}

}  // namespace folivant::tmpl
