// What every topic of the application object shares: the options, the
// logger, the window shell, the run's context, the services, and the
// helpers the topics build their operations on (events, the error boundary,
// native dialogs, background tasks) with the two parts those helpers work
// on (app/internal/, each behind its own lock). State only some topics
// share is owned by the App and handed to them.
// App (app.h) keeps it as a private base and owns the topics that build the
// operations the interface calls by name. A topic never sees AppCore: the
// App hands each one a TopicHost over these helpers and a ServiceRef for
// each service it uses (topic_host.h). Tests reach the helpers through
// App::core().
//
// A service that failed to start stays absent for the whole run; every use
// meets that one way, through its ServiceRef's `require()` (the `require*`
// functions below are the same for tests).
//
// Thread safety: service handles are written only by `startup` (each by one
// initialiser) and read afterwards; everything else that changes is in a
// part, whose header says what its lock guards and in which order it may
// meet another. No helper here holds a lock of its own.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_options.h"
#include "app/datamerge.h"
#include "app/export_options.h"
#include "app/topic_host.h"
#include "applog/applog.h"
#include "base/context.h"
#include "base/error.h"
#include "base/value.h"
#include "orvaneclient/records.h"
#include "platform/shell/shell.h"

namespace folivant::tmpl {
struct Template;
}
namespace folivant::document {
struct Document;
}
namespace folivant::diagnostics {
class SessionSentinel;
}

namespace folivant::app {

namespace internal {
class BackgroundTasks;
class DialogWindowRegistry;
class LocaleState;
class MainWindowState;
class ImportJobs;
class SigningTokens;
class ImportedFonts;
}  // namespace internal

struct PDFExportRequest;
struct UpdateState;
std::shared_ptr<UpdateState> newUpdateState();
struct OrvaneState;
std::shared_ptr<OrvaneState> newOrvaneState();

class AppCore {
 public:
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  // ---- background tasks ----
  // Runs task(bgCtx) on a thread of its own, counted until it returns. A
  // fault escaping the task is logged, never ends the process.
  void goBackground(std::function<void(const base::Context&)> task);
  // True when every background task ended within the timeout.
  bool awaitBackground(std::chrono::steady_clock::duration timeout);
  // Logs (and emits once as "app:degraded") the missing core services.
  void recordInitFailures(const base::Context& ctx);


  // ---- events, native dialogs, service checks ----
  // Sends an event to every window; nothing when no shell runs. Only the
  // payload's first value is sent: pass one JSON text or none.
  void emitEvent(std::string_view name, const std::optional<std::string>& payloadJSON = std::nullopt) const;
  // The same with any number of payload values (JSON texts): only the first
  // is sent, none sends the event without data.
  void emitEvent(std::string_view name, const std::vector<std::string>& payloadsJSON) const;
  // The window native dialogs attach to: the main window while no dialog
  // window is open.
  std::string dialogParent() const;
  // The native question box; fails when no window shell runs.
  [[nodiscard]] base::Result<std::string> questionDialog(std::string_view title, std::string_view message,
                                                         const std::vector<std::string>& buttons,
                                                         std::string_view cancelLabel) const;
  // The native file dialogs, one at a time, attached to dialogParent(). A
  // failure whose text holds "parameter is incorrect" (any case) is retried
  // once after 120 ms; a cancel answers an empty path. Fails when no window
  // shell runs.
  [[nodiscard]] base::Result<std::string> openFileDialog(platform::shell::FileDialogOptions options);
  [[nodiscard]] base::Result<std::string> saveFileDialog(platform::shell::FileDialogOptions options);

  // The native folder dialog, one at a time like the others; a failure
  // holding "parameter is incorrect" is retried once at once; a cancel
  // answers "". Fails when no window shell runs.
  [[nodiscard]] base::Result<std::string> folderDialog(std::string_view title);

  // The boundary under this App's logger.
  base::Error boundary(std::string_view operation, const base::Error& err) const;

