// The dialog windows: opening, showing, closing and the relay of JSON
// messages between the editor and a dialog's page, and dialogParent. Every
// failure is a plain error and leaves everything as it was. Which dialogs
// are open, in which order, is the registry's (internal/).
#include <algorithm>

#include "app/app.h"
#include "app/dialog_kinds.h"
#include "app/dialog_windows.h"
#include "app/internal/dialog_window_registry.h"
#include "base/json_value.h"

namespace folivant::app {

namespace {

namespace shell = platform::shell;

// Opens dialog windows stacked over the editor and relays JSON messages under the event name
// "dialog:" plus the dialog's id. Opening looks up the registry, asks the shell for the parent's
// screen and adds the new record; then the parent is disabled until CloseDialogWindow enables it
// again. A message from a dialog goes to the main window, one from the main window goes to the
// dialog, and other callers are refused. The registry's record of an id ties these steps together,
// and each call looks it up anew.
std::string relayEvent(std::string_view id) { return "dialog:" + std::string(id); }

// The message's "type"; empty when it has none or it is not a text.
std::string messageType(const base::Json& m) {
  if (!m.is_object() || !m.contains("type") || !m["type"].is_string()) return {};
  return m["type"].get<std::string>();
}

}  // namespace

std::string AppCore::dialogParent() const { return dialogs_->parentWindow(); }

// Runs as the Closing hook of a dialog's window. While the record is open it sends the editor a
// "close" message and returns true. CloseDialogWindow takes the records out before it closes the
// windows, so the hook then returns false and sends nothing.
bool AppCore::dialogClosingHook(const std::string& id) {
  // Gone from the record: the program took it for closing.
  if (!dialogs_->openAndNotClosing(id)) return false;
  if (shell_) shell_->EmitEventTo(mainWindow_, relayEvent(id), R"({"type":"close"})");
  return true;
}

base::Status SettingsTopic::OpenDialogWindow(std::string_view id, std::string_view kind, std::string_view title) {
  if (shell::CallingWindow() != app_.mainWindow_) {
    return base::Unexpected(base::Error("only the editor may open dialog windows"));
  }
  // A kind is known when dialogSize has an entry for it. DialogWindowMessage relies on this when
  // it reads the size of a recorded kind without a check.
  if (!dialogSize(kind) || !isUUID(id)) return base::Unexpected(base::Error("invalid dialog window"));
  if (!app_.shell_) return base::Unexpected(base::Error("window shell is not running"));
  const std::string key(id);
  // The parent's screen is read with the registry's lock released: the
  // shell answers it on the interface thread, whose closing hooks take it.
  std::string parent;
  // Each round starts from a fresh lookup, because another dialog may have opened since and be the
  // right parent now.
  for (;;) {
    internal::DialogWindowRegistry::Lookup found = app_.dialogs_->lookup(key);
    if (!found.focus.empty()) {
      app_.shell_->FocusWindow(found.focus);
      return base::Ok();
    }
    parent = found.parent;
    std::optional<shell::WorkArea> area;
    // The shell may have no state for the parent; area then stays empty and the record carries no
    // screen.
    if (auto st = app_.shell_->GetWindowState(parent)) area = st->Screen;
    // Handed to addIfUnchanged instead of being run here, so the window is created only while the
    // parent found above still holds.
    auto open = [&]() -> base::Result<internal::DialogWindowRecord> {
      shell::WindowOptions options = dialogWindowOptions(id, kind, title);
      shell::WindowHooks hooks;
      // Captures the copied key, since id is a view that may be gone when the hook runs.
      hooks.Closing = [this, key] { return app_.dialogClosingHook(key); };
      FV_TRY(app_.shell_->NewWindow(options, std::move(hooks)));
      return internal::DialogWindowRecord{options.Name, parent, area, false, std::string(kind)};
    };
    FV_ASSIGN_OR_RETURN(bool added, app_.dialogs_->addIfUnchanged(key, parent, open));
    if (added) break;  // else changed meanwhile: again
  }
  // Done last, so a failed NewWindow does not leave the parent disabled with no dialog above it.
  app_.shell_->SetWindowEnabled(parent, false);
  return base::Ok();
}

base::Status SettingsTopic::ShowDialogWindow(std::string_view id) {
  const std::string caller = shell::CallingWindow();
  std::optional<internal::DialogWindowRecord> found = app_.dialogs_->find(id);
  // Only the dialog's own window may show it. The test for an empty caller keeps a record without
  // a window name from matching.
  if (!found || caller.empty() || found->window != caller) {
    return base::Unexpected(base::Error("invalid dialog session"));
  }
  const std::string window = found->window, kind = found->kind;
  app_.log_.Debug("Showing dialog window", {{"kind", kind}});
  if (app_.shell_) {
    app_.shell_->ShowWindow(window);
    app_.shell_->FocusWindow(window);
  }
  return base::Ok();
}

base::Status SettingsTopic::DialogWindowMessage(std::string_view id, const base::Json& message) {
  // The message travels on as its compact text, which is what the limit bounds.
  const std::string payload = base::JsonCompact(message);
  if (payload.size() > kMaxDialogMessageBytes) return base::Unexpected(base::Error("invalid dialog message"));
  const std::string caller = shell::CallingWindow();
  std::optional<internal::DialogWindowRecord> found = app_.dialogs_->find(id);
  if (!found || caller.empty()) return base::Unexpected(base::Error("dialog window is closed"));
  const internal::DialogWindowRecord& d = *found;
  const bool fromDialog = !d.window.empty() && d.window == caller;
  const bool fromMain = caller == app_.mainWindow_;
  if (!fromDialog && !fromMain) return base::Unexpected(base::Error("dialog window does not own this session"));
  const std::string type = messageType(message);
  if (app_.log_.Enabled(applog::LevelDebug)) {
    app_.log_.Debug("Dialog message", {{"kind", d.kind}, {"type", type}, {"sender", caller}});
    if (type == "layout" && fromDialog) {
      base::Json layout = base::Json::object();
      // Only the two measurements are copied to the log, not the other fields of the message.
      if (message.contains("viewport")) layout["viewport"] = message["viewport"];
      if (message.contains("rect")) layout["rect"] = message["rect"];
      app_.log_.Debug("Dialog layout", {{"kind", d.kind}, {"layout", base::JsonCompact(layout)}});
    }
  }
  // Only a content-sized dialog is resized, and only by its own layout message, which is still
  // relayed to the editor afterwards.
  if (fromDialog && type == "layout" && dialogContentSized(d.kind) && app_.shell_) {
    if (auto state = app_.shell_->GetWindowState(d.window)) {
      std::optional<shell::WorkArea> area = d.workArea;
      // A visible dialog may have been moved to another screen, so its present one wins over the
      // screen recorded at opening.
      if (state->Visible && state->Screen) area = state->Screen;
      const int maxHeight = dialogSize(d.kind)->height;
      auto newHeight = layoutDialogHeight(message, state->Height, maxHeight);
      if (newHeight && *newHeight != state->Height) {
        app_.shell_->SetWindowSize(d.window, state->Width, *newHeight);
        if (state->Visible) {
          app_.shell_->SetWindowPosition(d.window, state->X, resizedDialogY(state->Y, state->Height, *newHeight, area));
        } else if (area && area->Width > 0 && area->Height > 0) {
          // Centres a hidden dialog on the recorded screen: 1920 wide with a 600 wide dialog gives
          // an offset of 660. A dialog larger than the area would give a negative offset, so it
          // starts at the area's edge instead.
          app_.shell_->SetWindowPosition(d.window, area->X + std::max(0, (area->Width - state->Width) / 2),
                                    area->Y + std::max(0, (area->Height - *newHeight) / 2));
        } else {
          app_.shell_->CenterWindow(d.window);
        }
      }
    }
  }
  if (app_.shell_) {
    app_.shell_->EmitEventTo(fromMain ? d.window : app_.mainWindow_, relayEvent(id), payload);
  }
  return base::Ok();
}

base::Status SettingsTopic::CloseDialogWindow(std::string_view id) {
  if (shell::CallingWindow() != app_.mainWindow_) {
    return base::Unexpected(base::Error("only the editor may close dialog windows"));
  }
  std::optional<internal::DialogWindowRegistry::Taken> closed = app_.dialogs_->takeFrom(id);
  // An unknown or already closed id counts as success, so closing twice does no harm.
  if (!closed) return base::Ok();
  const auto& taken = closed->dialogs;  // id, window; bottom first
  const std::string& parent = closed->parent;
  if (!app_.shell_) return base::Ok();
  // The list is bottom first, so walking it backwards closes the topmost dialog first.
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    app_.shell_->CloseWindow(it->second);
    app_.shell_->EmitEventTo(app_.mainWindow_, relayEvent(it->first), R"({"type":"closed"})");
  }
  // Only the window under the closed dialogs is enabled. Closing a second dialog frees the first
  // one, while the editor below stays disabled.
  if (!parent.empty()) {
    app_.shell_->SetWindowEnabled(parent, true);
    app_.shell_->FocusWindow(parent);
  }
  return base::Ok();
}

}  // namespace folivant::app
