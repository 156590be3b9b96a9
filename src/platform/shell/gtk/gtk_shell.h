// The window shell on GTK 3 and WebKitGTK 4.1, built into the window
// shell's module (native_module.h) together with the X11 splash window.
//
// Each window is a GtkWindow holding one WebKitWebView; its native role is
// its name ("main", "dialog-<id>"). Pages come from the program's own scheme
// (folivant://app/, answered by ApplicationOptions::Assets); the view never
// shows another origin (navigation.h). Every page gets the bridge runtime
// (bridge.h): calls run ApplicationOptions::Call on a worker thread with the
// calling window set (CallingWindowScope) and answer on the interface thread.
//
// Example:
//   auto shell = std::make_shared<gtk::GtkShell>(std::move(options));
//   shell->NewWindow(mainOptions, hooks);
//   base::Status st = shell->Run();  // until Quit is allowed
//
// Thread safety: as Application. Run is called once, on the thread that
// becomes the interface thread.
#pragma once

#include <memory>

#include "platform/shell/native_module.h"

namespace folivant::platform::shell::gtk {

class GtkShell final : public NativeShell {
 public:
  explicit GtkShell(ApplicationOptions options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  base::Status Run() override;

  void EmitEvent(std::string_view name, const std::optional<std::string>& payload) override;
  void ShowWindow(std::string_view window) override;
  base::Result<std::string> Question(const QuestionOptions& options) override;
  base::Result<std::string> FileDialog(FileDialogKind kind, const FileDialogOptions& options) override;
  base::Status NewWindow(const WindowOptions& options, WindowHooks hooks) override;
  void CloseWindow(std::string_view window) override;
  void EmitEventTo(std::string_view window, std::string_view name,
                   const std::optional<std::string>& payload) override;
  void RunOnInterfaceThread(std::function<void()> fn) override;
  void Quit() override;
  void FocusWindow(std::string_view window) override;
  void SetWindowEnabled(std::string_view window, bool enabled) override;
  void SetWindowSize(std::string_view window, int width, int height) override;
  void SetWindowPosition(std::string_view window, int x, int y) override;
  void CenterWindow(std::string_view window) override;
  std::optional<WindowState> GetWindowState(std::string_view window) override;
  base::Status OpenURL(std::string_view url) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace folivant::platform::shell::gtk
