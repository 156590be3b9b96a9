// The window shell as the application object sees it: events to the
// interface's windows, showing the main window, the native question box and
// the native open, save and folder dialogs, and the native splash window.
//
// The program runs on a GTK 3 + WebKitGTK implementation of this interface;
// tests and the developer tool run on the scripted fake (fake_shell.h).
// Windows are named: "main" is the editor's main window, dialog windows go
// by their dialog id.
//
// The shell's threads: the interface thread runs the windows, native
// dialogs, hooks and the end of the run; interface calls (bound operations)
// run on worker threads, and `CallingWindow()` names the window whose page
// made the call on that thread.
//
// Thread safety: every member of an Application may be called from any
// thread. Question and FileDialog block their caller until the user answers;
// on the interface thread itself they run the dialog in place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace folivant::platform::shell {

// The name of the editor's main window.
inline constexpr std::string_view kMainWindow = "main";

// A native file dialog ended without a choice.
inline const base::Error ErrCancelledByUser = base::NewSentinel("cancelled by user");

// One file-type filter of a file dialog: a shown name and a pattern list
// ("*.pdf", "*.png;*.jpg").
struct FileFilter {
  std::string DisplayName;
  std::string Pattern;
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

enum class FileDialogKind { Open, Save, Folder };

// What a file dialog shows. Empty texts are left to the platform.
struct FileDialogOptions {
  std::string Title;
  std::string Message;
  std::string DefaultFilename;   // save dialogs: the proposed name
  std::string DefaultDirectory;  // the folder shown first
  std::vector<FileFilter> Filters;
  std::string Parent{kMainWindow};  // the window the dialog is attached to
};

// A question box: one button per label, in order. The button whose label is
// CancelLabel is both the default and the cancel button.
struct QuestionOptions {
  std::string Title;
  std::string Message;
  std::vector<std::string> Buttons;
  std::string CancelLabel;
  std::string Parent{kMainWindow};
};

// The native splash window shown while the program starts.
class Splash {
 public:
  virtual ~Splash() = default;
  // Closes the splash window. The application calls it once.
  virtual void Close() = 0;
};

// An opaque colour, 0-255 per channel.
struct RGBA {
  uint8_t R = 255, G = 255, B = 255, A = 255;
  friend bool operator==(const RGBA&, const RGBA&) = default;
};

// How a window is made. The start address is a path of the program's own
// pages ("/" is the interface's start page).
struct WindowOptions {
  std::string Name;  // unique; also the native window's role
  std::string Title;
  int Width = 1024, Height = 768;
  int MinWidth = 0, MinHeight = 0;  // 0: no minimum
  std::string URL = "/";
  bool Frameless = false;  // no title bar or borders from the platform
  bool Resizable = true;
  bool Hidden = false;  // created hidden; ShowWindow shows it
  bool CloseButton = true;
  RGBA Background;
  bool DefaultContextMenu = false;  // the web view's own menu on right click
  bool DevTools = false;
};

// What the shell tells the program about one window. Both run on the
// interface thread and must not block.
struct WindowHooks {
  // The window's page has loaded and its bridge to the program works; may
  // come again after a reload.
  std::function<void()> RuntimeReady;
  // The user asked to close the window; answer true to cancel the close.
  std::function<bool()> Closing;
};

// One request for a file of the interface, and its answer.
struct AssetRequest {
  std::string Method = "GET";
  std::string Path;  // "/", "/index.html", "/assets/app.js?v=1"
};
struct AssetResponse {
  int Status = 200;
  std::vector<std::pair<std::string, std::string>> Headers;  // in order; names may repeat
  std::string Body;
};

// What the real shell is made from (see gtk/gtk_shell.h).
struct ApplicationOptions {
  std::string Name;
  // The shell's own log: errors only ("what failed", the error).
  std::function<void(std::string_view message, const base::Error& err)> LogError;
  // The bound service: start and stop hooks and its operations by name
  // (arguments as one JSON array, the result as one JSON value).
  std::function<void(const base::Context& ctx)> OnStartup;
  std::function<void()> OnShutdown;
  std::function<base::Result<std::string>(std::string_view name, std::string_view argsJSON)> Call;
  // Answers the interface's files.
  std::function<AssetResponse(const AssetRequest&)> Assets;
  // The web view's user-data folder and additional switches
  // ("--disable-gpu", "--disable-gpu-compositing").
  std::string UserDataFolder;
  std::vector<std::string> AdditionalArguments;
  // Consulted on the interface thread before quitting: true lets the
  // application quit.
  std::function<bool()> QuitGuard;
  // Consulted before a link leaves for the desktop's browser: an error
  // keeps the address away from the system (logged, not opened). Unset,
  // no link is handed over.
  std::function<base::Status(std::string_view address)> CheckExternalURL;
};

// The window whose page made the interface call running on this thread, or
// "" outside an interface call. Set by the shell's bridge (CallingWindowScope),
// never from anything the page sends.
std::string CallingWindow();
class CallingWindowScope {
 public:
  explicit CallingWindowScope(std::string window);
  ~CallingWindowScope();
  CallingWindowScope(const CallingWindowScope&) = delete;
  CallingWindowScope& operator=(const CallingWindowScope&) = delete;

