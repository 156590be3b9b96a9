// The update check: the feed's manifest read into a Result.
#include "update/update.h"

#include <chrono>
#include <cmath>
#include <optional>

#include "base/ascii.h"
#include "base/json_value.h"
#include "base/utf8.h"
#include "update/compare.h"

namespace folivant::update {

namespace {

// The manifest as the feed sends it; absent keys stay empty.
struct Manifest {
  // Must not be blank: checkAt refuses a manifest whose version is empty after trimming.
  std::string version;
  std::string releaseDate;
  std::string notes;
  std::string downloadUrl;
  std::string sha256;
  // Zero also serves as "not stated", and ResultToJson then leaves the key out.
  int64_t size = 0;
  bool mandatory = false;
};

// Reads the manifest the way a strict typed decoder does: keys match their
// field exactly or, failing that, without regard to ASCII case; unknown keys
// are ignored; null leaves a field empty; any other wrongly typed value makes
// the whole manifest unreadable.
std::optional<Manifest> decodeManifest(std::string_view text) {
  auto parsed = base::ParseJson(text, static_cast<std::size_t>(kMaxManifestBytes));
  if (!parsed) return std::nullopt;
  Manifest m;
  // A bare null counts as a manifest with all fields empty; checkAt then turns it down for having
  // no version.
  if (parsed->is_null()) return m;
  if (!parsed->is_object()) return std::nullopt;
  static constexpr std::string_view kStringKeys[] = {"version", "releaseDate", "notes", "downloadUrl", "sha256"};
  // Runs parallel to kStringKeys: the key at position i fills the field at position i, so a new
  // key must be added to both lists at the same place.
  std::string* const string_fields[] = {&m.version, &m.releaseDate, &m.notes, &m.downloadUrl, &m.sha256};
  for (const auto& [key, value] : parsed->items()) {
    bool known = false;
    for (std::size_t i = 0; i < std::size(kStringKeys) && !known; ++i) {
      if (!base::EqualFoldASCII(key, kStringKeys[i])) continue;
      known = true;
      // The key is already marked as known, so this also ends the search, and the field keeps its
      // value.
      if (value.is_null()) continue;
      if (!value.is_string()) return std::nullopt;
      *string_fields[i] = value.get<std::string>();
    }
    if (known) continue;
    if (base::EqualFoldASCII(key, "size")) {
      if (value.is_null()) continue;
      if (!value.is_number()) return std::nullopt;
      double d = value.get<double>();
      // The size must be a whole number that fits int64_t, because converting a double outside
      // that range is undefined: 3.0 is accepted, 1.5 is not. The upper test uses >= since 2^63 is
      // exact as a double but one more than the largest int64_t.
      if (std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
      m.size = static_cast<int64_t>(d);
    } else if (base::EqualFoldASCII(key, "mandatory")) {
      if (value.is_null()) continue;
      if (!value.is_boolean()) return std::nullopt;
      m.mandatory = value.get<bool>();
    }
  }
  return m;
}

}  // namespace

// Returns the digest as 64 lower-case hex digits, the length of a SHA-256, or an empty string for
// anything else. Lowering the case first lets the loop test only for a to f.
std::string normalizeDigest(std::string_view s) {
  std::string d = base::ToLower(base::TrimSpace(s));
  if (d.size() != 64) return "";
  for (char c : d) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return "";
  }
  return d;
}

// Text up to the limit is returned unchanged. For longer text the cut moves back while the byte at
// the cut is a UTF-8 continuation byte, so a character that straddles the limit is dropped whole.
// The ellipsis is added after the cut and is not counted in the limit.
std::string truncate(std::string_view notes) {
  if (notes.size() <= kMaxNotesBytes) return std::string(notes);
  // Never inside a character: a cut UTF-8 sequence would show as a broken one.
  std::size_t cut = kMaxNotesBytes;
  while (cut > 0 && (static_cast<unsigned char>(notes[cut]) & 0xC0) == 0x80) --cut;
  return std::string(notes.substr(0, cut)) + "…";
}

// A null result counts as "no update", and that test comes first, so a missing download is
// reported only when there is a newer version.
base::Status CanInstall(const Result* r) {
  if (r == nullptr || !r->updateAvailable) return base::Error("no update available");
  if (!r->downloadUrl.starts_with("https://")) return base::Error("this release has no download available");
  return base::Ok();
}

base::Result<Result> Check(const base::Context& ctx, std::string_view current_version) {
  // Created on the first call and then shared by all later checks; C++ makes this initialisation
  // safe when several threads arrive at once.
  static const std::shared_ptr<const platform::http::Client> client = platform::http::NewClient();
  return checkAt(ctx, ManifestURL(), current_version, *client);
}

base::Result<Result> checkAt(const base::Context& parent, std::string_view url, std::string_view current_version,
                             const platform::http::Client& client) {
  if (!url.starts_with("https://")) return base::Error("update manifest must be served over HTTPS");
  base::CancelableContext limited = base::WithTimeout(parent, kCheckTimeout);
  std::optional<base::Error> own;  // complete messages from the callbacks
  std::string body;
  base::Status st = client.Get(
      limited.ctx, std::string(url),
      {{"Accept", "application/json"}, {"User-Agent", "Folivant/" + std::string(current_version)}},
      [&](const platform::http::ResponseHead& head) -> base::Status {
        if (head.status != 200) {
          // The message is kept in own because Get hands back only a status, which the code below
          // would prefix with "update check:" a second time.
          own = base::Errorf("update check: server returned %s", head.status_line);
          return base::Unexpected(*own);
        }
        return base::Ok();
      },
      [&](std::string_view chunk) -> base::Status {
        // Keep at most one byte past the limit: enough to know it was passed.
        const std::size_t cap = static_cast<std::size_t>(kMaxManifestBytes) + 1;
        // Taking the smaller of body size and cap keeps the unsigned subtraction from wrapping.
        // With 10 bytes left to the limit, a chunk of 100 adds 11, which the next test recognises
        // as too large.
        body.append(chunk.substr(0, cap - std::min(body.size(), cap)));
        if (static_cast<int64_t>(body.size()) > kMaxManifestBytes) {
          own = base::Errorf("update check: manifest is larger than %d KiB", kMaxManifestBytes / 1024);
          return base::Unexpected(*own);
        }
        return base::Ok();
      });
  limited.cancel();
  // Comes before the test of st, because an error returned by a callback may make Get fail as
  // well, and the callback's text is the complete one.
  if (own) return *own;
  if (!st) return base::Errorf("update check: %w", st.error());

  std::optional<Manifest> m = decodeManifest(body);
  if (!m) return base::Error("update check: unreadable manifest");
  if (base::TrimSpace(m->version).empty()) return base::Error("update check: manifest has no version");

  Result r;
  r.currentVersion = std::string(current_version);
  r.latestVersion = m->version;
  // Only a strictly newer manifest version, for which Compare gives 1, counts as an update.
  r.updateAvailable = Compare(m->version, current_version) == 1;
  r.releaseDate = m->releaseDate;
  r.notes = truncate(m->notes);
  // An address with another scheme is dropped, not treated as an error: the release is still
  // reported, but CanInstall then finds no download.
  if (m->downloadUrl.starts_with("https://")) r.downloadUrl = m->downloadUrl;
  r.sha256 = normalizeDigest(m->sha256);
  // A size that is negative or above the artifact limit becomes 0, the value for "not stated".
  r.size = (m->size < 0 || m->size > kMaxArtifactBytes) ? 0 : m->size;
  r.mandatory = m->mandatory;
  r.checkedAt = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  // Has to come after updateAvailable and downloadUrl are set, since CanInstall decides from these
  // two.
  r.installable = CanInstall(&r).has_value();
  return r;
}

std::string ResultJson(const Result& r) { return base::JsonCompact(ResultToJson(r)); }

// Versions, updateAvailable, checkedAt and installable are written even when empty, zero or false.
// The other keys appear only when they hold something, and ParseResultJson restores a left-out key
// as the field's default.
base::Json ResultToJson(const Result& r) {
  base::Json j = base::Json::object();
  j["currentVersion"] = r.currentVersion;
  j["latestVersion"] = r.latestVersion;
  j["updateAvailable"] = r.updateAvailable;
  base::SetIfNotEmpty(j, "releaseDate", r.releaseDate);
  base::SetIfNotEmpty(j, "notes", r.notes);
  base::SetIfNotEmpty(j, "downloadUrl", r.downloadUrl);
  base::SetIfNotEmpty(j, "sha256", r.sha256);
  if (r.size != 0) j["size"] = r.size;
  base::SetIfTrue(j, "mandatory", r.mandatory);
  j["checkedAt"] = r.checkedAt;
  j["installable"] = r.installable;
  return j;
}

// Reads back what ResultToJson writes, from at most 1 MiB of text. Unlike decodeManifest it is
// lenient about fields: a missing or wrongly typed key leaves the default in place, and only text
// that does not parse or is not an object is an error. Keys must match exactly, including case.
base::Result<Result> ParseResultJson(std::string_view text) {
  auto parsed = base::ParseJson(text, 1 << 20);
  if (!parsed) return base::Wrap(parsed.error(), "read update result");
  if (!parsed->is_object()) return base::Error("read update result: not a JSON object");
  const base::Json& j = *parsed;
  Result r;
  auto text_of = [&](const char* key, std::string& out) {
    if (j.contains(key) && j[key].is_string()) out = j[key].get<std::string>();
  };
  auto int_of = [&](const char* key, int64_t& out) {
    if (j.contains(key) && j[key].is_number()) out = static_cast<int64_t>(j[key].get<double>());
  };
  auto bool_of = [&](const char* key, bool& out) {
    if (j.contains(key) && j[key].is_boolean()) out = j[key].get<bool>();
  };
  text_of("currentVersion", r.currentVersion);
  text_of("latestVersion", r.latestVersion);
  bool_of("updateAvailable", r.updateAvailable);
  text_of("releaseDate", r.releaseDate);
  text_of("notes", r.notes);
  text_of("downloadUrl", r.downloadUrl);
  text_of("sha256", r.sha256);
  int_of("size", r.size);
  bool_of("mandatory", r.mandatory);
  int_of("checkedAt", r.checkedAt);
  bool_of("installable", r.installable);
  return r;
}

}  // namespace folivant::update
