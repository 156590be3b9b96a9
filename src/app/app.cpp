/*
 * Runs the application's life from construction to shutdown and gives its feature topics access to
 * the services and the window shell. The constructor works out folders and hands the topics
 * service handles, and startup then fills the service fields, six initialisers side by side. A
 * service that fails is logged and its field stays empty, so the rest of the application keeps
 * running and callers must go through require(). Background tasks share one task set, which
 * shutdown cancels and waits for up to a deadline and the App destructor waits for again.
 */
#include "app/app.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "app/internal/background_tasks.h"
#include "app/internal/dialog_window_registry.h"
#include "app/internal/import_jobs.h"
#include "app/internal/imported_fonts.h"
#include "app/internal/locale_state.h"
#include "app/internal/main_window_state.h"
#include "app/internal/signing_tokens.h"
#include "base/fault.h"
#include "base/files.h"
#include "base/fmt.h"
#include "base/json_value.h"
#include "base/mkdir_all.h"
#include "datasource/database.h"
#include "datasource/datasource.h"
#include "diagnostics/session_sentinel.h"
#include "orvaneclient/client.h"
#include "orvaneclient/profile.h"
#include "pdf/service/service.h"
#include "pdf/service/generator.h"
#include "recovery/recovery.h"
#include "sequence/sequence.h"
#include "storage/file_system.h"
#include "storage/settings.h"
#include "template/repository.h"

namespace folivant::app {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

namespace {

// Marker file in the GPU folder; shutdown removes it.
constexpr const char* kGpuStartingFile = ".gpu_starting";

// Runs f, turning a fault or a stray exception into an error so that one
// failing initialiser or task can never end the process.
template <class F>
auto guarded(std::string_view what, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    return base::Unexpected(base::Errorf("%s panicked: %s", what, e.what()));
  }
}

}  // namespace

