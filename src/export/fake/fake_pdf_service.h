// A stand-in for the PDF service, for tests and fvdev: every record becomes
// a real one-page PDF whose only text is the record as compact JSON (ASCII,
// non-ASCII characters as \uXXXX escapes, in Courier, wrapped every
// kLineChars characters), and merging copies the pages of the inputs in
// order with libqpdf. Output is deterministic: the same record gives the same
// bytes, whatever the thread.
//
// It can be told to fail records (by value), to fail merges, and to run a
// hook at the start of each rendering (to hold workers for cancellation
// tests); it counts renderings and records the most that ran at once.
//
// Thread safety: configure before the batch starts; the rendering and merging
// calls and the counters are safe from any number of threads.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "export/pdf_service.h"
#include "exportjob/export_outcome.h"
#include "exportjob/render_options.h"

namespace folivant::batchexport::fake {

// Characters per line of the page text.
inline constexpr std::size_t kLineChars = 100;

// The page text of a record: compact JSON with every non-ASCII character
// written as a \uXXXX escape (surrogate pairs above U+FFFF).
std::string RecordText(const base::Record& record);

// A one-page PDF showing `text` (ASCII) in Courier, kLineChars per line.
[[nodiscard]] base::Result<std::string> OnePagePDF(const std::string& text);

class FakePDFService : public PDFService {
 public:
  FakePDFService();

  // Records equal to one of these fail with "simulated render failure".
  void FailRecords(std::vector<base::Record> records) { fail_ = std::move(records); }
  // Every merge fails with "merge PDF files: simulated merge failure".
  void FailMerges(bool fail) { failMerge_ = fail; }
  // Runs at the start of every rendering, on the worker's thread.
  void OnRender(std::function<void(const base::Record&)> hook) { onRender_ = std::move(hook); }

  // Every rendering's outcome carries these warnings.
  void WarnWith(std::vector<std::string> warnings) { warnings_ = std::move(warnings); }

  base::Result<exportjob::ExportOutcome> GeneratePDFFile(const std::filesystem::path& path, const tmpl::Template& t,
                                                         const base::Record& record, const exportjob::RenderOptions& options) override;
  base::Status MergePDFFilesToFile(const std::vector<std::filesystem::path>& inputs,
                                   const std::filesystem::path& output) override;

  // Renderings started so far, and the most that ran at the same time.
  int Calls() const { return calls_.load(); }
  int PeakConcurrency() const { return peak_.load(); }

 private:
  std::vector<base::Record> fail_;
  std::vector<std::string> warnings_;
  bool failMerge_ = false;
  std::function<void(const base::Record&)> onRender_;
  std::atomic<int> calls_{0};
  std::atomic<int> running_{0};
  std::atomic<int> peak_{0};
};

}  // namespace folivant::batchexport::fake
