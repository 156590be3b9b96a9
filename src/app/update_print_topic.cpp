// The updates and printing topic (update_print_topic.h).
#include "app/update_print_topic.h"

#include <cctype>
#include <thread>
#include <unistd.h>

#include "app/export_topic.h"
#include "app/internal/background_tasks.h"
#include "app/open_path.h"
#include "app/paths.h"
#include "app/pdf_export.h"
#include "app/print_ops.h"
#include "app/templates_topic.h"
#include "app/updater.h"
#include "base/fault.h"
#include "base/files.h"
#include "base/json_value.h"
#include "base/utf8.h"
#include "base/version.h"
#include "exportjob/render_options.h"
#include "pdf/service/service.h"
#include "platform/http/client.h"
#include "template/template.h"

// The update operations: check the feed, report the state, download and
// verify the installer as a background job with progress events, cancel,
// launch the installer and quit, discard, and open the download page.
//
// The state lock is never held while a cancel function, an event, the
// service or the download runs.
namespace folivant::app {

namespace fs = std::filesystem;

// The state that checks, the download job, the installation and shutdown share; each field is read
// and written under mu. A successful check fills latest, DownloadUpdate turns it into a running
// job by setting inFlight and cancel together, and the job's end clears both and stores stagedPath
// if the installer was verified. InstallUpdate then reads that path and sets installing.
struct UpdateState {
  std::mutex mu;
  // Result of the last check that succeeded; a failed check leaves it as it was. While it is
  // empty, DownloadUpdate refuses to start.
  std::optional<update::Result> latest;
  // Path of an installer that passed Verify. Empty means nothing is staged, and InstallUpdate
  // launches whatever stands here, so a path must not be stored before its check.
  std::string stagedPath;
  bool inFlight = false;
  // Set once the installer has been launched and not cleared again, so that cleanupStagedUpdate
  // does not delete the file the installer is running from.
  bool installing = false;
  // Ends the running job's context; null while no job runs.
  std::function<void()> cancel;
};

std::shared_ptr<UpdateState> newUpdateState() { return std::make_shared<UpdateState>(); }

// The options and the two other topics are kept as references and must outlive this object. The
// service slots are not looked at here; each operation asks for its service when it runs.
UpdatePrintTopic::UpdatePrintTopic(Deps deps)
    : host_(deps.host),
      opts_(deps.options),
      templateStore_(deps.templates),
      pdf_(deps.pdf),
      templatesTopic_(deps.templatesTopic),
      exportTopic_(deps.pdfExport),
      state_(newUpdateState()) {}
UpdatePrintTopic::~UpdatePrintTopic() = default;

namespace {

// Forwards each call to the update module with the parts built once in the constructor. Check and
// Download share one HTTP client, so the same CA file applies to both; Verify and Install get the
// same options, so both work with the same publisher certificates.
class moduleUpdater final : public Updater {
 public:
  // The body must read o_, not o, which has been moved from by then. Without PublisherCAs, verify_
  // keeps its default certificates setting.
  explicit moduleUpdater(UpdaterOptions o) : o_(std::move(o)) {
    platform::http::ClientOptions co;
    co.ca_file = o_.CAFile;
    client_ = platform::http::NewClient(std::move(co));
    if (o_.PublisherCAs) verify_.ca_pem = *o_.PublisherCAs;
  }
  base::Result<update::Result> Check(const base::Context& ctx, std::string_view current) const override {
    // An empty Feed selects the module's own manifest address.
    std::string feed = o_.Feed.empty() ? update::ManifestURL() : o_.Feed;
    return update::checkAt(ctx, feed, current, *client_);
  }
  base::Status CanInstall(const update::Result* r) const override { return update::CanInstall(r); }
  base::Result<fs::path> Download(const base::Context& ctx, const update::Result* r,
                                  const update::ProgressFunc& progress) const override {
    return update::downloadWith(ctx, r, *client_, progress);
  }
  base::Status Verify(const fs::path& installer) const override { return update::Verify(installer, verify_); }
  base::Status Install(const fs::path& installer) const override { return update::Install(installer, verify_); }
  base::Status CleanStage() const override { return update::CleanStage(); }

