// The font index's parts, shared by its files and kept from other modules:
// the reading of a font file's names (face_names.cpp), the on-disk cache
// (index_cache.cpp), the folder walk (folder_walk.cpp) and the index itself
// with its lock (index.cpp).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fontpkg/index.h"

namespace folivant::platform::os {
class FileBatch;
}

namespace folivant::fontpkg::internal {

// ---- file names and states (folder_walk.cpp) ----------------------------------

// What a file name's extension makes of it: no font, a font file the walk
// collects, or one whose name tables are also read.
enum class fontKind { none, font, names };
fontKind kindOfFileName(std::string_view name);

// What identifies a file's state for the cache.
struct fileStamp {
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const fileStamp&) const = default;
};
int64_t mtimeOf(const struct stat& st);
// The state of `name` (followed if a link) in the folder open as `dir`, or
// of the path `name` when `dir` is AT_FDCWD.
std::optional<fileStamp> stampOf(int dir, const char* name);

// The real time, in nanoseconds.
int64_t realTimeNs();
// The variable `name` when it holds an absolute path, else null.
const char* absoluteEnv(const char* name);

// The folder whose files are being visited, kept open so that each file is
// reached by its name alone: a lookup by full path walks every component of
// the folder's path again, file after file.
class folderHandle {
 public:
  folderHandle() = default;
  folderHandle(const folderHandle&) = delete;
  folderHandle& operator=(const folderHandle&) = delete;
  ~folderHandle() { release(); }
  // The descriptor of `dir` for openat and fstatat and `name` itself, or
  // AT_FDCWD and `path` when the folder cannot be opened.
  int At(const std::string& dir, const std::string& name, const std::string& path, const char*& arg);

 private:
  void release();
  const std::string* dir_ = nullptr;
  int fd_ = -1;
};

// Folders kept open together (the files of one batch may lie in several),
// each reached as folderHandle reaches one, until Clear.
class folderHandles {
 public:
  folderHandles() = default;
  folderHandles(const folderHandles&) = delete;
  folderHandles& operator=(const folderHandles&) = delete;
  ~folderHandles() { Clear(); }
  int At(const std::string& dir, const std::string& name, const std::string& path, const char*& arg);
  void Clear();

 private:
  std::vector<std::pair<const std::string*, int>> open_;
};

// ---- coverage (coverage.cpp) --------------------------------------------------

// One shared coverage for equal ones: the faces of a family, and many files,
// map the same characters.
class coverageInterner {
 public:
  std::shared_ptr<const CharCoverage> Intern(std::shared_ptr<const CharCoverage> c);

 private:
  std::map<uint64_t, std::vector<std::shared_ptr<const CharCoverage>>> known_;
};

// ---- reading a font file's names (face_names.cpp) ------------------------------

// A font file's faces and the state they were read in (none when the state
// could not be taken).
struct fileRead {
  std::vector<FaceNames> faces;
  std::optional<fileStamp> stamp;
  bool special = false;  // a FIFO, device or socket: skipped unread
};

// A file for nameReader::ReadBatch: its name in the folder open as `dir`
// (or a path when `dir` is AT_FDCWD) and where its faces go.
struct fileJob {
  int dir = AT_FDCWD;
  const char* name = nullptr;
  fileRead* out = nullptr;
};

// Reads the faces of font files, keeping its buffers from file to file.
// One thread at a time.
class nameReader {
 public:
  nameReader();
  ~nameReader();
  nameReader(const nameReader&) = delete;
  nameReader& operator=(const nameReader&) = delete;
  // The file `name` in the folder open as `dir` (a path when `dir` is
  // AT_FDCWD), one system call at a time.
  fileRead Read(int dir, const char* name);
  // What Read gives, for many files at once: the opens, reads and closes
  // go through `batch` (the state of each file is taken by fstat, which a
  // ring would hand to a worker thread).
  void ReadBatch(platform::os::FileBatch& batch, std::span<const fileJob> jobs);

 private:
  struct buffers;
  std::unique_ptr<buffers> one_;
  std::vector<buffers> many_;
};

// ---- the on-disk cache (index_cache.cpp) ----------------------------------------

// A folder younger than this at the listing may still change within its
// time stamp's granularity, so its listing is not trusted later.
constexpr int64_t kSettleNs = 2000000000;
// A cache listed longer ago than this (a day) is checked whole: every
// folder listed and every file's size and time compared.
constexpr int64_t kFullCheckNs = int64_t{86400} * 1000000000;

struct cachedEntry {
  std::string name;
  char kind = 'n';  // 'd', 'w', 'f' or 'n' as in the file
  fileStamp stamp;
  std::vector<FaceNames> faces;
};
struct cachedDir {
  int64_t mtime_ns = 0;
  std::vector<cachedEntry> entries;
};
struct indexCache {
  int64_t listed_ns = 0;
  std::map<std::string, cachedDir, std::less<>> dirs;
};

// The cache as read, and whether it must be written anew although nothing
// else changed (it was there but not trusted). A cache in a symbolic-linked
// folder is neither read nor written: writing would follow the link.
struct cacheRead {
  indexCache cache;
  bool rewrite = false;
  bool writable = true;
};
cacheRead readCache(const std::filesystem::path& file);
// Writes the cache by replacement; a failure only costs the next process a
// full read, so it is not reported.
void writeCache(const std::filesystem::path& file, const indexCache& cache);

// A folder's subfolders and font files as the cache lists them, sorted by
// name (symbolic links are not followed into folders, so the walk cannot
// loop); nullopt when the folder cannot be listed (folder_walk.cpp).
std::optional<std::vector<cachedEntry>> listDir(const std::string& dir);

}  // namespace folivant::fontpkg::internal

namespace folivant::fontpkg {

// The folders as the walk listed them, with the cache as read, kept from
// the walk until the faces are read.
struct FontIndex::scanState {
  using cachedDir = internal::cachedDir;
  using cachedEntry = internal::cachedEntry;
  // A name-table font file the walk found, in walk order.
  struct nameFile {
    std::size_t file = 0;      // its place in fontFiles_
    cachedDir* dir = nullptr;  // its folder in `next`
    const std::string* dirPath = nullptr;  // that folder's path (its key there)
    std::size_t entry = 0;
    bool trusted = false;                // its folder's listing came from the cache
    const cachedEntry* old = nullptr;    // the cache's entry for it, if any
  };
  internal::indexCache old;   // the cache as read
  internal::indexCache next;  // the folders as listed now: the cache to write
  std::vector<nameFile> files;
  std::size_t oldDirsSeen = 0;
  bool changed = false;
  bool verifyAll = false;     // every folder listed, every file's state checked
  bool cacheWritable = true;  // false for a cache in a symbolic-linked folder

  // The places in `files` of the files whose faces must be read: new or
  // changed since the cache; a file unchanged takes its cached faces
  // (index.cpp).
  std::vector<std::size_t> ToRead(const std::vector<std::string>& fontFiles);
  // The faces of those files, read from the files.
  std::vector<internal::fileRead> Read(const std::vector<std::size_t>& toRead, const std::vector<std::string>& fontFiles);
};

}  // namespace folivant::fontpkg
