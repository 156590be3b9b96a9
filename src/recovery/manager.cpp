/*
 * Stores each snapshot as a file named after its id and uses the folder listing as the record of
 * what exists. Sync writes the given set first and then sweeps away the other snapshot files; List
 * reads the files back, filters, sorts and trims them; Discard goes straight to the names of the
 * given ids. These calls share one mutex, so on the same Manager none sees another's half-done
 * work. NewManager comes before them, since it creates the folder that the listings open.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>

#include "base/bytes.h"
#include "base/files.h"
#include "base/fmt.h"
#include "base/mkdir_all.h"
#include "base/rfc3339.h"
#include "base/utf8.h"
#include "recovery/recovery.h"
#include "template/migrate.h"

namespace folivant::recovery {
namespace {

// Sync builds its temporary file pattern from this prefix and NewManager deletes by it; if the two
// differed, leftovers would pile up.
constexpr std::string_view kTempPrefix = ".snapshot-";
constexpr std::string_view kSuffix = ".json";

// The snapshot files of a listing are regular names ending in ".json"; the
// temporary ones begin with ".snapshot-".
struct DirEntry {
  std::string name;
  // A symbolic link counts as false even when it points to a directory, since the link's own type
  // is examined.
  bool is_dir = false;
};

// Sorting by name gives callers a repeatable order. A failure part way through returns an error,
// not a partial list.
base::Result<std::vector<DirEntry>> readDir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return base::PathError("open", dir, errno);
  std::vector<DirEntry> out;
  // readdir returns null both at the end and on failure, and only errno tells them apart. It is
  // cleared before each call, as the work in the loop may have set it.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    // Some file systems do not report the type in the listing, so it is asked for separately; if
    // that fails, the entry counts as a non-directory.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      is_dir = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({std::move(name), is_dir});
    errno = 0;
  }
  // Saved before closedir, which may overwrite errno.
  int err = errno;
  ::closedir(d);
  if (err != 0) return base::PathError("readdirent", dir, err);
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

bool isSnapshotFile(const DirEntry& e) {
  // The size test comes first because the subtraction below would wrap around for names shorter
  // than the suffix.
  return !e.is_dir && e.name.size() >= kSuffix.size() &&
         e.name.compare(e.name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// Removes a file; a missing one is no error.
base::Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return base::PathError("remove", path, errno);
  return base::Ok();
}

base::Status validate(const Snapshot& s) {
  // Trimming only decides whether an id is blank. The id itself is kept as given, so " c " and "c"
  // are different snapshots with different files.
  if (base::TrimSpace(s.ID).empty()) return base::Error("recovery snapshot has no id");
  if (!s.Template || base::TrimSpace(s.Template->ID).empty()) {
    return base::Errorf("recovery snapshot %q has no template id", s.ID);
  }
  return base::Ok();
}

// A file over the limit is proven invalid; every other read failure is not.
struct TooLarge {};

// The whole file when it holds at most `limit` bytes; "file exceeds %d
// bytes" (carrying TooLarge) otherwise.
base::Result<std::string> readFileLimit(const std::string& path, int64_t limit) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return base::PathError("open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return base::PathError("stat", path, err);
  }
  // Tested before the buffer is allocated, so an oversized file is never read. A file of exactly
  // `limit` bytes passes.
  if (st.st_size > limit) {
    ::close(fd);
    return base::MakeTyped(TooLarge{}, base::Sprintf("file exceeds %d bytes", limit));
  }
  // The size is the one seen by fstat. If the file shrinks meanwhile, read returns 0 early and the
  // resize below cuts off the unread zero bytes; bytes appended later are not picked up.
  std::string data(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return base::PathError("read", path, err);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  return data;
}

// Whether the source file was saved at or after the snapshot's time, which
// makes the snapshot stale. Unknown (no path, unreadable file) is false.
bool sourceIsCurrent(const std::string& source_path, base::TimePoint saved) {
  if (source_path.empty()) return false;
  struct stat st {};
  // A source that is gone yields false, so deleting the original file does not cost the user the
  // snapshot.
  if (::stat(source_path.c_str(), &st) != 0) return false;
  auto mtime = base::TimePoint(std::chrono::duration_cast<base::TimePoint::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return mtime >= saved;
}

}  // namespace

Manager::Manager(std::string dir) : dir_(std::move(dir)), now_([] { return std::chrono::system_clock::now(); }) {}

// The hash gives a name of fixed length whatever characters the id holds, slashes included. Sync
// compares this text with paths built from the listing, so both must join folder and name in the
// same way.
std::string Manager::PathFor(std::string_view id) const {
  return dir_ + "/" + base::Sha256Hex(id) + std::string(kSuffix);
}

base::Status Manager::Sync(std::vector<Snapshot>* snapshots) {
  std::lock_guard lock(mu_);
  if (snapshots->size() > kMaxSnapshots) {
    return base::Errorf("recovery snapshot limit exceeded: %d tabs (maximum %d)", snapshots->size(),
                        kMaxSnapshots);
  }
  // Read once for the whole call, so the snapshots of one Sync tie on time and List orders them by
  // id.
  const std::string saved_at = base::FormatRFC3339Nano(now_(), /*utc=*/true);
  std::set<std::string> keep;
  for (Snapshot& s : *snapshots) {
    FV_TRY(validate(s));
    std::string path = PathFor(s.ID);
    // The path stands for the id. Testing it before the write means a second copy cannot overwrite
    // the first.
    if (!keep.insert(path).second) return base::Errorf("duplicate recovery snapshot id %q", s.ID);
    s.SavedAt = saved_at;
    std::string data = SnapshotJSON(s);
    // List deletes files over this same limit, so a larger one would be lost on the next read.
    if (static_cast<int64_t>(data.size()) > kMaxSnapshotBytes) {
      return base::Errorf("recovery snapshot %q exceeds %d MiB", s.ID, kMaxSnapshotMiB);
    }
    base::WriteOptions opts;
    opts.mode = 0600;
    opts.sync = true;
    opts.temp_pattern = std::string(kTempPrefix) + "*";
    if (auto st = base::WriteFileAtomic(path, data, opts); !st) {
      return base::Errorf("write recovery snapshot %q: %w", s.ID, st.error());
    }
  }

  // The new files are in this listing too, and `keep` protects them. With no snapshots given,
  // `keep` is empty and every snapshot file goes.
  auto entries = readDir(dir_);
  if (!entries) return base::Errorf("list recovery snapshots: %w", entries.error());
  for (const DirEntry& e : *entries) {
    if (!isSnapshotFile(e)) continue;
    std::string path = dir_ + "/" + e.name;
    if (keep.contains(path)) continue;
    if (auto st = removeFile(path); !st) {
      return base::Errorf("remove stale recovery snapshot: %w", st.error());
    }
  }
  return base::Ok();
}

