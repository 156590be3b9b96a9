#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/app_orvane.h"
#include "base/bytes.h"
#include "base/files.h"

namespace folivant::app {
namespace {

namespace fs = std::filesystem;

class WriteOrvanePDFTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("fv-orvane-pdf-" + base::NewUUID());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

// The remote render's file gets the mode of every finished export.
TEST_F(WriteOrvanePDFTest, WritesTheExportModeAndReplaces) {
  std::string target = (dir_ / "T.pdf").string();
  std::ofstream(target) << "old";
  ASSERT_TRUE(writeOrvanePDF(target, "%PDF-1.7 new"));
  EXPECT_EQ(*base::ReadFileLimit(target, 1024), "%PDF-1.7 new");
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(names(), std::vector<std::string>{"T.pdf"});
}

TEST_F(WriteOrvanePDFTest, FailuresKeepOnlyWhatTheErrorNames) {
  // A directory at the target: the promotion fails, and the finished file
  // stays where the error says it is kept.
  fs::create_directories(dir_ / "T.pdf" / "inside");
  auto st = writeOrvanePDF((dir_ / "T.pdf").string(), "%PDF-1.7");
  ASSERT_FALSE(st);
  std::vector<std::string> left = names();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[1], "T.pdf");
  EXPECT_TRUE(left[0].starts_with(".folivant-orvane-")) << left[0];
  const std::string text = st.error().Causes().empty() ? st.error().Message() : st.error().Causes()[0].Message();
  EXPECT_TRUE(text.ends_with("; the finished PDF is kept at " + (dir_ / left[0]).string())) << text;
  EXPECT_EQ(*base::ReadFileLimit(dir_ / left[0], 1024), "%PDF-1.7");
  // A folder that does not exist: the stage cannot be made.
  auto missing = writeOrvanePDF((dir_ / "no" / "T.pdf").string(), "%PDF-1.7");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("create Orvane output stage: ")) << missing.error().Message();
}

TEST(OrvaneWorkingCopiesTest, LeastRecentlyUsedOfSixteenGoes) {
  OrvaneState s;
  for (int i = 0; i < 16; ++i) s.storeDraft("wc" + std::to_string(i), {});
  // A lookup counts as use: wc0 is now the most recent, wc1 the oldest.
  ASSERT_TRUE(s.getDraft(" wc0 "));
  s.storeDraft("new", {});
  EXPECT_TRUE(s.getDraft("wc0"));
  EXPECT_FALSE(s.getDraft("wc1"));
  EXPECT_TRUE(s.getDraft("new"));
  // An update refreshes the record; an id not held is ignored.
  s.updateDraft("wc2", "r9", "h9", nullptr);
  s.updateDraft("absent", "r", "h", nullptr);
  auto wc2 = s.getDraft("wc2");
  ASSERT_TRUE(wc2);
  EXPECT_EQ(wc2->Revision, "r9");
  EXPECT_EQ(wc2->ContentHash, "h9");
  EXPECT_FALSE(s.getDraft("absent"));
  s.closeDraft(" wc2");
  s.closeDraft("never");
  EXPECT_FALSE(s.getDraft("wc2"));
}

}  // namespace
}  // namespace folivant::app
