// The desktop's secret service (the freedesktop Secret Service over the
// session bus, through libsecret): secrets kept by the user's keyring,
// addressed by one text attribute under a schema of the program's own.
//
// Thread safety: calls are synchronous and may come from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace folivant::platform::os {

class SecretService {
 public:
  // Connects and asks the service once (a lookup of a key no one stores);
  // an error when no session bus or no service answers.
  static base::Result<std::unique_ptr<SecretService>> Connect(std::string schema, std::string attribute);

  base::Status Store(std::string_view key, std::string_view label, std::string_view secret) const;
  // None when nothing is stored under the key.
  base::Result<std::optional<std::string>> Lookup(std::string_view key) const;
  // False when nothing was stored under the key.
  base::Result<bool> Clear(std::string_view key) const;

 private:
  SecretService(std::string schema, std::string attribute)
      : schema_(std::move(schema)), attribute_(std::move(attribute)) {}
  std::string schema_;
  std::string attribute_;
};

}  // namespace folivant::platform::os
