#include "base/mkdir_all.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/files.h"

namespace folivant::base {

Status MkdirAll(const std::filesystem::path& path, mode_t mode) {
  if (path.empty()) return PathError("mkdir", path, ENOENT);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return PathError("mkdir", path, ENOTDIR);
  }
  // Create the parent first; "a/b/" and "a/b" name the same folder.
  std::filesystem::path clean = path;
  while (clean.has_relative_path() && clean.filename().empty()) clean = clean.parent_path();
  std::filesystem::path parent = clean.parent_path();
  if (!parent.empty() && parent != clean) {
    FV_TRY(MkdirAll(parent, mode));
  }
  if (::mkdir(clean.c_str(), mode) != 0) {
    int err = errno;
    // Someone else made it meanwhile, or it is ".." of an existing folder.
    if (err == EEXIST && ::stat(clean.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok();
    return PathError("mkdir", clean, err);
  }
  if (::chmod(clean.c_str(), mode) != 0) return PathError("chmod", clean, errno);
  return Ok();
}

}  // namespace folivant::base
