// The update and printing operations on the fake shell, with a scripted
// update service: the state machine, the events, the lock discipline and the
// staged installer's life; the printing pieces that need no print service.
#include <gtest/gtest.h>

#include <stdexcept>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/app.h"
#include "app/print_ops.h"
#include "base/files.h"
#include "pdf/service/service.h"
#include "platform/shell/fake_shell.h"
#include "template/template.h"

namespace folivant::app {
namespace {

namespace fs = std::filesystem;
using platform::shell::FakeShell;
using platform::shell::Happening;

// Bounds each wait on another thread. A wait ends as soon as its condition holds, so the full
// minute is spent only when something hangs.
constexpr auto kWait = std::chrono::seconds(60);

// The update service as a script: the feed answers `release`; a download
// writes the installer into `stage` or, when `holdDownload`, reports progress
// and waits for its context to end. With `gateDownload` it reports progress
// and waits for `releaseDownload` before writing.
class scriptedUpdater final : public Updater {
 public:
  explicit scriptedUpdater(fs::path stage) : stage_(std::move(stage)) {}
  update::Result release;
  bool verifyFails = false;
  bool verifyThrows = false;
  bool holdDownload = false;
  bool gateDownload = false;
  // Guards the counters, `progressed` and `released_`, which the job's thread and the test both
  // touch. The script switches above are not guarded: tests change them only while no job runs.
  // Everything here is mutable because the Updater interface is const.
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  mutable int downloads = 0, cleans = 0, installs = 0;
  mutable bool progressed = false;

  // Answers with a copy, so `release` stays as the test set it, and a later change to it reaches
  // the app only through another check.
  base::Result<update::Result> Check(const base::Context&, std::string_view current) const override {
    update::Result r = release;
    r.currentVersion = std::string(current);
    return r;
  }
  base::Status CanInstall(const update::Result* r) const override { return update::CanInstall(r); }
  base::Result<fs::path> Download(const base::Context& ctx, const update::Result*,
                                  const update::ProgressFunc& progress) const override {
    {
      std::lock_guard<std::mutex> lock(mu);
      ++downloads;
    }
    // Sent before the branches, so each download reports exactly once, whichever way it goes on.
    progress({.downloaded = 1, .total = 2});
    if (holdDownload) {
      {
        // The lock must end before the wait below: waitProgress needs `mu` to see the flag while
        // this download is still being held.
        std::lock_guard<std::mutex> lock(mu);
        progressed = true;
      }
      cv.notify_all();
      (void)ctx.WaitFor(kWait);
      return base::Unexpected(*ctx.Err());
    }
    if (gateDownload) {
      std::unique_lock<std::mutex> lock(mu);
      progressed = true;
      cv.notify_all();
      // Waiting gives `mu` up, so waitProgress and releaseDownload can take it. The predicate also
      // covers a release that came before this wait began.
      cv.wait_for(lock, kWait, [this] { return released_; });
    }
    // Created on each download, because CleanStage removes the whole folder and not just the
    // installer.
    fs::create_directories(stage_);
    std::ofstream(stage_ / "inst.run") << "#!/bin/sh\n";
    return stage_ / "inst.run";
  }
  base::Status Verify(const fs::path&) const override {
    // A throw tests a different path from a returned error: the job itself has to catch it.
    if (verifyThrows) throw std::runtime_error("verifier broke");
    if (verifyFails) return base::Unexpected(base::Error("signature check failed: the file is not signed"));
    return base::Ok();
  }
  base::Status Install(const fs::path& p) const override {
    std::lock_guard<std::mutex> lock(mu);
    // Counted before the file is looked for, so this is the number of attempts. The existence
    // check makes an install fail if the staged file was deleted too early.
    ++installs;
    if (!fs::exists(p)) return base::Unexpected(base::Error("installer is missing"));
    return base::Ok();
  }
  base::Status CleanStage() const override {
    std::lock_guard<std::mutex> lock(mu);
    ++cleans;
    std::error_code ec;
    // The error_code overload does not throw, and a folder that is already gone is no error, so
    // cleaning twice is harmless.
    fs::remove_all(stage_, ec);
    return base::Ok();
  }
  // Needs `holdDownload` or `gateDownload`, since only those branches set `progressed`; without
  // them it sits out all of kWait. The flag is not reset, so it marks the first such download
  // only. A timeout returns without failing the test.
  void waitProgress() const {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, kWait, [this] { return progressed; });
  }
  void releaseDownload() const {
    {
      std::lock_guard<std::mutex> lock(mu);
      // Set under `mu` so the waiting download cannot miss it between testing its predicate and
      // going to sleep. It stays true, so a later gated download passes straight through.
      released_ = true;
    }
    cv.notify_all();
  }

