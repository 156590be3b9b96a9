/*
 * Chooses the template paths to install for a locale from a file tree that is either embedded in
 * the executable or a folder on disk. Both trees offer the same three callbacks over
 * "templates/..." paths, so the walk and the selection need not know which one they read.
 * Selection first walks the tree to gather the English files into a map sorted by key, then looks
 * up the same keys under the wanted locale. No state is kept between calls.
 */
#include "app/builtin_catalog.h"

#include <algorithm>
#include <filesystem>

#include "base/embed.h"
#include "base/files.h"
#include "i18n/locale.h"

namespace folivant::app {

namespace {

constexpr std::string_view kRoot = "templates";
constexpr std::string_view kEnglish = "en";
// Nothing legitimate nests this deep; a tree that does is refused rather
// than followed without end.
constexpr int kMaxWalkDepth = 32;

// Empty parts are kept: "a//b" gives "a", "", "b", and an empty path gives one empty part. The
// parts are views into path, so its characters must outlive them.
std::vector<std::string_view> splitSlash(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

base::Status walk(const BuiltinTree& tree, const std::string& path, bool isDir, const WalkFunc& fn, int depth) {
  if (!isDir) return fn(path, WalkEntry{false}, std::nullopt);
  // The root has depth 0, so folders down to depth 32 are listed and one at 33 is reported as an
  // error.
  if (depth > kMaxWalkDepth) {
    return fn(path, WalkEntry{true}, base::Errorf("built-in templates nest too deeply at %s", path));
  }
  base::Result<std::vector<std::string>> names = tree.ListDir(path);
  // The folder is reported once, here with the error or below without it. If fn answers Ok to the
  // error, the walk goes on with the next sibling.
  if (!names) return fn(path, WalkEntry{true}, names.error());
  FV_TRY(fn(path, WalkEntry{true}, std::nullopt));
  // Directory iteration has no fixed order, so sorting makes the walk repeatable. Folder names are
  // compared with their trailing slash, which puts "a.json" before "a/".
  std::vector<std::string> sorted = *names;
  std::sort(sorted.begin(), sorted.end());
  for (const std::string& name : sorted) {
    bool dir = !name.empty() && name.back() == '/';
    std::string child = path + "/" + (dir ? name.substr(0, name.size() - 1) : name);
    FV_TRY(walk(tree, child, dir, fn, depth + 1));
  }
  return base::Ok();
}

}  // namespace

BuiltinTree EmbeddedBuiltinTree() {
  BuiltinTree t;
  t.ListDir = [](std::string_view dir) -> base::Result<std::vector<std::string>> {
    std::vector<std::string> names = base::embed::ListDir(dir);
    // An empty listing cannot be told from an absent folder here. For the root it counts as not
    // found; elsewhere it is a folder without entries.
    if (names.empty() && dir == kRoot) {
      return base::Unexpected(base::Errorf("open %s: %w", dir, base::ErrNotExist));
    }
    return names;
  };
  t.IsFile = [](std::string_view path) { return base::embed::ReadFile(path).has_value(); };
  t.ReadFile = [](std::string_view path) -> base::Result<std::string> {
    std::optional<std::string_view> text = base::embed::ReadText(path);
    if (!text) return base::Unexpected(base::Errorf("open %s: %w", path, base::ErrNotExist));
    return std::string(*text);
  };
  return t;
}

BuiltinTree DirBuiltinTree(std::string dir) {
  // Only paths under "templates" map onto the folder; anything else (or a
  // ".." part) does not exist in the tree.
  auto resolve = [dir](std::string_view path) -> std::optional<std::filesystem::path> {
    // With dir "/t", "templates" maps to "/t" and "templates/en/a.json" to "/t/en/a.json".
    // Requiring the slash keeps a name such as "templatesX" from matching.
    if (path != kRoot && !path.starts_with(std::string(kRoot) + "/")) return std::nullopt;
    std::string_view rest = path.substr(kRoot.size());
    if (!rest.empty()) rest.remove_prefix(1);
    for (std::string_view part : splitSlash(rest)) {
      if (part == "..") return std::nullopt;
    }
    return rest.empty() ? std::filesystem::path(dir) : std::filesystem::path(dir) / std::string(rest);
  };
  BuiltinTree t;
  t.ListDir = [resolve](std::string_view path) -> base::Result<std::vector<std::string>> {
    auto p = resolve(path);
    if (!p) return base::Unexpected(base::Errorf("open %s: %w", path, base::ErrNotExist));
    std::error_code ec;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(*p, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      names.push_back(it->is_directory(ec) ? name + "/" : name);
    }
    if (ec) return base::Unexpected(base::Errorf("open %s: %s", path, ec.message()));
    return names;
  };
  t.IsFile = [resolve](std::string_view path) {
    auto p = resolve(path);
    std::error_code ec;
    // A failed lookup counts as no file, since ec is not looked at.
    return p && std::filesystem::is_regular_file(*p, ec);
  };
  t.ReadFile = [resolve](std::string_view path) -> base::Result<std::string> {
    auto p = resolve(path);
    if (!p) return base::Unexpected(base::Errorf("open %s: %w", path, base::ErrNotExist));
    // The limit is 16 * 1,048,576 = 16,777,216 bytes; the embedded reader sets none.
    return base::ReadFileLimit(*p, uint64_t{16} << 20);
  };
  return t;
}

base::Status catalogWalkStep(std::string_view path, const WalkEntry& entry,
                             const std::optional<base::Error>& walkErr, BuiltinKeys& keys) {
  if (walkErr) return base::Unexpected(*walkErr);
  if (entry.IsDir) return base::Ok();
  // The length test must come first: size() - 5 would wrap around for a shorter path and make
  // substr throw.
  if (path.size() < 5 || path.substr(path.size() - 5) != ".json") return base::Ok();
  std::vector<std::string_view> parts = splitSlash(path);
  if (parts.size() != 4 || parts[1] != kEnglish) return base::Ok();
  // "templates/en/letters/a.json" is stored under "letters/a.json", which leaves the locale out so
  // that another one can be put in its place.
  keys[std::string(parts[2]) + "/" + std::string(parts[3])] = std::string(path);
  return base::Ok();
}

base::Status walkBuiltinTree(const BuiltinTree& tree, std::string_view root, const WalkFunc& fn) {
  return walk(tree, std::string(root), true, fn, 0);
}

base::Result<std::vector<std::string>> selectBuiltinsForLocale(const BuiltinTree& tree, std::string_view locale) {
  const std::string normalized = i18n::Normalize(locale);
  BuiltinKeys keys;
  FV_TRY(walkBuiltinTree(tree, kRoot,
                         [&keys](std::string_view path, const WalkEntry& entry,
                                 const std::optional<base::Error>& walkErr) {
                           return catalogWalkStep(path, entry, walkErr, keys);
                         }));
  // Without this check a tree lacking English files would give an empty list that looks like
  // success.
  if (keys.empty()) return base::Unexpected(base::Error("built-in English template catalog is empty"));
  std::vector<std::string> paths;
  for (const auto& [key, path] : keys) {  // std::map: sorted keys
    if (normalized == kEnglish) {
      paths.push_back(path);
      continue;
    }
    std::string localized = std::string(kRoot) + "/" + normalized + "/" + key;
    // The first missing file ends the selection, so no partial list is returned. Files that exist
    // just in the other locale go unnoticed, because the English keys alone are looked up.
    if (!tree.IsFile(localized)) {
      return base::Unexpected(
          base::Errorf("built-in template catalog for %q is incomplete: missing %s", normalized, localized));
    }
    paths.push_back(std::move(localized));
  }
  return paths;
}

}  // namespace folivant::app