// Rounds to whole milliseconds first, so 400 microseconds print as "0s". Below a second the unit
// is ms; above it the parts are hours, minutes and seconds with a trimmed fraction: 1500 ms gives
// "1.5s" and 3600000 ms gives "1h0m0s". A negative duration gets the same text behind a minus
// sign.
std::string formatMillisDuration(steady_clock::duration d) {
  int64_t ms = std::chrono::round<std::chrono::milliseconds>(d).count();
  if (ms == 0) return "0s";
  std::string sign = ms < 0 ? "-" : "";
  uint64_t u = static_cast<uint64_t>(ms < 0 ? -ms : ms);
  if (u < 1000) return sign + std::to_string(u) + "ms";
  uint64_t h = u / 3'600'000, m = (u / 60'000) % 60, s = (u / 1000) % 60, frac = u % 1000;
  std::string out = sign;
  if (h > 0) out += std::to_string(h) + "h";
  // Once hours are printed the minutes follow even when they are zero, so the text has no gap
  // between h and s.
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  out += std::to_string(s);
  if (frac != 0) {
    std::string f = std::to_string(frac);
    // The remainder needs its leading zeros before the trailing ones are dropped: 2050 ms leaves
    // 50, which becomes "050", then "05", and prints as "2.05s". Without the padding it would read
    // "2.5s".
    f.insert(0, 3 - f.size(), '0');
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out + "s";
}

// An empty XDG_CONFIG_HOME counts as unset and falls through to HOME. A relative one ends the
// search with no folder, without trying HOME. The path is not checked for existence; startCore
// creates the application's folder below it.
std::optional<fs::path> UserConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') {
    // A relative folder would move with the working directory: not usable.
    if (!fs::path(xdg).is_absolute()) return std::nullopt;
    return fs::path(xdg);
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return fs::path(home) / ".config";
  return std::nullopt;
}

base::Result<std::unique_ptr<OrvaneCredentialStore>> NewCredentialStore(const fs::path& path) {
  orvaneclient::CredentialStoreOptions o;
  // Warnings from the store go to the default logger, since this function has no AppCore whose
  // logger it could use.
  o.warn = [](const std::string& message) { applog::Default().Warn(message); };
  return orvaneclient::NewCredentialStore(path, std::move(o));
}

// Every service is built through one of these functions, so a caller can replace a single one in
// the options and keep the rest. They run during start-up, not here, and most report failure
// through their result.
ServiceFactories DefaultServiceFactories() {
  ServiceFactories f;
  f.FileSystem = [](const fs::path& dir) -> base::Result<std::unique_ptr<storage::FileSystem>> {
    FV_ASSIGN_OR_RETURN(storage::FileSystem files, storage::NewFileSystem(dir.string()));
    return std::make_unique<storage::FileSystem>(std::move(files));
  };
  f.Templates = [](const fs::path& dir) { return tmpl::NewRepository(dir); };
  f.PDF = []() -> base::Result<std::unique_ptr<pdf::Service>> {
    return pdf::NewService({.Generator = pdf::PipelineGeneratorFactory()});
  };
  f.Settings = [](const fs::path& file) { return storage::NewSettings(file.string()); };
  // Opening can succeed and still have something to report: the store is returned, and the notice
  // tells the caller about it separately from an error.
  f.Sequences = [](const fs::path& file,
                   std::optional<base::Error>* notice) -> base::Result<std::unique_ptr<sequence::Store>> {
    FV_ASSIGN_OR_RETURN(sequence::Opened opened, sequence::NewStore(file));
    *notice = opened.notice;
    return std::move(opened.store);
  };
  f.Recovery = [](const fs::path& dir) { return recovery::NewManager(dir.string()); };
  f.Credentials = [](const fs::path& file) { return NewCredentialStore(file); };
  f.Profiles = [](const fs::path& file) { return orvaneclient::NewProfileStore(file); };
  // The one factory that returns a plain pointer instead of a result; initOrvane wraps it.
  f.Client = [] { return std::make_unique<orvaneclient::Client>(orvaneclient::NewClient()); };
  return f;
}

// One error slot per initialiser (two for the remote-service one, plus a
// slot for a fault in the client's constructor, which cannot fail).
struct AppCore::InitErrors {
  std::optional<base::Error> fileSystem, templateRepo, pdfService, settings, sequences;
  std::optional<base::Error> orvaneCredentials, orvaneProfiles, orvaneClientFault;
};

// Touches no files: it stores the options, fills the unset hooks and works out paths. The logger
// and shell are read from opts_ because the parameter has been moved from by then.
AppCore::AppCore(AppOptions options)
    : opts_(std::move(options)),
      log_(opts_.Logger),
      shell_(opts_.Shell),
      dialogs_(std::make_unique<internal::DialogWindowRegistry>(mainWindow_)),
      background_(std::make_unique<internal::BackgroundTasks>(log_)) {
  // The clocks and the sleep are replaceable hooks. Code in this class should use them instead of
  // the system calls, so that a caller who supplies its own controls all waiting and timing.
  if (!opts_.Now) opts_.Now = [] { return steady_clock::now(); };
  if (!opts_.Sleep) opts_.Sleep = [](steady_clock::duration d) { std::this_thread::sleep_for(d); };
  if (!opts_.WallNow) opts_.WallNow = [] { return std::chrono::system_clock::now(); };
  if (!opts_.InstallerLanguage) opts_.InstallerLanguage = [] { return std::string(); };
  // A folder given in the options wins over the environment. If neither yields one, the working
  // directory is used.
  std::optional<fs::path> config = opts_.ConfigDir ? opts_.ConfigDir : UserConfigDir();
  configFolder_ = config ? *config : fs::path(".");
  gpuDir_ = configFolder_ / "Folivant";
  // Both paths start out equal, but startCore may move dataDir_ to a temporary folder. gpuDir_
  // stays where it is, so code must not treat the two as interchangeable.
  dataDir_ = gpuDir_;
}

// Defined here because deleting through the unique_ptr members needs the complete internal types,
// which the headers included above supply.
AppCore::~AppCore() = default;

// No service exists yet: startCore fills the fields later, so the topics receive handles from the
// accessors and must not use them while being constructed. The settings and templates topics are
// each handed the other, so one of them is still unconstructed at that moment. The options are
// read through AppCore::options() because the parameter of that name hides the method and has
// already been moved from.
App::App(AppOptions options)
    : AppCore(std::move(options)),
      window_(std::make_unique<internal::MainWindowState>(AppCore::options().Splash, AppCore::options().SplashShownAt)),
      locale_(std::make_unique<internal::LocaleState>()),
      importedFonts_(std::make_unique<internal::ImportedFonts>()),
      settingsTopic_({.host = TopicHost(*this),
                      .options = AppCore::options(),
                      .gpuDir = gpuDir(),
                      .settings = settingsStore(),
                      .dialogWindows = dialogWindows(),
                      .window = *window_,
                      .locale = *locale_,
                      .templates = templatesTopic_}),
      pdfExportTopic_({.host = TopicHost(*this),
                       .options = AppCore::options(),
                       .templates = templateStore(),
                       .pdf = pdfEngine(),
                       .sequences = sequenceStore(),
                       .templatesTopic = templatesTopic_}),
      importsTopic_({.host = TopicHost(*this),
                     .options = AppCore::options(),
                     .pdf = pdfEngine(),
                     .settings = settingsTopic_,
                     .fonts = *importedFonts_}),
      templatesTopic_({.host = TopicHost(*this),
                       .options = AppCore::options(),
                       .templates = templateStore(),
                       .pdf = pdfEngine(),
                       .settings = settingsTopic_,
                       .locale = *locale_,
                       .fonts = *importedFonts_}),
      datamergeTopic_({.host = TopicHost(*this),
                       .templates = templateStore(),
                       .pdf = pdfEngine(),
                       .sequences = sequenceStore(),
                       .pdfExport = pdfExportTopic_}),
      toolsTopic_({.host = TopicHost(*this),
                   .settings = settingsStore(),
                   .templates = templateStore(),
                   .pdf = pdfEngine(),
                   .recovery = recoveryStore(),
                   .sequences = sequenceStore(),
                   .fileSystem = fileStore(),
                   .sentinel = sessionSentinel(),
                   .settingsTopic = settingsTopic_}),
      updatesTopic_({.host = TopicHost(*this),
                     .options = AppCore::options(),
                     .templates = templateStore(),
                     .pdf = pdfEngine(),
                     .templatesTopic = templatesTopic_,
                     .pdfExport = pdfExportTopic_}),
      orvaneTopic_({.host = TopicHost(*this),
                    .templates = templateStore(),
                    .profiles = orvaneProfileStore(),
                    .credentials = orvaneCredentialStore(),
                    .client = orvaneClient()}) {}

// Shutdown gives up waiting after its deadline, so tasks may still be running here. Waiting in the
// base class destructor would be too late, as the topics those tasks use are members of App and
// would be gone.
App::~App() {
  // Background tasks reach into the services and the operations: let them
  // end while the whole App still stands.
  try {
    background().wait();
  } catch (...) {
    // Tasks catch their own faults; nothing else may escape a destructor.
  }
}

// ---- events and dialogs ---------------------------------------------------

std::string AppCore::dialogParent() const { return dialogs_->parentWindow(); }

// Without a shell the event is dropped silently, so callers need not check for one.
void AppCore::emitEvent(std::string_view name, const std::optional<std::string>& payloadJSON) const {
  if (!shell_) return;
  shell_->EmitEvent(name, payloadJSON);
}

// Passes on the first payload and ignores any others. An empty list becomes an event without a
// payload.
void AppCore::emitEvent(std::string_view name, const std::vector<std::string>& payloadsJSON) const {
  emitEvent(name, payloadsJSON.empty() ? std::nullopt : std::optional<std::string>(payloadsJSON.front()));
}


// A missing shell is an error, unlike for events, because the caller waits for an answer.
// beforeClose depends on telling this failure apart from a chosen button.
base::Result<std::string> AppCore::questionDialog(std::string_view title, std::string_view message,
                                                  const std::vector<std::string>& buttons,
                                                  std::string_view cancelLabel) const {
  if (!shell_) return base::Unexpected(base::Error("window shell is not running"));
  platform::shell::QuestionOptions q;
  q.Title = std::string(title);
  q.Message = std::string(message);
  q.Buttons = buttons;
  q.CancelLabel = std::string(cancelLabel);
  q.Parent = dialogParent();
  return shell_->Question(q);
}

// A cancelled dialog is a success with an empty path, so callers must test for the empty text
// before using it. An error means the dialog itself failed. The name is used in the log line of
// the retry, and a parent already set in the options is overwritten.
base::Result<std::string> AppCore::fileDialog(platform::shell::FileDialogKind kind,
                                              platform::shell::FileDialogOptions options, std::string_view name) {
  if (!shell_) return base::Unexpected(base::Error("window shell is not running"));
  options.Parent = dialogParent();
  return dialogs_->runNativeDialog([&]() -> base::Result<std::string> {
    auto answer = shell_->FileDialog(kind, options);
    if (!answer) {
      std::string lower = answer.error().Message();
      // The cast to unsigned char is needed because std::tolower is undefined for negative values,
      // which bytes of non-ASCII messages can be where char is signed.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.find("parameter is incorrect") != std::string::npos) {
        log_.Warn(std::string(name) + " transient error, retrying once: " + answer.error().Message());
        // The pause and the second attempt both happen within the same runNativeDialog call. A
        // second failure is not retried.
        opts_.Sleep(std::chrono::milliseconds(120));
        answer = shell_->FileDialog(kind, options);
      }
    }
    // Checked after the retry, so cancelling the second dialog counts as well. The comparison is
    // exact, case included; any other message stays an error.
    if (!answer && answer.error().Message() == "cancelled by user") return std::string();
    return answer;
  });
}