 private:
  fs::path stage_;
  mutable bool released_ = false;
};

// Gives each test its own temporary folder, scripted updater and fake shell. No App exists until
// the test calls app(), which leaves room to change the script first. Afterwards the test drives
// the operations and reads the results from the shell's happenings, the log and the stage folder.
class UpdatePrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::MakeTempDir(fs::temp_directory_path(), "app-update-test-*");
    ASSERT_TRUE(dir.has_value());
    root_ = *dir;
    fs::create_directories(root_ / "config" / "Folivant");
    updater_ = std::make_shared<scriptedUpdater>(root_ / "stage");
    // By default the release can be downloaded, installed and opened over https; tests change
    // single fields from there. The scripted updater never connects to the address.
    updater_->release.latestVersion = "999.0.0";
    updater_->release.updateAvailable = true;
    updater_->release.installable = true;
    updater_->release.downloadUrl = "https://127.0.0.1:1/inst.run";
    // The quit may arrive on another thread, so it is stored in `quit_` under the lock; a test
    // that begins to wait after the quit still sees it.
    shell_ = std::make_shared<FakeShell>([this](const Happening& h) {
      if (h.kind == Happening::Kind::Quit) {
        std::lock_guard<std::mutex> lock(quitMu_);
        quit_ = true;
        quitCv_.notify_all();
      }
    });
  }
  void TearDown() override {
    // The App goes first: its folders lie under `root_`, and `quitMu_` and `quitCv_`, declared
    // after `app_`, would otherwise be destroyed before it while the shell's callback can still
    // use them.
    app_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Builds and starts the App under test. A second call constructs the new App before the
  // assignment destroys the old one, so a test that wants two in turn must reset `app_` between
  // them.
  App& app(bool withPDF = true) {
    AppOptions o;
    o.Shell = shell_;
    o.Logger = applog::New(logs_, false, 100);
    o.ConfigDir = root_ / "config";
    o.TempDir = root_;
    o.ShutdownWait = kWait;
    o.Update = updater_;
    // Pauses that the app takes through this hook cost no time.
    o.Sleep = [](std::chrono::steady_clock::duration) {};
    if (withPDF) {
      o.Services.PDF = []() -> base::Result<std::unique_ptr<pdf::Service>> { return std::make_unique<pdf::Service>(); };
    } else {
      o.Services.PDF = []() -> base::Result<std::unique_ptr<pdf::Service>> {
        return base::Unexpected(base::Error("no engine"));
      };
    }
    app_ = std::make_unique<App>(std::move(o));
    app_->startup(base::Context::Background());
    return *app_;
  }
  // Payloads are JSON text in the order the shell recorded them, so a string payload keeps its
  // quotes. An event without a payload gives "".
  std::vector<std::string> payloads(std::string_view name) const {
    std::vector<std::string> out;
    for (auto& h : shell_->Happenings()) {
      if (h.kind == Happening::Kind::Event && h.Name == name) out.push_back(h.Payload.value_or(""));
    }
    return out;
  }
  std::vector<std::string> opened() const {
    std::vector<std::string> out;
    for (auto& h : shell_->Happenings()) {
      if (h.kind == Happening::Kind::OpenURL) out.push_back(h.Name);
    }
    return out;
  }
  // Success gives "", so comparing with an expected code also fails when the call unexpectedly
  // succeeds.
  static std::string code(const base::Status& st) {
    return st ? "" : classifyBoundaryError(st.error()).Code;
  }
  bool logged(std::string_view needle) const { return logs_.str().find(needle) != std::string::npos; }

  fs::path root_;
  std::ostringstream logs_;
  std::shared_ptr<scriptedUpdater> updater_;
  std::shared_ptr<FakeShell> shell_;
  std::unique_ptr<App> app_;
  std::mutex quitMu_;
  std::condition_variable quitCv_;
  bool quit_ = false;
};

TEST_F(UpdatePrintTest, StatusBeforeAnyCheckIsAllFalseWithoutRelease) {
  App& a = app();
  // Comparing the whole text also proves that no release key is written before a check.
  EXPECT_EQ(base::JsonCompact(UpdateStatusToJson(a.updates().GetUpdateStatus())),
            R"({"available":false,"downloading":false,"downloaded":false,"installable":false})");
  // The script does offer an update, yet the download is refused: it relies on an earlier check
  // and does not make one itself.
  EXPECT_EQ(code(a.updates().DownloadUpdate()), "invalid_input");
  EXPECT_EQ(updater_->downloads, 0);
}

