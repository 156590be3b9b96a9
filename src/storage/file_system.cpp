/*
 * Reads, writes and lists files below one base folder, which is made absolute when the object is
 * created. Paths given to the methods are first checked against that folder by resolve, and a
 * rejected path ends the call before the disk is touched. Writing and folder creation then pass
 * the base folder on to the safepath calls that do the work. Copying and the JSON methods are
 * built on ReadFile and WriteFile, so they follow the same path rules.
 */
#include "storage/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>

#include "base/files.h"
#include "base/json_value.h"
#include "base/mkdir_all.h"
#include "base/value_json.h"
#include "safepath/safepath.h"

namespace folivant::storage {
namespace {

namespace fs = std::filesystem;

// Folder entries split by kind; a missing folder has none.
struct Entries {
  // Everything that is not a folder, symbolic links included, even those that point to a folder.
  std::vector<std::string> files;
  std::vector<std::string> dirs;
};

// Lists one level only and gives names, not paths.
base::Result<Entries> readDir(const std::string& dir) {
  Entries out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    if (errno == ENOENT) return out;
    return base::PathError("open", dir, errno);
  }
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // has to be zero beforehand.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    // Some file systems do not report the type. The lookup does not follow links, so a link to a
    // folder lands among the files, as it does when the type is reported.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    (type == DT_DIR ? out.dirs : out.files).push_back(std::move(name));
    errno = 0;
  }
  // Saved at once because closedir may change errno.
  int err = errno;
  ::closedir(d);
  if (err != 0) return base::PathError("readdirent", dir, err);
  // readdir promises no order; sorting by byte makes the result repeatable.
  std::sort(out.files.begin(), out.files.end());
  std::sort(out.dirs.begin(), out.dirs.end());
  return out;
}

// A value JSON can hold: no NaN or infinity anywhere.
base::Status checkEncodable(const base::Value& v) {
  switch (v.kind()) {
    case base::Value::Kind::Float:
      if (!std::isfinite(v.AsFloat())) {
        return base::Errorf("json: unsupported value: %v", v.AsFloat());
      }
      return base::Ok();
    case base::Value::Kind::List:
      // Recurses into nested values and stops at the first one that fails.
      for (const auto& item : v.AsList()) FV_TRY(checkEncodable(item));
      return base::Ok();
    case base::Value::Kind::Map:
      for (const auto& [key, item] : v.AsMap()) FV_TRY(checkEncodable(item));
      return base::Ok();
    default:
      return base::Ok();
  }
}

}  // namespace

base::Result<FileSystem> NewFileSystem(std::string_view base_dir) {
  // Reports an empty path the way mkdir would, as a missing entry.
  if (base_dir.empty()) {
    return base::Errorf("failed to create base directory: %w",
                        base::PathError("mkdir", "", ENOENT));
  }
  if (auto st = base::MkdirAll(fs::path(base_dir), 0755); !st) {
    return base::Errorf("failed to create base directory: %w", st.error());
  }
  std::error_code ec;
  // Fixes a relative folder against the current directory once, so a later change of directory
  // does not move the store. The error code form returns a failure instead of throwing.
  fs::path abs = fs::absolute(fs::path(base_dir), ec);
  if (ec) {
    return base::Errorf("failed to resolve base directory: %w",
                        base::PathError("getwd", base_dir, ec.value()));
  }
  return FileSystem(safepath::Clean(abs.string()));
}

base::Result<std::string> FileSystem::resolve(std::string_view path) const {
  return safepath::Validate(baseDir_, path);
}

