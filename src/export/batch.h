// The batch export engine: one template rendered for many merge records,
// either one PDF per record in an output folder or one merged PDF holding
// every record's pages in record order.
//
//   batchexport::Options opts{.Mode = "perRecord", .OutputDir = "/out",
//                             .FilenamePattern = "Invoice-{{invoice.number}}"};
//   auto run = batchexport::Run(ctx, &service, &tmpl, records, opts, renderOptions,
//                               [](const Progress& p) { ... });
//   if (run.error) ...;           // run.result may still be present (merged mode)
//   run.result->Files             // full paths, in record order
//
// Records run on at most Concurrency workers (4 by default, never more than
// there are records). Each record's file name comes from the pattern: every
// "{{key}}" is replaced by the record's value at that dotted path (its
// default text form, so a float of one million gives "1e+06") or by the
// 1-based record number for "index" in any letter case; the name is then
// sanitised to the last path element with every run of characters other than
// ASCII letters, digits, "_", space, "-" and "." turned into one "_", and
// made unique within the batch: names are resolved in record order and a
// repeated name gets "-1", "-2", ... before its extension, skipping every
// name already handed out, so no two records share a file whatever the
// workers' timing.
//
// Records are read from their source as the batch goes (RecordSource), at
// most kRecordWindow ahead of the oldest one still rendering, so the memory a
// batch holds does not grow with the number of records. Before it is
// rendered each record is checked against the template (CheckRecord): an
// expression that does not evaluate fails the record, and nothing of it is
// written; values that do not read as numbers, tables longer than their
// element and fields the data lacks become warnings naming the record, the
// field and the value (a field no record has is named once for the batch).
//
// Cancelling the context stops records from starting; a record already
// rendering finishes (the service takes no context). Records never started
// count nowhere. Files already written stay when a batch fails or is
// cancelled. Merged mode renders parts into a private folder
// "folivant-batch-*" in the system's temporary folder, removed on every way
// out, and merges the finished parts at the end, also after a cancellation;
// when the service offers a merged document for the template
// (PDFService::BeginMergedPDF), the workers render into that one document
// instead, with no part files and no folder.
//
// Thread safety: Run may be called from any thread, concurrently with other
// runs. The progress callback is called from the workers, several at once and
// in any order; it must be safe for that.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/context.h"
#include "base/error.h"
#include "base/value.h"
#include "export/pdf_service.h"
#include "exportjob/render_options.h"

namespace folivant::tmpl {
struct Template;
}

namespace folivant::batchexport {

// Exactly "merged" selects one merged file; every other value one file per
// record (callers send "perRecord").
using Mode = std::string;
inline constexpr std::string_view kModeMerged = "merged";
inline constexpr std::string_view kModePerRecord = "perRecord";

// Workers at most when Options.Concurrency is below 1 (fewer when fewer
// cores are free, see base::FreeCores).
inline constexpr int kDefaultConcurrency = 4;
// The free cores the default worker count is held to: base::FreeCores,
// replaced by tests that need a count the machine's load does not move.
namespace internal {
extern int (*freeCores)();
}  // namespace internal
// Name of the merged file when Options.MergedFilename is blank.
inline constexpr std::string_view kDefaultMergedName = "merged.pdf";
// Pattern of the private folder of merged parts.
inline constexpr std::string_view kTempDirPattern = "folivant-batch-*";
// Records read from the source but not yet finished, at most.
inline constexpr std::size_t kRecordWindow = 200;
// Warnings kept in a Result; further ones are counted in one last line.
inline constexpr std::size_t kMaxWarnings = 1000;

// JSON keys: "mode", "outputDir", "filenamePattern", "mergedFilename",
// "concurrency".
struct Options {
  batchexport::Mode Mode{};
  std::string OutputDir{};  // required; created (0755, with parents) when missing
  std::string FilenamePattern{};  // blank: "<template name>-<n>.pdf"
  std::string MergedFilename{};  // blank: "merged.pdf"
  int Concurrency = 0;          // below 1: kDefaultConcurrency
};

// One progress report: records finished so far (successful or not), records
// in the batch (for a source that learns its count only at its end: the
// records read so far), and the file name resolved for the record just
// finished.
struct Progress {
  int64_t current = 0;
  int64_t total = 0;
  std::string file;
};
using ProgressFunc = std::function<void(const Progress&)>;

// The outcome of a batch.
struct Result {
  std::vector<std::string> Files;  // per-record files written, record order
  std::string MergedFile;          // the merged file's path (merged mode)
  // Files that were in the output folder before the run under a name it
  // writes, and that it wrote over (record order; the merged file alone in
  // merged mode). A run writes only its own names: nothing else is touched.
  std::vector<std::string> Replaced;
  int64_t Succeeded = 0;
  int64_t Failed = 0;              // failed, or cancelled after starting
  std::vector<std::string> Errors;  // "record <n>: <error>", record order
  // What was drawn but is not what the data meant: the source's own
  // warnings first, then "record <n>: ..." in record order; at most
  // kMaxWarnings, the rest counted in a last line.
  std::vector<std::string> Warnings;
  // Warnings of text cut at its box (one per element and record, one per
  // cell in a table), also among Warnings.
  int64_t TextsCut = 0;
  // Lines of a list that a total adds up with no value at the field added
  // (an item without an amount), one per line and record, each also among
  // Warnings.
  int64_t LinesLeftOut = 0;
  bool Cancelled = false;          // the context was done once every started worker finished
  // The signal that ended the run early ("SIGINT", "SIGTERM"), set by the
  // program that caught it; the result then holds what finished before.
  std::string Interrupted;
  std::string Error;               // why the batch as a whole failed; empty when it did not
};

// The records of a batch, read one at a time as the batch goes. Next is
// called from one thread at a time.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // Reads the next record into `out`: true, or false after the last one.
  // An error ends the reading; the batch then fails with it.
  [[nodiscard]] virtual base::Result<bool> Next(base::Record& out) = 0;
  // The number of records when known before reading; nullopt for a stream.
  virtual std::optional<int64_t> Count() const { return std::nullopt; }
  // What the reader noticed about the data (a quoted field left open, ...),
  // asked for once the reading has ended.
  virtual std::vector<std::string> Warnings() const { return {}; }
};

