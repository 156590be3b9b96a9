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

#include "app/app_options.h"
#include "app/topic_host.h"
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

namespace folivant::diagnostics {
class SessionSentinel;
}

namespace folivant::app {

class SettingsTopic;
namespace bindings {
struct Operation;
}  // namespace bindings
struct FrontendErrorReport;
struct PageOpsResult;
struct RedactPDFResult;
struct TemplatePreviewFonts;

class ToolsTopic {
 public:
  // What the topic works with, handed by the App (topic_host.h).
  struct Deps {
    TopicHost host;
    ServiceRef<storage::Settings> settings;
    ServiceRef<tmpl::Repository> templates;
    ServiceRef<pdf::Service> pdf;
    ServiceRef<recovery::Manager> recovery;
    ServiceRef<sequence::Store> sequences;  // only whether it runs
    ServiceRef<storage::FileSystem> fileSystem;  // only whether it runs
    ServiceRef<diagnostics::SessionSentinel> sentinel;
    SettingsTopic& settingsTopic;  // the build, the display state, the recent files
  };
  explicit ToolsTopic(Deps deps);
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
  TopicHost host_;
  ServiceRef<storage::Settings> settingsStore_;
  ServiceRef<tmpl::Repository> templateStore_;
  ServiceRef<pdf::Service> pdf_;
  ServiceRef<recovery::Manager> recovery_;
  ServiceRef<sequence::Store> sequences_;
  ServiceRef<storage::FileSystem> fileSystem_;
  ServiceRef<diagnostics::SessionSentinel> sentinel_;
  SettingsTopic& settingsTopic_;
};

}  // namespace folivant::app
