// The batch run: dispatch onto a bounded set of workers, one outcome slot per
// record, and the per-record or merged finish.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <set>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "applog/applog.h"
#include "base/context.h"
#include "base/fault.h"
#include "base/files.h"
#include "base/fmt.h"
#include "base/mkdir_all.h"
#include "base/record_notes.h"
#include "base/staging_files.h"
#include "base/utf8.h"
#include "export/batch.h"
#include "export/record_check.h"
#include "exportjob/export_outcome.h"
#include "exportjob/render_options.h"
#include "expr/expr.h"
#include "template/template.h"

namespace folivant::batchexport {

int (*internal::freeCores)() = base::FreeCores;

namespace {

namespace fs = std::filesystem;

// The output folder exists and is a folder, creating it (with its parents)
// when it does not exist.
base::Status ensureDir(const std::string& dir) {
  if (base::TrimSpace(dir).empty()) return base::Error("output directory is required");
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return base::PathError("stat", dir, errno);
    return base::MkdirAll(fs::path(dir), 0755);
  }
  if (!S_ISDIR(st.st_mode)) return base::Errorf("output path is not a directory: %s", dir);
  return base::Ok();
}

// A file can be made in the folder: made and removed at once, so a run
// into a folder it cannot write (merged or per record) fails before
// rendering any record rather than after rendering them all.
base::Status checkWritable(const std::string& dir) {
  std::string probe = (fs::path(dir) / ".folivant-write-check-XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return base::Errorf("output directory cannot be written: %w", base::PathError("create a file in", dir, errno));
  ::close(fd);
  ::unlink(probe.c_str());
  return base::Ok();
}

// Removes the merged parts' folder on every way out of Run; a process that
// gives up on the run's workers removes it too.
struct TempDir {
  fs::path path;
  void set(fs::path p) {
    path = std::move(p);
    base::RegisterStagingFolder(path);
  }
  ~TempDir() {
    if (!path.empty()) {
      std::error_code ec;
      fs::remove_all(path, ec);
      base::UnregisterStagingFolder(path);
    }
  }
};

// The system's temporary folder: $TMPDIR, else /tmp. Not checked here, so
// a missing folder fails the creation inside it with a clear error.
fs::path systemTempDir() {
  const char* dir = std::getenv("TMPDIR");
  return (dir != nullptr && *dir != '\0') ? fs::path(dir) : fs::path("/tmp");
}

std::string mergedName(const std::string& requested) {
  std::string name = sanitizeFilename(requested);
  if (name.empty()) name = std::string(kDefaultMergedName);
  if (!base::ToLower(name).ends_with(".pdf")) name += ".pdf";
  return name;
}

// Counts every record that was written as failed with `cause`: a merged
// file that cannot be completed holds none of them.
void failAll(Result& result, std::map<std::size_t, std::string>& errors, const std::vector<uint8_t>& state,
             const base::Error& cause);

// One record handed to a worker.
struct Job {
  std::size_t index = 0;
  base::Record record;
  std::string name;
};

// What the batch learnt so far; guarded by the batch's lock.
struct Tally {
  enum : uint8_t { kNotRun = 0, kOK = 1, kFailed = 2 };
  std::vector<uint8_t> state;                     // per record read
  std::map<std::size_t, std::string> errors;      // failed records: their causes
  std::multimap<std::size_t, std::string> warnings;  // the lowest kMaxWarnings
  int64_t warningsDropped = 0;
  // Fields printed as written: how many records lacked each, and the first
  // of them.
  struct Missing {
    int64_t records = 0;
    std::vector<std::size_t> first;
  };
  std::map<std::string, Missing> missing;
  int64_t finished = 0;
  int64_t passed = 0;  // records whose check ran and passed
  int64_t textsCut = 0;
  int64_t linesLeftOut = 0;
  std::set<std::size_t> replaced;  // records whose file was there before and is written over

  void warn(std::size_t index, std::string text) {
    warnings.emplace(index, std::move(text));
    if (warnings.size() > kMaxWarnings) {
      warnings.erase(std::prev(warnings.end()));
      ++warningsDropped;
    }
  }
  // A warning of record `index`, "record N: " in front. Once the list is
  // full, one that would only be dropped again (the list holds none of a
  // later record) is counted without being written: past the first
  // thousand, every record's warnings would otherwise be formatted, stored
  // and freed under the batch's lock, which all the workers wait for.
  void warnRecord(std::size_t index, std::string_view text) {
    if (warnings.size() >= kMaxWarnings && index >= std::prev(warnings.end())->first) {
      ++warningsDropped;
      return;
    }
    warn(index, base::Sprintf("record %d: %s", static_cast<int64_t>(index) + 1, text));
  }
};

// The kind of note a text box makes when its text does not fit.
constexpr std::string_view kNoteTextCut = "text-cut";

// Records named in one missing-field warning, at most.
constexpr std::size_t kMissingNamed = 20;
// Records named in one line of errors of the same cause, at most.
constexpr std::size_t kErrorsNamed = 20;

// In a long merged run the workers' allocator arenas keep the pages that
// finished records freed, scattered between blocks still in use, and the
// resident size creeps up with the number of records (some 7 MB over
// 100,000). Every this many records the free pages go back to the system;
// each time is a walk over the arenas of some 7 ms (0.4 s in all over
// 100,000 records).
constexpr int64_t kReleaseEvery = 2000;

void releaseFreeMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

std::string recordList(const std::vector<std::size_t>& first, int64_t total) {
  std::string out = first.size() == 1 && total == 1 ? "record " : "records ";
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(first[i] + 1);
  }
  if (total > static_cast<int64_t>(first.size())) {
    out += base::Sprintf(" and %d more", total - static_cast<int64_t>(first.size()));
  }
  return out;
}

void failAll(Result& result, std::map<std::size_t, std::string>& errors, const std::vector<uint8_t>& state,
             const base::Error& cause) {
  for (std::size_t i = 0; i < state.size(); ++i) {
    if (state[i] == Tally::kOK) errors.emplace(i, cause.Message());
  }
  result.Failed += result.Succeeded;
  result.Succeeded = 0;
}

std::vector<std::string> groupErrors(const std::map<std::size_t, std::string>& errors) {
  struct group {
    std::vector<std::size_t> first;
    int64_t records = 0;
  };
  std::map<std::string_view, group> byCause;
  std::vector<std::string_view> order;  // causes by their first record
  for (const auto& [i, cause] : errors) {
    group& g = byCause[cause];
    if (g.records++ == 0) order.push_back(cause);
    if (g.first.size() < kErrorsNamed) g.first.push_back(i);
  }
  std::vector<std::string> out;
  out.reserve(order.size());
  for (std::string_view cause : order) {
    const group& g = byCause[cause];
    out.push_back(base::Sprintf("%s: %s", recordList(g.first, g.records), cause));
  }
  return out;
}

// A run that ends with `err`, with what the batch learnt so far.
RunOutcome failRun(base::Error err, Result result = Result{}) {
  RunOutcome outcome;
  result.Error = err.Message();
  outcome.result = std::move(result);
  outcome.error = std::move(err);
  return outcome;
}

// One batch run. Run takes its steps in order: read the first records, make
// the output ready, work through the records, then gather the result and
// finish the merged file.
class batchRun {
 public:
  batchRun(const base::Context& ctx, PDFService& service, const tmpl::Template& t, RecordSource& source,
           const Options& options, const exportjob::RenderOptions& renderOptions, const ProgressFunc& progress)
      : ctx_(ctx),
        service_(service),
        t_(t),
        source_(source),
        options_(options),
        renderOptions_(renderOptions),
        progress_(progress) {}
  batchRun(const batchRun&) = delete;
  batchRun& operator=(const batchRun&) = delete;