TEST_F(UpdatePrintTest, OneDownloadJobThenTheStagedPathIsAnnounced) {
  updater_->gateDownload = true;
  App& a = app();
  ASSERT_TRUE(a.updates().CheckForUpdates().has_value());
  ASSERT_TRUE(a.updates().DownloadUpdate().has_value());
  // Makes sure the first job is inside Download, so the next call really overlaps it.
  updater_->waitProgress();
  ASSERT_TRUE(a.updates().DownloadUpdate().has_value());  // while the first one runs: no second job
  updater_->releaseDownload();
  ASSERT_TRUE(shell_->WaitForEvent("update:downloaded", 1, kWait));
  // The event alone does not prove that the job has ended. After this wait the counters can be
  // read without the lock.
  ASSERT_TRUE(a.awaitBackground(kWait));
  EXPECT_EQ(updater_->downloads, 1);
  // The job's own announcement carries the version, while the repeated call below announces the
  // path of the staged file.
  EXPECT_EQ(payloads("update:downloaded"), std::vector<std::string>{R"("999.0.0")"});
  EXPECT_EQ(payloads("update:progress"), std::vector<std::string>{R"({"downloaded":1,"total":2})"});
  UpdateStatus s = a.updates().GetUpdateStatus();
  EXPECT_TRUE(s.Available && s.Downloaded && s.Installable && !s.Downloading);

  // With an installer already staged, the call succeeds at once and announces it again instead of
  // downloading: two events, still one download.
  ASSERT_TRUE(a.updates().DownloadUpdate().has_value());
  auto announced = payloads("update:downloaded");
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced[1], "\"" + (root_ / "stage" / "inst.run").string() + "\"");
  EXPECT_EQ(updater_->downloads, 1);
}

TEST_F(UpdatePrintTest, AFailedSignatureCheckLeavesNothingStagedAndReportsOnce) {
  updater_->verifyFails = true;
  App& a = app();
  ASSERT_TRUE(a.updates().CheckForUpdates().has_value());
  ASSERT_TRUE(a.updates().DownloadUpdate().has_value());
  ASSERT_TRUE(shell_->WaitForEvent("update:error", 1, kWait));
  ASSERT_TRUE(a.awaitBackground(kWait));
  // The interface gets only a general sentence; the real reason goes to the log, as the last
  // expectation shows.
  EXPECT_EQ(payloads("update:error"), std::vector<std::string>{R"("The operation could not be completed.")"});
  EXPECT_TRUE(payloads("update:downloaded").empty());
  // Download had written this file before Verify refused it, so its absence proves the job cleaned
  // up.
  EXPECT_FALSE(fs::exists(root_ / "stage" / "inst.run"));
  EXPECT_FALSE(a.updates().GetUpdateStatus().Downloaded);
  EXPECT_TRUE(logged("update download failed: signature check failed"));
}

TEST_F(UpdatePrintTest, AFaultInTheDownloadJobEndsItSoTheNextCanRun) {
  updater_->verifyThrows = true;
  App& a = app();
  ASSERT_TRUE(a.updates().CheckForUpdates().has_value());
  ASSERT_TRUE(a.updates().DownloadUpdate().has_value());
  ASSERT_TRUE(shell_->WaitForEvent("update:error", 1, kWait));
  ASSERT_TRUE(a.awaitBackground(kWait));
  // If the exception skipped the job's closing steps, this would stay true and the next call would
  // be taken for a repeat of a running job.
  EXPECT_FALSE(a.updates().GetUpdateStatus().Downloading);
  updater_->verifyThrows = false;
  ASSERT_TRUE(a.updates().DownloadUpdate().has_value());
  ASSERT_TRUE(shell_->WaitForEvent("update:downloaded", 1, kWait));
  ASSERT_TRUE(a.awaitBackground(kWait));
  // Two, because the first job also got through Download before Verify threw.
  EXPECT_EQ(updater_->downloads, 2);
  EXPECT_TRUE(a.updates().GetUpdateStatus().Downloaded);
}