 private:
  UpdaterOptions o_;
  std::shared_ptr<const platform::http::Client> client_;
  update::VerifyOptions verify_;
};

constexpr auto kCheckLimit = std::chrono::seconds(15);
constexpr auto kQuitDelay = std::chrono::milliseconds(500);

}  // namespace

std::shared_ptr<const Updater> NewUpdater(UpdaterOptions options) {
  return std::make_shared<moduleUpdater>(std::move(options));
}

// The "release" key is written only when a check has succeeded, so readers must treat it as
// optional; the four flags are present in every answer.
base::Json UpdateStatusToJson(const UpdateStatus& s) {
  base::Json j = base::Json::object();
  j["available"] = s.Available;
  j["downloading"] = s.Downloading;
  j["downloaded"] = s.Downloaded;
  j["installable"] = s.Installable;
  if (s.Release) j["release"] = update::ResultToJson(*s.Release);
  return j;
}

// An updater given in the options wins. Otherwise one default is built on first use; as a
// function-local static its construction is thread-safe, and all later calls in the process share
// it.
const Updater& UpdatePrintTopic::updater() const {
  if (!opts_.Update) {
    static const std::shared_ptr<const Updater> def = NewUpdater();
    return *def;
  }
  return *opts_.Update;
}

// The feed is read without the state lock, under a 15-second limit, so status calls are not held
// up by a slow network. The lock is taken only to store the answer.
base::Result<update::Result> UpdatePrintTopic::CheckForUpdates() {
  base::CancelableContext c = base::WithTimeout(host_.ctx(), kCheckLimit);
  std::string current = base::Version();
  // A build without a version is compared as 0.0.0, so Check gets a version in every case.
  if (current.empty()) current = "0.0.0";
  auto r = updater().Check(c.ctx, current);
  c.cancel();
  if (!r) {
    host_.logger().Warn("update check failed: " + r.error().Message());
    return base::Unexpected(host_.boundary("check_for_updates", r.error()));
  }
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    // A staged installer belongs to the release it was downloaded for. If 1.4.0 is staged and the
    // feed now names 1.5.0, the path is cleared and the stage cleaned; a check that finds 1.4.0
    // again keeps the download. The first check has nothing to compare with.
    if (state_->latest && state_->latest->latestVersion != r->latestVersion) {
      state_->stagedPath.clear();
      // A failed cleanup is only logged, because the path is already forgotten and the check
      // itself succeeded.
      if (auto st = updater().CleanStage(); !st) {
        host_.logger().Warn("update stage cleanup failed after release change: " + st.error().Message());
      }
    }
    state_->latest = *r;
  }
  if (r->updateAvailable) host_.logger().Info("update available: " + r->latestVersion);
  return r;
}

// All values are copied under one lock, so they describe the same moment. Downloaded is derived
// from the staged path and has no flag of its own that could disagree with it.
UpdateStatus UpdatePrintTopic::GetUpdateStatus() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  UpdateStatus s;
  if (state_->latest) {
    s.Available = state_->latest->updateAvailable;
    s.Installable = state_->latest->installable;
    s.Release = state_->latest;
  }
  s.Downloading = state_->inFlight;
  s.Downloaded = !state_->stagedPath.empty();
  return s;
}

// Takes its decision under one lock and acts on it afterwards: staged, release and job carry the
// choice out of the locked block. It refuses without an available release, announces an installer
// that is already staged, or claims and starts a new job.
base::Status UpdatePrintTopic::DownloadUpdate() {
  std::shared_ptr<UpdateState> st = state_;
  std::optional<std::string> staged;
  update::Result release;
  std::optional<base::CancelableContext> job;
  {
    std::unique_lock<std::mutex> lock(st->mu);
    if (!st->latest || !st->latest->updateAvailable) {
      return base::Unexpected(host_.boundary("download_update", errInvalidInput("no update is available")));
    }
    // A repeated call during a download succeeds without starting a second job; the events of the
    // running one serve both callers.
    if (st->inFlight) return base::Ok();
    if (!st->stagedPath.empty()) {
      staged = st->stagedPath;
    } else {
      // Asked before anything is claimed, so a refusal leaves inFlight false and a later call can
      // try again.
      if (auto ok = updater().CanInstall(&*st->latest); !ok) {
        return base::Unexpected(host_.boundary("download_update", ok.error()));
      }
      // The background part takes its lock under this one; nothing takes
      // the two the other way round.
      job.emplace(base::WithCancel(host_.background().contextOrBackground()));
      // Claimed before the lock is released, so two concurrent calls cannot both start a job.
      // Storing cancel in the same step lets CancelUpdateDownload reach the job even before its
      // task has begun.
      st->inFlight = true;
      st->cancel = job->cancel;
      // The job gets its own copy, since a check may replace latest while the download runs.
      release = *st->latest;
    }
  }
  if (staged) {
    host_.emitEvent("update:downloaded", base::JsonCompact(base::Json(*staged)));
    return base::Ok();
  }
  // The task ignores the context it is handed and uses the job's own, because that is the one the
  // stored cancel function ends.
  host_.goBackground([this, release, ctx = job->ctx, cancel = job->cancel](const base::Context&) {
    runUpdateDownload(ctx, cancel, release);
  });
  return base::Ok();
}

