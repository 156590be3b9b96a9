/*
 * Checks the bundle in two ways: files made by Write are read back through the ZIP reader, while
 * the exact JSON form is matched on the texts BundleEntries returns. The fixture gives each test a
 * fresh temporary folder and removes it afterwards. Sample supplies a snapshot with a fixed
 * creation time, which tests alter as they need.
 */
#include "diagnostics/bundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/file_test_util.h"
#include "base/files.h"
#include "base/rfc3339.h"
#include "platform/zip/zip_reader.h"

namespace folivant::diagnostics {
namespace {

namespace fs = std::filesystem;
using base::test_util::Slurp;
using base::test_util::Names;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct ReadEntry {
  platform::zip::EntryInfo info;
  std::string data;
};

// Unpacks the archive's entries in order. It returns a value, so the ASSERT macros, which return
// nothing, cannot be used here; failures are recorded with EXPECT and the code leaves by hand.
std::vector<ReadEntry> ReadZip(const std::string& bytes) {
  std::vector<ReadEntry> out;
  auto archive = platform::zip::Archive::OpenMemory(bytes);
  EXPECT_TRUE(archive) << archive.error().Message();
  if (!archive) return out;
  for (std::size_t i = 0; i < archive->Count(); ++i) {
    ReadEntry e;
    auto info = archive->Stat(i);
    EXPECT_TRUE(info);
    e.info = *info;
    auto entry = archive->Open(i);
    EXPECT_TRUE(entry);
    char buf[4096];
    for (;;) {
      auto n = entry->Read(buf, sizeof buf);
      EXPECT_TRUE(n);
      // Zero bytes mark the end of the entry. A read error also stops the loop and leaves the data
      // short.
      if (!n || *n == 0) break;
      e.data.append(buf, *n);
    }
    out.push_back(std::move(e));
  }
  return out;
}

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running without a folder.
    auto d = base::MakeTempDir(fs::temp_directory_path(), "bundle-test-*");
    ASSERT_TRUE(d) << d.error().Message();
    dir_ = *d;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static Snapshot Sample() {
    Snapshot s;
    s.Build = {"1.2.3", "", "2026-02-01", "abc123"};
    s.Settings = SettingsForBundle(storage::DefaultSettings());
    s.Stats.Gpu = {true, "", false};
    // Listed out of order on purpose of the check below, which expects pdf, settings, templates.
    s.Stats.Services = {{"templates", true}, {"pdf", false}, {"settings", true}};
    // Fixed, so that the expected created_at can be spelled out literally.
    s.CreatedAt = *base::ParseRFC3339("2026-03-01T09:30:16Z");
    return s;
  }

  fs::path dir_;
};

TEST_F(BundleTest, BlankPathIsRefused) {
  for (const char* p : {"", "   ", "\t\n"}) {
    SCOPED_TRACE(p);
    auto st = Write(p, Sample());
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "diagnostics output path is empty");
  }
}

TEST_F(BundleTest, ArchiveHoldsThreeDeflatedJsonEntriesInNameOrder) {
  // "sub" does not exist yet, so Write has to create it.
  const fs::path out = dir_ / "sub" / "bundle.zip";
  ASSERT_TRUE(Write(out.string(), Sample()));
  // The single name also shows that the temporary file was renamed and not left beside the bundle.
  EXPECT_THAT(Names(dir_ / "sub"), ElementsAre("bundle.zip"));
  auto entries = ReadZip(Slurp(out));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].info.name, "diagnostics.json");
  EXPECT_EQ(entries[1].info.name, "platform.json");
  EXPECT_EQ(entries[2].info.name, "runtime.json");
  for (const auto& e : entries) {
    SCOPED_TRACE(e.info.name);
    // Method 8 is deflate in the ZIP format.
    EXPECT_EQ(e.info.method, 8);
    ASSERT_FALSE(e.data.empty());
    EXPECT_EQ(e.data.back(), '\n');
    // Together with the line above: the text ends in exactly one line feed.
    EXPECT_NE(e.data[e.data.size() - 2], '\n');
    EXPECT_THAT(e.data, StartsWith("{\n  \""));
  }
  // Architecture and runtime figures differ between machines, so the checks stop at the keys.
  EXPECT_THAT(entries[1].data, StartsWith("{\n  \"os\": \"linux\",\n  \"architecture\": "));
  EXPECT_THAT(entries[2].data, StartsWith("{\n  \"threads\": "));
  EXPECT_THAT(entries[2].data, HasSubstr("\"heap_alloc_bytes\": "));
  EXPECT_THAT(entries[2].data, HasSubstr("\"system_bytes\": "));
}

