// Opening and reading files that must be regular files: data, caches and
// fonts named by path, where a FIFO or a device put in their place must not
// hold the reader (a blocking open waits for a writer for ever; /dev/zero
// never ends).
//
// Thread safety: every function is safe from any thread (no shared state).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace folivant::base {

inline const Error ErrNotRegularFile = NewSentinel("not a regular file");

// Opens `path` for reading only when it is a regular file, links followed
// (or, with `noFollow`, refused as a symbolic link is by O_NOFOLLOW). The open
// does not block, so a FIFO without a writer or a device cannot hold the
// caller: a folder gives "read <path>: is a directory", any other kind of
// file "<path> is not a regular file" (wrapping ErrNotRegularFile). The
// descriptor returned reads blocking, as usual; the caller closes it.
Result<int> OpenRegularFile(const std::filesystem::path& path, bool noFollow = false);
// ReadFileLimit (files.h) of a regular file only, opened as OpenRegularFile
// does.
Result<std::string> ReadRegularFileLimit(const std::filesystem::path& path, uint64_t limit,
                                         bool noFollow = false);

}  // namespace folivant::base
