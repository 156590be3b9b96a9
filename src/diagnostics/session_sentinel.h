// The session sentinel: a marker file (".session-running.json" in the data
// directory) written when a session starts and removed when it ends
// cleanly. A valid marker found at start means the previous session never
// reached its clean shutdown.
//
// The marker is compact JSON with no final line break:
//   {"version":1,"started_at":"2026-03-01T09:30:16.25Z"}
// (`started_at` in UTC with nanoseconds, trailing zeros dropped). It is valid
// when it decodes, `version` is exactly 1 and `started_at` is present and not
// the zero time; anything else counts as no marker and is overwritten. It is
// written by replacement: a temporary ".session-running-*.tmp" in the same
// folder is given mode 0600 while still empty, written, closed and renamed
// over the marker (not flushed to disk).
//
// Example:
//   diagnostics::SessionSentinel sentinel(data_dir / ".session-running.json");
//   FV_ASSIGN_OR_RETURN(bool crashed, sentinel.Start());
//   ...
//   FV_TRY(sentinel.Stop());
//
// Thread safety: safe from any thread; Start and Stop each hold the
// sentinel's mutex for their whole run, so they never interleave.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "base/error.h"
#include "base/rfc3339.h"

namespace folivant::diagnostics {

// The marker's file name in the data directory.
inline constexpr std::string_view kSessionMarkerName = ".session-running.json";

class SessionSentinel {
 public:
  using Clock = std::function<base::TimePoint()>;

  // An inactive sentinel on `marker_path` with the wall clock.
  explicit SessionSentinel(std::string marker_path);
  SessionSentinel(const SessionSentinel&) = delete;
  SessionSentinel& operator=(const SessionSentinel&) = delete;

  // Replaces the clock (tests). Call before sharing the sentinel.
  void SetClock(Clock now) { now_ = std::move(now); }
  const std::string& Path() const { return path_; }
  // True after a successful Start until Stop.
  bool Active() const;

  // Begins a session: true when a valid marker of an earlier session was
  // found. While already active it returns false and changes nothing. On
  // failure the sentinel stays inactive. Errors: "read session sentinel: %w",
  // "encode session sentinel: %w", "create session sentinel directory: %w",
  // "create session sentinel: %w", "protect session sentinel: %w", "write
  // session sentinel: %w", "close session sentinel: %w", "publish session
  // sentinel: %w".
  [[nodiscard]] base::Result<bool> Start();

  // Ends the session: the sentinel becomes inactive (also when the removal
  // fails) and the marker is deleted; a missing marker is no error. Failure:
  // "remove session sentinel: %w".
  [[nodiscard]] base::Status Stop();

 private:
  [[nodiscard]] base::Result<bool> validExistingMarker() const;

  const std::string path_;
  Clock now_;
  mutable std::mutex mu_;
  bool active_ = false;
};

}  // namespace folivant::diagnostics
