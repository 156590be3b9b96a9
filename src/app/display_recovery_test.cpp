/*
 * Checks the display recovery on real files: the tests lay out a data folder below a temporary
 * directory, call the recovery functions and compare the returned values, the files left behind,
 * their modes and the printed lines. The fixture supplies the paths and collects output and log
 * text in string streams. Failures are provoked with a regular file named "blocker" where a folder
 * would be needed, which fails for root too, unlike permission bits.
 */
#include "app/display_recovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "base/files.h"

namespace folivant::app {
namespace {

namespace fs = std::filesystem;

// A missing file reads as empty text, so absence is checked separately with fs::exists.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Gives 0 when the file is missing, which none of the expected modes equals; the mask drops the
// file-type bits of st_mode.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

void writeFile(const fs::path& p, std::string_view s) { std::ofstream(p, std::ios::binary) << s; }

// Gives each test a new temporary root. dir_ is only named, not created, so the first-start test
// also covers its creation.
class DisplayRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::MakeTempDir(fs::temp_directory_path(), "display-recovery-*");
    ASSERT_TRUE(dir.has_value());
    root_ = *dir;
    dir_ = root_ / "Folivant";
    // Under 0077 a plain create with 0644 would end up as 0600, so the mode checks pass only if
    // the code sets the modes itself. The umask belongs to the whole process, hence the restore in
    // TearDown.
    old_ = ::umask(0077);  // modes must not depend on the umask
  }
  void TearDown() override {
    ::umask(old_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  GPURecoveryPaths paths() const {
    return {dir_ / ".gpu_starting", dir_ / ".gpu_disabled", dir_ / "webview2", dir_ / ".webview_profile_generation"};
  }
  DisplayRecovery run(const GPURecoveryPaths& p) {
    // Cleared so that each table row sees only its own line; logs_ keeps adding up.
    out_.str("");
    return prepareDisplayRecoveryAt(p, applog::New(logs_, false, 10), out_);
  }
  DisplayRecovery run() { return run(paths()); }

  fs::path root_, dir_;
  mode_t old_ = 0;
  std::ostringstream out_, logs_;
};

TEST_F(DisplayRecoveryTest, FirstStartWritesOnlyTheMarker) {
  DisplayRecovery r = run();
  EXPECT_FALSE(r.GpuDisabled);
  EXPECT_FALSE(r.FreshProfile);
  EXPECT_EQ(r.Generation, 0u);
  EXPECT_EQ(r.ProfilePath, (dir_ / "webview2" / "profile-0").string());
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(readFile(dir_ / ".gpu_starting"), "running");
  EXPECT_EQ(modeOf(dir_ / ".gpu_starting"), 0644u);
  EXPECT_EQ(modeOf(dir_), 0755u);
  EXPECT_EQ(modeOf(dir_ / "webview2"), 0700u);
  EXPECT_FALSE(fs::exists(dir_ / ".gpu_disabled"));
  EXPECT_FALSE(fs::exists(dir_ / ".webview_profile_generation"));
}

// The decision table: flag F and marker M at start.
TEST_F(DisplayRecoveryTest, DecisionTable) {
  struct Case {
    const char* flag;  // nullptr: absent
    bool marker;
    bool gpuOff;
    const char* flagAfter;
    uint64_t generation;
    const char* line;
  };
  // Row two: a marker without a flag and a stored 5 give GPU off, a new "auto" flag and generation
  // 6. Rows three and four show that a manual flag is kept and that the marker, not the flag,
  // raises the generation.
  const Case cases[] = {
      {nullptr, false, false, nullptr, 5, ""},
      {nullptr, true, true, "auto", 6, "[Folivant] WebView crash sentinel detected — disabling GPU acceleration\n"},
      {"manual", false, true, "manual", 5, "[Folivant] GPU disabled flag found — starting with software rendering\n"},
      {"manual", true, true, "manual", 6, "[Folivant] GPU disabled flag found — starting with software rendering\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flag ? c.flag : "-") + (c.marker ? " marker" : " no marker"));
    // The row before left a marker and perhaps a flag, which would change this row's result.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    writeFile(dir_ / ".webview_profile_generation", "5");
    if (c.flag) writeFile(dir_ / ".gpu_disabled", c.flag);
    if (c.marker) writeFile(dir_ / ".gpu_starting", "running");
    DisplayRecovery r = run();
    EXPECT_EQ(r.GpuDisabled, c.gpuOff);
    EXPECT_EQ(r.FreshProfile, c.marker);
    EXPECT_EQ(r.Generation, c.generation);
    EXPECT_EQ(out_.str(), c.line);
    EXPECT_EQ(readFile(dir_ / ".gpu_starting"), "running");
    EXPECT_EQ(readFile(dir_ / ".webview_profile_generation"), std::to_string(c.generation));
    if (c.flagAfter) {
      EXPECT_EQ(readFile(dir_ / ".gpu_disabled"), c.flagAfter);
      // A flag laid down by the test has the mode its umask gave it, so the mode is checked only
      // where the recovery wrote the file.
      if (!c.flag) {
        EXPECT_EQ(modeOf(dir_ / ".gpu_disabled"), 0644u) << "written by recovery";
      }
    } else {
      EXPECT_FALSE(fs::exists(dir_ / ".gpu_disabled"));
    }
  }
}

// The stored 3 is raised to 4, so folders 0 and 2 go and 3 stays as the previous one. profile-9
// lies above, profile-x has no number and profile-1 is a plain file, so they stay too.
TEST_F(DisplayRecoveryTest, CrashKeepsCurrentAndPreviousGenerationsOnly) {
  fs::create_directories(dir_ / "webview2");
  writeFile(dir_ / ".gpu_starting", "running");
  writeFile(dir_ / ".webview_profile_generation", "3");
  for (const char* d : {"profile-0", "profile-2", "profile-3", "profile-9", "profile-x", "other"}) {
    fs::create_directories(dir_ / "webview2" / d / "inner");
  }
  writeFile(dir_ / "webview2" / "profile-1", "a file");
  DisplayRecovery r = run();
  EXPECT_TRUE(r.GpuDisabled);
  EXPECT_TRUE(r.FreshProfile);
  EXPECT_EQ(r.Generation, 4u);
  EXPECT_EQ(r.ProfilePath, (dir_ / "webview2" / "profile-4").string());
  EXPECT_FALSE(fs::exists(dir_ / "webview2" / "profile-0"));
  EXPECT_FALSE(fs::exists(dir_ / "webview2" / "profile-2"));
  for (const char* kept : {"profile-1", "profile-3", "profile-9", "profile-x", "other"}) {
    EXPECT_TRUE(fs::exists(dir_ / "webview2" / kept)) << kept;
  }
  EXPECT_EQ(readFile(dir_ / ".webview_profile_generation"), "4");
  EXPECT_EQ(modeOf(dir_ / ".webview_profile_generation"), 0600u);
}

TEST_F(DisplayRecoveryTest, GenerationFileForms) {
  fs::create_directories(dir_);
  struct Case {
    const char* text;
    uint64_t want;
  };
  // The last two rows are the largest uint64_t and one more, which no longer fits and reads as 0.
  const Case cases[] = {{" 7\n", 7}, {"abc", 0}, {"", 0}, {"-1", 0}, {"+3", 0}, {"1 2", 0},
                        {"18446744073709551615", 18446744073709551615u}, {"18446744073709551616", 0}};
  for (const Case& c : cases) {
    writeFile(dir_ / "gen", c.text);
    EXPECT_EQ(readProfileGeneration(dir_ / "gen"), c.want) << '"' << c.text << '"';
  }
  EXPECT_EQ(readProfileGeneration(dir_ / "missing"), 0u);
  EXPECT_EQ(readProfileGeneration(""), 0u);
  EXPECT_TRUE(writeProfileGeneration("", 3).has_value()) << "an empty path writes nothing";
}

// "abc" counts as 0 and is raised to 1; profile-0 is then the previous generation and stays.
TEST_F(DisplayRecoveryTest, UnreadableGenerationAfterCrashStartsAtOneAndRemovesNothing) {
  fs::create_directories(dir_ / "webview2" / "profile-0");
  writeFile(dir_ / ".gpu_starting", "running");
  writeFile(dir_ / ".webview_profile_generation", "abc");
  DisplayRecovery r = run();
  EXPECT_EQ(r.Generation, 1u);
  EXPECT_EQ(readFile(dir_ / ".webview_profile_generation"), "1");
  EXPECT_TRUE(fs::exists(dir_ / "webview2" / "profile-0"));
}

TEST_F(DisplayRecoveryTest, EmptyRootIsBesideTheMarker) {
  GPURecoveryPaths p = paths();
  p.ProfileRoot.clear();
  DisplayRecovery r = run(p);
  EXPECT_EQ(r.ProfilePath, (dir_ / "webview2" / "profile-0").string());
  EXPECT_EQ(modeOf(dir_ / "webview2"), 0700u);
}

TEST_F(DisplayRecoveryTest, FailuresAreLoggedAndTheAnswerStillGiven) {
  fs::create_directories(dir_);
  writeFile(root_ / "blocker", "x");
  GPURecoveryPaths p = paths();
  // Both paths need a folder below a regular file, so creating them fails. The generation cannot
  // be read either, counts as 0 and is raised to 1.
  p.ProfileRoot = root_ / "blocker" / "webview2";
  p.GenerationFile = root_ / "blocker" / "gen" / ".webview_profile_generation";
  writeFile(p.Marker, "running");
  DisplayRecovery r = run(p);
  EXPECT_TRUE(r.GpuDisabled);
  EXPECT_EQ(r.Generation, 1u) << "the raised generation is used";
  EXPECT_EQ(r.ProfilePath, (root_ / "blocker" / "webview2" / "profile-1").string());
  const std::string logs = logs_.str();
  EXPECT_NE(logs.find("\"level\":\"ERROR\",\"msg\":\"Could not create WebView2 profile directory\",\"error\":"),
            std::string::npos)
      << logs;
  EXPECT_NE(logs.find("\"level\":\"ERROR\",\"msg\":\"Could not persist WebView2 recovery generation\",\"error\":"),
            std::string::npos)
      << logs;
}

TEST_F(DisplayRecoveryTest, MarkerWriteFailuresAreIgnored) {
  writeFile(root_ / "blocker", "x");
  // stat fails below a regular file, so flag and marker count as absent and the answer is false,
  // although the marker cannot be written.
  GPURecoveryPaths p{root_ / "blocker" / ".gpu_starting", root_ / "blocker" / ".gpu_disabled", "", ""};
  std::ostringstream out;
  EXPECT_FALSE(shouldDisableGPUAt(p, out));
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace folivant::app
