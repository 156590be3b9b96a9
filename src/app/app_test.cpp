/*
 * Drives the application object end to end against a temporary folder and a fake window shell. By
 * default the stores are real, and single tests swap in failing factories, clocks or sleeps
 * through the options. A fixture test builds an App with make, or with start when startup has to
 * run first, then calls its topics directly or by bound name. Results are read back from the
 * captured log text, the happenings the shell recorded and the files on disk. One App exists at a
 * time, and it goes away before its folder is deleted. The closing test checks duration text and
 * needs no App.
 */
#include "app/app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <sstream>

#include "app/bindings.h"
#include "base/files.h"
#include "pdf/service/service.h"
#include "platform/shell/fake_shell.h"
#include "recovery/recovery.h"
#include "storage/settings.h"
#include "sequence/sequence.h"
#include "template/repository.h"
#include "orvaneclient/profile.h"
#include "storage/file_system.h"

namespace folivant::app {
namespace {

namespace fs = std::filesystem;
using platform::shell::FakeAnswer;
using platform::shell::FakeShell;
using platform::shell::Happening;
using std::chrono::steady_clock;

// Limit for waiting on events, background tasks and shutdown. A test that wants a deadline to pass
// uses its own short value instead, such as 1 ms.
constexpr auto kWait = std::chrono::seconds(60);

// Binary mode keeps the bytes as stored, so "manual" and "manual\n" stay different. A missing file
// reads as an empty string, which means that equality with some expected text also proves the file
// exists.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class AppTest : public ::testing::Test {
 protected:
  // Creates just the two parent folders; the Folivant folder below config is left for startup to
  // make. A failed assertion here keeps the test body from running, so root_ is usable in each
  // test.
  void SetUp() override {
    auto dir = base::MakeTempDir(fs::temp_directory_path(), "app-test-*");
    ASSERT_TRUE(dir.has_value());
    root_ = *dir;
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "tmp");
  }
  // The App goes first because it may still use files below root_. The error-code overload keeps a
  // failed delete from throwing out of the teardown.
  void TearDown() override {
    app_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Options with the real stores on the test folder; the PDF service has no
  // generator (cheap to make, nothing here generates).
  AppOptions options() {
    // Reads shell_ at the time of the call, so a test that replaces the shell has to do so before
    // it asks for options.
    AppOptions o;
    o.Shell = shell_;
    o.Logger = applog::New(logs_, false, 100);
    o.ConfigDir = root_ / "config";
    o.TempDir = root_ / "tmp";
    o.Services.PDF = []() -> base::Result<std::unique_ptr<pdf::Service>> {
      return std::make_unique<pdf::Service>();
    };
    o.ShutdownWait = kWait;
    return o;
  }
  // Constructs the App without running startup. The new App is built before the assignment
  // destroys the old one, so tests that need several Apps reset app_ in between to keep two from
  // sharing the folder.
  App& make(AppOptions o) {
    app_ = std::make_unique<App>(std::move(o));
    return *app_;
  }
  App& start(AppOptions o) {
    App& a = make(std::move(o));
    a.startup(base::Context::Background());
    // An EXPECT rather than an ASSERT, since the fatal form can't be used in a function that
    // returns a value. After a timeout the test therefore carries on with the App it got.
    EXPECT_TRUE(shell_->WaitForEvent("templates:ready", 1, kWait));
    return a;
  }
  fs::path folder() const { return root_ / "config" / "Folivant"; }
  // Looks for level and message side by side in the JSON log text. The closing quote makes it a
  // whole-message match: "Folivant started" would not find "Folivant started successfully". Quotes
  // or backslashes in a message would have to be passed in their escaped form.
  bool logged(std::string_view level, std::string_view msg) const {
    std::string needle = "\"level\":\"" + std::string(level) + "\",\"msg\":\"" + std::string(msg) + "\"";
    return logs_.str().find(needle) != std::string::npos;
  }
  // Returns copies in the order the shell recorded them, leaving out dialogs and window calls of
  // the same name.
  std::vector<Happening> events(std::string_view name) const {
    std::vector<Happening> out;
    for (auto& h : shell_->Happenings()) {
      if (h.kind == Happening::Kind::Event && h.Name == name) out.push_back(h);
    }
    return out;
  }
  // Goes through the bound table with JSON arguments, as opposed to calling a topic directly. A
  // failure comes back as text starting with "ERR ", so one string comparison covers both
  // outcomes.
  std::string call(std::string_view op, std::string_view args = "[]") {
    auto r = CallBound(*app_, op, args);
    return r ? *r : "ERR " + r.error().Message();
  }

  // Members are destroyed in reverse order, so app_ goes before the log stream and the shell it
  // was given.
  fs::path root_;
  std::ostringstream logs_;
  std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
  std::unique_ptr<App> app_;
};

base::Error injected() { return base::Error("injected failure"); }

// A start with nothing failing must announce no degradation, create the store folders and answer
// simple operations with their defaults. Shutdown must then clear the display marker and write its
// message as the final log line.
TEST_F(AppTest, StartupWithEveryServiceAndOrderedShutdown) {
  App& a = start(options());
  EXPECT_TRUE(events("app:degraded").empty());
  EXPECT_TRUE(fs::is_directory(folder() / "templates"));
  EXPECT_TRUE(fs::is_directory(folder() / "recovery"));
  EXPECT_EQ(a.core().dataDir(), folder());
  EXPECT_TRUE(logged("INFO", "Folivant started successfully"));
  EXPECT_NE(logs_.str().find("Startup initialization completed in "), std::string::npos);
  EXPECT_EQ(call("GetBuildInfo"), R"({"version":"0.0.0","buildNumber":"0","buildDate":"","gitCommit":""})");
  EXPECT_EQ(call("GetGpuStatus"), R"({"enabled":true,"reason":"","profile_recovered":false})");
  EXPECT_EQ(call("ConsumeStartupSplash"), "false");

  // Written by hand so that the check after shutdown shows a removal and not just a file that was
  // never there.
  std::ofstream(folder() / ".gpu_starting") << "1";
  a.shutdown(a.ctx());
  EXPECT_FALSE(fs::exists(folder() / ".gpu_starting"));
  std::string all = logs_.str();
  ASSERT_FALSE(all.empty());
  // Cuts out the last line. The search starts at size - 2 to step over the final newline: for
  // "a\nb\n" it starts at 2, finds the newline at 1 and returns "b\n". With a single line rfind
  // gives npos, and npos + 1 wraps to 0, which selects the whole text.
  std::string last = all.substr(all.rfind('\n', all.size() - 2) + 1);
  EXPECT_NE(last.find("\"msg\":\"Folivant shutting down\""), std::string::npos) << last;
}

// Background tasks must survive the end of the context that startup received and stop when
// shutdown runs. The task reports both moments through promises.
TEST_F(AppTest, BackgroundContextIsNotTheShellsAndOnlyShutdownCancelsIt) {
  App& a = make(options());
  base::CancelableContext shellCtx = base::WithCancel(base::Context::Background());
  a.startup(shellCtx.ctx);
  ASSERT_TRUE(shell_->WaitForEvent("templates:ready", 1, kWait));
  shellCtx.cancel();

  std::promise<bool> liveAfterShellCancel;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<bool> cancelledByShutdown;
  // The promises are captured by reference, so the task has to end before this test returns; the
  // awaitBackground call near the end sees to that. The second report is true when the context was
  // cancelled within the limit.
  a.goBackground([&](const base::Context& bg) {
    liveAfterShellCancel.set_value(!bg.Err().has_value());
    cancelledByShutdown.set_value(bg.WaitFor(kWait));
  });
  EXPECT_TRUE(liveAfterShellCancel.get_future().get());
  // The first promise has been fulfilled, so the task is known to be running and now sits in its
  // wait. A zero wait must therefore answer false.
  EXPECT_FALSE(a.awaitBackground(std::chrono::milliseconds(0)));
  a.shutdown(a.ctx());
  EXPECT_TRUE(cancelledByShutdown.get_future().get());
  EXPECT_TRUE(a.awaitBackground(kWait));
  EXPECT_FALSE(logged("WARN", "Background tasks did not finish before shutdown deadline"));
}

// Shutdown must stop waiting at its deadline, log a warning and still carry out its remaining
// steps.
TEST_F(AppTest, ShutdownGivesUpOnATaskThatIgnoresCancellation) {
  AppOptions o = options();
  o.ShutdownWait = std::chrono::milliseconds(1);
  App& a = start(std::move(o));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Captures the shared future by value and never looks at the context, so cancellation has no
  // effect and the 1 ms deadline has to pass.
  a.goBackground([released](const base::Context&) { released.wait(); });
  std::ofstream(folder() / ".gpu_starting") << "1";
  a.shutdown(a.ctx());
  EXPECT_TRUE(logged("WARN", "Background tasks did not finish before shutdown deadline"));
  EXPECT_FALSE(fs::exists(folder() / ".gpu_starting")) << "the later steps still run";
  EXPECT_TRUE(logged("INFO", "Folivant shutting down"));
  // Lets the task end before the teardown destroys the App it runs under.
  release.set_value();
}

// With two factories failing, startup must still finish. Operations that change settings then
// answer with an error, while those that read them answer with defaults.
TEST_F(AppTest, MissingCoreServicesAreReportedOnceAndOperationsAnswerUnavailable) {
  AppOptions o = options();
  o.Services.Templates = [](const fs::path&) -> base::Result<std::unique_ptr<tmpl::Repository>> {
    return base::Unexpected(injected());
  };
  o.Services.Settings = [](const fs::path&) -> base::Result<std::unique_ptr<storage::Settings>> {
    return base::Unexpected(injected());
  };
  App& a = start(std::move(o));
  auto degraded = events("app:degraded");
  // Both failures are folded into one event. Its payload is JSON, which is why the expected text
  // has quotes inside the raw string.
  ASSERT_EQ(degraded.size(), 1u);
  EXPECT_EQ(degraded[0].Payload, R"("Core services unavailable: template repository, settings")");
  EXPECT_TRUE(logged("ERROR", "Failed to initialize template repository: injected failure"));
  EXPECT_TRUE(logged("ERROR", "Failed to initialize settings: injected failure"));
  EXPECT_TRUE(logged("WARN", "Failed to install built-in templates: template repository not initialized"));

  const std::string unavailable =
      R"(ERR FOLIVANT_ERROR:{"version":1,"code":"service_unavailable","category":"unavailable",)"
      R"("message":"A required service is unavailable. Restart Folivant and try again."})";
  // These operations have to store something, so the missing settings store surfaces as the same
  // error envelope for each of them.
  EXPECT_EQ(call("UpdateSettings", "[{}]"), unavailable);
  EXPECT_EQ(call("SetLanguage", R"(["de"])"), unavailable);
  EXPECT_EQ(call("ClearRecentFiles"), unavailable);
  EXPECT_EQ(call("RemoveRecentFile", R"(["/x"])"), unavailable);
  // Reads don't fail without a store: the recent list is empty and the language is "en".
  EXPECT_EQ(call("GetRecentFiles"), "[]");
  EXPECT_EQ(call("GetLanguage"), R"("en")");
  std::string settings = call("GetSettings");
  EXPECT_NE(settings.find(R"("recent_files":[])"), std::string::npos) << settings;
  EXPECT_NE(settings.find(R"("language":"en")"), std::string::npos) << settings;

  // Calls the topic directly because the returned error still carries its cause there. The text
  // from the bound call holds just the general message.
  auto st = a.settings().UpdateSettings(storage::SettingsData{});
  ASSERT_FALSE(st.has_value());
  ASSERT_EQ(st.error().Causes().size(), 1u);
  EXPECT_EQ(st.error().Causes()[0].Message(),
            "Settings storage is unavailable because it failed to start; check the application log and restart "
            "Folivant");
  EXPECT_FALSE(logged("ERROR", "Boundary binding failed")) << "unavailable services are not internal failures";
}

// Startup must try each service even after earlier ones fail, log the failures in a fixed order
// and finish with one summary.
TEST_F(AppTest, EveryInitialiserFailingIsLoggedInOrder) {
  AppOptions o = options();
  ServiceFactories& f = o.Services;
  f.FileSystem = [](const fs::path&) -> base::Result<std::unique_ptr<storage::FileSystem>> {
    return base::Unexpected(injected());
  };
  f.Templates = [](const fs::path&) -> base::Result<std::unique_ptr<tmpl::Repository>> {
    return base::Unexpected(injected());
  };
  // Throws instead of returning an error, to show that an exception from a factory is caught and
  // logged as "PDF service panicked: boom".
  f.PDF = []() -> base::Result<std::unique_ptr<pdf::Service>> { throw std::runtime_error("boom"); };
  f.Settings = [](const fs::path&) -> base::Result<std::unique_ptr<storage::Settings>> {
    return base::Unexpected(injected());
  };
  f.Sequences = [](const fs::path&, std::optional<base::Error>*) -> base::Result<std::unique_ptr<sequence::Store>> {
    return base::Unexpected(injected());
  };
  f.Recovery = [](const fs::path&) -> base::Result<std::unique_ptr<recovery::Manager>> {
    return base::Unexpected(injected());
  };
  f.Credentials = [](const fs::path&) -> base::Result<std::unique_ptr<OrvaneCredentialStore>> {
    return base::Unexpected(injected());
  };
  f.Profiles = [](const fs::path&) -> base::Result<std::unique_ptr<orvaneclient::ProfileStore>> {
    return base::Unexpected(injected());
  };
  // Returns normally even here: templates:ready is announced although there is no template
  // repository.
  start(std::move(o));
  // This is the order of startup, not of the assignments above; crash recovery comes first.
  // Numbering, profiles and credentials are logged as failures but are not named in the summary.
  const char* order[] = {
      "Failed to initialize crash recovery: injected failure",
      "Failed to initialize file system: injected failure",
      "Failed to initialize template repository: injected failure",
      "Failed to initialize PDF service: PDF service panicked: boom",
      "Failed to initialize settings: injected failure",
      "Document numbering: injected failure",
      "Orvane instance profiles: injected failure",
      "Orvane credentials: injected failure",
      "Core services unavailable: template repository, PDF service, settings, file system, crash recovery",
  };
  std::string all = logs_.str();
  size_t at = 0;
  for (const char* msg : order) {
    SCOPED_TRACE(msg);
    // Each search starts at the previous hit, so a message logged too early is not found. Starting
    // on the hit itself does no harm, since no two messages in the list are equal.
    size_t found = all.find("\"msg\":\"" + std::string(msg) + "\"", at);
    ASSERT_NE(found, std::string::npos);
    at = found;
  }
  ASSERT_EQ(events("app:degraded").size(), 1u);
}

// Document numbering is not a core service. Its failure is logged and its operations are refused,
// but the user gets no degraded notice.
TEST_F(AppTest, OnlyNumberingFailingIsLoggedButNotDegraded) {
  AppOptions o = options();
  o.Services.Sequences = [](const fs::path&,
                            std::optional<base::Error>*) -> base::Result<std::unique_ptr<sequence::Store>> {
    return base::Unexpected(injected());
  };
  App& a = start(std::move(o));
  EXPECT_TRUE(events("app:degraded").empty());
  EXPECT_TRUE(logged("ERROR", "Document numbering: injected failure"));
  auto seq = a.core().requireSequences();
  ASSERT_FALSE(seq.has_value());
  EXPECT_EQ(classifyBoundaryError(seq.error()).Code, "service_unavailable");
  // rfind with position 0 can match only at the start, so a result of 0 is a prefix test. The rest
  // of the sentence may change without breaking this.
  EXPECT_EQ(seq.error().Causes()[0].Message().rfind("Document numbering is unavailable", 0), 0u);
}

// When the data folder can't be used, the stores must move to a new folder below the temporary
// directory, while the display files keep their place.
TEST_F(AppTest, UnusableDataFolderFallsBackToAPrivateFolder) {
  fs::remove_all(root_ / "config");
  fs::create_directories(root_ / "config");
  // A plain file in the folder's place blocks directory creation for any user; permission bits
  // would not stop root.
  std::ofstream(root_ / "config" / "Folivant") << "not a folder";
  App& a = start(options());
  EXPECT_EQ(a.core().dataDir().parent_path(), root_ / "tmp");
  struct stat st {};
  ASSERT_EQ(::stat(a.core().dataDir().c_str(), &st), 0);
  // The mask drops the file-type bits from st_mode. What remains must be owner-only access, since
  // documents' data now lies below a temporary directory.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_directory(a.core().dataDir() / "templates"));
  EXPECT_NE(logs_.str().find("Cannot use " + folder().string()), std::string::npos);
  EXPECT_EQ(a.core().gpuDir(), folder()) << "display-recovery files stay in the configuration folder";

  // The flag belongs in gpuDir, which is still the plain file made above, so the write fails. This
  // also covers how a real internal failure is logged, with its operation name.
  std::string r = call("DisableGpuAcceleration");
  EXPECT_NE(r.find(R"("code":"internal_error")"), std::string::npos) << r;
  EXPECT_NE(logs_.str().find(R"("msg":"Boundary binding failed","operation":"disable_gpu_acceleration")"),
            std::string::npos);
}

// The installer's language is taken over on the first start and must not override what the user
// picks later.
TEST_F(AppTest, InstallerLanguageIsAdoptedOnceAndLaterChoicesStay) {
  AppOptions o = options();
  o.InstallerLanguage = [] { return std::string("de_DE"); };
  // Passes a copy, so the same options, with the same installer language, can start the second App
  // below.
  App& a = start(o);
  EXPECT_EQ(a.settings().GetAdoptedInstallerLanguage(), "de");
  EXPECT_EQ(a.settings().currentLocale(), "de");
  std::string file = readFile(folder() / "settings.json");
  EXPECT_NE(file.find(R"("language": "de")"), std::string::npos) << file;
  EXPECT_NE(file.find(R"("installer_language": "de")"), std::string::npos) << file;
  ASSERT_TRUE(a.settings().SetLanguage("fr").has_value());
  a.shutdown(a.ctx());
  app_.reset();

  // The installer still reports de_DE, but settings.json already records "de" as adopted. The
  // stored "fr" wins, and an empty answer says that nothing was adopted in this run.
  App& b = start(o);
  EXPECT_EQ(b.settings().GetLanguage(), "fr");
  EXPECT_EQ(b.settings().currentLocale(), "fr");
  EXPECT_EQ(b.settings().GetAdoptedInstallerLanguage(), "");
}

// Covers the stored language, the active locale and the templates announcement together, because
// SetLanguage changes all three while UpdateSettings touches just the first.
TEST_F(AppTest, SetLanguageNormalisesStoresAndAnnounces) {
  App& a = start(options());
  EXPECT_EQ(a.settings().currentLocale(), "en");
  // Case is normalised per part, so "EN-us" is stored as "en-US".
  ASSERT_TRUE(a.settings().SetLanguage("EN-us").has_value());
  EXPECT_EQ(a.settings().GetLanguage(), "en-US");
  EXPECT_EQ(a.settings().currentLocale(), "en-US");
  // Startup announced once, so the first change brings the count to 2.
  EXPECT_EQ(shell_->EventCount("templates:ready"), 2);
  // The same language again still reinstalls and announces.
  ASSERT_TRUE(a.settings().SetLanguage("en-US").has_value());
  EXPECT_EQ(shell_->EventCount("templates:ready"), 3);
  // A language that isn't supported is no error; it falls back to "en".
  ASSERT_TRUE(a.settings().SetLanguage("xx").has_value());
  EXPECT_EQ(a.settings().GetLanguage(), "en");
  // UpdateSettings replaces the document but not the locale.
  storage::SettingsData d = a.settings().GetSettings();
  d.UI.Language = "fr";
  ASSERT_TRUE(a.settings().UpdateSettings(d).has_value());
  EXPECT_EQ(a.settings().GetLanguage(), "fr");
  EXPECT_EQ(a.settings().currentLocale(), "en");
  // A number where a string belongs is refused as bad input and does not reach the store.
  std::string r = call("SetLanguage", "[42]");
  EXPECT_NE(r.find(R"("code":"invalid_input")"), std::string::npos) << r;
}

// Follows the recent list through pruning, removal, insertion and clearing.
TEST_F(AppTest, RecentFilesArePrunedAndRemovedByExactPath) {
  App& a = start(options());
  fs::path kept = root_ / "Kept.pdf", gone = root_ / "gone.pdf";
  std::ofstream(kept) << "x";
  storage::SettingsData d = a.settings().GetSettings();
  // The file of the first entry is never created, so listing must drop it. The second exists and
  // must stay.
  d.RecentFiles = {{gone.string(), "gone.pdf", "pdf", 2, ""}, {kept.string(), "Kept.pdf", "pdf", 1, ""}};
  ASSERT_TRUE(a.settings().UpdateSettings(d).has_value());

  auto listed = a.settings().GetRecentFiles();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Path, kept.string());
  // Pruning also rewrites the stored file, not just the returned list.
  EXPECT_EQ(readFile(folder() / "settings.json").find("gone.pdf"), std::string::npos);

