// Opaque tokens for the signing certificates the user picked: the token
// travels through the interface, the certificate's path never leaves here.
//
// Thread safety: locked internally by one lock, held only while the table
// changes.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace folivant::app::internal {

class SigningTokens {
 public:
  // A new token (a UUID) for the validated absolute path.
  std::string issue(std::string path);
  // The token's path, used up; "" when the token is unknown.
  std::string take(std::string_view token);
  void discard(std::string_view token);

 private:
  std::mutex mu_;
  std::map<std::string, std::string, std::less<>> paths_;  // under mu_
};

}  // namespace folivant::app::internal
