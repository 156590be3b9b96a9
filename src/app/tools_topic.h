// The tools beside the editor as the interface sees them: diagnostics and
// error reports, the PDF page tools and redaction, palette import,
// crash-recovery snapshots and the preview fonts (tools_topic.cpp). The
// records are in tool_ops.h.
//
// Threads: the shell's worker threads call the operations, concurrently.
// The topic holds no state and no lock of its own; the stores it uses
// (settings, recovery snapshots, the diagnostics ring) lock themselves.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "applog/applog.h"
#include "base/error.h"

namespace folivant::recovery {
struct Snapshot;
}
namespace folivant::adobepalette {
struct Result;
}
namespace folivant::pdf {
struct PDFPageInfo;
struct PageOperation;
struct RedactRegion;
struct RedactOptions;
}  // namespace folivant::pdf

namespace folivant::app {

class App;
namespace bindings {
struct Operation;
}  // namespace bindings
struct FrontendErrorReport;
struct PageOpsResult;
struct RedactPDFResult;
struct TemplatePreviewFonts;

class ToolsTopic {
 public:
  explicit ToolsTopic(App& app);
  ~ToolsTopic();
  ToolsTopic(const ToolsTopic&) = delete;
  ToolsTopic& operator=(const ToolsTopic&) = delete;

  [[nodiscard]] base::Status SetErrorReporting(std::string_view mode);
  [[nodiscard]] base::Status ReportFrontendError(const FrontendErrorReport& report);
  std::vector<applog::DiagnosticRecord> GetErrorReportPreview() const;
  // The written bundle's absolute path; "" when the dialog was cancelled.
  [[nodiscard]] base::Result<std::string> ExportDiagnosticsBundle();
  [[nodiscard]] base::Result<std::vector<pdf::PDFPageInfo>> GetPDFPageInfo(std::string_view path);
  // None (no error) when a dialog was cancelled.
  [[nodiscard]] base::Result<std::optional<PageOpsResult>> ApplyPDFPageOperations(
      std::string_view path, const std::vector<pdf::PageOperation>& operations);
  [[nodiscard]] base::Result<std::optional<RedactPDFResult>> RedactPDF(std::string_view path,
                                                                      const std::vector<pdf::RedactRegion>& regions,
                                                                      const pdf::RedactOptions& options);
  [[nodiscard]] base::Result<std::optional<adobepalette::Result>> ImportAdobePalette();
  [[nodiscard]] base::Result<std::vector<recovery::Snapshot>> GetRecoverySnapshots();
  [[nodiscard]] base::Status SyncRecoverySnapshots(std::vector<recovery::Snapshot> snapshots);
  [[nodiscard]] base::Status DiscardRecoverySnapshots(const std::vector<std::string>& ids);
  [[nodiscard]] base::Result<TemplatePreviewFonts> GetTemplatePreviewFonts(std::string_view templateID);

  // ---- bound operations (tools_topic_bindings.cpp) ----
  // Adds the topic's operations to the table the interface calls by name:
  // each reads its arguments, calls the member and writes its answer.
  static void bindOperations(std::vector<bindings::Operation>& table);

 private:
  App& app_;
};

}  // namespace folivant::app