// Runs on the background task, with inFlight already set by DownloadUpdate. It downloads,
// verifies, publishes the outcome in the state and then reports it.
void UpdatePrintTopic::runUpdateDownload(const base::Context& ctx, const std::function<void()>& release_ctx,
                                const update::Result& release) {
  // A fault in the download or the check ends this job as a failure; were it
  // to escape, the job would stay "in flight" and refuse every later download.
  std::string stagedPath;
  base::Status outcome = base::Guard("download update", [&]() -> base::Status {
    auto path = updater().Download(ctx, &release, [this](const update::Progress& p) {
      base::Json j = base::Json::object();
      j["downloaded"] = p.downloaded;
      j["total"] = p.total;
      host_.emitEvent("update:progress", base::JsonCompact(j));
    });
    if (!path) return base::Unexpected(path.error());
    // The caller sees the verification error; the result of the cleanup is dropped so that it
    // cannot hide the real cause.
    if (auto v = updater().Verify(*path); !v) {
      (void)updater().CleanStage();
      return v;
    }
    stagedPath = path->string();
    return base::Ok();
  });
  {
    // The state is settled before any closing event goes out, so a listener that answers the event
    // with GetUpdateStatus or InstallUpdate already finds the job finished and the path in place.
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->inFlight = false;
    state_->cancel = nullptr;
    state_->stagedPath = outcome ? stagedPath : std::string();
  }
  if (outcome) {
    host_.logger().Info("update downloaded and verified: " + release.latestVersion);
    host_.emitEvent("update:downloaded", base::JsonCompact(base::Json(release.latestVersion)));
  } else if (ctx.Err()) {
    // A cancelled job sends no closing event; GetUpdateStatus simply stops reporting a download.
    // An error that arrives after the context has ended is counted as a cancellation too.
    host_.logger().Info("update download cancelled");
  } else {
    host_.logger().Warn("update download failed: " + outcome.error().Message());
    base::Error b = host_.boundary("download_update", outcome.error());
    // The window gets only the classified message, while the underlying cause stays in the log.
    host_.emitEvent("update:error", base::JsonCompact(base::Json(classifyBoundaryError(b).Message)));
  }
  // Must come last: ending the context earlier would make ctx.Err() report a cancellation for an
  // ordinary failure.
  release_ctx();
}

// Only signals the job and returns. inFlight stays true until the job notices and finishes, so a
// new download cannot overlap the old one. Without a job it does nothing.
void UpdatePrintTopic::CancelUpdateDownload() {
  std::function<void()> cancel;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    cancel = state_->cancel;
  }
  if (cancel) cancel();
}

// A failed launch leaves stagedPath and installing untouched, so the user can try again without a
// new download.
base::Status UpdatePrintTopic::InstallUpdate() {
  std::string staged;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    staged = state_->stagedPath;
  }
  if (staged.empty()) {
    return base::Unexpected(host_.boundary("install_update", errInvalidInput("no downloaded update to install")));
  }
  if (auto st = updater().Install(staged); !st) {
    host_.logger().Error("update install failed: " + st.error().Message());
    return base::Unexpected(host_.boundary("install_update", st.error()));
  }
  {
    // This has to happen before the quitting thread starts, or shutdown could find installing
    // false and delete the installer.
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->installing = true;
  }
  host_.logger().Info("silent installer launched; quitting so it can replace the app");
  // Outside the task group: shutdown must not wait for its own trigger.
  std::shared_ptr<platform::shell::Application> shell = host_.shell();
  auto sleep = opts_.Sleep;
  // The detached thread may outlive this topic, so it holds its own copies of the shell pointer
  // and the sleep function and does not touch this.
  std::thread([shell, sleep] {
    if (sleep) sleep(kQuitDelay);
    else std::this_thread::sleep_for(kQuitDelay);
    if (shell) shell->RunOnInterfaceThread([shell] { shell->Quit(); });
  }).detach();
  return base::Ok();
}

