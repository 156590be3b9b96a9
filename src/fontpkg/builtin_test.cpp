/*
 * Exercises the built-in font cache against real files, with each test using its own temporary
 * folder named through the environment. The fixture sets a strict umask and restores it with the
 * cache variable afterwards. The memo tables under test outlive a single test, but their entries
 * are keyed by path, so a fresh folder starts unverified. The cases cover unknown keys, writing
 * and repairing a file, recovery after an error, and the fallback to the user's cache folder.
 */
#include "fontpkg/builtin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/bytes.h"
#include "base/files.h"
#include "fontpkg/face.h"
#include "fontpkg/normalize.h"

namespace folivant::fontpkg {
namespace {

namespace fs = std::filesystem;

class BuiltinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::MakeTempDir(fs::temp_directory_path(), "fontpkg-builtin-*");
    ASSERT_TRUE(dir.has_value());
    tmp_ = *dir;
    // With this umask a plain 0755 folder would end up 0700 and a 0644 file 0600, so the mode
    // checks pass only if the code sets the modes explicitly.
    old_umask_ = ::umask(077);
  }
  void TearDown() override {
    ::umask(old_umask_);
    ::unsetenv(kFontCacheDirEnv);
    fs::remove_all(tmp_);
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static int modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  bool tempFilesLeft(const fs::path& dir) const {
    // directory_iterator throws on a path that is not a folder, so such a path counts as holding
    // no temporary files.
    if (!fs::is_directory(dir)) return false;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().starts_with(".folivant-font-")) return true;
    }
    return false;
  }

  fs::path tmp_;
  mode_t old_umask_ = 0;
};

TEST_F(BuiltinTest, NotABuiltinKey) {
  EXPECT_FALSE(bundledFontFile("dejavusans").has_value());
  EXPECT_FALSE(bundledFontFile("").has_value());
  EXPECT_FALSE(bundledFontFile("Noto Sans JP").has_value());  // keys, not names
}

TEST_F(BuiltinTest, MaterialisesVerifiesAndRepairs) {
  for (const BuiltinFont& font : kBuiltinFonts) {
    SCOPED_TRACE(font.filename);
    // Two levels below the key's folder do not exist yet, which makes the call create the whole
    // chain. The parent's mode is checked as well as the leaf's.
    const fs::path cache = tmp_ / std::string(font.key) / "missing" / "cache";
    ::setenv(kFontCacheDirEnv, cache.c_str(), 1);

    auto data = BuiltinFontData(font.key);
    ASSERT_TRUE(data.has_value()) << "the test links folivant_fontpkg_bundled";
    const std::string hex = base::Sha256Hex(*data);

    auto got = bundledFontFile(font.key);
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(got->has_value()) << got->error().Message();
    const fs::path path = **got;
    EXPECT_EQ(path, cache / (hex.substr(0, 12) + "-" + std::string(font.filename)));
    EXPECT_EQ(modeOf(cache), 0755);
    EXPECT_EQ(modeOf(cache.parent_path()), 0755);
    EXPECT_EQ(modeOf(path), 0644);
    EXPECT_EQ(base::Sha256Hex(slurp(path)), hex);

    auto info = Inspect(slurp(path));
    ASSERT_TRUE(info.has_value()) << info.error().Message();
    EXPECT_EQ(info->Format, Format("otf"));
    EXPECT_EQ(NormalizeName(info->Faces[0].Family), font.key);
    EXPECT_EQ(info->Faces[0].Embedding.Permitted(), true);

    // Same size, other content, new modification time: replaced.
    {
      // Opening for both reading and writing does not truncate, so six bytes at offset 100 change
      // the content while the size stays the same.
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(100);
      f.write("damage", 6);
    }
    // A fixed time far in the past guarantees a stamp unlike the remembered one, however coarse
    // the filesystem clock is. Without it the damage might go unnoticed and the test would depend
    // on timing.
    struct timeval times[2] = {{1000, 0}, {1000, 0}};
    ::utimes(path.c_str(), times);
    auto again = bundledFontFile(font.key);
    ASSERT_TRUE(again.has_value() && again->has_value());
    EXPECT_EQ(base::Sha256Hex(slurp(path)), hex);

    // Intact content with another modification time: accepted, not rewritten.
    struct stat before {};
    ::stat(path.c_str(), &before);
    struct timeval later[2] = {{2000, 0}, {2000, 0}};
    ::utimes(path.c_str(), later);
    auto third = bundledFontFile(font.key);
    ASSERT_TRUE(third.has_value() && third->has_value());
    struct stat after {};
    ::stat(path.c_str(), &after);
    // A rewrite goes through a rename and would bring in a new inode and a current time. The same
    // inode and the time 2000 together show that the file was only read.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, 2000);
    EXPECT_FALSE(tempFilesLeft(cache));
  }
}

TEST_F(BuiltinTest, CacheFolderIsAFile) {
  // A plain file stands where the cache folder should be, so the call fails while creating the
  // folder, before any temporary file exists.
  const fs::path file = tmp_ / "plain-file";
  std::ofstream(file) << "x";
  ::setenv(kFontCacheDirEnv, file.c_str(), 1);
  auto got = bundledFontFile("notosansjp");
  ASSERT_TRUE(got.has_value());
  ASSERT_FALSE(got->has_value());
  EXPECT_EQ(got->error().Message(), "creating bundled font cache: mkdir " + file.string() + ": not a directory");
  EXPECT_FALSE(tempFilesLeft(tmp_));
  // Not remembered: the next call, with the problem gone, succeeds.
  fs::remove(file);
  auto next = bundledFontFile("notosansjp");
  ASSERT_TRUE(next.has_value() && next->has_value());
}

TEST_F(BuiltinTest, EmptyVariableMeansTheUserCacheFolder) {
  ::setenv(kFontCacheDirEnv, "", 1);
  const char* old_xdg = std::getenv("XDG_CACHE_HOME");
  // Copied into a string because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = old_xdg ? old_xdg : "";
  ::setenv("XDG_CACHE_HOME", (tmp_ / "xdg").c_str(), 1);
  auto got = bundledFontFile("notoserifjp");
  // Restored before the assertions, since a failing ASSERT leaves the function and would leak the
  // changed variable into later tests.
  if (old_xdg) {
    ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CACHE_HOME");
  }
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ(fs::path(**got).parent_path(), tmp_ / "xdg" / "Folivant" / "bundled-fonts");
}

}  // namespace
}  // namespace folivant::fontpkg
