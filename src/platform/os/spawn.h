// Starting a program as a detached child process, without a shell.
//
// Thread safety: safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace folivant::platform::os {

// Starts `program` with `args` (argv[1] onwards; argv[0] is the program's
// path) in a session of its own, inheriting the environment, and returns at
// once without waiting for it. The arguments reach the program exactly as
// given: no shell reads them. Fails with "fork/exec <path>: <reason>" when the
// program cannot be started (for example "permission denied").
base::Status StartDetached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace folivant::platform::os