TEST_F(UpdatePrintTest, CancellingTheDownloadIsQuiet) {
  updater_->holdDownload = true;
  App& a = app();
  ASSERT_TRUE(a.updates().CheckForUpdates().has_value());
  ASSERT_TRUE(a.updates().DownloadUpdate().has_value());
  // Without this the cancel could come before the download had started, and the running case would
  // not be tested.
  updater_->waitProgress();
  EXPECT_TRUE(a.updates().GetUpdateStatus().Downloading);
  a.updates().CancelUpdateDownload();
  ASSERT_TRUE(a.awaitBackground(kWait));
  UpdateStatus s = a.updates().GetUpdateStatus();
  EXPECT_FALSE(s.Downloading);
  EXPECT_FALSE(s.Downloaded);
  // A cancel is the user's own act, so it is logged but not sent as an error event.
  EXPECT_TRUE(payloads("update:error").empty());
  EXPECT_TRUE(logged("update download cancelled"));
  // The slot is free again.
  updater_->holdDownload = false;
  ASSERT_TRUE(a.updates().DownloadUpdate().has_value());
  ASSERT_TRUE(shell_->WaitForEvent("update:downloaded", 1, kWait));
}

TEST_F(UpdatePrintTest, AnotherLatestVersionDropsTheStagedInstallerTheSameKeepsIt) {
  App& a = app();
  ASSERT_TRUE(a.updates().CheckForUpdates().has_value());
  ASSERT_TRUE(a.updates().DownloadUpdate().has_value());
  ASSERT_TRUE(shell_->WaitForEvent("update:downloaded", 1, kWait));
  ASSERT_TRUE(a.awaitBackground(kWait));
  // The feed still answers 999.0.0, so the staged file matches the latest version and is kept.
  ASSERT_TRUE(a.updates().CheckForUpdates().has_value());
  EXPECT_TRUE(a.updates().GetUpdateStatus().Downloaded);
  EXPECT_TRUE(fs::exists(root_ / "stage" / "inst.run"));
  // Now 1000.0.0 is the latest and the staged 999.0.0 is out of date: the next check forgets it
  // and removes the whole stage folder.
  updater_->release.latestVersion = "1000.0.0";
  ASSERT_TRUE(a.updates().CheckForUpdates().has_value());
  EXPECT_FALSE(a.updates().GetUpdateStatus().Downloaded);
  EXPECT_FALSE(fs::exists(root_ / "stage"));
}

TEST_F(UpdatePrintTest, InstallQuitsAndTheInstallerSurvivesShutdown) {
  App& a = app();
  // Nothing is staged yet, so there is nothing to install.
  EXPECT_EQ(code(a.updates().InstallUpdate()), "invalid_input");
  ASSERT_TRUE(a.updates().CheckForUpdates().has_value());
  ASSERT_TRUE(a.updates().DownloadUpdate().has_value());
  ASSERT_TRUE(shell_->WaitForEvent("update:downloaded", 1, kWait));
  ASSERT_TRUE(a.awaitBackground(kWait));
  ASSERT_TRUE(a.updates().InstallUpdate().has_value());
  {
    std::unique_lock<std::mutex> lock(quitMu_);
    ASSERT_TRUE(quitCv_.wait_for(lock, kWait, [this] { return quit_; }));
  }
  EXPECT_TRUE(logged("silent installer launched; quitting so it can replace the app"));
  // Shutdown normally empties the stage, as the next test shows. After InstallUpdate it must not,
  // because the launched installer still runs from there.
  a.shutdown(a.ctx());
  EXPECT_TRUE(fs::exists(root_ / "stage" / "inst.run"));
}

TEST_F(UpdatePrintTest, ShutdownDeletesAStagedInstallerNotBeingInstalled) {
  App& a = app();
  ASSERT_TRUE(a.updates().CheckForUpdates().has_value());
  ASSERT_TRUE(a.updates().DownloadUpdate().has_value());
  ASSERT_TRUE(shell_->WaitForEvent("update:downloaded", 1, kWait));
  a.shutdown(a.ctx());
  EXPECT_FALSE(fs::exists(root_ / "stage"));
  // The path itself is kept: the status still reports it.
  EXPECT_TRUE(a.updates().GetUpdateStatus().Downloaded);
}

