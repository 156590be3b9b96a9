// Files: replacement writes, exclusive staging files and bounded reading.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/error.h"

// Thread safety: every function is safe from any thread (no shared state).

namespace folivant::base {

// Sentinels for the file failures callers test by identity.
inline const Error ErrNotExist = NewSentinel("file does not exist");
inline const Error ErrExist = NewSentinel("file already exists");
inline const Error ErrFileTooLarge = NewSentinel("file too large");

struct WriteOptions {
  mode_t mode = 0644;   // applied with fchmod, whatever the umask
  bool sync = false;    // fsync the file before the rename
  // Pattern of the temporary name in the target's folder; '*' is replaced by
  // a random part. Default: ".<name>-*.tmp".
  std::string temp_pattern;
};

// Replacement write: a temporary file in the target's folder is written,
// optionally flushed, given `mode`, closed and renamed over `path`. On any
// failure the temporary file is removed and the target keeps its old bytes.
Status WriteFileAtomic(const std::filesystem::path& path, std::string_view data,
                       const WriteOptions& opts = {});

// A file created exclusively (O_EXCL, mode as given, default 0600) in `dir`
// with a name from `pattern` (e.g. ".folivant-export-*.pdf": '*' becomes a
// random part). The caller owns the file and its descriptor.
struct CreatedFile {
  int fd = -1;
  std::filesystem::path path;
};
Result<CreatedFile> CreateExclusive(const std::filesystem::path& dir, std::string_view pattern,
                                    mode_t mode = 0600);

// A private folder (0700) made with a random name from `pattern` in `dir`.
Result<std::filesystem::path> MakeTempDir(const std::filesystem::path& dir, std::string_view pattern);

// Writes all of data to fd (retrying short writes and EINTR).
Status WriteAll(int fd, std::string_view data);

// Reads a whole file of at most `limit` bytes. A larger file gives an error
// wrapping ErrFileTooLarge; a missing one wraps ErrNotExist. Messages carry
// the operation and the path first ("open <path>: no such file or directory").
// Only a regular file is read, opened without blocking (OpenRegularFile in
// regular_file.h): a FIFO or a device named in a file's place is refused at
// once rather than holding the reader.
Result<std::string> ReadFileLimit(const std::filesystem::path& path, uint64_t limit);
// Reads a whole file with no limit (the program's own files).
Result<std::string> ReadFile(const std::filesystem::path& path);

// The text of an errno for an operation on a path:
// "<op> <path>: <strerror>", wrapping ErrNotExist / ErrExist where they apply.
// The error carries a PathErrorDetail (find it with As<PathErrorDetail>).
struct PathErrorDetail {
  std::string op;
  std::string path;
  int err = 0;  // the errno
};
Error PathError(std::string_view op, const std::filesystem::path& path, int err);

}  // namespace folivant::base
