// The streamed download of an installer and its signature into the stage
// folder.
#include "update/update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "base/bytes.h"
#include "base/files.h"
#include "base/utf8.h"
#include "platform/os/signature.h"

namespace folivant::update {

namespace fs = std::filesystem;

// ---- stage folder -------------------------------------------------------------

base::Result<fs::path> StageDir() {
  fs::path base_dir;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_CACHE_HOME is ignored. HOME is looked at only when that variable is unset or
  // empty, so a relative value leads straight to the temporary folder below.
  if (xdg != nullptr && *xdg != '\0') {
    if (fs::path(xdg).is_absolute()) base_dir = xdg;
  } else if (home != nullptr && *home != '\0') {
    base_dir = fs::path(home) / ".cache";
  }
  if (base_dir.empty()) {
    std::error_code ec;
    base_dir = fs::temp_directory_path(ec);
    if (ec) base_dir = "/tmp";
  }
  return base_dir / "folivant-update";
}

base::Status CleanStage() {
  FV_ASSIGN_OR_RETURN(fs::path dir, StageDir());
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) return base::Errorf("remove %s: %s", dir.string(), ec.message());
  return base::Ok();
}

// No "/" survives the filter, and the fixed prefix and ending keep a version such as ".." from
// being a path step of its own, so the name stays inside the stage folder. For example "1.5 / 2"
// becomes "Folivant-1.5-2-installer.exe".
std::string artifactName(std::string_view version) {
  std::string_view v = base::TrimSpace(version);
  std::string clean;
  bool in_run = false;
  for (char c : v) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-';
    if (ok) {
      clean.push_back(c);
      in_run = false;
    } else if (!in_run) {
      clean.push_back('-');
      in_run = true;
    }
  }
  // Reached only for a blank version, since even a version made up of refused characters leaves
  // one "-" behind.
  if (clean.empty()) clean = "latest";
  return "Folivant-" + clean + "-installer.exe";
}

namespace {

// Empties the stage folder and makes it again, private to this user. A
// folder that turns out not to be ours (a link, another owner, other
// permissions) is refused rather than used.
base::Result<fs::path> freshStage() {
  FV_ASSIGN_OR_RETURN(fs::path dir, StageDir());
  std::error_code ec;
  fs::remove_all(dir, ec);  // errors surface in mkdir below
  fs::create_directories(dir.parent_path(), ec);
  // mkdir fails when anything still exists under this name, so leftovers that could not be removed
  // end the download here instead of being reused.
  if (::mkdir(dir.c_str(), 0700) != 0) return base::PathError("mkdir", dir, errno);
  // The umask can take bits away from mkdir's mode; chmod sets exactly 0700, which the check below
  // insists on.
  if (::chmod(dir.c_str(), 0700) != 0) return base::PathError("chmod", dir, errno);
  struct stat st{};
  // lstat looks at the entry itself, so a symbolic link shows up as a link and fails the S_ISDIR
  // test.
  if (::lstat(dir.c_str(), &st) != 0) return base::PathError("lstat", dir, errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0777) != 0700) {
    return base::Errorf("stage folder %s is not a private folder", dir.string());
  }
  return dir;
}

// Creates `path` exclusively, write-only, mode 0600 whatever the umask.
base::Result<int> createExclusive(const fs::path& path) {
  // O_EXCL makes the open fail if the name is already taken, even by a dangling link, so existing
  // content is never overwritten.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return base::PathError("open", path, errno);
  if (::fchmod(fd, 0600) != 0) {
    // Saved first because close and unlink may overwrite errno before the message is built.
    int err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return base::PathError("chmod", path, err);
  }
  return fd;
}

// A file being written that is deleted unless kept.
class PendingFile {
 public:
  explicit PendingFile(fs::path p) : path_(std::move(p)) {}
  // Runs on every early return of the download, which is how a failure leaves no partial file. The
  // created_ test keeps it from deleting a file that this object did not make.
  ~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!keep_ && created_) ::unlink(path_.c_str());
  }
  base::Status Create() {
    FV_ASSIGN_OR_RETURN(fd_, createExclusive(path_));
    created_ = true;
    return base::Ok();
  }
  base::Status Close() {
    int fd = fd_;
    // Cleared before the close, so the destructor cannot close the same number again, even when
    // close reports an error. Calling Close without an open file succeeds and does nothing.
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) return base::PathError("close", path_, errno);
    return base::Ok();
  }
  int fd() const { return fd_; }
  bool created() const { return created_; }
  void Keep() { keep_ = true; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  int fd_ = -1;
  bool created_ = false;
  bool keep_ = false;
};