  // The first records are read before anything is made: an empty source
  // makes nothing, and a short one starts no more workers than records.
  base::Status readAhead() {
    // Unset, the workers are as many as the cores other work leaves free,
    // up to the default: on a busy machine more threads than free cores
    // only contend for them.
    workers_ = options_.Concurrency < 1 ? std::min(kDefaultConcurrency, internal::freeCores()) : options_.Concurrency;
    known_ = source_.Count();
    while (static_cast<int64_t>(ahead_.size()) < workers_) {
      base::Record r;
      if (!readOne(r)) break;
      ahead_.push_back(std::move(r));
    }
    if (readError_) return *readError_;
    if (ahead_.empty()) return base::Error("no records to export");
    return base::Ok();
  }

  // The output folder, the number of workers, and for a merged file either
  // the service's merged document or a temporary folder for its parts.
  base::Status prepareOutput() {
    if (auto st = ensureDir(options_.OutputDir); !st) return st;
    if (sourceDone_) workers_ = std::min<int64_t>(workers_, static_cast<int64_t>(ahead_.size()));
    if (known_) workers_ = std::min(workers_, std::max<int64_t>(*known_, 1));

    merged_ = options_.Mode == kModeMerged;
    if (auto st = checkWritable(options_.OutputDir); !st) return st;
    outDir_ = fs::path(options_.OutputDir);
    target_ = outDir_ / mergedName(options_.MergedFilename);
    // A file already there under the merged name is written over; the
    // result names it.
    std::error_code ec;
    mergedExisted_ = merged_ && fs::exists(fs::symlink_status(target_, ec));
    // A service that renders every record into one document directly saves
    // writing, reading and merging a file per record, and the merged file
    // keeps one copy of each font and image.
    if (merged_) {
      const std::size_t count = sourceDone_ ? ahead_.size()
                                : known_    ? static_cast<std::size_t>(*known_)
                                            : kUnknownRecordCount;
      auto begun = base::Guard("PDF merge", [&]() -> std::unique_ptr<MergedPDF> {
        return service_.BeginMergedPDF(target_, t_, count, renderOptions_);
      });
      if (begun) direct_ = std::move(*begun);
      declared_ = count;
    }
    if (merged_ && !direct_) {
      auto made = base::MakeTempDir(systemTempDir(), kTempDirPattern);
      if (!made) return base::Errorf("create temporary export directory: %w", made.error());
      temp_.set(*made);
    }
    return base::Ok();
  }

