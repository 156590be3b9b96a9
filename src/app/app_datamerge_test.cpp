// The data-merge and numbering operations on the scripted shell: records by
// index, number reservation, the folder dialog, the batch slot (a later batch
// cancels an earlier one, which may not clear the later one's entry), the
// batch events, and the scrubbing of a source's secrets from errors.
// Generation is the real pipeline; a gate can hold records of a chosen output
// folder so that batches overlap deterministically.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "app/app.h"
#include "app/bindings.h"
#include "base/bytes.h"
#include "base/files.h"
#include "base/json_value.h"
#include "exportjob/export_outcome.h"
#include "exportjob/render_options.h"
#include "pdf/service/service.h"
#include "pdf/service/generator.h"
#include "platform/shell/fake_shell.h"
#include "sequence/sequence.h"
#include "template/repository.h"
#include "template/template.h"

namespace folivant::app {
namespace {

namespace fs = std::filesystem;
using platform::shell::FakeAnswer;
using platform::shell::FakeShell;
using platform::shell::Happening;

// Upper bound for the waits on events and on the gate, and the App's shutdown wait. Waits on a
// condition return as soon as it holds, so a passing run does not spend this time.
constexpr auto kWait = std::chrono::seconds(60);

// Binary mode keeps "\n" as one byte on every platform. The temporary stream closes at the end of
// the statement, so the data is out before the caller passes the path on.
void writeFile(const fs::path& p, std::string_view data) { std::ofstream(p, std::ios::binary) << data; }

ExportOptions withSequence(std::string id, std::string exportPath = "") {
  ExportOptions o;
  o.SequenceID = std::move(id);
  o.ExportPath = std::move(exportPath);
  return o;
}

// The boundary may put a general message in front of the real one, so tests that care about the
// reason read the first cause. An error without causes answers its own text.
std::string causeOf(const base::Error& e) { return e.Causes().empty() ? e.Message() : e.Causes()[0].Message(); }

// ---- free pieces ------------------------------------------------------------------

TEST(DataMergeRecords, SequenceDataReplacesTheRecordsOwnAndLeavesItUnchanged) {
  // The record's own "sequence" is a string, so the merge has to replace a value of another kind,
  // not just overwrite an entry inside a map.
  base::Record r{{"name", base::Value(std::string("Ann"))}, {"sequence", base::Value(std::string("mine"))}};
  base::Record merged = mergeSequenceData(r, sequenceData("INV-0007"));
  // Checked after the merge: the source record must still hold "mine", because the merge answers a
  // new record.
  EXPECT_EQ(r.at("sequence"), base::Value(std::string("mine")));
  ASSERT_EQ(merged.at("sequence").kind(), base::Value::Kind::Map);
  EXPECT_EQ(merged.at("sequence").AsMap().at("number"), base::Value(std::string("INV-0007")));
  EXPECT_EQ(merged.at("sequence").AsMap().size(), 1u);
  EXPECT_EQ(merged.at("name"), r.at("name"));
}

TEST(DataMergeRecords, BatchOptionsFromJSON) {
  struct Case {
    const char* json;
    const char* error;  // "" when accepted
    BatchExportOptions want;
  };
  // A null document, a missing member and a null member all leave the defaults. A negative
  // concurrency passes through here as it is. 2.5, the string "2" and 1e300 are refused alike,
  // since none of them is an integer that fits.
  const Case cases[] = {
      {"null", "", {}},
      {"{}", "", {}},
      {R"({"mode":"merged","outputDir":"/o","filenamePattern":"{{name}}","mergedFilename":"All","concurrency":2})", "",
       {"merged", "/o", "{{name}}", "All", 2}},
      {R"({"mode":null,"concurrency":null})", "", {}},
      {R"({"concurrency":-3})", "", {.Concurrency = -3}},
      {R"({"concurrency":2.5})", "batch option concurrency must be an integer", {}},
      {R"({"concurrency":"2"})", "batch option concurrency must be an integer", {}},
      {R"({"concurrency":1e300})", "batch option concurrency must be an integer", {}},
      {R"({"outputDir":5})", "batch option outputDir must be a string", {}},
      {"[]", "batch options must be an object", {}},
  };
  for (const Case& c : cases) {
    auto j = base::ParseJson(c.json, 1 << 20);
    ASSERT_TRUE(j) << c.json;
    auto o = BatchExportOptionsFromJSON(*j);
    if (*c.error == '\0') {
      ASSERT_TRUE(o) << c.json << ": " << o.error().Message();
      EXPECT_EQ(*o, c.want) << c.json;
    } else {
      ASSERT_FALSE(o) << c.json;
      EXPECT_EQ(o.error().Message(), c.error);
      // The class matters as much as the text: a malformed option must reach the interface as the
      // caller's mistake, not as an internal error.
      EXPECT_EQ(classifyBoundaryError(o.error()).Code, "invalid_input");
    }
  }
}

// Scrubbing rewrites the text of an error but must keep what the boundary classifies it by. The
// password stays the same for all rows, while each row sets its own connection string.
TEST(DataMergeRecords, SecretsLeaveNoTraceAndTheClassStays) {
  datasource::SourceConfig cfg;
  cfg.password = "p@ss word";
  struct Case {
    base::Error err;
    std::string dsn;
    std::string wantText;
    std::string wantCode;
  };
  // The rows cover the ways a secret can show up: the password as typed, the password
  // percent-encoded ("p@ss word" as "p%40ss%20word"), the whole connection string, and only a
  // piece of it ("Secret-77" out of "host=h Secret-77"), which a search for the full string would
  // miss. The wrapped sentinels check that the code survives, such as a deadline that still
  // answers "operation_timed_out".
  const Case cases[] = {
      {base::Error("connection failed: auth for p@ss word refused"), "",
       "connection failed: auth for [REDACTED] refused", "internal_error"},
      {base::Error("bad url postgres://u:p%40ss%20word@h/d"), "", "bad url postgres://u:[REDACTED]@h/d",
       "internal_error"},
      {base::Errorf("%w: cannot parse %s", datasource::ErrInvalidSourceConfig, "mysql://u:x@h"), "mysql://u:x@h",
       "invalid data source configuration: cannot parse [REDACTED]", "invalid_input"},
      {base::Error("connection failed: missing \"=\" after \"Secret-77\" in connection info string"),
       "host=h Secret-77", "connection failed: missing \"=\" after \"[REDACTED]\" in connection info string",
       "internal_error"},
      {base::Errorf("run query: %w (p@ss word)", base::ErrDeadlineExceeded), "", "run query: context deadline exceeded ([REDACTED])",
       "operation_timed_out"},
      {errInvalidInput("p@ss word is wrong"), "", "[REDACTED] is wrong", "invalid_input"},
  };
  for (const Case& c : cases) {
    cfg.dsn = c.dsn;
    base::Error out = withoutSourceSecrets(c.err, cfg);
    EXPECT_EQ(out.Message(), c.wantText);
    EXPECT_EQ(classifyBoundaryError(out).Code, c.wantCode) << c.wantText;
    // The causes are kept for classification, so they need the same scrubbing: a clean top message
    // over a cause with the password would still give it away to whoever logs the chain.
    for (const base::Error& cause : out.Causes()) {
      EXPECT_EQ(cause.Message().find("p@ss"), std::string::npos) << cause.Message();
      EXPECT_EQ(cause.Message().find("Secret-77"), std::string::npos) << cause.Message();
    }
  }
  // Without a secret in it the error is handed back itself.
  base::Error plain = base::Errorf("%w: nothing secret", datasource::ErrInvalidSourceConfig);
  EXPECT_TRUE(withoutSourceSecrets(plain, cfg).SameAs(plain));
  EXPECT_TRUE(withoutSourceSecrets(plain, datasource::SourceConfig{}).SameAs(plain));
}

// ---- the App ------------------------------------------------------------------------

// The real pipeline, except that records written into a held folder wait
// at the gate until the folder is released.
struct Gate {
  // Guards `held` and `entered`. The one condition variable serves both directions: generators
  // announce an arrival, tests announce a release, which is why both sides use notify_all and a
  // predicate.
  std::mutex mu;
  std::condition_variable cv;
  std::set<std::string> held;
  // Entries are added and never removed, so a name here means that a record has reached the gate
  // at some time, not that one is waiting now.
  std::multiset<std::string> entered;  // folder names of records that reached the gate
  // Atomic because the generator reads it without taking `mu`.
  std::atomic<int> failing{0};         // > 0: every generation fails
};

// Wraps the real generator and delays or fails only the staged path that batches use; the other
// two calls go straight through. The gate is borrowed and has to outlive the service that owns
// this object.
class GatedGenerator final : public pdf::Generator {
 public:
  GatedGenerator(const pdf::GeneratorParts& parts, Gate* gate) : real_(parts), gate_(gate) {}
  base::Result<std::string> Generate(const tmpl::Template& t, const base::Record* r, exportjob::RenderOptions o) override {
    return real_.Generate(t, r, o);
  }
  base::Result<exportjob::ExportOutcome> GenerateStaged(const base::Context& ctx, base::StagingFiles& staging, const tmpl::Template& t,
                                        const base::Record* r, const exportjob::RenderOptions& o,
                                        const pdf::ExportRun& run) override {
    // Tested before the gate, so a failing record neither shows up in `entered` nor waits for a
    // release.
    if (gate_->failing > 0) return base::Unexpected(base::Error("renderer exploded"));
    // Records are told apart by the last component of the output folder only: a batch into
    // root/"a" is held under the name "a".
    const std::string folder = staging.dir().filename().string();
    {
      std::unique_lock<std::mutex> lock(gate_->mu);
      // The arrival is recorded before the wait and under the same lock, so a test that sees the
      // name knows the record has started. Waiting gives the lock up, which lets records of other
      // folders pass meanwhile.
      gate_->entered.insert(folder);
      gate_->cv.notify_all();
      // The wait does not look at the context: a cancelled batch stays here until its folder is
      // released. That lets a test cancel first and release afterwards, in a fixed order.
      gate_->cv.wait(lock, [&] { return !gate_->held.contains(folder); });
    }
    return real_.GenerateStaged(ctx, staging, t, r, o, run);
  }
  base::Result<std::string> GeneratePagePreview(const tmpl::Template& t, const base::Record* r, int p, int w,
                                                int h) override {
    return real_.GeneratePagePreview(t, r, p, w, h);
  }

