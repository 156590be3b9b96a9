// The entry of the window shell's module (native_module.h): the one symbol
// the program looks up after opening it.
#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/native_module.h"
#include "platform/shell/x11/x11_splash.h"

namespace {

namespace shell = folivant::platform::shell;

std::shared_ptr<shell::NativeShell> newShell(shell::ApplicationOptions options) {
  return std::make_shared<shell::gtk::GtkShell>(std::move(options));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const shell::NativeModule* folivant_native_shell_v1() {
  static const shell::NativeModule table{&newShell, &shell::x11::OpenSplashWindow};
  return &table;
}
