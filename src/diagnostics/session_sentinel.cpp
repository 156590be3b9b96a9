/*
 * Keeps a marker file on disk while a session runs, so that the next Start can tell whether the
 * last session ended without Stop. Start looks for an old marker, puts a new one in its place by
 * rename and returns whether the old one was valid; Stop deletes it. The mutex is held through the
 * file work, so calls on one object do not interleave.
 */
#include "diagnostics/session_sentinel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/files.h"
#include "base/json_value.h"
#include "base/mkdir_all.h"
#include "base/rfc3339.h"

namespace folivant::diagnostics {
namespace {

namespace fs = std::filesystem;

constexpr int kMarkerVersion = 1;

// Whether the text is a marker of a session that was started: version 1 and
// a real start time. A marker that does not decode is no marker.
bool isValidMarker(std::string_view text) {
  auto doc = base::ParseJson(text, text.size());
  if (!doc || !doc->is_object()) return false;
  auto version = doc->find("version");
  // The type is tested before the value is read. Compared as a double, 1 and 1.0 both pass, while
  // the string "1" does not.
  if (version == doc->end() || !version->is_number() || version->get<double>() != kMarkerVersion) {
    return false;
  }
  auto started = doc->find("started_at");
  if (started == doc->end() || !started->is_string()) return false;
  // Times a TimePoint cannot hold, the zero time among them, do not parse.
  return base::ParseRFC3339(started->get<std::string>()).has_value();
}

}  // namespace

SessionSentinel::SessionSentinel(std::string marker_path)
    : path_(std::move(marker_path)), now_([] { return std::chrono::system_clock::now(); }) {}

bool SessionSentinel::Active() const {
  std::lock_guard lock(mu_);
  return active_;
}

// A missing file and an invalid marker both give false; other read errors are passed on, so Start
// fails instead of guessing. Takes no lock, as Start calls it with mu_ held.
base::Result<bool> SessionSentinel::validExistingMarker() const {
  auto data = base::ReadFile(path_);
  if (!data) {
    if (base::Is(data.error(), base::ErrNotExist)) return false;
    return data.error();
  }
  return isValidMarker(*data);
}

base::Result<bool> SessionSentinel::Start() {
  std::lock_guard lock(mu_);
  // A repeated Start must stop here, or it would take this session's own marker for an earlier
  // one's.
  if (active_) return false;

  // Has to be read before the rename below replaces it.
  auto previous = validExistingMarker();
  if (!previous) return base::Errorf("read session sentinel: %w", previous.error());

  base::Json marker = base::Json::object();
  marker["version"] = kMarkerVersion;
  marker["started_at"] = base::FormatRFC3339Nano(now_(), /*utc=*/true);
  const std::string text = base::JsonCompact(marker);

  const fs::path path(path_);
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (auto st = base::MkdirAll(dir, 0755); !st) {
    return base::Errorf("create session sentinel directory: %w", st.error());
  }
  auto created = base::CreateExclusive(dir, ".session-running-*.tmp", 0600);
  if (!created) return base::Errorf("create session sentinel: %w", created.error());
  int fd = created->fd;
  const fs::path temp = created->path;
  // The error is built before the body runs, so errno is read before close and unlink can change
  // it. An fd of -1 means already closed.
  auto fail = [&](base::Error err) -> base::Error {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return err;
  };
  // Owner-only before a byte is written, whatever the umask.
  if (::fchmod(fd, 0600) != 0) {
    return fail(base::Errorf("protect session sentinel: %w", base::PathError("chmod", temp, errno)));
  }
  if (auto st = base::WriteAll(fd, text); !st) {
    return fail(base::Errorf("write session sentinel: %w", st.error()));
  }
  // Cleared first because Linux releases the descriptor even when close reports an error; fail
  // must not close it again.
  int closing = std::exchange(fd, -1);
  if (::close(closing) != 0) {
    return fail(base::Errorf("close session sentinel: %w", base::PathError("close", temp, errno)));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    return fail(base::Errorf("publish session sentinel: %w", base::PathError("rename", temp, errno)));
  }
  // Set once the marker is in place, so a failed Start can be tried again.
  active_ = true;
  return *previous;
}

base::Status SessionSentinel::Stop() {
  std::lock_guard lock(mu_);
  // Cleared even if the removal fails. A later Start would then find the leftover marker and, if
  // it is valid, return true.
  active_ = false;
  // A marker that is already gone counts as removed, so Stop may be called twice or without Start.
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    return base::Errorf("remove session sentinel: %w", base::PathError("remove", path_, errno));
  }
  return base::Ok();
}

}  // namespace folivant::diagnostics