 private:
  pdf::PipelineGenerator real_;
  Gate* gate_;
};

// Each test gets a started App on a scripted shell and its own temporary folder, with a template
// "t1", a CSV source of three rows and a sequence "inv" whose next number is INV-0001.
class DataMergeAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::MakeTempDir(fs::temp_directory_path(), "app-datamerge-*");
    ASSERT_TRUE(dir.has_value());
    root_ = *dir;
    fs::create_directories(root_ / "config");
    AppOptions o;
    o.Shell = shell_;
    o.Logger = applog::New(logs_, false, 100);
    o.ConfigDir = root_ / "config";
    o.TempDir = root_;
    o.ShutdownWait = kWait;
    // Replaces only the generator inside an otherwise real PDF service. Both lambdas capture the
    // fixture, so the service must not be used after the fixture's gate is gone.
    o.Services.PDF = [this]() -> base::Result<std::unique_ptr<pdf::Service>> {
      return pdf::NewService(
          {.Generator = [this](const pdf::GeneratorParts& parts) { return std::make_unique<GatedGenerator>(parts, &gate_); }});
    };
    app_ = std::make_unique<App>(std::move(o));
    app_->startup(base::Context::Background());
    // Startup work may still be running when `startup` returns; the template is stored only after
    // the repository has been announced as ready.
    ASSERT_TRUE(shell_->WaitForEvent("templates:ready", 1, kWait));
    storeTemplate("t1", "Offer");
    csv3_ = csv("rows3.csv", 3);
    // The format pads to four digits, so counting from 1 gives INV-0001, INV-0002 and so on; the
    // tests read the counter's state from these texts.
    auto seq = app_->datamerge().SaveSequence(sequence::Definition{.ID = "inv", .Format = "INV-{n:0000}", .Start = 1});
    ASSERT_TRUE(seq) << seq.error().Message();
  }
  void TearDown() override {
    {
      // Opens the gate for whatever a failed test left waiting, before the shutdown. The change is
      // made under the lock so that a generator between its check and its sleep cannot miss it.
      std::lock_guard<std::mutex> lock(gate_.mu);
      gate_.held.clear();
    }
    gate_.cv.notify_all();
    // Also runs after a test that has already shut the App down, so a second shutdown has to be
    // harmless.
    app_->shutdown(app_->ctx());
    // The App must go here and not with the members: `gate_` is declared after `app_` and would be
    // destroyed first, while the generator still points to it.
    app_.reset();
    std::error_code ec;
    // The error-code overload keeps a failed clean-up from throwing out of the teardown.
    fs::remove_all(root_, ec);
  }
  void storeTemplate(std::string id, std::string name) {
    tmpl::Template t = tmpl::NewTemplateFor(id, name, "invoice", "en");
    models::Page& page = t.AddPage();
    models::Element e = models::NewElement("text", "e1");
    // Uses a column of the source and the issued number. A batch run without a sequence therefore
    // has one placeholder that no record can fill, which the warnings test relies on.
    e.Content = "{{name}} {{sequence.number}}";
    e.Position = {20, 20};
    e.Size = {150, 14};
    e.Style.FontFamily = "DejaVu Sans";
    e.Style.FontSize = 12;
    page.Elements = {e};
    auto repo = app_->core().requireTemplateRepo();
    ASSERT_TRUE(repo);
    ASSERT_TRUE((*repo)->SaveDirect(&t));
  }
  // Rows count from 1: three rows give Row1,1 to Row3,3. With zero rows only the header is
  // written, which is the source without records that several tests need.
  datasource::SourceConfig csv(const std::string& name, int rows) {
    std::string text = "name,amount\n";
    for (int i = 1; i <= rows; ++i) text += "Row" + std::to_string(i) + "," + std::to_string(i) + "\n";
    writeFile(root_ / name, text);
    datasource::SourceConfig c;
    c.type = "csv";
    c.path = (root_ / name).string();
    return c;
  }
  // Answers the payloads in the order the events were sent. An event without data counts as an
  // empty text, so the size is the number of events.
  std::vector<std::string> payloads(std::string_view event) const {
    std::vector<std::string> out;
    for (const Happening& h : shell_->Happenings()) {
      if (h.kind == Happening::Kind::Event && h.Name == event) out.push_back(h.Payload.value_or(""));
    }
    return out;
  }
  // Call it before the batch starts; a record that has already passed the gate is not stopped any
  // more.
  void hold(const std::string& folder) {
    std::lock_guard<std::mutex> lock(gate_.mu);
    gate_.held.insert(folder);
  }
  void release(const std::string& folder) {
    {
      std::lock_guard<std::mutex> lock(gate_.mu);
      gate_.held.erase(folder);
    }
    gate_.cv.notify_all();
  }
  // Works whether the record arrives before or after the call, since arrivals stay in `entered`.
  void waitEntered(const std::string& folder) {
    std::unique_lock<std::mutex> lock(gate_.mu);
    ASSERT_TRUE(gate_.cv.wait_for(lock, kWait, [&] { return gate_.entered.contains(folder); })) << folder;
  }
  // One record at a time makes the cancel tests exact: while the first record waits at the gate,
  // no second one has started, so a cancelled batch ends with exactly one success.
  BatchExportOptions into(const std::string& folder) {
    return BatchExportOptions{.OutputDir = (root_ / folder).string(), .Concurrency = 1};
  }
  // Shows the next number without using it up. On failure it answers the error text, so a failed
  // comparison prints the reason.
  std::string peek() {
    auto p = app_->datamerge().PeekSequence("inv");
    return p ? *p : p.error().Message();
  }

