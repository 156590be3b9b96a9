// The batch run: dispatch onto a bounded set of workers, one outcome slot per
// record, and the per-record or merged finish.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "applog/applog.h"
#include "base/bytes.h"
#include "base/fault.h"
#include "base/files.h"
#include "base/mkdir_all.h"
#include "base/record_notes.h"
#include "export/batch.h"
#include "export/record_check.h"
#include "template/template.h"

namespace folivant::batchexport {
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

// Removes the merged parts' folder on every way out of Run.
struct TempDir {
  fs::path path;
  ~TempDir() {
    if (!path.empty()) {
      std::error_code ec;
      fs::remove_all(path, ec);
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

  void warn(std::size_t index, std::string text) {
    warnings.emplace(index, std::move(text));
    if (warnings.size() > kMaxWarnings) {
      warnings.erase(std::prev(warnings.end()));
      ++warningsDropped;
    }
  }
};

// The kind of note a text box makes when its text does not fit.
constexpr std::string_view kNoteTextCut = "text-cut";

// Records named in one missing-field warning, at most.
constexpr std::size_t kMissingNamed = 20;
// Records named in one line of errors of the same cause, at most.
constexpr std::size_t kErrorsNamed = 20;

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

}  // namespace

RunOutcome Run(const base::Context& ctx, PDFService* service, const tmpl::Template* t,
               const std::vector<base::Record>& records, const Options& options,
               const RenderOptions& renderOptions, const ProgressFunc& progress) {
  ListSource source(records);
  return Run(ctx, service, t, source, options, renderOptions, progress);
}

RunOutcome Run(const base::Context& ctx, PDFService* service, const tmpl::Template* t,
               RecordSource& source, const Options& options, const RenderOptions& renderOptions,
               const ProgressFunc& progress) {
  RunOutcome outcome;
  auto failRun = [&](base::Error err, Result result = Result{}) {
    result.Error = err.Message();
    outcome.result = std::move(result);
    outcome.error = std::move(err);
    return std::move(outcome);
  };
  if (service == nullptr || t == nullptr) return failRun(base::Error("batch export requires a service and template"));

  // The first records are read before anything is made: an empty source
  // makes nothing, and a short one starts no more workers than records.
  int64_t workers = options.Concurrency < 1 ? kDefaultConcurrency : options.Concurrency;
  const std::optional<int64_t> known = source.Count();
  std::deque<base::Record> ahead;
  bool sourceDone = false;
  std::optional<base::Error> readError;
  auto readOne = [&](base::Record& out) -> bool {
    if (sourceDone) return false;
    base::Result<bool> more = base::Guard("read records", [&]() -> base::Result<bool> { return source.Next(out); });
    if (!more) {
      readError = base::Wrap(more.error(), "read records");
      sourceDone = true;
      return false;
    }
    if (!*more) sourceDone = true;
    return *more;
  };
  while (static_cast<int64_t>(ahead.size()) < workers) {
    base::Record r;
    if (!readOne(r)) break;
    ahead.push_back(std::move(r));
  }
  if (readError) return failRun(*readError);
  if (ahead.empty()) return failRun(base::Error("no records to export"));
  if (auto st = ensureDir(options.OutputDir); !st) return failRun(st.error());
  if (sourceDone) workers = std::min<int64_t>(workers, static_cast<int64_t>(ahead.size()));
  if (known) workers = std::min(workers, std::max<int64_t>(*known, 1));

  const bool merged = options.Mode == kModeMerged;
  const fs::path outDir(options.OutputDir);
  const fs::path target = outDir / mergedName(options.MergedFilename);
  // A service that renders every record into one document directly saves
  // writing, reading and merging a file per record, and the merged file
  // keeps one copy of each font and image.
  std::unique_ptr<MergedPDF> direct;
  std::size_t declared = kUnknownRecordCount;  // the count the merged document was given
  if (merged) {
    const std::size_t count = sourceDone ? ahead.size()
                              : known    ? static_cast<std::size_t>(*known)
                                         : kUnknownRecordCount;
    auto begun = base::Guard("PDF merge", [&]() -> std::unique_ptr<MergedPDF> {
      return service->BeginMergedPDF(target, *t, count, renderOptions);
    });
    if (begun) direct = std::move(*begun);
    declared = count;
  }
  TempDir temp;
  std::vector<std::pair<std::size_t, fs::path>> parts;
  if (merged && !direct) {
    auto made = base::MakeTempDir(systemTempDir(), kTempDirPattern);
    if (!made) return failRun(base::Errorf("create temporary export directory: %w", made.error()));
    temp.path = *made;
  }

  const applog::DebugDone timing = applog::StartDebug(
      ctx, "export.batch",
      {{"records", known ? *known : static_cast<int64_t>(-1)}, {"concurrency", workers}, {"mode", options.Mode}});
  struct TimingEnd {
    const applog::DebugDone& done;
    ~TimingEnd() { done(); }
  } timingEnd{timing};

  std::mutex mu;  // guards everything below up to the workers
  std::condition_variable wake;   // a job was queued or the reading ended
  std::condition_variable room;   // a record finished
  std::deque<Job> queue;
  bool closed = false;
  bool stopped = false;  // cancelled: queued jobs are settled, not started
  std::size_t read = 0;  // records handed out so far
  Tally tally;

  auto settleUnstarted = [&](const Job& job) {
    if (direct) direct->Skip(job.index);
  };

  auto work = [&](Job& job) {
    const std::size_t i = job.index;
    std::optional<base::Error> error;
    std::string path;
    RecordCheck check;
    std::vector<base::RecordNote> notes;
    bool checked = false;
    if (auto err = ctx.Err()) {
      error = *err;
      if (direct) direct->Skip(i);
    } else {
      // A fault in the check must still settle the record's place.
      auto checkedRecord = base::Guard("record check", [&] { return CheckRecord(*t, job.record); });
      if (checkedRecord) {
        check = std::move(*checkedRecord);
        checked = true;
      } else {
        check.error = checkedRecord.error().Message();
      }
      if (check.error) {
        error = base::Error(*check.error);
        if (direct) direct->Skip(i);
      } else {
        const fs::path p = direct   ? target
                           : merged ? temp.path / base::Sprintf("%08d.pdf", static_cast<int64_t>(i))
                                    : outDir / job.name;
        // The service guards itself; this keeps a stray exception from
        // ending the worker's thread without an outcome.
        // What the drawing noticed (text cut at its box, ...) is noted on
        // this thread while the record renders.
        base::RecordNotes scope(&notes);
        base::Status st = base::Guard("PDF generation", [&]() -> base::Status {
          if (direct) return direct->AddRecord(i, job.record);
          return service->GeneratePDFFile(p, *t, job.record, renderOptions);
        });
        if (st) {
          path = p.string();
        } else {
          error = st.error();
        }
      }
    }
    job.record.clear();
    int64_t current = 0;
    int64_t total = 0;
    {
      std::lock_guard lock(mu);
      if (error) {
        tally.state[i] = Tally::kFailed;
        tally.errors.emplace(i, error->Message());
      } else {
        tally.state[i] = Tally::kOK;
        // A per-record file is found again from its record's name.
        if (merged && !direct) parts.emplace_back(i, path);
      }
      // A record the check passed keeps its warnings whether or not it was
      // written after: they describe its data.
      if (checked && !check.error) {
        ++tally.passed;
        for (std::string& w : check.warnings) {
          tally.warn(i, base::Sprintf("record %d: %s", static_cast<int64_t>(i) + 1, w));
        }
        for (const base::RecordNote& n : notes) {
          if (n.kind() == kNoteTextCut) ++tally.textsCut;
          tally.warn(i, base::Sprintf("record %d: %s", static_cast<int64_t>(i) + 1, n.text));
        }
        for (const std::string& field : check.missing) {
          Tally::Missing& m = tally.missing[field];
          ++m.records;
          if (m.first.size() < kMissingNamed) m.first.push_back(i);
        }
      }
      current = ++tally.finished;
      total = known ? *known : static_cast<int64_t>(read);
    }
    room.notify_one();
    if (progress) progress(Progress{current, total, job.name});
  };

  // A fixed set of workers takes the records in order, each the next one
  // not yet taken. The threads live for the whole batch, so a record costs
  // no thread start and finds the worker's allocator caches warm.
  base::TaskGroup group;
  for (int64_t w = 0; w < workers; ++w) {
    group.Spawn([&] {
      for (;;) {
        Job job;
        {
          std::unique_lock lock(mu);
          wake.wait(lock, [&] { return !queue.empty() || closed; });
          if (queue.empty()) return;
          if (stopped || ctx.Done()) {
            // Records never started are settled at once, so no started one
            // waits for them.
            stopped = true;
            while (!queue.empty()) {
              settleUnstarted(queue.front());
              queue.pop_front();
            }
            room.notify_all();
            continue;
          }
          job = std::move(queue.front());
          queue.pop_front();
        }
        // A progress callback that throws must not take the batch down.
        (void)base::Guard("batch export worker", [&] { work(job); });
      }
    });
  }

  // This thread reads the records and hands them out in order, at most
  // kRecordWindow ahead of the records finished. Names are settled here, in
  // record order, so which record gets a plain name never depends on the
  // workers' timing, and every name handed out, suffixed ones included, is
  // distinct. In per-record mode every record read takes one name, so the
  // names in the order they were handed out are the records' files.
  UniqueNames names;
  {
    for (;;) {
      base::Record record;
      if (!ahead.empty()) {
        record = std::move(ahead.front());
        ahead.pop_front();
      } else if (ctx.Done() || !readOne(record)) {
        break;
      }
      std::string name = resolveFilename(options.FilenamePattern, t->Name, record, static_cast<int64_t>(read) + 1);
      // Merged parts have no files of their own: the name is only reported.
      if (!merged) name = names.Take(name);
      std::unique_lock lock(mu);
      room.wait(lock, [&] { return read - static_cast<std::size_t>(tally.finished) < kRecordWindow || stopped; });
      if (stopped || ctx.Done()) {
        if (direct) direct->Skip(read);
        tally.state.push_back(Tally::kNotRun);
        ++read;
        break;
      }
      tally.state.push_back(Tally::kNotRun);
      queue.push_back(Job{read, std::move(record), std::move(name)});
      ++read;
      lock.unlock();
      wake.notify_one();
    }
    {
      std::lock_guard lock(mu);
      closed = true;
    }
    wake.notify_all();
    // Records of a known count that were never read (a cancelled batch)
    // are settled too.
    if (direct && declared != kUnknownRecordCount) {
      for (std::size_t i = read; i < declared; ++i) direct->Skip(i);
    }
  }
  group.Wait();

  Result result;
  result.Cancelled = ctx.Done();
  result.TextsCut = tally.textsCut;
  for (const auto s : tally.state) {
    if (s == Tally::kOK) result.Succeeded++;
    if (s == Tally::kFailed) result.Failed++;
  }
  // Records failed by one cause share a line.
  result.Errors = groupErrors(tally.errors);
  if (!merged) {
    result.Files.reserve(static_cast<std::size_t>(result.Succeeded));
    std::size_t i = 0;
    names.ForEach([&](std::string_view name) {
      if (i < tally.state.size() && tally.state[i] == Tally::kOK) result.Files.push_back((outDir / name).string());
      ++i;
    });
  }

  // Warnings: the source's own, the fields no record had, then each
  // record's in record order.
  for (std::string& w : source.Warnings()) result.Warnings.push_back(std::move(w));
  for (const auto& [field, m] : tally.missing) {
    if (m.records == tally.passed && tally.passed > 1) {
      result.Warnings.push_back(base::Sprintf(
          "field %s: no record has it, so its placeholders are printed as written", field));
    } else {
      tally.warn(m.first.front(), base::Sprintf("%s: field %s is missing, so its placeholders are printed as written",
                                                recordList(m.first, m.records), field));
    }
  }
  for (auto& [i, w] : tally.warnings) result.Warnings.push_back(std::move(w));
  if (tally.warningsDropped > 0) {
    result.Warnings.push_back(base::Sprintf("and %d more warnings", tally.warningsDropped));
  }
  if (readError) {
    // A source that fails part of the way leaves what was written (files
    // of their own); a merged file is not completed from part of the data.
    if (merged) {
      failAll(result, tally.errors, tally.state, *readError);
      result.Errors = groupErrors(tally.errors);
      direct.reset();
    }
    return failRun(*readError, std::move(result));
  }

  if (merged) {
    if (result.Succeeded == 0) return failRun(base::Error("no records rendered successfully"), std::move(result));
    std::sort(parts.begin(), parts.end());
    std::vector<fs::path> partPaths;
    partPaths.reserve(parts.size());
    for (auto& [i, p] : parts) partPaths.push_back(std::move(p));
    base::Status st = base::Guard("PDF merge", [&]() -> base::Status {
      if (direct) return direct->Finish();
      return service->MergePDFFilesToFile(partPaths, target);
    });
    if (!st) {
      base::Error err = base::Errorf("merge: %w", st.error());
      // No record's pages reached a file.
      failAll(result, tally.errors, tally.state, err);
      result.Errors = groupErrors(tally.errors);
      return failRun(err, std::move(result));
    }
    result.MergedFile = target.string();
  }
  outcome.result = std::move(result);
  return outcome;
}

}  // namespace folivant::batchexport
