/*
 * Hands the splash over by moving it out under its mutex, so of two racing callers one gets null;
 * the flag is atomic instead.
 */
#include "app/internal/main_window_state.h"

namespace folivant::app::internal {

std::shared_ptr<platform::shell::Splash> MainWindowState::takeSplash() {
  std::lock_guard<std::mutex> lock(splashMu_);
  std::shared_ptr<platform::shell::Splash> splash = std::move(splash_);
  splash_.reset();
  return splash;
}

void MainWindowState::setUnsaved(bool unsaved) { unsaved_.store(unsaved); }

bool MainWindowState::unsaved() const { return unsaved_.load(); }

}  // namespace folivant::app::internal
