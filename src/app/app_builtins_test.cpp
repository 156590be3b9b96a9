// Built-in template installation against a small in-memory catalogue, and
// the SVG data URL checks of the import operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "app/app.h"
#include "app/app_imports.h"
#include "base/bytes.h"
#include "base/files.h"
#include "base/fmt.h"
#include "pdf/service/service.h"
#include "platform/shell/fake_shell.h"
#include "template/repository.h"
#include "template/template.h"
#include "template/template_json.h"

namespace folivant::app {
namespace {

namespace fs = std::filesystem;
using platform::shell::FakeShell;

// Runs real App objects over a temporary configuration folder and checks what the built-in
// installation leaves in the store and writes to the log; the last tests check the decoding of SVG
// data URLs and the shortening of reasons. The installation tests build a catalogue from a
// path-to-text map, start an App on it and wait for its background tasks before looking. Apps made
// in one test share the fixture's folder, so a second App sees what the first one stored. Shutting
// one down before starting the next plays a restart.
constexpr auto kWait = std::chrono::seconds(60);

// The %q verbs supply the quotes around the ID, name and locale, so the result is JSON only for
// plain values such as the ones used here. The ID "bi-en-a" gives the name "T bi-en-a".
std::string templateJSON(std::string_view id, std::string_view lang, int rev) {
  return base::Sprintf(
      R"({"id":%q,"name":%q,"category":"invoice","version":"1.1.0","locale":%q,"builtin_rev":%d,)"
      R"("settings":{"page_size":"A4","orientation":"portrait","unit":"mm"},)"
      R"("pages":[{"id":"page-1","order":0,"elements":[]}]})",
      id, std::string("T ") + std::string(id), lang, rev);
}

// A catalogue held in memory: path -> bytes.
using Files = std::map<std::string, std::string>;

std::shared_ptr<const BuiltinTree> memoryTree(const Files& files) {
  BuiltinTree t;
  // Each of the three functions captures its own copy of the map, so the tree stays valid after
  // the caller's map is gone.
  t.ListDir = [files](std::string_view dir) -> base::Result<std::vector<std::string>> {
    std::string prefix = std::string(dir) + "/";
    std::set<std::string> names;
    for (const auto& [path, _] : files) {
      if (!path.starts_with(prefix)) continue;
      std::string rest = path.substr(prefix.size());
      auto slash = rest.find('/');
      // Keeps only the first path component and marks a directory with a trailing slash. Listing
      // "templates/en" turns "templates/en/invoices/a.json" into "invoices/"; the set folds
      // several files of one directory into one name.
      names.insert(slash == std::string::npos ? rest : rest.substr(0, slash + 1));
    }
    // The map holds no directories of their own, so one without files below it counts as not
    // existing.
    if (names.empty()) return base::Unexpected(base::Errorf("open %s: %w", dir, base::ErrNotExist));
    return std::vector<std::string>(names.begin(), names.end());
  };
  t.IsFile = [files](std::string_view p) { return files.contains(std::string(p)); };
  t.ReadFile = [files](std::string_view p) -> base::Result<std::string> {
    auto it = files.find(std::string(p));
    if (it == files.end()) return base::Unexpected(base::Errorf("open %s: %w", p, base::ErrNotExist));
    return it->second;
  };
  return std::make_shared<const BuiltinTree>(std::move(t));
}

// Two entries ("invoices/a.json", "letters/b.json") in "en" and "de", each
// language with IDs of its own.
Files twoLanguages(int revA = 1) {
  Files f;
  for (std::string lang : {"en", "de"}) {
    // Only entry "a" takes the revision from the parameter; "b" stays at 1, which lets a test move
    // one entry and hold the other still.
    f["templates/" + lang + "/invoices/a.json"] = templateJSON("bi-" + lang + "-a", lang, revA);
    f["templates/" + lang + "/letters/b.json"] = templateJSON("bi-" + lang + "-b", lang, 1);
  }
  return f;
}

// One temporary root per test, removed afterwards. Every App built from options() uses it, which
// is what carries the store from one App to the next.
class BuiltinInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::MakeTempDir(fs::temp_directory_path(), "app-builtins-test-*");
    ASSERT_TRUE(dir.has_value());
    root_ = *dir;
    fs::create_directories(root_ / "config" / "Folivant");
  }
  void TearDown() override {
    // With an error code, remove_all reports a failure there instead of throwing out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  AppOptions options(const Files& files) {
    AppOptions o;
    o.Shell = std::make_shared<FakeShell>();
    o.Logger = applog::New(logs_, false, 100);
    o.ConfigDir = root_ / "config";
    o.TempDir = root_;
    o.Services.PDF = []() -> base::Result<std::unique_ptr<pdf::Service>> {
      return std::make_unique<pdf::Service>();
    };
    o.ShutdownWait = kWait;
    o.Builtins = memoryTree(files);
    return o;
  }
  // Starts the App and waits for the start-up installation.
  void start(App& a) {
    // The installation runs as a background task of the startup, so its log lines and stored
    // templates can be relied on only after the wait.
    a.startup(base::Context::Background());
    ASSERT_TRUE(a.awaitBackground(kWait));
  }
  bool logged(std::string_view needle) const { return logs_.str().find(needle) != std::string::npos; }
  static std::vector<std::string> builtinIDs(App& a) {
    auto repo = a.core().requireTemplateRepo();
    EXPECT_TRUE(repo.has_value());
    std::vector<std::string> ids = (*repo)->CachedBuiltinIDs();
    // Sorted so that the comparisons do not depend on the order in which the repository lists its
    // IDs.
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  fs::path root_;
  // The Apps' loggers write into this stream; as a fixture member it outlives the Apps local to a
  // test body.
  std::ostringstream logs_;
};

TEST_F(BuiltinInstallTest, FirstStartWritesAllSecondNoneAndALanguageSwitchReplacesTheLibrary) {
  {
    App a(options(twoLanguages()));
    start(a);
    // The needle is a raw string, so its backslashes are part of the text: the quotes that %q puts
    // around the locale appear escaped in the log.
    EXPECT_TRUE(logged(R"(Built-in template install finished: 2 of 2 written, 0 superseded removed for \"en\")"))
        << logs_.str();
    EXPECT_EQ(builtinIDs(a), (std::vector<std::string>{"bi-en-a", "bi-en-b"}));
    auto t = (*a.core().requireTemplateRepo())->Load("bi-en-a");
    ASSERT_TRUE(t.has_value());
    EXPECT_TRUE(t->Builtin);
    a.shutdown(a.ctx());
  }
  // Emptied so that the searches below cannot match a line of the first run.
  logs_.str("");
  App a(options(twoLanguages()));
  start(a);
  EXPECT_TRUE(logged(R"(0 of 2 written, 0 superseded removed for \"en\")")) << logs_.str();
  // No wait is needed after this call: the installation has finished by the time it returns. The
  // German IDs are all new, so two are written, and the two English ones are missing from the
  // gathered set and are removed.
  ASSERT_TRUE(a.settings().SetLanguage("de").has_value());
  EXPECT_TRUE(logged(R"(2 of 2 written, 2 superseded removed for \"de\")")) << logs_.str();
  EXPECT_EQ(builtinIDs(a), (std::vector<std::string>{"bi-de-a", "bi-de-b"}));
  EXPECT_EQ(a.settings().GetLanguage(), "de");
  a.shutdown(a.ctx());
}

TEST_F(BuiltinInstallTest, IncompleteOrEmptyCatalogueChangesNothing) {
  Files files = twoLanguages();
  // German now lacks an entry that English has, which makes the selection for "de" fail as a whole
  // instead of installing the one file left.
  files.erase("templates/de/invoices/a.json");
  App a(options(files));
  start(a);
  auto before = builtinIDs(a);
  auto r = a.settings().SetLanguage("de");
  ASSERT_FALSE(r.has_value());
  ASSERT_FALSE(r.error().Causes().empty());
  // The selection's error is not the top-level one; SetLanguage returns it as the first cause of
  // its own.
  EXPECT_EQ(r.error().Causes()[0].Message(),
            R"(built-in template catalog for "de" is incomplete: missing templates/de/invoices/a.json)");
  EXPECT_EQ(a.settings().GetLanguage(), "en");
  EXPECT_EQ(builtinIDs(a), before);
  a.shutdown(a.ctx());

  // No English files at all: the selection fails before anything is touched.
  Files noEnglish;
  noEnglish["templates/de/invoices/a.json"] = templateJSON("bi-de-a", "de", 1);
  App b(options(noEnglish));
  auto st = b.templates().installBuiltinTemplates(base::Context::Background());
  ASSERT_FALSE(st.has_value());  // not started: no store yet
  start(b);
  EXPECT_TRUE(logged("Failed to install built-in templates: built-in English template catalog is empty"))
      << logs_.str();
  b.shutdown(b.ctx());
}

TEST_F(BuiltinInstallTest, RevisionsAndUserTemplatesDecideWhatIsWritten) {
  {
    // Stored: "a" at revision 2 (built-in), "b" at revision 1 (built-in);
    // then a user template takes the id of a third catalogue entry.
    Files files = twoLanguages(2);
    // The catalogue has no "c" yet, so the user template saved below under that ID meets no
    // built-in until the second App starts.
    App a(options(files));
    start(a);
    auto repo = *a.core().requireTemplateRepo();
    auto user = tmpl::ParseTemplateJSON(templateJSON("bi-en-c", "en", 1));
    ASSERT_TRUE(user.has_value());
    // This flag alone decides the outcome: the later run finds the ID stored without it and skips
    // the entry before comparing revisions.
    user->Builtin = false;
    user->Name = "Mine";
    ASSERT_TRUE(repo->SaveDirect(&*user).has_value());
    a.shutdown(a.ctx());
  }
  logs_.str("");
  Files files = twoLanguages(1);  // "a" went back to revision 1: the stored 2 stays
  files["templates/en/letters/b.json"] = templateJSON("bi-en-b", "en", 2);  // "b" rose to 2: replaced
  files["templates/en/custom/c.json"] = templateJSON("bi-en-c", "en", 1);
  files["templates/de/custom/c.json"] = templateJSON("bi-de-c", "de", 1);
  App a(options(files));
  start(a);
  // Of three entries, "a" is skipped because 2 is stored against 1, "b" is written because 2 beats
  // 1, and "c" belongs to the user. Nothing is removed, since the IDs of "a" and "b" were both
  // gathered.
  EXPECT_TRUE(logged(R"(1 of 3 written, 0 superseded removed for \"en\")")) << logs_.str();
  EXPECT_TRUE(logged("Skipping builtin template bi-en-c: ID belongs to a user template")) << logs_.str();
  auto repo = *a.core().requireTemplateRepo();
  EXPECT_EQ(repo->Load("bi-en-a")->BuiltinRev, 2);
  EXPECT_EQ(repo->Load("bi-en-b")->BuiltinRev, 2);
  auto mine = repo->Load("bi-en-c");
  ASSERT_TRUE(mine.has_value());
  EXPECT_FALSE(mine->Builtin);
  EXPECT_EQ(mine->Name, "Mine");
  a.shutdown(a.ctx());
}

TEST_F(BuiltinInstallTest, UnreadableEntriesCostOnlyThemselvesAndNothingIsPrunedWithoutInstalls) {
  {
    App a(options(twoLanguages()));
    start(a);
    a.shutdown(a.ctx());
  }
  logs_.str("");
  // Every English file broken: nothing installed, and the stored library
  // is not emptied.
  Files broken = twoLanguages();
  // Neither text parses as a template, so no ID is gathered and the pruning gets an empty set.
  broken["templates/en/invoices/a.json"] = "{not json";
  broken["templates/en/letters/b.json"] = "[]";
  App a(options(broken));
  start(a);
  EXPECT_TRUE(logged("Failed to parse builtin template templates/en/invoices/a.json")) << logs_.str();
  EXPECT_TRUE(logged(R"(0 of 2 written, 0 superseded removed)")) << logs_.str();
  EXPECT_EQ(builtinIDs(a), (std::vector<std::string>{"bi-en-a", "bi-en-b"}));
  // Called directly on a started App, so the store is there and the empty set alone causes the
  // zero.
  EXPECT_EQ(a.templates().pruneSupersededBuiltins({}), 0);
  a.shutdown(a.ctx());
}

TEST_F(BuiltinInstallTest, CancelledInstallationStopsWithoutPruning) {
  App a(options(twoLanguages()));
  start(a);
  base::CancelableContext c = base::WithCancel(base::Context::Background());
  // Cancelled before the call, so the run ends at its first check with the context's error, and
  // both stored templates remain.
  c.cancel();
  auto st = a.templates().installBuiltinTemplates(c.ctx);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(base::Is(st.error(), base::ErrCanceled));
  EXPECT_EQ(builtinIDs(a).size(), 2u);
  a.shutdown(a.ctx());
}

// ---- SVG data URLs ------------------------------------------------------------

TEST(SVGDataURLTest, HeaderPayloadAndLimit) {
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0L1 1"/></svg>)";
  const std::string b64 = base::Base64Encode(svg);
  struct Case {
    std::string url;
    std::string want;  // the decoded SVG, or the refusal's text
    bool ok;
  };
  const std::string notURL = "SVG must be a base64 image data URL";
  // The accepted rows show that the header is matched without regard to case and may carry further
  // parameters, as long as it names SVG and base64. In the row without fill, the payload has seven
  // characters where "<svg>" encodes to eight, the last being "=". The oversized row must report
  // the limit, not bad base64.
  std::vector<Case> cases = {
      {"data:image/svg+xml;base64," + b64, svg, true},
      {"DATA:IMAGE/SVG+XML;charset=utf-8;BASE64," + b64, svg, true},
      {"data:image/svg+xml;utf8," + svg, notURL, false},
      {"data:image/svg+xml," + b64, notURL, false},
      {"data:image/png;base64," + b64, notURL, false},
      {"no comma at all", notURL, false},
      {"data:image/svg+xml;base64,!!!", "SVG data URL contains invalid base64", false},
      {"data:image/svg+xml;base64,PHN2Zz4", "SVG data URL contains invalid base64", false},  // fill missing
      {"data:image/svg+xml;base64," + std::string(kMaxSVGDataURLBase64 + 1, 'A'), "SVG exceeds the 8 MiB import limit",
       false},
  };
  for (const Case& c : cases) {
    auto r = decodeSVGDataURL(c.url);
    // Cut to 60 characters because one of the URLs is longer than the import limit and would flood
    // a failure message.
    SCOPED_TRACE(c.url.substr(0, 60));
    ASSERT_EQ(r.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *r : r.error().Message(), c.want);
  }
  // Exactly at the limit the length passes and the decoding decides.
  auto atLimit = decodeSVGDataURL("data:image/svg+xml;base64," + std::string(kMaxSVGDataURLBase64, 'A'));
  EXPECT_TRUE(atLimit.has_value());
}

TEST(SVGDataURLTest, ReasonsAreCutAt240CodePoints) {
  EXPECT_EQ(clipSVGReason("short"), "short");
  // The boundary case: exactly 240 code points come back whole, without an ellipsis.
  std::string exact(240, 'x');
  EXPECT_EQ(clipSVGReason(exact), exact);
  std::string longer;
  // Two-byte characters tell code points from bytes: the 300 make 600 bytes, and the cut must keep
  // 240 characters, or 480 bytes. The ellipsis comes on top of these, giving 241 code points.
  for (int i = 0; i < 300; ++i) longer += "\u00e9";  // two bytes each
  std::string want;
  for (int i = 0; i < 240; ++i) want += "\u00e9";
  EXPECT_EQ(clipSVGReason(longer), want + "\u2026");
}

}  // namespace
}  // namespace folivant::app
