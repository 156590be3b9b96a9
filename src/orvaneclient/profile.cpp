/*
 * Reads, checks and stores the server profiles a client connects with. Opening the store parses a
 * JSON array, checks each id, normalises each address and fills a map keyed by id. Saving and
 * deleting change that map under one mutex, then write the whole list to a staging file and rename
 * it over the old one; if writing fails, the change in memory is undone. NormalizeBaseURL is the
 * common gate for addresses, both when a file is loaded and when a profile is saved. Time stamps
 * keep an instant and its written offset apart, so text can be produced in either form.
 */
#include "orvaneclient/profile.h"

#include <arpa/inet.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/bytes.h"
#include "base/files.h"
#include "base/fmt.h"
#include "base/json_value.h"
#include "base/mkdir_all.h"
#include "base/rfc3339.h"
#include "base/utf8.h"
#include "orvaneclient/codec.h"

namespace folivant::orvaneclient {

namespace {

using base::Json;

}  // namespace

// Maps JSON keys to members for the codec. These keys are the stored file's format, so renaming
// one changes how existing files are read. The array is static so that a table referring to it
// stays valid after the return.
codec::Fields<Profile> codec::JsonFields(base::jsonrec::Tag<Rules, Profile>) {
  static constexpr Field<Profile> k[] = {
      Member<&Profile::id>("id"),
      Member<&Profile::name>("name"),
      Member<&Profile::base_url>("base_url"),
      Member<&Profile::allow_insecure_local_http>("allow_insecure_local_http"),
      Member<&Profile::created_at>("created_at"),
      Member<&Profile::updated_at>("updated_at"),
  };
  return k;
}

namespace {

// Wraps ErrInvalidProfile with %w, so callers can recognise the kind of error while the text names
// the broken rule.
base::Error invalid(std::string_view what) { return base::Errorf("%w: %s", ErrInvalidProfile, what); }

// These tests are plain ASCII ranges: they don't depend on the locale and are defined for negative
// char values, unlike the <cctype> functions.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The parts of a URL as a standard parser reads them (scheme lower-cased).
struct URLParts {
  std::string scheme;
  bool has_user = false;
  std::string host;  // with its port, as written
  std::string path;
  // Set only when something follows the mark. A bare "?" or "#" at the end is dropped and leaves
  // these false.
  bool has_query = false, has_fragment = false;
};

// Characters allowed in a host name or address as written (letters, digits,
// the unreserved and sub-delimiter marks, ':' before a port, percent escapes
// checked separately).
bool hostChar(char c) {
  // Brackets and colons are in the set because the whole authority is checked, including an IPv6
  // literal and its port.
  if (isAlpha(c) || isDigit(c)) return true;
  return std::string_view("-._~!$&'()*+,;=:[]%").find(c) != std::string_view::npos;
}

// Splits an address from the outside in: fragment, scheme, query, then authority and path. The
// order matters, since a mark inside a later part must not be taken for an earlier separator.
// Malformed text gives nullopt, while a merely incomplete address returns with an empty scheme or
// host for the caller to judge.
std::optional<URLParts> parseURL(std::string_view s) {
  for (char c : s) {
    // The cast is needed where char is signed: bytes of a UTF-8 name would otherwise be negative
    // and count as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;  // control characters
  }
  URLParts u;
  std::size_t hash = s.find('#');
  if (hash != std::string_view::npos) {
    u.has_fragment = hash + 1 < s.size();
    s = s.substr(0, hash);
  }
  // The scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  std::size_t colon = std::string_view::npos;
  // Text without a valid scheme simply ends the search, except for a leading colon, which is an
  // error. "localhost:8080" reads as scheme "localhost" with the path "8080" and no host, so
  // NormalizeBaseURL refuses it as incomplete.
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (isAlpha(c)) continue;
    if (isDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::nullopt;  // missing protocol scheme
      colon = i;
    }
    break;
  }
  std::string_view rest = s;
  if (colon != std::string_view::npos) {
    u.scheme = base::ToLower(s.substr(0, colon));
    rest = s.substr(colon + 1);
  }
  // Cut off before the authority is split, so a slash inside the query is not taken for the start
  // of the path.
  std::size_t q = rest.find('?');
  if (q != std::string_view::npos) {
    u.has_query = q + 1 < rest.size();
    rest = rest.substr(0, q);
  }
  if (!rest.starts_with("//")) {  // no authority: an opaque or relative address
    u.path = std::string(rest);
    return u;
  }
  rest.remove_prefix(2);
  std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  u.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
  // The last "@" separates the user part, so in "a@b@h" the host is "h". The user part is only
  // flagged, not kept.
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    u.has_user = true;
    authority = authority.substr(at + 1);
  }
  // Host and optional port; an IPv6 literal sits in brackets.
  std::string_view port;
  // Colons inside the brackets belong to the address, so the port is looked for only after the
  // closing bracket, where nothing but a colon may follow.
  if (authority.starts_with("[")) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after[0] != ':') return std::nullopt;
    port = after.empty() ? "" : after.substr(1);
  } else {
    std::size_t pc = authority.rfind(':');
    if (pc != std::string_view::npos) port = authority.substr(pc + 1);
  }
  for (char c : port) {
    if (!isDigit(c)) return std::nullopt;  // invalid port
  }
  for (std::size_t i = 0; i < authority.size(); ++i) {
    char c = authority[i];
    if (static_cast<unsigned char>(c) >= 0x80) continue;  // international names pass as written
    if (!hostChar(c)) return std::nullopt;
    // An escape needs two hex digits within the text. For "a%2" the "%" is at 1 and the size is 3,
    // so 1 + 2 >= 3 refuses it before reading past the end.
    if (c == '%' && (i + 2 >= authority.size() || !isHex(authority[i + 1]) || !isHex(authority[i + 2]))) {
      return std::nullopt;
    }
  }
  u.host = std::string(authority);
  return u;
}

