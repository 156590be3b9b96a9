// The PDF export job, its staging clean-up and promotion, the stage
// throttle, signing-certificate tokens, fonts of imported PDFs and the
// open-path checks. Generation is the real pipeline unless a test swaps in
// a generator that waits for cancellation or fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/bindings.h"
#include "app/internal/imported_fonts_fixtures.h"
#include "app/open_path.h"
#include "app/pdf_export.h"
#include "app/stage_emitter.h"
#include "base/bytes.h"
#include "base/files.h"
#include "base/json_value.h"
#include "document/document.h"
#include "exportjob/export_outcome.h"
#include "exportjob/render_options.h"
#include "fontpkg/builder.h"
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
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::system_clock;

// Tests PDF export from its small helpers up to whole jobs run against a fake shell. The file
// tests work in a temporary folder, while the app tests start a full App, queue answers for its
// dialogs and wait for its events by count. HookedGenerator stands in front of the real pipeline,
// so a test can hold a generation until it is cancelled or make it fail. The flag generating_,
// guarded by mu_ and signalled through cv_, tells the test that the hook was reached. Results are
// read from the recorded events, the log and the files left in the output folder.
constexpr auto kWait = std::chrono::seconds(60);
// readFile gives an empty string for a missing file, so without this font installed the
// imported-font test starts from empty font data.
constexpr const char* kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// A file that cannot be opened reads as an empty string, so compare the result with the expected
// content.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stream is a temporary that closes at the end of the statement, so the content is in the file
// before the next step. An existing file is overwritten.
void writeFile(const fs::path& p, std::string_view data) {
  std::ofstream(p, std::ios::binary) << data;
}

// Sets both access and modification time. With link set, the time of the symbolic link itself is
// changed and its target keeps its own.
void setMTime(const fs::path& p, system_clock::time_point t, bool link = false) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  struct timespec ts[2];
  // Splits nanoseconds into seconds and the rest: 1'500'000'000 becomes 1 s and 500'000'000 ns.
  // This holds for times after the epoch, as a negative rest would not be a valid tv_nsec.
  ts[0].tv_sec = ts[1].tv_sec = ns / 1'000'000'000;
  ts[0].tv_nsec = ts[1].tv_nsec = ns % 1'000'000'000;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, link ? AT_SYMLINK_NOFOLLOW : 0), 0) << p;
}

// The prefix is wider than the ones the clean-up knows, so an empty result means that no staging
// file of any kind was left.
std::vector<std::string> stagingNames(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n.starts_with(".folivant-")) out.push_back(n);
  }
  return out;
}

// ---- the stage throttle ---------------------------------------------------------------

TEST(StageEmitter, DropsOnlyRepeatsWithinTheThrottleUnlessTerminal) {
  // The emitter reads its time from this variable, so the cases can move the clock by exact
  // milliseconds without sleeping.
  std::chrono::steady_clock::time_point now{};
  std::vector<std::string> sent;
  throttledStageEmitter em([&](const std::string& p) { sent.push_back(p); }, "completed", [&] { return now; });
  struct Case {
    int advanceMs;
    const char* stage;
    bool sent;
  };
  // The advances add up to 0, 50, 99 and 100 ms. The attempt at 99 ms is dropped and the one at
  // 100 ms is sent, which shows that time counts from the last emission and not from the last
  // attempt.
  const Case cases[] = {
      {0, "rendering", true},  {50, "rendering", false},  // repeat within 100 ms
      {49, "rendering", false}, {1, "rendering", true},   // 100 ms after the last emission
      {0, "securing", true},   {0, "completed", true},    {0, "completed", true},  // terminal never dropped
      {0, "securing", true},  // differs from the last emitted stage
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    now += std::chrono::milliseconds(cases[i].advanceMs);
    EXPECT_EQ(em.Emit(cases[i].stage, cases[i].stage), cases[i].sent) << "case " << i;
  }
  // Six of the eight calls reach the callback; the two missing ones are the repeats at 50 and 99
  // ms.
  EXPECT_EQ(sent, (std::vector<std::string>{"rendering", "rendering", "securing", "completed", "completed", "securing"}));
}

// ---- clean-up and promotion ---------------------------------------------------------------

class ExportFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::MakeTempDir(fs::temp_directory_path(), "export-files-*");
    ASSERT_TRUE(dir.has_value());
    dir_ = *dir;
  }
  void TearDown() override {
    std::error_code ec;
    // One test takes write permission away from the folder, and its entries could not be deleted
    // without getting it back. Errors go to ec, so a failed clean-up does not throw.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(ExportFilesTest, CleanupRemovesOnlyRegularStagingFilesOfAtLeastADay) {
  // The same instant ages the files and is passed to the clean-up, so the first entry is exactly
  // 24 hours old however long the test takes.
  const system_clock::time_point now = system_clock::now();
  struct Entry {
    const char* name;
    system_clock::duration age;
    bool removed;
  };
  // Removal needs both a staging prefix and the age. The 23-hour file stays because of its age,
  // while report.pdf and the "other" file stay at 100 hours because of their names.
  const Entry files[] = {
      {".folivant-cmyk-123.pdf", hours(24), true},  // exactly 24 h
      {".folivant-export-a.pdf", hours(24) + minutes(1), true},
      {".folivant-signed-a.pdf", hours(72), true},
      {".folivant-annotations-a.pdf", hours(30), true},
      {".folivant-secure-x.pdf", hours(23), false},
      {"report.pdf", hours(100), false},
      {".folivant-other-a.pdf", hours(100), false},  // not a staging prefix
  };
  for (const Entry& e : files) {
    writeFile(dir_ / e.name, "x");
    setMTime(dir_ / e.name, now - e.age);
  }
  // This folder and the link below have staging names and are 100 hours old, so only their kind
  // can keep them from being removed.
  fs::create_directory(dir_ / ".folivant-export-old");
  setMTime(dir_ / ".folivant-export-old", now - hours(100));
  fs::create_symlink(dir_ / "report.pdf", dir_ / ".folivant-render-l.pdf");
  // The link itself has to be aged. A fresh link would survive because of its age and prove
  // nothing about links.
  setMTime(dir_ / ".folivant-render-l.pdf", now - hours(100), true);

  ASSERT_TRUE(cleanupStalePDFExportStages(dir_, now));
  for (const Entry& e : files) EXPECT_EQ(fs::exists(dir_ / e.name), !e.removed) << e.name;
  EXPECT_TRUE(fs::is_directory(dir_ / ".folivant-export-old"));
  EXPECT_TRUE(fs::is_symlink(dir_ / ".folivant-render-l.pdf"));
  EXPECT_TRUE(fs::exists(dir_ / "report.pdf"));  // the link's target is untouched
}