  applog::DebugDone startTiming() const {
    return applog::StartDebug(
        ctx_, "export.batch",
        {{"records", known_ ? *known_ : static_cast<int64_t>(-1)}, {"concurrency", workers_}, {"mode", options_.Mode}});
  }

  // A fixed set of workers takes the records in order, each the next one
  // not yet taken. The threads live for the whole batch, so a record costs
  // no thread start and finds the worker's allocator caches warm.
  void runWorkers() {
    // Cancellation wakes every wait of the run: the reader waiting for room
    // and idle workers see it at once rather than at the next record. The
    // callback may run on the cancelling thread while this run ends: it
    // reaches the run only through a link cut, under its lock, on the way
    // out.
    struct Link {
      std::mutex mu;
      batchRun* run = nullptr;
    };
    auto link = std::make_shared<Link>();
    link->run = this;
    const uint64_t onCancel = ctx_.OnDone([link] {
      std::lock_guard hold(link->mu);
      if (link->run == nullptr) return;
      { std::lock_guard lock(link->run->mu_); }
      link->run->room_.notify_all();
      link->run->wake_.notify_all();
    });
    struct Unlink {
      const base::Context& ctx;
      uint64_t id;
      Link& link;
      ~Unlink() {
        if (id != 0) ctx.RemoveCallback(id);
        std::lock_guard hold(link.mu);
        link.run = nullptr;
      }
    } unlink{ctx_, onCancel, *link};
    base::TaskGroup group;
    for (int64_t w = 0; w < workers_; ++w) group.Spawn([this] { workerLoop(); });
    dispatch();
    group.Wait();
  }

