// The update operations: check the feed, report the state, download and
// verify the installer as a background job with progress events, cancel,
// launch the installer and quit, discard, and open the download page.
//
// The state lock is never held while a cancel function, an event, the
// service or the download runs.
#include <unistd.h>

#include <thread>

#include "app/app.h"
#include "app/internal/background_tasks.h"
#include "app/open_path.h"
#include "app/paths.h"
#include "app/updater.h"
#include "base/bytes.h"
#include "base/fault.h"
#include "base/json_value.h"
#include "base/version.h"
#include "platform/http/client.h"

namespace folivant::app {

namespace fs = std::filesystem;

// What the operations and the download job know about the current update; mu guards the other
// members. inFlight and cancel are set together when a job starts and reset together when it ends.
struct UpdateState {
  std::mutex mu;
  // Empty until a check succeeds. A later check that fails leaves the earlier result in place.
  std::optional<update::Result> latest;
  // Empty means there is no installer ready. The job fills it after verification, never straight
  // after the download.
  std::string stagedPath;
  bool inFlight = false;
  // Set once the installer has been launched, so that cleanup leaves the staged files to it.
  bool installing = false;
  std::function<void()> cancel;
};

std::shared_ptr<UpdateState> newUpdateState() { return std::make_shared<UpdateState>(); }

UpdatePrintTopic::UpdatePrintTopic(App& app) : app_(app), state_(newUpdateState()) {}
UpdatePrintTopic::~UpdatePrintTopic() = default;

namespace {

// Forwards the Updater interface to the update module. Check and Download share one HTTP client,
// and Verify and Install share one set of verification options, so a custom certificate setting
// applies to both halves of each pair.
class moduleUpdater final : public Updater {
 public:
  explicit moduleUpdater(UpdaterOptions o) : o_(std::move(o)) {
    platform::http::ClientOptions co;
    co.ca_file = o_.CAFile;
    client_ = platform::http::NewClient(std::move(co));
    // Without publisher certificates in the options, verify_ keeps its default values.
    if (o_.PublisherCAs) verify_.ca_pem = *o_.PublisherCAs;
  }
  base::Result<update::Result> Check(const base::Context& ctx, std::string_view current) const override {
    // An empty feed setting selects the module's own manifest address.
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

// Bounds the feed check, whose caller waits for the answer. Downloads run in the background and
// don't use this limit.
constexpr auto kCheckLimit = std::chrono::seconds(15);
constexpr auto kQuitDelay = std::chrono::milliseconds(500);

}  // namespace

std::shared_ptr<const Updater> NewUpdater(UpdaterOptions options) {
  return std::make_shared<moduleUpdater>(std::move(options));
}

base::Json UpdateStatusToJson(const UpdateStatus& s) {
  base::Json j = base::Json::object();
  j["available"] = s.Available;
  j["downloading"] = s.Downloading;
  j["downloaded"] = s.Downloaded;
  j["installable"] = s.Installable;
  // The key is left out until a check has succeeded, so readers must expect it to be absent.
  if (s.Release) j["release"] = update::ResultToJson(*s.Release);
  return j;
}

// Uses the updater from the options if there is one. Otherwise a single default is created on
// first use and shared from then on; the language makes that first creation thread-safe.
const Updater& UpdatePrintTopic::updater() const {
  if (!app_.opts_.Update) {
    static const std::shared_ptr<const Updater> def = NewUpdater();
    return *def;
  }
  return *app_.opts_.Update;
}

// Asks the feed synchronously and stores the answer for the other operations, which refuse to work
// without it. The request runs without the state lock, so status queries are not held up by the
// network.
base::Result<update::Result> UpdatePrintTopic::CheckForUpdates() {
  // Derived from the application's context, so the check ends at the time limit or when that
  // context is cancelled, whichever comes first.
  base::CancelableContext c = base::WithTimeout(app_.ctx_, kCheckLimit);
  std::string current = base::Version();
  if (current.empty()) current = "0.0.0";
  auto r = updater().Check(c.ctx, current);
  c.cancel();
  if (!r) {
    app_.log_.Warn("update check failed: " + r.error().Message());
    return base::Unexpected(app_.boundary("check_for_updates", r.error()));
  }
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    // A staged installer belongs to the release seen before. If 1.2.0 is staged and the feed now
    // names 1.3.0, its path is dropped so that the older one can't be installed as the new one. A
    // failed cleanup is logged but doesn't fail the check.
    if (state_->latest && state_->latest->latestVersion != r->latestVersion) {
      state_->stagedPath.clear();
      if (auto st = updater().CleanStage(); !st) {
        app_.log_.Warn("update stage cleanup failed after release change: " + st.error().Message());
      }
    }
    state_->latest = *r;
  }
  if (r->updateAvailable) app_.log_.Info("update available: " + r->latestVersion);
  return r;
}

// Copies the state under one lock, so the flags and the release in one answer fit together.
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

// Starts the job and returns; success here means accepted, not downloaded. The outcome arrives as
// an event. With a verified installer already staged, it announces that one and starts nothing.
base::Status UpdatePrintTopic::DownloadUpdate() {
  std::shared_ptr<UpdateState> st = state_;
  // Filled under the lock and used after it, so that the event and the start of the task run
  // unlocked.
  std::optional<std::string> staged;
  update::Result release;
  std::optional<base::CancelableContext> job;
  {
    std::unique_lock<std::mutex> lock(st->mu);
    if (!st->latest || !st->latest->updateAvailable) {
      return base::Unexpected(app_.boundary("download_update", errInvalidInput("no update is available")));
    }
    // A repeated request during a download succeeds without starting a second job.
    if (st->inFlight) return base::Ok();
    if (!st->stagedPath.empty()) {
      staged = st->stagedPath;
    } else {
      if (auto ok = updater().CanInstall(&*st->latest); !ok) {
        return base::Unexpected(app_.boundary("download_update", ok.error()));
      }
      // The background part takes its lock under this one; nothing takes
      // the two the other way round.
      job.emplace(base::WithCancel(app_.background_->contextOrBackground()));
      // Set in the same locked section as the check above, so two callers at once can't both start
      // a job.
      st->inFlight = true;
      st->cancel = job->cancel;
      release = *st->latest;
    }
  }
  if (staged) {
    app_.emitEvent("update:downloaded", base::JsonCompact(base::Json(*staged)));
    return base::Ok();
  }
  // The task ignores the context it is handed and uses the job's own, which CancelUpdateDownload
  // can cancel without stopping other tasks. It captures this, so the topic has to outlive the
  // job.
  app_.goBackground([this, release, ctx = job->ctx, cancel = job->cancel](const base::Context&) {
    runUpdateDownload(ctx, cancel, release);
  });
  return base::Ok();
}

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
      app_.emitEvent("update:progress", base::JsonCompact(j));
    });
    if (!path) return base::Unexpected(path.error());
    if (auto v = updater().Verify(*path); !v) {
      (void)updater().CleanStage();
      return v;
    }
    // Reached only after verification, so a path that failed the check is never stored.
    stagedPath = path->string();
    return base::Ok();
  });
  {
    // The state is settled before any event goes out, so a listener that asks for the status right
    // away sees the finished job.
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->inFlight = false;
    state_->cancel = nullptr;
    state_->stagedPath = outcome ? stagedPath : std::string();
  }
  if (outcome) {
    app_.log_.Info("update downloaded and verified: " + release.latestVersion);
    app_.emitEvent("update:downloaded", base::JsonCompact(base::Json(release.latestVersion)));
  } else if (ctx.Err()) {
    // A failure under a cancelled context counts as the user's cancel: it is logged, and no error
    // event is sent.
    app_.log_.Info("update download cancelled");
  } else {
    app_.log_.Warn("update download failed: " + outcome.error().Message());
    base::Error b = app_.boundary("download_update", outcome.error());
    // The interface gets the classified message; the full error text stays in the log.
    app_.emitEvent("update:error", base::JsonCompact(base::Json(classifyBoundaryError(b).Message)));
  }
  // Has to come last. Cancelling the context any earlier would make ctx.Err() report a cancel for
  // a job that really failed.
  release_ctx();
}