TEST_F(ExportFilesTest, CleanupReportsListingAndRemovalFailures) {
  EXPECT_FALSE(cleanupStalePDFExportStages(dir_ / "missing", system_clock::now()));
  // The skip ends the test here, so under root only the failed listing of a missing folder is
  // checked.
  if (::geteuid() == 0) GTEST_SKIP() << "root removes files from read-only folders";
  const system_clock::time_point now = system_clock::now();
  for (const char* n : {".folivant-export-1.pdf", ".folivant-forms-2.pdf"}) {
    writeFile(dir_ / n, "x");
    setMTime(dir_ / n, now - hours(48));
  }
  // Deleting a file needs write permission on its folder. Read and execute remain, so listing and
  // reading the times still work and the failure falls on the removal.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  auto st = cleanupStalePDFExportStages(dir_, now);
  ASSERT_FALSE(st);
  // One line per failure, each naming its file.
  const std::string text = st.error().Message();
  EXPECT_NE(text.find("remove .folivant-export-1.pdf: "), std::string::npos) << text;
  // The line break is expected before the second name only, which also fixes the order of the
  // failures: export-1 comes before forms-2.
  EXPECT_NE(text.find("\nremove .folivant-forms-2.pdf: "), std::string::npos) << text;
}

TEST_F(ExportFilesTest, PromoteReplacesTheTargetOrKeepsTheFinishedFile) {
  writeFile(dir_ / ".folivant-secure-a.pdf", "NEW");
  writeFile(dir_ / "out.pdf", "OLD");
  ASSERT_TRUE(promoteExportFile(dir_ / ".folivant-secure-a.pdf", dir_ / "out.pdf"));
  EXPECT_EQ(readFile(dir_ / "out.pdf"), "NEW");
  // The staged file was moved and not copied, so its old name is gone.
  EXPECT_FALSE(fs::exists(dir_ / ".folivant-secure-a.pdf"));

  // A target that rename cannot replace (a folder with content).
  writeFile(dir_ / ".folivant-secure-b.pdf", "DONE");
  // A file cannot be renamed over a folder, even by root, so unlike the permission test this one
  // needs no skip.
  fs::create_directories(dir_ / "busy.pdf" / "inner");
  auto st = promoteExportFile(dir_ / ".folivant-secure-b.pdf", dir_ / "busy.pdf");
  ASSERT_FALSE(st);
  EXPECT_EQ(readFile(dir_ / ".folivant-secure-b.pdf"), "DONE");
  BoundaryErrorPayload p = classifyBoundaryError(st.error());
  EXPECT_EQ(p.Code, "export_destination_unavailable");
  // The target is named by its file name alone, but the kept file by its full path, so that it can
  // be found.
  EXPECT_EQ(p.Details.at("filename"), "busy.pdf");
  EXPECT_EQ(p.Details.at("kept_at"), (dir_ / ".folivant-secure-b.pdf").string());
  ASSERT_FALSE(st.error().Causes().empty());
  const std::string cause = st.error().Causes()[0].Message();
  // The system's own reason stands between the checked start and end. It is not compared, because
  // its wording depends on the platform.
  EXPECT_TRUE(cause.starts_with("promote completed PDF: ")) << cause;
  EXPECT_TRUE(cause.ends_with("; the finished PDF is kept at " + (dir_ / ".folivant-secure-b.pdf").string())) << cause;
}

// ---- options ------------------------------------------------------------------------------