TEST_F(UpdatePrintTest, DiscardForgetsTheInstaller) {
  App& a = app();
  ASSERT_TRUE(a.updates().CheckForUpdates().has_value());
  ASSERT_TRUE(a.updates().DownloadUpdate().has_value());
  ASSERT_TRUE(shell_->WaitForEvent("update:downloaded", 1, kWait));
  ASSERT_TRUE(a.awaitBackground(kWait));
  // Drops both the file and the app's memory of it, so the install below is refused just as before
  // any download.
  ASSERT_TRUE(a.updates().DiscardStagedUpdate().has_value());
  EXPECT_FALSE(a.updates().GetUpdateStatus().Downloaded);
  EXPECT_FALSE(fs::exists(root_ / "stage"));
  EXPECT_EQ(code(a.updates().InstallUpdate()), "invalid_input");
}

TEST_F(UpdatePrintTest, TheDownloadPageOpensOnlyAnHTTPSAddressOfACheckedRelease) {
  App& a = app();
  EXPECT_EQ(code(a.updates().OpenDownloadPage()), "invalid_input");
  // Plain http is refused even after a successful check, and nothing reaches the shell.
  updater_->release.downloadUrl = "http://127.0.0.1:1/inst.run";
  ASSERT_TRUE(a.updates().CheckForUpdates().has_value());
  EXPECT_EQ(code(a.updates().OpenDownloadPage()), "invalid_input");
  EXPECT_TRUE(opened().empty());
  updater_->release.downloadUrl = "https://127.0.0.1:1/inst.run";
  // The check has to be repeated: the app judges the address from the last checked release, not
  // the script's present value.
  ASSERT_TRUE(a.updates().CheckForUpdates().has_value());
  ASSERT_TRUE(a.updates().OpenDownloadPage().has_value());
  EXPECT_EQ(opened(), std::vector<std::string>{"https://127.0.0.1:1/inst.run"});
}

TEST_F(UpdatePrintTest, NoUpdateAvailableRefusesTheDownload) {
  updater_->release.updateAvailable = false;
  App& a = app();
  ASSERT_TRUE(a.updates().CheckForUpdates().has_value());
  // The check succeeded but found nothing newer, so the refusal comes before the updater is asked
  // to download.
  EXPECT_EQ(code(a.updates().DownloadUpdate()), "invalid_input");
  EXPECT_EQ(updater_->downloads, 0);
}

// Letters, digits, spaces, "-" and "_" stay and the rest is dropped, not replaced: "Q3/2025:"
// becomes "Q32025", and "Ünïcødé 1" becomes "ncd 1" because accented letters are not turned into
// plain ones. A name with nothing left becomes "document". The 72-character name is cut to its
// first 64.
TEST(PrintName, KeepsOnlyPlainCharactersUpTo64) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Q3/2025: Invoice <final>", "Q32025 Invoice final"},
      {"請求書", "document"},
      {"", "document"},
      {"a-b_c d", "a-b_c d"},
      {std::string(70, 'x') + "yz", std::string(64, 'x')},
      {"Ünïcødé 1", "ncd 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizePrintName(c.in), c.want) << c.in;
}

TEST(PrintJob, CompletedFromTheTemplate) {
  tmpl::Template landscape;
  landscape.Settings.PageSize = "A5";
  landscape.Settings.Orientation = "landscape";
  tmpl::Template portrait;
  portrait.Settings.PageSize = "A4";
  portrait.Settings.Orientation = "portrait";
  // The empty job takes its direction and paper from the template; printer and copies have no
  // source there and stay empty and 0.
  EXPECT_EQ(PrintJobJSON(completePrintJob(landscape, {})),
            R"({"printer":"","copies":0,"pageRange":"","duplex":false,"landscape":true,"media":"A5"})");
  printing::Job sent{.Landscape = true, .Media = "Letter"};
  printing::Job done = completePrintJob(portrait, sent);
  // What the caller sent wins over the template: landscape Letter stays, although the template
  // says portrait A4.
  EXPECT_TRUE(done.Landscape);
  EXPECT_EQ(done.Media, "Letter");
  EXPECT_FALSE(completePrintJob(portrait, {}).Landscape);
}

TEST_F(UpdatePrintTest, PrintTemplateNeedsTheEngineAndAKnownTemplate) {
  {
    App& a = app(false);
    EXPECT_EQ(code(a.updates().PrintTemplate("t1", {}, {}, {})), "service_unavailable");
  }
  // The first App must be gone before the second is built, since both use the same configuration
  // and temporary folders.
  app_.reset();
  App& b = app();
  EXPECT_EQ(code(b.updates().PrintTemplate("no-such-template", {}, {}, {})), "not_found");
  EXPECT_EQ(code(b.updates().PrintFile((root_ / "a.txt").string(), {})), "invalid_input");
}

}  // namespace
}  // namespace folivant::app
