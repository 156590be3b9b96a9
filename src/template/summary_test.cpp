/*
 * Checks the reading of summaries and the persistent index against real files in a scratch
 * directory. The ReadSummary tests write a template file and compare the summary or the exact
 * error message, with the byte limits tried at their edges. The SummaryIndexTest tests drive a
 * Repository through saves, deletions and listings, then look at both the returned list and the
 * index file. Since that file is written at the end of a listing, they list before they inspect
 * it, and reopen the repository when the index in memory has to give way to the one on disk.
 */
#include "template/summary.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <sstream>

#include "applog/applog.h"
#include "base/files.h"
#include "base/json_value.h"
#include "template/package_test_util.h"
#include "template/repository.h"
#include "template/template_json.h"

namespace folivant::tmpl {
namespace {

namespace fs = std::filesystem;
using namespace testutil;

// A failed ASSERT returns from this helper only; the calling test is marked failed but runs on.
void writeText(const fs::path& p, std::string_view bytes) { ASSERT_TRUE(base::WriteFileAtomic(p, bytes)); }

// Starts from the one-page template of the test utilities, whose name "Offer"
// TrustsSizeAndModificationTime relies on.
Template makeTemplate(const std::string& id, const std::string& category = "invoice", bool builtin = false) {
  Template t = OnePage();
  t.ID = id;
  t.Category = category;
  t.Builtin = builtin;
  return t;
}

TEST(ReadSummary, MatchesSummarizeOfTheParsedFile) {
  ScratchDir dir;
  Template t = makeTemplate("s1");
  t.Metadata.Description = "desc \"quoted\" \u00e9";
  t.Metadata.Tags = {"a", "b"};
  // Set so that the test can show both ways of making a summary leave it out.
  t.Metadata.Thumbnail = "data:image/png;base64,AAAA";
  t.Metadata.QuickStart = "billing";
  t.BuiltinRev = 3;
  // Together with the page from makeTemplate this gives the page count of 2 expected below.
  t.AddPage();
  writeText(dir / "s1.json", TemplateJSON(t, true));
  auto s = readSummary(dir / "s1.json");
  ASSERT_TRUE(s) << s.error().Message();
  // Comparing the JSON forms covers all the written fields at once and shows the differing text on
  // failure.
  EXPECT_EQ(SummaryJSON(*s), SummaryJSON(summarize(t)));
  EXPECT_EQ(s->PageCount, 2);
  EXPECT_TRUE(s->Metadata.Thumbnail.empty());
}

TEST(ReadSummary, Cases) {
  const std::string settings = R"("settings":{"page_size":"A5","orientation":"landscape"})";
  // The defaults describe the usual readable row, so a row gives only its text, its error and what
  // differs from id "x", name "N" and no pages.
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: readable
    int64_t pages = 0;
    std::string id = "x";
    std::string summaryName = "N";
  };
  // In "pages counted" the five elements are an object, an array, a string, a number and null; the
  // "]}" inside a string must not close anything. In "id too long" the 65,536 letters and two
  // quotes make 65,538 raw bytes, two over the limit. "truncated file" ends inside the pages
  // array, so the end of the file is reported rather than a JSON error.
  const std::vector<Case> cases = {
      {"empty pages", R"({"id":"x","name":"N","category":"invoice","pages":[]})", ""},
      {"pages counted", R"( {"pages":[{"a":[1,{"b":"]}"}]},[],"s",3,null],"id":"x","name":"N","category":"invoice"})",
       "", 5},
      {"later duplicate wins", R"({"id":"y","name":"N","category":"invoice","pages":[],"id":"x"})", ""},
      {"null text leaves field", R"({"id":"x","name":"N","category":"invoice","pages":[],"name":null})", ""},
      {"other fields read past", R"({"zz":{"q":[1,2,"}"]},"id":"x","name":"N","category":"invoice","n":-1.5e3,"pages":[],"t":true})", ""},
      {"nothing after the top-level brace is read", R"({"id":"x","name":"N","category":"invoice","pages":[]} garbage [[[)", ""},
      {"settings", "{\"id\":\"x\",\"name\":\"N\",\"category\":\"invoice\",\"pages\":[]," + settings + "}", ""},
      {"pages null", R"({"id":"x","name":"N","category":"invoice","pages":null})", "template summary: pages is not an array"},
      {"pages missing", R"({"id":"x","name":"N","category":"invoice"})", "template summary: required fields are missing"},
      {"metadata null", R"({"id":"x","name":"N","category":"invoice","pages":[],"metadata":null})",
       "template summary: metadata is not an object"},
      {"unknown category", R"({"id":"x","name":"N","category":"Invoice","pages":[]})",
       "template summary: required fields are missing"},
      {"empty name", R"({"id":"x","name":"","category":"invoice","pages":[]})", "template summary: required fields are missing"},
      {"not an object", R"([])", "template summary: expected object"},
      {"empty file", "  ", "template summary: expected object"},
      {"field name expected", R"({1:2})", "template summary: expected field name"},
      {"colon expected", R"({"id" "x"})", "template summary: expected colon after \"id\""},
      {"delimiter expected", R"({"id":"x" "name":"N"})", "template summary: expected field delimiter"},
      {"pages delimiter", R"({"pages":[1 2]})", "template summary: invalid pages delimiter"},
      {"mismatched", R"({"pages":[{]}]})", "template summary: mismatched JSON delimiter"},
      {"metadata field", R"({"metadata":{1}})", "template summary: invalid metadata field"},
      {"metadata colon", R"({"metadata":{"a" 1}})", "template summary: expected metadata colon"},
      {"metadata delimiter", R"({"metadata":{"a":1 "b":2}})", "template summary: invalid metadata delimiter"},
      {"id too long", "{\"id\":\"" + std::string(kMaxSummaryFieldBytes, 'i') + "\"}",
       "template summary field exceeds 65536 bytes"},
      {"truncated file", R"({"id":"x","pages":[)", "unexpected EOF"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(dir / "t.json", c.text);
    auto s = readSummary(dir / "t.json");
    // A row that expects an error checks the message only and skips the field checks, as there is
    // no summary to look at.
    if (!c.error.empty()) {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ(s->ID, c.id);
    EXPECT_EQ(s->Name, c.summaryName);
    EXPECT_EQ(s->PageCount, c.pages);
  }
  auto missing = readSummary(dir / "missing.json");
  ASSERT_FALSE(missing);
  // The open error has to keep its identity, so that callers can tell a missing file from a bad
  // one.
  EXPECT_TRUE(base::Is(missing.error(), base::ErrNotExist));
}

