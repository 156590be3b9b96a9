// The native splash window of the window program: the picture built into
// the program, shown on X11 on a thread of its own before the window shell
// starts, in a window the window shell's module makes. Only the program
// links it.
//
// Thread safety: showNativeSplash from one thread; the handle's Close from
// any thread, any number of times.
#pragma once

#include <memory>

#include "applog/applog.h"
#include "platform/shell/shell.h"
#include "platform/shell/x11/x11_splash.h"

namespace folivant::app {

// Opens the splash window's display (the window shell module's OpenSplash).
using SplashOpener = base::Result<std::unique_ptr<platform::shell::x11::SplashWindow>> (*)();

// Shows the splash and returns once it is on screen (the handle) or has
// failed (none; a warning is logged, except for the device steps).
std::shared_ptr<platform::shell::Splash> showNativeSplash(const applog::Logger& log, SplashOpener open);

}  // namespace folivant::app