  // ---- the services, as the topics hold them ----
  // Each ServiceRef answers its service or errServiceUnavailable through
  // the boundary under the service's operation name.
  ServiceRef<tmpl::Repository> templateStore() const;
  ServiceRef<pdf::Service> pdfEngine() const;
  ServiceRef<storage::Settings> settingsStore() const;
  ServiceRef<recovery::Manager> recoveryStore() const;
  ServiceRef<sequence::Store> sequenceStore() const;
  ServiceRef<storage::FileSystem> fileStore() const;
  ServiceRef<diagnostics::SessionSentinel> sessionSentinel() const;
  ServiceRef<orvaneclient::ProfileStore> orvaneProfileStore() const;
  ServiceRef<OrvaneCredentialStore> orvaneCredentialStore() const;
  ServiceRef<orvaneclient::Client> orvaneClient() const;
  // The same checks in one call each.
  [[nodiscard]] base::Result<storage::Settings*> requireSettings() const;
  [[nodiscard]] base::Result<tmpl::Repository*> requireTemplateRepo() const;
  [[nodiscard]] base::Result<pdf::Service*> requirePDFService() const;
  [[nodiscard]] base::Result<recovery::Manager*> requireRecovery() const;
  [[nodiscard]] base::Result<sequence::Store*> requireSequences() const;

  // ---- accessors ----
  const base::Context& ctx() const { return ctx_; }
  const applog::Logger& logger() const { return log_; }
  // The options with their defaults filled in.
  const AppOptions& options() const { return opts_; }
  std::chrono::steady_clock::time_point now() const { return opts_.Now(); }
  const std::shared_ptr<platform::shell::Application>& shell() const { return shell_; }
  const std::string& mainWindow() const { return mainWindow_; }
  internal::BackgroundTasks& background() const { return *background_; }
  internal::DialogWindowRegistry& dialogWindows() const { return *dialogs_; }
  const std::filesystem::path& dataDir() const { return dataDir_; }
  // The display-recovery folder: always the configuration folder's "Folivant".
  const std::filesystem::path& gpuDir() const { return gpuDir_; }
  storage::FileSystem* fileSystem() const { return fileSystem_.get(); }
  recovery::Manager* recoveryManager() const { return recovery_.get(); }
  diagnostics::SessionSentinel* crashSentinel() const { return crashSentinel_.get(); }

 protected:
  explicit AppCore(AppOptions options);
  ~AppCore();

  // The first part of `startup`: takes the run's context, starts the
  // background tasks, settles the data directory, starts the services side
  // by side and reports the missing ones.
  void startCore(const base::Context& ctx);
  // The last part of `shutdown`: stops the crash sentinel, cancels the
  // background context and waits for the tasks (at most ShutdownWait).
  void stopCore();

 private:
  // The service initialisers (app.cpp): each writes only its own handle(s)
  // and its own error slot, so they run side by side without a lock.
  struct InitErrors;
  void startServices(const base::Context& ctx);
  void initFileSystem(const std::filesystem::path& dir, InitErrors& errs);
  void initTemplateRepo(const std::filesystem::path& dir, InitErrors& errs);
  void initPDFService(const std::filesystem::path& dir, InitErrors& errs);
  void initSettings(const std::filesystem::path& dir, InitErrors& errs);
  void initSequences(const std::filesystem::path& dir, InitErrors& errs);
  void initOrvane(const std::filesystem::path& dir, InitErrors& errs);
  base::Result<std::string> fileDialog(platform::shell::FileDialogKind kind,
                                       platform::shell::FileDialogOptions options, std::string_view name);

  AppOptions opts_;
  applog::Logger log_;
  std::shared_ptr<platform::shell::Application> shell_;
  std::string mainWindow_{platform::shell::kMainWindow};
  base::Context ctx_ = base::Context::Background();

  std::filesystem::path configFolder_;  // user config dir (or ".")
  std::filesystem::path gpuDir_;
  std::filesystem::path dataDir_;

  std::unique_ptr<tmpl::Repository> templateRepo_;
  std::unique_ptr<pdf::Service> pdfService_;
  std::unique_ptr<storage::Settings> settings_;
  std::unique_ptr<diagnostics::SessionSentinel> crashSentinel_;
  std::unique_ptr<storage::FileSystem> fileSystem_;
  std::unique_ptr<recovery::Manager> recovery_;
  std::unique_ptr<sequence::Store> sequences_;
  std::unique_ptr<orvaneclient::ProfileStore> orvaneProfiles_;
  std::unique_ptr<OrvaneCredentialStore> orvaneCredentialStore_;
  std::unique_ptr<orvaneclient::Client> orvaneClient_;

  // The parts the helpers above work on, each under its own lock: the
  // dialog windows beside the native dialogs (one at a time), and the
  // background tasks with their shared context.
  std::unique_ptr<internal::DialogWindowRegistry> dialogs_;
  // Last, so it is the first to go: tasks reach into everything above.
  std::unique_ptr<internal::BackgroundTasks> background_;
};

}  // namespace folivant::app
