/*
 * Runs the Manager on a real temporary folder and checks both what its calls return and which
 * files are left on disk. The fixture gives each test its own data directory and a clock that
 * reads `now_`, so a test sets that field before Sync to choose the savedAt. States that Sync
 * would not leave behind, such as broken files, old templates or 51 snapshots of different times,
 * are written straight into the folder before List runs.
 */
#include "recovery/recovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/bytes.h"
#include "base/file_test_util.h"
#include "base/files.h"
#include "base/rfc3339.h"

namespace folivant::recovery {
namespace {

namespace fs = std::filesystem;
using base::test_util::Slurp;
using base::test_util::Spit;
using base::test_util::Names;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a bad time
// the test goes on with the epoch and is already marked as failed.
base::TimePoint At(std::string_view rfc3339) {
  auto t = base::ParseRFC3339(rfc3339);
  EXPECT_TRUE(t) << rfc3339;
  return t ? *t : base::TimePoint{};
}

// A valid snapshot except for SavedAt, which stays empty. Sync fills it in, but a test that writes
// the file itself must set it. The version is the one that ListMigratesOldTemplates expects
// migration to end on.
Snapshot Tab(std::string id, std::string template_id = "tpl-1") {
  Snapshot s;
  s.ID = std::move(id);
  // Reads s.ID because `id` has been moved from.
  s.Title = "Title of " + s.ID;
  tmpl::Template t;
  t.ID = std::move(template_id);
  t.Name = "Invoice";
  t.Category = "invoice";
  t.Version = "1.4.0";
  t.Locale = "en";
  t.FormatLocale = "en-GB";
  s.Template = std::move(t);
  return s;
}

// Keeps the order of the list, so comparing with ElementsAre checks the sorting as well.
std::vector<std::string> Ids(const std::vector<Snapshot>& list) {
  std::vector<std::string> ids;
  for (const auto& s : list) ids.push_back(s.ID);
  return ids;
}

class RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = base::MakeTempDir(fs::temp_directory_path(), "recovery-test-*");
    ASSERT_TRUE(d) << d.error().Message();
    data_ = *d;
    auto m = NewManager(data_.string());
    ASSERT_TRUE(m) << m.error().Message();
    manager_ = std::move(*m);
    // The lambda reads the field at each call, so assigning `now_` is enough to move the clock.
    manager_->SetClock([this] { return now_; });
    dir_ = data_ / "recovery";
  }
  void TearDown() override { fs::remove_all(data_); }

  // Syncs at `when`.
  base::Status SyncAt(std::string_view when, std::vector<Snapshot> tabs) {
    // `tabs` is a copy, so the stamped savedAt values do not reach the caller; tests that look at
    // them call Sync directly.
    now_ = At(when);
    return manager_->Sync(&tabs);
  }

  fs::path data_;
  fs::path dir_;
  base::TimePoint now_ = At("2026-03-01T09:30:15.5Z");
  std::unique_ptr<Manager> manager_;
};

TEST_F(RecoveryTest, NewManagerMakesAPrivateFolderAndClearsLeftovers) {
  // The fixture has already made the folder; it has to go so that its creation and mode can be
  // observed.
  fs::remove_all(dir_);
  // With nothing masked, the mode seen is the one requested. Under a umask of 077, a request for
  // 0777 would also end up as 0700 and hide a mistake. The old value is restored before an
  // assertion can leave the test.
  mode_t old = ::umask(0);
  auto m = NewManager(data_.string());
  ::umask(old);
  ASSERT_TRUE(m);
  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // Only the regular file with the prefix may go: the unrelated file and the folder that shares
  // the prefix must stay.
  Spit(dir_ / ".snapshot-123", "partial");
  Spit(dir_ / "other.txt", "x");
  fs::create_directories(dir_ / ".snapshot-folder");
  ASSERT_TRUE(NewManager(data_.string()));
  EXPECT_THAT(Names(dir_), ElementsAre(".snapshot-folder", "other.txt"));

  // A regular file takes the place of the data directory, so no folder can be made beneath it.
  Spit(data_ / "file", "x");
  auto bad = NewManager((data_ / "file").string());
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().Message(), HasSubstr("create recovery directory: mkdir "));
}