  fs::path root_;
  std::ostringstream logs_;
  std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
  std::unique_ptr<App> app_;
  Gate gate_;
  datasource::SourceConfig csv3_;
};

TEST_F(DataMergeAppTest, RecordAtPicksTheFirstRowOutsideTheRowsAndMaps) {
  // The dotted target builds a nested map: the column "name" ends up as "name" inside "customer".
  datasource::FieldMapping mapping{{"name", "customer.name"}};
  struct Case {
    int64_t index;
    const char* name;
  };
  // Valid indexes for three rows are 0 to 2. Anything below or above, down to the smallest 64-bit
  // value, falls back to the first row instead of failing.
  for (const Case& c : {Case{-1, "Row1"}, Case{0, "Row1"}, Case{2, "Row3"}, Case{3, "Row1"}, Case{99, "Row1"},
                        Case{INT64_MIN, "Row1"}}) {
    auto r = app_->datamerge().recordAt(app_->ctx(), csv3_, mapping, c.index);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->at("customer").AsMap().at("name"), base::Value(std::string(c.name))) << c.index;
  }
  auto empty = app_->datamerge().recordAt(app_->ctx(), csv("empty.csv", 0), {}, 0);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "data source has no records");
  EXPECT_EQ(classifyBoundaryError(empty.error()).Code, "invalid_input");
  // A finished context is the source layer's answer, unchanged.
  auto done = base::WithCancel(app_->ctx());
  done.cancel();
  auto cancelled = app_->datamerge().recordAt(done.ctx, csv3_, {}, 0);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(base::Is(cancelled.error(), base::ErrCanceled));
}

