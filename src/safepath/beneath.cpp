// Creation and opening beneath a base folder without following links.
//
// The walk starts from an open descriptor of the resolved base and opens each
// folder with O_NOFOLLOW from its parent's descriptor, so a link swapped in
// after a containment check is refused instead of followed. Folders are made
// only once the first missing name is reached; when anything fails after
// that, the folders made by this call are removed again (deepest first).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/bytes.h"
#include "base/files.h"
#include "safepath/safepath.h"
#include "safepath/safepath_p.h"

namespace folivant::safepath {
namespace {

using internal::JoinPath;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// The base opened and the target split into names below it.
struct Beneath {
  std::string root;  // the resolved base
  Fd rootFd;
  std::vector<std::string> names;
};

base::Result<Beneath> locate(std::string_view base, std::string_view target) {
  if (base.empty()) return base::Error("safepath: base directory is empty");
  if (target.empty()) return base::Error("safepath: target path is empty");
  auto absBase = internal::Absolute(base);
  if (!absBase) return base::Errorf("safepath: resolve base %q: %w", base, absBase.error());
  auto root = internal::ResolveExisting(*absBase);
  if (!root) return base::Errorf("safepath: resolve base %q: %w", base, root.error());

  std::string t = Clean(target);
  std::vector<std::string> names;
  if (t.front() == '/') {
    // Accept an absolute target inside the resolved base (as Validate answers
    // it) or inside the base as the caller spelled it.
    const std::string* within = nullptr;
    if (Contains(*root, t)) {
      within = &*root;
    } else if (Contains(*absBase, t)) {
      within = &*absBase;
    } else {
      return OutsideBase(*root, t);
    }
    auto all = internal::SplitComponents(t);
    auto prefix = internal::SplitComponents(*within);
    names.assign(all.begin() + static_cast<std::ptrdiff_t>(prefix.size()), all.end());
  } else {
    names = internal::SplitComponents(t);
    if (names.size() == 1 && names[0] == ".") names.clear();
    if (!names.empty() && names[0] == "..") return OutsideBase(*root, Clean(JoinPath(*root, t)));
  }

  int fd;
  do {
    fd = ::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return base::PathError("open", *root, errno);
  return Beneath{*root, Fd(fd), std::move(names)};
}

// Why an O_NOFOLLOW open failed: a link gets ErrSymlink, anything else the
// system's error.
base::Error openFailure(int dirfd, const std::string& name, const std::string& path, int err) {
  if (err == ELOOP || err == ENOTDIR || err == EMLINK) {
    struct stat st;
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      return base::Errorf("safepath: %q: %w", path, ErrSymlink);
    }
  }
  return base::PathError("open", path, err);
}

// Walks (and, when asked, makes) the folders names[0..count) below the
// root; the descriptors of every folder on the way stay open so that the
// folders made can be removed again.
class DirWalk {
 public:
  explicit DirWalk(Beneath& b) : b_(b), path_(b.root) {}
  ~DirWalk() {
    if (!committed_) rollback();
  }

  base::Status walk(std::size_t count, bool make, mode_t mode) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string& name = b_.names[i];
      int parent = current();
      std::string path = JoinPath(path_, name);
      int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT && make) {
        bool made = ::mkdirat(parent, name.c_str(), 0700) == 0;
        if (!made && errno != EEXIST) return base::Unexpected(base::PathError("mkdir", path, errno));
        if (made) created_.push_back(Made{dirs_.size(), name});
        fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && made && ::fchmod(fd, mode) != 0) {
          int err = errno;
          ::close(fd);
          return base::Unexpected(base::PathError("chmod", path, err));
        }
      }
      if (fd < 0) return base::Unexpected(openFailure(parent, name, path, errno));
      dirs_.emplace_back(fd);
      path_ = std::move(path);
    }
    return base::Ok();
  }

  int current() const { return dirs_.empty() ? b_.rootFd.get() : dirs_.back().get(); }
  const std::string& path() const { return path_; }
  void commit() { committed_ = true; }

 private:
  struct Made {
    std::size_t parentIndex;  // 0: the root; k: dirs_[k - 1]
    std::string name;
  };

  void rollback() {
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
      int parent = it->parentIndex == 0 ? b_.rootFd.get() : dirs_[it->parentIndex - 1].get();
      ::unlinkat(parent, it->name.c_str(), AT_REMOVEDIR);
    }
  }

  Beneath& b_;
  std::string path_;
  std::vector<Fd> dirs_;
  std::vector<Made> created_;
  bool committed_ = false;
};

}  // namespace

