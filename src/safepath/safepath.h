// Guards for paths and files named from outside: containment under a base
// folder, size-limited reading, and creation beneath a base that never
// follows a symbolic link.
//
// Containment (`Validate`) resolves every symbolic link of the target that
// exists and refuses a result outside the base, also one that leaves it
// through a link. For the part of a target that does not exist yet, the
// deepest existing ancestor is resolved and the missing names are appended,
// so a link anywhere on the way is seen. A link can still be swapped in after
// the check; whatever creates files at a checked path does it through the
// `*Beneath` functions, which walk from an open descriptor of the base one
// component at a time and refuse every link they meet.
//
// Example:
//   FV_ASSIGN_OR_RETURN(std::string path, safepath::Validate(root, name));
//   FV_ASSIGN_OR_RETURN(std::string bytes, safepath::ReadFileLimit(path, 32 << 20));
//   FV_ASSIGN_OR_RETURN(std::string written, safepath::WriteFileBeneath(root, name, data));
//
// Every failure is an error value; nothing here logs. Operating-system
// failures keep their cause (base::ErrNotExist and the errno detail of
// base::PathError). Thread safety: all functions are safe from any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace folivant::safepath {

// A path that resolves outside the permitted folder. Found with
// base::As<ErrOutsideBase>(err).
struct ErrOutsideBase {
  std::string Base;    // the resolved base folder
  std::string Target;  // the resolved target
  // "path %q is outside the permitted directory %q" (Target, Base).
  std::string Error() const;
};

// A file above a size limit. Found with base::As<ErrTooLarge>(err). Other
// limited readers (the CSV reader) make it too, with `TooLarge`.
struct ErrTooLarge {
  std::string Path;  // the path the caller passed
  int64_t Limit = 0;
  // "file %q exceeds the %d byte limit" (Path, Limit).
  std::string Error() const;
};

base::Error OutsideBase(std::string base, std::string target);
base::Error TooLarge(std::string path, int64_t limit);

// A link met while creating or opening beneath a base.
inline const base::Error ErrSymlink = base::NewSentinel("symbolic link refused");

// ---- containment ----------------------------------------------------------
// Resolves `target` (relative to `base`, or absolute) with every existing
// symbolic link followed and answers it when it lies inside the resolved base
// (or is the base itself); otherwise an ErrOutsideBase. Errors:
// "safepath: base directory is empty", "safepath: target path is empty",
// "safepath: resolve base %q: %w", "safepath: resolve target %q: %w".
[[nodiscard]] base::Result<std::string> Validate(std::string_view base, std::string_view target);

// Whether `target` is `base` or lies inside it, decided on the texts alone
// after cleaning both ("." and empty elements dropped, ".." resolved
// lexically). A rooted and an unrooted path are never contained.
bool Contains(std::string_view base, std::string_view target);

// The shortest lexically equal '/' path: repeated slashes and "." dropped,
// ".." removes the name before it (dropped at the root, kept at the start of
// a relative path); empty becomes ".".
std::string Clean(std::string_view path);

// ---- size limits ------------------------------------------------------------
// The whole file when it holds at most `limit` bytes (a file of exactly
// `limit` passes). A larger file fails with ErrTooLarge before anything is
// read; a file whose size the system cannot tell is read to at most limit + 1
// bytes. A folder fails with "safepath: %q is a directory". Open and read
// failures are the system's ("open <path>: no such file or directory").
[[nodiscard]] base::Result<std::string> ReadFileLimit(const std::string& path, int64_t limit);

// Checks the size of the file at `path` (links followed) without reading it:
// the stat failure unchanged, "safepath: %q is a directory", or ErrTooLarge.
[[nodiscard]] base::Status CheckSize(const std::string& path, int64_t limit);

// ---- creation beneath a base --------------------------------------------------
// `target` is relative to `base` or an absolute path inside it (as Validate
// answers it); ".." elements that would climb above the base are refused with
// ErrOutsideBase. Every existing component is opened with O_NOFOLLOW from the
// descriptor of its parent: a symbolic link anywhere below the base fails
// with `safepath: "<path>": symbolic link refused` (ErrSymlink). Folders this
// call created are removed again when it fails.

struct BeneathOptions {
  mode_t dir_mode = 0755;   // folders created, applied whatever the umask
  mode_t file_mode = 0644;  // the written file
  bool make_parents = true;  // create missing folders on the way
  bool sync = false;         // fsync the file before it is renamed into place
};

// Creates the folder `target` and its missing parents beneath `base`; answers
// the created (or existing) folder's path.
[[nodiscard]] base::Result<std::string> MkdirAllBeneath(std::string_view base,
                                                        std::string_view target,
                                                        const BeneathOptions& options = {});

// Replacement write of `data` to `target` beneath `base`: a temporary file is
// written in the target's folder, given file_mode and renamed over the target
// (a link at the target's name is replaced, never followed). Answers the
// path written.
[[nodiscard]] base::Result<std::string> WriteFileBeneath(std::string_view base,
                                                         std::string_view target,
                                                         std::string_view data,
                                                         const BeneathOptions& options = {});

// Opens `target` beneath `base` with `flags` (O_NOFOLLOW and O_CLOEXEC are
// added; a file created with O_CREAT | O_EXCL gets exactly `mode`). Missing
// folders are not created.
// The caller owns and closes the descriptor.
[[nodiscard]] base::Result<int> OpenFileBeneath(std::string_view base, std::string_view target,
                                                int flags, mode_t mode = 0644);

}  // namespace folivant::safepath