TEST(ReadSummary, FieldLimitsAtTheEdge) {
  ScratchDir dir;
  // The raw JSON of a bounded field (quotes included) may be 65,536 bytes.
  std::string author(kMaxSummaryFieldBytes - 2, 'a');
  // 65,534 letters and two quotes are exactly 65,536 raw bytes, the largest value accepted.
  writeText(dir / "t.json", R"({"id":"x","name":"N","category":"invoice","pages":[],"metadata":{"author":")" +
                                author + "\"}}");
  auto s = readSummary(dir / "t.json");
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->Metadata.Author, author);
  // One letter more makes 65,537 bytes, and the whole read fails: an author is not cut as a name
  // or description is.
  writeText(dir / "t.json", R"({"id":"x","name":"N","category":"invoice","pages":[],"metadata":{"author":")" +
                                author + "a\"}}");
  s = readSummary(dir / "t.json");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "template summary field exceeds 65536 bytes");
  // Thumbnails of any size are streamed past.
  writeText(dir / "t.json", R"({"id":"x","name":"N","category":"invoice","pages":[],"metadata":{"thumbnail":")" +
                                std::string(3 << 20, 'T') + "\"}}");
  // The thumbnail has 3,145,728 letters, 48 times the field limit, yet the read succeeds because
  // its value is not kept.
  EXPECT_TRUE(readSummary(dir / "t.json"));
}

TEST(ReadSummary, LongNameAndDescriptionAreCutAtACharacterBoundary) {
  ScratchDir dir;
  // The two bytes of the accented letter lie at offsets 65,535 and 65,536, across the limit.
  // Keeping only the first would leave broken UTF-8, so the cut falls before the letter and 65,535
  // bytes remain.
  std::string description = std::string(65535, 'a') + "\u00e9" + std::string(10000, 'b');
  // Single-byte letters only, so here the cut falls exactly on the limit and just "zzz" is lost.
  std::string name = std::string(65536, 'n') + "zzz";
  Template t = makeTemplate("long");
  t.Metadata.Description = description;
  t.Name = name;
  writeText(dir / "t.json", TemplateJSON(t, true));
  auto s = readSummary(dir / "t.json");
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->Metadata.Description, std::string(65535, 'a'));
  EXPECT_EQ(s->Name, std::string(65536, 'n'));

  // Escapes count by their decoded bytes.
  std::string escaped;
  // 70,000 escapes of six characters are 420,000 raw bytes but decode to 140,000. The cut at
  // 65,536 decoded bytes keeps 32,768 whole letters.
  for (int i = 0; i < 70000; ++i) escaped += "\\u00e9";
  writeText(dir / "t.json", R"({"id":"x","name":")" + escaped + R"(","category":"invoice","pages":[]})");
  s = readSummary(dir / "t.json");
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->Name.size(), 65536u);
  EXPECT_TRUE(s->Name.starts_with("\u00e9\u00e9"));
  // Far below the limit, this checks the decoding alone: the surrogate pair becomes one character,
  // and the lone surrogate becomes U+FFFD instead of failing the read.
  writeText(dir / "t.json", R"({"id":"x","name":"a\ud83d\ude00\n\ud800","category":"invoice","pages":[]})");
  s = readSummary(dir / "t.json");
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->Name, "a\U0001F600\n\uFFFD");
}