TEST_F(DataMergeAppTest, NumbersAreReservedInOneStepOnlyWithASequence) {
  // An empty id and one of spaces both mean that no numbering was asked for, which is a success
  // with no numbers.
  for (const char* id : {"", "   "}) {
    auto none = app_->datamerge().reserveSequenceNumbers(5, "x", withSequence(id));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
  }
  auto zero = app_->datamerge().reserveSequenceNumbers(0, "x", withSequence("inv"));
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->empty());
  // Asking for zero numbers must not move the counter.
  EXPECT_EQ(peek(), "INV-0001");

  // The spaces around the id are ignored when the sequence is looked up.
  auto three = app_->datamerge().reserveSequenceNumbers(3, "batch: Offer", withSequence(" inv "));
  ASSERT_TRUE(three) << three.error().Message();
  EXPECT_EQ(*three, (std::vector<std::string>{"INV-0001", "INV-0002", "INV-0003"}));
  auto audit = app_->datamerge().GetSequenceAudit("inv");
  ASSERT_TRUE(audit);
  ASSERT_EQ(audit->size(), 3u);
  for (const auto& e : *audit) {
    EXPECT_EQ(e.Context, "batch: Offer");
    // The same time on all three entries shows that the numbers came from a single reservation,
    // not from three separate ones.
    EXPECT_EQ(e.IssuedAt, audit->front().IssuedAt);
  }

  auto missing = app_->datamerge().reserveSequenceNumbers(2, "x", withSequence("nope"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(classifyBoundaryError(missing.error()).Code, "not_found");
  EXPECT_TRUE(causeOf(missing.error()).starts_with("allocate document numbers: ")) << causeOf(missing.error());
}

TEST_F(DataMergeAppTest, FolderDialogRetriesOnceAndTreatsCloseAsNoAnswer) {
  shell_->QueueAnswer(FakeAnswer::Failure("The parameter is incorrect."));
  shell_->QueueAnswer(FakeAnswer::Label("/chosen"));
  auto chosen = app_->datamerge().openDirectoryDialog("Pick");
  ASSERT_TRUE(chosen) << chosen.error().Message();
  EXPECT_EQ(*chosen, "/chosen");

  // The retry happens once only, so a second failure of the same kind is handed to the caller.
  shell_->QueueAnswer(FakeAnswer::Failure("The parameter is incorrect."));
  shell_->QueueAnswer(FakeAnswer::Failure("The parameter is incorrect."));
  auto twice = app_->datamerge().openDirectoryDialog("Pick");
  ASSERT_FALSE(twice);  // the second answer counts

  shell_->QueueAnswer(FakeAnswer::Failure("display gone"));
  auto other = app_->datamerge().openDirectoryDialog("Pick");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(), "display gone");

  auto closed = app_->datamerge().openDirectoryDialog("Pick");  // nothing queued: the user closed it
  ASSERT_TRUE(closed) << closed.error().Message();
  EXPECT_EQ(*closed, "");

  int folders = 0;
  for (const Happening& h : shell_->Happenings()) {
    if (h.kind != Happening::Kind::FolderDialog) continue;
    ++folders;
    EXPECT_EQ(h.File.Title, "Pick");
    // No dialog window is open in this test, so the dialogs attach to the main window.
    EXPECT_EQ(h.File.Parent, "main");
  }
  // Two calls for the retried success, two for the repeated failure, one for "display gone", which
  // is not retried, and one for the closed dialog: 2 + 2 + 1 + 1 = 6.
  EXPECT_EQ(folders, 6);
}

