#include "base/staging_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace folivant::base {
namespace {

namespace fs = std::filesystem;

TEST(StagingFiles, RemovesWhatIsStillStagedOnEveryWayOut) {
  auto dir = MakeTempDir(fs::temp_directory_path(), "staging-test-*");
  ASSERT_TRUE(dir);
  fs::path kept, removed, cleared;
  {
    StagingFiles staging(*dir);
    auto a = staging.create(".folivant-a-*.pdf");
    ASSERT_TRUE(a);
    ::close(a->fd);
    auto b = staging.createClosed(".folivant-b-*.pdf");
    ASSERT_TRUE(b);
    auto c = staging.createClosed(".folivant-c-*.pdf");
    ASSERT_TRUE(c);
    kept = a->path, removed = *b, cleared = *c;
    EXPECT_EQ(staging.staged(), (std::vector<fs::path>{kept, removed, cleared}));
    staging.keep(kept);
    staging.remove(removed);
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_EQ(staging.staged(), std::vector<fs::path>{cleared});
  }
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(cleared));

  StagingFiles staging(*dir);
  auto d = staging.createClosed(".folivant-d-*.pdf");
  ASSERT_TRUE(d);
  staging.removeAll();
  EXPECT_FALSE(fs::exists(*d));
  EXPECT_TRUE(staging.staged().empty());
  auto missing = StagingFiles(*dir / "no-such-folder").createClosed(".x-*");
  EXPECT_FALSE(missing);
  fs::remove_all(*dir);
}

}  // namespace
}  // namespace folivant::base
