/*
 * Keeps the open dialogs as a stack in two containers that change together under one lock: the
 * records by id, and the ids in opening order. A caller asks lookup() for the window to open over
 * and passes that name to addIfUnchanged(), which checks it again before the new window is made.
 * takeFrom() cuts the stack from one id upwards and hands the window names back, so that they can
 * be closed without the lock.
 */
#include "app/internal/dialog_window_registry.h"

#include <algorithm>

namespace folivant::app::internal {

std::string DialogWindowRegistry::parentWindow() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (!order_.empty()) {
    auto it = windows_.find(order_.back());
    if (it != windows_.end()) return it->second.window;
  }
  return main_;
}

// The caller must hold mu_. at() throws if an id in the order has no record.
std::string DialogWindowRegistry::topmostLocked() const {
  return order_.empty() ? main_ : windows_.at(order_.back()).window;
}

DialogWindowRegistry::Lookup DialogWindowRegistry::lookup(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto it = windows_.find(id); it != windows_.end()) return {it->second.window, {}};
  return {{}, topmostLocked()};
}

base::Result<bool> DialogWindowRegistry::addIfUnchanged(
    const std::string& id, const std::string& parent, const std::function<base::Result<DialogWindowRecord>()>& create) {
  std::lock_guard<std::mutex> lock(mu_);
  if (windows_.contains(id) || topmostLocked() != parent) return false;
  // A failed create() returns here, before either container changes. It runs under mu_, which is
  // not recursive, so it must not call back into the registry.
  FV_ASSIGN_OR_RETURN(DialogWindowRecord record, create());
  windows_[id] = std::move(record);
  order_.push_back(id);
  return true;
}

std::optional<DialogWindowRecord> DialogWindowRegistry::find(std::string_view id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = windows_.find(id);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

bool DialogWindowRegistry::openAndNotClosing(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = windows_.find(id);
  return it != windows_.end() && !it->second.closing;
}

std::optional<DialogWindowRegistry::Taken> DialogWindowRegistry::takeFrom(std::string_view id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto pos = std::find(order_.begin(), order_.end(), id);
  if (pos == order_.end()) return std::nullopt;
  Taken taken;
  // With a, b and c open, taking b hands back b, then c, and leaves a.
  for (auto it = pos; it != order_.end(); ++it) {
    auto d = windows_.find(*it);
    if (d == windows_.end()) continue;
    d->second.closing = true;
    if (it == pos) taken.parent = d->second.parent;
    taken.dialogs.emplace_back(*it, d->second.window);
    windows_.erase(d);
  }
  order_.erase(pos, order_.end());
  return taken;
}

base::Result<std::string> DialogWindowRegistry::runNativeDialog(
    const std::function<base::Result<std::string>()>& show) {
  std::lock_guard<std::mutex> lock(nativeMu_);
  return show();
}

}  // namespace folivant::app::internal