base::Result<std::string> MkdirAllBeneath(std::string_view base, std::string_view target,
                                          const BeneathOptions& options) {
  FV_ASSIGN_OR_RETURN(Beneath b, locate(base, target));
  DirWalk walk(b);
  FV_TRY(walk.walk(b.names.size(), true, options.dir_mode));
  walk.commit();
  return walk.path();
}

base::Result<std::string> WriteFileBeneath(std::string_view base, std::string_view target,
                                           std::string_view data, const BeneathOptions& options) {
  FV_ASSIGN_OR_RETURN(Beneath b, locate(base, target));
  if (b.names.empty()) return base::Errorf("safepath: %q is a directory", b.root);
  DirWalk walk(b);
  FV_TRY(walk.walk(b.names.size() - 1, options.make_parents, options.dir_mode));
  const std::string& name = b.names.back();
  std::string path = JoinPath(walk.path(), name);
  int dir = walk.current();

  std::string tmp;
  Fd fd;
  for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
    tmp = "." + name + "-" + base::HexEncode(base::RandomBytes(6)) + ".tmp";
    int f = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f >= 0) {
      fd = Fd(f);
    } else if (errno != EEXIST && errno != EINTR) {
      return base::PathError("open", JoinPath(walk.path(), tmp), errno);
    }
  }
  if (fd.get() < 0) return base::PathError("open", JoinPath(walk.path(), tmp), EEXIST);

  auto fail = [&](base::Error e) -> base::Result<std::string> {
    ::unlinkat(dir, tmp.c_str(), 0);
    return e;
  };
  if (auto st = base::WriteAll(fd.get(), data); !st) return fail(base::Wrap(st.error(), path));
  if (::fchmod(fd.get(), options.file_mode) != 0) return fail(base::PathError("chmod", path, errno));
  if (options.sync && ::fsync(fd.get()) != 0) return fail(base::PathError("sync", path, errno));
  if (::close(fd.release()) != 0) return fail(base::PathError("close", path, errno));
  if (::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) {
    return fail(base::PathError("rename", path, errno));
  }
  walk.commit();
  return path;
}

base::Result<int> OpenFileBeneath(std::string_view base, std::string_view target, int flags,
                                  mode_t mode) {
  FV_ASSIGN_OR_RETURN(Beneath b, locate(base, target));
  if (b.names.empty()) {
    int fd = ::openat(b.rootFd.get(), ".", flags | O_CLOEXEC);
    if (fd < 0) return base::PathError("open", b.root, errno);
    return fd;
  }
  DirWalk walk(b);
  FV_TRY(walk.walk(b.names.size() - 1, false, 0));
  const std::string& name = b.names.back();
  int fd = ::openat(walk.current(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return openFailure(walk.current(), name, JoinPath(walk.path(), name), errno);
  // A file this call created (O_EXCL) gets exactly `mode`, whatever the umask.
  if ((flags & O_CREAT) && (flags & O_EXCL) && ::fchmod(fd, mode) != 0) {
    int err = errno;
    ::close(fd);
    return base::PathError("chmod", JoinPath(walk.path(), name), err);
  }
  walk.commit();
  return fd;
}

}  // namespace folivant::safepath