// The host without its port and IPv6 brackets.
std::string hostName(std::string_view host_port) {
  // For "[::1]:8080" the closing bracket is at 4, so three characters from position 1 give "::1".
  // Without brackets the text is cut at the last colon, and "h:80" gives "h".
  if (host_port.starts_with("[")) {
    std::size_t close = host_port.find(']');
    return std::string(host_port.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  std::size_t pc = host_port.rfind(':');
  return std::string(host_port.substr(0, pc));
}

// The Unicode lower-case mapping of a name (ICU's full mapping, root locale).
std::string lowerName(std::string_view name) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// Writes the offset in hours and minutes. For 19800 seconds, 19800 / 3600 is 5 and 330 % 60 is 30,
// giving "+05:30". The sign is taken separately so that the divisions work on a positive number.
std::string offsetText(int offset) {
  if (offset == 0) return "Z";
  int a = offset < 0 ? -offset : offset;
  return base::Sprintf("%c%02d:%02d", offset < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
}

// A time stamp's text ("Z" at the end) shifted to its offset.
std::string withOffset(const Timestamp& t, bool nano) {
  // An absent time is written as this fixed text, which Parse turns back into an empty Timestamp.
  if (!t.at) return "0001-01-01T00:00:00Z";
  // The instant is moved by the offset and formatted as if it were UTC, then the "Z" is swapped
  // for the real offset. An instant of 10:00 with 19800 seconds becomes 15:30 followed by
  // "+05:30".
  base::TimePoint wall = *t.at + std::chrono::seconds(t.offset_seconds);
  std::string s = nano ? base::FormatRFC3339Nano(wall, true) : base::FormatRFC3339(wall, true);
  s.pop_back();
  return s + offsetText(t.offset_seconds);
}

}  // namespace

// ---- time stamps -------------------------------------------------------------------
std::string Timestamp::Text() const { return withOffset(*this, true); }

// Ignores the stored offset and formats the instant itself, without fractions of a second.
std::string Timestamp::TextSecondsUTC() const {
  if (!at) return "0001-01-01T00:00:00Z";
  return base::FormatRFC3339(*at, true);
}

base::Result<Timestamp> Timestamp::Parse(std::string_view text) {
  if (text == "0001-01-01T00:00:00Z") return Timestamp{};
  FV_ASSIGN_OR_RETURN(base::TimePoint t, base::ParseRFC3339(text));
  Timestamp out{t, 0};
  // The parse above has already accepted the text, so its last six characters have the form
  // "+05:30": sign at 0, hours at 1 and 2, minutes at 4 and 5. The offset is kept so that Text can
  // write it again.
  if (!text.ends_with("Z") && text.size() >= 6) {
    std::string_view off = text.substr(text.size() - 6);
    int h = (off[1] - '0') * 10 + (off[2] - '0');
    int m = (off[4] - '0') * 10 + (off[5] - '0');
    out.offset_seconds = (off[0] == '-' ? -1 : 1) * (h * 3600 + m * 60);
  }
  return out;
}

// ---- base addresses ------------------------------------------------------------------
bool isLoopbackHost(std::string_view host_port) {
  // The decision rests on the text alone; no name is looked up. One trailing dot is removed, so
  // "localhost." counts as well.
  std::string h = base::ToLower(hostName(host_port));
  if (h.ends_with(".")) h.pop_back();
  if (h == "localhost") return true;
  unsigned char buf[16];
  // inet_pton returns 1 only for a complete address. The whole 127 block counts as loopback, not
  // just its first address.
  if (inet_pton(AF_INET, h.c_str(), buf) == 1) return buf[0] == 127;
  if (inet_pton(AF_INET6, h.c_str(), buf) == 1) {
    static const unsigned char loop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::equal(buf, buf + 16, loop6)) return true;
    // An IPv4 address mapped into IPv6 has ten zero bytes and two 0xff bytes before its four own
    // bytes, so byte 12 is the first IPv4 byte.
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::equal(buf, buf + 12, mapped) && buf[12] == 127;
  }
  return false;
}

// Returns scheme and host with any port, without a trailing slash, so callers can append a path
// directly. Its own result passes again unchanged, which lets Open normalise stored addresses once
// more. Errors wrap ErrInvalidProfile.
base::Result<std::string> NormalizeBaseURL(std::string_view raw, bool allow_insecure_local_http) {
  std::optional<URLParts> u = parseURL(base::TrimSpace(raw));
  if (!u || u->scheme.empty() || u->host.empty()) return invalid("a complete server URL is required");
  if (u->has_user || u->has_query || u->has_fragment) {
    return invalid("server URL cannot contain credentials, a query, or a fragment");
  }
  if (!u->path.empty() && u->path != "/") return invalid("server URL must not contain a path");
  if (u->scheme == "http") {
    // Both conditions must hold: the flag does not open plain HTTP to a remote host, and a
    // loopback host still needs the flag. For HTTPS the flag has no effect.
    if (!allow_insecure_local_http || !isLoopbackHost(u->host)) {
      return invalid("HTTP is allowed only for an explicitly enabled local-development instance");
    }
  } else if (u->scheme != "https") {
    return invalid("server URL must use HTTPS");
  }
  return u->scheme + "://" + u->host;
}

bool isUUIDText(std::string_view s) {
  auto hexRun = [](std::string_view t) { return std::all_of(t.begin(), t.end(), isHex); };
  if (s.size() == 32) return hexRun(s);
  // The prefix has 9 characters and the dashed form 36, which makes 45. Once the prefix is
  // removed, the rest goes through the dashed check below.
  if (s.size() == 45) {
    if (base::ToLower(s.substr(0, 9)) != "urn:uuid:") return false;
    s = s.substr(9);
  } else if (s.size() == 38) {
    s = s.substr(1, 36);
  }
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !isHex(s[i])) return false;
  }
  return true;
}

