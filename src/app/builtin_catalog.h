// The built-in template catalogue: the templates built into the executable,
// read through a small file-tree interface so tests can hand in their own.
//
// Layout: "templates/<locale>/<category>/<file>.json". The English entries
// ("en") define the catalogue; an entry's key is "<category>/<file>.json".
// Another locale must carry every English key, or the catalogue for it is
// refused as incomplete.
//
//   auto paths = selectBuiltinsForLocale(EmbeddedBuiltinTree(), "de-DE");
//
// Thread safety: stateless; the tree is only read.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folivant::app {

// A read-only file tree. ListDir answers the names (not paths) of a folder's
// entries, folders ending in '/', and an error when the folder cannot be
// read; IsFile whether a regular file exists at a path.
struct BuiltinTree {
  std::function<base::Result<std::vector<std::string>>(std::string_view dir)> ListDir;
  std::function<bool(std::string_view path)> IsFile;
  // The file's bytes, or an error naming the path.
  std::function<base::Result<std::string>(std::string_view path)> ReadFile;
};
// The templates embedded into this executable.
BuiltinTree EmbeddedBuiltinTree();
// A folder on disk standing in for the embedded tree: "templates/<rest>" is
// read from "<dir>/<rest>". Used by the developer tool and tests.
BuiltinTree DirBuiltinTree(std::string dir);

// What the walk reports for one entry.
struct WalkEntry {
  bool IsDir = false;
};

// English key ("<category>/<file>.json") to its path.
using BuiltinKeys = std::map<std::string, std::string>;

// One step of the walk over "templates": the walk's error for the entry is
// returned (the walk stops); folders are passed over; a ".json" path of
// exactly four parts whose second is "en" records its key; everything else
// is passed over.
[[nodiscard]] base::Status catalogWalkStep(std::string_view path, const WalkEntry& entry,
                                           const std::optional<base::Error>& walkErr, BuiltinKeys& keys);

// Visits root and everything below it in lexical order (root first); a
// folder that cannot be listed is reported to fn with its error. Stops at
// the first error fn answers and answers it.
using WalkFunc = std::function<base::Status(std::string_view path, const WalkEntry& entry,
                                            const std::optional<base::Error>& walkErr)>;
[[nodiscard]] base::Status walkBuiltinTree(const BuiltinTree& tree, std::string_view root, const WalkFunc& fn);

// The sorted template paths to install for a locale (normalised first):
// the English ones for "en", else "templates/<locale>/<key>" for every
// English key. Errors: "built-in English template catalog is empty",
// "built-in template catalog for \"<locale>\" is incomplete: missing
// <path>", the walk's.
[[nodiscard]] base::Result<std::vector<std::string>> selectBuiltinsForLocale(const BuiltinTree& tree,
                                                                             std::string_view locale);

}  // namespace folivant::app