TEST_F(RecoveryTest, SyncWritesOneCompactPrivateFilePerTab) {
  std::vector<Snapshot> tabs = {Tab("tab-1"), Tab("tab-2")};
  tabs[1].SourcePath = "/docs/a.json";
  ASSERT_TRUE(manager_->Sync(&tabs));
  EXPECT_EQ(tabs[0].SavedAt, "2026-03-01T09:30:15.5Z");
  EXPECT_EQ(tabs[1].SavedAt, "2026-03-01T09:30:15.5Z");

  const fs::path one = dir_ / (base::Sha256Hex("tab-1") + ".json");
  EXPECT_EQ(manager_->PathFor("tab-1"), one.string());
  std::vector<std::string> want = {base::Sha256Hex("tab-1") + ".json",
                                   base::Sha256Hex("tab-2") + ".json"};
  // The order of the hashes need not follow the order of the ids, so the expected names are sorted
  // before the comparison.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Names(dir_), want);
  std::string text = Slurp(one);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // This tab has no source path, so "template" follows "title" directly; the second tab shows the
  // key in its place.
  EXPECT_TRUE(text.starts_with(R"({"id":"tab-1","title":"Title of tab-1","template":{"id":"tpl-1",)"))
      << text;
  EXPECT_TRUE(text.ends_with(R"(,"savedAt":"2026-03-01T09:30:15.5Z"})")) << text;
  EXPECT_THAT(Slurp(manager_->PathFor("tab-2")), HasSubstr(R"("sourcePath":"/docs/a.json","template")"));
  struct stat st {};
  ASSERT_EQ(::stat(one.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  auto listed = manager_->List();
  ASSERT_TRUE(listed);
  // Both carry the same savedAt, so this order comes from the ids.
  EXPECT_THAT(Ids(*listed), ElementsAre("tab-1", "tab-2"));
  EXPECT_EQ((*listed)[1].SourcePath, "/docs/a.json");
  EXPECT_EQ((*listed)[0].Template->Name, "Invoice");
}

TEST_F(RecoveryTest, SyncRefusesBadInput) {
  // Stored beforehand so that each refused call can be shown to leave it alone.
  ASSERT_TRUE(SyncAt("2026-03-01T09:00:00Z", {Tab("keep")}));
  Snapshot no_template = Tab("nt");
  no_template.Template.reset();
  std::vector<Snapshot> too_many;
  for (int i = 0; i < 51; ++i) too_many.push_back(Tab("t" + std::to_string(i)));
  struct Case {
    const char* name;
    std::vector<Snapshot> tabs;
    std::string error;
    std::vector<std::string> written;  // ids whose files exist afterwards
  } cases[] = {
      {"too many", too_many, "recovery snapshot limit exceeded: 51 tabs (maximum 50)", {"keep"}},
      {"blank id", {Tab(" ")}, "recovery snapshot has no id", {"keep"}},
      {"blank template id", {Tab("a", " \t")}, "recovery snapshot \"a\" has no template id", {"keep"}},
      {"no template", {Tab("b"), no_template}, "recovery snapshot \"nt\" has no template id", {"keep", "b"}},
      {"duplicate", {Tab("c"), Tab("c")}, "duplicate recovery snapshot id \"c\"", {"keep", "c"}},
  };
  // The cases share one folder, so their files add up. "no template" writes "b" before "nt" is
  // refused, and "duplicate" writes the first "c"; with "keep" that makes the three files counted
  // at the end.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = manager_->Sync(&c.tabs);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.error);
    for (const auto& id : c.written) EXPECT_TRUE(fs::exists(manager_->PathFor(id))) << id;
  }
  // Nothing was deleted by the failed calls.
  EXPECT_EQ(Names(dir_).size(), 3u);
}

TEST_F(RecoveryTest, FiftyTabsAreAccepted) {
  std::vector<Snapshot> tabs;
  // Exactly the limit; the 51 tabs of the previous test are the first count refused.
  for (int i = 0; i < 50; ++i) tabs.push_back(Tab("t" + std::to_string(i)));
  ASSERT_TRUE(manager_->Sync(&tabs));
  EXPECT_EQ(Names(dir_).size(), 50u);
}

TEST_F(RecoveryTest, SyncReplacesTheStoredSetAndLeavesOtherFiles) {
  ASSERT_TRUE(SyncAt("2026-03-01T09:00:00Z", {Tab("a"), Tab("b")}));
  // Neither a folder whose name ends in ".json" nor a file with another ending is a snapshot file,
  // so both must outlive the sweeps below.
  fs::create_directories(dir_ / "folder.json");
  Spit(dir_ / "notes.txt", "x");
  ASSERT_TRUE(SyncAt("2026-03-01T09:01:00Z", {Tab("b")}));
  EXPECT_FALSE(fs::exists(manager_->PathFor("a")));
  EXPECT_TRUE(fs::exists(manager_->PathFor("b")));
  // An empty set is valid input and clears all stored snapshots.
  ASSERT_TRUE(SyncAt("2026-03-01T09:02:00Z", {}));
  EXPECT_THAT(Names(dir_), ElementsAre("folder.json", "notes.txt"));
}

TEST_F(RecoveryTest, ListDropsStaleSnapshotsAndKeepsThoseWithMissingSources) {
  const fs::path source = data_ / "saved.json";
  Spit(source, "{}");
  Snapshot stale = Tab("stale");
  stale.SourcePath = source.string();
  Snapshot gone = Tab("gone");
  gone.SourcePath = (data_ / "missing.json").string();
  Snapshot older = Tab("older");
  older.SourcePath = source.string();
  // The source was saved after "stale" was taken, but before "older".
  struct stat st {};
  ASSERT_EQ(::stat(source.c_str(), &st), 0);
  // Converted to the clock's own resolution, as the manager does, so that the case of equal times
  // below is exact.
  auto mtime = base::TimePoint(std::chrono::seconds(st.st_mtim.tv_sec) +
                               std::chrono::duration_cast<base::TimePoint::duration>(
                                   std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  // The clock is moved around the file's real modification time. Both tabs are ten seconds older
  // than the source, but the source of "gone" cannot be examined, so that one stays.
  now_ = mtime - std::chrono::seconds(10);
  std::vector<Snapshot> tabs = {stale, gone};
  ASSERT_TRUE(manager_->Sync(&tabs));
  auto listed = manager_->List();
  ASSERT_TRUE(listed);
  EXPECT_THAT(Ids(*listed), ElementsAre("gone"));
  EXPECT_FALSE(fs::exists(manager_->PathFor("stale")));

  // Saved exactly at the snapshot's time is stale too; a later snapshot is not.
  now_ = mtime;
  // This Sync also removes "gone", so the empty list below shows that "older" itself was dropped.
  tabs = {older};
  ASSERT_TRUE(manager_->Sync(&tabs));
  listed = manager_->List();
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  // One nanosecond is enough, because savedAt is stored with nanoseconds and the difference
  // survives the file.
  now_ = mtime + std::chrono::nanoseconds(1);
  tabs = {older};
  ASSERT_TRUE(manager_->Sync(&tabs));
  listed = manager_->List();
  ASSERT_TRUE(listed);
  EXPECT_THAT(Ids(*listed), ElementsAre("older"));
}

TEST_F(RecoveryTest, ListDeletesOnlyFilesProvenInvalid) {
  ASSERT_TRUE(SyncAt("2026-03-01T09:00:00Z", {Tab("good")}));
  auto put = [&](const std::string& name, std::string_view text) { Spit(dir_ / name, text); };
  // The texts fail at different stages: "{" does not parse, an id of 5 has the wrong kind, "{}"
  // has no id, "yesterday" is no time, and version 9.0.0 cannot be migrated.
  struct Case {
    const char* name;
    std::string text;
  } invalid[] = {
      {"empty-object.json", "{}"},
      {"not-json.json", "{"},
      {"wrong-kind.json", R"({"id":5})"},
      {"no-template.json", R"({"id":"x","savedAt":"2026-03-01T09:00:00Z"})"},
      {"bad-time.json", R"({"id":"x","template":{"id":"t"},"savedAt":"yesterday"})"},
      {"too-new.json", R"({"id":"x","template":{"id":"t","version":"9.0.0"},"savedAt":"2026-03-01T09:00:00Z"})"},
  };
  for (const auto& c : invalid) put(c.name, c.text);
  // Over the size limit (a sparse file costs no disk).
  {
    // The unnamed stream creates the file and closes it at the end of the statement; truncate then
    // extends it to one byte over the limit.
    std::ofstream(dir_ / "huge.json");
    ASSERT_EQ(::truncate((dir_ / "huge.json").c_str(), kMaxSnapshotBytes + 1), 0);
  }
  // Files that cannot be read now but are not proven bad stay.
  fs::create_directory_symlink(data_, dir_ / "unreadable.json");
  // The link to a folder opens but cannot be read as a file, while this one cannot be opened at
  // all. Neither failure proves the content bad.
  fs::create_symlink(data_ / "nowhere", dir_ / "dangling.json");

  auto listed = manager_->List();
  ASSERT_TRUE(listed);
  EXPECT_THAT(Ids(*listed), ElementsAre("good"));
  EXPECT_THAT(Names(dir_), ElementsAre(base::Sha256Hex("good") + ".json", "dangling.json",
                                       "unreadable.json"));
}

TEST_F(RecoveryTest, ListOrdersNewestFirstThenByIdAndKeepsFifty) {
  // Same savedAt: ascending id order.
  ASSERT_TRUE(SyncAt("2026-03-01T09:00:00Z", {Tab("b"), Tab("a"), Tab("c")}));
  auto listed = manager_->List();
  ASSERT_TRUE(listed);
  EXPECT_THAT(Ids(*listed), ElementsAre("a", "b", "c"));

  // 51 files of distinct times (written directly, as several Syncs would
  // replace each other's sets).
  ASSERT_TRUE(SyncAt("2026-03-01T09:00:00Z", {}));
  // The times run from 09:00:00 for s0 to 09:00:50 for s50. Newest first, s50 leads, s1 is the
  // fiftieth, and s0 falls beyond the limit and is deleted.
  for (int i = 0; i < 51; ++i) {
    Snapshot s = Tab("s" + std::to_string(i));
    s.SavedAt = base::FormatRFC3339Nano(At("2026-03-01T09:00:00Z") + std::chrono::seconds(i), true);
    Spit(manager_->PathFor(s.ID), SnapshotJSON(s));
  }
  listed = manager_->List();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 50u);
  EXPECT_EQ(listed->front().ID, "s50");
  EXPECT_EQ(listed->back().ID, "s1");
  EXPECT_FALSE(fs::exists(manager_->PathFor("s0")));
  EXPECT_EQ(Names(dir_).size(), 50u);
}

TEST_F(RecoveryTest, ListMigratesOldTemplates) {
  Snapshot s = Tab("old");
  s.Template->Version = "1.1.0";
  s.Template->Locale = "de";
  // Left empty so that migration has to derive it: "de" becomes "de-DE".
  s.Template->FormatLocale.clear();
  // List parses this time only to compare it, so the text with its offset must come back
  // unchanged.
  s.SavedAt = "2026-03-01T09:00:00.25+01:00";
  // Written directly because Sync would replace SavedAt with the clock's time.
  Spit(manager_->PathFor(s.ID), SnapshotJSON(s));
  auto listed = manager_->List();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].Template->Version, "1.4.0");
  EXPECT_EQ((*listed)[0].Template->FormatLocale, "de-DE");
  EXPECT_EQ((*listed)[0].SavedAt, "2026-03-01T09:00:00.25+01:00");
}

