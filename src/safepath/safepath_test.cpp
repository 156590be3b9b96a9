#include "safepath/safepath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/files.h"

namespace folivant::safepath {
namespace {

namespace fs = std::filesystem;

std::string realPath(const std::string& p) {
  char buf[PATH_MAX];
  if (::realpath(p.c_str(), buf) == nullptr) return p;
  return buf;
}

void writeFile(const fs::path& p, std::string_view data) {
  std::ofstream f(p, std::ios::binary);
  f << data;
}

// A scratch tree: <tmp>/data (the base), <tmp>/data2 (a sibling),
// <tmp>/outside, and the link data/out -> outside.
class SafepathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/safepath-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = realPath(tmpl);
    base_ = root_ + "/data";
    outside_ = root_ + "/outside";
    fs::create_directories(base_ + "/sub");
    fs::create_directories(root_ + "/data2");
    fs::create_directories(outside_);
    fs::create_symlink(outside_, base_ + "/out");
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string root_, base_, outside_;
};

TEST_F(SafepathTest, ValidateAcceptsPathsInside) {
  fs::create_symlink(base_ + "/sub", base_ + "/inner");
  writeFile(base_ + "/sub/f.txt", "x");
  struct Case {
    std::string target;
    std::string want;
  } cases[] = {
      {".", base_},
      {"sub/f.txt", base_ + "/sub/f.txt"},
      {"sub/new.txt", base_ + "/sub/new.txt"},
      {"a/b/c.txt", base_ + "/a/b/c.txt"},
      {"inner/f.txt", base_ + "/sub/f.txt"},
      {"inner/x/y", base_ + "/sub/x/y"},
      {base_ + "/sub/./f.txt", base_ + "/sub/f.txt"},
      {"sub/../sub//f.txt", base_ + "/sub/f.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto got = Validate(base_, c.target);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
}

TEST_F(SafepathTest, ValidateRefusesPathsOutside) {
  fs::create_symlink(outside_ + "/missing/file", base_ + "/dangling");
  struct Case {
    std::string target;
    std::string resolved;
  } cases[] = {
      {"out/f", outside_ + "/f"},
      // Neither the file nor its folders exist: the link is still seen.
      {"out/a/b/f", outside_ + "/a/b/f"},
      {"../x", root_ + "/x"},
      {root_ + "/data2/f", root_ + "/data2/f"},
      {"/etc/passwd", "/etc/passwd"},
      // A link whose target does not exist yet points where a write would land.
      {"dangling", outside_ + "/missing/file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto got = Validate(base_, c.target);
    ASSERT_FALSE(got.has_value()) << *got;
    const ErrOutsideBase* e = base::As<ErrOutsideBase>(got.error());
    ASSERT_NE(e, nullptr) << got.error().Message();
    EXPECT_EQ(e->Base, base_);
    EXPECT_EQ(e->Target, c.resolved);
    EXPECT_EQ(got.error().Message(),
              "path \"" + c.resolved + "\" is outside the permitted directory \"" + base_ + "\"");
  }
}

TEST_F(SafepathTest, ValidateResolvesTheBase) {
  fs::create_symlink(base_, root_ + "/alias");
  auto got = Validate(root_ + "/alias", "sub/x");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, base_ + "/sub/x");
  // A base that does not exist yet is used as far as it resolves.
  got = Validate(root_ + "/alias/new", "x");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, base_ + "/new/x");
}

TEST_F(SafepathTest, ValidateErrors) {
  EXPECT_EQ(Validate("", "x").error().Message(), "safepath: base directory is empty");
  EXPECT_EQ(Validate("b", "").error().Message(), "safepath: target path is empty");
  writeFile(base_ + "/file", "x");
  auto got = Validate(base_, "file/x");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "safepath: resolve target \"file/x\": lstat " + base_ +
                                       "/file/x: not a directory");
}

TEST(Contains, Table) {
  struct Case {
    const char* base;
    const char* target;
    bool want;
  } cases[] = {
      {"/a/b", "/a/b", true},     {"/a/b", "/a/b/c", true},   {"/a/b/", "/a/b/./c/", true},
      {"/a/b", "/a/bc", false},   {"/a/b", "/a", false},      {"/a/b", "/a/b/../c", false},
      {"/a/b", "a/b", false},     {"a", "a/b", true},         {".", "x", true},
      {".", "../x", false},       {"..", "x", false},         {"../a", "../a/b", true},
      {"/", "/anything", true},   {"/a/b", "/a/b/..c", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " | " + c.target);
    EXPECT_EQ(Contains(c.base, c.target), c.want);
  }
}

TEST(Clean, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},          {"/", "/"},          {"a/b/", "a/b"},     {"/a/../..", "/"},
      {"../../x", "../../x"}, {"a/../..", ".."}, {"//a//b/./c", "/a/b/c"}, {"./", "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Clean(c.in), c.want);
  }
}