// The path is forgotten first, so even when deleting the files fails the installer no longer
// counts as downloaded.
base::Status UpdatePrintTopic::DiscardStagedUpdate() {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->stagedPath.clear();
  }
  if (auto st = updater().CleanStage(); !st) return base::Unexpected(host_.boundary("discard_staged_update", st.error()));
  return base::Ok();
}

base::Status UpdatePrintTopic::OpenDownloadPage() {
  std::string url;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (state_->latest) url = state_->latest->downloadUrl;
  }
  if (url.empty()) {
    return base::Unexpected(host_.boundary("open_download_page", errInvalidInput("no download link is available")));
  }
  // The address came with the release data, so it has to pass validation before the shell is asked
  // to open it.
  if (auto st = validateExternalURL(url, "download"); !st) {
    return base::Unexpected(host_.boundary("open_download_page", st.error()));
  }
  if (!host_.shell()) {
    return base::Unexpected(host_.boundary("open_download_page", base::Error("no window shell is running")));
  }
  if (auto st = host_.shell()->OpenURL(std::string(base::TrimSpace(url))); !st) {
    return base::Unexpected(host_.boundary("open_download_page", st.error()));
  }
  return base::Ok();
}

// With nothing staged the stage is left alone. A failed deletion is ignored, as it must not hold
// up shutdown.
void UpdatePrintTopic::cleanupStagedUpdate() {
  std::lock_guard<std::mutex> lock(state_->mu);
  if (state_->installing || state_->stagedPath.empty()) return;
  (void)updater().CleanStage();
}

}  // namespace folivant::app

// The printing operations: list the printers, print a stored template
// filled with one record (rendered into a private "folivant-print-*" folder
// that is removed two minutes later or at shutdown), and print a PDF file
// in place. Every step runs under its own 60-second print context.
namespace folivant::app {

namespace fs = std::filesystem;

namespace {

constexpr auto kPrintLimit = std::chrono::seconds(60);
constexpr auto kPrintFolderLife = std::chrono::seconds(120);
// 256 shifted left by 20 is 268,435,456 bytes, or 256 MiB.
constexpr int64_t kMaxPrintFileBytes = int64_t{256} << 20;
constexpr std::size_t kMaxPrintNameChars = 64;

// Best effort: the error_code form reports a failed removal there instead of throwing, and the
// code is then ignored.
void removeFolder(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// The print context: the App's context limited to 60 s.
base::CancelableContext printCtx(const TopicHost& app) { return base::WithTimeout(app.ctx(), kPrintLimit); }

}  // namespace

std::string sanitizePrintName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (out.size() >= kMaxPrintNameChars) break;
    unsigned char u = static_cast<unsigned char>(c);
    // std::isalnum is undefined for negative char values, hence the cast. The 0x80 test drops
    // every byte of a multi-byte UTF-8 character, so none is cut in half.
    if (u < 0x80 && (std::isalnum(u) || c == ' ' || c == '-' || c == '_')) out.push_back(c);
  }
  return out.empty() ? "document" : out;
}

// Fills gaps from the template. A Media chosen by the caller stays: A5 is kept for an A4 template.
// Landscape is only ever switched on, so a portrait template does not undo the caller's landscape.
printing::Job completePrintJob(const tmpl::Template& t, printing::Job job) {
  if (job.Media.empty()) job.Media = t.Settings.PageSize;
  if (t.Settings.Orientation == "landscape") job.Landscape = true;
  return job;
}