  std::string other = kept.string();
  // Replaces the last 8 characters, "Kept.pdf", with "kept.pdf". The path then differs in the case
  // of one letter.
  other.replace(other.size() - 8, 8, "kept.pdf");
  // Removing a path that isn't listed succeeds and changes nothing, which shows that the
  // comparison is case-sensitive.
  ASSERT_TRUE(a.settings().RemoveRecentFile(other).has_value());
  EXPECT_EQ(a.settings().GetRecentFiles().size(), 1u);
  ASSERT_TRUE(a.settings().RemoveRecentFile(kept.string()).has_value());
  EXPECT_TRUE(a.settings().GetRecentFiles().empty());

  // Blanks around the path are trimmed, and a blank name is replaced by the file name from the
  // path. The blank path in the next call adds no entry.
  a.settings().rememberRecentFile("  " + kept.string() + " ", "  ", "pdf");
  a.settings().rememberRecentFile("   ", "x", "pdf");
  listed = a.settings().GetRecentFiles();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Path, kept.string());
  EXPECT_EQ(listed[0].Name, "Kept.pdf");
  EXPECT_GT(listed[0].OpenedAt, 0);
  ASSERT_TRUE(a.settings().ClearRecentFiles().has_value());
  EXPECT_EQ(call("GetRecentFiles"), "[]");
}

