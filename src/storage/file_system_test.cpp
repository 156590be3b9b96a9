/*
 * Runs the file store against a real temporary folder and checks its results on disk with the
 * standard file system library, so a wrong answer from the store cannot hide itself. The fixture
 * gives each test a fresh top folder with the base one level below it, which leaves room for files
 * and link targets just outside the base. The tests cover ordinary operations, modes, refused
 * paths, links, listings and JSON. Refusals are checked twice, by the returned error and by what
 * lies outside afterwards.
 */
#include "storage/file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/file_test_util.h"
#include "base/files.h"
#include "safepath/safepath.h"

namespace folivant::storage {
namespace {

namespace fs = std::filesystem;
using base::test_util::Slurp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Throws the value away and keeps the outcome, so calls returning different Result types fit the
// one base::Status signature of the case table.
template <class T>
base::Status Drop(const base::Result<T>& r) {
  if (!r) return r.error();
  return base::Ok();
}

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = base::MakeTempDir(fs::temp_directory_path(), "filestore-test-*");
    ASSERT_TRUE(d) << d.error().Message();
    // The temporary folder itself may sit behind a link; compare resolved paths.
    top_ = fs::canonical(*d);
    // Not created here: NewFileSystem has to make it, which the first test relies on.
    base_ = top_ / "data";
    auto f = NewFileSystem(base_.string());
    ASSERT_TRUE(f) << f.error().Message();
    files_.emplace(std::move(*f));
  }
  void TearDown() override { fs::remove_all(top_); }

  const FileSystem& files() { return *files_; }

  fs::path top_;
  fs::path base_;
  // Optional because FileSystem has no public constructor and can only come from NewFileSystem
  // during SetUp. A failed assertion there skips the test body, so files() is not reached while
  // this is empty.
  std::optional<FileSystem> files_;
};

TEST_F(FileSystemTest, NewCreatesTheBaseAndMakesItAbsolute) {
  EXPECT_TRUE(fs::is_directory(base_));
  EXPECT_EQ(files().GetBaseDir(), base_.string());

  std::ofstream(top_ / "file") << "x";
  // A regular file stands where a parent folder is needed, so creation stops at "file", and the
  // expected message names that component rather than the requested ".../file/sub".
  auto bad = NewFileSystem((top_ / "file" / "sub").string());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "failed to create base directory: mkdir " +
                                       (top_ / "file").string() + ": not a directory");
}

TEST_F(FileSystemTest, FileOperationsInsideTheBase) {
  ASSERT_TRUE(files().WriteFile("a/b/one.txt", "hello"));
  EXPECT_EQ(Slurp(base_ / "a/b/one.txt"), "hello");
  EXPECT_TRUE(files().FileExists("a/b/one.txt"));
  EXPECT_TRUE(files().FileExists("a"));
  EXPECT_FALSE(files().FileExists("a/none"));

  // An absolute path is accepted as long as it lies inside the base, and reaches the same file as
  // its relative form.
  auto read = files().ReadFile((base_ / "a/b/one.txt").string());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "hello");

  ASSERT_TRUE(files().CopyFile("a/b/one.txt", "c/two.txt"));
  EXPECT_EQ(Slurp(base_ / "c/two.txt"), "hello");
  ASSERT_TRUE(files().CreateDir("a/d/e"));
  EXPECT_TRUE(fs::is_directory(base_ / "a/d/e"));
  ASSERT_TRUE(files().WriteFile("a/z.txt", ""));

  // By now "a" holds the folders "b" and "d" and the file "z.txt"; the two listings must split
  // them without overlap and without descending to "one.txt" or "e".
  auto names = files().ListFiles("a");
  ASSERT_TRUE(names);
  EXPECT_THAT(*names, ElementsAre("z.txt"));
  auto dirs = files().ListDirs("a");
  ASSERT_TRUE(dirs);
  EXPECT_THAT(*dirs, ElementsAre("b", "d"));

  // The dot parts are worked out before the path is returned: "a/./b/../z.txt" steps into "b" and
  // back out, leaving "a/z.txt".
  EXPECT_EQ(files().GetFullPath("a/./b/../z.txt"), (base_ / "a/z.txt").string());

  ASSERT_TRUE(files().DeleteFile("a/z.txt"));
  EXPECT_FALSE(fs::exists(base_ / "a/z.txt"));
  // An empty folder goes the same way as a file.
  ASSERT_TRUE(files().DeleteFile("a/d/e"));
  auto missing = files().DeleteFile("a/z.txt");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), base::ErrNotExist));
}