TEST_F(DataMergeAppTest, CancelledFolderDialogEndsTheBatchQuietly) {
  // Both the batch folder and the export path hold only spaces, which counts as no folder, so the
  // user is asked. No answer is queued, which the shell reports as a closed dialog.
  auto r = app_->datamerge().BatchExport("t1", csv3_, {}, BatchExportOptions{.OutputDir = "  "},
                             withSequence("inv", " "));
  ASSERT_TRUE(r) << r.error().Message();
  // A cancel is a success without a result, which keeps it apart from a failure. The folder is
  // settled before any number is reserved or event sent, as the next checks show.
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(peek(), "INV-0001");
  for (const Happening& h : shell_->Happenings()) {
    EXPECT_FALSE(h.kind == Happening::Kind::Event && h.Name.starts_with("batch:")) << h.Name;
  }
}

TEST_F(DataMergeAppTest, BatchNumbersRecordsInOrderAndReportsDone) {
  // Neither "out" nor "deep" exists yet; the batch creates the whole path.
  auto r = app_->datamerge().BatchExport("t1", csv3_, {}, BatchExportOptions{.OutputDir = (root_ / "out" / "deep").string()},
                             withSequence("inv"));
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_TRUE(r->has_value());
  const BatchExportResult& res = **r;
  EXPECT_EQ(res.Succeeded, 3);
  EXPECT_FALSE(res.Cancelled);
  ASSERT_EQ(res.Files.size(), 3u);
  // Full access for the owner, read and enter for everybody else (octal 755).
  EXPECT_EQ(fs::status(root_ / "out" / "deep").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                fs::perms::others_exec);
  EXPECT_EQ(peek(), "INV-0004");
  EXPECT_EQ(payloads("batch:progress").size(), 3u);
  // The event carries the very result the caller gets, so windows that only listen see the same
  // counts and files.
  EXPECT_EQ(payloads("batch:done"), std::vector<std::string>{BatchExportResultJSON(res)});
}

