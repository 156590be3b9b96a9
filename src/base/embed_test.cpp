/*
 * Looks up files of a tree linked into the test binary and checks exact text, paths that must
 * miss, folder listings and one large file. No test registers a tree, so the lookups rely on
 * registration done during static initialisation.
 */
#include "base/embed.h"

#include <cstring>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/test_paths.h"

namespace folivant::base {
namespace {

// The test tree "basetest" is built from src/base/testdata/embed plus
// big.bin, 10 MiB made at build time (see src/base/CMakeLists.txt).

TEST(EmbedTest, ReadsSmallFiles) {
  struct Case {
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"basetest/hello.txt", "Hello, embedded world.\n"},
      {"basetest/sub/a.json", "{\"name\": \"a\"}\n"},
      {"basetest/sub/deeper/b.txt", "deep\n"},
      {"basetest/sub/empty.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto text = embed::ReadText(c.path);
    // An empty file is still found: the optional is set and holds text of size 0.
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.want);
    // Each file is followed by a NUL byte, so its text is also a C string.
    EXPECT_EQ(text->data()[text->size()], '\0');
  }
}

TEST(EmbedTest, MissingPaths) {
  // Keys match whole: folders are not keys, and a leading slash or missing prefix is not repaired.
  for (const char* p : {"basetest/nope.txt", "basetest/sub", "basetest/sub/", "/basetest/hello.txt",
                        "hello.txt", ""}) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(embed::ReadFile(p));
  }
}

TEST(EmbedTest, ListDir) {
  EXPECT_EQ(embed::ListDir("basetest"),
            (std::vector<std::string>{"big.bin", "hello.txt", "sub/"}));
  EXPECT_EQ(embed::ListDir("basetest/"), embed::ListDir("basetest"));
  EXPECT_EQ(embed::ListDir("basetest/sub"),
            (std::vector<std::string>{"a.json", "deeper/", "empty.txt"}));
  EXPECT_TRUE(embed::ListDir("basetest/none").empty());
  // The prefix becomes "basetes/", which no path under basetest/ starts with.
  EXPECT_TRUE(embed::ListDir("basetes").empty()) << "a name prefix is not a folder";
  // Other trees may share the root, so only this entry is looked for.
  auto root = embed::ListDir("");
  EXPECT_NE(std::find(root.begin(), root.end(), "basetest/"), root.end());
}

TEST(EmbedTest, TenMegabyteFileIsByteIdentical) {
  auto data = embed::ReadFile("basetest/big.bin");
  ASSERT_TRUE(data);
  ASSERT_EQ(data->size(), 10u * 1024 * 1024);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(data->data()) % 16, 0u) << "files are 16-byte aligned";
  // Unqualified, this is the disk reader from files.h, not embed::ReadFile.
  auto want = ReadFile(folivant::base::test_paths::BinaryDir() + "/src/base/embed_big.bin");
  ASSERT_TRUE(want) << want.error().Message();
  ASSERT_EQ(want->size(), data->size());
  EXPECT_EQ(std::memcmp(want->data(), data->data(), data->size()), 0);
}

}  // namespace
}  // namespace folivant::base