TEST_F(FileSystemTest, NewFilesGetFixedModeAndExistingOnesKeepTheirs) {
  // With this mask a plain create would turn 0644 into 0600 and 0755 into 0700, so the modes
  // expected below show that the store does not leave them to the umask. The mask belongs to the
  // whole process, hence it is restored before any assertion can leave the test.
  mode_t old = ::umask(077);
  auto st = files().WriteFile("dir/new.txt", "x");
  ::umask(old);
  ASSERT_TRUE(st) << st.error().Message();
  struct stat s {};
  ASSERT_EQ(::stat((base_ / "dir/new.txt").c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat((base_ / "dir").c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 07777, 0755u);

  // A mode different from the default shows whether rewriting resets it.
  ASSERT_EQ(::chmod((base_ / "dir/new.txt").c_str(), 0600), 0);
  ASSERT_TRUE(files().WriteFile("dir/new.txt", "shorter"));
  // Shorter than the text before it: without truncation the file would read "yhorter".
  ASSERT_TRUE(files().WriteFile("dir/new.txt", "y"));
  EXPECT_EQ(Slurp(base_ / "dir/new.txt"), "y");
  ASSERT_EQ(::stat((base_ / "dir/new.txt").c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 07777, 0600u);
}

// Every operation in the table must fail with the same error text and type, whether the path is
// relative, absolute or climbs out through a subfolder.
TEST_F(FileSystemTest, PathsOutsideTheBaseAreRefused) {
  const std::string outside = (top_ / "x").string();
  // The message quotes the resolved path, not the one passed in, so "../x", "sub/../../x" and the
  // absolute form share this text.
  const std::string want = "path \"" + outside + "\" is outside the permitted directory \"" +
                           base_.string() + "\"";
  struct Case {
    const char* name;
    std::function<base::Status()> call;
  } cases[] = {
      {"write", [&] { return files().WriteFile("../x", "x"); }},
      {"read", [&] { return Drop(files().ReadFile("../x")); }},
      {"delete", [&] { return files().DeleteFile(outside); }},
      {"list", [&] { return Drop(files().ListFiles("sub/../../x")); }},
      {"dirs", [&] { return Drop(files().ListDirs("../x")); }},
      {"mkdir", [&] { return files().CreateDir("../x"); }},
      {"copy", [&] { return files().CopyFile("../x", "in.txt"); }},
  };
  // The target really exists, so a failure cannot be mistaken for a missing file, and its content
  // shows afterwards whether a write or delete got through.
  std::ofstream(top_ / "x") << "secret";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = c.call();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), want);
    EXPECT_NE(base::As<safepath::ErrOutsideBase>(st.error()), nullptr);
  }
  EXPECT_EQ(Slurp(top_ / "x"), "secret");
  // These two have no error to return, so refusal shows as false and as an empty string, even
  // though the file is there.
  EXPECT_FALSE(files().FileExists("../x"));
  EXPECT_EQ(files().GetFullPath("../x"), "");
}

TEST_F(FileSystemTest, LinksOutOfTheBaseAreNeverFollowed) {
  fs::create_directories(top_ / "outside");
  fs::create_directory_symlink(top_ / "outside", base_ / "link");
  // The missing folders "a/b" would have to be created behind the link; the check refuses the path
  // first, so the outside folder must still be empty below.
  auto st = files().WriteFile("link/a/b/f", "x");
  ASSERT_FALSE(st);
  EXPECT_NE(base::As<safepath::ErrOutsideBase>(st.error()), nullptr);
  EXPECT_FALSE(files().CreateDir("link/a"));
  EXPECT_TRUE(fs::is_empty(top_ / "outside"));

  // A link inside the base that points inside it is resolved by the check,
  // so the write lands at the link's target.
  fs::create_directories(base_ / "real");
  fs::create_directory_symlink(base_ / "real", base_ / "inner");
  auto via = files().WriteFile("inner/f", "x");
  ASSERT_TRUE(via) << via.error().Message();
  EXPECT_EQ(Slurp(base_ / "real/f"), "x");
}

TEST_F(FileSystemTest, ListingAMissingFolderIsEmpty) {
  auto names = files().ListFiles("nope");
  ASSERT_TRUE(names);
  EXPECT_THAT(*names, IsEmpty());
  auto dirs = files().ListDirs("nope/deeper");
  ASSERT_TRUE(dirs);
  EXPECT_THAT(*dirs, IsEmpty());
  // Only a missing folder counts as empty. A path that exists but is a regular file is an error.
  ASSERT_TRUE(files().WriteFile("f", "x"));
  EXPECT_FALSE(files().ListFiles("f"));
}

TEST_F(FileSystemTest, JsonIsWrittenIndentedAndReadBack) {
  base::ValueMap m;
  // Inserted as "b" then "a", while the expected text has "a" first: the output order does not
  // follow insertion.
  m["b"] = base::Value(1.5);
  m["a"] = base::Value(base::ValueList{base::Value("x"), base::Value(true)});
  ASSERT_TRUE(files().WriteJSON("j/v.json", base::Value(m)));
  EXPECT_EQ(Slurp(base_ / "j/v.json"), "{\n  \"a\": [\n    \"x\",\n    true\n  ],\n  \"b\": 1.5\n}");
  auto back = files().ReadJSON("j/v.json");
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back, base::Value(m));

  // JSON has no form for NaN, so encoding fails before WriteFile is reached and no empty or
  // partial file is left behind.
  auto nan = files().WriteJSON("j/nan.json", base::Value(std::nan("")));
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.error().Message(), "failed to marshal JSON: json: unsupported value: NaN");
  EXPECT_FALSE(fs::exists(base_ / "j/nan.json"));
}

}  // namespace
}  // namespace folivant::storage
