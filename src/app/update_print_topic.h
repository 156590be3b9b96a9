// Updates and printing as the interface sees them (update_print_topic.cpp):
// the update check, the download job and the staged installer, the printers
// and print jobs. The update state is shared with
// the download job, which may outlive a call.
//
// Errors are boundary errors under the operations' snake-case names.
//
// Threads: the shell's worker threads call the operations, concurrently;
// the download runs on a background task (runUpdateDownload) and shutdown
// calls cleanupStagedUpdate. The update state's lock guards the last
// check's result, whether a download or an installation is under way, the
// download's cancel and the staged installer's path.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/app_options.h"
#include "app/export_options.h"
#include "app/topic_host.h"
#include "app/updater.h"
#include "base/context.h"
#include "base/error.h"
#include "base/value.h"
#include "print/print.h"

namespace folivant::app {

class TemplatesTopic;
class ExportTopic;
namespace bindings {
struct Operation;
}  // namespace bindings
struct UpdateState;

class UpdatePrintTopic {
 public:
  // What the topic works with, handed by the App (topic_host.h).
  struct Deps {
    TopicHost host;
    const AppOptions& options;  // the updater, the clock
    ServiceRef<tmpl::Repository> templates;
    ServiceRef<pdf::Service> pdf;
    TemplatesTopic& templatesTopic;  // templates with imported fonts bound
    ExportTopic& pdfExport;  // document numbers
  };
  explicit UpdatePrintTopic(Deps deps);
  ~UpdatePrintTopic();
  UpdatePrintTopic(const UpdatePrintTopic&) = delete;
  UpdatePrintTopic& operator=(const UpdatePrintTopic&) = delete;

  // Errors are boundary errors under the operations' snake-case names.
  [[nodiscard]] base::Result<update::Result> CheckForUpdates();
  UpdateStatus GetUpdateStatus() const;
  // Starts the download job and returns at once ("update:progress",
  // "update:downloaded", "update:error" follow).
  [[nodiscard]] base::Status DownloadUpdate();
  void CancelUpdateDownload();
  // Launches the staged installer and quits 500 ms later.
  [[nodiscard]] base::Status InstallUpdate();
  [[nodiscard]] base::Status DiscardStagedUpdate();
  [[nodiscard]] base::Status OpenDownloadPage();

  [[nodiscard]] base::Result<std::vector<printing::Printer>> ListPrinters();
  [[nodiscard]] base::Status PrintTemplate(std::string_view templateID, const base::Record& data,
                                           const ExportOptions& options, printing::Job job);
  [[nodiscard]] base::Status PrintFile(std::string_view path, const printing::Job& job);

  // ---- bound operations (update_print_topic_bindings.cpp) ----
  // Adds the topic's operations to the table the interface calls by name:
  // each reads its arguments, calls the member and writes its answer.
  static void bindOperations(std::vector<bindings::Operation>& table);

  // ---- internals ----
  // Shutdown: deletes a staged installer unless it is being installed.
  void cleanupStagedUpdate();
  const Updater& updater() const;
  void runUpdateDownload(const base::Context& ctx, const std::function<void()>& releaseCtx,
                         const update::Result& release);

 private:
  TopicHost host_;
  const AppOptions& opts_;
  ServiceRef<tmpl::Repository> templateStore_;
  ServiceRef<pdf::Service> pdf_;
  TemplatesTopic& templatesTopic_;
  ExportTopic& exportTopic_;
  std::shared_ptr<UpdateState> state_;
};

}  // namespace folivant::app
