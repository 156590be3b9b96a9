/*
 * Checks the window program's structs, first as plain values and then wired to a real App on the
 * fake shell. The second test follows one run in order: options before the App, App before the
 * hooks, page readiness, then two closes with different answers to the unsaved-changes question.
 * The shell's list of happenings and the captured log text are the evidence, and both grow over
 * the whole run, so the expected counts are totals.
 */
#include "app/window_program.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/files.h"
#include "platform/shell/fake_shell.h"

namespace folivant::app {
namespace {

namespace fs = std::filesystem;
using platform::shell::FakeAnswer;
using platform::shell::FakeShell;
using platform::shell::Happening;

TEST(WindowProgram, MainWindowAndSwitches) {
  platform::shell::WindowOptions w = mainWindowOptions();
  EXPECT_EQ(w.Name, "main");
  EXPECT_EQ(w.Title, "Folivant");
  EXPECT_EQ(std::make_pair(w.Width, w.Height), std::make_pair(1400, 900));
  EXPECT_EQ(std::make_pair(w.MinWidth, w.MinHeight), std::make_pair(1024, 768));
  EXPECT_EQ(w.URL, "/");
  EXPECT_TRUE(w.Frameless);
  EXPECT_TRUE(w.Resizable);
  EXPECT_TRUE(w.Hidden) << "shown by the page's readiness";
  EXPECT_EQ(w.Background, (platform::shell::RGBA{24, 24, 27, 255}));
  EXPECT_FALSE(w.DefaultContextMenu);
  EXPECT_FALSE(w.DevTools);
  EXPECT_EQ(gpuSwitches(true), (std::vector<std::string>{"--disable-gpu", "--disable-gpu-compositing"}));
  EXPECT_TRUE(gpuSwitches(false).empty());
}

// The hooks on the scripted shell: readiness shows the main window, closing
// is cancelled and becomes a quit through the guard, which asks about
// unsaved changes; only an allowed quit stops the App.
TEST(WindowProgram, HooksQuitGuardAndBoundService) {
  auto dir = base::MakeTempDir(fs::temp_directory_path(), "window-program-*");
  ASSERT_TRUE(dir.has_value());
  std::ostringstream logs;
  applog::Logger log = applog::New(logs, false, 100);
  auto shell = std::make_shared<FakeShell>();
  // Declared empty before the options are built: the getter below captures this variable by
  // reference, so calls made after the assignment see the App.
  std::unique_ptr<App> app;
  DisplayRecovery recovery{true, (*dir / "webview2" / "profile-3").string(), true, 3};
  platform::shell::ApplicationOptions so = windowShellOptions([&app] { return app.get(); }, recovery, log);
  EXPECT_EQ(so.Name, "Folivant");
  EXPECT_EQ(so.UserDataFolder, recovery.ProfilePath);
  EXPECT_EQ(so.AdditionalArguments, gpuSwitches(true));
  // Links leave for the browser only through the secure-address check.
  ASSERT_TRUE(so.CheckExternalURL);
  EXPECT_TRUE(so.CheckExternalURL("https://example.com/help"));
  auto plain = so.CheckExternalURL("http://example.com/help");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().Message(), "link URL must be HTTPS");

  AppOptions ao;
  ao.Shell = shell;
  ao.Logger = log;
  ao.ConfigDir = *dir;
  ao.GpuDisabled = recovery.GpuDisabled;
  ao.WebviewProfileRecovered = recovery.FreshProfile;
  app = std::make_unique<App>(std::move(ao));
  // The guard and the shutdown function are passed on by hand, because this fake shell was made
  // without the ApplicationOptions.
  shell->SetQuitGuard(so.QuitGuard);
  shell->SetOnShutdown(so.OnShutdown);
  ASSERT_TRUE(shell->NewWindow(mainWindowOptions(), mainWindowHooks(*app, shell)).has_value());

  // Counts happenings of one kind; a text narrows them to those whose window name or answer text
  // equals it, and an empty text counts the whole kind.
  auto count = [&](Happening::Kind kind, const std::string& text = "") {
    int n = 0;
    for (const Happening& h : shell->Happenings()) {
      if (h.kind == kind && (text.empty() || h.Name == text || h.Answer.Text == text)) ++n;
    }
    return n;
  };
  shell->FireRuntimeReady("main");
  EXPECT_EQ(count(Happening::Kind::ShowWindow, "main"), 1);
  EXPECT_NE(logs.str().find("GPU acceleration is disabled (auto-detected crash)"), std::string::npos);

  auto info = so.Call("GetBuildInfo", "[]");
  ASSERT_TRUE(info.has_value()) << info.error().Message();
  EXPECT_NE(info->find("\"version\":"), std::string::npos);
  auto head = so.Assets(platform::shell::AssetRequest{"HEAD", "/"});
  EXPECT_EQ(head.Status, 200);
  EXPECT_EQ(head.Body, "");

  app->settings().SetUnsavedChanges(true);
  // The answer must be queued before the close is fired, since the question is asked and the quit
  // refused by the time FireClosing returns.
  shell->QueueAnswer(FakeAnswer::Label("Cancel"));
  EXPECT_TRUE(shell->FireClosing("main")) << "the close itself is always cancelled";
  EXPECT_EQ(count(Happening::Kind::Question), 1);
  EXPECT_EQ(count(Happening::Kind::Quit, "refused"), 1);
  EXPECT_EQ(logs.str().find("Folivant shutting down"), std::string::npos);

  // The unsaved-changes flag is still set, so this second close needs an answer of its own.
  shell->QueueAnswer(FakeAnswer::Label("Discard and Close"));
  EXPECT_TRUE(shell->FireClosing("main"));
  EXPECT_EQ(count(Happening::Kind::Quit, "allowed"), 1);
  EXPECT_NE(logs.str().find("\"msg\":\"Folivant shutting down\""), std::string::npos) << logs.str();

  // The App goes first, while the shell and the log stream it uses are alive and before its
  // configuration directory is deleted.
  app.reset();
  std::error_code ec;
  fs::remove_all(*dir, ec);
}

}  // namespace
}  // namespace folivant::app