namespace {

// The staging folder and the rendered file in it; on failure nothing stays.
base::Result<std::pair<fs::path, fs::path>> stageTemplateForPrint(pdf::Service& service, const base::Context& ctx,
                                                                 const tmpl::Template& t, const base::Record& data,
                                                                 const exportjob::RenderOptions& options) {
  std::error_code ec;
  // On failure this form returns an empty path, which the next line replaces.
  fs::path tmp = fs::temp_directory_path(ec);
  if (tmp.empty()) tmp = "/tmp";
  auto dir = base::MakeTempDir(tmp, "folivant-print-*");
  if (!dir) return base::Unexpected(base::Errorf("create print staging directory: %w", dir.error()));
  // Each job has its own new folder, so two documents with the same name do not overwrite each
  // other.
  fs::path file = *dir / (sanitizePrintName(t.Name) + ".pdf");
  if (auto st = service.GeneratePDFFileContext(ctx, file, t, &data, options); !st) {
    removeFolder(*dir);
    return base::Unexpected(st.error());
  }
  return std::make_pair(*dir, file);
}

// Prints the staged file; the folder is removed on refusal, else by a
// background task 120 s later or at shutdown.
base::Status printStagedFile(const TopicHost& app, const fs::path& dir, const fs::path& file, std::string_view displayName,
                             const printing::Job& job) {
  {
    base::CancelableContext c = printCtx(app);
    auto st = printing::PrintFile(c.ctx, file.string(), job);
    c.cancel();
    if (!st) {
      removeFolder(dir);
      return st;
    }
  }
  // The print service may still read the file for a while; the folder goes
  // after two minutes, or at shutdown when that comes first.
  app.goBackground([dir](const base::Context& bg) {
    (void)bg.WaitFor(kPrintFolderLife);
    // Reached after the full wait or when it ends early, because the result of WaitFor is ignored.
    removeFolder(dir);
  });
  app.logger().Info("sent to printer: " + std::string(displayName));
  return base::Ok();
}

}  // namespace

std::string PrintJobJSON(const printing::Job& job) {
  base::Json j = base::Json::object();
  j["printer"] = job.Printer;
  j["copies"] = job.Copies;
  j["pageRange"] = job.PageRange;
  j["duplex"] = job.Duplex;
  j["landscape"] = job.Landscape;
  j["media"] = job.Media;
  return base::JsonCompact(j);
}

base::Result<std::vector<printing::Printer>> UpdatePrintTopic::ListPrinters() {
  base::CancelableContext c = printCtx(host_);
  auto list = printing::List(c.ctx);
  c.cancel();
  if (!list) {
    return base::Unexpected(host_.boundary("list_printers", base::Errorf("could not list printers: %w", list.error())));
  }
  return list;
}

// Services are asked for first, so a missing one ends the call before the record goes through
// withSequenceNumber. The template must be loaded before that step, which needs its name.
base::Status UpdatePrintTopic::PrintTemplate(std::string_view templateID, const base::Record& data, const ExportOptions& options,
                                printing::Job job) {
  // Only the presence of the store matters here. The error from require() is already a boundary
  // error and is returned without another wrapping.
  FV_TRY(templateStore_.require());
  FV_ASSIGN_OR_RETURN(pdf::Service * service, pdf_.require());
  auto t = templatesTopic_.loadTemplateForPDF(templateID);
  if (!t) return base::Unexpected(host_.boundary("print_template", t.error()));
  FV_ASSIGN_OR_RETURN(base::Record record, exportTopic_.withSequenceNumber(data, t->Name, options));
  job = completePrintJob(*t, std::move(job));
  const exportjob::RenderOptions render = renderOptionsFor(options);
  base::CancelableContext c = printCtx(host_);
  auto staged = stageTemplateForPrint(*service, c.ctx, *t, record, render);
  // Ends the rendering limit. printStagedFile makes a new context, so a rendering of 50 seconds
  // still leaves the full 60 for printing.
  c.cancel();
  if (!staged) {
    return base::Unexpected(
        host_.boundary("print_template", base::Errorf("could not render the document: %w", staged.error())));
  }
  // From here printStagedFile is responsible for removing the folder, whether the print is
  // accepted or refused.
  if (auto st = printStagedFile(host_, staged->first, staged->second, sanitizePrintName(t->Name), job); !st) {
    return base::Unexpected(host_.boundary("print_template", st.error()));
  }
  return base::Ok();
}

// The user's own file is printed where it lies, so nothing is staged or deleted. The job is passed
// on as given, with no template to complete it.
base::Status UpdatePrintTopic::PrintFile(std::string_view path, const printing::Job& job) {
  base::CancelableContext c = printCtx(host_);
  auto abs = validateInputPath(path, {".pdf"}, kMaxPrintFileBytes, "print file");
  if (!abs) {
    c.cancel();
    return base::Unexpected(host_.boundary("print_file", abs.error()));
  }
  auto st = printing::PrintFile(c.ctx, *abs, job);
  c.cancel();
  if (!st) return base::Unexpected(host_.boundary("print_file", st.error()));
  // Logs the file name without its folder.
  host_.logger().Info("sent to printer: " + fs::path(*abs).filename().string());
  return base::Ok();
}

}  // namespace folivant::app
