#include "base/staging_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace folivant::base {

StagingFiles::StagingFiles(std::filesystem::path dir) : dir_(std::move(dir)) {
  if (dir_.empty()) dir_ = ".";
}

StagingFiles::~StagingFiles() { removeAll(); }

Result<CreatedFile> StagingFiles::create(std::string_view pattern) {
  FV_ASSIGN_OR_RETURN(CreatedFile f, CreateExclusive(dir_, pattern));
  made_.push_back(f.path);
  return f;
}

Result<std::filesystem::path> StagingFiles::createClosed(std::string_view pattern) {
  FV_ASSIGN_OR_RETURN(CreatedFile f, create(pattern));
  if (::close(f.fd) != 0) {
    const int err = errno;
    remove(f.path);
    return Unexpected(PathError("close", f.path, err));
  }
  return f.path;
}

void StagingFiles::remove(const std::filesystem::path& p) {
  ::unlink(p.c_str());
  keep(p);
}

void StagingFiles::keep(const std::filesystem::path& p) { std::erase(made_, p); }

void StagingFiles::removeAll() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::unlink(it->c_str());
  made_.clear();
}

}  // namespace folivant::base
