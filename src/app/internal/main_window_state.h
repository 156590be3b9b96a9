// What the main window's life consults: the native splash, closed once the
// page is ready, and the unsaved-changes flag the close guard asks.
//
// Thread safety: locked internally, by two locks that are never held
// together and never while anything outside this part runs.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "platform/shell/shell.h"

namespace folivant::app::internal {

class MainWindowState {
 public:
  MainWindowState(std::shared_ptr<platform::shell::Splash> splash, std::chrono::steady_clock::time_point shownAt)
      : splash_(std::move(splash)), splashShownAt_(shownAt) {}

  // The splash handle, once: every later call answers null.
  std::shared_ptr<platform::shell::Splash> takeSplash();
  // When the splash appeared (fixed at construction).
  std::chrono::steady_clock::time_point splashShownAt() const { return splashShownAt_; }

  void setUnsaved(bool unsaved);
  bool unsaved() const;

 private:
  mutable std::mutex splashMu_;
  std::shared_ptr<platform::shell::Splash> splash_;  // under splashMu_
  const std::chrono::steady_clock::time_point splashShownAt_;
  mutable std::mutex unsavedMu_;
  bool unsaved_ = false;  // under unsavedMu_
};

}  // namespace folivant::app::internal
