// What the batch export engine needs of the PDF service: rendering one
// template merged with one record into a file, and merging finished files.
// The PDF output service implements this interface; tests and fvdev use the
// double in export/fake.
//
// Thread safety: implementations must accept concurrent calls on one object
// (the engine renders records of one batch on several workers at once, all
// with the same template and render options).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "exportjob/export_outcome.h"
#include "exportjob/render_options.h"

namespace folivant::tmpl {
struct Template;
}

namespace folivant::batchexport {

// One merged document written record by record: the pages of every record
// land in a single file, sharing its fonts and images, in record order. Made
// by PDFService::BeginMergedPDF.
//
// Thread safety: AddRecord and Skip may be called from several workers at
// once, each index exactly once (by one of the two); Finish after all of them.
class MergedPDF {
 public:
  virtual ~MergedPDF() = default;

  // Renders record `index` (from 0) and appends its pages after those of
  // every lower index. Rendering runs at once; the pages are appended once
  // every lower index was added, failed or skipped, by whichever call
  // settles the last of them, so a call does not wait for its turn (only
  // when it runs far ahead of the lowest record still rendering, or when its
  // pages need glyphs the document has not numbered: those pages are built
  // once every lower index is settled). Callers hand out the indices in
  // ascending order, and a call adding a higher index waits on the calls
  // of the lower ones, made from other threads. A failed record adds no page;
  // a failure to append makes this call (when it appended) and Finish fail.
  [[nodiscard]] virtual base::Status AddRecord(std::size_t index, const base::Record& record) = 0;
  // The record at `index` will not be added.
  virtual void Skip(std::size_t index) = 0;
  // Completes the file at the path given to BeginMergedPDF (staged in its
  // folder and renamed into place; a failure leaves no file). Dropping the
  // object without Finish removes everything written.
  [[nodiscard]] virtual base::Status Finish() = 0;
};

// The record count BeginMergedPDF is given for records read as the batch
// goes, whose number is known only at their end.
inline constexpr std::size_t kUnknownRecordCount = static_cast<std::size_t>(-1);

class PDFService {
 public:
  virtual ~PDFService() = default;

  // Renders the template merged with the record and leaves the finished PDF
  // at `path`, replacing a file already there; staging files lie in the
  // path's folder. The outcome names the path and carries what the user
  // must be told about the file (its notes and warnings). Runs to the end
  // once started: it takes no context, so cancelling a batch never leaves
  // a half-written file. A fault inside becomes the error "PDF generation
  // panicked: <what>".
  [[nodiscard]] virtual base::Result<exportjob::ExportOutcome> GeneratePDFFile(const std::filesystem::path& path,
                                                                               const tmpl::Template& t,
                                                                               const base::Record& record,
                                                                               const exportjob::RenderOptions& options) = 0;

  // Merges the inputs in list order, without divider pages, into a new file
  // at `output` (replacing one there). No inputs: "no PDFs to merge"; a
  // failure: "merge PDF files: <cause>"; a fault: "PDF merge panicked: <what>".
  [[nodiscard]] virtual base::Status MergePDFFilesToFile(
      const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& output) = 0;

  // A merged document of `count` records of the template at `output` (or of
  // as many as are added or skipped, for kUnknownRecordCount), or
  // null when this service cannot render the template's records into one
  // document directly; the engine then renders one file per record and
  // merges them. The default is null.
  virtual std::unique_ptr<MergedPDF> BeginMergedPDF(const std::filesystem::path& output, const tmpl::Template& t,
                                                    std::size_t count, const exportjob::RenderOptions& options) {
    (void)output, (void)t, (void)count, (void)options;
    return nullptr;
  }
};

}  // namespace folivant::batchexport
