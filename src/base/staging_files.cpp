#include "base/staging_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

namespace folivant::base {
namespace {

// Every file staged and not yet kept or removed, by any object.
struct Registry {
  std::mutex mu;
  std::multiset<std::filesystem::path> paths;
  std::multiset<std::filesystem::path> folders;
  bool abandoned = false;
  // Staged files being renamed into place, with their targets.
  std::map<std::filesystem::path, std::filesystem::path> publishing;
  bool notePublished = false;
  std::vector<std::filesystem::path> published;
};

Registry& registry() {
  // Never destroyed: a thread still staging while the process exits must
  // not find it gone.
  static Registry* r = new Registry;
  return *r;
}

void forget(const std::filesystem::path& p) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  if (auto it = r.paths.find(p); it != r.paths.end()) r.paths.erase(it);
}

}  // namespace

StagingFiles::StagingFiles(std::filesystem::path dir) : dir_(std::move(dir)) {
  if (dir_.empty()) dir_ = ".";
}

StagingFiles::~StagingFiles() { removeAll(); }

Result<CreatedFile> StagingFiles::create(std::string_view pattern) {
  const Error givingUp("the process is giving up: no new staging files");
  Registry& r = registry();
  {
    std::lock_guard lock(r.mu);
    if (r.abandoned) return Unexpected(givingUp);
  }
  // Made without the lock: a creation stuck on a stalled folder must not
  // hold up a process giving up on it.
  FV_ASSIGN_OR_RETURN(CreatedFile f, CreateExclusive(dir_, pattern));
  {
    std::lock_guard lock(r.mu);
    if (r.abandoned) {
      ::close(f.fd);
      ::unlink(f.path.c_str());
      return Unexpected(givingUp);
    }
    r.paths.insert(f.path);
  }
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

void StagingFiles::keep(const std::filesystem::path& p) {
  if (std::erase(made_, p) > 0) forget(p);
}

void StagingFiles::removeAll() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    ::unlink(it->c_str());
    forget(*it);
  }
  made_.clear();
}

void RegisterStagingFolder(const std::filesystem::path& dir) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.folders.insert(dir);
}

void UnregisterStagingFolder(const std::filesystem::path& dir) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  if (auto it = r.folders.find(dir); it != r.folders.end()) r.folders.erase(it);
}

std::size_t AbandonStagedFiles() {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.abandoned = true;
  std::size_t removed = 0;
  for (const auto& p : r.paths) {
    if (::unlink(p.c_str()) == 0) {
      ++removed;
    } else if (errno == ENOENT) {
      // Renamed into place just before: complete, and there to stay.
      if (auto it = r.publishing.find(p); it != r.publishing.end() && r.notePublished) {
        r.published.push_back(it->second);
      }
    }
  }
  r.publishing.clear();
  r.paths.clear();
  for (const auto& dir : r.folders) {
    // Moved aside first: a worker still putting a file in by name (a
    // rename racing this give-up) then fails, where it could otherwise
    // land after the folder was listed and keep it from being removed.
    std::filesystem::path gone = dir;
    gone += ".abandoned";
    if (::rename(dir.c_str(), gone.c_str()) != 0) gone = dir;
    std::error_code ec;
    std::filesystem::remove_all(gone, ec);
  }
  r.folders.clear();
  return removed;
}

Status PublishStaged(const std::filesystem::path& staged, const std::filesystem::path& target) {
  Registry& r = registry();
  {
    std::lock_guard lock(r.mu);
    if (r.abandoned) {
      ::unlink(staged.c_str());
      return Unexpected(Errorf("the process is giving up: %s not written", target.string()));
    }
    r.publishing[staged] = target;
  }
  const int rc = ::rename(staged.c_str(), target.c_str());
  const int err = errno;
  std::lock_guard lock(r.mu);
  const bool decided = r.publishing.erase(staged) == 0;  // a give-up ran meanwhile and noted it
  if (rc != 0) return Unexpected(PathError("rename", target, err));
  if (auto it = r.paths.find(staged); it != r.paths.end()) r.paths.erase(it);
  if (r.notePublished && !decided) r.published.push_back(target);
  return Ok();
}

void NotePublishedFiles() {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.notePublished = true;
}

std::vector<std::filesystem::path> PublishedFiles() {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  return r.published;
}

}  // namespace folivant::base