TEST(ExportOptions, RenderOptionsFromTheExportOptions) {
  // Unset options give the quality "normal", an empty colour mode and no output intent. The rgb
  // case below has no intent either.
  ExportOptions o;
  auto r = renderOptionsFor(o);
  EXPECT_EQ(r.Quality, "normal");
  EXPECT_EQ(r.ColorMode, "");
  EXPECT_FALSE(r.OutputIntent.has_value());

  o = {};
  o.Quality = "high";
  o.EmbedFonts = o.CompressPdf = o.OptimizePdf = true;
  o.ColorMode = "rgb";
  r = renderOptionsFor(o);
  EXPECT_EQ(r.Quality, "high");
  EXPECT_TRUE(r.EmbedFonts && r.Compress && r.Optimize);
  EXPECT_FALSE(r.OutputIntent.has_value());

  // The colour mode is turned to lower case, and CMYK without further fields takes the default
  // output intent.
  o = {};
  o.ColorMode = "CMYK";
  r = renderOptionsFor(o);
  EXPECT_EQ(r.ColorMode, "cmyk");
  EXPECT_EQ(r.OutputIntent, pdf::DefaultOutputIntent());

  // Both values are trimmed. The one condition fills three fields of the intent, while Subtype
  // keeps its default.
  o.OutputIntentCondition = " FOGRA51 ";
  o.OutputIntentProfile = " /p/fogra51.icc ";
  r = renderOptionsFor(o);
  ASSERT_TRUE(r.OutputIntent.has_value());
  EXPECT_EQ(r.OutputIntent->ConditionIdentifier, "FOGRA51");
  EXPECT_EQ(r.OutputIntent->Condition, "FOGRA51");
  EXPECT_EQ(r.OutputIntent->Info, "FOGRA51");
  EXPECT_EQ(r.OutputIntent->ProfilePath, "/p/fogra51.icc");
  EXPECT_EQ(r.OutputIntent->Subtype, pdf::DefaultOutputIntent().Subtype);

  // A profile without a condition keeps the default condition texts.
  o.OutputIntentCondition = "  ";
  r = renderOptionsFor(o);
  ASSERT_TRUE(r.OutputIntent.has_value());
  // A condition of blanks counts as not set, and the profile from the case before is still in use.
  EXPECT_EQ(r.OutputIntent->ConditionIdentifier, pdf::DefaultOutputIntent().ConditionIdentifier);
  EXPECT_EQ(r.OutputIntent->ProfilePath, "/p/fogra51.icc");
}

TEST(ExportOptions, ReadsKnownKeysAndRefusesWrongKindsWithoutEchoingValues) {
  // A key the parser does not know is skipped rather than refused, so a caller may send more than
  // the exporter reads.
  auto o = ExportOptionsFromJSON(base::Json::parse(
      R"({"userPassword":" pw ","allowPrint":true,"sequenceId":"inv","unknown":1,"imageDpi":300})"));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->UserPassword, " pw ");  // untrimmed
  EXPECT_TRUE(o->AllowPrint);
  EXPECT_EQ(o->SequenceID, "inv");
  // nullptr becomes a JSON null, which stands for no options at all; an array, checked last, is
  // refused.
  EXPECT_TRUE(ExportOptionsFromJSON(nullptr));
  auto bad = ExportOptionsFromJSON(base::Json::parse(R"({"ownerPassword":12345678})"));
  ASSERT_FALSE(bad);
  // The text names the key and the kind it needs but leaves out 12345678, because a password of
  // the wrong kind must not show up in an error.
  EXPECT_EQ(bad.error().Message(), "export options: \"ownerPassword\" must be a string");
  EXPECT_FALSE(ExportOptionsFromJSON(base::Json::parse(R"({"allowCopy":"yes"})")));
  EXPECT_FALSE(ExportOptionsFromJSON(base::Json::parse("[1]")));
}

// ---- open paths ------------------------------------------------------------------------------

TEST_F(ExportFilesTest, OpenPathChecks) {
  writeFile(dir_ / "a.PDF", "x");
  writeFile(dir_ / "a.txt", "x");
  fs::create_symlink(dir_ / "a.PDF", dir_ / "link.pdf");
  // The pipe has a .pdf name but is neither a regular file nor a folder, so its refusal shows that
  // the kind of entry is checked and not just the name.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.pdf").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string error;  // "" accepted by validateOpenPath
  };
  // A case with an error text must be refused with exactly that text. The length of 3 keeps the
  // NUL inside the second path, as a plain literal would end after the "a". The .txt file passes
  // here because the limit to folders and PDF files belongs to openFile.
  const Case cases[] = {
      {"  ", "open path is required"},
      {std::string("a\0b", 3), "open path contains invalid characters"},
      {"file:///x.pdf", "open path must be a local file path"},
      {(dir_ / "none.pdf").string(), "open path is invalid"},
      {(dir_ / "link.pdf").string(), "open path must not be a symbolic link"},
      {(dir_ / "pipe.pdf").string(), "open path must be a file or directory"},
      {(dir_ / "a.txt").string(), ""},
      {" " + (dir_ / "a.PDF").string() + " ", ""},
      {dir_.string() + "/./", ""},
  };
  for (const Case& c : cases) {
    auto r = validateOpenPath(c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.path << ": " << r.error().Message();
      // An accepted path comes back absolute and without "/./" parts, which also shows that the
      // blanks in front were trimmed.
      EXPECT_EQ((*r)[0], '/');
      EXPECT_EQ(r->find("/./"), std::string::npos);
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error().Message(), c.error);
      EXPECT_EQ(classifyBoundaryError(r.error()).Code, "invalid_input");
    }
  }
  // Only folders and PDF files reach the handler.
  auto txt = openFile((dir_ / "a.txt").string());
  ASSERT_FALSE(txt);
  EXPECT_EQ(txt.error().Message(), "open path must be a folder or a PDF file");
  // A relative path becomes absolute.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  auto rel = validateOpenPath("a.PDF");
  // The working folder belongs to the whole process and is restored before rel is checked. A
  // failed ASSERT would otherwise leave later tests in a folder that TearDown deletes.
  ASSERT_EQ(::chdir(cwd), 0);
  ASSERT_TRUE(rel);
  EXPECT_EQ(*rel, (dir_ / "a.PDF").string());
}

// ---- the App ------------------------------------------------------------------------------

