/*
 * Runs MkdirAll against a real temporary tree and reads the permission bits back with stat. Each
 * test gets its own folder from SetUp and works below it, and TearDown deletes the whole tree.
 */
#include "base/mkdir_all.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/files.h"

namespace folivant::base {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
  // sticky, so a stray special bit would fail a comparison too.
  return st.st_mode & 07777;
}

class MkdirAllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = MakeTempDir(fs::temp_directory_path(), "mkdirall-*");
    ASSERT_TRUE(d) << d.error().Message();
    dir_ = *d;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(MkdirAllTest, CreatesParentsWithExactModeWhateverTheUmask) {
  // The umask belongs to the whole process, so it is restored before an assertion can leave the
  // test.
  mode_t old = ::umask(077);
  auto st = MkdirAll(dir_ / "a" / "b" / "c", 0755);
  ::umask(old);
  ASSERT_TRUE(st) << st.error().Message();
  for (const char* p : {"a", "a/b", "a/b/c"}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(ModeOf(dir_ / p), 0755u);
  }
}

TEST_F(MkdirAllTest, ExistingFolderIsSuccessAndKeepsItsMode) {
  ASSERT_TRUE(MkdirAll(dir_ / "x", 0700));
  ASSERT_TRUE(MkdirAll(dir_ / "x", 0755));
  EXPECT_EQ(ModeOf(dir_ / "x"), 0700u);
  ASSERT_TRUE(MkdirAll(dir_ / "x/", 0755));
}

TEST_F(MkdirAllTest, FileInTheWayIsNotADirectory) {
  std::ofstream(dir_ / "f") << "x";
  auto st = MkdirAll(dir_ / "f", 0755);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "mkdir " + (dir_ / "f").string() + ": not a directory");
  auto below = MkdirAll(dir_ / "f" / "g", 0755);
  ASSERT_FALSE(below);
  // The message names the ancestor in the way, f, not the requested f/g.
  EXPECT_EQ(below.error().Message(), "mkdir " + (dir_ / "f").string() + ": not a directory");
}

}  // namespace
}  // namespace folivant::base