base::Result<std::vector<Snapshot>> Manager::List() {
  std::lock_guard lock(mu_);
  auto entries = readDir(dir_);
  if (!entries) return base::Errorf("list recovery snapshots: %w", entries.error());

  // The parsed time is kept for sorting because the text would mislead: "10:00:00+01:00" is
  // earlier than "09:30:00Z" but sorts after it.
  struct Stored {
    Snapshot snapshot;
    base::TimePoint saved;
    std::string path;
  };
  std::vector<Stored> kept;
  for (const DirEntry& e : *entries) {
    if (!isSnapshotFile(e)) continue;
    std::string path = dir_ + "/" + e.name;
    auto data = readFileLimit(path, kMaxSnapshotBytes);
    if (!data) {
      // Too large is proven invalid; any other failure may pass (a busy
      // disk, a file being replaced), so the file is kept for next time.
      if (base::As<TooLarge>(data.error()) != nullptr) (void)removeFile(path);
      continue;
    }
    // The result is ignored: a file that cannot be removed is still left out of the answer and is
    // tried again by the next List.
    auto drop = [&] { (void)removeFile(path); };
    auto snap = ParseSnapshotJSON(*data);
    if (!snap || !validate(*snap)) {
      drop();
      continue;
    }
    auto saved = base::ParseRFC3339(snap->SavedAt);
    if (!saved) {
      drop();
      continue;
    }
    // validate has shown that the template is present, so it may be dereferenced. Migration
    // changes only the copy in memory; the file is not rewritten here.
    if (!tmpl::Migrate(&*snap->Template) || sourceIsCurrent(snap->SourcePath, *saved)) {
      drop();
      continue;
    }
    // `drop` refers to `path`, so it must not be called after this move.
    kept.push_back({std::move(*snap), *saved, std::move(path)});
  }

  std::sort(kept.begin(), kept.end(), [](const Stored& a, const Stored& b) {
    if (a.saved != b.saved) return a.saved > b.saved;
    return a.snapshot.ID < b.snapshot.ID;
  });
  // The list is already sorted newest first, so the entries from index 50 on are the oldest. With
  // 51 files, only the one at index 50 is deleted.
  if (kept.size() > kMaxSnapshots) {
    for (std::size_t i = kMaxSnapshots; i < kept.size(); ++i) (void)removeFile(kept[i].path);
    kept.resize(kMaxSnapshots);
  }
  std::vector<Snapshot> out;
  out.reserve(kept.size());
  for (Stored& s : kept) out.push_back(std::move(s.snapshot));
  return out;
}

base::Status Manager::Discard(const std::vector<std::string>& ids) {
  std::lock_guard lock(mu_);
  for (const std::string& id : ids) {
    // Sync refuses blank ids, so it has stored no file for one.
    if (base::TrimSpace(id).empty()) continue;
    if (auto st = removeFile(PathFor(id)); !st) {
      return base::Errorf("discard recovery snapshot %q: %w", id, st.error());
    }
  }
  return base::Ok();
}

base::Result<std::unique_ptr<Manager>> NewManager(std::string_view data_dir) {
  std::string dir = (std::filesystem::path(data_dir) / "recovery").string();
  if (auto st = base::MkdirAll(dir, 0700); !st) {
    return base::Errorf("create recovery directory: %w", st.error());
  }
  auto entries = readDir(dir);
  if (!entries) return base::Errorf("inspect recovery directory: %w", entries.error());
  for (const DirEntry& e : *entries) {
    // A temporary file of a write still in progress matches as well, so call NewManager before
    // another Manager writes to the folder. A failed removal does not stop the start.
    if (!e.is_dir && e.name.starts_with(kTempPrefix)) (void)::unlink((dir + "/" + e.name).c_str());
  }
  return std::make_unique<Manager>(std::move(dir));
}

}  // namespace folivant::recovery