// A generator that runs the real pipeline unless a hook takes the call.
class HookedGenerator final : public pdf::Generator {
 public:
  // Told the call's context and a file it staged.
  using Hook = std::function<std::optional<base::Status>(const base::Context&, const fs::path&)>;
  // Stores pointers to the fixture's hook and counter, so a test can set or clear the hook long
  // after the app has created its generator. Both must outlive the generator.
  HookedGenerator(const pdf::GeneratorParts& parts, Hook* hook, std::atomic<int>* calls)
      : real_(parts), hook_(hook), calls_(calls) {}
  // Goes straight to the pipeline; neither the hook nor the counter sees this call.
  base::Result<std::string> Generate(const tmpl::Template& t, const base::Record* r,
                                     exportjob::RenderOptions o) override {
    return real_.Generate(t, r, o);
  }
  // Counts the call and then lets a set hook decide. A failed status ends the generation with that
  // error, while no status or a successful one goes on to the real pipeline.
  base::Result<exportjob::ExportOutcome> GenerateStaged(const base::Context& ctx, base::StagingFiles& staging, const tmpl::Template& t,
                                        const base::Record* r, const exportjob::RenderOptions& o,
                                        const pdf::ExportRun& run) override {
    ++*calls_;
    if (*hook_) {
      // Created through the job's own staging files and under a staging name, so the tests can
      // check that a job which ends early leaves nothing behind.
      FV_ASSIGN_OR_RETURN(fs::path out, staging.createClosed(".folivant-render-*.pdf"));
      if (auto st = (*hook_)(ctx, out)) {
        if (!*st) return base::Unexpected(st->error());
      }
    }
    return real_.GenerateStaged(ctx, staging, t, r, o, run);
  }
  base::Result<std::string> GeneratePagePreview(const tmpl::Template& t, const base::Record* r, int p, int w,
                                                int h) override {
    return real_.GeneratePagePreview(t, r, p, w, h);
  }

 private:
  pdf::PipelineGenerator real_;
  // Read anew in each staged generation and not guarded by a lock, so change the hook only while
  // no generation runs.
  Hook* hook_;
  std::atomic<int>* calls_;
};

// Elements start at x 20 and are 14 high, so two of them at y 20 and 40 do not overlap: the first
// ends at 34.
models::Element textElement(std::string id, std::string family, double y) {
  models::Element e = models::NewElement("text", id);
  e.Content = "Text " + e.ID;
  e.Position = {20, y};
  e.Size = {150, 14};
  e.Style.FontFamily = std::move(family);
  e.Style.FontSize = 14;
  return e;
}

// Starts a complete App for each test, with its configuration and output below root_, its log in a
// string and a fake shell that records events and dialogs.
class ExportAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::MakeTempDir(fs::temp_directory_path(), "app-export-*");
    ASSERT_TRUE(dir.has_value());
    root_ = *dir;
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "out");
    AppOptions o;
    // The shell is handed over here and not earlier, so LateCancelTest can put its own in place
    // from its constructor.
    o.Shell = shell_;
    o.Logger = applog::New(logs_, false, 100);
    o.ConfigDir = root_ / "config";
    o.TempDir = root_;
    o.ShutdownWait = kWait;
    // Only the generator is replaced. The service around it is the real one and supplies the parts
    // the pipeline is built from.
    o.Services.PDF = [this]() -> base::Result<std::unique_ptr<pdf::Service>> {
      return pdf::NewService({.Generator = [this](const pdf::GeneratorParts& parts) {
        return std::make_unique<HookedGenerator>(parts, &hook_, &generated_);
      }});
    };
    app_ = std::make_unique<App>(std::move(o));
    app_->startup(base::Context::Background());
    // The tests use the template repository at once, so they must not start before the app reports
    // its templates ready.
    ASSERT_TRUE(shell_->WaitForEvent("templates:ready", 1, kWait));
  }
  void TearDown() override {
    // The app is stopped while the hook, the log and the folder still exist, because a job that is
    // still running may use all of them.
    app_->shutdown(app_->ctx());
    app_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Stores a one-page template (unvalidated, so a blank name is possible).
  void storeTemplate(std::string id, std::string name, std::vector<models::Element> elements = {}) {
    tmpl::Template t = tmpl::NewTemplateFor(id, name, "invoice", "en");
    models::Page& page = t.AddPage();
    // Without elements the page gets one text in DejaVu Sans, so a template stored here is not
    // empty.
    page.Elements = elements.empty() ? std::vector<models::Element>{textElement("e1", "DejaVu Sans", 20)} : elements;
    auto repo = app_->core().requireTemplateRepo();
    ASSERT_TRUE(repo);
    ASSERT_TRUE((*repo)->SaveDirect(&t));
  }
  // Keeps the order of emission. An event without a payload is listed as an empty string, so the
  // size is still the number of events.
  std::vector<std::string> payloads(std::string_view event) const {
    std::vector<std::string> out;
    for (const Happening& h : shell_->Happenings()) {
      if (h.kind == Happening::Kind::Event && h.Name == event) out.push_back(h.Payload.value_or(""));
    }
    return out;
  }
  std::vector<Happening> saveDialogs() const {
    std::vector<Happening> out;
    for (const Happening& h : shell_->Happenings()) {
      if (h.kind == Happening::Kind::SaveDialog) out.push_back(h);
    }
    return out;
  }
  // An error that went through boundary() has the original text in its first cause; one without
  // causes gives its own message.
  static std::string causeOf(const base::Error& e) {
    return e.Causes().empty() ? e.Message() : e.Causes()[0].Message();
  }
  // Waits until the generator hook holds a running generation.
  void waitForGeneration() {
    // The condition also covers a hook that ran before the wait began, so its signal cannot be
    // missed. The flag is not reset, so this serves one held generation in a test.
    std::unique_lock<std::mutex> lock(mu_);
    ASSERT_TRUE(cv_.wait_for(lock, kWait, [&] { return generating_; }));
  }

  fs::path root_;
  // Declared before app_ and so destroyed after it, since the app's logger writes into this
  // stream.
  std::ostringstream logs_;
  std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
  std::unique_ptr<App> app_;
  // Empty by default, in which case the real pipeline runs.
  HookedGenerator::Hook hook_;
  // Atomic because a started job generates while the test's own thread goes on.
  std::atomic<int> generated_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  bool generating_ = false;
};

