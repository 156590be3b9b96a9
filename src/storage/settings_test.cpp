/*
 * Runs the settings store against real files. The fixture gives a test its own temporary folder,
 * and Open builds a store on path_ inside it with its log captured in log_. A test changes
 * settings through that store and then checks the getters, the bytes on disk and sometimes the log
 * text. Opening a second store on the same path stands in for a restart and shows what was really
 * saved. Prepared files and a changed path_ must be in place before Open is called, because the
 * store is built from path_ as it is then.
 */
#include "storage/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/file_test_util.h"
#include "base/files.h"

namespace folivant::storage {
namespace {

namespace fs = std::filesystem;
using base::test_util::Slurp;
using base::test_util::Spit;
using ::testing::HasSubstr;

// If stat fails, the test is marked failed but goes on with a zeroed struct, so later comparisons
// use zeros and not stack garbage.
struct stat StatOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = base::MakeTempDir(fs::temp_directory_path(), "settings-test-*");
    // A fatal failure here leaves SetUp before *d is read, and GoogleTest then skips the test
    // body.
    ASSERT_TRUE(d) << d.error().Message();
    dir_ = *d;
    path_ = (dir_ / "settings.json").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A store whose log lines land in log_.
  std::unique_ptr<Settings> Open() {
    // Each call makes a new store on the current path_. All stores of one test write to the same
    // log_, so lines from an earlier store stay there unless the test clears it.
    auto s = NewSettings(path_, applog::New(log_, false, 100));
    EXPECT_TRUE(s) << s.error().Message();
    return s ? std::move(*s) : nullptr;
  }

  fs::path dir_;
  std::string path_;
  std::stringstream log_;
};

// Compared byte for byte, so key order, indentation and the missing final newline all count. An
// empty default_path is still written, while installer_language, which EveryFieldRoundTrips sets,
// has no line here. Whole doubles print without a fraction, as default_zoom shows.
constexpr std::string_view kDefaultFile = R"({
  "editor": {
    "show_grid": true,
    "snap_to_grid": true,
    "grid_size": 5,
    "show_rulers": true,
    "show_guides": true,
    "default_zoom": 1,
    "auto_save": true,
    "auto_save_delay": 30,
    "undo_history_max": 50
  },
  "export": {
    "default_quality": "normal",
    "embed_fonts": true,
    "compress_pdf": true,
    "optimize_pdf": false,
    "default_path": ""
  },
  "ui": {
    "theme": "system",
    "sidebar_width": 250,
    "property_width": 300,
    "show_toolbar": true,
    "language": "en"
  },
  "diagnostics": {
    "error_reporting": "off"
  },
  "recent_files": []
})";

TEST_F(SettingsTest, EmptyPathIsRefused) {
  auto s = NewSettings("");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "settings path is empty");
}

TEST_F(SettingsTest, MissingFileGivesDefaultsAndCreatesNothing) {
  auto s = Open();
  EXPECT_EQ(s->GetAll(), DefaultSettings());
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_EQ(log_.str(), "");
}

TEST_F(SettingsTest, FirstChangeWritesTheWholeDocumentWithFixedModeByReplacement) {
  auto s = Open();
  // With this mask a plain create with mode 0644 would end up as 0600, so finding 0644 below shows
  // that the mode does not depend on the umask. The mask belongs to the whole process, so it is
  // restored before an assertion can leave the test.
  mode_t old = ::umask(077);
  // Storing the values just read still counts as a change and writes the file.
  auto st = s->SetUI(s->GetUI());
  ::umask(old);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(Slurp(path_), kDefaultFile);
  auto first = StatOf(path_);
  EXPECT_EQ(first.st_mode & 07777, 0644u);

  // The next change replaces the file rather than rewriting it in place.
  auto ed = s->GetEditor();
  ed.GridSize = 2.5;
  ASSERT_TRUE(s->SetEditor(ed));
  // A new file written beside the old one cannot share its inode number while both exist, so a
  // different number means a replacement.
  EXPECT_NE(StatOf(path_).st_ino, first.st_ino);
  EXPECT_THAT(Slurp(path_), HasSubstr("\"grid_size\": 2.5,"));
  // No temporary file is left beside it.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(SettingsTest, MissingFolderIsCreated) {
  // Two folder levels are missing here, and path_ must change before Open reads it.
  path_ = (dir_ / "a" / "b" / "settings.json").string();
  auto s = Open();
  ASSERT_TRUE(s->ClearRecentFiles());
  EXPECT_EQ(StatOf(dir_ / "a").st_mode & 07777, 0755u);
  EXPECT_EQ(Slurp(path_), kDefaultFile);
}

