// The confined file store: file operations whose every path is resolved
// inside one base folder.
//
// Each path, relative to the base or absolute, first passes the containment
// check safepath::Validate (every existing symbolic link resolved); its
// errors, such as safepath::ErrOutsideBase ("path %q is outside the
// permitted directory %q"), are returned unchanged. Folders and files are
// then created through the safepath `*Beneath` functions, which walk from
// the base one component at a time and refuse every link they meet, so a
// link swapped in after the check is never followed out of the base.
//
// Example:
//   FV_ASSIGN_OR_RETURN(auto files, storage::NewFileSystem(data_dir));
//   FV_TRY(files.WriteFile("exports/a.txt", "hello"));
//   FV_ASSIGN_OR_RETURN(auto names, files.ListFiles("exports"));
//
// Thread safety: immutable after construction; safe from any thread. Two
// calls on the same file race as the file system lets them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/value.h"

namespace folivant::storage {

class FileSystem {
 public:
  // The absolute, clean base folder.
  const std::string& GetBaseDir() const { return baseDir_; }

  // Creates the file's folder and parents (0755; failure "failed to create
  // directory: %w"), then writes the file in place: a new file gets mode
  // 0644, an existing one is truncated and keeps its mode.
  [[nodiscard]] base::Status WriteFile(std::string_view path, std::string_view data) const;
  // The whole file.
  [[nodiscard]] base::Result<std::string> ReadFile(std::string_view path) const;
  // Removes a file or an empty folder; a missing one is an error wrapping
  // base::ErrNotExist.
  [[nodiscard]] base::Status DeleteFile(std::string_view path) const;
  // True when the path resolves inside the base and something (file or
  // folder) is there; false on every failure.
  bool FileExists(std::string_view path) const;
  // Names of the entries that are not folders (a link counts as a file), in
  // name order. A missing folder gives an empty list.
  [[nodiscard]] base::Result<std::vector<std::string>> ListFiles(std::string_view folder) const;
  // Names of the entries that are folders, in name order. A missing folder
  // gives an empty list.
  [[nodiscard]] base::Result<std::vector<std::string>> ListDirs(std::string_view folder) const;
  // Creates the folder and its parents, 0755.
  [[nodiscard]] base::Status CreateDir(std::string_view path) const;
  // ReadFile of the source, then WriteFile of its bytes to the target.
  [[nodiscard]] base::Status CopyFile(std::string_view source, std::string_view target) const;
  // The resolved absolute path; empty when the containment check fails.
  std::string GetFullPath(std::string_view path) const;
  // The value as two-space indented JSON, then WriteFile. A value JSON
  // cannot hold (NaN, an infinity) fails with "failed to marshal JSON: %w".
  [[nodiscard]] base::Status WriteJSON(std::string_view path, const base::Value& value) const;
  // ReadFile, then the JSON decoded (numbers as doubles, objects as records).
  [[nodiscard]] base::Result<base::Value> ReadJSON(std::string_view path) const;

 private:
  friend base::Result<FileSystem> NewFileSystem(std::string_view base_dir);
  explicit FileSystem(std::string base_dir) : baseDir_(std::move(base_dir)) {}

  [[nodiscard]] base::Result<std::string> resolve(std::string_view path) const;

  std::string baseDir_;
};

// Creates the base folder with its parents (0755) and makes the path
// absolute. Errors: "failed to create base directory: %w", "failed to
// resolve base directory: %w".
[[nodiscard]] base::Result<FileSystem> NewFileSystem(std::string_view base_dir);

}  // namespace folivant::storage
