// The window program's native half, kept out of the executable: the GTK 3 +
// WebKitGTK shell (gtk/gtk_shell.h) and the X11 splash window
// (x11/x11_splash.h) are built as the module "folivant-shell.so", which the
// program opens only when the window program starts. The headless tool and
// the batch engine therefore never load the display libraries, and the one
// executable keeps a single file name for both modes.
//
// The module is looked for at one fixed place, found from the running
// program's own file (/proc/self/exe), never from the working folder or an
// environment variable: "<program folder>/../lib/folivant-shell.so". It is
// linked against no library of ours; what it uses of base and of this
// module comes from the executable, which exports those two (so there is
// one copy of their state, such as the calling window and the sentinels).
//
// Example:
//   FV_ASSIGN_OR_RETURN(const NativeModule* m, LoadNativeModule());
//   std::shared_ptr<NativeShell> shell = m->NewShell(std::move(options));
//
// Thread safety: LoadNativeModule may be called from any thread; the
// table's functions are as thread-safe as what they make.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/shell/shell.h"
#include "platform/shell/x11/x11_splash.h"

namespace folivant::platform::shell {

// A window shell that runs the interface's loop on the calling thread.
class NativeShell : public Application {
 public:
  // Opens the display, starts the bound service, makes the windows and runs
  // the loop until a quit is allowed. Fails when the display cannot be
  // opened; the bound service is then never started.
  [[nodiscard]] virtual base::Status Run() = 0;
};

// What the module offers. The module stays loaded for the rest of the
// process, so the table and what its functions make outlive every caller.
struct NativeModule {
  std::shared_ptr<NativeShell> (*NewShell)(ApplicationOptions options) = nullptr;
  base::Result<std::unique_ptr<x11::SplashWindow>> (*OpenSplash)() = nullptr;
};

// The module's file, relative to the folder of the running program.
inline constexpr std::string_view kNativeModulePath = "../lib/folivant-shell.so";
// The module's one exported function; it answers the module's table. The
// number changes whenever NativeModule does.
inline constexpr const char* kNativeModuleEntry = "folivant_native_shell_v1";
using NativeModuleEntry = const NativeModule* (*)();

// Opens the module beside the running program once per process; later calls
// answer the same table or the same failure. Fails with the loader's reason
// when the file is missing or does not fit this program.
[[nodiscard]] base::Result<const NativeModule*> LoadNativeModule();

// Opens the module at an absolute path (the program's own place is
// LoadNativeModule's business; this is its one step, and what tests use).
[[nodiscard]] base::Result<const NativeModule*> LoadNativeModuleFrom(const std::string& path);

}  // namespace folivant::platform::shell
