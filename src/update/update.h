// Update check, download, signature check and installation.
//
// The release information comes from one update feed, a small JSON manifest
// served over HTTPS:
//   {"version":"1.5.0","releaseDate":"2025-01-10","notes":"...",
//    "downloadUrl":"https://.../Folivant-1.5.0-installer.exe",
//    "sha256":"<64 hex digits>","size":123456,"mandatory":false}
// `Check` reads it (at most 64 KiB, 10 s) into a `Result`; `Download` streams
// the installer (at most 512 MiB, 30 min) into the private stage folder,
// hashing as it writes, together with its detached signature (the installer's
// address plus ".p7s"); `Verify` proves the installer was signed by the
// expected publisher under the publisher CA set fixed when the program is
// built; `Install` verifies again and starts the installer with "/S" and
// "/FOLIVANT_WAIT_PID=<our pid>", without waiting for it.
//
// Nothing here keeps state between calls; the caller holds the Result and the
// staged path. Redirects are followed only to HTTPS addresses (at most 10).
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "platform/http/client.h"

namespace folivant::update {

// Answered where this build cannot install updates itself; the shell shows
// it as an unavailable service.
inline const base::Error ErrUpdatesUnavailable = base::NewSentinel("in-app updates are unavailable");

// ---- limits ----------------------------------------------------------------
inline constexpr int64_t kMaxManifestBytes = 64 * 1024;
inline constexpr int64_t kMaxArtifactBytes = int64_t{512} << 20;
inline constexpr std::size_t kMaxNotesBytes = 4000;
inline constexpr auto kCheckTimeout = std::chrono::seconds(10);
inline constexpr auto kDownloadTimeout = std::chrono::minutes(30);
inline constexpr auto kProgressInterval = std::chrono::milliseconds(200);

// ---- build-time settings ---------------------------------------------------
// The feed address: the build's setting, trimmed, else the built-in default
// (an HTTPS address ending "/products/folivant/latest.json").
std::string ManifestURL();
// The publisher installers must be signed by: the build's setting, trimmed,
// else "Trevani Software".
std::string ExpectedPublisher();
// PEM certificates of the authorities trusted to sign installers, fixed when
// the program is built (empty: no installer can pass).
std::string_view PublisherCAs();

// ---- records ---------------------------------------------------------------
// The outcome of a check, as the interface receives it.
struct Result {
  std::string currentVersion;
  std::string latestVersion;  // the manifest's version, untrimmed
  bool updateAvailable = false;
  std::string releaseDate;
  std::string notes;        // cut to 4000 bytes plus "…"
  std::string downloadUrl;  // only an "https://" address
  std::string sha256;       // 64 lower-case hex digits or empty
  int64_t size = 0;         // 0 when absent or out of range
  bool mandatory = false;
  int64_t checkedAt = 0;  // Unix seconds
  bool installable = false;
};

// JSON with camelCase keys in the order above, empty optional keys omitted.
std::string ResultJson(const Result& r);
// The same as a JSON value, which ResultJson writes as text.
nlohmann::ordered_json ResultToJson(const Result& r);
// Reads ResultJson's form back (the developer tool's download input).
base::Result<Result> ParseResultJson(std::string_view text);

// One download progress report.
struct Progress {
  int64_t downloaded = 0;
  int64_t total = -1;  // the manifest's size when known, else the declared length, else -1
};
using ProgressFunc = std::function<void(const Progress&)>;

// ---- operations ----------------------------------------------------------------
// Fetches and evaluates the feed at ManifestURL() with the default client.
base::Result<Result> Check(const base::Context& ctx, std::string_view current_version);
// Check's work for any address and client.
base::Result<Result> checkAt(const base::Context& ctx, std::string_view url, std::string_view current_version,
                             const platform::http::Client& client);

// Ok when `r` reports an update with an HTTPS download address; else
// "no update available" (no result or no update) or
// "this release has no download available".
base::Status CanInstall(const Result* r);

// Downloads the release into the stage folder and returns the installer's
// path; its signature, when the server has one, lands beside it as
// "<path>.p7s". The stage folder is emptied first; on any failure nothing of
// this download remains.
base::Result<std::filesystem::path> Download(const base::Context& ctx, const Result* r, const ProgressFunc& progress);
base::Result<std::filesystem::path> downloadWith(const base::Context& ctx, const Result* r, const platform::http::Client& client,
                                                 const ProgressFunc& progress);

// The stage folder: $XDG_CACHE_HOME (else ~/.cache, else the temporary
// folder) + "folivant-update". Never fails.
base::Result<std::filesystem::path> StageDir();
// Deletes the stage folder with its contents; a missing folder is no error.
base::Status CleanStage();
// "Folivant-<version>-installer.exe" with the version trimmed, every run of
// characters other than ASCII letters, digits, ".", "_" and "-" made one "-",
// and an empty version written "latest".
std::string artifactName(std::string_view version);

// What the signature check trusts. Defaults: PublisherCAs() and
// ExpectedPublisher().
struct VerifyOptions {
  std::optional<std::string> ca_pem;
  std::optional<std::string> publisher;
};
// Checks the detached signature "<installer>.p7s" and that its signer's name
// equals the expected publisher without regard to case. Failures:
// "signature check failed: <status text>", `installer is signed by "A",
// expected "B"`, "signature check: ...".
base::Status Verify(const std::filesystem::path& installer, const VerifyOptions& options = {});
// Verifies again, makes the installer executable by its owner only and
// starts it with "/S" and "/FOLIVANT_WAIT_PID=<pid>"; returns at once.
base::Status Install(const std::filesystem::path& installer, const VerifyOptions& options = {});

// ---- pieces, exposed for tests ---------------------------------------------------
// Trimmed and lower-cased when it is 64 hex digits, else "".
std::string normalizeDigest(std::string_view s);
// The first 4000 bytes followed by "…" when longer, cut back to the start of
// a character that would be split.
std::string truncate(std::string_view notes);
// The text of a trust status ("the file is not signed", ...,
// "trust status 0x%08X").
std::string trustStatusText(uint32_t status);

// The streamed copy behind Download: counts, limits, hashes and writes each
// chunk and reports progress at most every 200 ms (the first chunk always)
// and once more at the end.
class ProgressCopy {
 public:
  using Clock = std::chrono::steady_clock;
  // `write` stores a chunk (its error is returned unchanged); `now` is the
  // clock (tests pass their own).
  ProgressCopy(std::function<base::Status(std::string_view)> write, int64_t total, ProgressFunc progress,
               std::function<Clock::time_point()> now = Clock::now);
  ~ProgressCopy();
  // One chunk; fails with "artifact is larger than 512 MiB" without writing
  // when the running count would pass the limit.
  base::Status Add(std::string_view chunk);
  // The end of the stream: the last report and the lower-case hex SHA-256.
  std::string Finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace folivant::update
