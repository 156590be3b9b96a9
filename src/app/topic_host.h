// What the application's topics are handed when the App builds them
// (app.cpp): each service a topic uses as a ServiceRef, and one TopicHost
// with what every topic shares (the logger and the boundary, events to the
// windows, the native dialogs, the background tasks and the run's context).
// A topic's constructor takes these with the state it shares with others,
// so its header lists everything it depends on.
//
// Thread safety: both are small handles over the App's own parts. The
// service slots are written only by `startup`, before any operation runs,
// and read afterwards; the helpers behind TopicHost are safe from any
// thread (app_core.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/boundary.h"
#include "applog/applog.h"
#include "base/context.h"
#include "base/error.h"
#include "platform/shell/shell.h"

namespace folivant::app {

class AppCore;
namespace internal {
class BackgroundTasks;
}  // namespace internal

// One service started by `startup`. A service that failed to start stays
// absent for the whole run, and every use meets that the same way:
// `require()` answers the service or the boundary error of the
// "unavailable" category that names it. An operation that carries on
// without the service (defaults, a step left out) asks the same and takes
// the error for "absent".
template <class T>
class ServiceRef {
 public:
  // `label` names the service in the error's cause (never shown to the
  // user); `operation` is the boundary's operation label.
  ServiceRef(const std::unique_ptr<T>& slot, const applog::Logger& log, std::string_view label,
             std::string_view operation)
      : slot_(&slot), log_(&log), label_(label), operation_(operation) {}

  [[nodiscard]] base::Result<T*> require() const {
    if (!*slot_) return base::Unexpected(toBoundaryError(*log_, operation_, errServiceUnavailable(std::string(label_))));
    return slot_->get();
  }

 private:
  const std::unique_ptr<T>* slot_;
  const applog::Logger* log_;
  std::string_view label_;
  std::string_view operation_;
};

// What every topic shares, over the App's core (app_core.h says what each
// helper does). It reaches no service: those come as ServiceRefs.
class TopicHost {
 public:
  explicit TopicHost(AppCore& core) : core_(&core) {}

  const applog::Logger& logger() const;
  // The boundary under the App's logger.
  base::Error boundary(std::string_view operation, const base::Error& err) const;
  // The run's context, set by `startup`.
  const base::Context& ctx() const;
  // The App's clock (AppOptions::Now).
  std::chrono::steady_clock::time_point now() const;

  void emitEvent(std::string_view name, const std::optional<std::string>& payloadJSON = std::nullopt) const;
  void emitEvent(std::string_view name, const std::vector<std::string>& payloadsJSON) const;

  // The native dialogs, one at a time, attached to dialogParent().
  std::string dialogParent() const;
  [[nodiscard]] base::Result<std::string> questionDialog(std::string_view title, std::string_view message,
                                                         const std::vector<std::string>& buttons,
                                                         std::string_view cancelLabel) const;
  [[nodiscard]] base::Result<std::string> openFileDialog(platform::shell::FileDialogOptions options) const;
  [[nodiscard]] base::Result<std::string> saveFileDialog(platform::shell::FileDialogOptions options) const;
  [[nodiscard]] base::Result<std::string> folderDialog(std::string_view title) const;

  // The window shell (none when no shell runs) and the main window's name.
  const std::shared_ptr<platform::shell::Application>& shell() const;
  const std::string& mainWindow() const;

  // Background tasks: a task of its own, counted until it returns, and the
  // part that runs them (its context, the preview slots).
  void goBackground(std::function<void(const base::Context&)> task) const;
  internal::BackgroundTasks& background() const;

 private:
  AppCore* core_;
};

}  // namespace folivant::app