// Follows the same path as fileDialog, with an empty text for a cancelled dialog, but its single
// retry comes at once and is not logged.
base::Result<std::string> AppCore::folderDialog(std::string_view title) {
  if (!shell_) return base::Unexpected(base::Error("window shell is not running"));
  platform::shell::FileDialogOptions options;
  options.Title = std::string(title);
  options.Parent = dialogParent();
  return dialogs_->runNativeDialog([&]() -> base::Result<std::string> {
    auto answer = shell_->FileDialog(platform::shell::FileDialogKind::Folder, options);
    if (!answer) {
      std::string lower = answer.error().Message();
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.find("parameter is incorrect") != std::string::npos) {
        answer = shell_->FileDialog(platform::shell::FileDialogKind::Folder, options);
      }
    }
    if (!answer && answer.error().Message() == "cancelled by user") return std::string();
    return answer;
  });
}

base::Result<std::string> AppCore::openFileDialog(platform::shell::FileDialogOptions options) {
  return fileDialog(platform::shell::FileDialogKind::Open, std::move(options), "OpenFileDialog");
}

base::Result<std::string> AppCore::saveFileDialog(platform::shell::FileDialogOptions options) {
  return fileDialog(platform::shell::FileDialogKind::Save, std::move(options), "SaveFileDialog");
}