TEST_F(DataMergeAppTest, EngineFailureSendsTheBoundaryMessageAndKeepsTheNumbers) {
  gate_.failing = 1;
  auto r = app_->datamerge().BatchExport("t1", csv3_, {}, BatchExportOptions{.Mode = "merged", .OutputDir = (root_ / "m").string()},
                             withSequence("inv"));
  ASSERT_FALSE(r);
  EXPECT_EQ(classifyBoundaryError(r.error()).Code, "internal_error");
  // The payload is a JSON text, hence the inner quotes. It holds the boundary's general message;
  // "renderer exploded" does not reach the windows.
  EXPECT_EQ(payloads("batch:error"), std::vector<std::string>{R"("The operation could not be completed.")"});
  EXPECT_TRUE(payloads("batch:done").empty());
  EXPECT_EQ(peek(), "INV-0004");  // reserved numbers stay used
}

TEST_F(DataMergeAppTest, TheAnswerCarriesTheBatchWarnings) {
  // Without a sequence no record has "sequence.number": one warning for the
  // whole batch, in the answer and in "batch:done".
  auto ok = app_->datamerge().BatchExport("t1", csv3_, {}, into("w"), {});
  ASSERT_TRUE(ok && ok->has_value());
  const std::vector<std::string> warned{
      "field sequence.number: no record has it, so its placeholders are printed as written"};
  EXPECT_EQ((*ok)->Warnings, warned);
  EXPECT_EQ((*ok)->Succeeded, 3);
  EXPECT_TRUE((*ok)->Error.empty());
  const base::Json done = base::ParseJson(payloads("batch:done").at(0), 1 << 20).value();
  EXPECT_EQ(done.at("warnings"), base::Json(warned));
  // An empty error is left out of the JSON altogether instead of being sent as an empty text.
  EXPECT_FALSE(done.contains("error"));
}

