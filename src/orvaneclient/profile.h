// Orvane instance profiles: the user's named instances and the one rule set
// for an instance's base address.
//
// A profile names one Orvane instance: a display name (1 to 100 code points,
// trimmed), the base address in the canonical form `NormalizeBaseURL` gives,
// and whether plain HTTP is allowed (honoured only for a loopback host). The
// store keeps them in memory and in "orvane-profiles.json":
//
//   [
//     {
//       "id": "0b6f...-4...",
//       "name": "Acme",
//       "base_url": "https://example.test:8443",
//       "allow_insecure_local_http": false,
//       "created_at": "2025-01-02T03:04:05.5Z",
//       "updated_at": "2025-01-02T03:04:05.5Z"
//     }
//   ]
//
// sorted by id, two-space indent, web escaping ("<" as \u003c), one final
// line feed. A save writes a 0600 staging file ".orvane-profiles-*.tmp" in a
// 0700 folder, flushes it and renames it over the file; a failed write puts
// the map back as it was. Opening never rewrites the file; a damaged file
// makes opening fail and stays untouched.
//
// Thread safety: a ProfileStore is locked internally by one mutex, held for
// a whole operation including its file write; returned profiles are copies.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "base/rfc3339.h"

namespace folivant::orvaneclient {

inline const base::Error ErrInvalidProfile = base::NewSentinel("invalid Orvane instance profile");
inline const base::Error ErrProfileNotFound = base::NewSentinel("Orvane instance profile not found");
// No usable token is stored for the profile.
inline const base::Error ErrCredentialNotFound = base::NewSentinel("orvane credential not found");

inline constexpr std::size_t kMaxProfileNameRunes = 100;
inline constexpr const char* kProfilesFileName = "orvane-profiles.json";

// A time stamp as the stored formats carry it: an instant with the offset it
// was written in. The empty stamp is the zero time ("0001-01-01T00:00:00Z"),
// which the program's time type cannot hold.
struct Timestamp {
  std::optional<base::TimePoint> at;
  int offset_seconds = 0;

  static Timestamp UTC(base::TimePoint t) { return Timestamp{t, 0}; }
  // RFC 3339 with up to nine fraction digits, trailing zeros dropped; "Z"
  // for a zero offset.
  std::string Text() const;
  // RFC 3339 to the second in UTC.
  std::string TextSecondsUTC() const;
  // Reads RFC 3339 ("Z" or ±hh:mm), keeping the offset.
  static base::Result<Timestamp> Parse(std::string_view text);
  bool operator==(const Timestamp&) const = default;
};

struct Profile {
  std::string id;
  std::string name;
  std::string base_url;
  bool allow_insecure_local_http = false;
  Timestamp created_at;
  Timestamp updated_at;
  bool operator==(const Profile&) const = default;
};

// What the interface sends to save a profile: not yet validated. An empty id
// creates a new profile.
struct ProfileInput {
  std::string id;
  std::string name;
  std::string base_url;
  bool allow_insecure_local_http = false;
};

// The canonical base address: lower-case scheme, host and port as written,
// no path, query or fragment, no trailing "/". Refusals wrap
// ErrInvalidProfile: "...: a complete server URL is required",
// "...: server URL cannot contain credentials, a query, or a fragment",
// "...: server URL must not contain a path",
// "...: HTTP is allowed only for an explicitly enabled local-development instance",
// "...: server URL must use HTTPS".
base::Result<std::string> NormalizeBaseURL(std::string_view raw, bool allow_insecure_local_http);

// "localhost" or a loopback address literal (127.0.0.0/8, its IPv4-mapped
// form, ::1), port and IPv6 brackets removed, one trailing "." dropped. No
// name lookup.
bool isLoopbackHost(std::string_view host_port);

// A UUID in one of the text forms the file may hold (36 characters with
// hyphens, "urn:uuid:" before it, one enclosing character on each side, or
// 32 hex digits).
bool isUUIDText(std::string_view s);

// A profile as JSON, keys in file order; and back (unknown keys ignored,
// keys matched without regard to case).
std::string ProfileJSON(const Profile& p);
nlohmann::ordered_json ProfileToJson(const Profile& p);
std::string ProfilesJSON(const std::vector<Profile>& list);  // indented, with the final line feed
base::Result<ProfileInput> ParseProfileInput(std::string_view json);
// The same from a JSON value already read.
base::Result<ProfileInput> ReadProfileInput(const nlohmann::ordered_json& v);

class ProfileStore {
 public:
  using Clock = std::function<base::TimePoint()>;

  // Opens the store at `path`; a missing file is an empty store.
  static base::Result<std::unique_ptr<ProfileStore>> Open(const std::filesystem::path& path, Clock clock = nullptr);

  // Every profile, ordered by lower-cased name, then id.
  std::vector<Profile> List() const;
  base::Result<Profile> Get(std::string_view id) const;
  base::Result<Profile> Save(const ProfileInput& input);
  base::Status Delete(std::string_view id);

 private:
  ProfileStore(std::filesystem::path path, Clock clock) : path_(std::move(path)), clock_(std::move(clock)) {}
  base::Status persistLocked() const;

  std::filesystem::path path_;
  Clock clock_;
  mutable std::mutex mu_;
  std::map<std::string, Profile> profiles_;
};

// The spelling the rest of the program uses.
inline base::Result<std::unique_ptr<ProfileStore>> NewProfileStore(const std::filesystem::path& path) {
  return ProfileStore::Open(path);
}

}  // namespace folivant::orvaneclient