base::Error AppCore::boundary(std::string_view operation, const base::Error& err) const {
  return toBoundaryError(log_, operation, err);
}

// ---- the services -------------------------------------------------------------

ServiceRef<tmpl::Repository> AppCore::templateStore() const {
  // The handle is made anew on each call from the field, the logger and two names for the service.
  // It does not promise that the service exists: recordInitFailures takes a failed require() as
  // the sign that it is missing.
  return {templateRepo_, log_, "Template storage", "template_repository"};
}
ServiceRef<pdf::Service> AppCore::pdfEngine() const { return {pdfService_, log_, "The PDF engine", "pdf_service"}; }
ServiceRef<storage::Settings> AppCore::settingsStore() const { return {settings_, log_, "Settings storage", "settings"}; }
ServiceRef<recovery::Manager> AppCore::recoveryStore() const { return {recovery_, log_, "Crash recovery", "recovery"}; }
ServiceRef<sequence::Store> AppCore::sequenceStore() const {
  return {sequences_, log_, "Document numbering", "sequences"};
}
ServiceRef<storage::FileSystem> AppCore::fileStore() const { return {fileSystem_, log_, "File storage", "file_system"}; }
ServiceRef<diagnostics::SessionSentinel> AppCore::sessionSentinel() const {
  return {crashSentinel_, log_, "Crash sentinel", "crash_sentinel"};
}
ServiceRef<orvaneclient::ProfileStore> AppCore::orvaneProfileStore() const {
  return {orvaneProfiles_, log_, "Orvane profiles", "orvane_profiles"};
}
ServiceRef<OrvaneCredentialStore> AppCore::orvaneCredentialStore() const {
  return {orvaneCredentialStore_, log_, "Orvane credentials", "orvane_credentials"};
}
ServiceRef<orvaneclient::Client> AppCore::orvaneClient() const {
  return {orvaneClient_, log_, "Orvane connection", "orvane_client"};
}

// These shortcuts return plain pointers that the caller must not delete, since the unique_ptr
// fields keep ownership.
base::Result<storage::Settings*> AppCore::requireSettings() const { return settingsStore().require(); }
base::Result<tmpl::Repository*> AppCore::requireTemplateRepo() const { return templateStore().require(); }
base::Result<pdf::Service*> AppCore::requirePDFService() const { return pdfEngine().require(); }
base::Result<recovery::Manager*> AppCore::requireRecovery() const { return recoveryStore().require(); }
base::Result<sequence::Store*> AppCore::requireSequences() const { return sequenceStore().require(); }