TEST_F(DataMergeAppTest, ALaterBatchCancelsTheEarlierWhichLeavesTheLaterInTheSlot) {
  hold("a");
  hold("b");
  // Each is written by its own thread and read only after that thread is joined, so they need no
  // lock. The outer optional tells a call that never finished from one that answered.
  std::optional<base::Result<std::optional<BatchExportResult>>> first, second;
  std::thread ta([&] { first = app_->datamerge().BatchExport("t1", csv3_, {}, into("a"), {}); });
  waitEntered("a");
  std::thread tb([&] { second = app_->datamerge().BatchExport("t1", csv3_, {}, into("b"), {}); });
  waitEntered("b");  // b holds the slot and has cancelled a

  release("a");  // a finishes its one started record and stops
  ta.join();
  ASSERT_TRUE(first && *first && (*first)->has_value());
  EXPECT_TRUE((**first)->Cancelled);
  EXPECT_EQ((**first)->Succeeded, 1);

  // Had the first batch emptied the slot on its way out, this call would find nothing to cancel
  // and the second batch would finish all three records.
  app_->datamerge().CancelBatchExport();  // still b's entry: a did not clear it
  release("b");
  tb.join();
  ASSERT_TRUE(second && *second && (*second)->has_value());
  EXPECT_TRUE((**second)->Cancelled);
  EXPECT_EQ((**second)->Succeeded, 1);
  // A cancelled batch still ends with "batch:done"; the result inside tells that it was cut short.
  EXPECT_EQ(payloads("batch:done").size(), 2u);

  // The slot is empty now: cancelling touches nothing and a new batch runs whole.
  app_->datamerge().CancelBatchExport();
  auto third = app_->datamerge().BatchExport("t1", csv3_, {}, into("c"), {});
  ASSERT_TRUE(third && third->has_value());
  EXPECT_FALSE((*third)->Cancelled);
  EXPECT_EQ((*third)->Succeeded, 3);
}

TEST_F(DataMergeAppTest, ShutdownCancelsTheRunningBatch) {
  hold("s");
  std::optional<base::Result<std::optional<BatchExportResult>>> r;
  std::thread t([&] { r = app_->datamerge().BatchExport("t1", csv3_, {}, into("s"), {}); });
  waitEntered("s");
  // The first record is still at the gate here, so the cancellation is in place before it can
  // finish. After the release that record completes and the other two never start.
  app_->shutdown(app_->ctx());
  release("s");
  t.join();
  ASSERT_TRUE(r && *r && (*r)->has_value());
  EXPECT_TRUE((**r)->Cancelled);
  EXPECT_EQ((**r)->Succeeded, 1);
}

TEST_F(DataMergeAppTest, SourcesWithoutRowsAndBadFoldersAreInvalidInput) {
  datasource::SourceConfig empty = csv("empty.csv", 0);
  // A regular file where a folder is needed: nothing can be created below it, which makes the
  // output path of the "below a file" case unusable.
  writeFile(root_ / "plain", "x");
  struct Case {
    const char* what;
    // Kept as a function so that each operation runs in the loop, next to its own checks. A null
    // cause means only the error class is compared.
    std::function<base::Error()> run;
    const char* cause;
  };
  const Case cases[] = {
      {"preview", [&] { return app_->datamerge().PreviewMergeRecord("t1", empty, {}, 0).error(); }, "data source has no records"},
      {"single", [&] { return app_->datamerge().ExportSingleRecord("t1", empty, {}, 0, {}).error(); }, "data source has no records"},
      {"batch", [&] { return app_->datamerge().BatchExport("t1", empty, {}, into("e"), {}).error(); }, "data source has no records"},
      {"below a file",
       [&] { return app_->datamerge().BatchExport("t1", csv3_, {}, {.OutputDir = (root_ / "plain" / "x").string()}, {}).error(); },
       "batch output path must be a directory"},
      {"sheets of a csv", [&] { return app_->datamerge().GetExcelSheets(csv3_.path).error(); },
       "excel workbook path must use an allowed extension"},
      {"blank sequence id", [&] { return app_->datamerge().SaveSequence(sequence::Definition{}).error(); }, nullptr},
  };
  for (const Case& c : cases) {
    base::Error e = c.run();
    EXPECT_EQ(classifyBoundaryError(e).Code, "invalid_input") << c.what;
    if (c.cause != nullptr) {
      EXPECT_EQ(causeOf(e), c.cause) << c.what;
    }
  }
  // These batches were refused before they began, so they answer the caller only; "batch:error"
  // belongs to a batch that fails while running.
  EXPECT_TRUE(payloads("batch:error").empty());
  EXPECT_EQ(classifyBoundaryError(app_->datamerge().PeekSequence("nope").error()).Code, "not_found");
  EXPECT_EQ(classifyBoundaryError(app_->datamerge().GetTemplateFields("nope").error()).Code, "not_found");
}