// Fetches "<url>.p7s" beside the installer. A server without one (404) is
// not an error here: the signature check reports the missing signature.
base::Status downloadSignature(const base::Context& ctx, const std::string& url, const std::string& agent,
                               const platform::http::Client& client, PendingFile& sig) {
  // Holds an error worded by one of the callbacks. It is returned ahead of the client's status, so
  // the "update download:" prefix is not added a second time.
  std::optional<base::Error> own;
  bool absent = false;
  int64_t count = 0;
  base::Status st = client.Get(
      ctx, url, {{"User-Agent", agent}},
      [&](const platform::http::ResponseHead& head) -> base::Status {
        if (head.status == 404) {
          // Accepting the 404 head lets the transfer finish normally. The file is never created,
          // the body callback drops the error page, and the Close at the end finds nothing to
          // close.
          absent = true;
          return base::Ok();
        }
        if (head.status != 200) {
          own = base::Errorf("update download: signature: server returned %s", head.status_line);
          return base::Unexpected(*own);
        }
        if (auto c = sig.Create(); !c) {
          own = base::Errorf("update download: %w", c.error());
          return base::Unexpected(*own);
        }
        return base::Ok();
      },
      [&](std::string_view chunk) -> base::Status {
        if (absent) return base::Ok();
        count += static_cast<int64_t>(chunk.size());
        // Counted before the write, so a chunk that would pass the limit never reaches the disk.
        if (count > static_cast<int64_t>(platform::os::kMaxSignatureBytes)) {
          own = base::Errorf("update download: signature is larger than %d KiB",
                             platform::os::kMaxSignatureBytes / 1024);
          return base::Unexpected(*own);
        }
        if (auto w = base::WriteAll(sig.fd(), chunk); !w) {
          own = base::Errorf("update download: %w", w.error());
          return base::Unexpected(*own);
        }
        return base::Ok();
      });
  if (own) return *own;
  if (!st) return base::Errorf("update download: %w", st.error());
  if (auto c = sig.Close(); !c) return base::Errorf("update download: %w", c.error());
  return base::Ok();
}

}  // namespace

base::Result<fs::path> Download(const base::Context& ctx, const Result* r, const ProgressFunc& progress) {
  // Built on the first call and then shared by later ones; C++ makes the initialisation of a local
  // static thread-safe.
  static const std::shared_ptr<const platform::http::Client> client = platform::http::NewClient();
  return downloadWith(ctx, r, *client, progress);
}