// ---- the topics' host -----------------------------------------------------------

const applog::Logger& TopicHost::logger() const { return core_->logger(); }
// The topics' hosts forward each call to the core they were made with. A host is created from
// *this in the App constructor and held by a topic that is itself a member of App, so the core
// outlives it.
base::Error TopicHost::boundary(std::string_view operation, const base::Error& err) const {
  return core_->boundary(operation, err);
}
// Asked of the core on each call, because the context is stored by startCore, long after the
// topics were built.
const base::Context& TopicHost::ctx() const { return core_->ctx(); }
steady_clock::time_point TopicHost::now() const { return core_->now(); }
void TopicHost::emitEvent(std::string_view name, const std::optional<std::string>& payloadJSON) const {
  core_->emitEvent(name, payloadJSON);
}
void TopicHost::emitEvent(std::string_view name, const std::vector<std::string>& payloadsJSON) const {
  core_->emitEvent(name, payloadsJSON);
}
std::string TopicHost::dialogParent() const { return core_->dialogParent(); }
base::Result<std::string> TopicHost::questionDialog(std::string_view title, std::string_view message,
                                                    const std::vector<std::string>& buttons,
                                                    std::string_view cancelLabel) const {
  return core_->questionDialog(title, message, buttons, cancelLabel);
}
base::Result<std::string> TopicHost::openFileDialog(platform::shell::FileDialogOptions options) const {
  return core_->openFileDialog(std::move(options));
}
base::Result<std::string> TopicHost::saveFileDialog(platform::shell::FileDialogOptions options) const {
  return core_->saveFileDialog(std::move(options));
}
base::Result<std::string> TopicHost::folderDialog(std::string_view title) const { return core_->folderDialog(title); }
const std::shared_ptr<platform::shell::Application>& TopicHost::shell() const { return core_->shell(); }
const std::string& TopicHost::mainWindow() const { return core_->mainWindow(); }
void TopicHost::goBackground(std::function<void(const base::Context&)> task) const {
  core_->goBackground(std::move(task));
}
internal::BackgroundTasks& TopicHost::background() const { return core_->background(); }

// ---- background tasks -------------------------------------------------------

void AppCore::goBackground(std::function<void(const base::Context&)> task) { background_->spawn(std::move(task)); }

// False means that the timeout passed with tasks still running, which stopCore logs.
bool AppCore::awaitBackground(steady_clock::duration timeout) { return background_->waitFor(timeout); }




// ---- start-up ---------------------------------------------------------------

void AppCore::startCore(const base::Context& ctx) {
  // Kept for the operations that ask for it through ctx() later.
  ctx_ = ctx;
  // Deliberately not derived from the shell's context: only shutdown
  // cancels background work.
  background_->start();

  // The data directory, or a private fallback under the temporary folder.
  fs::path first = configFolder_ / "Folivant";
  dataDir_ = first;
  // Failing to create the folder does not stop the start. The fallback gets a fresh name below the
  // temporary folder, and if that fails too, dataDir_ keeps the unusable path.
  if (auto st = base::MkdirAll(first, 0755); !st) {
    std::error_code ec;
    // The overload with an error code returns an empty path instead of throwing, which the next
    // line turns into "/tmp".
    fs::path tmp = opts_.TempDir ? *opts_.TempDir : fs::temp_directory_path(ec);
    if (tmp.empty()) tmp = "/tmp";
    auto fallback = base::MakeTempDir(tmp, "Folivant-*");
    if (fallback) {
      log_.Error(base::Sprintf("Cannot use %s (%v); falling back to %s", first.string(), st.error(),
                               fallback->string()));
      // From here on the sentinel, the recovery data and the services below use the fallback. It
      // has to be set before any of them is built, as they receive the path when created.
      dataDir_ = *fallback;
    } else {
      log_.Error(base::Sprintf("Cannot use %s (%v); falling back to %s", first.string(), st.error(),
                               (tmp / "Folivant-*").string()));
      log_.Error(base::Sprintf("Cannot create fallback data directory: %v", fallback.error()));
      // No shared, predictable folder is used instead: the services below
      // fail on the unusable folder and are reported as unavailable.
    }
  }

  // Created here without being started; App::startup starts it when the settings ask for local
  // error reporting.
  crashSentinel_ = std::make_unique<diagnostics::SessionSentinel>(
      (dataDir_ / std::string(diagnostics::kSessionMarkerName)).string());

  // Runs before the parallel group, on the calling thread. On failure recovery_ stays null, and
  // recordInitFailures lists it with the others.
  if (auto m = guarded("recovery", [&] { return opts_.Services.Recovery(dataDir_); })) {
    recovery_ = std::move(*m);
  } else {
    log_.Error(base::Sprintf("Failed to initialize crash recovery: %v", m.error()));
  }

  // The order matters: recordInitFailures reads the service fields and would report all of them as
  // missing if the initialisers had not finished.
  startServices(ctx);
  recordInitFailures(ctx);
}