TEST_F(DataMergeAppTest, MergePreviewFitsTheFixedBox) {
  // An index of -1 is outside the rows and so previews the first one.
  auto url = app_->datamerge().PreviewMergeRecord("t1", csv3_, {}, -1);
  ASSERT_TRUE(url) << url.error().Message();
  const std::string prefix = "data:image/png;base64,";
  ASSERT_TRUE(url->starts_with(prefix));
  auto png = base::Base64Decode(url->substr(prefix.size()));
  ASSERT_TRUE(png);
  // A PNG starts with an 8-byte signature, then the header chunk's length and type at 4 bytes
  // each. Width sits at offset 16 and height at 20, so more than 24 bytes are needed to read both.
  ASSERT_GT(png->size(), 24u);
  // PNG numbers are big-endian. Each char goes through uint8_t first, because a signed char of
  // 0x80 or more would otherwise fill the upper bits. The bytes 00 00 04 6B give 4 * 256 + 107 =
  // 1131.
  auto be32 = [&](std::size_t at) {
    return (uint32_t(uint8_t((*png)[at])) << 24) | (uint32_t(uint8_t((*png)[at + 1])) << 16) |
           (uint32_t(uint8_t((*png)[at + 2])) << 8) | uint32_t(uint8_t((*png)[at + 3]));
  };
  EXPECT_EQ(be32(16), 800u);
  EXPECT_EQ(be32(20), 1131u);
}

// The App starts although two services fail to, and each operation that needs one must say so
// through the boundary instead of touching a missing service.
TEST(DataMergeServices, GuardsAnswerServiceUnavailable) {
  auto dir = base::MakeTempDir(fs::temp_directory_path(), "app-datamerge-down-*");
  ASSERT_TRUE(dir);
  AppOptions o;
  o.Shell = std::make_shared<FakeShell>();
  std::ostringstream logs;
  o.Logger = applog::New(logs, false, 100);
  o.ConfigDir = *dir;
  o.TempDir = *dir;
  o.Services.Sequences = [](const fs::path&, std::optional<base::Error>*)
      -> base::Result<std::unique_ptr<sequence::Store>> { return base::Unexpected(base::Error("down")); };
  o.Services.PDF = []() -> base::Result<std::unique_ptr<pdf::Service>> { return base::Unexpected(base::Error("down")); };
  App a(std::move(o));
  a.startup(base::Context::Background());
  struct Case {
    const char* what;
    base::Error err;
    const char* cause;
  };
  // The template "t" and the empty source do not exist, so a check of the service that came after
  // looking them up would answer another class. The reservation asks for two numbers with an id,
  // since zero numbers or a blank id would succeed without any.
  const Case cases[] = {
      {"peek", a.datamerge().PeekSequence("x").error(), "Document numbering"},
      {"list", a.datamerge().GetSequences().error(), "Document numbering"},
      {"reserve", a.datamerge().reserveSequenceNumbers(2, "c", withSequence("x")).error(), "Document numbering"},
      {"preview", a.datamerge().PreviewMergeRecord("t", {}, {}, 0).error(), "The PDF engine"},
      {"batch", a.datamerge().BatchExport("t", {}, {}, {}, {}).error(), "The PDF engine"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classifyBoundaryError(c.err).Code, "service_unavailable") << c.what;
    // The cause starts with the name of the missing service, which shows that the right guard
    // answered: the numbering store for the first three, the PDF engine for the last two.
    EXPECT_TRUE(causeOf(c.err).starts_with(c.cause)) << c.what << ": " << causeOf(c.err);
  }
  a.shutdown(a.ctx());
  std::error_code ec;
  fs::remove_all(*dir, ec);
}

}  // namespace
}  // namespace folivant::app