TEST_F(ExportAppTest, SynchronousExportProposesTheNameAndCancelsQuietly) {
  storeTemplate("t-named", "Invoice");
  storeTemplate("t-blank", "");
  shell_->QueueAnswer(FakeAnswer::Cancel());
  // A cancelled dialog is a success with an empty path, not an error. The export path given here
  // serves as the folder in which the dialog starts.
  auto cancelled = app_->pdfExport().ExportPDF("t-blank", {}, ExportOptions{.ExportPath = "/start"});
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, "");
  shell_->QueueAnswer(FakeAnswer::Label((root_ / "out" / "inv.pdf").string()));
  auto done = app_->pdfExport().ExportPDF("t-named", {}, {});
  ASSERT_TRUE(done) << done.error().Message();
  EXPECT_EQ(*done, (root_ / "out" / "inv.pdf").string());
  auto dialogs = saveDialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  // A blank template name falls back to "document"; otherwise the proposed name is the template's
  // name plus ".pdf".
  EXPECT_EQ(dialogs[0].File.DefaultFilename, "document.pdf");
  EXPECT_EQ(dialogs[0].File.DefaultDirectory, "/start");
  EXPECT_EQ(dialogs[0].File.Title, "");
  EXPECT_EQ(dialogs[1].File.DefaultFilename, "Invoice.pdf");
  EXPECT_TRUE(payloads("pdf-export:progress").empty());  // the synchronous form reports no stages
  // A PDF file begins with these five characters, so the real pipeline has written the target.
  EXPECT_EQ(readFile(*done).substr(0, 5), "%PDF-");
  EXPECT_TRUE(stagingNames(root_ / "out").empty());
}

TEST_F(ExportAppTest, CancelledJobCompletesOnceWithTheSlotAlreadyFree) {
  storeTemplate("t1", "Invoice");
  // Tells the test that the generation has started and then waits for the cancellation, whose own
  // error it returns. If none comes within kWait it fails with "not cancelled", so the test cannot
  // hang.
  hook_ = [this](const base::Context& ctx, const fs::path&) -> std::optional<base::Status> {
    {
      std::lock_guard<std::mutex> lock(mu_);
      generating_ = true;
    }
    cv_.notify_all();
    ctx.WaitFor(kWait);
    return base::Status(base::Unexpected(ctx.Err().value_or(base::Error("not cancelled"))));
  };
  const fs::path target = root_ / "out" / "Invoice.pdf";
  // The old content lets the test prove that a cancelled job does not touch an existing target.
  writeFile(target, "OLD");
  shell_->QueueAnswer(FakeAnswer::Label(target.string()));
  auto id = app_->pdfExport().StartPDFExport("t1", {}, {});
  ASSERT_TRUE(id) << id.error().Message();
  waitForGeneration();

  // A wrong id is refused and leaves the running job alone, which can still be cancelled with its
  // own id afterwards.
  auto wrong = app_->pdfExport().CancelPDFExport("nope");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(causeOf(wrong.error()), "no matching PDF export is running");
  ASSERT_TRUE(app_->pdfExport().CancelPDFExport(*id));
  ASSERT_TRUE(shell_->WaitForEvent("pdf-export:completed", 1, kWait));
  // The whole payload is compared, so a path or an error code added to a cancelled job would fail
  // here.
  EXPECT_EQ(payloads("pdf-export:completed"),
            std::vector<std::string>{R"({"job_id":")" + *id + R"(","cancelled":true})"});
  std::vector<std::string> stages;
  for (const std::string& p : payloads("pdf-export:progress")) stages.push_back(base::Json::parse(p)["stage"]);
  // The stage was reported before the hook held the job. Nothing follows it, not even "completed",
  // which is left to the event of that name.
  EXPECT_EQ(stages, std::vector<std::string>{"rendering"});
  EXPECT_EQ(readFile(target), "OLD");
  EXPECT_TRUE(stagingNames(root_ / "out").empty());
  // The slot is free: the same id no longer matches and a new export starts.
  EXPECT_FALSE(app_->pdfExport().CancelPDFExport(*id));
  // Changed only after the first job has reported its end. The next export then runs through the
  // real pipeline and writes the file.
  hook_ = {};
  shell_->QueueAnswer(FakeAnswer::Label(target.string()));
  auto next = app_->pdfExport().StartPDFExport("t1", {}, {});
  ASSERT_TRUE(next) << next.error().Message();
  // The first job's event is still recorded, so the second one is awaited as number 2.
  ASSERT_TRUE(shell_->WaitForEvent("pdf-export:completed", 2, kWait));
  EXPECT_EQ(readFile(target).substr(0, 5), "%PDF-");
}