// ---- JSON ------------------------------------------------------------------------------
std::string ProfileJSON(const Profile& p) { return base::JsonCompact(ProfileToJson(p)); }

Json ProfileToJson(const Profile& p) { return codec::toJson(p); }

std::string ProfilesJSON(const std::vector<Profile>& list) {
  Json a = Json::array();
  for (const Profile& p : list) a.push_back(codec::toJson(p));
  return base::JsonIndent(a) + "\n";
}

base::Result<ProfileInput> ParseProfileInput(std::string_view json) {
  FV_ASSIGN_OR_RETURN(Json j, codec::parse(json));
  return ReadProfileInput(j);
}

base::Result<ProfileInput> ReadProfileInput(const Json& j) {
  static constexpr codec::Field<ProfileInput> k[] = {
      codec::Member<&ProfileInput::id>("id"),
      codec::Member<&ProfileInput::name>("name"),
      codec::Member<&ProfileInput::base_url>("base_url"),
      codec::Member<&ProfileInput::allow_insecure_local_http>("allow_insecure_local_http"),
  };
  // No member is a number, so the value reads as its text would.
  ProfileInput in;
  // A JSON null yields an input with default values, not an error; its empty name and address are
  // refused later by Save.
  if (j.is_null()) return in;
  if (!j.is_object()) return codec::typeError("", "object");
  codec::Fields<ProfileInput> table = k;
  FV_TRY(base::jsonrec::ReadRecord(table, j, codec::At{}, in));
  return in;
}

