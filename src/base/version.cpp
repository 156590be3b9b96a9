/*
 * Keeps one process-wide version text behind a mutex, starting from the build's value.
 */
#include "base/version.h"

#include <mutex>

#ifndef FOLIVANT_VERSION_STRING
#define FOLIVANT_VERSION_STRING ""
#endif

namespace folivant::base {
namespace {
std::mutex g_mu;
// Callers hold g_mu while they use the reference; Version copies the text before unlocking.
std::string& Stored() {
  static std::string v = BuildVersion();
  return v;
}
}  // namespace

std::string BuildVersion() {
  std::string v = FOLIVANT_VERSION_STRING;
  return v.empty() ? "0.0.0" : v;
}

std::string Version() {
  std::lock_guard lock(g_mu);
  return Stored();
}

void SetVersion(std::string v) {
  std::lock_guard lock(g_mu);
  Stored() = v.empty() ? "0.0.0" : std::move(v);
}

}  // namespace folivant::base
