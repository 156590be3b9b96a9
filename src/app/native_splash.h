// The native splash window of the window program: the picture built into
// the program, shown on X11 on a thread of its own before the window shell
// starts. Only the program links it (it needs X11).
//
// Thread safety: showNativeSplash from one thread; the handle's Close from
// any thread, any number of times.
#pragma once

#include <memory>

#include "applog/applog.h"
#include "platform/shell/shell.h"

namespace folivant::app {

// Shows the splash and returns once it is on screen (the handle) or has
// failed (none; a warning is logged, except for the device steps).
std::shared_ptr<platform::shell::Splash> showNativeSplash(const applog::Logger& log);

}  // namespace folivant::app