TEST_F(ExportAppTest, SecondExportIsRefusedAfterItsDialogAndNumber) {
  storeTemplate("t1", "Invoice");
  auto seq = app_->core().requireSequences();
  ASSERT_TRUE(seq);
  // Numbers start at 1 and are padded to four digits, so the first one drawn is INV-0001.
  ASSERT_TRUE((*seq)->Save({.ID = "inv", .Format = "INV-{n:0000}", .Start = 1}));
  hook_ = [this](const base::Context& ctx, const fs::path&) -> std::optional<base::Status> {
    {
      std::lock_guard<std::mutex> lock(mu_);
      generating_ = true;
    }
    cv_.notify_all();
    ctx.WaitFor(kWait);
    return base::Status(base::Unexpected(ctx.Err().value_or(base::Error("not cancelled"))));
  };
  shell_->QueueAnswer(FakeAnswer::Label((root_ / "out" / "a.pdf").string()));
  auto first = app_->pdfExport().StartPDFExport("t1", {}, {});
  ASSERT_TRUE(first);
  waitForGeneration();
  shell_->QueueAnswer(FakeAnswer::Label((root_ / "out" / "b.pdf").string()));
  // The sequence id is given with blanks around it and is still found, because it is trimmed.
  auto second = app_->pdfExport().StartPDFExport("t1", {}, ExportOptions{.SequenceID = " inv "});
  ASSERT_FALSE(second);
  EXPECT_EQ(causeOf(second.error()), "a PDF export is already running");
  EXPECT_EQ(saveDialogs().size(), 2u);
  // The refused export had already drawn INV-0001, so the next number is INV-0002. A refusal does
  // not give the number back.
  EXPECT_EQ((*seq)->Peek("inv").value_or(""), "INV-0002");
  // Ends the held job, so that the shutdown in TearDown need not wait for it. The single completed
  // event shows that the refused export reports none.
  ASSERT_TRUE(app_->pdfExport().CancelPDFExport(*first));
  ASSERT_TRUE(shell_->WaitForEvent("pdf-export:completed", 1, kWait));
  EXPECT_EQ(payloads("pdf-export:completed").size(), 1u);
}

TEST_F(ExportAppTest, FailedJobReportsTheClassifiedErrorAndKeepsTheOldTarget) {
  storeTemplate("t1", "Invoice");
  // Writes into the staged file before failing, so there is partial output that the job has to
  // clean away.
  hook_ = [](const base::Context&, const fs::path& out) -> std::optional<base::Status> {
    writeFile(out, "partial");
    return base::Status(base::Unexpected(base::Error("renderer exploded")));
  };
  const fs::path target = root_ / "out" / "x.pdf";
  writeFile(target, "OLD");
  shell_->QueueAnswer(FakeAnswer::Label(target.string()));
  auto id = app_->pdfExport().StartPDFExport("t1", {}, {});
  ASSERT_TRUE(id);
  ASSERT_TRUE(shell_->WaitForEvent("pdf-export:completed", 1, kWait));
  auto done = base::Json::parse(payloads("pdf-export:completed").at(0));
  EXPECT_EQ(done["job_id"], *id);
  // An error without a class of its own is reported under the general internal code and category.
  EXPECT_EQ(done["error_code"], "internal_error");
  EXPECT_EQ(done["error_category"], "internal");
  EXPECT_FALSE(done.contains("path"));
  EXPECT_FALSE(done.contains("cancelled"));
  EXPECT_EQ(readFile(target), "OLD");
  EXPECT_TRUE(stagingNames(root_ / "out").empty());
  EXPECT_NE(logs_.str().find(R"("msg":"PDF export failed")"), std::string::npos);
  // The job id in the log ties the logged failure to the event that the interface received.
  EXPECT_NE(logs_.str().find(*id), std::string::npos);
}

TEST_F(ExportAppTest, SigningWithEncryptionDiscardsTheTokenBeforeRendering) {
  storeTemplate("t1", "Invoice");
  const fs::path cert = root_ / "signer.p12";
  // The content need not be a real certificate: selecting it does not parse it, and the export is
  // refused before it is used.
  writeFile(cert, "not really pkcs12");
  shell_->QueueAnswer(FakeAnswer::Label(cert.string()));
  auto token = app_->pdfExport().SelectPDFSigningCertificate();
  ASSERT_TRUE(token);
  // A UUID in its text form has 36 characters.
  ASSERT_EQ(token->size(), 36u);

  PDFExportRequest req;
  req.SavePath = (root_ / "out" / "s.pdf").string();
  req.ExportOpts.SigningCertificateToken = " " + *token + " ";
  req.ExportOpts.SigningPassword = "Secret-Sign-1";
  req.ExportOpts.UserPassword = "Secret-User-1";
  std::vector<std::string> stages;
  // Called directly and without a job or dialog, so the error comes back unwrapped and the stages
  // go to the lambda.
  auto st = app_->pdfExport().writePDFExportFile(base::Context::Background(), &req,
                                     [&](std::string_view s) { stages.emplace_back(s); });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "PDF signing cannot be combined with PDF encryption");
  EXPECT_TRUE(stages.empty());
  // With no stage reported and no generator call counted, the refusal must have come before any
  // rendering.
  EXPECT_EQ(generated_.load(), 0);
  // The token is used up although the export was refused, so the certificate has to be selected
  // again.
  auto gone = app_->pdfExport().consumePDFSigningCertificate(*token);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Message(), "the selected signing certificate is no longer available");
  EXPECT_FALSE(app_->pdfExport().writePDFExportFile(base::Context::Background(), nullptr, {}));
  // Both passwords begin with the same marker, so one search covers them in the whole log.
  EXPECT_EQ(logs_.str().find("Secret-"), std::string::npos);
}