TEST_F(SafepathTest, ReadFileLimitAtAndPastTheLimit) {
  std::string f10 = base_ + "/ten", f11 = base_ + "/eleven";
  writeFile(f10, "0123456789");
  writeFile(f11, "0123456789a");
  auto ok = ReadFileLimit(f10, 10);
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  EXPECT_EQ(*ok, "0123456789");
  auto big = ReadFileLimit(f11, 10);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().Message(), "file \"" + f11 + "\" exceeds the 10 byte limit");
  ASSERT_NE(base::As<ErrTooLarge>(big.error()), nullptr);
  EXPECT_EQ(base::As<ErrTooLarge>(big.error())->Limit, 10);

  EXPECT_EQ(ReadFileLimit(base_, 10).error().Message(),
            "safepath: \"" + base_ + "\" is a directory");
  auto missing = ReadFileLimit(base_ + "/nope", 10);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(base::Is(missing.error(), base::ErrNotExist));
  EXPECT_EQ(missing.error().Message(), "open " + base_ + "/nope: no such file or directory");
}

TEST(ReadFileLimit, SizeUnknownReadsOneByteOver) {
  // /proc files report size 0: the read itself must stop past the limit.
  auto got = ReadFileLimit("/proc/self/status", 16);
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(base::As<ErrTooLarge>(got.error()), nullptr);
  auto all = ReadFileLimit("/proc/self/status", 1 << 20);
  ASSERT_TRUE(all.has_value());
  EXPECT_GT(all->size(), 16u);
}

TEST_F(SafepathTest, CheckSize) {
  std::string f = base_ + "/ten";
  writeFile(f, "0123456789");
  EXPECT_TRUE(CheckSize(f, 10).has_value());
  auto big = CheckSize(f, 9);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().Message(), "file \"" + f + "\" exceeds the 9 byte limit");
  EXPECT_EQ(CheckSize(base_, 10).error().Message(), "safepath: \"" + base_ + "\" is a directory");
  auto missing = CheckSize(base_ + "/nope", 10);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(base::Is(missing.error(), base::ErrNotExist));
  EXPECT_EQ(missing.error().Message(), "stat " + base_ + "/nope: no such file or directory");
  // Links are followed.
  fs::create_symlink(f, base_ + "/link");
  EXPECT_FALSE(CheckSize(base_ + "/link", 9).has_value());
}

TEST_F(SafepathTest, WriteFileBeneathCreatesFoldersAndExactModes) {
  mode_t old = ::umask(0077);
  BeneathOptions opts;
  opts.file_mode = 0640;
  opts.dir_mode = 0750;
  auto got = WriteFileBeneath(base_, "n1/n2/f.json", "{}", opts);
  ::umask(old);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, base_ + "/n1/n2/f.json");
  struct stat st;
  ASSERT_EQ(::stat(got->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(::stat((base_ + "/n1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  // The absolute answer of Validate is accepted as the target too.
  auto again = WriteFileBeneath(base_, *got, "[1]");
  ASSERT_TRUE(again.has_value()) << again.error().Message();
  auto back = ReadFileLimit(*got, 100);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, "[1]");
  // No temporary file is left behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(base_ + "/n1/n2")) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(SafepathTest, BeneathRefusesLinksAndCreatesNothing) {
  auto got = WriteFileBeneath(base_, "out/a/b/f", "x");
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(base::Is(got.error(), ErrSymlink));
  EXPECT_EQ(got.error().Message(), "safepath: \"" + base_ + "/out\": symbolic link refused");
  EXPECT_TRUE(fs::is_empty(outside_));

  // A link below a folder made by this call: the folders made are removed.
  fs::create_directories(base_ + "/x");
  fs::create_symlink(outside_, base_ + "/x/l");
  EXPECT_FALSE(MkdirAllBeneath(base_, "x/l/y").has_value());
  EXPECT_TRUE(fs::is_empty(outside_));

  EXPECT_NE(base::As<ErrOutsideBase>(WriteFileBeneath(base_, "../f", "x").error()), nullptr);
  EXPECT_NE(base::As<ErrOutsideBase>(WriteFileBeneath(base_, root_ + "/data2/f", "x").error()),
            nullptr);

  // Opening a link beneath the base is refused; a link at the written name is
  // replaced, never followed.
  writeFile(outside_ + "/secret", "s");
  fs::create_symlink(outside_ + "/secret", base_ + "/sub/leak");
  auto opened = OpenFileBeneath(base_, "sub/leak", O_RDONLY);
  ASSERT_FALSE(opened.has_value());
  EXPECT_TRUE(base::Is(opened.error(), ErrSymlink));
  ASSERT_TRUE(WriteFileBeneath(base_, "sub/leak", "mine").has_value());
  EXPECT_FALSE(fs::is_symlink(base_ + "/sub/leak"));
  EXPECT_EQ(*ReadFileLimit(outside_ + "/secret", 10), "s");
}

TEST_F(SafepathTest, MkdirAndOpenBeneath) {
  auto dir = MkdirAllBeneath(base_, "m/n");
  ASSERT_TRUE(dir.has_value()) << dir.error().Message();
  EXPECT_EQ(*dir, base_ + "/m/n");
  EXPECT_TRUE(fs::is_directory(*dir));
  auto fd = OpenFileBeneath(base_, "m/n/new", O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_TRUE(fd.has_value()) << fd.error().Message();
  ::close(*fd);
  auto missing = OpenFileBeneath(base_, "zz/f", O_RDONLY);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(base::Is(missing.error(), base::ErrNotExist));
}

}  // namespace
}  // namespace folivant::safepath