// Only signals the job, which resets the flags itself when it ends. The function is empty when no
// download is running.
void UpdatePrintTopic::CancelUpdateDownload() {
  std::function<void()> cancel;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    cancel = state_->cancel;
  }
  if (cancel) cancel();
}

// Launches the staged installer and schedules the quit on a separate thread, so the caller still
// gets its answer before the application closes.
base::Status UpdatePrintTopic::InstallUpdate() {
  std::string staged;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    staged = state_->stagedPath;
  }
  if (staged.empty()) {
    return base::Unexpected(app_.boundary("install_update", errInvalidInput("no downloaded update to install")));
  }
  if (auto st = updater().Install(staged); !st) {
    app_.log_.Error("update install failed: " + st.error().Message());
    return base::Unexpected(app_.boundary("install_update", st.error()));
  }
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->installing = true;
  }
  app_.log_.Info("silent installer launched; quitting so it can replace the app");
  // Outside the task group: shutdown must not wait for its own trigger.
  std::shared_ptr<platform::shell::Application> shell = app_.shell_;
  auto sleep = app_.opts_.Sleep;
  // The thread is detached and may outlive this object, so it holds copies of the shell pointer
  // and the sleep function and never touches this.
  std::thread([shell, sleep] {
    if (sleep) sleep(kQuitDelay);
    else std::this_thread::sleep_for(kQuitDelay);
    if (shell) shell->RunOnInterfaceThread([shell] { shell->Quit(); });
  }).detach();
  return base::Ok();
}

// Forgets the path before deleting the files, so even a failed cleanup leaves nothing on offer for
// installation.
base::Status UpdatePrintTopic::DiscardStagedUpdate() {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->stagedPath.clear();
  }
  if (auto st = updater().CleanStage(); !st) return base::Unexpected(app_.boundary("discard_staged_update", st.error()));
  return base::Ok();
}

base::Status UpdatePrintTopic::OpenDownloadPage() {
  std::string url;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (state_->latest) url = state_->latest->downloadUrl;
  }
  if (url.empty()) {
    return base::Unexpected(app_.boundary("open_download_page", errInvalidInput("no download link is available")));
  }
  // The link comes from the feed, so it has to pass validation before the shell may open it.
  if (auto st = validateExternalURL(url, "download"); !st) {
    return base::Unexpected(app_.boundary("open_download_page", st.error()));
  }
  if (!app_.shell_) {
    return base::Unexpected(app_.boundary("open_download_page", base::Error("no window shell is running")));
  }
  if (auto st = app_.shell_->OpenURL(std::string(base::TrimSpace(url))); !st) {
    return base::Unexpected(app_.boundary("open_download_page", st.error()));
  }
  return base::Ok();
}

// Does nothing once an installer has been launched, as that still needs its staged file. Without a
// staged path there is nothing to remove.
void UpdatePrintTopic::cleanupStagedUpdate() {
  std::lock_guard<std::mutex> lock(state_->mu);
  if (state_->installing || state_->stagedPath.empty()) return;
  (void)updater().CleanStage();
}

}  // namespace folivant::app
