/*
 * Serves fonts embedded in the executable as files on disk. A request for a key resolves the cache
 * folder, derives a file name from the digest of the embedded bytes, and accepts the file already
 * there if its stamp is remembered or its content hashes to that digest. Otherwise the bytes go to
 * a temporary file in the same folder, which is renamed over the final name once complete. The two
 * memo tables spare later calls the hashing, and the function that fills them holds the mutex from
 * the key check to its return.
 */
#include "fontpkg/builtin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "base/bytes.h"
#include "base/embed.h"
#include "base/files.h"
#include "base/mkdir_all.h"
#include "fontpkg/face.h"

namespace folivant::fontpkg {

namespace {

namespace fs = std::filesystem;

// Cheap evidence that a file is still the one hashed earlier. Nanoseconds are compared too, so a
// rewrite of equal length within the same second can still show as a change.
struct fileStamp {
  int64_t size = 0;
  struct timespec mtime {};
  bool operator==(const fileStamp& o) const {
    return size == o.size && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

// builtinMu guards both memo tables; they live for the life of the process.
std::mutex builtinMu;
std::map<std::string, base::Sha256Digest, std::less<>> builtinDigests;  // key -> digest
std::map<std::string, fileStamp, std::less<>> builtinVerified;          // cache path -> stamp

const BuiltinFont* findBuiltin(std::string_view key) {
  for (const BuiltinFont& f : kBuiltinFonts) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

const char* getenvNonEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

// The user's cache folder: $XDG_CACHE_HOME when absolute, else $HOME/.cache.
// A relative value is never used: it would depend on the working folder.
base::Result<fs::path> userCacheDir() {
  if (const char* xdg = getenvNonEmpty("XDG_CACHE_HOME"); xdg != nullptr && fs::path(xdg).is_absolute()) {
    return fs::path(xdg);
  }
  if (const char* home = getenvNonEmpty("HOME"); home != nullptr && fs::path(home).is_absolute()) {
    return fs::path(home) / ".cache";
  }
  return base::Error("neither $XDG_CACHE_HOME nor $HOME is an absolute path");
}

base::Result<fs::path> cacheDir() {
  if (const char* dir = getenvNonEmpty(kFontCacheDirEnv)) return fs::path(dir);
  FV_ASSIGN_OR_RETURN(fs::path base, userCacheDir());
  return base / "Folivant" / "bundled-fonts";
}

// Every stat failure gives nullopt, not just a missing file, so the caller goes on to write a
// fresh copy and reports whatever error that meets.
std::optional<fileStamp> statFile(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return fileStamp{static_cast<int64_t>(st.st_size), st.st_mtim};
}

// Removes the temporary file unless it was renamed into place.
struct tempGuard {
  // An empty path disarms the guard, which is how a successful rename keeps the destructor from
  // unlinking anything.
  fs::path path;
  ~tempGuard() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

std::optional<std::string_view> BuiltinFontData(std::string_view key) {
  const BuiltinFont* f = findBuiltin(key);
  if (f == nullptr) return std::nullopt;
  auto bytes = base::embed::ReadFile(std::string(kBuiltinTreeDir) + "/" + std::string(f->filename));
  if (!bytes) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

std::optional<base::Result<std::string>> bundledFontFile(std::string_view key) {
  const BuiltinFont* font = findBuiltin(key);
  if (font == nullptr) return std::nullopt;
  // Held through all the file work below, so two threads cannot write the same cache file at once.
  // BuiltinFontData takes no lock and may be called while this is held.
  std::lock_guard lock(builtinMu);

  auto dir = cacheDir();
  if (!dir) return base::Errorf("locating bundled font cache: %w", dir.error());
  if (auto st = base::MkdirAll(*dir, 0755); !st) return base::Errorf("creating bundled font cache: %w", st.error());

  auto data = BuiltinFontData(key);
  if (!data) return base::Errorf("bundled font %s is not built into this program", font->filename);
  auto digest = builtinDigests.find(key);
  if (digest == builtinDigests.end()) {
    digest = builtinDigests.emplace(std::string(key), base::Sha256(*data)).first;
  }
  // Six digest bytes become twelve hex digits. Another build with different font bytes thus gets
  // another file name, and the two can share a folder without overwriting each other.
  const std::string prefix =
      base::HexEncode(std::string_view(reinterpret_cast<const char*>(digest->second.data()), 6));
  const fs::path path = *dir / (prefix + "-" + std::string(font->filename));

  // The stamp is taken before the content is read. If the file changes in between, the remembered
  // stamp is the older one, and the next call sees a mismatch and hashes again.
  if (auto stamp = statFile(path)) {
    auto seen = builtinVerified.find(path.native());
    if (seen != builtinVerified.end() && seen->second == *stamp) return path.string();
    auto bytes = base::ReadFileLimit(path, static_cast<uint64_t>(kMaxFontFileSize));
    if (bytes && base::Sha256(*bytes) == digest->second) {
      builtinVerified.insert_or_assign(path.native(), *stamp);
      return path.string();
    }
    // Unreadable or different content: replace it.
  }

  // Created in the cache folder itself so that the later rename stays within one filesystem, which
  // it needs in order to be atomic.
  auto created = base::CreateExclusive(*dir, ".folivant-font-*", 0600);
  if (!created) return base::Errorf("creating bundled font: %w", created.error());
  tempGuard guard{created->path};
  const int fd = created->fd;
  if (auto st = base::WriteAll(fd, *data); !st) {
    ::close(fd);
    return base::Errorf("writing bundled font: %w", st.error());
  }
  // The umask does not affect fchmod, so other users can read the finished file even if the
  // process runs with a umask such as 077.
  if (::fchmod(fd, 0644) != 0) {
    // Saved first because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return base::Errorf("setting bundled font permissions: %w", base::PathError("chmod", created->path, err));
  }
  // Some filesystems report a failed write only at close, so the result is checked before the file
  // gets its final name.
  if (::close(fd) != 0) {
    return base::Errorf("closing bundled font: %w", base::PathError("close", created->path, errno));
  }
  if (::rename(created->path.c_str(), path.c_str()) != 0) {
    return base::Errorf("installing bundled font: %w", base::PathError("rename", path, errno));
  }
  guard.path.clear();
  // The bytes just written need no hashing. If this stat fails nothing is remembered, and the next
  // call verifies the file by content instead.
  if (auto stamp = statFile(path)) builtinVerified.insert_or_assign(path.native(), *stamp);
  return path.string();
}

}  // namespace folivant::fontpkg
