/*
 * Runs SessionSentinel against real files in a temporary folder that is made anew for each test. A
 * clock owned by the fixture stands in for the wall clock, so the marker's text can be compared
 * byte for byte. An earlier crash is played either by planting a marker by hand or by starting a
 * second sentinel over the first one's file. The failure tests put folders and files where the
 * sentinel expects something else, then check which step the error names.
 */
#include "diagnostics/session_sentinel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/file_test_util.h"
#include "base/files.h"
#include "base/rfc3339.h"

namespace folivant::diagnostics {
namespace {

namespace fs = std::filesystem;
using base::test_util::Slurp;
using base::test_util::Spit;
using base::test_util::Names;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class SessionSentinelTest : public ::testing::Test {
 protected:
  // A failed assertion here makes gtest skip the test body, so no test runs with an unset folder.
  void SetUp() override {
    auto d = base::MakeTempDir(fs::temp_directory_path(), "sentinel-test-*");
    ASSERT_TRUE(d) << d.error().Message();
    dir_ = *d;
    marker_ = dir_ / std::string(kSessionMarkerName);
  }
  // Recursive, because some tests leave folders standing at or around the marker's path.
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<SessionSentinel> Make(const fs::path& path) {
    auto s = std::make_unique<SessionSentinel>(path.string());
    // The clock reads now_ at each call instead of copying it, so a test can move time on after
    // making the sentinel. It holds the fixture's address, so the sentinel must not outlive the
    // fixture.
    s->SetClock([this] { return now_; });
    return s;
  }

  fs::path dir_;
  fs::path marker_;
  // A quarter second shows the dropped zeros: .250000000 is written as .25.
  base::TimePoint now_ = *base::ParseRFC3339("2026-03-01T09:30:16.25Z");
};

TEST_F(SessionSentinelTest, FirstStartWritesAPrivateCompactMarker) {
  auto s = Make(marker_);
  // With a mask of 0 the process strips no permission bits, so the mode seen below is the one the
  // sentinel set. The mask is restored before the first assertion, because a failing ASSERT
  // returns at once and would leave it at 0 for later tests.
  mode_t old = ::umask(0);
  auto started = s->Start();
  ::umask(old);
  ASSERT_TRUE(started) << started.error().Message();
  EXPECT_FALSE(*started);
  EXPECT_TRUE(s->Active());
  EXPECT_EQ(Slurp(marker_), R"({"version":1,"started_at":"2026-03-01T09:30:16.25Z"})");
  struct stat st {};
  ASSERT_EQ(::stat(marker_.c_str(), &st), 0);
  // 07777 keeps the permission and special bits and drops the file type that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // An exact listing, so a temporary file left behind would fail it too.
  EXPECT_THAT(Names(dir_), ElementsAre(".session-running.json"));
}

TEST_F(SessionSentinelTest, AMarkerLeftBehindIsReportedAndReplaced) {
  // The time has an offset instead of Z (23:00 at +01:00 is 22:00 UTC); such a marker is still
  // valid.
  Spit(marker_, R"({"version":1,"started_at":"2026-02-28T23:00:00+01:00"})");
  auto s = Make(marker_);
  auto started = s->Start();
  ASSERT_TRUE(started);
  EXPECT_TRUE(*started);
  EXPECT_EQ(Slurp(marker_), R"({"version":1,"started_at":"2026-03-01T09:30:16.25Z"})");
}

TEST_F(SessionSentinelTest, InvalidMarkersCountAsNone) {
  // Wrong version, missing or zero time, wrong kinds of value, a time that does not parse, no
  // version, and texts that are not a JSON object at all.
  const char* cases[] = {
      R"({"version":2,"started_at":"2026-02-28T23:00:00Z"})",
      R"({"version":1})",
      R"({"version":1,"started_at":"0001-01-01T00:00:00Z"})",
      R"({"version":"1","started_at":"2026-02-28T23:00:00Z"})",
      R"({"version":1,"started_at":12})",
      R"({"version":1,"started_at":"yesterday"})",
      R"({"started_at":"2026-02-28T23:00:00Z"})",
      "not json",
      "",
      "[1]",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    Spit(marker_, c);
    // A new sentinel each round: one that is already active would return false without looking at
    // the file, and the case would prove nothing.
    auto s = Make(marker_);
    auto started = s->Start();
    ASSERT_TRUE(started) << started.error().Message();
    EXPECT_FALSE(*started);
    EXPECT_EQ(Slurp(marker_), R"({"version":1,"started_at":"2026-03-01T09:30:16.25Z"})");
  }
}

TEST_F(SessionSentinelTest, UnreadableMarkerFailsAndStaysInactive) {
  // A folder at the marker's path fails to read even for root, whom permission bits would not
  // stop.
  fs::create_directories(marker_);
  auto s = Make(marker_);
  auto started = s->Start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().Message(),
            "read session sentinel: read " + marker_.string() + ": is a directory");
  EXPECT_FALSE(s->Active());
}

TEST_F(SessionSentinelTest, FolderProblemsAreReportedByStep) {
  Spit(dir_ / "file", "x");
  // "file" is a regular file used as a folder, so opening the path fails with "not a directory"
  // and not with "no such file", which would count as no marker.
  auto s = Make(dir_ / "file" / "sub" / ".session-running.json");
  auto started = s->Start();
  ASSERT_FALSE(started);
  // A file where a folder should be is a read failure, not "no marker".
  EXPECT_THAT(started.error().Message(), HasSubstr("read session sentinel: open "));
  EXPECT_THAT(started.error().Message(), HasSubstr(": not a directory"));
  EXPECT_FALSE(s->Active());

  // Folders that are merely missing mean no marker, and Start creates them.
  auto nested = Make(dir_ / "a" / "b" / ".session-running.json");
  ASSERT_TRUE(nested->Start());
  EXPECT_TRUE(fs::exists(dir_ / "a" / "b" / ".session-running.json"));
}

TEST_F(SessionSentinelTest, SecondStartWhileActiveChangesNothing) {
  auto s = Make(marker_);
  ASSERT_TRUE(s->Start());
  // Had the second Start rewritten the marker, it would now read 10:30:16.25.
  now_ += std::chrono::hours(1);
  auto again = s->Start();
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(Slurp(marker_), R"({"version":1,"started_at":"2026-03-01T09:30:16.25Z"})");

  // A second sentinel (another process) finds the first one's marker.
  auto other = Make(marker_);
  auto found = other->Start();
  ASSERT_TRUE(found);
  EXPECT_TRUE(*found);
}

TEST_F(SessionSentinelTest, StopRemovesTheMarker) {
  auto s = Make(marker_);
  // Also covers Stop before any Start.
  ASSERT_TRUE(s->Stop());  // nothing there
  ASSERT_TRUE(s->Start());
  ASSERT_TRUE(s->Stop());
  EXPECT_FALSE(s->Active());
  EXPECT_FALSE(fs::exists(marker_));

  // Stop while inactive still removes a marker on disk.
  Spit(marker_, "x");
  // "x" is no valid marker, yet it goes: Stop deletes whatever file is there without judging its
  // content.
  ASSERT_TRUE(s->Stop());
  EXPECT_FALSE(fs::exists(marker_));

  // A clean stop means the next start reports nothing.
  auto started = s->Start();
  ASSERT_TRUE(started);
  EXPECT_FALSE(*started);

  // A removal failure still leaves the sentinel inactive.
  ASSERT_TRUE(s->Stop());
  // The inner folder keeps the marker's path from being an empty folder, which a plain removal
  // could delete without error.
  fs::create_directories(marker_ / "inner");
  auto stopped = s->Stop();
  ASSERT_FALSE(stopped);
  EXPECT_THAT(stopped.error().Message(), HasSubstr("remove session sentinel: remove "));
  EXPECT_FALSE(s->Active());
}

}  // namespace
}  // namespace folivant::diagnostics
