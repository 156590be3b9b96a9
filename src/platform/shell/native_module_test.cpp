#include "platform/shell/native_module.h"

#include <gtest/gtest.h>

#include <string>
#include "base/test_paths.h"

namespace folivant::platform::shell {
namespace {

// Paths that cannot be the module: each fails with a message that says
// what went wrong, and nothing is loaded.
TEST(NativeModule, LoadFromRefusesWhatIsNoModule) {
  struct Case {
    std::string path;
    std::string message;  // a part of the error's text
  };
  const std::string missing = ::testing::TempDir() + "/no-such-folivant-shell.so";
  const std::string self = folivant::base::test_paths::SourceDir() + "/src/platform/shell/native_module.h";
  const Case cases[] = {
      {"", "is not absolute"},
      {"lib/folivant-shell.so", "is not absolute"},
      {missing, "load window shell module: " + missing},
      {self, "load window shell module: " + self},
  };
  for (const Case& c : cases) {
    auto m = LoadNativeModuleFrom(c.path);
    ASSERT_FALSE(m) << c.path;
    EXPECT_NE(m.error().Message().find(c.message), std::string::npos) << c.path << ": " << m.error().Message();
  }
}

// A loadable library without the entry is refused too.
TEST(NativeModule, LoadFromRefusesALibraryWithoutTheEntry) {
  auto m = LoadNativeModuleFrom("/lib/x86_64-linux-gnu/libz.so.1");
  if (!m && m.error().Message().find("cannot open") != std::string::npos) GTEST_SKIP() << "no libz.so.1 here";
  ASSERT_FALSE(m);
  EXPECT_NE(m.error().Message().find("has no folivant_native_shell_v1"), std::string::npos) << m.error().Message();
}

}  // namespace
}  // namespace folivant::platform::shell