TEST_F(ExportAppTest, SigningTokensAreUsedOnceAndNeverRevealTheirPath) {
  const fs::path cert = root_ / "my-cert.pfx";
  writeFile(cert, "PKCS12-BYTES");
  // Uses EXPECT because ASSERT can leave only a function that returns nothing. A failed selection
  // gives an empty token.
  auto select = [&] {
    shell_->QueueAnswer(FakeAnswer::Label(cert.string()));
    auto t = app_->pdfExport().SelectPDFSigningCertificate();
    EXPECT_TRUE(t);
    return t.value_or("");
  };
  const std::string a = select();
  const std::string b = select();
  // Selecting the same file twice gives two separate tokens, and using up the first leaves the
  // second valid.
  EXPECT_NE(a, b);
  auto bytes = app_->pdfExport().consumePDFSigningCertificate(a);
  ASSERT_TRUE(bytes) << bytes.error().Message();
  EXPECT_EQ(*bytes, "PKCS12-BYTES");
  EXPECT_EQ(app_->pdfExport().consumePDFSigningCertificate(a).error().Message(),
            "the selected signing certificate is no longer available");
  EXPECT_EQ(app_->pdfExport().consumePDFSigningCertificate("  ").error().Message(), "a signing certificate must be selected");
  // Gone between selection and export: the validator's error, without the path.
  fs::remove(cert);
  auto missing = app_->pdfExport().consumePDFSigningCertificate(b);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message().find(cert.string()), std::string::npos) << missing.error().Message();
  // Removing the path from the text keeps the kind of the error, so it is still reported as
  // invalid input.
  EXPECT_EQ(classifyBoundaryError(missing.error()).Code, "invalid_input");
  // The failed attempt has used up this token as well.
  EXPECT_FALSE(app_->pdfExport().consumePDFSigningCertificate(b));
  // Discarding an unknown or used token is harmless.
  app_->pdfExport().DiscardPDFSigningCertificate("never-issued");
  app_->pdfExport().DiscardPDFSigningCertificate(b);
  // A refused selection does not name the file either.
  writeFile(root_ / "big.p12", std::string(kMaxImageBytes + 1, 'x'));
  // The name and extension are acceptable and the file exists, so it is its size that leads to the
  // refusal.
  shell_->QueueAnswer(FakeAnswer::Label((root_ / "big.p12").string()));
  auto big = app_->pdfExport().SelectPDFSigningCertificate();
  ASSERT_FALSE(big);
  EXPECT_EQ(causeOf(big.error()).find(root_.string()), std::string::npos) << causeOf(big.error());
  EXPECT_EQ(logs_.str().find("my-cert"), std::string::npos);
}

TEST_F(ExportAppTest, SequenceNumberOnlyWithANamedSequence) {
  base::Record r{{"name", base::Value("Ann")}};
  // A sequence id of blanks counts as none: the record comes back equal and no sequence is looked
  // up.
  auto same = app_->pdfExport().withSequenceNumber(r, "Invoice", ExportOptions{.SequenceID = "   "});
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, r);
  auto seq = app_->core().requireSequences();
  ASSERT_TRUE(seq);
  ASSERT_TRUE((*seq)->Save({.ID = "inv", .Format = "N-{n}", .Start = 7}));
  // The record already has a value under this key, which the allocated number has to replace
  // completely.
  r["sequence"] = base::Value("replaced");
  auto numbered = app_->pdfExport().withSequenceNumber(r, "Invoice", ExportOptions{.SequenceID = "inv"});
  ASSERT_TRUE(numbered);
  EXPECT_EQ(numbered->at("name"), base::Value("Ann"));
  // The number is nested as sequence.number. Start 7 and a format without padding give "N-7", and
  // the other fields are carried over.
  EXPECT_EQ(numbered->at("sequence"), base::Value(base::ValueMap{{"number", base::Value("N-7")}}));
  EXPECT_EQ(r.at("sequence"), base::Value("replaced"));  // the given record is not changed
  auto unknown = app_->pdfExport().withSequenceNumber(r, "Invoice", ExportOptions{.SequenceID = "nope"});
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(causeOf(unknown.error()).starts_with("allocate document number: ")) << causeOf(unknown.error());
}

// ---- fonts of imported PDFs ---------------------------------------------------------------------

std::string boldFont() { return readFile(kBoldFont); }

TEST_F(ExportAppTest, ExportBindsImportedFontsWithoutChangingTheStore) {
  document::Document doc = internal::fixtures::ImportedFontDocument(boldFont());
  // The fonts go into the cache before the template is loaded, because loadTemplateForPDF takes
  // them from there.
  app_->imports().cacheImportedFonts(&doc);
  storeTemplate("t-fonts", "Fonts", {textElement("a", "FolivantPDF-1a2b", 20), textElement("b", "FolivantPDF-1a2b", 40)});
  auto repo = app_->core().requireTemplateRepo();
  ASSERT_TRUE(repo);
  auto before = (*repo)->Load("t-fonts");
  ASSERT_TRUE(before);
  auto loaded = app_->templates().loadTemplateForPDF("t-fonts");
  ASSERT_TRUE(loaded) << loaded.error().Message();
  // Both elements name the same family, so it is bound once and not once for each element.
  EXPECT_EQ(loaded->Fonts.size(), 1u);
  auto after = (*repo)->Load("t-fonts");
  ASSERT_TRUE(after);
  // The stored template is loaded again and compared with its earlier state, since the fonts may
  // be bound only to the copy used for the export.
  EXPECT_EQ(after->Fonts, before->Fonts);
  EXPECT_EQ(after->Pages[0].Elements[0].Style.FontRef, before->Pages[0].Elements[0].Style.FontRef);
  auto missing = app_->templates().loadTemplateForPDF("no-such-template");
  ASSERT_FALSE(missing);
}