void App::startup(const base::Context& ctx) {
  const steady_clock::time_point started = now();
  startCore(ctx);
  const applog::Logger& log = logger();

  // Everything that depends on settings sits inside this branch, so without them the language
  // stays at its default and the crash sentinel is not started.
  if (auto settings = settingsStore().require()) {
    // Must come before the language is read on the next line; otherwise a language adopted from
    // the installer would not reach locale_ in this session.
    this->settings().adoptInstallerLanguage(ctx);
    locale_->set((*settings)->GetUI().Language);
    auto sentinel = sessionSentinel().require();
    if (sentinel && (*settings)->GetAll().Diagnostics.ErrorReporting == "local") {
      // Two outcomes are packed into the result: an error means the sentinel could not be started,
      // and a true value means that the previous session did not end cleanly.
      auto crashed = (*sentinel)->Start();
      if (!crashed) {
        log.Warn("Could not start crash sentinel: " + crashed.error().Message());
      } else if (*crashed) {
        log.Error("Previous Folivant session ended unexpectedly", {{"operation", "crash_sentinel"}});
      }
    }
  }

  if (auto repo = templateStore().require()) {
    (*repo)->WarmCache();
    for (std::string_view category : tmpl::allCategories) {
      auto listed = (*repo)->ListSummaries(category);
      if (!listed) {
        log.Warn("Could not warm template summaries", {applog::Err(listed.error())});
        // Warming is an optimisation, so the first failure ends the loop with one warning instead
        // of repeating it for each category.
        break;
      }
    }
  }

  // Runs after start-up returns, so the page must not count on built-in templates before
  // "templates:ready". Capturing this is allowed because the App destructor waits for the task.
  goBackground([this](const base::Context& bg) {
    auto st = templates().installBuiltinTemplates(bg);
    if (!st) {
      // Cancellation means the application is closing, so no event is sent. After any other
      // failure the event still goes out, and a page waiting for it is not left hanging.
      if (base::Is(st.error(), base::ErrCanceled)) return;
      logger().Warn(base::Sprintf("Failed to install built-in templates: %v", st.error()));
    }
    emitEvent("templates:ready");
  });

  log.Info("Folivant started successfully");
  // Measures the start-up steps on this thread; the template installation in the background is not
  // included.
  log.Info(base::Sprintf("Startup initialization completed in %s", formatMillisDuration(now() - started)));
}

// The six service initialisers. Each gets the data folder and writes only its
// own service field(s) and its own error slot, so they can run side by side
// without a lock; startup reads the fields after all six have finished.
void AppCore::initFileSystem(const fs::path& dir, InitErrors& errs) {
  // On success the field takes ownership; on failure it stays null and the error slot is filled.
  // The other initialisers follow the same pattern.
  auto r = guarded("file system", [&] { return opts_.Services.FileSystem(dir); });
  if (r) fileSystem_ = std::move(*r); else errs.fileSystem = r.error();
}

void AppCore::initTemplateRepo(const fs::path& dir, InitErrors& errs) {
  // The repository gets a subfolder of its own, while the other stores use single files directly
  // in the data folder.
  auto r = guarded("template repository", [&] { return opts_.Services.Templates(dir / "templates"); });
  if (r) templateRepo_ = std::move(*r); else errs.templateRepo = r.error();
}

void AppCore::initPDFService(const fs::path& /*dir*/, InitErrors& errs) {
  auto r = guarded("PDF service", [&] { return opts_.Services.PDF(); });
  if (r) pdfService_ = std::move(*r); else errs.pdfService = r.error();
}