TEST_F(BundleTest, DiagnosticsRecordInItsDocumentedForm) {
  Snapshot s = Sample();
  // Empty build fields bring out the "0.0.0" and "0" placeholders, while date and commit stay
  // empty strings.
  s.Build = {};
  s.Settings.Export.DefaultPath = "/home/me/out";
  // A filled list, so that the null expected below proves it was dropped.
  s.Settings.RecentFiles = {{"/a", "a", "pdf", 1, ""}};
  s.Settings = SettingsForBundle(s.Settings);
  applog::DiagnosticRecord r;
  r.Time = *base::ParseRFC3339("2026-03-01T09:00:00.5Z");
  r.Level = "ERROR";
  r.Message = "export failed";
  r.Operation = "export";
  // Given as z before a.b; the document must show them in ascending order.
  r.Attrs = {{"z", "1"}, {"a.b", "2"}};
  s.RecentErrors = {r};
  auto entries = BundleEntries(s, *s.CreatedAt);
  const std::string& d = entries[0].second;
  EXPECT_THAT(d, StartsWith(R"({
  "build": {
    "version": "0.0.0",
    "buildNumber": "0",
    "buildDate": "",
    "gitCommit": ""
  },
  "settings": {
    "editor": {)"));
  EXPECT_THAT(d, HasSubstr("\"default_path\": \"[REDACTED_PATH]\""));
  // One unbroken piece from the settings' last key to the first error record, so it pins section
  // order and indentation as well as values. It stops before the time's value, and the next check
  // resumes at the level.
  EXPECT_THAT(d, HasSubstr(R"(    "recent_files": null
  },
  "stats": {
    "gpu": {
      "enabled": true,
      "reason": "",
      "profile_recovered": false
    },
    "services": {
      "pdf": false,
      "settings": true,
      "templates": true
    }
  },
  "recent_errors": [
    {
      "time": ")"));
  EXPECT_THAT(d, HasSubstr(R"("level": "ERROR",
      "message": "export failed",
      "operation": "export",
      "attributes": {
        "a.b": "2",
        "z": "1"
      }
    }
  ],
  "created_at": "2026-03-01T09:30:16Z"
}
)"));

  // No errors must give an empty array, not null.
  s.RecentErrors.clear();
  entries = BundleEntries(s, *s.CreatedAt);
  EXPECT_THAT(entries[0].second, HasSubstr("\"recent_errors\": [],"));
}

TEST_F(BundleTest, FailuresLeaveNoPartialFile) {
  // A regular file stands where a folder is needed, so Write fails before it creates a temporary
  // file.
  std::ofstream(dir_ / "file") << "x";
  auto st = Write((dir_ / "file" / "b.zip").string(), Sample());
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), StartsWith("create diagnostics directory: mkdir "));

  // A file cannot be renamed over a directory, so this failure comes at the last step, when the
  // temporary file is already complete and has to be removed.
  fs::create_directories(dir_ / "taken.zip" / "inner");
  st = Write((dir_ / "taken.zip").string(), Sample());
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), StartsWith("publish diagnostics bundle: rename "));
  EXPECT_THAT(Names(dir_), ElementsAre("file", "taken.zip"));

  // An existing bundle is replaced whole.
  std::ofstream(dir_ / "old.zip") << "old bytes";
  ASSERT_TRUE(Write((dir_ / "old.zip").string(), Sample()));
  EXPECT_EQ(ReadZip(Slurp(dir_ / "old.zip")).size(), 3u);
}

TEST_F(BundleTest, MissingCreationTimeIsStampedNow) {
  Snapshot s = Sample();
  s.CreatedAt.reset();
  // Taken before Write, so the stamp cannot be earlier. The comparison needs the stamp's
  // nanoseconds: cut to whole seconds, it could fall before this time.
  auto before = std::chrono::system_clock::now();
  ASSERT_TRUE(Write((dir_ / "now.zip").string(), s));
  auto entries = ReadZip(Slurp(dir_ / "now.zip"));
  ASSERT_EQ(entries.size(), 3u);
  auto pos = entries[0].data.find("\"created_at\": \"");
  ASSERT_NE(pos, std::string::npos);
  // 15 is the length of the searched text, from the key's opening quote through the value's
  // opening quote.
  std::string stamp = entries[0].data.substr(pos + 15);
  stamp = stamp.substr(0, stamp.find('"'));
  EXPECT_EQ(stamp.back(), 'Z');
  auto t = base::ParseRFC3339(stamp);
  ASSERT_TRUE(t) << stamp;
  EXPECT_GE(*t, before);
}

}  // namespace
}  // namespace folivant::diagnostics
