// The program's entry: the headless tool when the command line asks for it,
// otherwise the window program on the GTK shell, which comes from the window
// shell's module opened here (platform/shell/native_module.h).
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/cli.h"
#include "app/display_recovery.h"
#include "app/native_splash.h"
#include "app/paths.h"
#include "app/window_program.h"
#include "applog/applog.h"
#include "base/version.h"
#include "platform/shell/native_module.h"

namespace {

using namespace folivant;
namespace shell = folivant::platform::shell;

int runWindowProgram() {
  applog::Configure(std::cerr);
  applog::Logger log = applog::Default();
  auto native = shell::LoadNativeModule();
  if (!native) {
    log.Error("Window shell could not be loaded", {applog::Err(native.error())});
    return 1;
  }
  const shell::NativeModule& module = **native;
  std::shared_ptr<shell::Splash> splash = app::showNativeSplash(log, module.OpenSplash);
  base::SetVersion(base::BuildVersion());

  app::DisplayRecovery recovery = app::prepareDisplayRecovery(log, std::cout);

  // The shell's hooks reach the App through this pointer; the shell's run
  // ends before the App goes.
  std::unique_ptr<app::App> theApp;
  std::shared_ptr<shell::NativeShell> gtkShell =
      module.NewShell(app::windowShellOptions([&theApp] { return theApp.get(); }, recovery, log));

  app::AppOptions ao;
  ao.Shell = gtkShell;
  ao.Logger = log;
  ao.Build = app::BuiltInBuildInfo();
  ao.GpuDisabled = recovery.GpuDisabled;
  ao.WebviewProfileRecovered = recovery.FreshProfile;
  ao.Splash = splash;
  ao.SplashShownAt = std::chrono::steady_clock::now();
  theApp = std::make_unique<app::App>(std::move(ao));

  if (auto st = gtkShell->NewWindow(app::mainWindowOptions(), app::mainWindowHooks(*theApp, gtkShell)); !st) {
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