// ---- bound operations ---------------------------------------------------------------------------

TEST_F(ExportAppTest, BoundDialogsBuildTheirFilters) {
  // The arguments form one JSON array with an entry for each parameter, hence the nested brackets.
  // No answer is queued, and each dialog returns an empty path, which appears as an empty JSON
  // string.
  EXPECT_EQ(*CallBound(*app_, "OpenFileDialog", R"([[".pdf"," csv ",".tar.gz"]])"), R"("")");
  EXPECT_EQ(*CallBound(*app_, "SaveFileDialog", R"(["a.pdf"])"), R"("")");
  EXPECT_EQ(*CallBound(*app_, "OpenImageDialog", "[]"), R"("")");
  EXPECT_EQ(*CallBound(*app_, "SelectPDFSigningCertificate", "[]"), R"("")");
  // An operation without a result answers with a JSON null.
  EXPECT_EQ(*CallBound(*app_, "DiscardPDFSigningCertificate", R"(["x"])"), "null");
  auto h = shell_->Happenings();
  std::vector<Happening> dialogs;
  for (auto& x : h) {
    if (x.kind == Happening::Kind::OpenDialog || x.kind == Happening::Kind::SaveDialog) dialogs.push_back(x);
  }
  // Five operations were called, but discarding a token opens no dialog.
  ASSERT_EQ(dialogs.size(), 4u);
  // One leading dot and the blanks are removed from each extension, while the dot inside "tar.gz"
  // stays.
  EXPECT_EQ(dialogs[0].File.Filters, (std::vector<platform::shell::FileFilter>{
                                         {"pdf", "*.pdf"}, {"csv", "*.csv"}, {"tar.gz", "*.tar.gz"}}));
  EXPECT_EQ(dialogs[0].File.Title, "");
  EXPECT_EQ(dialogs[1].File.DefaultFilename, "a.pdf");
  EXPECT_TRUE(dialogs[1].File.Filters.empty());
  EXPECT_EQ(dialogs[2].File.Title, "Select Image");
  EXPECT_EQ(dialogs[3].File.Title, "Select Signing Certificate");
  // Wrong argument kinds are refused at the boundary, never echoed.
  auto bad = CallBound(*app_, "ExportPDF", R"(["t1",{},{"userPassword":17}])");
  ASSERT_FALSE(bad);
  EXPECT_EQ(classifyBoundaryError(bad.error()).Code, "invalid_input");
  // The record must be an object and not an array, and in the next call the job id must be a
  // string.
  EXPECT_FALSE(CallBound(*app_, "ExportPDF", R"(["t1",[1],{}])"));
  EXPECT_FALSE(CallBound(*app_, "CancelPDFExport", "[1]"));
}

// A cancellation that arrives once the job reports "saving" comes after the
// last check: the file is put in place, so the job reports the path and
// never "cancelled" for a file that exists.
class LateCancelTest : public ExportAppTest {
 protected:
  // Installs a shell whose callback cancels the job as soon as "saving" is reported. This is done
  // in the constructor, because SetUp passes shell_ to the app.
  LateCancelTest() {
    shell_ = std::make_shared<FakeShell>([this](const Happening& h) {
      // Other events and dialogs are ignored, so app_ is used only once an export is running and
      // the app exists.
      if (h.kind != Happening::Kind::Event || h.Name != "pdf-export:progress" || !h.Payload) return;
      base::Json p = base::Json::parse(*h.Payload);
      if (p["stage"] == "saving") cancelled_ = app_->pdfExport().CancelPDFExport(p["job_id"].get<std::string>()).has_value();
    });
  }
  // Atomic because the callback may set it on the job's thread while the test reads it on its own.
  std::atomic<bool> cancelled_{false};
};

TEST_F(LateCancelTest, CancelDuringSavingStillReportsTheSavedFile) {
  storeTemplate("t1", "Invoice");
  const fs::path target = root_ / "out" / "late.pdf";
  shell_->QueueAnswer(FakeAnswer::Label(target.string()));
  auto id = app_->pdfExport().StartPDFExport("t1", {}, {});
  ASSERT_TRUE(id) << id.error().Message();
  ASSERT_TRUE(shell_->WaitForEvent("pdf-export:completed", 1, kWait));
  // The cancellation itself was accepted, so the path in the payload shows that the saved file
  // wins over it.
  EXPECT_TRUE(cancelled_);
  EXPECT_EQ(payloads("pdf-export:completed"),
            std::vector<std::string>{R"({"job_id":")" + *id + R"(","path":")" + target.string() + R"("})"});
  std::vector<std::string> stages;
  for (const std::string& p : payloads("pdf-export:progress")) stages.push_back(base::Json::parse(p)["stage"]);
  // The full order of stages for a successful job, which a late cancellation does not cut short.
  EXPECT_EQ(stages, (std::vector<std::string>{"rendering", "securing", "saving", "completed"}));
  EXPECT_EQ(readFile(target).substr(0, 5), "%PDF-");
  EXPECT_TRUE(stagingNames(root_ / "out").empty());
}

}  // namespace
}  // namespace folivant::app