// Each test gets its own directory and repository, so no index is carried from one test to
// another.
class SummaryIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }
  // Calling it again in a test replaces the repository by a new one on the same directory. What
  // the old one held only in memory is gone, and the index comes from the disk.
  void open() {
    auto r = NewRepository(dir.path() / "templates", Fonts());
    ASSERT_TRUE(r) << r.error().Message();
    repo = std::move(*r);
  }
  fs::path base() const { return dir.path() / "templates"; }
  fs::path indexFile() const { return base() / kSummaryIndexFile; }
  // Returns "category/id" strings in the order of the listing, so a comparison checks the order
  // too. A failed listing is recorded as a test failure and gives an empty result.
  std::vector<std::string> ids(std::string_view category = "") {
    auto list = repo->ListSummaries(category);
    EXPECT_TRUE(list) << list.error().Message();
    std::vector<std::string> out;
    if (list) {
      for (const Summary& s : *list) out.push_back(s.Category + "/" + s.ID);
    }
    return out;
  }
  void save(Template t) {
    auto st = repo->Save(&t);
    ASSERT_TRUE(st) << st.error().Message();
  }
  // Reads the file on disk, not the repository's memory, so it shows only what a listing has
  // already written. The limit 1 << 24 is 16,777,216, the same number as kMaxSummaryIndexBytes.
  base::Json index() {
    auto text = base::ReadFile(indexFile());
    EXPECT_TRUE(text);
    auto j = base::ParseJson(text ? *text : "", 1 << 24);
    EXPECT_TRUE(j);
    return j ? *j : base::Json();
  }

  // Members are destroyed in reverse order, so the repository goes before the directory it works
  // in.
  ScratchDir dir;
  std::unique_ptr<Repository> repo;
};

TEST_F(SummaryIndexTest, WritesTheIndexAndLeavesOutBadFiles) {
  save(makeTemplate("b"));
  save(makeTemplate("a"));
  save(makeTemplate("l1", "letter"));
  Template builtin = makeTemplate("bi", "form", true);
  ASSERT_TRUE(repo->SaveDirect(&builtin));
  // Four files that must not be listed, each for its own reason: an extension in capitals, a
  // category other than its directory, an id other than its file name, and pages that are null.
  writeText(base() / "invoice" / "x.JSON", TemplateJSON(makeTemplate("x"), true));
  writeText(base() / "invoice" / "y.json", TemplateJSON(makeTemplate("y", "letter"), true));
  writeText(base() / "invoice" / "z.json", TemplateJSON(makeTemplate("other"), true));
  writeText(base() / "invoice" / "n.json", R"({"id":"n","name":"N","category":"invoice","pages":null})");

  // invoice/a comes before invoice/b although it was saved second.
  EXPECT_EQ(ids(), (std::vector<std::string>{"form/bi", "invoice/a", "invoice/b", "letter/l1"}));
  struct ::stat st;
  ASSERT_EQ(::stat(indexFile().c_str(), &st), 0);
  // The mask keeps the permission and special bits and drops the file type.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::string text = *base::ReadFile(indexFile());
  EXPECT_EQ(text.find('\n'), std::string::npos);
  base::Json j = index();
  EXPECT_EQ(j["version"], 1);
  std::vector<std::string> keys;
  for (auto it = j["entries"].begin(); it != j["entries"].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"invoice/a", "invoice/b", "letter/l1"}));  // no built-in
  EXPECT_EQ(ids("letter"), std::vector<std::string>{"letter/l1"});
  // An unknown category is an empty list, not an error: ids() would record a failed listing.
  EXPECT_TRUE(ids("nope").empty());
}

