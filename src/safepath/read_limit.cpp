// Size-limited reading: the size is checked before anything is read, and the
// read itself stops one byte past the limit, so a file that lies about its
// size (or has none, as /proc files) cannot make us allocate more.
#include "base/fmt.h"
#include "safepath/safepath.h"
#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "base/files.h"

namespace folivant::safepath {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

base::Error isDirectory(const std::string& path) {
  return base::Errorf("safepath: %q is a directory", path);
}

}  // namespace

std::string ErrTooLarge::Error() const {
  return base::Sprintf("file %q exceeds the %d byte limit", Path, Limit);
}

base::Error TooLarge(std::string path, int64_t limit) {
  return base::MakeTyped(ErrTooLarge{std::move(path), limit});
}

base::Result<std::string> ReadFileLimit(const std::string& path, int64_t limit) {
  int fd;
  do {
    // Not blocking: a FIFO without a writer must not hold the reader.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return base::PathError("open", path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st;
  int64_t known = -1;
  if (::fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return isDirectory(path);
    if (!S_ISREG(st.st_mode)) return base::Errorf("%q is %w", path, base::ErrNotRegularFile);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return base::PathError("open", path, errno);
    if (st.st_size > limit) return TooLarge(path, limit);
    known = st.st_size;
  }

  // At most limit + 1 bytes: one byte over is enough to know it is too large.
  uint64_t max = limit < 0 ? 0
                 : limit == std::numeric_limits<int64_t>::max()
                     ? static_cast<uint64_t>(limit)
                     : static_cast<uint64_t>(limit) + 1;
  std::string data;
  if (known > 0) data.reserve(static_cast<std::size_t>(std::min<uint64_t>(max, static_cast<uint64_t>(known))));
  std::string chunk(kReadChunk, '\0');
  while (data.size() < max) {
    std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kReadChunk, max - data.size()));
    ssize_t n = ::read(fd, chunk.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::PathError("read", path, errno);
    }
    if (n == 0) break;
    data.append(chunk.data(), static_cast<std::size_t>(n));
  }
  if (static_cast<int64_t>(data.size()) > limit) return TooLarge(path, limit);
  return data;
}

base::Status CheckSize(const std::string& path, int64_t limit) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return base::Unexpected(base::PathError("stat", path, errno));
  if (S_ISDIR(st.st_mode)) return base::Unexpected(isDirectory(path));
  if (st.st_size > limit) return base::Unexpected(TooLarge(path, limit));
  return base::Ok();
}

}  // namespace folivant::safepath
