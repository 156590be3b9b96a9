/*
 * Runs the path validators against real files, folders and symbolic links in a temporary folder
 * and compares the refusal texts word for word. The fixture gives each of its tests an empty
 * folder, touch() fills it, and reason() turns a result into one string so that success and
 * refusal fit the same table column. The extension test at the end works on text alone.
 */
#include "app/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace folivant::app {
namespace {

namespace fs = std::filesystem;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests running side by side out of each other's
    // folders.
    dir = fs::temp_directory_path() / ("fv-paths-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that crashed may have left a folder of the same name behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // Makes missing parent folders too. The default of 3 bytes stays under the limit of 100 used for
  // the refusals.
  std::string touch(const std::string& name, size_t size = 3) {
    fs::path p = dir / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << std::string(size, 'x');
    return p.string();
  }
  fs::path dir;
};

std::string reason(const base::Result<std::string>& r) {
  if (r) return "ok";
  const auto* inv = base::As<InvalidInput>(r.error());
  // Another error type gives a text that matches no expected reason, so the comparison fails and
  // shows the real message.
  return inv ? inv->reason : "not invalid input: " + r.error().Message();
}

TEST_F(PathsTest, InputRefusals) {
  std::string folv = touch("a.folv");
  // The dot is in the folder name only, so the file counts as having no extension.
  std::string nested = touch("my.docs/report");
  fs::create_symlink(folv, dir / "link.folv");
  // A folder with an allowed extension gets past the extension check, which leaves the file kind
  // as the cause of the refusal.
  fs::create_directories(dir / "d.folv");
  // The NUL case states its length of 8, because a string built from the bare literal would end
  // after "a".
  struct Case {
    std::string path;
    std::vector<std::string> exts;
    std::string want;
  } cases[] = {
      {"   ", {".folv"}, "template path is required"},
      {std::string("a\0b.folv", 8), {".folv"}, "template path contains invalid characters"},
      {nested, {".folv"}, "template path must use an allowed extension"},
      {(dir / "link.folv").string(), {".folv"}, "template path must not be a symbolic link"},
      {(dir / "d.folv").string(), {".folv"}, "template path must be a regular file"},
      {(dir / "missing.folv").string(), {".folv"}, "template path is invalid"},
      {folv, {".FOLV"}, "ok"},
      {nested, {}, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason(validateInputPath(c.path, c.exts, 100, "template")), c.want) << c.path;
}

TEST_F(PathsTest, SizeLimitAndCleanedAbsolutePath) {
  std::string p = touch("r.PDF", 10);
  // The limit is inclusive: 10 bytes pass with a limit of 10 and are refused with 9.
  auto ok = validateInputPath(p, {".pdf"}, 10, "PDF");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, p);
  EXPECT_EQ(reason(validateInputPath(p, {".pdf"}, 9, "PDF")), "file \"" + p + "\" exceeds the 9 byte limit");
  // Folder x is never created, so this passes only if "x/.." is removed from the text before the
  // file is looked up.
  auto rel = validateInputPath(" " + (dir / "x/../r.PDF").string() + " ", {".pdf"}, 10, "PDF");
  ASSERT_TRUE(rel);
  EXPECT_EQ(*rel, p);
}

TEST_F(PathsTest, ImagesAndCertificates) {
  EXPECT_EQ(reason(validateImageInputPath(touch("x.tiff"))), "unsupported image format");
  EXPECT_EQ(reason(validateImageInputPath(touch("x.PNG"))), "ok");
  EXPECT_EQ(reason(validateSigningCertificatePath(touch("c.pem"), "signing certificate")),
            "signing certificate path must use a .p12 or .pfx extension");
  EXPECT_EQ(reason(validateSigningCertificatePath(touch("c.pfx"), "signing certificate")), "ok");
}

TEST_F(PathsTest, Outputs) {
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "linked");
  fs::create_directories(dir / "folder.pdf");
  // For plain/sub the lookup fails with ENOTDIR; the refusal comes one step up, where plain turns
  // out to be a file.
  std::string file = touch("plain");
  struct Case {
    int kind;  // 0 pdf, 1 template, 2 dir
    std::string path;
    std::string want;
  } cases[] = {
      {0, (dir / "missing/out.pdf").string(), "ok"},
      {0, (dir / "out.txt").string(), "output path must use a .pdf extension"},
      {0, (dir / "linked/out.pdf").string(), "output path must not be a symbolic link"},
      {0, (dir / "folder.pdf").string(), "output path must be a file, not a directory"},
      {1, (dir / "t.pdf").string(), "output path must use .folv or .json extension"},
      {1, (dir / "t.JSON").string(), "ok"},
      {2, (dir / "new/deeper").string(), "ok"},
      {2, file + "/sub", "output path must be a directory"},
      {2, (dir / "linked/sub").string(), "output path must not be a symbolic link"},
  };
  for (const auto& c : cases) {
    auto r = c.kind == 0   ? validatePDFOutputPath(c.path, "output")
             : c.kind == 1 ? validateTemplateOutputPath(c.path, "output")
                           : resolveOutputDirectory(c.path, "output");
    EXPECT_EQ(reason(r), c.want) << c.path;
  }
}

TEST(PathExtension, LastDotAfterSeparator) {
  EXPECT_EQ(pathExtension("/a/b.PDF"), ".pdf");
  EXPECT_EQ(pathExtension("/a.b/c"), "");
  // A backslash counts as a separator as well, so the dot in "x.y" is not taken for an extension.
  EXPECT_EQ(pathExtension("c:\\x.y\\z"), "");
  EXPECT_EQ(pathExtension("noext"), "");
}

}  // namespace
}  // namespace folivant::app
