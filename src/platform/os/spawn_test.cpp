#include "platform/os/spawn.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/files.h"

namespace folivant::platform::os {
namespace {

namespace fs = std::filesystem;

base::WriteOptions exec700() {
  base::WriteOptions o;
  o.mode = 0700;
  return o;
}

// The children of every thread of this process, as the kernel lists them.
std::string childrenOfThisProcess() {
  std::string all;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    auto c = base::ReadFile(task.path() / "children");
    if (c) all += *c;
  }
  return all;
}

// Waits, generously, until every child this process started has been reaped;
// a child that has written its output may still be running for a moment.
bool noChildrenLeft() {
  for (int i = 0; i < 6000; ++i) {
    if (childrenOfThisProcess().empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return childrenOfThisProcess().empty();
}

TEST(SpawnTest, ArgumentsArriveLiterallyWithoutAShell) {
  auto dir = base::MakeTempDir(fs::temp_directory_path(), "fv-spawn-*");
  ASSERT_TRUE(dir);
  fs::path script = *dir / "record.sh";
  fs::path out = *dir / "args.txt";
  ASSERT_TRUE(base::WriteFileAtomic(script, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" " +
                                                out.string() + "\n",
                                    exec700()));
  ASSERT_TRUE(StartDetached(script, {"/S", "; touch " + (*dir / "x").string(), "$HOME"}));
  for (int i = 0; i < 6000 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto got = base::ReadFile(out);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "/S|; touch " + (*dir / "x").string() + "|$HOME|");
  EXPECT_FALSE(fs::exists(*dir / "x"));
  if (fs::exists("/proc/self/task")) EXPECT_TRUE(noChildrenLeft());
  fs::remove_all(*dir);
}

TEST(SpawnTest, FinishedChildIsReaped) {
  if (!fs::exists("/proc/self/task")) GTEST_SKIP() << "no /proc";
  // Children of earlier tests in this process must be gone first.
  ASSERT_TRUE(noChildrenLeft()) << childrenOfThisProcess();
  ASSERT_TRUE(StartDetached("/bin/true", {}));
  // A zombie stays listed until reaped.
  EXPECT_TRUE(noChildrenLeft()) << childrenOfThisProcess();
}

TEST(SpawnTest, NotExecutable) {
  auto dir = base::MakeTempDir(fs::temp_directory_path(), "fv-spawn-*");
  ASSERT_TRUE(dir);
  fs::path file = *dir / "plain";
  ASSERT_TRUE(base::WriteFileAtomic(file, "#!/bin/sh\n", base::WriteOptions{}));
  auto st = StartDetached(file, {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "fork/exec " + file.string() + ": permission denied");
  auto missing = StartDetached(*dir / "absent", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "fork/exec " + (*dir / "absent").string() + ": no such file or directory");
  fs::remove_all(*dir);
}

}  // namespace
}  // namespace folivant::platform::os