  // The result of the records, then the run's end: a source that failed
  // part of the way, or the merged file finished.
  RunOutcome finish() {
    Result result = collect();
    if (readError_) {
      // A source that fails part of the way leaves what was written (files
      // of their own); a merged file is not completed from part of the data.
      if (merged_) {
        failAll(result, tally_.errors, tally_.state, *readError_);
        result.Errors = groupErrors(tally_.errors);
        direct_.reset();
      }
      return failRun(*readError_, std::move(result));
    }
    if (merged_) {
      if (result.Succeeded == 0) return failRun(base::Error("no records rendered successfully"), std::move(result));
      if (auto st = finishMerged(); !st) {
        base::Error err = base::Errorf("merge: %w", st.error());
        // No record's pages reached a file.
        failAll(result, tally_.errors, tally_.state, err);
        result.Errors = groupErrors(tally_.errors);
        return failRun(err, std::move(result));
      }
      result.MergedFile = target_.string();
      if (mergedExisted_) result.Replaced.push_back(target_.string());
    }
    RunOutcome outcome;
    outcome.result = std::move(result);
    return outcome;
  }

 private:
  bool readOne(base::Record& out) {
    if (sourceDone_) return false;
    base::Result<bool> more = base::Guard("read records", [&]() -> base::Result<bool> { return source_.Next(out); });
    if (!more) {
      readError_ = base::Wrap(more.error(), "read records");
      sourceDone_ = true;
      return false;
    }
    if (!*more) sourceDone_ = true;
    return *more;
  }

