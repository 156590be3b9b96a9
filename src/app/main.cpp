// The program's entry: the headless tool when the command line asks for it,
// otherwise the window program on the GTK shell.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/assets.h"
#include "app/bindings.h"
#include "app/cli.h"
#include "app/display_recovery.h"
#include "app/paths.h"
#include "applog/applog.h"
#include "base/version.h"
#include "platform/shell/gtk/gtk_shell.h"

namespace {

using namespace folivant;
namespace shell = folivant::platform::shell;

// The splash window is not built on this platform yet: no splash.
std::shared_ptr<shell::Splash> showNativeSplash() { return nullptr; }

int runWindowProgram() {
  std::shared_ptr<shell::Splash> splash = showNativeSplash();
  applog::Configure(std::cerr);
  applog::Logger log = applog::Default();
  base::SetVersion(base::BuildVersion());

  app::DisplayRecovery recovery = app::prepareDisplayRecovery(log, std::cout);
  std::vector<std::string> switches;
  if (recovery.GpuDisabled) switches = {"--disable-gpu", "--disable-gpu-compositing"};

  // The shell's hooks reach the App through this pointer; both live until
  // the end of this function and the shell's run ends before the App goes.
  std::unique_ptr<app::App> theApp;
  shell::ApplicationOptions so;
  so.Name = "Folivant";
  so.LogError = [log](std::string_view what, const base::Error& err) {
    log.Error(std::string(what), {applog::Err(err)});
  };
  so.OnStartup = [&theApp](const base::Context& ctx) { theApp->ServiceStartup(ctx); };
  so.OnShutdown = [&theApp] { theApp->ServiceShutdown(); };
  so.Call = [&theApp](std::string_view name, std::string_view args) { return app::CallBound(*theApp, name, args); };
  websecurity::Handler assets = app::assetMiddleware()(app::embeddedFrontendHandler());
  so.Assets = [assets](const shell::AssetRequest& r) { return app::serveAsset(assets, r); };
  so.UserDataFolder = recovery.ProfilePath;
  so.AdditionalArguments = switches;
  so.QuitGuard = [&theApp] { return !theApp->beforeClose(theApp->ctx()); };
  auto gtkShell = std::make_shared<shell::gtk::GtkShell>(std::move(so));

  app::AppOptions ao;
  ao.Shell = gtkShell;
  ao.Logger = log;
  ao.Build = app::BuiltInBuildInfo();
  ao.GpuDisabled = recovery.GpuDisabled;
  ao.WebviewProfileRecovered = recovery.FreshProfile;
  ao.Splash = splash;
  ao.SplashShownAt = std::chrono::steady_clock::now();
  theApp = std::make_unique<app::App>(std::move(ao));

  shell::WindowOptions main;
  main.Name = std::string(shell::kMainWindow);
  main.Title = "Folivant";
  main.Width = 1400;
  main.Height = 900;
  main.MinWidth = 1024;
  main.MinHeight = 768;
  main.URL = "/";
  main.Frameless = true;
  main.Resizable = true;
  main.Hidden = true;
  main.Background = shell::RGBA{24, 24, 27, 255};
  main.DefaultContextMenu = false;
  main.DevTools = false;
  shell::WindowHooks hooks;
  hooks.RuntimeReady = [&theApp] { theApp->domReady(theApp->ctx()); };
  // The close never happens by itself: it becomes a request to quit, which
  // the shell handles later on its interface thread through the quit guard.
  std::weak_ptr<shell::gtk::GtkShell> weak = gtkShell;
  hooks.Closing = [weak] {
    if (auto s = weak.lock()) s->Quit();
    return true;
  };
  if (auto st = gtkShell->NewWindow(main, std::move(hooks)); !st) {
    log.Error("Supporting runtime stopped", {applog::Err(st.error())});
    return 1;
  }

  int status = 0;
  if (auto st = gtkShell->Run(); !st) {
    log.Error("Supporting runtime stopped", {applog::Err(st.error())});
    status = 1;
  }
  if (splash) splash->Close();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The headless tool is decided before anything else is set up: it needs no
  // window, settings, logging or data directory.
  if (folivant::app::isFolivantCLIInvocation(argc > 0 ? argv[0] : "", args)) {
    return folivant::app::runFolivantCLI(args, stdin, std::cout, std::cerr);
  }
  folivant::app::initImageExtensions();
  return runWindowProgram();
}