void AppCore::initSettings(const fs::path& dir, InitErrors& errs) {
  auto r = guarded("settings", [&] { return opts_.Services.Settings(dir / "settings.json"); });
  if (r) settings_ = std::move(*r); else errs.settings = r.error();
}

void AppCore::initSequences(const fs::path& dir, InitErrors& errs) {
  // Lives on this stack frame and is filled during the factory call, so it may be read once
  // guarded has returned.
  std::optional<base::Error> notice;
  auto r = guarded("sequences", [&] { return opts_.Services.Sequences(dir / "sequences.json", &notice); });
  if (!r) {
    errs.sequences = r.error();
    return;
  }
  // A store that opened after moving a corrupt file aside works from an
  // empty set: it is kept, and its notice is logged like a failure.
  sequences_ = std::move(*r);
  if (notice) errs.sequences = *notice;
}

void AppCore::initOrvane(const fs::path& dir, InitErrors& errs) {
  // Credentials, profiles and client are tried one after another but independently: a failure of
  // one leaves the other two usable. That is why there are three error slots.
  auto c = guarded("orvane credentials", [&] { return opts_.Services.Credentials(dir / "orvane-credentials.enc"); });
  if (c) orvaneCredentialStore_ = std::move(*c); else errs.orvaneCredentials = c.error();
  auto p = guarded("orvane profiles", [&] { return opts_.Services.Profiles(dir / "orvane-profiles.json"); });
  if (p) orvaneProfiles_ = std::move(*p); else errs.orvaneProfiles = p.error();
  // The client cannot fail; only a fault inside its constructor lands here.
  auto client = guarded("orvane client", [&]() -> base::Result<std::unique_ptr<orvaneclient::Client>> {
    // The lambda's explicit result type wraps the plain pointer, since guarded needs a type that
    // can also carry an error.
    return opts_.Services.Client();
  });
  if (client) orvaneClient_ = std::move(*client); else errs.orvaneClientFault = client.error();
}

void AppCore::startServices(const base::Context& /*ctx*/) {
  // Shared by all six tasks through references. It must outlive them, so the group is waited for
  // before this function goes on to read the slots.
  InitErrors errs;
  // A copy that the tasks read at the same time; none of them changes it.
  const fs::path dir = dataDir_;
  {
    base::TaskGroup group;
    group.Spawn([&] { initFileSystem(dir, errs); });
    group.Spawn([&] { initTemplateRepo(dir, errs); });
    group.Spawn([&] { initPDFService(dir, errs); });
    group.Spawn([&] { initSettings(dir, errs); });
    group.Spawn([&] { initSequences(dir, errs); });
    group.Spawn([&] { initOrvane(dir, errs); });
    // After this the fields and slots may be read without a lock. Any initialiser added to the
    // group must keep to its own field and slot for that to stay true.
    group.Wait();
  }
  // Reporting after the wait gives the log lines a fixed order, whichever task finished first.
  auto report = [&](const std::optional<base::Error>& err, std::string_view format) {
    if (err) log_.Error(base::Sprintf(format, *err));
  };
  report(errs.fileSystem, "Failed to initialize file system: %v");
  report(errs.templateRepo, "Failed to initialize template repository: %v");
  report(errs.pdfService, "Failed to initialize PDF service: %v");
  report(errs.settings, "Failed to initialize settings: %v");
  report(errs.sequences, "Document numbering: %v");
  report(errs.orvaneProfiles, "Orvane instance profiles: %v");
  report(errs.orvaneCredentials, "Orvane credentials: %v");
  // Needs no text of its own, because guarded has already put "orvane client panicked" in front.
  report(errs.orvaneClientFault, "%v");
}

void AppCore::recordInitFailures(const base::Context& /*ctx*/) {
  // Covers the five services treated as core. Document numbering and the remote connection are
  // left out: their failures are logged above but do not mark the application as degraded.
  std::vector<std::string> missing;
  if (!templateStore().require()) missing.emplace_back("template repository");
  if (!pdfEngine().require()) missing.emplace_back("PDF service");
  if (!settingsStore().require()) missing.emplace_back("settings");
  if (!fileStore().require()) missing.emplace_back("file system");
  if (!recoveryStore().require()) missing.emplace_back("crash recovery");
  if (missing.empty()) return;
  std::string text = "Core services unavailable: ";
  for (size_t i = 0; i < missing.size(); ++i) text += (i ? ", " : "") + missing[i];
  log_.Error(text);
  // The event payload must be JSON, so the text is encoded as a JSON string with its quotes.
  // Example: "Core services unavailable: settings, file system".
  emitEvent("app:degraded", base::JsonCompact(base::Json(text)));
}

