/*
 * Runs whole batches through Run against a fake PDF service and checks what they leave behind: the
 * result, its JSON form, the files on disk and the number of service calls. The fixture supplies a
 * private root folder, a template and a service, and its run helper passes a list of records on to
 * Run. Tests that must steer the reading, the number of workers or the merged document hand Run
 * their own source or service instead. Rendering and progress callbacks come from worker threads,
 * so those that gather values take a lock, and tests that depend on which record starts next use
 * one worker.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "base/files.h"
#include "base/fmt.h"
#include "export/batch.h"
#include "export/fake/fake_pdf_service.h"
#include "exportjob/render_options.h"
#include "models/element.h"
#include "models/page.h"
#include "template/template.h"

namespace folivant::batchexport {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text rather than throwing, so two missing files
// would compare equal. Tests that compare two outputs therefore first check that both runs ended
// without an error.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Records count from 1, as the messages and file names do: numbered(2) gives C1 with i 1 and C2
// with i 2. No two of them are equal, so a file's contents tell which record it was made from.
std::vector<base::Record> numbered(int n) {
  std::vector<base::Record> out;
  for (int i = 1; i <= n; ++i) {
    out.push_back(base::Record{{"customer", base::Value("C" + std::to_string(i))},
                               {"i", base::Value(static_cast<int64_t>(i))}});
  }
  return out;
}

// Holds the first `n` renderings until all n are running at once, so the
// peak shows how many workers really ran together. The wait is bounded only
// so that a broken engine fails the test instead of hanging it.
class Gate {
 public:
  // The count must be one the run can really reach: with fewer workers than n, the early arrivals
  // sit out the whole time limit.
  explicit Gate(int n) : n_(n) {}
  // With n = 4 and 10 records, three arrivals wait, the fourth wakes them, and the other six pass
  // straight through. The count is not lowered again, so the gate opens once and stays open.
  void Arrive() {
    std::unique_lock lock(mu_);
    if (arrived_ >= n_) return;
    if (++arrived_ == n_) {
      cv_.notify_all();
      return;
    }
    // The condition is tested again under the lock at each wake-up, so a spurious one does not let
    // a rendering through early.
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_ >= n_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int n_;
  int arrived_ = 0;
};

// GoogleTest makes a new fixture object for each test, so the template and the service start
// afresh. TMPDIR belongs to the whole process instead, which is why it is saved and put back.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = base::MakeTempDir(fs::temp_directory_path(), "batch-test-*");
    // A fatal failure here keeps the test body from running without a folder of its own.
    ASSERT_TRUE(d);
    root_ = *d;
    tmp_ = root_ / "tmp";
    fs::create_directories(tmp_);
    // Merged parts go to the system's temporary folder: a private one here.
    const char* old = std::getenv("TMPDIR");
    // The text is copied because the setenv below may invalidate the pointer getenv returned.
    oldTmp_ = old ? old : "";
    // An unset variable and an empty one both leave oldTmp_ empty; this flag lets TearDown unset
    // the first and restore the second.
    hadTmp_ = old != nullptr;
    setenv("TMPDIR", tmp_.c_str(), 1);
    // The folder is only named here, not made, so runs into it also exercise the creation of a
    // missing output folder.
    out_ = root_ / "out";
    tmpl_.Name = "Offer";
  }
  void TearDown() override {
    if (hadTmp_) {
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    fs::remove_all(root_);
  }

  // The options are taken by value so that the default folder can be filled in without touching
  // the caller's. An empty OutputDir therefore cannot reach Run through this helper.
  RunOutcome run(const std::vector<base::Record>& records, Options opts,
                 const ProgressFunc& progress = nullptr,
                 const base::Context& ctx = base::Context::Background()) {
    if (opts.OutputDir.empty()) opts.OutputDir = out_.string();
    return batchexport::Run(ctx, &service_, &tmpl_, records, opts, exportjob::RenderOptions{}, progress);
  }

  // Meaningful once Run has returned: the folder for merged parts is removed when the run object
  // is destroyed, on failing ways out as well.
  bool tempEmpty() const { return fs::is_empty(tmp_); }

  fs::path root_, tmp_, out_;
  std::string oldTmp_;
  bool hadTmp_ = false;
  tmpl::Template tmpl_;
  fake::FakePDFService service_;
};

TEST_F(RunTest, PerRecordFilesInRecordOrder) {
  std::vector<Progress> reports;
  std::mutex mu;
  auto records = numbered(3);
  // The run calls this on its worker threads after letting go of its own lock, so two reports can
  // arrive at the same time and the vector needs a lock of its own.
  auto r = run(records, {.Mode = "perRecord"}, [&](const Progress& p) {
    std::lock_guard lock(mu);
    reports.push_back(p);
  });
  ASSERT_FALSE(r.error) << r.error->Message();
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.result->Files, (std::vector<std::string>{(out_ / "Offer-1.pdf").string(),
                                                        (out_ / "Offer-2.pdf").string(),
                                                        (out_ / "Offer-3.pdf").string()}));
  EXPECT_EQ(r.result->Succeeded, 3);
  EXPECT_EQ(r.result->Failed, 0);
  EXPECT_FALSE(r.result->Cancelled);
  EXPECT_TRUE(r.result->MergedFile.empty());
  for (int i = 0; i < 3; ++i) {
    // Comparing the bytes shows that file i holds record i, which the names alone would not.
    auto want = fake::OnePagePDF(fake::RecordText(records[i]));
    ASSERT_TRUE(want);
    EXPECT_EQ(readFile(r.result->Files[i]), *want);
  }
  // One report per record, counts 1..3 in some order, names of the batch.
  ASSERT_EQ(reports.size(), 3u);
  // Each count is taken under the run's lock but reported after it is released, so report 2 can
  // arrive before report 1. Sets compare the values without their order.
  std::set<int64_t> currents;
  std::set<std::string> files;
  for (const auto& p : reports) {
    currents.insert(p.current);
    files.insert(p.file);
    // The total is 3 from the first report on because the count of a list is known in advance.
    // With an unknown count it would be the records handed out so far, and could start at 1.
    EXPECT_EQ(p.total, 3);
  }
  EXPECT_EQ(currents, (std::set<int64_t>{1, 2, 3}));
  EXPECT_EQ(files, (std::set<std::string>{"Offer-1.pdf", "Offer-2.pdf", "Offer-3.pdf"}));
  // The output folder was made with mode 0755.
  struct stat st {};
  ASSERT_EQ(::stat(out_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Members with nothing to say, such as mergedFile, errors and warnings, are left out, while both
  // counts and cancelled are written even when they are zero or false.
  EXPECT_EQ(ResultJSON(*r.result),
            "{\"files\":[\"" + (out_ / "Offer-1.pdf").string() + "\",\"" +
                (out_ / "Offer-2.pdf").string() + "\",\"" + (out_ / "Offer-3.pdf").string() +
                "\"],\"succeeded\":3,\"failed\":0,\"cancelled\":false}");
}

// The free cores the default is held to, as a test sets them.
int testFreeCores = 8;

// The gate is set to the expected peak, so a run with too few workers stalls until the time limit
// and then reports a lower peak. The call count shows that the records past the gate were rendered
// too.
TEST_F(RunTest, WorkerCount) {
  // Zero or a negative concurrency means the default of 4, held to the free cores: 10 records with
  // 2 free cores give 2 workers. The number of records caps either kind, so 3 records give 3
  // workers and 2 records with a concurrency of 8 give 2. A concurrency that is set ignores the
  // free cores: 6 stays 6 with 1 free.
  struct Case {
    int records;
    int concurrency;
    int free;  // cores free, for the default
    int peak;
  } cases[] = {{3, 0, 8, 3}, {10, 0, 8, 4}, {10, -2, 8, 4}, {6, 2, 8, 2}, {2, 8, 8, 2},
               {10, 0, 2, 2}, {10, 0, 1, 1}, {10, 6, 1, 6}};
  int (*const saved)() = internal::freeCores;
  // The hook is a plain function pointer, which a lambda with captures cannot convert to, so the
  // value goes through a global variable.
  internal::freeCores = [] { return testFreeCores; };
  // Puts the hook back on every way out, including an ASSERT that returns from the middle of the
  // loop; later tests in the process would otherwise see the made-up core count.
  struct restore {
    int (*saved)();
    ~restore() { internal::freeCores = saved; }
  } restorer{saved};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.records << " records, concurrency " << c.concurrency << ", free "
                                      << c.free);
    testFreeCores = c.free;
    // A service of its own for each case, so that the peak and the call count start from zero.
    fake::FakePDFService service;
    Gate gate(c.peak);
    service.OnRender([&](const base::Record&) { gate.Arrive(); });
    auto r = batchexport::Run(base::Context::Background(), &service, &tmpl_, numbered(c.records),
                 {.OutputDir = out_.string(), .Concurrency = c.concurrency}, exportjob::RenderOptions{}, nullptr);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.result->Succeeded, c.records);
    EXPECT_EQ(service.PeakConcurrency(), c.peak);
    EXPECT_EQ(service.Calls(), c.records);
  }
}

// Names are given out in record order by the reading thread and outcomes are kept by record index,
// so the number of workers must not show in the names, the order or the contents.
TEST_F(RunTest, SameBytesWithOneAndManyWorkers) {
  auto records = numbered(12);
  auto one = run(records, {.OutputDir = (root_ / "one").string(), .Concurrency = 1});
  auto many = run(records, {.OutputDir = (root_ / "many").string(), .Concurrency = 6});
  ASSERT_FALSE(one.error);
  ASSERT_FALSE(many.error);
  ASSERT_EQ(one.result->Files.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(fs::path(one.result->Files[i]).filename(), fs::path(many.result->Files[i]).filename());
    EXPECT_EQ(readFile(one.result->Files[i]), readFile(many.result->Files[i]));
  }
  // Six workers can finish their parts in any order. The run sorts the parts by record index
  // before merging, and without that sort these two files could differ.
  auto m1 = run(records, {.Mode = "merged", .OutputDir = (root_ / "m1").string(), .Concurrency = 1});
  auto m6 = run(records, {.Mode = "merged", .OutputDir = (root_ / "m6").string(), .Concurrency = 6});
  ASSERT_FALSE(m1.error);
  ASSERT_FALSE(m6.error);
  EXPECT_EQ(readFile(m1.result->MergedFile), readFile(m6.result->MergedFile));
}

// The fake service offers no merged document of its own, so these runs write one part per record
// into a temporary folder and merge the parts at the end.
TEST_F(RunTest, MergedFileAndPrivateFolderRemoved) {
  auto r = run(numbered(3), {.Mode = "merged", .MergedFilename = "Annual Report"});
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(r.result->MergedFile, (out_ / "Annual Report.pdf").string());
  EXPECT_TRUE(r.result->Files.empty());
  EXPECT_EQ(r.result->Succeeded, 3);
  EXPECT_TRUE(fs::exists(out_ / "Annual Report.pdf"));
  EXPECT_TRUE(tempEmpty());
  EXPECT_EQ(ResultJSON(*r.result), "{\"files\":null,\"mergedFile\":\"" +
                                       (out_ / "Annual Report.pdf").string() +
                                       "\",\"succeeded\":3,\"failed\":0,\"cancelled\":false}");

  // A name that is empty, or has nothing left once sanitized, falls back to the default. The test
  // for the ending ignores case, so Book.PDF does not become Book.PDF.pdf, and the folder in front
  // of it is dropped.
  struct Case {
    const char* requested;
    const char* file;
  } names[] = {{"", "merged.pdf"}, {"x/Book.PDF", "Book.PDF"}, {" . ", "merged.pdf"}};
  for (const auto& c : names) {
    SCOPED_TRACE(c.requested);
    auto m = run(numbered(1), {.Mode = "merged", .MergedFilename = c.requested});
    ASSERT_FALSE(m.error);
    EXPECT_EQ(m.result->MergedFile, (out_ / c.file).string());
  }
  // Only exactly "merged" merges.
  auto upper = run(numbered(1), {.Mode = "Merged"});
  ASSERT_FALSE(upper.error);
  EXPECT_EQ(upper.result->Files.size(), 1u);
  EXPECT_TRUE(tempEmpty());
}

// A second run into the same folder names the files it wrote over, and
// leaves every other file there alone.
TEST_F(RunTest, FilesWrittenOverAreNamed) {
  // Made by hand here because the unrelated file has to be in place before the first run.
  fs::create_directories(out_);
  { std::ofstream(out_ / "notes.txt") << "kept"; }
  auto first = run(numbered(2), {.Mode = "perRecord"});
  ASSERT_FALSE(first.error);
  EXPECT_TRUE(first.result->Replaced.empty());
  // Offer-1 and Offer-2 exist from the first run and Offer-3 is new, so just the first two may be
  // named. Each worker looks for the file before rendering, since afterwards it would find its
  // own.
  auto second = run(numbered(3), {.Mode = "perRecord"});
  ASSERT_FALSE(second.error);
  EXPECT_EQ(second.result->Replaced, (std::vector<std::string>{(out_ / "Offer-1.pdf").string(),
                                                               (out_ / "Offer-2.pdf").string()}));
  EXPECT_NE(ResultJSON(*second.result).find("\"replaced\":[\"" + (out_ / "Offer-1.pdf").string()),
            std::string::npos);

  auto merged = run(numbered(1), {.Mode = "merged", .MergedFilename = "all"});
  ASSERT_FALSE(merged.error);
  EXPECT_TRUE(merged.result->Replaced.empty());
  // Whether the merged file existed is noted while the output is prepared, before anything is
  // written under that name. The first run thus reports nothing and this one reports the file.
  auto again = run(numbered(1), {.Mode = "merged", .MergedFilename = "all"});
  ASSERT_FALSE(again.error);
  EXPECT_EQ(again.result->Replaced, (std::vector<std::string>{(out_ / "all.pdf").string()}));
  EXPECT_EQ(readFile(out_ / "notes.txt"), "kept");
}

// The steps share one service and change its failures as they go, so their order matters: each run
// relies on the settings left by the lines before it.
TEST_F(RunTest, RecordFailures) {
  auto records = numbered(3);
  service_.FailRecords({records[0], records[2]});
  auto r = run(records, {});
  // Failed records do not make the run itself an error; they are told through the counts and the
  // error lines.
  ASSERT_FALSE(r.error);
  // Record 2 keeps its own number in the name although record 1 wrote no file, because names are
  // settled before rendering.
  EXPECT_EQ(r.result->Files, std::vector<std::string>{(out_ / "Offer-2.pdf").string()});
  EXPECT_EQ(r.result->Succeeded, 1);
  EXPECT_EQ(r.result->Failed, 2);
  // Records failed by one cause share a line.
  EXPECT_EQ(r.result->Errors, (std::vector<std::string>{"records 1, 3: simulated render failure"}));

  service_.FailRecords(records);
  auto all = run(records, {});
  ASSERT_FALSE(all.error);
  EXPECT_TRUE(all.result->Files.empty());
  EXPECT_EQ(all.result->Failed, 3);
  EXPECT_TRUE(ResultJSON(*all.result).starts_with("{\"files\":null,\"succeeded\":0,\"failed\":3,\"errors\":["));

  // Here the same failures do end the run with an error, since a merged file would have no pages.
  // With one file per record, an empty list of files is a normal result.
  auto merged = run(records, {.Mode = "merged"});
  ASSERT_TRUE(merged.error);
  EXPECT_EQ(merged.error->Message(), "no records rendered successfully");
  ASSERT_TRUE(merged.result);
  EXPECT_EQ(merged.result->Failed, 3);
  EXPECT_TRUE(tempEmpty());

  // The records must render again, or the run would stop at the error for no rendered records and
  // never reach the merge.
  service_.FailRecords({});
  service_.FailMerges(true);
  auto mergeFails = run(records, {.Mode = "merged"});
  ASSERT_TRUE(mergeFails.error);
  // The first prefix is added by the run when finishing the merged file fails; the rest is the
  // service's own message.
  EXPECT_EQ(mergeFails.error->Message(), "merge: merge PDF files: simulated merge failure");
  // No record's pages reached a file: every one failed, with the cause.
  EXPECT_EQ(mergeFails.result->Succeeded, 0);
  // The three records had counted as succeeded until the merge failed; they are then moved over to
  // the failed count, so the sum stays 3.
  EXPECT_EQ(mergeFails.result->Failed, 3);
  EXPECT_EQ(mergeFails.result->Errors,
            (std::vector<std::string>{"records 1, 2, 3: merge: merge PDF files: simulated merge failure"}));

  // A long run of one cause names its first 20 records and counts the rest.
  service_.FailMerges(false);
  auto many = numbered(25);
  service_.FailRecords(many);
  auto grouped = run(many, {});
  ASSERT_FALSE(grouped.error);
  EXPECT_EQ(grouped.result->Failed, 25);
  EXPECT_EQ(grouped.result->Errors,
            (std::vector<std::string>{"records 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 "
                                      "and 5 more: simulated render failure"}));
  EXPECT_EQ(mergeFails.result->Error, "merge: merge PDF files: simulated merge failure");
  // The error is the last member written, and an empty interrupted is left out, so it directly
  // follows cancelled.
  EXPECT_TRUE(ResultJSON(*mergeFails.result).ends_with(",\"cancelled\":false,\"error\":\"merge: merge PDF files: simulated merge failure\"}"));
  EXPECT_TRUE(tempEmpty());
}

TEST_F(RunTest, RefusedBatches) {
  fs::create_directories(root_ / "dir");
  std::ofstream(root_ / "file") << "x";
  auto records = numbered(1);
  // The checks run in the order of these cases: service and template, then the first records, then
  // the folder. A path below a regular file fails in stat with a different error from a missing
  // folder, so it is reported instead of being created.
  struct Case {
    const char* name;
    PDFService* service;
    const tmpl::Template* t;
    std::vector<base::Record> records;
    std::string dir;
    std::string want;
  } cases[] = {
      {"no service", nullptr, &tmpl_, records, out_.string(),
       "batch export requires a service and template"},
      {"no template", &service_, nullptr, records, out_.string(),
       "batch export requires a service and template"},
      {"no records", &service_, &tmpl_, {}, out_.string(), "no records to export"},
      {"blank folder", &service_, &tmpl_, records, "  ", "output directory is required"},
      {"file as folder", &service_, &tmpl_, records, (root_ / "file").string(),
       "output path is not a directory: " + (root_ / "file").string()},
      {"file as parent", &service_, &tmpl_, records, (root_ / "file" / "x").string(),
       "stat " + (root_ / "file" / "x").string() + ": not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Merged mode is used so that the check of the temporary folder below means something: a
    // refused batch must stop before the folder for parts is made.
    auto r = batchexport::Run(base::Context::Background(), c.service, c.t, c.records,
                 {.Mode = "merged", .OutputDir = c.dir}, exportjob::RenderOptions{}, nullptr);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->Message(), c.want);
    // The result is there all the same, the error in it.
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.result->Error, c.want);
    // No record was handed out, so neither count may include the one that was read ahead.
    EXPECT_EQ(r.result->Succeeded + r.result->Failed, 0);
  }
  EXPECT_EQ(service_.Calls(), 0);
  EXPECT_TRUE(tempEmpty());
}

// A folder the run cannot write into stops it before any record is
// rendered, one file per record as for a merged file. (Root writes into
// read-only folders, so there a kernel folder stands in.)
TEST_F(RunTest, UnwritableFolderStopsBeforeRendering) {
  fs::path dir = root_ / "read-only";
  if (::geteuid() == 0) {
    dir = "/sys";
    if (::access(dir.c_str(), F_OK) != 0) GTEST_SKIP() << "no /sys to stand in for a read-only folder";
  } else {
    fs::create_directories(dir);
    // Reading and entering stay allowed, so the folder passes as an existing folder and it is the
    // making of the trial file that fails.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  }
  for (const char* mode : {"perRecord", "merged"}) {
    SCOPED_TRACE(mode);
    auto r = run(numbered(5), {.Mode = mode, .OutputDir = dir.string(), .Concurrency = 2});
    ASSERT_TRUE(r.error);
    // Only the start is compared, because the system's reason at the end can differ between a
    // folder without write permission and a kernel folder.
    EXPECT_TRUE(r.error->Message().starts_with("output directory cannot be written: create a file in " + dir.string() + ": "))
        << r.error->Message();
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.result->Error, r.error->Message());
    EXPECT_EQ(r.result->Succeeded + r.result->Failed, 0);
  }
  EXPECT_EQ(service_.Calls(), 0);
  EXPECT_TRUE(tempEmpty());
  // The owner gets full rights back before TearDown removes the tree; the kernel folder was not
  // changed and is left alone.
  if (dir != "/sys") fs::permissions(dir, fs::perms::owner_all);
}

// A missing temporary folder must stop a merged run before the first rendering. The run does not
// create TMPDIR itself, so making the parts' folder inside it fails.
TEST_F(RunTest, NoTemporaryFolderFails) {
  // No need to undo this here: TearDown restores the value saved before SetUp changed it.
  setenv("TMPDIR", (root_ / "missing").c_str(), 1);
  auto r = run(numbered(1), {.Mode = "merged"});
  ASSERT_TRUE(r.error);
  EXPECT_TRUE(r.error->Message().starts_with("create temporary export directory: "))
      << r.error->Message();
  EXPECT_EQ(service_.Calls(), 0);
}

TEST_F(RunTest, CancelledAfterTwoRecords) {
  for (const char* mode : {"perRecord", "merged"}) {
    SCOPED_TRACE(mode);
    // A cancelled context stays cancelled, so each mode needs a new one.
    auto cc = base::WithCancel(base::Context::Background());
    // One worker: the slot is still held while the callback cancels, so the
    // third record can never start.
    auto r = run(numbered(10), {.Mode = mode, .OutputDir = (root_ / mode).string(), .Concurrency = 1},
                 [&](const Progress& p) {
                   if (p.current == 2) cc.cancel();
                 },
                 cc.ctx);
    // Cancelling is not an error: the run ends normally, with the flag set and the finished
    // records counted.
    ASSERT_FALSE(r.error) << r.error->Message();
    EXPECT_TRUE(r.result->Cancelled);
    EXPECT_EQ(r.result->Succeeded, 2);
    // The other eight records were not started, so they count neither as succeeded nor as failed
    // and give no error lines.
    EXPECT_EQ(r.result->Failed, 0);
    EXPECT_TRUE(r.result->Errors.empty());
    if (std::string_view(mode) == "merged") {
      // The merged file is still completed, from the two records rendered before the cancellation.
      EXPECT_EQ(r.result->MergedFile, (root_ / mode / "merged.pdf").string());
    } else {
      EXPECT_EQ(r.result->Files.size(), 2u);
    }
  }
  EXPECT_TRUE(tempEmpty());

  // Cancelled before the start: nothing runs, nothing counts.
  auto cc = base::WithCancel(base::Context::Background());
  cc.cancel();
  // The first records are still read and the output prepared, but the first one handed out is
  // marked as not run and the reading ends. A merged run cancelled this early would instead end
  // with the error for no rendered records.
  auto none = run(numbered(3), {}, nullptr, cc.ctx);
  ASSERT_FALSE(none.error);
  EXPECT_TRUE(none.result->Cancelled);
  EXPECT_EQ(none.result->Succeeded + none.result->Failed, 0);
  EXPECT_EQ(ResultJSON(*none.result), "{\"files\":null,\"succeeded\":0,\"failed\":0,\"cancelled\":true}");
}

TEST_F(RunTest, StartedRenderingFinishesAfterCancel) {
  auto cc = base::WithCancel(base::Context::Background());
  // The renderer cancels the batch itself, mid-way through its own record.
  service_.OnRender([&](const base::Record& r) {
    if (r.at("i") == base::Value(int64_t{1})) cc.cancel();
  });
  // One worker keeps record 2 from starting before record 1 cancels. The run looks at the context
  // before it starts a record, not while the service is drawing, so record 1 still gets its file.
  auto r = run(numbered(5), {.Concurrency = 1}, nullptr, cc.ctx);
  ASSERT_FALSE(r.error);
  EXPECT_TRUE(r.result->Cancelled);
  EXPECT_EQ(r.result->Succeeded, 1);
  EXPECT_EQ(r.result->Files, std::vector<std::string>{(out_ / "Offer-1.pdf").string()});
}

// The reader waiting for room behind a worker that does not finish is woken
// by the cancellation itself. One worker holds record 1 in a merged document
// until the reader has read past the window (so it waits for room), cancels
// the run, and goes on holding until the reader settles the last record it
// will not hand out, which it does only once awake. The waits are hang
// guards; before the reader was woken, the held worker's guard ran out.
TEST_F(RunTest, CancellationWakesTheReaderWaitingForRoom) {
  // The run must have more records than the window: after handing out a full window with none
  // finished, the reader takes one more from the source and blocks. The further nine are never
  // read and can only be settled by the reader once it wakes.
  const int n = static_cast<int>(kRecordWindow) + 10;
  // Shared by the reading thread, through the source, and the worker, through the merged document;
  // the lock guards every field while the run is going.
  struct shared {
    std::mutex mu;
    std::condition_variable cv;
    int read = 0;
    bool lastSkipped = false;
    bool woken = false;  // the held worker saw the last record settled
  } st;
  class source final : public RecordSource {
   public:
    source(int n, shared& st) : n_(n), st_(st) {}
    base::Result<bool> Next(base::Record& out) override {
      std::lock_guard lock(st_.mu);
      if (st_.read == n_) return false;
      out = base::Record{{"i", base::Value(static_cast<int64_t>(++st_.read))}};
      // Wakes the held worker so that it looks again at how far the reading has come.
      st_.cv.notify_all();
      return true;
    }
    // The count has to be known: the reader settles unread records only up to a declared count,
    // and the worker waits for the last of them.
    std::optional<int64_t> Count() const override { return n_; }

   private:
    int n_;
    shared& st_;
  } records(n, st);
  auto cc = base::WithCancel(base::Context::Background());
  class held final : public MergedPDF {
   public:
    held(std::size_t count, shared& st, base::CancelableContext& cc) : count_(count), st_(st), cc_(cc) {}
    base::Status AddRecord(std::size_t index, const base::Record&) override {
      // Only the first record is held, as one blocked worker is enough to keep the finished count
      // at zero and the window full.
      if (index != 0) return base::Ok();
      std::unique_lock lock(st_.mu);
      st_.cv.wait_for(lock, std::chrono::seconds(60), [&] { return st_.read > static_cast<int>(kRecordWindow); });
      // The lock must be released before cancelling. The cancellation may take the run's lock on
      // this same thread, while the reader can hold that lock as it calls Skip, which waits for
      // this one; keeping it could leave both threads stuck.
      lock.unlock();
      cc_.cancel();
      lock.lock();
      // The wait returns the condition's value, so this stays false when the time runs out without
      // the last record being settled.
      st_.woken = st_.cv.wait_for(lock, std::chrono::seconds(60), [&] { return st_.lastSkipped; });
      return base::Ok();
    }
    // The reader and the worker that empties the queue can both call this, in no fixed order
    // between them, so the last record is recognized by its index and not by counting calls.
    void Skip(std::size_t index) override {
      std::lock_guard lock(st_.mu);
      if (index + 1 == count_) st_.lastSkipped = true;
      st_.cv.notify_all();
    }
    base::Status Finish() override { return base::Ok(); }

   private:
    std::size_t count_;
    shared& st_;
    base::CancelableContext& cc_;
  };
  class service final : public fake::FakePDFService {
   public:
    service(shared& st, base::CancelableContext& cc) : st_(st), cc_(cc) {}
    // Returning a document makes the run draw each record straight into it, so no parts or
    // temporary folder are involved.
    std::unique_ptr<MergedPDF> BeginMergedPDF(const std::filesystem::path&, const tmpl::Template&, std::size_t count,
                                              const exportjob::RenderOptions&) override {
      ++begun;
      return std::make_unique<held>(count, st_, cc_);
    }
    int begun = 0;

   private:
    shared& st_;
    base::CancelableContext& cc_;
  } svc(st, cc);
  auto r = batchexport::Run(cc.ctx, &svc, &tmpl_, records,
                            {.Mode = "merged", .OutputDir = out_.string(), .Concurrency = 1}, exportjob::RenderOptions{}, nullptr);
  // Proves that the run used this document; otherwise the flag below would be false for an
  // unrelated reason.
  ASSERT_EQ(svc.begun, 1);
  // Read without the lock, since Run has waited for its workers before returning.
  EXPECT_TRUE(st.woken);
  ASSERT_TRUE(r.result);
  EXPECT_TRUE(r.result->Cancelled);
  // The held record finishes after the cancellation and still counts; the queued ones are skipped
  // without being started.
  EXPECT_EQ(r.result->Succeeded, 1);
}

TEST_F(RunTest, ClashingNamesGetDistinctFiles) {
  std::vector<base::Record> records = {{{"n", base::Value("a")}},
                                       {{"n", base::Value("a")}},
                                       {{"n", base::Value("a-1")}}};
  // Three workers may finish in any order, yet the names follow record order: the first record
  // gets a, the second finds it taken and gets a-1, and the third finds a-1 taken and gets a-1-1.
  auto r = run(records, {.FilenamePattern = "{{n}}", .Concurrency = 3});
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.result->Files, (std::vector<std::string>{(out_ / "a.pdf").string(),
                                                        (out_ / "a-1.pdf").string(),
                                                        (out_ / "a-1-1.pdf").string()}));
  EXPECT_EQ(r.result->Succeeded, 3);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(readFile(r.result->Files[i]), *fake::OnePagePDF(fake::RecordText(records[i])));
  }
}

// Each record's outcome is stored before its progress is reported, and the worker loop catches
// what the callback throws. A throw on every report therefore loses no record and ends no worker.
TEST_F(RunTest, ThrowingProgressCallbackDoesNotStopTheBatch) {
  auto r = run(numbered(3), {}, [](const Progress&) { throw std::runtime_error("boom"); });
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.result->Succeeded, 3);
}

// Records handed out one at a time, counting how far the reading ran ahead
// of the rendering; a failure at record `failAt` (1-based, 0: none).
class countingSource final : public RecordSource {
 public:
  countingSource(int n, fake::FakePDFService& service, int failAt = 0) : n_(n), failAt_(failAt), service_(service) {}
  // A failing call does not advance the count, so failAt 12 yields 11 records and then the error.
  // The default of 0 cannot match, as the number compared is at least 1.
  base::Result<bool> Next(base::Record& out) override {
    if (read_ == n_) return false;
    if (read_ + 1 == failAt_) return base::Error("boom");
    ++read_;
    out = base::Record{{"customer", base::Value("C" + std::to_string(read_))},
                       {"i", base::Value(static_cast<int64_t>(read_))}};
    // Records read less the service calls made so far; the largest difference seen is what the
    // window has to bound. One thread does all the reading, so these members need no lock.
    ahead_ = std::max(ahead_, read_ - service_.Calls());
    return true;
  }
  std::vector<std::string> Warnings() const override { return {"line 7: a note of the reader"}; }
  int ahead() const { return ahead_; }

 private:
  int n_, failAt_;
  fake::FakePDFService& service_;
  int read_ = 0;
  int ahead_ = 0;
};

TEST_F(RunTest, StreamedRecordsStayWithinTheWindow) {
  // Three windows of records make the reader run out of room. It takes a record from the source
  // before it waits, so it can be one past the window, which accounts for the 1 in the bound
  // below.
  const int n = static_cast<int>(kRecordWindow) * 3;
  countingSource source(n, service_);
  int64_t lastTotal = 0;
  std::mutex mu;
  auto r = batchexport::Run(base::Context::Background(), &service_, &tmpl_, source,
                            {.OutputDir = out_.string(), .FilenamePattern = "{{customer}}", .Concurrency = 4},
                            exportjob::RenderOptions{}, [&](const Progress& p) {
                              std::lock_guard lock(mu);
                              // Reports can arrive out of order, and this source does not override
                              // Count, so the total grows with the records handed out. The largest
                              // one seen is therefore the one to check.
                              lastTotal = std::max(lastTotal, p.total);
                            });
  ASSERT_FALSE(r.error) << r.error->Message();
  EXPECT_EQ(r.result->Succeeded, n);
  ASSERT_EQ(r.result->Files.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(r.result->Files[0], (out_ / "C1.pdf").string());
  EXPECT_EQ(r.result->Files[n - 1], (out_ / ("C" + std::to_string(n) + ".pdf")).string());
  // At most the window (and the records the workers hold) ahead.
  EXPECT_LE(source.ahead(), static_cast<int>(kRecordWindow) + 4 + 1);
  // The last record to finish does so after all have been handed out, so its report carries the
  // full count.
  EXPECT_EQ(lastTotal, n);
  EXPECT_EQ(r.result->Warnings, std::vector<std::string>{"line 7: a note of the reader"});
}

TEST_F(RunTest, SourceFailingPartOfTheWay) {
  for (const char* mode : {"perRecord", "merged"}) {
    SCOPED_TRACE(mode);
    // The source claims 20 records but fails at the twelfth, so 11 are handed out. Those already
    // queued are still rendered before the run ends with the error.
    countingSource source(20, service_, 12);
    auto r = batchexport::Run(base::Context::Background(), &service_, &tmpl_, source,
                              {.Mode = mode, .OutputDir = (root_ / mode).string(), .Concurrency = 2},
                              exportjob::RenderOptions{}, nullptr);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->Message(), "read records: boom");
    ASSERT_TRUE(r.result);
    EXPECT_EQ(r.result->Error, "read records: boom");
    if (std::string_view(mode) == "merged") {
      // No merged file from part of the data: nothing counts as written.
      EXPECT_EQ(r.result->Succeeded, 0);
      // All 11 parts were rendered, then turned into failures because the merged file was given
      // up.
      EXPECT_EQ(r.result->Failed, 11);
      EXPECT_TRUE(r.result->MergedFile.empty());
      EXPECT_FALSE(fs::exists(root_ / mode / "merged.pdf"));
    } else {
      // Files of their own are complete without the missing rest, so they stay and count as
      // written.
      EXPECT_EQ(r.result->Succeeded, 11);
      EXPECT_EQ(r.result->Files.size(), 11u);
    }
  }
  EXPECT_TRUE(tempEmpty());
  // Failing on the first record: nothing is made.
  countingSource first(5, service_, 1);
  // The first records are read before the output is prepared, so a failure there ends the run
  // before the output folder is made.
  auto r = batchexport::Run(base::Context::Background(), &service_, &tmpl_, first,
                            {.OutputDir = (root_ / "first").string()}, exportjob::RenderOptions{}, nullptr);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.result->Error, "read records: boom");
  EXPECT_FALSE(fs::exists(root_ / "first"));
}

models::Element textElement(std::string id, std::string content) {
  models::Element e = models::NewElement(models::kElementText, id);
  e.Content = std::move(content);
  return e;
}

// Each record is checked before it is rendered: an expression that does not
// evaluate fails it (nothing written), damaged values are warnings naming
// record, field and value, and a field no record has is named once.
TEST_F(RunTest, RecordsCheckedBeforeRendering) {
  models::Page page;
  page.ID = "p";
  page.Elements.push_back(textElement("vat", "VAT {{percent(tax / 100)}}"));
  page.Elements.push_back(textElement("amount", "{{currency(amount)}} {{number}} {{name}}"));
  models::Element table = models::NewElement(models::kElementTable, "t");
  table.Binding = models::Binding{.Field = "items", .Type = "array", .Fallback = ""};
  table.Columns = {models::TableColumn{.Header = "A", .Field = "{{currency(a)}}", .Width = 1, .Format = ""}};
  table.Style.FontSize = 10;
  // Room for two data rows, so the list of three items overflows by one row, which is a warning
  // and not a failure.
  table.Size.Height = models::TableRowHeight(table.Style) * 3;  // a header and two rows
  page.Elements.push_back(table);
  tmpl_.Pages.push_back(page);

  base::ValueList threeItems{base::ValueMap{{"a", 1}}, base::ValueMap{{"a", 2}}, base::ValueMap{{"a", 3}}};
  base::ValueList badItem{base::ValueMap{{"a", 1}}, base::ValueMap{{"a", "x"}}};
  std::vector<base::Record> records = {
      {{"tax", 20}, {"amount", 5}, {"name", "A"}},
      {{"tax", "twenty"}, {"amount", 5}},
      {{"tax", 20}, {"amount", 5}, {"items", threeItems}},
      {{"tax", 20}, {"amount", "abc"}, {"items", threeItems}},
      {{"tax", 20}, {"amount", 5}, {"name", "B"}, {"items", badItem}},
  };
  auto r = run(records, {});
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.result->Succeeded, 2);
  EXPECT_EQ(r.result->Failed, 3);
  // Records 2, 4 and 5 fail their check, so the service is called for records 1 and 3 alone.
  EXPECT_EQ(service_.Calls(), 2);
  // An amount the data holds as something other than a number fails its
  // record: printing it blank and leaving it out of the sums would make one up.
  EXPECT_EQ(r.result->Errors,
            (std::vector<std::string>{
                "record 2: {{percent(tax / 100)}}: cannot apply \"/\" to non-numeric values (tax is \"twenty\")",
                "record 4: {{currency(amount)}}: currency() met \"abc\", not a number (amount is \"abc\")",
                "record 5: in items[2]: {{currency(a)}}: currency() met \"x\", not a number (items[2].a is \"x\")",
            }));
  EXPECT_FALSE(fs::exists(out_ / "Offer-2.pdf"));
  // Missing fields are counted over the two records that passed. Both lack number, so it gets one
  // line of its own at the front. Records 2 and 4 also lack name, but failed records add nothing
  // here, so name is reported for record 3 only. Within a record the order is that of adding, and
  // missing fields are added last.
  EXPECT_EQ(r.result->Warnings,
            (std::vector<std::string>{
                "field number: no record has it, so its placeholders are printed as written",
                "record 1: field items is missing, so its placeholders are printed as written",
                "record 3: table \"items\" has 3 rows, its element holds 2; the rest are drawn below it",
                "record 3: field name is missing, so its placeholders are printed as written",
            }));
}

// What the service says about each record's file comes back in the batch's
// warnings, named by record, in both modes.
TEST_F(RunTest, TheExportsWarningsNamedByRecord) {
  service_.WarnWith({"page 1 is composited as one picture for its blend modes; its text cannot be selected",
                     "CMYK conversion: image 7: colour space left unconverted"});
  for (std::string mode : {"perRecord", "merged"}) {
    auto r = run(numbered(2), {.Mode = mode});
    ASSERT_FALSE(r.error) << mode << ": " << r.error->Message();
    EXPECT_EQ(r.result->Succeeded, 2) << mode;
    // Warnings are kept by record index and, within a record, in the order the service gave them,
    // so two workers finishing in either order give the same list.
    EXPECT_EQ(r.result->Warnings,
              (std::vector<std::string>{
                  "record 1: page 1 is composited as one picture for its blend modes; its text cannot be selected",
                  "record 1: CMYK conversion: image 7: colour space left unconverted",
                  "record 2: page 1 is composited as one picture for its blend modes; its text cannot be selected",
                  "record 2: CMYK conversion: image 7: colour space left unconverted"}))
        << mode;
    // This counts the notes of text cut at its box, and warnings that come with the service's
    // outcome are not such notes.
    EXPECT_EQ(r.result->TextsCut, 0) << mode;
  }
}

TEST_F(RunTest, WarningsKeptUpToTheLimit) {
  models::Page page;
  page.ID = "p";
  // A computed text that is no number warns without failing the record.
  page.Elements.push_back(textElement("v", "{{number(concat(v))}}"));
  tmpl_.Pages.push_back(page);
  // The two sizes stand on either side of the limit: at exactly kMaxWarnings nothing is dropped,
  // and one record more drops one warning.
  for (std::size_t n : {kMaxWarnings, kMaxWarnings + 1}) {
    SCOPED_TRACE(n);
    std::vector<base::Record> records(n, base::Record{{"v", "x"}});
    auto r = run(records, {.Mode = "merged"});
    ASSERT_FALSE(r.error);
    // Past the limit the list is one longer than kMaxWarnings, because the line that counts the
    // dropped warnings is added after the kept ones.
    ASSERT_EQ(r.result->Warnings.size(), n == kMaxWarnings ? n : kMaxWarnings + 1);
    EXPECT_EQ(r.result->Warnings[0], "record 1: \"x\" is not a number (number)");
    EXPECT_EQ(r.result->Warnings[kMaxWarnings - 1],
              base::Sprintf("record %d: \"x\" is not a number (number)", static_cast<int64_t>(kMaxWarnings)));
    if (n > kMaxWarnings) {
      EXPECT_EQ(r.result->Warnings.back(), "and 1 more warnings");
    }
  }
}

TEST_F(RunTest, WarningsKeptAreTheLowestRecordsWhateverOrderTheyFinishIn) {
  models::Page page;
  page.ID = "p";
  page.Elements.push_back(textElement("v", "{{number(concat(v))}}"));
  page.Elements.push_back(textElement("w", "{{number(concat(v, 'y'))}}"));
  tmpl_.Pages.push_back(page);
  // Two warnings a record, the records finishing in any order on six
  // workers: a full list still ends up with the lowest records' warnings.
  const std::size_t n = kMaxWarnings / 2 + 3;
  // Two warnings for each of kMaxWarnings / 2 + 3 records make kMaxWarnings + 6, so six must be
  // dropped: those of the last three records.
  std::vector<base::Record> records(n, base::Record{{"v", "x"}});
  auto r = run(records, {.Mode = "merged", .Concurrency = 6});
  ASSERT_FALSE(r.error);
  // When a lower record reports into a full list, the last entry of the highest record is pushed
  // out. The list thus ends up the same whichever records finish first.
  ASSERT_EQ(r.result->Warnings.size(), kMaxWarnings + 1);
  for (std::size_t k = 0; k < kMaxWarnings; ++k) {
    // Entry k belongs to record k / 2 + 1, and even entries come from the first element: entry 4
    // is record 3 with x, entry 5 is record 3 with xy.
    ASSERT_EQ(r.result->Warnings[k], base::Sprintf("record %d: \"%s\" is not a number (number)",
                                                   static_cast<int64_t>(k / 2) + 1, k % 2 == 0 ? "x" : "xy"))
        << k;
  }
  EXPECT_EQ(r.result->Warnings.back(), "and 6 more warnings");
}

TEST(FakePDFServiceTest, RecordTextIsASCII) {
  // The values cover the cases that matter for plain ASCII output: a letter that becomes one
  // escape, an emoji beyond 16 bits that becomes a surrogate pair, and a whole floating-point
  // number printed without a fraction or exponent. The keys come out sorted, n before name.
  base::Record record = {{"name", base::Value("Müller 😀 (x)")}, {"n", base::Value(1000000.0)}};
  EXPECT_EQ(fake::RecordText(record),
            "{\"n\":1000000,\"name\":\"M\\u00fcller \\ud83d\\ude00 (x)\"}");
  fake::FakePDFService service;
  // The folder does not exist either, but the empty list is what gets reported.
  auto st = service.MergePDFFilesToFile({}, "/nonexistent/x.pdf");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "no PDFs to merge");
}

}  // namespace
}  // namespace folivant::batchexport
