// The PDF export as the interface sees it (export_topic.cpp): the export
// within a call, the single background export and its cancellation, the
// staged writer the batch shares, and the file dialogs and signing
// certificate tokens it is driven with.
//
// Threads: the shell's worker threads call the operations, concurrently;
// the background export runs on a background task (runPDFExportJob) and the
// batch's workers call writePDFExportFile. The export slot's lock guards the
// one running background export (its id and cancel), the signing tokens'
// lock the token table; neither is held while a PDF is written or a dialog
// is open.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_options.h"
#include "app/export_options.h"
#include "app/topic_host.h"
#include "base/context.h"
#include "base/error.h"
#include "base/value.h"

namespace folivant::app {

class TemplatesTopic;
namespace bindings {
struct Operation;
}  // namespace bindings
struct PDFExportRequest;
namespace internal {
class SigningTokens;
class PDFExportSlot;
}

class ExportTopic {
 public:
  // What the topic works with, handed by the App (topic_host.h).
  struct Deps {
    TopicHost host;
    const AppOptions& options;  // the clocks
    ServiceRef<tmpl::Repository> templates;
    ServiceRef<pdf::Service> pdf;
    ServiceRef<sequence::Store> sequences;
    TemplatesTopic& templatesTopic;  // templates with imported fonts bound
  };
  explicit ExportTopic(Deps deps);
  ~ExportTopic();
  ExportTopic(const ExportTopic&) = delete;
  ExportTopic& operator=(const ExportTopic&) = delete;

  // The whole export within the call: the written path, or "" when the save
  // dialog was cancelled. Errors are boundary errors ("export_pdf").
  [[nodiscard]] base::Result<std::string> ExportPDF(std::string_view templateID, const base::Record& data,
                                                    const ExportOptions& options);
  // The single background export: the job id at once ("" when the dialog
  // was cancelled); "pdf-export:progress" and one "pdf-export:completed"
  // follow. A second export while one runs is refused after its dialog and
  // number reservation.
  [[nodiscard]] base::Result<std::string> StartPDFExport(std::string_view templateID, const base::Record& data,
                                                         const ExportOptions& options);
  [[nodiscard]] base::Status CancelPDFExport(std::string_view jobID);

  [[nodiscard]] base::Result<std::string> OpenFileDialog(const std::vector<std::string>& extensions);
  [[nodiscard]] base::Result<std::string> SaveFileDialog(std::string_view filename);
  // The chosen image as a data URL ("" when cancelled).
  [[nodiscard]] base::Result<std::string> OpenImageDialog();
  // An opaque token for the chosen PKCS#12 file ("" when cancelled); the
  // file's path never leaves the App.
  [[nodiscard]] base::Result<std::string> SelectPDFSigningCertificate();
  void DiscardPDFSigningCertificate(std::string_view token);


  // ---- bound operations (export_topic_bindings.cpp) ----
  // Add the topic's operations to the table the interface calls by name,
  // in table order: each reads its arguments, calls the member and writes
  // its answer.
  static void bindExportOperations(std::vector<bindings::Operation>& table);
  static void bindFileDialogOperations(std::vector<bindings::Operation>& table);

  // ---- internals ----
  // ---- export internals (export_topic.cpp) ----
  // The staged writer; `stage` (may be empty) hears each stage name. The
  // answer is what the user must be told about the written file (the
  // export's notes and warnings, exportjob::ExportOutcome::AllWarnings).
  [[nodiscard]] base::Result<std::vector<std::string>> writePDFExportFile(const base::Context& ctx, const PDFExportRequest* request,
                                                const std::function<void(std::string_view)>& stage);
  // The record with "sequence" = {"number": ...} when the options name a
  // numbering sequence (one number reserved with `context`), else itself.
  [[nodiscard]] base::Result<base::Record> withSequenceNumber(const base::Record& record, std::string_view context,
                                                              const ExportOptions& options);
  // The certificate file's bytes; the token is used up whatever follows.
  [[nodiscard]] base::Result<std::string> consumePDFSigningCertificate(std::string_view token);

  void runPDFExportJob(const base::Context& ctx, const std::string& jobID, std::unique_ptr<PDFExportRequest> req);

 private:
  // The request, or null (no error) when the save dialog was cancelled.
  [[nodiscard]] base::Result<std::unique_ptr<PDFExportRequest>> preparePDFExport(std::string_view templateID,
                                                                                const base::Record& data,
                                                                                const ExportOptions& options);

  TopicHost host_;
  const AppOptions& opts_;
  ServiceRef<tmpl::Repository> templateStore_;
  ServiceRef<pdf::Service> pdf_;
  ServiceRef<sequence::Store> sequences_;
  TemplatesTopic& templatesTopic_;
  std::unique_ptr<internal::SigningTokens> signing_;
  std::unique_ptr<internal::PDFExportSlot> exportSlot_;  // the one background PDF export
};

}  // namespace folivant::app
