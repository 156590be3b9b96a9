/*
 * Maps fresh tokens to paths under one mutex: issue adds an entry, take and discard remove it, so
 * a token yields its path at most once.
 */
#include "app/internal/signing_tokens.h"

#include "base/bytes.h"

namespace folivant::app::internal {

std::string SigningTokens::issue(std::string path) {
  std::string token = base::NewUUID();
  std::lock_guard<std::mutex> lock(mu_);
  paths_[token] = std::move(path);
  return token;
}

std::string SigningTokens::take(std::string_view token) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = paths_.find(token);
  if (it == paths_.end()) return {};
  // Moved out before the erase, which destroys the entry holding it.
  std::string path = std::move(it->second);
  paths_.erase(it);
  return path;
}

void SigningTokens::discard(std::string_view token) {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto it = paths_.find(token); it != paths_.end()) paths_.erase(it);
}

}  // namespace folivant::app::internal