// The switch is a file that takes effect at a later start. The options say whether acceleration is
// off in this run; the file's content just supplies the reason shown to the user.
TEST_F(AppTest, GpuSwitchWritesTheFlagAndKeepsThisRunsState) {
  {
    App& a = start(options());
    ASSERT_TRUE(a.settings().DisableGpuAcceleration().has_value());
    EXPECT_EQ(readFile(folder() / ".gpu_disabled"), "manual");
    struct stat st {};
    ASSERT_EQ(::stat((folder() / ".gpu_disabled").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_TRUE(a.settings().GetGpuStatus().Enabled) << "this run keeps its state";
    a.shutdown(a.ctx());
    app_.reset();
  }
  struct Case {
    const char* flag;  // nullptr: no file
    bool recovered;
    GpuStatus want;
  };
  // The content must be exactly "manual" to count as the user's choice. A trailing newline, "auto"
  // or no file at all gives the crash reason, and the profile flag is passed through unchanged.
  const Case cases[] = {
      {"manual", false, {false, "manually disabled", false}},
      {"auto", true, {false, "auto-detected crash", true}},
      {"manual\n", false, {false, "auto-detected crash", false}},
      {nullptr, false, {false, "auto-detected crash", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag ? c.flag : "none");
    if (c.flag) std::ofstream(folder() / ".gpu_disabled", std::ios::trunc) << c.flag;
    else fs::remove(folder() / ".gpu_disabled");
    AppOptions o = options();
    o.GpuDisabled = true;
    o.WebviewProfileRecovered = c.recovered;
    App& a = make(std::move(o));
    // The status is available right after construction, so these cases do without startup.
    EXPECT_EQ(a.settings().GetGpuStatus(), c.want);
    app_.reset();
  }
  AppOptions o = options();
  o.GpuDisabled = true;
  App& a = make(std::move(o));
  std::ofstream(folder() / ".gpu_disabled") << "manual";
  // Deletes the flag for later starts, but this run stays disabled. The repeated reset below finds
  // no file and still succeeds.
  ASSERT_TRUE(a.settings().ResetGpuAcceleration().has_value());
  EXPECT_FALSE(fs::exists(folder() / ".gpu_disabled"));
  EXPECT_FALSE(a.settings().GetGpuStatus().Enabled);
  EXPECT_TRUE(a.settings().ResetGpuAcceleration().has_value());
}

// beforeClose returns true to keep the window open. The cases pair each answer with what must
// happen to the stored recovery snapshots.
TEST_F(AppTest, QuitGuardAsksOnlyWithUnsavedChanges) {
  struct Case {
    const char* name;
    bool unsaved;
    std::optional<FakeAnswer> answer;
    bool keepOpen;
    bool asked;
    bool snapshotsLeft;
  };
  // Cancel keeps the window and the snapshot. Either form of consent closes and deletes the
  // snapshot, as the user gave the changes up. A dialog that fails also closes, but keeps the
  // snapshot because nobody agreed to lose the work.
  const Case cases[] = {
      {"nothing unsaved", false, std::nullopt, false, false, true},
      {"cancel", true, FakeAnswer::Label("Cancel"), true, true, true},
      {"discard", true, FakeAnswer::Label("Discard and Close"), false, true, false},
      {"generic yes", true, FakeAnswer::Label("Yes"), false, true, false},
      {"box failed", true, FakeAnswer::Failure("no display"), false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new shell for each case, so that questions and queued answers from the case before are not
    // counted.
    shell_ = std::make_shared<FakeShell>();
    App& a = start(options());
    std::vector<recovery::Snapshot> snaps(1);
    snaps[0].ID = "tab-1";
    snaps[0].Template.emplace();
    snaps[0].Template->ID = "t1";
    // Stores one snapshot up front; without it the count at the end could not tell deleting from
    // keeping.
    ASSERT_TRUE(a.core().recoveryManager()->Sync(&snaps).has_value());
    a.settings().SetUnsavedChanges(c.unsaved);
    if (c.answer) shell_->QueueAnswer(*c.answer);
    EXPECT_EQ(a.beforeClose(a.ctx()), c.keepOpen);
    std::vector<Happening> questions;
    for (auto& h : shell_->Happenings()) {
      if (h.kind == Happening::Kind::Question) questions.push_back(h);
    }
    ASSERT_EQ(questions.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(questions[0].Ask.Title, "Unsaved Changes");
      EXPECT_EQ(questions[0].Ask.Message, "You have unsaved changes. Close Folivant anyway?");
      EXPECT_EQ(questions[0].Ask.Buttons, (std::vector<std::string>{"Discard and Close", "Cancel"}));
      EXPECT_EQ(questions[0].Ask.CancelLabel, "Cancel");
      // The dialog is attached to the main window by name.
      EXPECT_EQ(questions[0].Ask.Parent, "main");
    }
    auto left = a.core().recoveryManager()->List();
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->size(), c.snapshotsLeft ? 1u : 0u);
    a.shutdown(a.ctx());
    app_.reset();
  }
  EXPECT_TRUE(logged("WARN", "unsaved-changes dialog failed, closing anyway: no display"));

  // Without a window shell the question cannot be asked: close.
  AppOptions o = options();
  // The unsaved flag is set here too, so the result comes from the absent shell and not from
  // having nothing to ask.
  o.Shell = nullptr;
  App& a = make(std::move(o));
  a.settings().SetUnsavedChanges(true);
  EXPECT_FALSE(a.beforeClose(a.ctx()));
}

// The splash must stay up for a minimum time and close once, however often the page reports ready.
TEST_F(AppTest, SplashClosesOnceAfterItsMinimumTime) {
  struct Case {
    const char* name;
    std::chrono::milliseconds readyAfter;
    std::optional<std::chrono::milliseconds> slept;
  };
  // The times add up to a minimum of 2.2 s: ready after 1000 ms leaves 1200 ms to sleep, and after
  // 400 ms leaves 1800 ms. At 3000 ms the minimum has passed, so no sleep is expected.
  const Case cases[] = {
      {"ready after 1 s", std::chrono::milliseconds(1000), std::chrono::milliseconds(1200)},
      {"ready after 0.4 s", std::chrono::milliseconds(400), std::chrono::milliseconds(1800)},
      {"ready after 3 s", std::chrono::milliseconds(3000), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell_ = std::make_shared<FakeShell>();
    const steady_clock::time_point shown{std::chrono::hours(1)};
    auto splash = std::make_shared<platform::shell::FakeSplash>(shell_);
    // Sleep is called from a background task, so the list it fills is locked.
    std::mutex mu;
    std::vector<steady_clock::duration> sleeps;
    AppOptions o = options();
    o.Splash = splash;
    o.SplashShownAt = shown;
    // A fixed clock makes the elapsed time exactly readyAfter, so the sleeps can be compared for
    // equality.
    o.Now = [&] { return shown + c.readyAfter; };
    o.Sleep = [&](steady_clock::duration d) {
      std::lock_guard<std::mutex> lock(mu);
      sleeps.push_back(d);
    };
    App& a = make(std::move(o));
    a.domReady(a.ctx());
    // The second call must not close the splash again, though it does show the main window again,
    // hence the count of 2 below.
    a.domReady(a.ctx());
    // The background part has to finish before its recorded sleeps are read and before the locals
    // its callbacks refer to go out of scope.
    ASSERT_TRUE(a.awaitBackground(kWait));
    EXPECT_EQ(splash->Closed(), 1);
    std::lock_guard<std::mutex> lock(mu);
    if (c.slept) {
      ASSERT_EQ(sleeps.size(), 1u);
      EXPECT_EQ(sleeps[0], *c.slept);
    } else {
      EXPECT_TRUE(sleeps.empty());
    }
    int shown_main = 0;
    for (auto& h : shell_->Happenings()) {
      if (h.kind == Happening::Kind::ShowWindow && h.Name == "main") ++shown_main;
    }
    EXPECT_EQ(shown_main, 2);
    app_.reset();
  }
  EXPECT_TRUE(logged("INFO", "GPU acceleration is enabled"));
}

// The check for a crashed earlier session depends on the stored reporting choice, while the marker
// file is removed at shutdown whatever that choice is.
TEST_F(AppTest, CrashSentinelRunsOnlyForLocalReporting) {
  struct Case {
    const char* reporting;
    bool started;
  };
  // The value is compared exactly: "LOCAL" counts as not enabled, just like "off" and an empty
  // string.
  const Case cases[] = {{"local", true}, {"LOCAL", false}, {"off", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reporting);
    // Startup has not run yet in the first round, so the folder is made here to hold the prepared
    // files.
    fs::create_directories(folder());
    std::ofstream(folder() / "settings.json", std::ios::trunc)
        << R"({"diagnostics":{"error_reporting":")" << c.reporting << R"("}})";
    // A marker left by an earlier session.
    std::ofstream(folder() / ".session-running.json", std::ios::trunc)
        << R"({"version":1,"started_at":"2026-03-01T09:30:16.25Z"})";
    // Empties the log, or the error from the "local" round would still be found in the later ones.
    logs_.str("");
    App& a = start(options());
    EXPECT_EQ(logged("ERROR", "Previous Folivant session ended unexpectedly"), c.started);
    // The marker is present in each case: without the sentinel, the prepared one is simply left
    // where it was until shutdown.
    EXPECT_EQ(fs::exists(folder() / ".session-running.json"), true);
    a.shutdown(a.ctx());
    EXPECT_FALSE(fs::exists(folder() / ".session-running.json")) << "every shutdown stops the sentinel";
    app_.reset();
  }
}

// Works on an App that was never started, as names and arguments are checked without any store.
TEST_F(AppTest, BoundTableRefusesUnknownNamesAndBadArguments) {
  App& a = make(options());
  auto unknown = CallBound(a, "Frobnicate", "[]");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().Message(), R"(unknown operation "Frobnicate")");
  // In turn: an object instead of an array, an array that is not closed, and one argument too
  // many.
  for (const char* args : {"{}", "[true", R"(["a","b"])"}) {
    SCOPED_TRACE(args);
    std::string r = call("RemoveRecentFile", args);
    EXPECT_NE(r.find(R"("code":"invalid_input")"), std::string::npos) << r;
  }
  // An operation without a result answers with JSON null, not with empty text.
  EXPECT_EQ(call("SetUnsavedChanges", "[true]"), "null");
  EXPECT_TRUE(IsBoundOperation("GetGpuStatus"));
  // Names are matched with their case, so a lower-case first letter is unknown.
  EXPECT_FALSE(IsBoundOperation("getGpuStatus"));
}

// Open and save dialogs share these rules: one retry after a particular failure, and an empty
// path, not an error, when the user cancels.
TEST_F(AppTest, FileDialogsRetryTheTransientFailureOnceAndTurnCancelIntoEmpty) {
  struct Case {
    const char* name;
    std::vector<FakeAnswer> answers;
    std::string want;  // the path, or "ERR " + the error text
    int shown;
    int slept;
  };
  // The failure that earns a retry is recognised regardless of case and of a final period. After a
  // second one the error is returned, giving two dialogs and one pause. Other failures are
  // returned at once.
  const Case cases[] = {
      {"chosen", {FakeAnswer::Label("/p/a.pdf")}, "/p/a.pdf", 1, 0},
      {"cancelled", {FakeAnswer::Cancel()}, "", 1, 0},
      {"cancel reported as text", {FakeAnswer::Failure("cancelled by user")}, "", 1, 0},
      {"transient then chosen",
       {FakeAnswer::Failure("The Parameter Is Incorrect."), FakeAnswer::Label("/p/b.pdf")},
       "/p/b.pdf", 2, 1},
      {"transient twice",
       {FakeAnswer::Failure("the parameter is incorrect"), FakeAnswer::Failure("the parameter is incorrect")},
       "ERR the parameter is incorrect", 2, 1},
      {"other failure", {FakeAnswer::Failure("no display")}, "ERR no display", 1, 0},
  };
  for (bool save : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(save ? "save: " : "open: ") + c.name);
      shell_ = std::make_shared<FakeShell>();
      std::vector<steady_clock::duration> sleeps;
      AppOptions o = options();
      // Records without a lock, unlike the splash test, because the dialog calls are made directly
      // on this thread.
      o.Sleep = [&](steady_clock::duration d) { sleeps.push_back(d); };
      App& a = make(std::move(o));
      for (const auto& answer : c.answers) shell_->QueueAnswer(answer);
      platform::shell::FileDialogOptions opts;
      opts.Title = "Import PDF File";
      opts.Filters = {{"PDF Files", "*.pdf"}, {"All Files", "*.*"}};
      // Must not reach the shell; the recorded parent is expected to be "main".
      opts.Parent = "somewhere";
      auto r = save ? a.core().saveFileDialog(opts) : a.core().openFileDialog(opts);
      EXPECT_EQ(r ? *r : "ERR " + r.error().Message(), c.want);
      auto h = shell_->Happenings();
      // The App was not started, so no startup events are mixed in and the total equals the number
      // of dialogs shown.
      ASSERT_EQ(static_cast<int>(h.size()), c.shown);
      for (const auto& one : h) {
        EXPECT_EQ(one.kind, save ? Happening::Kind::SaveDialog : Happening::Kind::OpenDialog);
        EXPECT_EQ(one.File.Parent, "main");
        EXPECT_EQ(one.File.Filters, opts.Filters);
      }
      ASSERT_EQ(static_cast<int>(sleeps.size()), c.slept);
      if (c.slept) {
        EXPECT_EQ(sleeps[0], std::chrono::milliseconds(120));
      }
      app_.reset();
    }
  }
  // The log is kept across the loops, so both warnings can be checked here. Each quotes the error
  // with its original capitals.
  EXPECT_TRUE(logged("WARN", "OpenFileDialog transient error, retrying once: The Parameter Is Incorrect."));
  EXPECT_TRUE(logged("WARN", "SaveFileDialog transient error, retrying once: The Parameter Is Incorrect."));
  AppOptions o = options();
  o.Shell = nullptr;
  App& a = make(std::move(o));
  // Without a shell, the dialogs report an error, which keeps this apart from a cancel with its
  // empty path.
  EXPECT_FALSE(a.core().openFileDialog({}).has_value());
  EXPECT_FALSE(a.core().questionDialog("t", "m", {"OK"}, "OK").has_value());
}

// Durations are rounded to whole milliseconds before they are printed, so 400 µs becomes "0s" and
// 12400 µs becomes "12ms". Trailing zeros of a fraction are dropped.
TEST(AppDuration, GoTextRoundedToTheMillisecond) {
  using namespace std::chrono;
  EXPECT_EQ(formatMillisDuration(nanoseconds(0)), "0s");
  EXPECT_EQ(formatMillisDuration(microseconds(400)), "0s");
  EXPECT_EQ(formatMillisDuration(microseconds(12400)), "12ms");
  EXPECT_EQ(formatMillisDuration(milliseconds(1234)), "1.234s");
  EXPECT_EQ(formatMillisDuration(milliseconds(1500)), "1.5s");
  EXPECT_EQ(formatMillisDuration(milliseconds(61000)), "1m1s");
  // 3602050 ms is one hour and 2.05 s. The zero minutes are still printed once there are hours.
  EXPECT_EQ(formatMillisDuration(milliseconds(3600000 + 2050)), "1h0m2.05s");
}

}  // namespace
}  // namespace folivant::app