  void workerLoop() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mu_);
        wake_.wait(lock, [&] { return !queue_.empty() || closed_; });
        if (queue_.empty()) return;
        if (stopped_ || ctx_.Done()) {
          // Records never started are settled at once, so no started one
          // waits for them.
          stopped_ = true;
          while (!queue_.empty()) {
            settleUnstarted(queue_.front());
            queue_.pop_front();
          }
          room_.notify_all();
          continue;
        }
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      // A progress callback that throws must not take the batch down.
      (void)base::Guard("batch export worker", [&] { work(job); });
    }
  }

  void settleUnstarted(const Job& job) {
    if (direct_) direct_->Skip(job.index);
  }

  // One record: checked, drawn into its file or the merged document, and
  // its outcome, warnings and missing fields noted.
  void work(Job& job) {
    const std::size_t i = job.index;
    std::optional<base::Error> error;
    std::string path;
    RecordCheck check;
    std::vector<base::RecordNote> notes;
    std::vector<std::string> exported;  // the export's own warnings
    bool checked = false;
    bool replacedFile = false;
    if (auto err = ctx_.Err()) {
      error = *err;
      if (direct_) direct_->Skip(i);
    } else {
      // The texts the check evaluates are drawn from its results.
      expr::KeptRenderings renderings;
      // A fault in the check must still settle the record's place.
      auto checkedRecord = base::Guard("record check", [&] { return CheckRecord(t_, job.record); });
      if (checkedRecord) {
        check = std::move(*checkedRecord);
        checked = true;
      } else {
        check.error = checkedRecord.error().Message();
      }
      if (check.error) {
        error = base::Error(*check.error);
        if (direct_) direct_->Skip(i);
      } else {
        const fs::path p = direct_   ? target_
                           : merged_ ? temp_.path / base::Sprintf("%08d.pdf", static_cast<int64_t>(i))
                                     : outDir_ / job.name;
        // The service guards itself; this keeps a stray exception from
        // ending the worker's thread without an outcome.
        // What the drawing noticed (text cut at its box, ...) is noted on
        // this thread while the record renders.
        // The service's outcome brings the notes of its own drawing and
        // what its stages could not do as asked.
        base::RecordNotes scope(&notes);
        // A file of this name from before is written over: the result names it.
        std::error_code ec;
        const bool existed = !merged_ && !direct_ && fs::exists(fs::symlink_status(p, ec));
        base::Status st = base::Guard("PDF generation", [&]() -> base::Status {
          if (direct_) return direct_->AddRecord(i, job.record);
          FV_ASSIGN_OR_RETURN(exportjob::ExportOutcome outcome, service_.GeneratePDFFile(p, t_, job.record, renderOptions_));
          notes.insert(notes.end(), std::make_move_iterator(outcome.Notes.begin()),
                       std::make_move_iterator(outcome.Notes.end()));
          exported = std::move(outcome.Warnings);
          return base::Ok();
        });
        if (st) {
          path = p.string();
          replacedFile = existed;
        } else {
          error = st.error();
        }
      }
    }
    job.record.clear();
    int64_t current = 0;
    int64_t total = 0;
    {
      std::lock_guard lock(mu_);
      if (error) {
        tally_.state[i] = Tally::kFailed;
        tally_.errors.emplace(i, error->Message());
      } else {
        tally_.state[i] = Tally::kOK;
        if (replacedFile) tally_.replaced.insert(i);
        // A per-record file is found again from its record's name.
        if (merged_ && !direct_) parts_.emplace_back(i, path);
      }
      // A record the check passed keeps its warnings whether or not it was
      // written after: they describe its data.
      if (checked && !check.error) {
        ++tally_.passed;
        tally_.linesLeftOut += check.linesLeftOut;
        for (std::string& w : check.warnings) {
          tally_.warnRecord(i, w);
        }
        for (const base::RecordNote& n : notes) {
          if (n.kind() == kNoteTextCut) ++tally_.textsCut;
          tally_.warnRecord(i, n.text);
        }
        for (const std::string& w : exported) {
          tally_.warnRecord(i, w);
        }
        for (const std::string& field : check.missing) {
          Tally::Missing& m = tally_.missing[field];
          ++m.records;
          if (m.first.size() < kMissingNamed) m.first.push_back(i);
        }
      }
      current = ++tally_.finished;
      total = known_ ? *known_ : static_cast<int64_t>(read_);
    }
    room_.notify_one();
    if (merged_ && current % kReleaseEvery == 0) releaseFreeMemory();
    if (progress_) progress_(Progress{current, total, job.name});
  }

  // This thread reads the records and hands them out in order, at most
  // kRecordWindow ahead of the records finished. Names are settled here, in
  // record order, so which record gets a plain name never depends on the
  // workers' timing, and every name handed out, suffixed ones included, is
  // distinct. In per-record mode every record read takes one name, so the
  // names in the order they were handed out are the records' files.
  void dispatch() {
    for (;;) {
      base::Record record;
      if (!ahead_.empty()) {
        record = std::move(ahead_.front());
        ahead_.pop_front();
      } else if (ctx_.Done() || !readOne(record)) {
        break;
      }
      std::string name = resolveFilename(options_.FilenamePattern, t_.Name, record, static_cast<int64_t>(read_) + 1);
      // Merged parts have no files of their own: the name is only reported.
      if (!merged_) name = names_.Take(name);
      std::unique_lock lock(mu_);
      room_.wait(lock, [&] {
        return read_ - static_cast<std::size_t>(tally_.finished) < kRecordWindow || stopped_ || ctx_.Done();
      });
      if (stopped_ || ctx_.Done()) {
        if (direct_) direct_->Skip(read_);
        tally_.state.push_back(Tally::kNotRun);
        ++read_;
        break;
      }
      tally_.state.push_back(Tally::kNotRun);
      queue_.push_back(Job{read_, std::move(record), std::move(name)});
      ++read_;
      lock.unlock();
      wake_.notify_one();
    }
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    wake_.notify_all();
    // Records of a known count that were never read (a cancelled batch)
    // are settled too.
    if (direct_ && declared_ != kUnknownRecordCount) {
      for (std::size_t i = read_; i < declared_; ++i) direct_->Skip(i);
    }
  }

  // The counts, the errors, the files written and the warnings.
  Result collect() {
    Result result;
    result.Cancelled = ctx_.Done();
    result.TextsCut = tally_.textsCut;
    result.LinesLeftOut = tally_.linesLeftOut;
    for (const auto s : tally_.state) {
      if (s == Tally::kOK) result.Succeeded++;
      if (s == Tally::kFailed) result.Failed++;
    }
    // Records failed by one cause share a line.
    result.Errors = groupErrors(tally_.errors);
    if (!merged_) {
      result.Files.reserve(static_cast<std::size_t>(result.Succeeded));
      std::size_t i = 0;
      names_.ForEach([&](std::string_view name) {
        if (i < tally_.state.size() && tally_.state[i] == Tally::kOK) {
          result.Files.push_back((outDir_ / name).string());
          if (tally_.replaced.contains(i)) result.Replaced.push_back(result.Files.back());
        }
        ++i;
      });
    }
    collectWarnings(result);
    return result;
  }

  // Warnings: the source's own, the fields no record had, then each
  // record's in record order.
  void collectWarnings(Result& result) {
    for (std::string& w : source_.Warnings()) result.Warnings.push_back(std::move(w));
    for (const auto& [field, m] : tally_.missing) {
      if (m.records == tally_.passed && tally_.passed > 1) {
        result.Warnings.push_back(base::Sprintf(
            "field %s: no record has it, so its placeholders are printed as written", field));
      } else {
        tally_.warn(m.first.front(), base::Sprintf("%s: field %s is missing, so its placeholders are printed as written",
                                                   recordList(m.first, m.records), field));
      }
    }
    for (auto& [i, w] : tally_.warnings) result.Warnings.push_back(std::move(w));
    if (tally_.warningsDropped > 0) {
      result.Warnings.push_back(base::Sprintf("and %d more warnings", tally_.warningsDropped));
    }
  }

  // The merged document finished, or the parts merged in record order.
  base::Status finishMerged() {
    std::sort(parts_.begin(), parts_.end());
    std::vector<fs::path> partPaths;
    partPaths.reserve(parts_.size());
    for (auto& [i, p] : parts_) partPaths.push_back(std::move(p));
    return base::Guard("PDF merge", [&]() -> base::Status {
      if (direct_) return direct_->Finish();
      return service_.MergePDFFilesToFile(partPaths, target_);
    });
  }

  const base::Context& ctx_;
  PDFService& service_;
  const tmpl::Template& t_;
  RecordSource& source_;
  const Options& options_;
  const exportjob::RenderOptions& renderOptions_;
  const ProgressFunc& progress_;

  // Read ahead of the workers.
  int64_t workers_ = 0;
  std::optional<int64_t> known_;
  std::deque<base::Record> ahead_;
  bool sourceDone_ = false;
  std::optional<base::Error> readError_;

  // The output.
  bool merged_ = false;
  fs::path outDir_;
  fs::path target_;
  std::unique_ptr<MergedPDF> direct_;
  std::size_t declared_ = kUnknownRecordCount;  // the count the merged document was given
  TempDir temp_;
  std::vector<std::pair<std::size_t, fs::path>> parts_;

  std::mutex mu_;  // guards everything below
  std::condition_variable wake_;  // a job was queued or the reading ended
  std::condition_variable room_;  // a record finished
  std::deque<Job> queue_;
  bool closed_ = false;
  bool stopped_ = false;  // cancelled: queued jobs are settled, not started
  std::size_t read_ = 0;  // records handed out so far
  Tally tally_;

  UniqueNames names_;  // the dispatching thread's alone
  bool mergedExisted_ = false;  // a file was under the merged name before the run
};

}  // namespace

RunOutcome Run(const base::Context& ctx, PDFService* service, const tmpl::Template* t,
               const std::vector<base::Record>& records, const Options& options,
               const exportjob::RenderOptions& renderOptions, const ProgressFunc& progress) {
  ListSource source(records);
  return Run(ctx, service, t, source, options, renderOptions, progress);
}

RunOutcome Run(const base::Context& ctx, PDFService* service, const tmpl::Template* t,
               RecordSource& source, const Options& options, const exportjob::RenderOptions& renderOptions,
               const ProgressFunc& progress) {
  if (service == nullptr || t == nullptr) return failRun(base::Error("batch export requires a service and template"));
  batchRun run(ctx, *service, *t, source, options, renderOptions, progress);
  if (auto st = run.readAhead(); !st) return failRun(st.error());
  if (auto st = run.prepareOutput(); !st) return failRun(st.error());
  const applog::DebugDone timing = run.startTiming();
  struct TimingEnd {
    const applog::DebugDone& done;
    ~TimingEnd() { done(); }
  } timingEnd{timing};
  run.runWorkers();
  return run.finish();
}

}  // namespace folivant::batchexport
