// The store's writer: the whole store, sorted by id, replaces the file in one
// rename, so a crash leaves either the old or the new content. The file is
// flushed before the rename because an issued number that is lost would be
// issued again after a restart.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "base/mkdir_all.h"
#include "sequence/sequence.h"

namespace folivant::sequence {
namespace {

// Creates the folder and its missing parents, each made with mode 0700
// exactly (whatever the umask); existing folders are left as they are. A
// folder that cannot even be looked at is reported as the failed look.
base::Status makeDirs(const std::filesystem::path& dir) {
  if (dir.empty()) return base::Ok();
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 && errno != ENOENT) return base::PathError("stat", dir, errno);
  return base::MkdirAll(dir, 0700);
}

}  // namespace

base::Status Store::writeLocked() const {
  std::vector<Definition> sorted;
  sorted.reserve(defs_.size());
  for (const auto& [id, d] : defs_) sorted.push_back(d);  // the map is in id byte order
  const std::string data = DefinitionsJSON(sorted);

  std::filesystem::path dir = path_.parent_path();
  if (auto st = makeDirs(dir); !st) return base::Errorf("create sequence directory: %w", st.error());
  if (dir.empty()) dir = ".";

  auto created = base::CreateExclusive(dir, ".sequences-*.tmp", 0600);
  if (!created) return base::Errorf("create temp file: %w", created.error());
  const std::filesystem::path temp = created->path;
  int fd = created->fd;
  auto fail = [&](const char* context, base::Error cause) -> base::Status {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return base::Errorf("%s: %w", context, cause);
  };

  if (auto st = base::WriteAll(fd, data); !st) return fail("write sequences", st.error());
  if (::fsync(fd) != 0) return fail("sync sequences", base::PathError("sync", temp, errno));
  const int closing = fd;
  fd = -1;
  if (::close(closing) != 0) return fail("close sequences", base::PathError("close", temp, errno));
  if (::chmod(temp.c_str(), 0600) != 0) {
    return fail("chmod sequences", base::PathError("chmod", temp, errno));
  }
  if (std::rename(temp.c_str(), path_.c_str()) != 0) {
    return fail("replace sequences", base::PathError("rename", temp, errno));
  }
  // Make the rename itself durable; the data is already on disk, so a folder
  // that cannot be opened is not worth failing the write for.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return base::Ok();
}

}  // namespace folivant::sequence
