/*
 * Compile-time macros become strings, each built on first call and returned by reference.
 */
#include "base/test_paths.h"

namespace folivant::base::test_paths {

const std::string& SourceDir() {
  static const std::string dir = FOLIVANT_SOURCE_DIR;
  return dir;
}

const std::string& BinaryDir() {
  static const std::string dir = FOLIVANT_BINARY_DIR;
  return dir;
}

}  // namespace folivant::base::test_paths