TEST_F(SettingsTest, PartialFileKeepsOtherDefaults) {
  // Four cases in one file: an unknown section, a null section, a null value and keys that are
  // absent. None of them is a load failure, so the log stays empty and only the theme differs from
  // the defaults.
  Spit(path_, R"({"ui":{"theme":"dark"},"unknown":{"x":1},"editor":null,"export":{"default_path":null}})");
  auto s = Open();
  SettingsData want = DefaultSettings();
  want.UI.Theme = "dark";
  EXPECT_EQ(s->GetAll(), want);
  EXPECT_EQ(log_.str(), "");
}

TEST_F(SettingsTest, EveryFieldRoundTrips) {
  // Each value differs from its default, so a field lost while writing or reading would come back
  // as the default and fail the final comparison.
  SettingsData d;
  d.Editor = {false, false, 0.25, false, false, 1.5, false, 7, 9};
  d.Export = {"high", false, false, true, "/srv/out \"x\""};
  d.UI = {"dark", 1, 2, false, "pt-BR", "de"};
  d.Diagnostics.ErrorReporting = "local";
  d.RecentFiles = {{"/a/b.json", "b", "template", 1700000000, "data:image/png;base64,AA=="},
                   {"/a/c.pdf", "c", "pdf", -5, ""}};
  {
    // The inner scope destroys this store before the file is read back, so the second store can
    // only know what was saved.
    auto s = Open();
    ASSERT_TRUE(s->SetAll(d));
  }
  std::string text = Slurp(path_);
  EXPECT_THAT(text, HasSubstr("\"installer_language\": \"de\""));
  EXPECT_THAT(text, HasSubstr("\"thumbnail\": \"data:image/png;base64,AA==\""));
  // An empty thumbnail is left out of its entry.
  EXPECT_THAT(text, HasSubstr("\"opened_at\": -5\n    }"));
  auto s = Open();
  EXPECT_EQ(s->GetAll(), d);
}

TEST_F(SettingsTest, NullRecentFilesEmptiesTheList) {
  Spit(path_, R"({"recent_files":null})");
  auto s = Open();
  EXPECT_TRUE(s->GetRecentFiles().empty());
  SettingsData d;
  // The list starts filled because a store's default list is empty anyway, which would hide a null
  // that was merely ignored.
  d.RecentFiles = {{"/x", "x", "pdf", 1, ""}};
  ASSERT_TRUE(MergeSettingsJSON(R"({"recent_files":null})", &d));
  EXPECT_TRUE(d.RecentFiles.empty());
  // Missing keys of an entry are zero, not the previous entry's values.
  ASSERT_TRUE(MergeSettingsJSON(R"({"recent_files":[{"path":"/y"},null]})", &d));
  ASSERT_EQ(d.RecentFiles.size(), 2u);
  EXPECT_EQ(d.RecentFiles[0], (RecentFile{"/y", "", "", 0, ""}));
  // A null entry is kept as an entry with zero fields, not dropped, which is why the size above is
  // 2.
  EXPECT_EQ(d.RecentFiles[1], RecentFile{});
}