// Creates missing parent folders, then replaces the whole content. The write goes directly into
// the target, so an error after the open can leave it partly written.
base::Status FileSystem::WriteFile(std::string_view path, std::string_view data) const {
  FV_ASSIGN_OR_RETURN(std::string full, resolve(path));
  std::string dir = fs::path(full).parent_path().string();
  safepath::BeneathOptions opts;
  opts.dir_mode = 0755;
  if (auto made = safepath::MkdirAllBeneath(baseDir_, dir, opts); !made) {
    return base::Errorf("failed to create directory: %w", made.error());
  }
  // A new file gets exactly 0644; an existing one is truncated in place and
  // keeps the mode it has.
  auto fd = safepath::OpenFileBeneath(baseDir_, full, O_WRONLY | O_CREAT | O_EXCL, 0644);
  // Only an existing file leads to the second open; other errors are returned below. That open has
  // no O_CREAT, so it fails if the file has disappeared in the meantime.
  if (!fd && base::Is(fd.error(), base::ErrExist)) {
    fd = safepath::OpenFileBeneath(baseDir_, full, O_WRONLY | O_TRUNC);
  }
  if (!fd) return fd.error();
  auto written = base::WriteAll(*fd, data);
  // The descriptor is closed in every case, but a close error is reported only if the write
  // succeeded, so the first cause is kept.
  if (::close(*fd) != 0 && written) return base::PathError("close", full, errno);
  return written;
}

base::Result<std::string> FileSystem::ReadFile(std::string_view path) const {
  FV_ASSIGN_OR_RETURN(std::string full, resolve(path));
  return base::ReadFile(full);
}

// Also removes an empty folder, as the C library's remove does; a folder with content gives an
// error.
base::Status FileSystem::DeleteFile(std::string_view path) const {
  FV_ASSIGN_OR_RETURN(std::string full, resolve(path));
  if (::remove(full.c_str()) != 0) return base::PathError("remove", full, errno);
  return base::Ok();
}

// True for folders too. A rejected path, a link to nothing and a failed lookup all give false.
bool FileSystem::FileExists(std::string_view path) const {
  auto full = resolve(path);
  if (!full) return false;
  struct stat st {};
  return ::stat(full->c_str(), &st) == 0;
}

// A folder that does not exist gives an empty list, not an error.
base::Result<std::vector<std::string>> FileSystem::ListFiles(std::string_view folder) const {
  FV_ASSIGN_OR_RETURN(std::string full, resolve(folder));
  FV_ASSIGN_OR_RETURN(Entries entries, readDir(full));
  return std::move(entries.files);
}

base::Result<std::vector<std::string>> FileSystem::ListDirs(std::string_view folder) const {
  FV_ASSIGN_OR_RETURN(std::string full, resolve(folder));
  FV_ASSIGN_OR_RETURN(Entries entries, readDir(full));
  return std::move(entries.dirs);
}

base::Status FileSystem::CreateDir(std::string_view path) const {
  FV_ASSIGN_OR_RETURN(std::string full, resolve(path));
  safepath::BeneathOptions opts;
  opts.dir_mode = 0755;
  FV_ASSIGN_OR_RETURN([[maybe_unused]] std::string made,
                      safepath::MkdirAllBeneath(baseDir_, full, opts));
  return base::Ok();
}

// The source is held in memory in full before the target is opened, so copying a file onto itself
// keeps its content. The source's mode is not carried over.
base::Status FileSystem::CopyFile(std::string_view source, std::string_view target) const {
  FV_ASSIGN_OR_RETURN(std::string data, ReadFile(source));
  return WriteFile(target, data);
}

// An empty string means the path was rejected. The file need not exist.
std::string FileSystem::GetFullPath(std::string_view path) const {
  auto full = resolve(path);
  return full ? *full : std::string();
}

base::Status FileSystem::WriteJSON(std::string_view path, const base::Value& value) const {
  // Checked before the target is opened, so a value that cannot be encoded leaves an existing file
  // as it was.
  if (auto ok = checkEncodable(value); !ok) {
    return base::Errorf("failed to marshal JSON: %w", ok.error());
  }
  return WriteFile(path, base::JsonIndent(base::JsonFromValue(value)));
}

// A failure to read, parse or convert is returned as it is, without added context.
base::Result<base::Value> FileSystem::ReadJSON(std::string_view path) const {
  FV_ASSIGN_OR_RETURN(std::string data, ReadFile(path));
  FV_ASSIGN_OR_RETURN(base::Json doc,
                      base::ParseJson(data, std::numeric_limits<std::size_t>::max()));
  return base::ValueFromJson(doc);
}

}  // namespace folivant::storage
