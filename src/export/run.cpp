// The batch run: dispatch onto a bounded set of workers, one outcome slot per
// record, and the per-record or merged finish.
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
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
#include "export/batch.h"
#include "template/template.h"

namespace folivant::batchexport {
namespace {

namespace fs = std::filesystem;

// The outcome of one record. A record whose worker never started keeps the
// empty outcome (no path, no error) and counts nowhere.
struct Rendered {
  std::string name;
  std::string path;
  std::optional<base::Error> error;
  bool ran() const { return !path.empty() || error.has_value(); }
};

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

}  // namespace

RunOutcome Run(const base::Context& ctx, PDFService* service, const tmpl::Template* t,
               const std::vector<base::Record>& records, const Options& options,
               const RenderOptions& renderOptions, const ProgressFunc& progress) {
  RunOutcome outcome;
  if (service == nullptr || t == nullptr) {
    outcome.error = base::Error("batch export requires a service and template");
    return outcome;
  }
  if (records.empty()) {
    outcome.error = base::Error("no records to export");
    return outcome;
  }
  if (auto st = ensureDir(options.OutputDir); !st) {
    outcome.error = st.error();
    return outcome;
  }
  const bool merged = options.Mode == kModeMerged;
  const fs::path outDir(options.OutputDir);
  const fs::path target = outDir / mergedName(options.MergedFilename);
  // A service that renders every record into one document directly saves
  // writing, reading and merging a file per record, and the merged file
  // keeps one copy of each font and image.
  std::unique_ptr<MergedPDF> direct;
  if (merged) {
    auto begun = base::Guard("PDF merge", [&]() -> std::unique_ptr<MergedPDF> {
      return service->BeginMergedPDF(target, *t, records.size(), renderOptions);
    });
    if (begun) direct = std::move(*begun);
  }
  TempDir temp;
  if (merged && !direct) {
    auto made = base::MakeTempDir(systemTempDir(), kTempDirPattern);
    if (!made) {
      outcome.error = base::Errorf("create temporary export directory: %w", made.error());
      return outcome;
    }
    temp.path = *made;
  }

  const int64_t total = static_cast<int64_t>(records.size());
  int64_t workers = options.Concurrency < 1 ? kDefaultConcurrency : options.Concurrency;
  workers = std::min(workers, total);

  const applog::DebugDone timing = applog::StartDebug(
      ctx, "export.batch",
      {{"records", total}, {"concurrency", workers}, {"mode", options.Mode}});
  struct TimingEnd {
    const applog::DebugDone& done;
    ~TimingEnd() { done(); }
  } timingEnd{timing};

  // Names are settled in record order before any worker runs, so which
  // record gets a plain name never depends on the workers' timing, and every
  // name handed out, suffixed ones included, is distinct.
  std::vector<Rendered> slots(records.size());
  {
    UniqueNames names;
    for (std::size_t i = 0; i < records.size(); ++i) {
      slots[i].name = names.Take(resolveFilename(options.FilenamePattern, t->Name, records[i],
                                                 static_cast<int64_t>(i) + 1));
    }
  }

  std::mutex progressMu;
  int64_t finished = 0;
  auto work = [&](std::size_t i) {
    Rendered& slot = slots[i];
    if (auto err = ctx.Err()) {
      slot.error = *err;
      if (direct) direct->Skip(i);
      return;
    }
    const fs::path path = direct   ? target
                          : merged ? temp.path / base::Sprintf("%08d.pdf", static_cast<int64_t>(i))
                                   : outDir / slot.name;
    // The service guards itself; this keeps a stray exception from ending
    // the worker's thread without an outcome.
    base::Status st = base::Guard("PDF generation", [&]() -> base::Status {
      if (direct) return direct->AddRecord(i, records[i]);
      return service->GeneratePDFFile(path, *t, records[i], renderOptions);
    });
    if (st) {
      slot.path = path.string();
    } else {
      slot.error = st.error();
    }
    int64_t current = 0;
    {
      std::lock_guard lock(progressMu);
      current = ++finished;
    }
    if (progress) progress(Progress{current, total, slot.name});
  };

  // A fixed set of workers takes the records in order, each the next one
  // not yet taken. The threads live for the whole batch, so a record costs
  // no thread start and finds the worker's allocator caches warm.
  {
    std::mutex takeMu;
    std::size_t next = 0;
    // The next record to render, or nothing once every record is taken or
    // the context has ended; records never started are then settled at once,
    // so no started one waits for them.
    auto take = [&]() -> std::optional<std::size_t> {
      std::lock_guard lock(takeMu);
      if (next < records.size() && ctx.Done()) {
        if (direct) {
          for (std::size_t i = next; i < records.size(); ++i) direct->Skip(i);
        }
        next = records.size();
      }
      if (next >= records.size()) return std::nullopt;
      return next++;
    };
    base::TaskGroup group;
    for (int64_t w = 0; w < workers; ++w) {
      group.Spawn([&] {
        while (auto i = take()) {
          // A progress callback that throws must not take the batch down.
          (void)base::Guard("batch export worker", [&] { work(*i); });
        }
      });
    }
    group.Wait();
  }

  Result result;
  result.Cancelled = ctx.Done();
  std::vector<fs::path> parts;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const Rendered& slot = slots[i];
    if (!slot.ran()) continue;
    if (slot.error) {
      result.Failed++;
      result.Errors.push_back(
          base::Sprintf("record %d: %v", static_cast<int64_t>(i) + 1, *slot.error));
      continue;
    }
    result.Succeeded++;
    if (merged) {
      if (!direct) parts.emplace_back(slot.path);
    } else {
      result.Files.push_back(slot.path);
    }
  }

  if (merged) {
    if (result.Succeeded == 0) {
      outcome.result = std::move(result);
      outcome.error = base::Error("no records rendered successfully");
      return outcome;
    }
    base::Status st = base::Guard("PDF merge", [&]() -> base::Status {
      if (direct) return direct->Finish();
      return service->MergePDFFilesToFile(parts, target);
    });
    if (!st) {
      outcome.result = std::move(result);
      outcome.error = base::Errorf("merge: %w", st.error());
      return outcome;
    }
    result.MergedFile = target.string();
  }
  outcome.result = std::move(result);
  return outcome;
}

}  // namespace folivant::batchexport
