/*
 * Checks how the installer's language file is read, first with files of chosen content in a
 * temporary folder, then through the storage wrapper at the location fixed at build time.
 */
#include "storage/installer_language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"

namespace folivant::storage {
namespace {

namespace fs = std::filesystem;

TEST(InstallerLanguageTest, FirstLineOfTheFileUnchanged) {
  auto d = base::MakeTempDir(fs::temp_directory_path(), "installer-lang-*");
  ASSERT_TRUE(d) << d.error().Message();
  const fs::path file = *d / "installer-language";
  struct Case {
    const char* name;
    // Only the line ending is removed: "pt-BR\r\n" gives "pt-BR", while the blanks in "  fr-FR \n"
    // stay. The size limit is inclusive, and one byte more yields an empty answer, not a shortened
    // one.
    std::string content;
    std::string want;
  } cases[] = {
      {"plain line", "de\n", "de"},
      {"no line feed", "ja", "ja"},
      {"spaces kept", "  fr-FR \n", "  fr-FR "},
      {"CRLF", "pt-BR\r\n", "pt-BR"},
      {"second line ignored", "nl\nes\n", "nl"},
      {"empty file", "", ""},
      {"at the limit", std::string(platform::os::kMaxInstallerLanguageFileBytes, 'x'),
       std::string(platform::os::kMaxInstallerLanguageFileBytes, 'x')},
      {"one past the limit", std::string(platform::os::kMaxInstallerLanguageFileBytes + 1, 'x'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Binary mode keeps "\r\n" as written, and truncation clears the previous case's content.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(platform::os::ReadInstallerLanguage(file.string()), c.want);
  }
  EXPECT_EQ(platform::os::ReadInstallerLanguage((*d / "missing").string()), "");
  // A folder in place of the file, like a missing file or an empty path, gives an empty answer.
  EXPECT_EQ(platform::os::ReadInstallerLanguage(d->string()), "");
  EXPECT_EQ(platform::os::ReadInstallerLanguage(""), "");
  fs::remove_all(*d);
}

TEST(InstallerLanguageTest, ReadsTheBuildTimeLocation) {
  EXPECT_FALSE(platform::os::InstallerLanguageFile().empty());
  // Comparing both calls, not a fixed text, lets the test pass whether or not this machine has the
  // file.
  EXPECT_EQ(InstallerLanguage(), platform::os::ReadInstallerLanguage(platform::os::InstallerLanguageFile()));
}

}  // namespace
}  // namespace folivant::storage
