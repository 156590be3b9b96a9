#include "base/files.h"
#include "base/fmt.h"
#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "base/bytes.h"

namespace folivant::base {
namespace {

// Messages carry errno texts in lower case ("no such file or directory"), as
// they always have; glibc's locale-independent
// descriptions differ from them only in the first letter.
std::string ErrnoText(int err) {
  const char* d = strerrordesc_np(err);
  std::string s = d != nullptr ? d : "errno " + std::to_string(err);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z')) {
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  }
  return s;
}

// Closes a descriptor on every path out unless released.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A random part for temporary names: 12 lower-case hex digits.
std::string RandomPart() { return HexEncode(RandomBytes(6)); }

// Splits a pattern at its '*' (or appends the random part when there is none).
Result<std::pair<std::string, std::string>> SplitPattern(std::string_view pattern) {
  if (pattern.find('/') != std::string_view::npos) {
    return Error("pattern contains path separator");
  }
  auto star = pattern.rfind('*');
  if (star == std::string_view::npos) return std::pair{std::string(pattern), std::string()};
  return std::pair{std::string(pattern.substr(0, star)), std::string(pattern.substr(star + 1))};
}

std::filesystem::path DirOrDot(const std::filesystem::path& dir) {
  return dir.empty() ? std::filesystem::path(".") : dir;
}

// Enough attempts that a collision of 48 random bits never exhausts them.
constexpr int kCreateAttempts = 100;

// 0 when all of data was written, else the errno of the failing write.
int writeAllErrno(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

Error PathError(std::string_view op, const std::filesystem::path& path, int err) {
  std::string msg = std::string(op) + " " + path.string() + ": " + ErrnoText(err);
  std::vector<Error> causes;
  if (err == ENOENT) causes.push_back(ErrNotExist);
  if (err == EEXIST || err == ENOTEMPTY) causes.push_back(ErrExist);
  return MakeTyped(PathErrorDetail{std::string(op), path.string(), err}, std::move(msg),
                   std::move(causes));
}

Status WriteAll(int fd, std::string_view data) {
  if (int err = writeAllErrno(fd, data); err != 0) {
    return MakeTyped(PathErrorDetail{"write", "", err}, "write: " + ErrnoText(err));
  }
  return Ok();
}

Result<CreatedFile> CreateExclusive(const std::filesystem::path& dir, std::string_view pattern,
                                    mode_t mode) {
  auto parts = SplitPattern(pattern);
  if (!parts) return Error("create " + (DirOrDot(dir) / std::string(pattern)).string() + ": " +
                           parts.error().Message());
  const auto base = DirOrDot(dir);
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    auto path = base / (parts->first + RandomPart() + parts->second);
    // 0600 at creation so the file is never readable by others before fchmod.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      if (errno == EINTR) continue;
      return PathError("open", path, errno);
    }
    if (::fchmod(fd, mode) != 0) {
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return PathError("chmod", path, err);
    }
    return CreatedFile{fd, std::move(path)};
  }
  return PathError("open", base / std::string(pattern), EEXIST);
}

Result<std::filesystem::path> MakeTempDir(const std::filesystem::path& dir, std::string_view pattern) {
  auto parts = SplitPattern(pattern);
  if (!parts) return Error("mkdir " + (DirOrDot(dir) / std::string(pattern)).string() + ": " +
                           parts.error().Message());
  const auto base = DirOrDot(dir);
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    auto path = base / (parts->first + RandomPart() + parts->second);
    if (::mkdir(path.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return PathError("mkdir", path, errno);
    }
    // The umask may have removed owner bits; the folder is exactly 0700.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fchmod(fd, 0700) != 0) {
      int err = errno;
      if (fd >= 0) ::close(fd);
      ::rmdir(path.c_str());
      return PathError("chmod", path, err);
    }
    ::close(fd);
    return path;
  }
  return PathError("mkdir", base / std::string(pattern), EEXIST);
}

Status WriteFileAtomic(const std::filesystem::path& path, std::string_view data,
                       const WriteOptions& opts) {
  const auto dir = DirOrDot(path.parent_path());
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") {
    return PathError("open", path, EISDIR);
  }
  std::string pattern = opts.temp_pattern.empty() ? "." + name + "-*.tmp" : opts.temp_pattern;

  auto created = CreateExclusive(dir, pattern, 0600);
  if (!created) return created.error();
  const auto temp = created->path;
  FdCloser closer(created->fd);
  auto fail = [&](Error e) -> Status {
    int fd = closer.Release();
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return e;
  };

  if (int err = writeAllErrno(created->fd, data); err != 0) return fail(PathError("write", temp, err));
  if (opts.sync && ::fsync(created->fd) != 0) return fail(PathError("sync", temp, errno));
  if (::fchmod(created->fd, opts.mode) != 0) return fail(PathError("chmod", temp, errno));
  // close can report a deferred write error (NFS, quotas): it counts.
  int fd = closer.Release();
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return PathError("close", temp, err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return Error("rename " + temp.string() + " " + path.string() + ": " + ErrnoText(err),
                 err == ENOENT ? std::vector<Error>{ErrNotExist} : std::vector<Error>{});
  }
  if (opts.sync) {
    // Make the rename itself durable; the data is already on disk, so a
    // failure to open the folder is not worth failing the write for.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return Ok();
}

namespace {

// The whole of the open file fd (closed here), at most limit bytes.
Result<std::string> readOpenFile(int fd, const std::filesystem::path& path, uint64_t limit) {
  FdCloser closer(fd);
  auto too_large = [&] {
    return Error(Sprintf("file %q exceeds the %d byte limit", path.string(), limit), {ErrFileTooLarge});
  };

  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return PathError("read", path, EISDIR);
    if (S_ISREG(st.st_mode)) {
      if (static_cast<uint64_t>(st.st_size) > limit) return too_large();
      out.reserve(static_cast<size_t>(st.st_size));
    }
  }
  // Read at most limit + 1 bytes: the file may grow while we read, and pipes
  // or special files have no size to check in advance.
  const uint64_t cap = limit == std::numeric_limits<uint64_t>::max() ? limit : limit + 1;
  constexpr size_t kChunk = 64 * 1024;
  char buf[kChunk];
  uint64_t total = 0;
  while (total < cap) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, cap - total));
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("read", path, errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    total += static_cast<uint64_t>(n);
  }
  if (total > limit) return too_large();
  return out;
}

}  // namespace

Result<std::string> ReadFileLimit(const std::filesystem::path& path, uint64_t limit) {
  return ReadRegularFileLimit(path, limit);
}

Result<int> OpenRegularFile(const std::filesystem::path& path, bool noFollow) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Unexpected(PathError("open", path, errno));
  FdCloser closer(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Unexpected(PathError("stat", path, errno));
  if (S_ISDIR(st.st_mode)) return Unexpected(PathError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode)) return Unexpected(Errorf("%q is %w", path.string(), ErrNotRegularFile));
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Unexpected(PathError("open", path, errno));
  }
  return closer.Release();
}

Result<std::string> ReadRegularFileLimit(const std::filesystem::path& path, uint64_t limit, bool noFollow) {
  FV_ASSIGN_OR_RETURN(int fd, OpenRegularFile(path, noFollow));
  return readOpenFile(fd, path, limit);
}

Result<std::string> ReadFile(const std::filesystem::path& path) {
  return ReadFileLimit(path, std::numeric_limits<uint64_t>::max());
}

}  // namespace folivant::base
