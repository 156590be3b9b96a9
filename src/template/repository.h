// The template store: every template of the user and every installed
// built-in template as one JSON file under a base folder,
//
//   <base>/<category>/<id>.json          the template, two-space indented JSON,
//                                        no final newline, mode 0644, written by
//                                        replacement through ".template-*.tmp"
//   <base>/<category>/<id>.<sha256>.folvfonts   its local font sidecar
//   <base>/.summary-index-v1.json        the summary index (summary.h)
//
// with three structures in memory: a cache of parsed built-in templates
// (at most kMaxBuiltinCacheBytes of their JSON), the portable-font cache
// (font_cache.h) and the summary index.
//
// Ownership: a cached record belongs to the cache and is never handed out.
// Load, List and ListAll return deep copies (pages, elements, maps and lists
// copied; the immutable font bundle shared), and a save that caches a
// built-in caches a copy. Every record the store returns belongs to the
// caller, who may change it and save it.
//
// One file per id: lookups take the first category folder, in the fixed
// order, holding a plain file <id>.json; a save that moves an id to another
// category retires the file (with its sidecars, summary and cache entries)
// from every other category folder. Symbolic links and folders named
// <id>.json are invisible to lookups and make a save fail.
//
//   auto repo = tmpl::NewRepository(dataDir / "templates");
//   (*repo)->WarmCache();
//   auto t = (*repo)->Load("2025-offer");      // a copy of its own
//   t->Name = "Offer";
//   auto st = (*repo)->Save(&*t);
//
// Thread safety: a Repository is shared by any number of threads. Locks, in
// the only order they are ever taken: mutationMu (exclusive for Save,
// SaveDirect and Delete, shared for Load and Export), then summaryMu (the
// summary index), then mu (the two caches; held for map work only, never
// across file access or a font merge). Listings, Exists, cache warming and
// the font-cache operations take no mutation lock; they rely on template
// files being replaced atomically.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "base/error.h"
#include "fontpkg/bundle.h"
#include "template/font_builder.h"
#include "template/font_cache.h"
#include "template/summary.h"
#include "template/template.h"

namespace folivant::tmpl {

// The store's sentinels, wrapped with "%w" and matched by identity.
inline const base::Error ErrTemplateNotFound = base::NewSentinel("template not found");
inline const base::Error ErrInvalidTemplateFile = base::NewSentinel("invalid template file");
inline const base::Error ErrInvalidTemplateID = base::NewSentinel("invalid template id");

// Limits of the built-in cache and of a save's font merge.
inline constexpr int64_t kMaxBuiltinCacheBytes = 33554432;   // all cached JSON together (32 MiB)
inline constexpr int64_t kMaxWarmFileBytes = 262144;         // largest file read while warming
inline constexpr int kWarmBatchSize = 4;                     // loader tasks at a time
inline constexpr int64_t kMaxSaveFontBundleBytes = 67108864;  // bundle made by a save's merge

// The five categories in their fixed order.
inline constexpr std::array<std::string_view, 5> allCategories = {
    kCategoryInvoice, kCategoryLetter, kCategoryBrochure, kCategoryForm, kCategoryCustom};
// Exactly one of the five (case-sensitive); the empty text is not.
bool validCategory(std::string_view category);
// The whole id matches "^[a-zA-Z0-9][a-zA-Z0-9._-]{0,127}$"; else
// ErrInvalidTemplateID itself.
[[nodiscard]] base::Status validateTemplateID(std::string_view id);

// The progress of an import: stage ("reading", "template", "assets",
// "fonts", "saving", "completed"), current and total ({"stage","current","total"}).
struct ImportProgress {
  std::string Stage;
  int64_t Current = 0;
  int64_t Total = 0;
};
using progressFn = std::function<void(const ImportProgress&)>;

class Repository;

// Creates the folder and the five category folders (mode 0755, parents
// included), loads the summary index and starts with empty caches. Sidecars
// are written with builders from `fonts`. Errors: "failed to create template
// directory: %w", "failed to create category directory %s: %w".
[[nodiscard]] base::Result<std::unique_ptr<Repository>> NewRepository(
    const std::filesystem::path& base_path,
    const FontPackBuilderFactory& fonts = DefaultFontPackBuilder());

class Repository {
 public:
  Repository(const Repository&) = delete;
  Repository& operator=(const Repository&) = delete;

  // The record stored under `id`, migrated, with its fonts (a cached
  // built-in's copy, else the first category's file with its sidecar or the
  // cached portable bundle). Errors: ErrInvalidTemplateID itself; "template
  // not found: <id>"; the file's read, parse and migration errors. A sidecar
  // that cannot be read only logs the warning "Local template fonts could not
  // be loaded".
  [[nodiscard]] base::Result<Template> Load(std::string_view id);

