// fvdev batch: the batch export engine from a shell, rendering through the
// PDF service's generation pipeline, or for tests through the stand-in PDF
// service (one real page per record showing the record as JSON).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>

#include "base/files.h"
#include "base/float_parse.h"
#include "base/fmt.h"
#include "base/staging_files.h"
#include "base/json_value.h"
#include "base/value_json.h"
#include "datasource/datasource.h"
#include "datasource/mapping.h"
#include "export/batch.h"
#include "export/fake/fake_pdf_service.h"
#include "exportjob/render_options.h"
#include "pdf/output/cmyk.h"
#include "pdf/service/generator.h"
#include "platform/os/signals.h"
#include "fvdev.h"
#include "template/template.h"
#include "template/package_values.h"
#include "template/template_json.h"

namespace folivant {
namespace {

constexpr uint64_t kInputLimit = 256 << 20;

// How long an interrupted run waits for the records rendering to finish
// before it gives up on them.
constexpr std::chrono::milliseconds kGiveUpGrace{5000};

base::Result<std::vector<base::Record>> readRecords(const std::string& path) {
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFileLimit(path, kInputLimit));
  FV_ASSIGN_OR_RETURN(base::Value all, base::ReadRecordJson(text, kInputLimit));
  if (all.kind() != base::Value::Kind::List) return base::Error("records must be a JSON array of objects");
  std::vector<base::Record> records;
  for (const base::Value& e : all.AsList()) {
    if (e.kind() != base::Value::Kind::Map) return base::Error("records must be a JSON array of objects");
    records.push_back(e.AsMap());
  }
  return records;
}

// The records of a data source, read as the batch goes, each through the
// field mapping: an absent mapping is the empty one, so columns named as
// dotted field paths ("company.name") fill their fields either way.
class sourceRecords final : public batchexport::RecordSource {
 public:
  sourceRecords(std::unique_ptr<datasource::RecordStream> stream, datasource::FieldMapping mapping)
      : stream_(std::move(stream)), mapping_(std::move(mapping)) {}
  base::Result<bool> Next(base::Record& out) override {
    base::Record row;
    FV_ASSIGN_OR_RETURN(bool more, stream_->Next(row));
    if (!more) return false;
    out = datasource::ApplyMapping(row, mapping_);
    return true;
  }
  std::vector<std::string> Warnings() const override { return stream_->Warnings(); }

 private:
  std::unique_ptr<datasource::RecordStream> stream_;
  datasource::FieldMapping mapping_;
};

base::Result<std::unique_ptr<sourceRecords>> openSource(const std::string& configPath,
                                                        const std::string& mappingPath) {
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFileLimit(configPath, kInputLimit));
  FV_ASSIGN_OR_RETURN(datasource::SourceConfig config, datasource::ParseSourceConfig(text));
  datasource::FieldMapping mapping;
  if (!mappingPath.empty()) {
    FV_ASSIGN_OR_RETURN(std::string mtext, base::ReadFileLimit(mappingPath, kInputLimit));
    FV_ASSIGN_OR_RETURN(mapping, datasource::ParseFieldMapping(mtext));
  }
  FV_ASSIGN_OR_RETURN(std::unique_ptr<datasource::RecordStream> stream,
                      datasource::OpenStream(base::Context::Background(), config));
  return std::make_unique<sourceRecords>(std::move(stream), std::move(mapping));
}

// "2,5" → {2, 5}: 1-based record numbers.
base::Result<std::vector<int64_t>> parseNumbers(const std::string& list) {
  std::vector<int64_t> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    const std::string part = list.substr(start, comma - start);
    auto n = base::ParseInt(part);
    if (!n) return base::Errorf("invalid record number %q", part);
    out.push_back(*n);
    start = comma + 1;
  }
  return out;
}

// A hook that reads `path` to its end with a plain blocking open and read,
// as of a font or image on a stalled network folder: nothing the run's
// cancellation can interrupt, so a FIFO there holds the worker.
std::function<void(const base::Record&)> holdOn(std::string path) {
  return [path = std::move(path)](const base::Record&) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buf[256];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    ::close(fd);
  };
}

