// What the main window's life consults: the native splash, closed once the
// page is ready, and the unsaved-changes flag the close guard asks. Owned by
// the App (its page-ready and close hooks); the settings topic sets the flag.
//
// Thread safety: the splash handle is locked internally, by a lock never
// held while anything outside this part runs; the flag is atomic.
#pragma once

#include <atomic>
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
  std::mutex splashMu_;
  std::shared_ptr<platform::shell::Splash> splash_;  // under splashMu_
  const std::chrono::steady_clock::time_point splashShownAt_;
  std::atomic<bool> unsaved_{false};
};

}  // namespace folivant::app::internal
