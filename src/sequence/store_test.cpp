/*
 * Runs the sequence store against real files in a fresh temporary folder for each test. The
 * fixture opens stores whose clock reads a member of the fixture, so a test moves to a new month
 * or year by assigning to that member. A typical test saves a definition, reserves numbers, then
 * checks the returned texts, the state in memory and the file on disk. Some tests put a plain file
 * where a folder belongs, or a folder where a file belongs, to see which error comes back and what
 * the store still holds afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "base/files.h"
#include "base/rfc3339.h"
#include "sequence/sequence.h"

namespace folivant::sequence {
namespace {

namespace fs = std::filesystem;

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value; after a
// bad literal the test goes on with the default time point.
base::TimePoint at(const char* rfc3339) {
  auto t = base::ParseRFC3339(rfc3339);
  EXPECT_TRUE(t.has_value()) << rfc3339;
  return t.value_or(base::TimePoint{});
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a content
// mismatch in the caller.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the whole content. The parent folder must already exist, because an output stream does
// not create it.
void writeFile(const fs::path& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

// GoogleTest builds a new fixture for each test, so neither the folder nor the clock setting
// carries over from one test to the next.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pins the process to UTC, so any local-time conversion gives the same date on every machine;
    // tzset makes the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    auto d = base::MakeTempDir(fs::temp_directory_path(), "sequence-test-*");
    // A fatal failure in SetUp skips the test body, so no test runs with an empty dir_.
    ASSERT_TRUE(d);
    dir_ = *d;
    // The data folder is deliberately not created: the store's first write has to make it.
    file_ = dir_ / "data" / "sequences.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A store on file_ whose clock reads *now_.
  std::unique_ptr<Store> open() {
    auto opened = NewStore(file_);
    // A missing file is a normal empty store. A notice would mean that the file was corrupt and
    // had been moved aside.
    EXPECT_TRUE(opened) << opened.error().Message();
    EXPECT_FALSE(opened->notice);
    // The lambda captures the fixture, not the time, so a later assignment to now_ takes effect at
    // the store's next call. The store must not outlive the fixture.
    opened->store->SetClock([this] { return now_; });
    return std::move(opened->store);
  }

  fs::path dir_;
  fs::path file_;
  base::TimePoint now_ = at("2026-03-05T10:00:00Z");
};

// Save records the current period, 2026, as the last reset, so the first reservation continues the
// counter instead of starting a new period.
TEST_F(StoreTest, YearlyInvoiceNumbersAndFileForm) {
  auto store = open();
  auto saved = store->Save({.ID = "inv", .Format = "INV-{YYYY}-{n:0000}", .Start = 1, .Reset = "yearly"});
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_EQ(saved->LastReset, "2026");
  EXPECT_EQ(tmpl::FormatTimestamp(saved->CreatedAt), "2026-03-05T10:00:00Z");

  auto first = store->Reserve("inv", 3, "batch: Offer");
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(*first, (std::vector<std::string>{"INV-2026-0001", "INV-2026-0002", "INV-2026-0003"}));

  // The period key is now 2027 and differs from the stored 2026, so the counter goes back to Start
  // and issues 1 instead of 4.
  now_ = at("2027-01-02T00:00:00Z");
  auto next = store->Next("inv", "");
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, "INV-2027-0001");

  auto audit = store->Audit("inv");
  ASSERT_TRUE(audit);
  // A period reset restarts the counter but keeps the audit: three entries from 2026 and one from
  // 2027.
  ASSERT_EQ(audit->size(), 4u);
  EXPECT_EQ((*audit)[0].Number, "INV-2027-0001");  // newest first
  EXPECT_EQ((*audit)[0].Context, "");
  EXPECT_EQ((*audit)[3].Number, "INV-2026-0001");
  EXPECT_EQ((*audit)[3].Context, "batch: Offer");

  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file_.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string text = readFile(file_);
  // The JSON ends at its closing bracket, with no newline after it.
  EXPECT_EQ(text.back(), ']');
  EXPECT_NE(text.find("\n  {\n    \"id\": \"inv\""), std::string::npos) << text;
  for (const auto& e : fs::directory_iterator(file_.parent_path())) {
    EXPECT_EQ(e.path().filename(), "sequences.json");  // no temporary left
  }

  // A reopened store sees the same state.
  auto again = open();
  EXPECT_EQ(again->Get("inv"), store->Get("inv"));
}

// Ids sort by byte, so the capital C (0x43) comes before a (0x61) and b (0x62). The names are
// chosen so that sorting by name gives a different order.
TEST_F(StoreTest, FileSortedByIdListSortedByName) {
  auto store = open();
  ASSERT_TRUE(store->Save({.ID = "b", .Name = "Alpha"}));
  ASSERT_TRUE(store->Save({.ID = "a", .Name = "Zulu"}));
  ASSERT_TRUE(store->Save({.ID = "C", .Name = "Mike"}));
  const std::string text = readFile(file_);
  const auto pc = text.find("\"id\": \"C\"");
  const auto pa = text.find("\"id\": \"a\"");
  const auto pb = text.find("\"id\": \"b\"");
  EXPECT_LT(pc, pa);
  EXPECT_LT(pa, pb);
  std::vector<std::string> names;
  for (const auto& d : store->List()) names.push_back(d.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Mike", "Zulu"}));

  // Each Delete rewrites the file, and deleting the last definition leaves an empty array rather
  // than removing the file.
  ASSERT_TRUE(store->Delete("b"));
  ASSERT_TRUE(store->Delete("a"));
  ASSERT_TRUE(store->Delete("C"));
  EXPECT_EQ(readFile(file_), "[]");
  EXPECT_TRUE(store->List().empty());
}

TEST_F(StoreTest, AuditKeepsNewest500) {
  auto store = open();
  ASSERT_TRUE(store->Save({.ID = "a", .Format = "{n}"}));
  ASSERT_TRUE(store->Reserve("a", 10, "old"));
  // The first call issued 0 to 9, so this one issues 10 to 609. With 600 numbers against 500 audit
  // places, Reserve clears the old entries and records only from the 101st number on, which is
  // 110.
  auto texts = store->Reserve("a", 600, "big");
  ASSERT_TRUE(texts);
  ASSERT_EQ(texts->size(), 600u);
  EXPECT_EQ(texts->front(), "10");
  EXPECT_EQ(texts->back(), "609");
  auto audit = store->Audit("a");
  ASSERT_TRUE(audit);
  ASSERT_EQ(audit->size(), 500u);
  EXPECT_EQ(audit->front().Value, 609);
  EXPECT_EQ(audit->back().Value, 110);
  for (const auto& e : *audit) EXPECT_EQ(e.Context, "big");

  // A small reservation afterwards pushes out the oldest.
  ASSERT_TRUE(store->Reserve("a", 2, "small"));
  // Audit returns a copy, so it has to be fetched again to see the new entries.
  audit = store->Audit("a");
  ASSERT_EQ(audit->size(), 500u);
  // The two new entries make 502, so the two oldest, 110 and 111, are dropped and 112 becomes the
  // last.
  EXPECT_EQ(audit->back().Value, 112);
}

TEST_F(StoreTest, ReserveCountLimits) {
  auto store = open();
  ASSERT_TRUE(store->Save({.ID = "a", .Format = "{n}"}));
  // The values lie on both sides of the allowed range, which runs from 1 to kMaxReserveCount.
  for (int64_t count : {int64_t{0}, int64_t{-3}, kMaxReserveCount + 1}) {
    SCOPED_TRACE(count);
    auto r = store->Reserve("a", count, "");
    ASSERT_FALSE(r);
    EXPECT_TRUE(base::Is(r.error(), ErrInvalidSequence));
  }
  EXPECT_EQ(store->Reserve("a", 0, "").error().Message(), "invalid sequence: count must be positive");
  EXPECT_EQ(store->Reserve("nope", 0, "").error().Message(),
            "invalid sequence: count must be positive");  // count is checked first
  auto most = store->Reserve("a", kMaxReserveCount, "");
  ASSERT_TRUE(most);
  // The refused calls left the counter at 0, so a million numbers end at 999999.
  EXPECT_EQ(most->back(), "999999");
  EXPECT_EQ(store->Audit("a")->size(), kMaxAuditEntries);
}

// Save trims the id while validating, but lookups compare the given id exactly. The padded form is
// therefore not found, and the quotes in the message keep its spaces visible.
TEST_F(StoreTest, NotFoundAndUntrimmedIds) {
  auto store = open();
  ASSERT_TRUE(store->Save({.ID = " inv "}));
  EXPECT_TRUE(store->Get("inv"));
  EXPECT_FALSE(store->Get(" inv "));
  const std::string want = "sequence not found: \" inv \"";
  EXPECT_EQ(store->Peek(" inv ").error().Message(), want);
  EXPECT_EQ(store->Reserve(" inv ", 1, "").error().Message(), want);
  EXPECT_EQ(store->Audit(" inv ").error().Message(), want);
  auto del = store->Delete(" inv ");
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().Message(), want);
  EXPECT_TRUE(base::Is(del.error(), ErrSequenceNotFound));
  EXPECT_EQ(store->Peek("nope").error().Message(), "sequence not found: \"nope\"");
}

// Validation comes before the map and the file are touched. Two of the bad definitions reuse the
// id a, so a change that slipped through would show in the stored Step or in the file.
TEST_F(StoreTest, InvalidSaveLeavesFileUntouched) {
  auto store = open();
  ASSERT_TRUE(store->Save({.ID = "a"}));
  const std::string before = readFile(file_);
  for (Definition bad : {Definition{.ID = "-x"}, Definition{.ID = "a", .Step = -1},
                         Definition{.ID = "a", .Start = -1}}) {
    auto r = store->Save(bad);
    ASSERT_FALSE(r);
    EXPECT_TRUE(base::Is(r.error(), ErrInvalidSequence));
  }
  EXPECT_EQ(readFile(file_), before);
  EXPECT_EQ(store->Get("a")->Step, 1);
}

TEST_F(StoreTest, SaveKeepsHistoryAndNeverLowersNext) {
  auto store = open();
  ASSERT_TRUE(store->Save({.ID = "a", .Format = "{n}", .Start = 1}));
  // Issues 1 to 5, which leaves Next at 6.
  ASSERT_TRUE(store->Reserve("a", 5, "x"));
  const auto created = store->Get("a")->CreatedAt;
  now_ = at("2026-03-06T10:00:00Z");
  Definition update{.ID = "a", .Name = "Renamed", .Format = "N{n}", .Start = 1, .Next = 2,
                    .LastReset = "ignored", .CreatedAt = tmpl::Timestamp{}};
  auto saved = store->Save(update);
  ASSERT_TRUE(saved);
  // Save takes the larger of the sent 2 and the stored 6, so numbers already issued cannot come up
  // again.
  EXPECT_EQ(saved->Next, 6);
  EXPECT_EQ(saved->Audit.size(), 5u);
  // The stored value replaces the one sent, and a sequence without a reset policy has no period
  // key to fill in.
  EXPECT_EQ(saved->LastReset, "");
  EXPECT_EQ(saved->CreatedAt, created);
  EXPECT_EQ(tmpl::FormatTimestamp(saved->UpdatedAt), "2026-03-06T10:00:00Z");
  // Raising Next is allowed: the larger of 100 and 6 is 100.
  update.Next = 100;
  EXPECT_EQ(store->Save(update)->Next, 100);
  EXPECT_EQ(*store->Peek("a"), "N100");

  // A new id keeps the audit and last reset it was sent with.
  Definition fresh{.ID = "b", .Reset = "monthly", .LastReset = "2020-01"};
  fresh.Audit.push_back({3, "0003", tmpl::Timestamp{}, ""});
  auto b = store->Save(fresh);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->LastReset, "2020-01");
  EXPECT_EQ(b->Audit.size(), 1u);
}

TEST_F(StoreTest, PeriodSequenceContinuesUserNext) {
  auto store = open();
  // Next 57 stands for a numbering begun elsewhere. Save marks March as its period; without that
  // mark the first reservation would count as a new period and restart at 1.
  auto saved = store->Save({.ID = "m", .Format = "{n}", .Start = 1, .Next = 57, .Reset = "monthly"});
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->LastReset, "2026-03");
  now_ = at("2026-03-20T00:00:00Z");
  EXPECT_EQ(*store->Peek("m"), "57");
  EXPECT_EQ(*store->Next("m", ""), "57");
  now_ = at("2026-04-01T00:00:00Z");
  EXPECT_EQ(*store->Peek("m"), "1");  // peek shows the reset without making it
  EXPECT_EQ(store->Get("m")->LastReset, "2026-03");
  EXPECT_EQ(*store->Next("m", ""), "1");
  EXPECT_EQ(*store->Next("m", ""), "2");
  EXPECT_EQ(store->Get("m")->LastReset, "2026-04");

  // Switching the policy takes the current period as the last reset too.
  auto yearly = store->Save({.ID = "m", .Format = "{n}", .Start = 1, .Reset = "yearly"});
  ASSERT_TRUE(yearly);
  EXPECT_EQ(yearly->LastReset, "2026");
  EXPECT_EQ(*store->Next("m", ""), "3");

  ASSERT_TRUE(store->Save({.ID = "n", .Format = "{n}", .Start = 1, .Next = 40}));
  // Going from no policy to a daily one works the same way: the current day becomes the last reset
  // and 40 is still issued.
  auto daily = store->Save({.ID = "n", .Format = "{n}", .Start = 1, .Reset = "daily"});
  EXPECT_EQ(daily->LastReset, "2026-04-01");
  EXPECT_EQ(*store->Next("n", ""), "40");
}

TEST_F(StoreTest, OverflowRefusedBeforeIssuing) {
  auto store = open();
  // This is the largest int64_t. Issuing it would need a following counter value that does not
  // fit, so even a single number is refused.
  ASSERT_TRUE(store->Save({.ID = "a", .Format = "{n}", .Next = 9223372036854775807LL}));
  const std::string before = readFile(file_);
  auto r = store->Reserve("a", 1, "");
  ASSERT_FALSE(r);
  EXPECT_TRUE(base::Is(r.error(), ErrInvalidSequence));
  EXPECT_TRUE(r.error().Message().starts_with("invalid sequence: ")) << r.error().Message();
  // Peek only renders the counter and does not advance it, so it still works at the limit.
  EXPECT_EQ(*store->Peek("a"), "9223372036854775807");
  EXPECT_TRUE(store->Audit("a")->empty());
  EXPECT_EQ(readFile(file_), before);

  // The step is 2^62. One number takes the counter from 0 to 2^62, which fits. Two more would span
  // 2^63, one above the largest int64_t, so the multiplication already overflows.
  ASSERT_TRUE(store->Save({.ID = "b", .Format = "{n}", .Step = 1LL << 62, .Next = 0}));
  EXPECT_TRUE(store->Reserve("b", 1, ""));  // ends at 2^62
  EXPECT_FALSE(store->Reserve("b", 2, ""));  // would end at 2^64
  EXPECT_EQ(*store->Peek("b"), "4611686018427387904");
}

TEST_F(StoreTest, FailedWriteRollsBack) {
  auto store = open();
  ASSERT_TRUE(store->Save({.ID = "m", .Format = "{n}", .Start = 1, .Next = 5, .Reset = "monthly"}));
  ASSERT_TRUE(store->Reserve("m", 2, ""));  // 5, 6
  const std::string before = readFile(file_);

  // The folder becomes a file, so the next write cannot create anything.
  const fs::path data = file_.parent_path();
  fs::remove_all(data);
  writeFile(data, "not a folder");

  auto r = store->Reserve("m", 3, "");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("create sequence directory: ")) << r.error().Message();
  // The failed call had taken 7, 8 and 9. The counter returns to 7, and its three audit entries
  // are removed, leaving those for 5 and 6.
  EXPECT_EQ(store->Get("m")->Next, 7);
  EXPECT_EQ(store->Audit("m")->size(), 2u);

  // In a new month the reset stays but the numbers go back.
  now_ = at("2026-04-02T00:00:00Z");
  ASSERT_FALSE(store->Reserve("m", 3, ""));
  // Reserve notes the value to return to after applying the reset, so the rollback goes to 1, the
  // April start, and not to 7.
  EXPECT_EQ(store->Get("m")->Next, 1);
  EXPECT_EQ(store->Get("m")->LastReset, "2026-04");
  EXPECT_EQ(store->Audit("m")->size(), 2u);

  // Save and Delete keep their change in memory.
  EXPECT_FALSE(store->Save({.ID = "x"}));
  EXPECT_TRUE(store->Get("x"));
  EXPECT_FALSE(store->Delete("x"));
  EXPECT_FALSE(store->Get("x"));

  // Once the folder is back, numbering continues where it was.
  fs::remove(data);
  // The writer creates the missing folder again by itself.
  auto again = store->Reserve("m", 1, "");
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->front(), "1");
  (void)before;
}

TEST_F(StoreTest, FolderThatCannotBeMade) {
  // Stores opened while nothing is there; then a file takes the place of the
  // folder, or of its parent.
  const fs::path plain = dir_ / "plain";
  // In the first case the parent exists as a plain file, so looking at it succeeds and creating
  // the folder fails. In the second the parent lies below a plain file, so the look itself fails
  // with a cause other than absence and is reported as stat.
  struct Case {
    fs::path file;
    std::string want;
  } cases[] = {
      {plain / "sequences.json",
       "create sequence directory: mkdir " + plain.string() + ": not a directory"},
      {plain / "sub" / "sequences.json",
       "create sequence directory: stat " + (plain / "sub").string() + ": not a directory"},
  };
  std::vector<std::unique_ptr<Store>> stores;
  for (const auto& c : cases) {
    auto opened = NewStore(c.file);
    ASSERT_TRUE(opened) << opened.error().Message();
    stores.push_back(std::move(opened->store));
  }
  writeFile(plain, "x");
  for (std::size_t i = 0; i < stores.size(); ++i) {
    SCOPED_TRACE(cases[i].file.string());
    auto saved = stores[i]->Save({.ID = "a", .Format = "{n}"});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().Message(), cases[i].want);
  }
}

TEST_F(StoreTest, OpeningFiles) {
  fs::create_directories(file_.parent_path());
  // A definition that fails validation is dropped without a notice; in the mixed case b goes
  // because of its format, while a is kept with its id trimmed.
  struct Case {
    const char* name;
    const char* content;
    std::vector<std::string> ids;
  } cases[] = {
      {"empty array", "[]", {}},
      {"null", "null", {}},
      {"invalid id dropped", "[{\"id\":\"-bad\"}]", {}},
      {"nulls skipped, normalised",
       "[null,{\"id\":\" a \",\"unknown\":1},{\"id\":\"b\",\"format\":\"{n:5}\"}]", {"a"}},
      {"later duplicate wins", "[{\"id\":\"a\",\"name\":\"one\"},{\"id\":\"a\",\"name\":\"two\"}]",
       {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(file_, c.content);
    auto opened = NewStore(file_);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->notice);
    std::vector<std::string> ids;
    for (const auto& d : opened->store->List()) ids.push_back(d.ID);
    EXPECT_EQ(ids, c.ids);
  }
  // Reads the file left by the last case above, so the duplicate case must stay at the end of the
  // table.
  auto dup = NewStore(file_);
  EXPECT_EQ(dup->store->Get("a")->Name, "two");
  writeFile(file_, "[{\"id\":\" a \"}]");
  auto trimmed = NewStore(file_);
  // An empty name becomes the trimmed id, and a missing format gets the default.
  EXPECT_EQ(trimmed->store->Get("a")->Name, "a");
  EXPECT_EQ(trimmed->store->Get("a")->Format, "{n:0000}");
}

TEST_F(StoreTest, CorruptFileQuarantined) {
  fs::create_directories(file_.parent_path());
  // Broken syntax, a wrong outer type, a wrong element type, a text where a number belongs and an
  // empty file each fail the whole reading. An empty file is thus not the same as an empty array.
  for (const char* content : {"{", "{}", "[1]", "[{\"id\":\"a\",\"start\":\"1\"}]", ""}) {
    SCOPED_TRACE(content);
    writeFile(file_, content);
    // An earlier quarantined file is already there, to show that the rename replaces it.
    writeFile(file_.string() + ".corrupt", "older");
    auto opened = NewStore(file_);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(opened->notice);
    EXPECT_EQ(opened->notice->Message(),
              "sequences file was corrupt and has been moved to sequences.json.corrupt");
    EXPECT_TRUE(opened->store->List().empty());
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(readFile(file_.string() + ".corrupt"), content);
  }
}

TEST_F(StoreTest, OpeningFailures) {
  // A folder where the file should be cannot be read.
  fs::create_directories(file_);
  auto r = NewStore(file_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("read sequences: ")) << r.error().Message();
  fs::remove(file_);

  // A corrupt file whose quarantine name is a non-empty folder cannot be moved.
  writeFile(file_, "{");
  // A plain file cannot be renamed over a folder. Opening then fails instead of returning an empty
  // store whose next save would overwrite the unread content.
  fs::create_directories(file_.string() + ".corrupt/x");
  auto q = NewStore(file_);
  ASSERT_FALSE(q);
  EXPECT_TRUE(q.error().Message().starts_with(
      "sequences file is corrupt and could not be quarantined: "))
      << q.error().Message();
}

TEST_F(StoreTest, ConcurrentReservationsAreConsecutive) {
  auto store = open();
  ASSERT_TRUE(store->Save({.ID = "a", .Format = "{n}"}));
  constexpr int kThreads = 4;
  constexpr int kCalls = 10;
  // Sized before the threads start. Each thread appends only to its own element, and the results
  // are read after the joins, so no lock is needed.
  std::vector<std::vector<std::vector<std::string>>> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      for (int c = 0; c < kCalls; ++c) got[i].push_back(store->Reserve("a", 3, "t").value());
    });
  }
  for (auto& t : threads) t.join();
  std::set<int64_t> all;
  for (const auto& calls : got) {
    for (const auto& texts : calls) {
      const int64_t first = std::stoll(texts[0]);
      for (int k = 0; k < 3; ++k) {
        // Reserve holds the store's lock for the whole call, so the three numbers of one call are
        // never mixed with another thread's.
        EXPECT_EQ(std::stoll(texts[k]), first + k);
        all.insert(first + k);
      }
    }
  }
  // 4 threads with 10 calls of 3 make 120 distinct numbers; with 119 as the largest, counting from
  // 0, there is neither a gap nor a duplicate.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kCalls * 3));
  EXPECT_EQ(*all.rbegin(), kThreads * kCalls * 3 - 1);
}

}  // namespace
}  // namespace folivant::sequence