// Ends the process at once with `status`. The files stuck threads still
// hold open (a merge's parts) were removed, and the file system frees their
// blocks only as the last descriptor of each closes: on a disk that
// discards freed blocks that took seconds for a thousand parts, all of it
// spent ending the process. A child holding copies of the descriptors
// closes them instead, after the process has ended.
[[noreturn]] void exitLeavingFilesToAChild(int status) {
  int ended[2];
  if (::pipe(ended) == 0 && ::fork() == 0) {
    // Only calls safe in the child of a threaded process. The standard
    // streams go at once, so whoever reads them sees their end with the
    // process's; the rest once the process has ended (the pipe's write
    // end, its alone now, closes with it).
    ::close(ended[1]);
    ::close(0), ::close(1), ::close(2);
    char c;
    while (::read(ended[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::close_range(0, ~0U, 0);
    ::_exit(0);
  }
  ::_exit(status);
}

// The files of `published` that lie in the folder dir.
std::vector<std::string> filesIn(const std::vector<std::filesystem::path>& published, const std::string& dir) {
  std::error_code ec;
  const std::filesystem::path want = std::filesystem::weakly_canonical(dir, ec);
  std::vector<std::string> out;
  for (const std::filesystem::path& p : published) {
    if (std::filesystem::weakly_canonical(p.parent_path(), ec) == want) out.push_back(p.string());
  }
  return out;
}

// Workers stuck in a read the cancellation cannot reach, or a merge that
// outlasts the grace period, are not waited for past it (or a second
// signal): what they staged is removed and the process ends, as it would
// have ended had they finished, with the signal's status, after a result
// saying what is on disk and a message saying it gave up. A merged file
// already put in place is complete: the run, past its last step, ends on
// its own and reports it.
platform::os::GiveUp giveUpOnStuckWorkers(std::ostream& out, std::mutex& errMu, std::chrono::milliseconds grace,
                                          std::string outDir, bool merged) {
  return {.grace = grace, .now = [&out, &errMu, outDir = std::move(outDir), merged](int sig) {
            const std::size_t removed = base::AbandonStagedFiles();
            const std::vector<std::string> written = filesIn(base::PublishedFiles(), outDir);
            if (merged && !written.empty()) return;
            batchexport::Result r;
            r.Cancelled = true;
            r.Interrupted = platform::os::SignalName(sig);
            if (merged) {
              r.Error = base::Sprintf(
                  "interrupted by %s: gave up on the records still rendering and the merge; %d unfinished files "
                  "removed; no merged file written",
                  r.Interrupted, static_cast<int64_t>(removed));
            } else {
              r.Files = written;
              r.Succeeded = static_cast<int64_t>(written.size());
              r.Error = base::Sprintf(
                  "interrupted by %s: gave up on the records still rendering; %d unfinished files removed; %d "
                  "files written stay",
                  r.Interrupted, static_cast<int64_t>(removed), r.Succeeded);
            }
            out << batchexport::ResultJSON(r) << "\n" << std::flush;
            {
              // Not waited for: a worker stuck writing progress holds it.
              std::unique_lock lock(errMu, std::try_to_lock);
              std::cerr << r.Error << "\n" << std::flush;
            }
            exitLeavingFilesToAChild(128 + sig);
          }};
}

}  // namespace

FVDEV_OPERATION(batch, run,
                "--template T.json (--records R.json | --source CONFIG.json [--mapping M.json]) "
                "--out DIR [--mode merged] [--pattern P] [--merged-name N] [--concurrency K] "
                "[--fail 2,5] [--hold-on PATH] [--give-up-after SECONDS] [--color-mode cmyk [--intent-condition C]] "
                "[--progress] "
                "[--service real|fake]: the batch Result as JSON, rendered by "
                "the PDF service's generation pipeline or, with --service fake, by the stand-in service "
                "of tests (records listed in --fail fail; with --hold-on every rendering first reads PATH "
                "to its end, so a FIFO there holds the workers in a blocking read); exits non-zero when any "
                "record failed. At SIGINT or SIGTERM records stop starting; workers still rendering after "
                "a grace period (5 s, or --give-up-after), or at a second signal, are given up on: their "
                "staged files are removed and the run exits 128 + the signal's number") {
  std::map<std::string, std::string> f;
  bool showProgress = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--progress") {
      showProgress = true;
    } else if (args[i].starts_with("--") && i + 1 < args.size()) {
      f[args[i].substr(2)] = args[i + 1];
      ++i;
    } else {
      return base::Unexpected(fvdev::UsageError());
    }
  }
  if (!f.contains("template") || !f.contains("out") ||
      f.contains("records") == f.contains("source")) {
    return base::Unexpected(fvdev::UsageError());
  }
  // From here on every way out prints the batch result, the error in it.
  auto fail = [&](const base::Error& err) -> base::Status {
    batchexport::Result r;
    r.Error = err.Message();
    out << batchexport::ResultJSON(r) << "\n";
    return base::Unexpected(err);
  };
  auto ttext = base::ReadFileLimit(f["template"], tmpl::kMaxTemplatePayloadBytes);
  if (!ttext) return fail(ttext.error());
  auto t = tmpl::ParseTemplateJSON(*ttext);
  if (!t) return fail(t.error());
  std::vector<base::Record> records;
  std::unique_ptr<batchexport::RecordSource> source;
  if (f.contains("records")) {
    auto read = readRecords(f["records"]);
    if (!read) return fail(read.error());
    records = std::move(*read);
  } else {
    auto opened = openSource(f["source"], f["mapping"]);
    if (!opened) return fail(opened.error());
    source = std::move(*opened);
  }

  batchexport::Options opts;
  opts.Mode = f.contains("mode") ? f["mode"] : std::string(batchexport::kModePerRecord);
  opts.OutputDir = f["out"];
  opts.FilenamePattern = f["pattern"];
  opts.MergedFilename = f["merged-name"];
  if (f.contains("concurrency")) {
    auto k = base::ParseInt(f["concurrency"]);
    if (!k || *k > 1024 || *k < -1024) return fail(base::Errorf("invalid concurrency %q", f["concurrency"]));
    opts.Concurrency = static_cast<int>(*k);
  }

  const std::string serviceKind = f.contains("service") ? f["service"] : "real";
  if (serviceKind != "fake" && serviceKind != "real") {
    return fail(base::Errorf("unknown service %q (fake or real)", serviceKind));
  }
  if (serviceKind == "real" && f.contains("fail")) {
    return fail(base::Error("--fail needs the stand-in service (--service fake)"));
  }
  if (f.contains("fail") && source) return fail(base::Error("--fail needs --records"));
  if (serviceKind == "real" && f.contains("hold-on")) {
    return fail(base::Error("--hold-on needs the stand-in service (--service fake)"));
  }
  std::unique_ptr<pdf::Service> real;
  if (serviceKind == "real") real = pdf::NewService({.FontIndex = nullptr, .Generator = pdf::PipelineGeneratorFactory()});
  batchexport::fake::FakePDFService service;
  batchexport::PDFService* chosen = real ? static_cast<batchexport::PDFService*>(real.get()) : &service;
  if (f.contains("fail")) {
    auto numbers = parseNumbers(f["fail"]);
    if (!numbers) return fail(numbers.error());
    std::vector<base::Record> failing;
    for (int64_t n : *numbers) {
      if (n < 1 || n > static_cast<int64_t>(records.size())) {
        return fail(base::Errorf("record number %d out of range", n));
      }
      failing.push_back(records[static_cast<std::size_t>(n - 1)]);
    }
    service.FailRecords(std::move(failing));
  }
  std::chrono::milliseconds grace = kGiveUpGrace;
  if (f.contains("give-up-after")) {
    auto secs = base::ParseInt(f["give-up-after"]);
    if (!secs || *secs < 0 || *secs > 86400) {
      return fail(base::Errorf("invalid --give-up-after %q", f["give-up-after"]));
    }
    grace = std::chrono::seconds(*secs);
  }
  if (f.contains("hold-on")) service.OnRender(holdOn(f["hold-on"]));

  std::mutex errMu;
  batchexport::ProgressFunc progress;
  if (showProgress) {
    progress = [&](const batchexport::Progress& p) {
      std::lock_guard lock(errMu);
      std::cerr << batchexport::ProgressJSON(p) << "\n";
    };
  }
  batchexport::ListSource list(records);
  batchexport::RecordSource& chosenSource = source ? *source : static_cast<batchexport::RecordSource&>(list);
  // Ctrl-C or SIGTERM stops records from starting; the ones rendering
  // finish, the merged file is completed from them (or its staged file
  // removed), and the result says what finished.
  base::CancelableContext cc = base::WithCancel(base::Context::Background());
  batchexport::RunOutcome outcome;
  int caught = 0;
  {
    // What the run puts in place is noted, so a give-up can name it.
    base::NotePublishedFiles();
    platform::os::SignalCancel signals(
        cc.cancel, giveUpOnStuckWorkers(out, errMu, grace, opts.OutputDir, opts.Mode == batchexport::kModeMerged));
    exportjob::RenderOptions renderOptions;
    renderOptions.ColorMode = f["color-mode"];
    // The printing condition named as the application's export options
    // name it: the default intent with the condition's name in it.
    if (f.contains("intent-condition")) {
      exportjob::OutputIntent intent = pdf::DefaultOutputIntent();
      intent.ConditionIdentifier = intent.Condition = intent.Info = f["intent-condition"];
      renderOptions.OutputIntent = intent;
    }
    outcome = batchexport::Run(cc.ctx, chosen, &*t, chosenSource, opts, renderOptions, progress);
    caught = signals.Caught();
  }
  batchexport::Result result = outcome.result ? std::move(*outcome.result) : batchexport::Result{};
  if (outcome.error && result.Error.empty()) result.Error = outcome.error->Message();
  if (caught != 0) result.Interrupted = platform::os::SignalName(caught);
  batchexport::WriteResultJSON(out, result);
  out << "\n";
  // The failed records and the warnings on standard error too, one a line,
  // for whoever watches the run rather than parsing its result.
  for (const std::string& e : result.Errors) std::cerr << "error: " << e << "\n";
  for (const std::string& w : result.Warnings) std::cerr << "warning: " << w << "\n";
  if (caught != 0) {
    return fvdev::ExitStatusError(128 + caught, base::Errorf("interrupted by %s: %d records written, %d failed",
                                                             result.Interrupted, result.Succeeded, result.Failed));
  }
  if (outcome.error) return *outcome.error;
  // A script driving a merge learns of failed records from the exit status;
  // the result above names them.
  if (result.Failed > 0) {
    return base::Errorf("%d of %d records failed", result.Failed, result.Succeeded + result.Failed);
  }
  return base::Ok();
}

}  // namespace folivant