// ---- the store ----------------------------------------------------------------------------
base::Result<std::unique_ptr<ProfileStore>> ProfileStore::Open(const std::filesystem::path& path, Clock clock) {
  // Loads the store in full or fails. A missing file is a normal first start and gives an empty
  // store; nothing is written until a profile is saved or deleted.
  if (base::TrimSpace(path.string()).empty()) return invalid("profile path is required");
  if (!clock) clock = [] { return std::chrono::system_clock::now(); };
  std::unique_ptr<ProfileStore> store(new ProfileStore(path, std::move(clock)));
  base::Result<std::string> text = base::ReadFile(path);
  if (!text) {
    // Any other read error has to stop here: each later write replaces the whole file, so starting
    // empty would lose the stored profiles.
    if (base::Is(text.error(), base::ErrNotExist)) return store;
    return base::Errorf("read Orvane profiles: %w", text.error());
  }
  base::Result<Json> j = codec::parse(*text);
  if (!j) return base::Errorf("decode Orvane profiles: %w", j.error());
  if (j->is_null()) return store;
  if (!j->is_array()) return base::Errorf("decode Orvane profiles: %w", codec::typeError("", "array"));
  std::vector<Profile> list;
  for (const Json& e : *j) {
    Profile p;
    if (!e.is_null()) {
      if (!e.is_object()) return base::Errorf("decode Orvane profiles: %w", codec::typeError("", "object"));
      base::Status st = codec::fromJson(e, "", p);
      if (!st) return base::Errorf("decode Orvane profiles: %w", st.error());
    }
    list.push_back(std::move(p));
  }
  // One bad entry fails the whole load, and the partly filled store is discarded with it. If an id
  // occurs twice, the later entry wins. The normalised address reaches the file with the next
  // write.
  for (Profile& p : list) {
    if (!isUUIDText(p.id)) return base::Error("decode Orvane profiles: invalid profile id");
    base::Result<std::string> url = NormalizeBaseURL(p.base_url, p.allow_insecure_local_http);
    if (!url) return base::Errorf("decode Orvane profile %q: %w", p.name, url.error());
    p.base_url = *url;
    store->profiles_[p.id] = p;
  }
  return store;
}

std::vector<Profile> ProfileStore::List() const {
  std::lock_guard lock(mu_);
  struct Keyed {
    std::string key;
    Profile p;
  };
  // The lower-case key is computed once per profile instead of in every comparison. Names that
  // differ only in case share a key and are ordered by id, so the result does not vary between
  // calls.
  std::vector<Keyed> all;
  for (const auto& [id, p] : profiles_) all.push_back({lowerName(p.name), p});
  // Byte order of UTF-8 is code point order.
  std::sort(all.begin(), all.end(), [](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.p.id < b.p.id;
  });
  std::vector<Profile> out;
  for (Keyed& k : all) out.push_back(std::move(k.p));
  return out;
}

base::Result<Profile> ProfileStore::Get(std::string_view id) const {
  std::lock_guard lock(mu_);
  // The id is trimmed and must then match the stored text exactly. The profile is returned by
  // value, so it stays usable after the lock is released.
  auto it = profiles_.find(std::string(base::TrimSpace(id)));
  if (it == profiles_.end()) return ErrProfileNotFound;
  return it->second;
}