// ---- page ready, quit guard, shutdown -------------------------------------------

void App::domReady(const base::Context& /*ctx*/) {
  const applog::Logger& log = logger();
  // An empty pointer means there is no splash to close, and the window is shown all the same.
  std::shared_ptr<platform::shell::Splash> splash = window_->takeSplash();
  if (splash) {
    const steady_clock::time_point closeAt = window_->splashShownAt() + kSplashMinimum;
    // Counted with the background tasks so the App outlives it; it ignores
    // cancellation because the splash must close in any case.
    goBackground([this, splash, closeAt](const base::Context&) {
      // Worked out when the task runs. If the page took longer to load than the minimum, the
      // difference is zero or negative and the splash closes at once.
      steady_clock::duration left = closeAt - now();
      if (left > steady_clock::duration::zero()) options().Sleep(left);
      splash->Close();
    });
  }
  log.Info("Frontend DOM ready");
  // Not delayed by the splash, which may stay up beside the window until its minimum time has
  // passed.
  if (shell()) shell()->ShowWindow(mainWindow());
  if (options().GpuDisabled) {
    log.Warn("GPU acceleration is disabled (auto-detected crash). Use Settings → Reset GPU to re-enable.");
  } else {
    log.Info("GPU acceleration is enabled");
  }
}

// True keeps the window open and false lets it close. Without unsaved changes the user is not
// asked.
bool App::beforeClose(const base::Context& /*ctx*/) {
  if (!window_->unsaved()) return false;
  auto answer = questionDialog("Unsaved Changes", "You have unsaved changes. Close Folivant anyway?",
                               {"Discard and Close", "Cancel"}, "Cancel");
  // A dialog that can't be shown must not block closing, or the user would have no way to leave
  // the application.
  if (!answer) {
    logger().Warn("unsaved-changes dialog failed, closing anyway: " + answer.error().Message());
    return false;
  }
  // "Yes" counts as consent besides the button's own label. Every other answer, an empty one
  // included, keeps the window open.
  if (*answer != "Discard and Close" && *answer != "Yes") return true;
  if (auto recovery = recoveryStore().require()) {
    std::vector<recovery::Snapshot> none;
    // Syncing an empty list clears the snapshots, so work the user chose to discard is not offered
    // again. A failure is logged and does not stop the closing.
    if (auto st = (*recovery)->Sync(&none); !st) {
      logger().Warn("failed to clear discarded recovery snapshots: " + st.error().Message());
    }
  }
  return false;
}

// The crash marker is cleared before waiting for tasks, so a slow task, or a process ended during
// the wait, does not make the next start report a crash. Cancelling comes before the wait to let
// tasks stop early instead of using up the deadline.
void AppCore::stopCore() {
  if (auto sentinel = sessionSentinel().require()) {
    if (auto st = (*sentinel)->Stop(); !st) {
      log_.Warn("Could not clear crash sentinel: " + st.error().Message());
    }
  }
  background_->cancel();
  if (!awaitBackground(opts_.ShutdownWait)) {
    log_.Warn("Background tasks did not finish before shutdown deadline");
  }
}

void App::shutdown(const base::Context& /*ctx*/) {
  // Comes first so that background tasks have normally ended before the caches and connection
  // pools they may use are taken down.
  stopCore();
  const applog::Logger& log = logger();
  updates().cleanupStagedUpdate();
  datasource::ClearCache();
  if (auto st = datasource::ClosePools(); !st) {
    log.Warn(base::Sprintf("Failed to close data source connections: %v", st.error()));
  }
  // Built from the GPU folder, not from dataDir_, which may point to the temporary fallback.
  fs::path marker = gpuDir() / kGpuStartingFile;
  // A marker that does not exist is the normal case and not worth a warning.
  if (::unlink(marker.c_str()) != 0 && errno != ENOENT) {
    log.Warn("Could not clear WebView crash sentinel: " + base::PathError("remove", marker, errno).Message());
  }
  log.Info("Folivant shutting down");
}

}  // namespace folivant::app
