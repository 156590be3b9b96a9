// The interface language the application works in: the current locale
// (normalised), the installer's language once adopted, and the lock that
// lets one installation of the built-in templates run at a time.
//
// Thread safety: locked internally. The locale lock is a read-write lock
// held only while the texts are copied. The installation lock is held for
// a whole installation, which reads the locale inside it: it is always
// taken before the locale lock, never after.
#pragma once

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace folivant::app::internal {

class LocaleState {
 public:
  // The current locale, "en" while none is set.
  std::string current() const;
  // Sets the current locale to the normalised tag.
  void set(std::string_view tag);
  // The installer's language adopted at start-up, or "".
  std::string adoptedInstallerLanguage() const;
  void setAdoptedInstallerLanguage(std::string tag);
  // Runs install() while no other installation runs.
  [[nodiscard]] base::Status serializeInstall(const std::function<base::Status()>& install);

 private:
  mutable std::shared_mutex mu_;
  std::string locale_;   // under mu_
  std::string adopted_;  // under mu_
  std::mutex installMu_;
};

}  // namespace folivant::app::internal
