// The window shell as the application object sees it: events to the
// interface's windows, showing the main window, the native question box and
// the native open, save and folder dialogs, and the native splash window.
//
// The program runs on a GTK 3 + WebKitGTK implementation of this interface;
// tests and the developer tool run on the scripted fake (fake_shell.h).
// Windows are named: "main" is the editor's main window, dialog windows go
// by their dialog id.
//
// Thread safety: every member of an Application may be called from any
// thread; Question and FileDialog block their caller until the user answers
// and must not be called on the shell's own interface thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
};

}  // namespace folivant::platform::shell
