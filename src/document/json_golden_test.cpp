// Documents kept in testdata/golden hold the exact bytes the writer gives for
// them: read, written (as one text and streamed), they come back unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/files.h"
#include "base/test_paths.h"
#include "document/json.h"

namespace folivant::document {
namespace {

TEST(DocumentGoldenTest, FixturesWriteBackToTheirOwnBytes) {
  const std::filesystem::path dir = std::filesystem::path(base::test_paths::SourceDir()) / "src/document/testdata/golden";
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++seen;
    auto file = base::ReadFile(entry.path());
    ASSERT_TRUE(file) << file.error().Message();
    std::string want = *file;
    while (!want.empty() && want.back() == '\n') want.pop_back();
    auto doc = FromJSON<Document>(want);
    ASSERT_TRUE(doc) << doc.error().Message();
    auto text = ToJSON(*doc);
    ASSERT_TRUE(text) << text.error().Message();
    EXPECT_EQ(*text, want);
    std::string streamed;
    ASSERT_TRUE(StreamJSON(*doc, [&](std::string_view s) { streamed.append(s); }, {.release = true}));
    EXPECT_EQ(streamed, want);
  }
  EXPECT_GE(seen, 3);
}

}  // namespace
}  // namespace folivant::document