 private:
  std::string previous_;
};

// A rectangle of a screen in screen units: the part of a screen that
// windows may take (without panels and docks).
struct WorkArea {
  int X = 0, Y = 0, Width = 0, Height = 0;
  friend bool operator==(const WorkArea&, const WorkArea&) = default;
};

// Where a window is, how big, whether it is shown, and the work area of the
// screen it is on (none when the screen is not known).
struct WindowState {
  int X = 0, Y = 0, Width = 0, Height = 0;
  bool Visible = false;
  std::optional<WorkArea> Screen;
};

// The running window shell.
class Application {
 public:
  virtual ~Application() = default;
  // Sends the event to every window of the interface. `payload` is one JSON
  // value as compact text; none sends the event without data.
  virtual void EmitEvent(std::string_view name, const std::optional<std::string>& payload) = 0;
  // Shows (and raises) the named window.
  virtual void ShowWindow(std::string_view window) = 0;
  // Asks the question and answers the label of the button chosen.
  [[nodiscard]] virtual base::Result<std::string> Question(const QuestionOptions& options) = 0;
  // Runs a native file dialog and answers the chosen path; a dialog closed
  // without a choice fails with ErrCancelledByUser.
  [[nodiscard]] virtual base::Result<std::string> FileDialog(FileDialogKind kind,
                                                            const FileDialogOptions& options) = 0;
  // Creates a window; fails when the name is taken or empty.
  [[nodiscard]] virtual base::Status NewWindow(const WindowOptions& options, WindowHooks hooks) = 0;
  // Closes and forgets the named window (no closing hook); unknown: nothing.
  virtual void CloseWindow(std::string_view window) = 0;
  // Sends the event to the named window only.
  virtual void EmitEventTo(std::string_view window, std::string_view name,
                           const std::optional<std::string>& payload) = 0;
  // Runs fn on the interface thread, later; never waits for it.
  virtual void RunOnInterfaceThread(std::function<void()> fn) = 0;
  // Asks to quit: on the interface thread the quit guard is consulted; when
  // it allows, the bound service is stopped, the windows are destroyed and
  // the run ends. Refused: nothing happens.
  virtual void Quit() = 0;

  // Window placement and input. Unknown windows: nothing happens. The
  // defaults do nothing, for shells without separate windows.
  // Raises the window and gives it the keyboard.
  virtual void FocusWindow(std::string_view window) { (void)window; }
  // A disabled window takes no input (it stays visible).
  virtual void SetWindowEnabled(std::string_view window, bool enabled) { (void)window, (void)enabled; }
  virtual void SetWindowSize(std::string_view window, int width, int height) { (void)window, (void)width, (void)height; }
  virtual void SetWindowPosition(std::string_view window, int x, int y) { (void)window, (void)x, (void)y; }
  // Centres the window on its screen's work area.
  virtual void CenterWindow(std::string_view window) { (void)window; }
  // Opens the address in the default browser. The caller checks the
  // address first; shells without a browser refuse.
  [[nodiscard]] virtual base::Status OpenURL(std::string_view url) {
    (void)url;
    return base::Unexpected(base::Error("this shell cannot open links"));
  }
  // The window's state; none for an unknown window.
  virtual std::optional<WindowState> GetWindowState(std::string_view window) {
    (void)window;
    return std::nullopt;
  }
};

}  // namespace folivant::platform::shell
