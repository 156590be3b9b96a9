// Private to the remote-service operations: the session cache, the draft
// working copies and the staged PDF write.
// Thread safety: OrvaneState is locked internally (sessionsMu for the sessions,
// draftMu for the drafts, never both); the rest are plain values and free
// functions.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "app/orvane_topic.h"
#include "fontpkg/bundle.h"
#include "orvaneclient/records.h"

namespace folivant::app {

inline constexpr std::size_t kMaxOrvaneWorkingCopies = 16;
inline constexpr std::string_view kOrvaneWorkingFontsPrefix = "orvane-working:";

// One working copy of a remote draft (memory only).
struct orvaneDraftWorkingCopy {
  std::string ProfileID, TemplateID, DraftID, Revision, ContentHash;
  fontpkg::BundlePtr Fonts;
  uint64_t LastUsed = 0;  // a logical clock: every registration, lookup and update takes the next tick
};

struct OrvaneState {
  mutable std::shared_mutex sessionsMu;
  std::optional<std::map<std::string, orvaneclient::OrvaneSession, std::less<>>> sessions;

  // The session cache by profile id (trimmed); none forgets the entry.
  void storeSession(std::string_view id, const std::optional<orvaneclient::OrvaneSession>& session);
  std::optional<orvaneclient::OrvaneSession> getSession(std::string_view id) const;
  void clearSession(std::string_view id);

  std::mutex draftMu;
  std::optional<std::map<std::string, orvaneDraftWorkingCopy, std::less<>>> drafts;
  uint64_t draftClock = 0;  // under draftMu

  void storeDraft(const std::string& id, orvaneDraftWorkingCopy rec);
  std::optional<orvaneDraftWorkingCopy> getDraft(std::string_view id);
  void updateDraft(std::string_view id, const std::string& revision, const std::string& hash,
                   const fontpkg::BundlePtr& fonts);
  void closeDraft(std::string_view id);
};

// Stages the bytes beside the target (".folivant-orvane-*.pdf", 0600,
// created exclusively), flushes them and promotes the file onto the target;
// no staging file stays behind whatever happens.
[[nodiscard]] base::Status writeOrvanePDF(const std::string& target, std::string_view pdf);

// The remote-service error value of this layer (status 0).
base::Error orvaneError(std::string code, std::string kind, std::string message,
                        std::optional<base::Error> cause = std::nullopt);

}  // namespace folivant::app