TEST_F(SummaryIndexTest, TrustsSizeAndModificationTime) {
  save(makeTemplate("a"));
  // This listing writes the index to disk, where the repository opened later finds it.
  ASSERT_EQ(ids().size(), 1u);
  fs::path f = base() / "invoice" / "a.json";
  struct ::stat before;
  ASSERT_EQ(::stat(f.c_str(), &before), 0);
  // Replaced outside the program with the same size and time: the old summary.
  std::string text = *base::ReadFile(f);
  std::string renamed = text;
  // Both quoted names have seven characters, so the size of the file does not change.
  renamed.replace(renamed.find("\"Offer\""), 7, "\"Other\"");
  writeText(f, renamed);
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  // The rewrite gave the file a new modification time; putting the old one back leaves nothing by
  // which the index could notice the change.
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  open();  // the index from the disk
  auto list = repo->ListSummaries("");
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[0].Name, "Offer");
  // Another time: read again.
  times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
  // A single nanosecond is enough, which also shows that times are kept exactly. The remainder
  // above keeps the value below 1,000,000,000, as utimensat requires: 999,999,999 would become 0.
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  list = repo->ListSummaries("");
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[0].Name, "Other");
}

TEST_F(SummaryIndexTest, BadIndexFilesAreIgnoredAndReplaced) {
  save(makeTemplate("a"));
  // The first two make the whole file unusable. The third is a valid index file with one invalid
  // entry, so only that entry is dropped.
  const std::string bad[] = {
      R"({"version":2,"entries":{}})",
      "not json",
      R"({"version":1,"entries":{"invoice/a":{"size":-1,"modified":5,"summary":{}}}})",
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    writeText(indexFile(), text);
    // The running repository would not look at the changed file; only a new one loads it. The
    // listing then reads the template itself and writes a good index.
    open();
    EXPECT_EQ(ids(), std::vector<std::string>{"invoice/a"});
    EXPECT_EQ(index()["version"], 1);
    EXPECT_TRUE(index()["entries"].contains("invoice/a"));
  }
  // A link in the index's place is never followed, and is replaced.
  writeText(dir / "elsewhere.json", R"({"version":1,"entries":{}})");
  // create_symlink fails if the name is taken, so the index file has to go first.
  fs::remove(indexFile());
  fs::create_symlink(dir / "elsewhere.json", indexFile());
  open();
  EXPECT_EQ(ids(), std::vector<std::string>{"invoice/a"});
  // The rename replaces the link itself; the file it pointed to keeps its text, as the next line
  // checks.
  EXPECT_FALSE(fs::is_symlink(indexFile()));
  EXPECT_EQ(*base::ReadFile(dir / "elsewhere.json"), R"({"version":1,"entries":{}})");
}

TEST_F(SummaryIndexTest, FailedWriteWarnsAndIsRetried) {
  save(makeTemplate("a"));
  fs::create_directory(indexFile());  // the rename onto it fails
  fs::create_directory(indexFile() / "x");
  std::ostringstream log;
  applog::Configure(log);
  auto list = repo->ListSummaries("");
  // Restored before the first ASSERT, which could leave the test and destroy the local stream
  // while the logger still writes to it.
  applog::Configure(std::cerr);
  ASSERT_TRUE(list) << list.error().Message();
  // The failed write costs only the warning: the template is still listed.
  EXPECT_EQ(list->size(), 1u);
  EXPECT_NE(log.str().find("Could not persist template summary index"), std::string::npos) << log.str();
  fs::remove_all(indexFile());
  ASSERT_TRUE(repo->ListSummaries(""));  // nothing changed since, but still dirty
  EXPECT_TRUE(index()["entries"].contains("invoice/a"));
}

TEST_F(SummaryIndexTest, ListingOneCategoryDropsOnlyItsStaleEntries) {
  save(makeTemplate("a"));
  save(makeTemplate("l", "letter"));
  ASSERT_EQ(ids().size(), 2u);
  fs::remove(base() / "invoice" / "a.json");
  fs::remove(base() / "letter" / "l.json");
  EXPECT_TRUE(ids("invoice").empty());
  auto entries = index()["entries"];
  EXPECT_FALSE(entries.contains("invoice/a"));
  // The letter file is gone as well, but its category was not visited, so its entry stays until a
  // listing covers it.
  EXPECT_TRUE(entries.contains("letter/l"));
  ASSERT_TRUE(repo->Delete("missing").error().Message() == "template not found: missing");
}

TEST_F(SummaryIndexTest, DeleteForgetsAtOnceAndTheFileFollowsAtTheNextListing) {
  save(makeTemplate("a"));
  ASSERT_EQ(ids().size(), 1u);
  ASSERT_TRUE(repo->Delete("a"));
  EXPECT_TRUE(index()["entries"].contains("invoice/a"));  // not written by the delete
  // This listing finds no files, but the delete left the index dirty, so it writes the file
  // without the entry.
  EXPECT_TRUE(ids().empty());
  EXPECT_FALSE(index()["entries"].contains("invoice/a"));
}

}  // namespace
}  // namespace folivant::tmpl