TEST_F(SettingsTest, UnparsableFileIsQuarantinedAndDefaultsUsed) {
  // An older quarantined file is already there, to show that the new one replaces it.
  Spit(path_ + ".corrupt", "older");
  Spit(path_, "not json {");
  auto s = Open();
  EXPECT_EQ(s->GetAll(), DefaultSettings());
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_EQ(Slurp(path_ + ".corrupt"), "not json {");
  EXPECT_THAT(log_.str(), HasSubstr("settings: reset to defaults after load failure: "));
  EXPECT_THAT(log_.str(), HasSubstr("\"level\":\"INFO\""));
  EXPECT_THAT(log_.str(), Not(HasSubstr("could not quarantine")));
}

TEST_F(SettingsTest, WrongTypeAnywhereFailsTheWholeLoad) {
  // In all cases but the last, a valid theme comes before the wrong value. Getting plain defaults
  // back therefore shows that values read before the error are not kept. Errors inside a list name
  // the field without an index, as in recent_files.opened_at.
  struct Case {
    const char* file;
    const char* error;
  } cases[] = {
      {R"({"ui":{"theme":"dark"},"editor":{"grid_size":"5"}})",
       "json: cannot unmarshal string into settings field editor.grid_size of type float64"},
      {R"({"ui":{"theme":"dark","sidebar_width":1.5}})",
       "json: cannot unmarshal number 1.5 into settings field ui.sidebar_width of type int64"},
      {R"({"ui":{"theme":"dark","show_toolbar":1}})",
       "json: cannot unmarshal number 1 into settings field ui.show_toolbar of type bool"},
      {R"({"ui":{"theme":"dark"},"export":[]})",
       "json: cannot unmarshal array into settings field export of type storage.ExportSettings"},
      {R"({"ui":{"theme":"dark"},"recent_files":{}})",
       "json: cannot unmarshal object into settings field recent_files of type []storage.RecentFile"},
      {R"({"ui":{"theme":"dark"},"recent_files":[{"opened_at":"now"}]})",
       "json: cannot unmarshal string into settings field recent_files.opened_at of type int64"},
      {R"({"ui":{"theme":"dark"},"diagnostics":{"error_reporting":false}})",
       "json: cannot unmarshal bool into settings field diagnostics.error_reporting of type string"},
      {R"(["ui"])", "json: cannot unmarshal array into settings of type object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The stream would otherwise still hold the previous case's message.
    log_.str("");
    Spit(path_, c.file);
    auto s = Open();
    EXPECT_EQ(s->GetAll(), DefaultSettings());
    EXPECT_EQ(Slurp(path_ + ".corrupt"), c.file);
    EXPECT_THAT(log_.str(), HasSubstr(c.error));
    SettingsData d;
    auto merged = MergeSettingsJSON(c.file, &d);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().Message(), c.error);
    // A failed merge leaves its target as it was, here a default-constructed value that equals
    // DefaultSettings().
    EXPECT_EQ(d, DefaultSettings());
  }
}

TEST_F(SettingsTest, FailedQuarantineIsLogged) {
  // A folder at the settings path cannot be read; renaming it over a
  // non-empty folder named ".corrupt" fails.
  fs::create_directories(path_);
  // The inner folder matters: a rename may replace an empty directory, but not one with something
  // in it.
  fs::create_directories(path_ + ".corrupt/keep");
  auto s = Open();
  EXPECT_EQ(s->GetAll(), DefaultSettings());
  EXPECT_THAT(log_.str(), HasSubstr("settings: could not quarantine unreadable settings file: "));
  EXPECT_THAT(log_.str(), HasSubstr("settings: reset to defaults after load failure: "));
}

TEST_F(SettingsTest, FailedWriteKeepsTheChangeInMemory) {
  // A regular file stands where a parent folder is needed, so the folder cannot be created and the
  // write fails.
  Spit(dir_ / "blocker", "x");
  path_ = (dir_ / "blocker" / "settings.json").string();
  auto s = Open();
  auto ui = s->GetUI();
  ui.Language = "de";
  auto st = s->SetUI(ui);
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), HasSubstr("not a directory"));
  EXPECT_EQ(s->GetUI().Language, "de");
}

