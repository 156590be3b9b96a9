// Creating a folder with its missing parents, with explicit permissions.
//
// Every folder this call creates gets exactly
// `mode` (set with chmod after mkdir, so the umask does not narrow it);
// folders that already exist keep theirs.
//
// Thread safety: safe from any thread (no shared state). Two callers racing
// to create the same folder both succeed.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "base/error.h"

namespace folivant::base {

// Creates `path` and its missing parents. An existing folder (or a link to
// one) is success. Failures are PathErrors (files.h): "mkdir <path>: not a
// directory" when something other than a folder is in the way,
// "mkdir <path>: permission denied", "chmod <path>: ...".
[[nodiscard]] Status MkdirAll(const std::filesystem::path& path, mode_t mode);

}  // namespace folivant::base