base::Result<fs::path> downloadWith(const base::Context& parent, const Result* r, const platform::http::Client& client,
                                    const ProgressFunc& progress) {
  if (r == nullptr) return base::Error("update download: no release");
  if (!r->downloadUrl.starts_with("https://")) return base::Error("update download: release has no HTTPS download URL");
  // These checks come before the stage folder is emptied, so a release refused here leaves an
  // earlier download in place. A size of 0 means unknown and passes; the limit is then enforced on
  // the response itself.
  if (r->size > kMaxArtifactBytes) {
    return base::Errorf("update download: release declares %d bytes, over the %d MiB limit", r->size,
                        kMaxArtifactBytes >> 20);
  }
  auto stage = freshStage();
  if (!stage) return base::Errorf("update download: %w", stage.error());
  // Both guards delete their file unless kept. They are released together at the very end, so a
  // failed signature download also removes a complete installer.
  PendingFile target(*stage / artifactName(r->latestVersion));
  PendingFile signature(target.path().string() + ".p7s");

  // One deadline spans the installer and its signature together. Each return after this point
  // cancels the context first.
  base::CancelableContext limited = base::WithTimeout(parent, kDownloadTimeout);
  const std::string agent = "Folivant/" + r->currentVersion;
  std::optional<base::Error> own;
  // Stays empty until a response head has been accepted, so it also tells whether an installer
  // arrived at all.
  std::optional<ProgressCopy> copy;
  base::Status st = client.Get(
      limited.ctx, r->downloadUrl, {{"User-Agent", agent}},
      [&](const platform::http::ResponseHead& head) -> base::Status {
        if (head.status != 200) {
          own = base::Errorf("update download: server returned %s", head.status_line);
        } else if (head.content_length > kMaxArtifactBytes) {
          own = base::Errorf("update download: artifact is larger than %d MiB", kMaxArtifactBytes >> 20);
        } else if (auto c = target.Create(); !c) {
          own = base::Errorf("update download: %w", c.error());
        }
        if (own) return base::Unexpected(*own);
        int64_t total = r->size > 0 ? r->size : head.content_length;
        // The lambda refers to target, which is declared earlier than copy and therefore outlives
        // it.
        copy.emplace([&](std::string_view chunk) { return base::WriteAll(target.fd(), chunk); }, total, progress);
        return base::Ok();
      },
      [&](std::string_view chunk) -> base::Status {
        if (auto a = copy->Add(chunk); !a) {
          own = base::Errorf("update download: %w", a.error());
          return base::Unexpected(*own);
        }
        return base::Ok();
      });
  if (own) {
    limited.cancel();
    return *own;
  }
  if (!st) {
    limited.cancel();
    return base::Errorf("update download: %w", st.error());
  }
  if (!copy) {  // a redirect without a target
    limited.cancel();
    return base::Error("update download: server sent no installer");
  }
  std::string digest = copy->Finish();
  // Some file systems report a failed write only at close, so this result counts as a download
  // error.
  if (auto c = target.Close(); !c) {
    limited.cancel();
    return base::Errorf("update download: %w", c.error());
  }
  // The digest was computed from the streamed bytes and is lower-case hex, and the comparison is
  // exact, so r->sha256 must be lower-case too. Without a published digest this step is skipped.
  if (!r->sha256.empty() && r->sha256 != digest) {
    limited.cancel();
    return base::Errorf("update download: checksum mismatch (expected %s, got %s)", r->sha256, digest);
  }
  // Fetched only once the installer is complete and its checksum has passed, so a mismatch costs
  // no second request.
  base::Status sig = downloadSignature(limited.ctx, r->downloadUrl + ".p7s", agent, client, signature);
  limited.cancel();
  if (!sig) return base::Unexpected(sig.error());
  target.Keep();
  // Harmless when the server had no signature: nothing was created, so there is nothing to keep or
  // delete.
  signature.Keep();
  return target.path();
}

// ---- the streamed copy -------------------------------------------------------------

struct ProgressCopy::State {
  std::function<base::Status(std::string_view)> write;
  int64_t total = -1;
  ProgressFunc progress;
  std::function<Clock::time_point()> now;
  base::Sha256Hasher hasher;
  int64_t count = 0;
  // Empty until the first report, which is what makes the first chunk report without waiting for
  // the interval.
  std::optional<Clock::time_point> last_report;
};

ProgressCopy::ProgressCopy(std::function<base::Status(std::string_view)> write, int64_t total, ProgressFunc progress,
                           std::function<Clock::time_point()> now)
    : s_(std::make_unique<State>()) {
  s_->write = std::move(write);
  s_->total = total;
  s_->progress = std::move(progress);
  s_->now = std::move(now);
}

ProgressCopy::~ProgressCopy() = default;

base::Status ProgressCopy::Add(std::string_view chunk) {
  if (chunk.empty()) return base::Ok();
  s_->count += static_cast<int64_t>(chunk.size());
  // The count already includes this chunk: a stream of exactly 536870912 bytes passes and one more
  // byte fails. This holds whatever length the server declared.
  if (s_->count > kMaxArtifactBytes) {
    return base::Errorf("artifact is larger than %d MiB", kMaxArtifactBytes >> 20);
  }
  FV_TRY(s_->write(chunk));
  // Hashed after a successful write, so the digest covers just the bytes that were stored.
  s_->hasher.Update(chunk);
  if (s_->progress) {
    Clock::time_point t = s_->now();
    // The interval must be exceeded, not just reached: after a report at 0 ms, a chunk at 200 ms
    // stays silent and one at 201 ms reports.
    if (!s_->last_report || t - *s_->last_report > kProgressInterval) {
      s_->progress(Progress{s_->count, s_->total});
      s_->last_report = t;
    }
  }
  return base::Ok();
}

std::string ProgressCopy::Finish() {
  // Sent regardless of the interval, so the final count is shown even if the last chunks fell
  // inside it. It may repeat the previous report.
  if (s_->progress) s_->progress(Progress{s_->count, s_->total});
  base::Sha256Digest d = s_->hasher.Finish();
  return base::HexEncode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

}  // namespace folivant::update
