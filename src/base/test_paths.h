// Where the test executables find the source tree and the build tree.
//
// The two paths live in one small file of their own, so a clone at another
// path recompiles that file only and every other test file hits the compiler
// cache. Thread safety: fixed at start-up, read-only.
#pragma once

#include <string>

namespace folivant::base::test_paths {

const std::string& SourceDir();  // the repository's root
const std::string& BinaryDir();  // the build folder (bin/, testfonts/ ...)

}  // namespace folivant::base::test_paths