// An empty id creates a profile; any other id must already exist. The lock is held until the file
// is written, so concurrent saves cannot write their lists out of order.
base::Result<Profile> ProfileStore::Save(const ProfileInput& input) {
  std::lock_guard lock(mu_);
  std::string id(base::TrimSpace(input.id));
  const Profile* existing = nullptr;
  if (!id.empty()) {
    auto it = profiles_.find(id);
    if (it == profiles_.end()) return ErrProfileNotFound;
    existing = &it->second;
  }
  base::TimePoint now = clock_();
  Profile p;
  p.name = std::string(base::TrimSpace(input.name));
  // Counts code points, not bytes, so 100 two-byte letters still fit. A blank name was trimmed to
  // nothing and fails with 0.
  std::size_t runes = base::DecodeUTF8(p.name).size();
  if (runes == 0 || runes > kMaxProfileNameRunes) return invalid("name must contain 1-100 characters");
  FV_ASSIGN_OR_RETURN(p.base_url, NormalizeBaseURL(input.base_url, input.allow_insecure_local_http));
  p.allow_insecure_local_http = input.allow_insecure_local_http;
  if (existing != nullptr) {
    p.id = existing->id;
    p.created_at = existing->created_at;
    // Only the written offset changes; the instant stays the same. A time stored with "+02:00" is
    // written with "Z" from now on.
    if (p.created_at.at) p.created_at.offset_seconds = 0;  // converted to UTC
  } else {
    p.id = base::NewUUID();
    p.created_at = Timestamp::UTC(now);
  }
  p.updated_at = Timestamp::UTC(now);

  std::optional<Profile> before;
  // The copy must be taken before the map is assigned, because existing points at the very entry
  // that is overwritten.
  if (existing != nullptr) before = *existing;
  profiles_[p.id] = p;
  base::Status st = persistLocked();
  // Memory must match the file, so a failed write restores the earlier profile or removes the new
  // one.
  if (!st) {
    if (before) {
      profiles_[p.id] = *before;
    } else {
      profiles_.erase(p.id);
    }
    return st.error();
  }
  return p;
}

base::Status ProfileStore::Delete(std::string_view raw_id) {
  std::lock_guard lock(mu_);
  std::string id(base::TrimSpace(raw_id));
  auto it = profiles_.find(id);
  if (it == profiles_.end()) return base::Unexpected(ErrProfileNotFound);
  // Copied before the erase, which invalidates the iterator, so that a failed write can put the
  // profile back.
  Profile removed = it->second;
  profiles_.erase(it);
  base::Status st = persistLocked();
  if (!st) {
    profiles_[id] = removed;
    return st;
  }
  return base::Ok();
}

// Writes the whole map to a staging file, then renames it over the target. The caller must hold
// mu_, as the map is read here without locking. A failure before the rename leaves the old file
// untouched.
base::Status ProfileStore::persistLocked() const {
  std::vector<Profile> list;
  for (const auto& [id, p] : profiles_) list.push_back(p);  // the map is ordered by id, bytewise
  std::string text = ProfilesJSON(list);
  std::filesystem::path dir = path_.parent_path();
  // A bare file name has no parent path; the staging file then goes into the current directory. It
  // has to share the target's directory because rename does not work across file systems.
  if (dir.empty()) dir = ".";
  if (auto st = base::MkdirAll(dir, 0700); !st) return base::Errorf("create Orvane profile directory: %w", st.error());
  base::Result<base::CreatedFile> f = base::CreateExclusive(dir, ".orvane-profiles-*.tmp", 0600);
  if (!f) return base::Errorf("create Orvane profile staging file: %w", f.error());
  // Removes the staging file on an error. The descriptor is closed here only if no close was
  // attempted before, since a second close could hit a reused number. Callers build the cause
  // first, so errno is read before these calls can change it.
  auto fail = [&](std::string_view what, const base::Error& cause, bool close_first) -> base::Status {
    if (close_first) ::close(f->fd);
    ::unlink(f->path.c_str());
    return base::Unexpected(base::Errorf("%s: %w", what, cause));
  };
  if (::fchmod(f->fd, 0600) != 0) {
    return fail("secure Orvane profile staging file", base::PathError("chmod", f->path, errno), true);
  }
  if (auto st = base::WriteAll(f->fd, text); !st) return fail("write Orvane profiles", st.error(), true);
  // The data is flushed before the rename, so that after a crash the final name does not point at
  // content that was not yet written out.
  if (::fsync(f->fd) != 0) return fail("sync Orvane profiles", base::PathError("sync", f->path, errno), true);
  if (::close(f->fd) != 0) return fail("close Orvane profiles", base::PathError("close", f->path, errno), false);
  if (::rename(f->path.c_str(), path_.c_str()) != 0) {
    // Saved first, because unlink may overwrite errno.
    int err = errno;
    ::unlink(f->path.c_str());
    return base::Errorf("replace Orvane profiles: %w", base::PathError("rename", f->path, err));
  }
  return base::Ok();
}

}  // namespace folivant::orvaneclient
