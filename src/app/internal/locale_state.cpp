/*
 * Keeps two language texts behind one read-write lock, handing out copies, and runs installations
 * one at a time under a separate mutex.
 */
#include "app/internal/locale_state.h"

#include "i18n/locale.h"

namespace folivant::app::internal {

std::string LocaleState::current() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return locale_.empty() ? "en" : locale_;
}

void LocaleState::set(std::string_view tag) {
  // Normalised before the lock is taken, so readers wait only for the move.
  std::string normalized = i18n::Normalize(tag);
  std::unique_lock<std::shared_mutex> lock(mu_);
  locale_ = std::move(normalized);
}

std::string LocaleState::adoptedInstallerLanguage() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return adopted_;
}

void LocaleState::setAdoptedInstallerLanguage(std::string tag) {
  std::unique_lock<std::shared_mutex> lock(mu_);
  adopted_ = std::move(tag);
}

base::Status LocaleState::serializeInstall(const std::function<base::Status()>& install) {
  // Not recursive: install() must not call serializeInstall on the same object.
  std::lock_guard<std::mutex> lock(installMu_);
  return install();
}

}  // namespace folivant::app::internal