  // Validating save of an edited record: migrated and validated, the fonts of
  // the stored version merged in, the built-in/user ownership kept, element
  // font references bound, then written. Changes *t in place (migration,
  // bundle, fonts list). A stored file that cannot be read blocks the save.
  [[nodiscard]] base::Status Save(Template* t);
  // Save without validation, stored version, ownership test or font binding
  // (installs the built-in library). Migrates *t in place.
  [[nodiscard]] base::Status SaveDirect(Template* t);
  // Removes the template's file and sidecars and forgets its summary and
  // cache entries. Errors: ErrInvalidTemplateID itself, "template not found:
  // <id>", "failed to delete template: %w", "failed to delete template font
  // sidecar: %w" (the template is gone from the store all the same).
  [[nodiscard]] base::Status Delete(std::string_view id);

  // Writes the template to `path`: a .folv package when the extension is
  // ".folv" in any case, else two-space indented JSON; both by replacement
  // (mode 0644), so a failure leaves an existing target untouched.
  [[nodiscard]] base::Status Export(std::string_view id, const std::filesystem::path& path);

  // Reads a package or a JSON file, gives it a new time-stamp id, makes it a
  // user template and saves it. Read failures: "invalid template file: <cause>"
  // (Is both). `progress` may be empty; the store's own stages report 0/0.
  [[nodiscard]] base::Result<Template> ImportWithProgress(const std::filesystem::path& path,
                                                          const progressFn& progress);
  [[nodiscard]] base::Result<Template> Import(const std::filesystem::path& path);

  // The cached built-ins of the category (copies), then the category's files
  // in name order; unreadable files and files of another category are
  // skipped. ListAll walks all five. Error: "failed to read template category
  // %q: %w".
  [[nodiscard]] base::Result<std::vector<Template>> List(std::string_view category);
  [[nodiscard]] base::Result<std::vector<Template>> ListAll();

  // Summaries for the gallery, from the built-in cache, the summary index and
  // the streaming reader; writes the index when it changed (summary_index.cpp).
  // An unknown category lists nothing.
  [[nodiscard]] base::Result<std::vector<Summary>> ListSummaries(std::string_view category);

  // The ids of the cached built-ins, in no particular order.
  std::vector<std::string> CachedBuiltinIDs() const;
  // A valid id that is a cached built-in or a plain file <id>.json.
  bool Exists(std::string_view id) const;
  // Fills the built-in cache from the folders (files up to kMaxWarmFileBytes,
  // kWarmBatchSize loaders at a time); returns when done.
  void WarmCache();
  // Empties the built-in cache; the portable fonts and the index stay.
  void ClearCache();
  // Whether WarmCache has finished since the last ClearCache.
  bool BuiltinsReady() const;

  // Caches the bundle of a remote working copy under "orvane-working:" + id
  // (nothing for an empty id or no bundle).
  void RememberExternalFonts(std::string_view id, const fontpkg::BundlePtr& bundle);
  // Binds every element font reference *t lacks from its own bundle or the
  // cached bundles (font_cache.h). Changes *t only on success.
  [[nodiscard]] base::Status AttachReferencedFonts(Template* t) const;

  const std::filesystem::path& BasePath() const { return basePath; }

 private:
  friend base::Result<std::unique_ptr<Repository>> NewRepository(const std::filesystem::path&,
                                                                  const FontPackBuilderFactory&);
  Repository(std::filesystem::path base, FontPackBuilderFactory fonts);

  // Files.
  [[nodiscard]] base::Result<std::filesystem::path> getFilePath(const Template* t) const;
  [[nodiscard]] base::Result<Template> loadUnlocked(std::string_view id);
  [[nodiscard]] base::Status save(Template* t);
  [[nodiscard]] base::Status writeToDisk(const Template& t);
  void retireOtherCategories(const Template& t);
  [[nodiscard]] base::Result<std::vector<Template>> listTemplatesLocked(std::string_view category);

  // Built-in cache; the Locked forms need mu held exclusively.
  void cacheBuiltin(const Template& t, int64_t size);
  void cacheBuiltinLocked(const Template& t, int64_t size);
  void uncacheBuiltinLocked(const std::string& id);
  int64_t builtinCacheBytes() const;

  // Portable fonts (font_cache.cpp).
  void rememberPortableFonts(const Template& t);
  void rememberFontsUnder(const std::string& key, const fontpkg::BundlePtr& bundle);
  void forgetPortableFontsLocked(const std::string& key);
  void attachPortableFonts(Template& t) const;

  // Summary index (summary_index.cpp); *Locked need summaryMu held.
  void recordSummary(const Template& t, const struct ::stat& info);
  void forgetSummary(std::string_view category, std::string_view id);
  [[nodiscard]] base::Status saveSummaryIndexLocked();
  void persistSummaryIndexLocked();

  std::shared_mutex mutationMu;
  const std::filesystem::path basePath;
  const FontPackBuilderFactory fonts_;

  mutable std::shared_mutex mu;
  std::map<std::string, Template, std::less<>> builtins;
  std::map<std::string, int64_t, std::less<>> builtinSizes;
  int64_t builtinBytes = 0;
  bool builtinsReady = false;
  PortableFontCache portable;

  std::mutex summaryMu;
  SummaryIndex summaryIndex;
  bool summaryDirty = false;
};

}  // namespace folivant::tmpl
