// How the window program puts the application object into the window shell:
// the shell's options (the App as its one bound service, the interface's
// files, the web view's profile and switches, the quit guard), the main
// window's options and its hooks. main.cpp runs these on the GTK shell;
// tests run them on the scripted fake.
//
// Thread safety: the returned functions call into the App as the shell
// calls them (hooks on the interface thread, operations on workers).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/display_recovery.h"
#include "platform/shell/shell.h"

namespace folivant::app {

// "--disable-gpu" and "--disable-gpu-compositing" when GPU acceleration is
// off; none otherwise.
std::vector<std::string> gpuSwitches(bool gpuDisabled);

// The shell's options. `app` answers the App once it exists (the shell is
// made first because the App holds it); it must not be called before.
platform::shell::ApplicationOptions windowShellOptions(std::function<App*()> app, const DisplayRecovery& recovery,
                                                       const applog::Logger& log);

// "main", "Folivant", 1400 × 900 (at least 1024 × 768) at "/", frameless,
// resizable, hidden until the page is ready, on #18181B, no context menu
// or developer tools.
platform::shell::WindowOptions mainWindowOptions();

// Runtime-ready calls domReady; closing is always cancelled and becomes a
// request to quit, which the shell handles later through the quit guard.
platform::shell::WindowHooks mainWindowHooks(App& app, std::weak_ptr<platform::shell::Application> shell);

}  // namespace folivant::app
