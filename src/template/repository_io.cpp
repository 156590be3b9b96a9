// The template store's writes: validating and direct saves, deletion,
// export and import. Every change of the folder runs under the exclusive
// mutation lock, so a save's reading of the stored version, its font merge
// and its write are one step.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <shared_mutex>

#include "applog/applog.h"
#include "base/ascii.h"
#include "base/files.h"
#include "base/mkdir_all.h"
#include "template/folv.h"
#include "template/font_sidecar.h"
#include "template/ids.h"
#include "template/migrate.h"
#include "template/package_values.h"
#include "template/repository.h"
#include "template/repository_p.h"
#include "template/template_json.h"
#include "template/validate.h"

namespace folivant::tmpl {
namespace {

// Replacement write of a template file: ".template-*.tmp" beside the target,
// flushed to disk, mode 0644 whatever the umask, renamed over the target.
base::Status writeAtomicTemplateJSON(const std::filesystem::path& path, std::string_view json) {
  base::WriteOptions opts;
  opts.mode = 0644;
  opts.sync = true;
  opts.temp_pattern = ".template-*.tmp";
  return base::WriteFileAtomic(path, json, opts);
}

bool isSymlink(const std::filesystem::path& path) {
  struct ::stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The text from the last "." when no slash or backslash follows it, else "".
std::string_view exportExtension(std::string_view path) {
  std::size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  if (path.find_first_of("/\\", dot) != std::string_view::npos) return {};
  return path.substr(dot);
}

}  // namespace

// ---- saving ----------------------------------------------------------------------

base::Status Repository::Save(Template* t) {
  std::unique_lock lock(mutationMu);
  return save(t);
}

base::Status Repository::save(Template* t) {
  if (t == nullptr) return base::Errorf("%w: template is required", ErrInvalidTemplateFile);
  if (!MatchesTemplateID(t->ID)) return base::Errorf("%w: %s", ErrInvalidTemplateID, t->ID);
  if (!validCategory(t->Category)) return base::Errorf("%w: %s", ErrInvalidTemplateFile, t->Category);
  FV_TRY(Migrate(t));
  if (auto st = ValidateTemplate(*t); !st) return base::Errorf("template validation failed: %w", st.error());

  auto stored = loadUnlocked(t->ID);
  if (!stored && !base::Is(stored.error(), ErrTemplateNotFound)) {
    return base::Unexpected(stored.error());  // an unreadable stored file blocks the save
  }
  if (stored) {
    if (const fontpkg::BundlePtr& old = stored->FontBundle()) {
      if (t->FontBundle()) {
        std::vector<std::string> refs;
        for (std::string& ref : referencedFontRefs(*t)) {
          if (old->FindBinding(ref) != nullptr) refs.push_back(std::move(ref));
        }
        auto merged = fontpkg::MergeBindingsFrom(t->FontBundle(), old, refs, kMaxSaveFontBundleBytes);
        if (!merged) return base::Errorf("merge saved template fonts: %w", merged.error());
        t->SetFontBundle(merged->bundle);
        for (const fontpkg::Binding& b : merged->added) {
          bool listed = false;
          for (const fontpkg::Binding& f : t->Fonts) listed = listed || f.ref == b.ref;
          if (!listed) t->Fonts.push_back(b);
        }
      } else {
        t->SetFontBundle(old);  // the fonts list stays as the caller left it
      }
    }
    if (stored->Builtin != t->Builtin) {
      return base::Errorf(
          "%w: template %q cannot change between built-in and user ownership; save a copy with a new ID",
          ErrInvalidTemplateFile, t->ID);
    }
  }
  FV_TRY(AttachReferencedFonts(t));
  return writeToDisk(*t);
}

base::Status Repository::SaveDirect(Template* t) {
  std::unique_lock lock(mutationMu);
  if (t == nullptr) return base::Errorf("%w: template is required", ErrInvalidTemplateFile);
  FV_TRY(validateTemplateID(t->ID));
  if (!validCategory(t->Category)) return base::Errorf("%w: %s", ErrInvalidTemplateFile, t->Category);
  FV_TRY(Migrate(t));
  return writeToDisk(*t);
}

base::Status Repository::writeToDisk(const Template& t) {
  FV_ASSIGN_OR_RETURN(std::filesystem::path path, getFilePath(&t));
  const std::filesystem::path dir = path.parent_path();
  if (isSymlink(dir)) return base::Errorf("template directory %q is not writable", dir.filename().string());
  if (auto st = base::MkdirAll(dir, 0755); !st) return base::Errorf("failed to create directory: %w", st.error());

  const std::string json = TemplateJSON(t, true);
  if (isSymlink(path)) return base::Errorf("template path %q is not a regular file", path.filename().string());

  auto sidecar = saveFontSidecar(path, json, t, fonts_);
  if (!sidecar) return base::Errorf("save template fonts: %w", sidecar.error());
  if (auto st = writeAtomicTemplateJSON(path, json); !st) {
    return base::Errorf("failed to write template file: %w", st.error());
  }
  if (!t.Builtin) (void)removeOldFontSidecars(path, *sidecar);
  retireOtherCategories(t);
  rememberPortableFonts(t);

  if (t.Builtin) {
    cacheBuiltin(t, static_cast<int64_t>(json.size()));
    return base::Ok();
  }
  {
    // A direct save may turn a cached built-in into a user template: the
    // cache must not keep answering with the built-in.
    std::unique_lock lock(mu);
    if (builtins.contains(t.ID)) uncacheBuiltinLocked(t.ID);
  }
  struct ::stat info;
  if (::lstat(path.c_str(), &info) == 0) recordSummary(t, info);
  return base::Ok();
}

// One file per id: after a save into one category folder, the same id in the
// other folders (a category change) is removed with its sidecars and its
// summary, so it can never shadow the new file. Runs under the mutation lock.
void Repository::retireOtherCategories(const Template& t) {
  for (std::string_view c : allCategories) {
    if (c == t.Category) continue;
    const std::filesystem::path old = basePath / c / (t.ID + ".json");
    if (!validateTemplateDataFile(old, nullptr)) continue;
    if (::unlink(old.c_str()) != 0 && errno != ENOENT) {
      applog::Default().Warn("Could not remove template from its previous category",
                             {{"template_id", t.ID}, {"category", std::string(c)},
                              applog::Err(base::PathError("remove", old, errno))});
      continue;
    }
    if (auto st = removeOldFontSidecars(old, {}); !st) {
      applog::Default().Warn("Could not remove template font sidecar from its previous category",
                             {{"template_id", t.ID}, {"category", std::string(c)}, applog::Err(st.error())});
    }
    forgetSummary(c, t.ID);
  }
}

// ---- deleting --------------------------------------------------------------------

base::Status Repository::Delete(std::string_view id) {
  std::unique_lock lock(mutationMu);
  FV_TRY(validateTemplateID(id));
  const std::string key(id);
  for (std::string_view c : allCategories) {
    const std::filesystem::path path = basePath / c / (key + ".json");
    if (!validateTemplateDataFile(path, nullptr)) continue;
    if (::unlink(path.c_str()) != 0) {
      return base::Errorf("failed to delete template: %w", base::PathError("remove", path, errno));
    }
    // The file is gone: whatever happens to the sidecars, the store must stop
    // answering with the template's summary and cached copies.
    auto sidecars = removeOldFontSidecars(path, {});
    forgetSummary(c, id);
    {
      std::unique_lock cacheLock(mu);
      uncacheBuiltinLocked(key);
      forgetPortableFontsLocked(key);
    }
    if (!sidecars) return base::Errorf("failed to delete template font sidecar: %w", sidecars.error());
    return base::Ok();
  }
  return base::Errorf("%w: %s", ErrTemplateNotFound, id);
}

// ---- export and import ---------------------------------------------------------------

base::Status Repository::Export(std::string_view id, const std::filesystem::path& path) {
  FV_TRY(validateTemplateID(id));
  FV_ASSIGN_OR_RETURN(Template t, Load(id));
  const std::string text = path.string();
  if (base::EqualFoldASCII(exportExtension(text), ".folv")) return WriteFolvFile(path, t, fonts_);
  // By replacement, so a failed write never destroys an existing file.
  base::WriteOptions opts;
  opts.mode = 0644;
  opts.sync = true;
  return base::WriteFileAtomic(path, TemplateJSON(t, true), opts);
}

base::Result<Template> Repository::Import(const std::filesystem::path& path) {
  return ImportWithProgress(path, nullptr);
}

base::Result<Template> Repository::ImportWithProgress(const std::filesystem::path& path,
                                                      const progressFn& progress) {
  auto report = [&](std::string_view stage, int64_t current, int64_t total) {
    if (progress) progress(ImportProgress{std::string(stage), current, total});
  };
  report("reading", 0, 0);
  base::Result<Template> read = base::Error();
  if (IsFolvFile(path)) {
    read = readFolvFile(path, report);
  } else {
    report("template", 0, 0);
    read = loadFromFile(path);
  }
  if (!read) return base::Errorf("%w: %w", ErrInvalidTemplateFile, read.error());
  Template t = std::move(*read);
  t.ID = generateUUID();
  t.Builtin = false;
  report("saving", 0, 0);
  FV_TRY(Save(&t));
  report("completed", 0, 0);
  return t;
}

}  // namespace folivant::tmpl
