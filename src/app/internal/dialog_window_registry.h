// The dialog windows that are open, in the order they were opened (the last
// is on top), and the gate that lets one native file dialog up at a time.
//
// Thread safety: locked internally, by two locks that are never held
// together. The registry's lock is never held while a window is shown,
// focused, enabled, sized, moved, closed or sent an event; only while a new
// window is made (addIfUnchanged), so that no other dialog slips on top of
// its parent meanwhile. The gate's lock is held for the whole native dialog.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/shell/shell.h"

namespace folivant::app::internal {

struct DialogWindowRecord {
  std::string window;  // the window's name, "dialog-" + id
  std::string parent;
  std::optional<platform::shell::WorkArea> workArea;
  bool closing = false;
  std::string kind;
};

class DialogWindowRegistry {
 public:
  explicit DialogWindowRegistry(std::string mainWindow) : main_(std::move(mainWindow)) {}

  // The window native dialogs attach to: the topmost dialog's, else the
  // main window.
  std::string parentWindow() const;
  // An open dialog's window to focus, or, when `id` is not open, the window
  // a new dialog would open over.
  struct Lookup {
    std::string focus;
    std::string parent;
  };
  Lookup lookup(const std::string& id) const;
  // Records the dialog made by create() (called with the lock held) when
  // `id` is still not open and `parent` still on top; false (create not
  // called) when either changed. A failing create records nothing.
  [[nodiscard]] base::Result<bool> addIfUnchanged(const std::string& id, const std::string& parent,
                                                  const std::function<base::Result<DialogWindowRecord>()>& create);
  // A copy of an open dialog's record.
  std::optional<DialogWindowRecord> find(std::string_view id) const;
  // Whether `id` is open and not being closed by the program.
  bool openAndNotClosing(const std::string& id) const;
  // Takes `id` and every dialog above it out of the registry (marked
  // closing), bottom first, with the window `id` was opened over; none when
  // `id` is not open.
  struct Taken {
    std::vector<std::pair<std::string, std::string>> dialogs;  // id, window
    std::string parent;
  };
  std::optional<Taken> takeFrom(std::string_view id);

  // Runs show() while no other native file dialog is up.
  base::Result<std::string> runNativeDialog(const std::function<base::Result<std::string>()>& show);

 private:
  std::string topmostLocked() const;

  const std::string main_;
  mutable std::mutex mu_;
  std::map<std::string, DialogWindowRecord, std::less<>> windows_;  // under mu_
  std::vector<std::string> order_;                                  // under mu_
  std::mutex nativeMu_;
};

}  // namespace folivant::app::internal
