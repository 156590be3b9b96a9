// Private to the template module: file helpers shared by the store's
// sources (repository.cpp, repository_io.cpp, summary_index.cpp).
//
// Thread safety: stateless functions; use from any thread.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "template/template.h"

namespace folivant::tmpl {

// One folder entry, examined without following a link.
struct DirEntry {
  std::string name;
  struct ::stat info;
  bool stat_ok = false;  // false when its information could not be read
};

// The entries of a folder in name order ("." and ".." left out). A missing
// folder gives no entries and sets *missing; other failures are errors.
[[nodiscard]] base::Result<std::vector<DirEntry>> readCategoryDir(const std::filesystem::path& dir,
                                                                  bool* missing);

// The plain file test: the path, not followed if it is a link, is a regular
// file. A link or folder: "template path %q is not a regular file" (base
// name); a missing path: the lstat error. *info (may be null) gets the stat.
[[nodiscard]] base::Status validateTemplateDataFile(const std::filesystem::path& path, struct ::stat* info);

// The modification time in nanoseconds since the Unix epoch.
int64_t modifiedNanos(const struct ::stat& st);

// A parsed, migrated template and the exact bytes it was read from.
struct LoadedFile {
  Template record;
  std::string data;
};
// Errors: "failed to read template file: %w", "failed to parse template: %w",
// "<base name>: %w" (migration).
[[nodiscard]] base::Result<LoadedFile> loadFromFileWithData(const std::filesystem::path& path);
[[nodiscard]] base::Result<Template> loadFromFile(const std::filesystem::path& path);

}  // namespace folivant::tmpl