TEST_F(RecoveryTest, DiscardRemovesTheGivenIds) {
  ASSERT_TRUE(SyncAt("2026-03-01T09:00:00Z", {Tab("a"), Tab("b"), Tab(" c ")}));
  // Blank and unknown ids are no error, and " c " matches only with its spaces, since ids are not
  // trimmed before hashing.
  ASSERT_TRUE(manager_->Discard({"a", "  ", "", "never-stored", " c "}));
  EXPECT_FALSE(fs::exists(manager_->PathFor("a")));
  EXPECT_FALSE(fs::exists(manager_->PathFor(" c ")));
  EXPECT_TRUE(fs::exists(manager_->PathFor("b")));

  // A folder that is not empty stands where the file of "d" would be, so the removal fails for a
  // reason other than a missing file. "b" comes later in the list and must survive.
  fs::create_directories(dir_ / (base::Sha256Hex("d") + ".json") / "x");
  auto st = manager_->Discard({"d", "b"});
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().Message(), HasSubstr("discard recovery snapshot \"d\": remove "));
  EXPECT_TRUE(fs::exists(manager_->PathFor("b")));
}

TEST_F(RecoveryTest, SnapshotJsonRoundTrips) {
  // The id holds a non-ASCII letter and quotation marks, which need escaping in JSON.
  Snapshot s = Tab("ü \"quoted\"");
  s.SavedAt = "2026-03-01T09:30:15.5Z";
  auto back = ParseSnapshotJSON(SnapshotJSON(s));
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->ID, s.ID);
  EXPECT_EQ(back->Title, s.Title);
  EXPECT_EQ(back->SavedAt, s.SavedAt);
  // Comparing the texts also covers the template, whose fields are not checked one by one.
  EXPECT_EQ(SnapshotJSON(*back), SnapshotJSON(s));
  Snapshot empty;
  EXPECT_EQ(SnapshotJSON(empty), R"({"id":"","title":"","template":null,"savedAt":""})");
}

}  // namespace
}  // namespace folivant::recovery