TEST_F(SettingsTest, RecentFilesKeepTenDistinctPathsNewestFirst) {
  auto s = Open();
  // Eleven adds against a limit of ten: /f0 falls off the end, leaving /f10 down to /f1.
  for (int i = 0; i < 11; ++i) {
    ASSERT_TRUE(s->AddRecentFile({"/f" + std::to_string(i), "n", "pdf", i, ""}));
  }
  auto list = s->GetRecentFiles();
  ASSERT_EQ(list.size(), kMaxRecentFiles);
  EXPECT_EQ(list.front().Path, "/f10");
  EXPECT_EQ(list.back().Path, "/f1");

  // Re-adding an older path moves it to the front with its new fields.
  ASSERT_TRUE(s->AddRecentFile({"/f3", "renamed", "template", 99, ""}));
  list = s->GetRecentFiles();
  ASSERT_EQ(list.size(), kMaxRecentFiles);
  EXPECT_EQ(list.front(), (RecentFile{"/f3", "renamed", "template", 99, ""}));
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](auto& f) { return f.Path == "/f3"; }), 1);
  // Moving /f3 to the front adds no entry, so /f1 is still last and nothing was pushed out.
  EXPECT_EQ(list.back().Path, "/f1");

  // Paths differing only in case are two entries.
  ASSERT_TRUE(s->AddRecentFile({"/F3", "upper", "pdf", 100, ""}));
  list = s->GetRecentFiles();
  EXPECT_EQ(list[0].Path, "/F3");
  EXPECT_EQ(list[1].Path, "/f3");

  // The stored file says the same.
  auto again = Open();
  EXPECT_EQ(again->GetRecentFiles(), list);
}

TEST_F(SettingsTest, RemovingAnUnlistedPathWritesNothing) {
  auto s = Open();
  ASSERT_TRUE(s->RemoveRecentFile("/none"));
  EXPECT_FALSE(fs::exists(path_));

  ASSERT_TRUE(s->AddRecentFile({"/a", "a", "pdf", 1, ""}));
  auto before = StatOf(path_);
  // The case differs from the stored /a, so this counts as unlisted. The same inode and
  // modification time show that the file was neither replaced nor rewritten.
  ASSERT_TRUE(s->RemoveRecentFile("/A"));
  auto after = StatOf(path_);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  ASSERT_TRUE(s->RemoveRecentFile("/a"));
  EXPECT_TRUE(s->GetRecentFiles().empty());
  EXPECT_NE(StatOf(path_).st_ino, before.st_ino);
}

TEST_F(SettingsTest, ClearWritesEvenWhenAlreadyEmpty) {
  auto s = Open();
  ASSERT_TRUE(s->ClearRecentFiles());
  // Unlike removing an unlisted path, clearing an empty list still writes the whole document.
  EXPECT_EQ(Slurp(path_), kDefaultFile);
}

TEST_F(SettingsTest, ConcurrentChangesLeaveAReadableNewestFile) {
  auto s = Open();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        auto ui = s->GetUI();
        // With i below 25 the threads' ranges (0-24, 100-124 and so on) never overlap. Reading and
        // then setting the UI is not one atomic step, so which width wins is open, and the test
        // compares file with memory instead of expecting a number.
        ui.SidebarWidth = t * 100 + i;
        EXPECT_TRUE(s->SetUI(ui));
        EXPECT_TRUE(s->AddRecentFile({"/t" + std::to_string(t), "", "pdf", i, ""}));
        (void)s->GetAll();
      }
    });
  }
  for (auto& th : threads) th.join();
  auto reread = Open();
  // Fails if an older state reached the disk after a newer one.
  EXPECT_EQ(reread->GetAll(), s->GetAll());
  // Each thread re-adds its own path 25 times, which leaves one entry per thread.
  EXPECT_EQ(reread->GetRecentFiles().size(), 4u);
}

}  // namespace
}  // namespace folivant::storage