// The records of a list, which must outlive the batch.
class ListSource final : public RecordSource {
 public:
  explicit ListSource(const std::vector<base::Record>& records) : records_(records) {}
  base::Result<bool> Next(base::Record& out) override {
    if (next_ >= records_.size()) return false;
    out = records_[next_++];
    return true;
  }
  std::optional<int64_t> Count() const override { return static_cast<int64_t>(records_.size()); }

 private:
  const std::vector<base::Record>& records_;
  std::size_t next_ = 0;
};

// What Run answers: an error when the batch failed as a whole, and always a
// result, which then holds the same error text in Error. Records counted as
// succeeded are exactly those whose pages were written: when a merged file
// cannot be completed, every record counts as failed with the cause.
struct RunOutcome {
  std::optional<Result> result;
  std::optional<base::Error> error;
};

// Runs the batch (see the top of this file). Errors: "batch export requires
// a service and template" (null service or template), "no records to export",
// "output directory is required", "output path is not a directory: <path>",
// the system error of creating or examining the folder, "create temporary
// export directory: <cause>", the source's error while reading ("read
// records: <cause>"), and in merged mode "no records rendered successfully"
// and "merge: <cause>". A per-record batch in which every record failed, and
// a cancelled batch, are no error.
[[nodiscard]] RunOutcome Run(const base::Context& ctx, PDFService* service,
                             const tmpl::Template* t, const std::vector<base::Record>& records,
                             const Options& options, const exportjob::RenderOptions& renderOptions,
                             const ProgressFunc& progress);
// The same with the records read from `records` as the batch goes.
[[nodiscard]] RunOutcome Run(const base::Context& ctx, PDFService* service,
                             const tmpl::Template* t, RecordSource& records,
                             const Options& options, const exportjob::RenderOptions& renderOptions,
                             const ProgressFunc& progress);

// JSON forms. Result: {"files":[...]|null,"mergedFile":...,"succeeded":n,
// "failed":n,"errors":[...],"warnings":[...],"textsCut":n,"linesLeftOut":n,"cancelled":b,
// "interrupted":"SIGTERM","error":"..."} with "files" null when empty and
// "mergedFile", "errors", "warnings", "textsCut", "linesLeftOut", "interrupted" and "error"
// omitted when empty or 0. Progress:
// {"current":n,"total":n,"file":"..."}.
std::string ResultJSON(const Result& r);
// Writes ResultJSON's text to `out`, the file list as it goes rather than
// built into one value first.
void WriteResultJSON(std::ostream& out, const Result& r);
// The result as a JSON value, which ResultJSON writes.
nlohmann::ordered_json ResultToJson(const Result& r);
std::string ProgressJSON(const Progress& p);

// ---- file names (exposed for tests and the interface's previews) ----------

// The last path element of a name, every "/" and "\" and every run of
// characters outside [A-Za-z0-9_ .-] as one "_", surrounding spaces and dots
// trimmed. Blank stays empty.
std::string sanitizeFilename(std::string_view name);

// The file name of record number n (1-based) before uniqueness: the pattern
// with its placeholders replaced, sanitised, "document-<n>" when that is
// empty, ".pdf" appended unless present in any case; a blank pattern gives
// "<sanitised template name or document>-<n>.pdf".
std::string resolveFilename(std::string_view pattern, std::string_view templateName,
                            const base::Record& record, int64_t n);

// The value at a dotted path ("customer.address.city"); nullopt when a part
// is missing or a value before the last part is not a nested record. A null
// value at the end is found.
std::optional<base::Value> lookup(const base::Record& record, std::string_view path);

// Hands out names unique within one batch. A name seen before becomes
// "<stem>-<k><ext>" with the smallest k above its earlier repetitions whose
// result was never handed out (the extension is the text from the last "."
// of the name). Names compare exactly. The names handed out are kept one
// after another in one text (a batch of many records holds a few bytes per
// name beyond the name itself) and can be read back in order. One thread at
// a time.
class UniqueNames {
 public:
  UniqueNames();
  UniqueNames(const UniqueNames&) = delete;
  UniqueNames& operator=(const UniqueNames&) = delete;

  std::string Take(const std::string& name);
  // Calls f with each name handed out, in the order Take gave them.
  void ForEach(const std::function<void(std::string_view)>& f) const;

 private:
  // A name kept in names_ at an offset: its length (8 bytes), then its bytes.
  std::string_view at(uint64_t offset) const;
  bool taken(std::string_view name) const;
  void keep(std::string_view name);

  struct Hash {
    using is_transparent = void;
    const UniqueNames* owner;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    std::size_t operator()(uint64_t offset) const { return (*this)(owner->at(offset)); }
  };
  struct Equal {
    using is_transparent = void;
    const UniqueNames* owner;
    std::string_view view(std::string_view s) const { return s; }
    std::string_view view(uint64_t offset) const { return owner->at(offset); }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const { return view(a) == view(b); }
  };

  std::string names_;
  std::unordered_set<uint64_t, Hash, Equal> taken_;  // offsets into names_
  std::unordered_map<std::string, int64_t> repeats_;
};

}  // namespace folivant::batchexport
