#include "base/staging_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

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

// Giving up is for good in a process, so it runs in a child of its own.
// Files staged by every owner, whatever its thread, and a registered folder
// are removed; a file kept before stays; nothing can be staged after.
TEST(StagingFiles, AbandonRemovesEveryObjectsFilesAndRegisteredFolders) {
  auto dir = MakeTempDir(fs::temp_directory_path(), "staging-test-*");
  ASSERT_TRUE(dir);
  EXPECT_EXIT(
      {
        int failed = 0;
        auto check = [&](bool ok, int bit) {
          if (!ok) failed |= bit;
        };
        StagingFiles one(*dir);
        auto a = one.createClosed(".folivant-a-*.pdf");
        auto kept = one.createClosed(".folivant-k-*.pdf");
        // Another owner, staging on another thread and still holding it.
        StagingFiles two(*dir);
        fs::path b;
        std::thread([&] {
          auto made = two.createClosed(".folivant-b-*.pdf");
          if (made) b = *made;
        }).join();
        // A folder of parts, registered, with a file in it.
        const fs::path parts = *dir / "parts";
        fs::create_directory(parts);
        { std::ofstream(parts / "00000000.pdf") << "part"; }
        RegisterStagingFolder(parts);
        check(a && kept && !b.empty(), 1);
        one.keep(*kept);  // renamed into place, say: it stays
        check(AbandonStagedFiles() == 2, 2);
        check(!fs::exists(*a) && !fs::exists(b), 4);
        check(fs::exists(*kept), 8);
        check(!fs::exists(parts), 16);
        check(!one.createClosed(".folivant-late-*.pdf"), 32);
        ::_exit(failed);
      },
      ::testing::ExitedWithCode(0), "");
  fs::remove_all(*dir);
}

// Files put in place through PublishStaged are complete and named; once the
// process gives up, a file not yet in place never gets there: its staged
// file is removed and the publish fails. In a child, as above.
TEST(StagingFiles, PublishedFilesAreNamedAndAGiveUpStopsTheRest) {
  auto dir = MakeTempDir(fs::temp_directory_path(), "staging-test-*");
  ASSERT_TRUE(dir);
  EXPECT_EXIT(
      {
        int failed = 0;
        auto check = [&](bool ok, int bit) {
          if (!ok) failed |= bit;
        };
        StagingFiles staging(*dir);
        auto unnoted = staging.createClosed(".folivant-u-*.pdf");
        check(unnoted && PublishStaged(*unnoted, *dir / "unnoted.pdf").has_value(), 1);
        staging.keep(*unnoted);
        NotePublishedFiles();
        auto done = staging.createClosed(".folivant-d-*.pdf");
        check(done && PublishStaged(*done, *dir / "done.pdf").has_value(), 2);
        staging.keep(*done);
        auto late = staging.createClosed(".folivant-l-*.pdf");
        check(late.has_value(), 4);
        check(AbandonStagedFiles() == 1, 8);
        auto refused = PublishStaged(*late, *dir / "late.pdf");
        check(!refused && refused.error().Message().starts_with("the process is giving up"), 16);
        check(!fs::exists(*dir / "late.pdf") && !fs::exists(*late), 32);
        check(fs::exists(*dir / "done.pdf") && fs::exists(*dir / "unnoted.pdf"), 64);
        check(PublishedFiles() == std::vector<fs::path>{*dir / "done.pdf"}, 128);
        ::_exit(failed);
      },
      ::testing::ExitedWithCode(0), "");
  fs::remove_all(*dir);
}

}  // namespace
}  // namespace folivant::base
