// The folder walk of the font index: the default font folders, which file
// names are fonts, the folders' listings (from the cache where a folder's
// time is unchanged) and the folders kept open while their files are
// visited.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>

#include "fontpkg/index.h"
#include "fontpkg/index_p.h"

namespace folivant::fontpkg {

namespace fs = std::filesystem;

namespace internal {

namespace {

bool inSet(std::string_view ext, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), ext) != set.end();
}

// The kinds of file the walk collects, and those whose name tables are read.
bool isFontExtension(std::string_view lower_ext) {
  return inSet(lower_ext, {".ttf", ".otf", ".ttc", ".otc", ".woff", ".woff2"});
}
bool isNameExtension(std::string_view lower_ext) {
  return inSet(lower_ext, {".ttf", ".otf", ".ttc", ".otc"});
}

}  // namespace

// ASCII folding suffices, so no lower-case extension is built: the only
// other letters that fold to ASCII (the Kelvin sign, dotted capital I) fold
// to letters no font extension has.
fontKind kindOfFileName(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return fontKind::none;
  const std::string_view ext = name.substr(dot);
  if (ext.size() < 4 || ext.size() > 6) return fontKind::none;
  std::array<char, 6> lower{};
  for (std::size_t i = 0; i < ext.size(); ++i) {
    const char c = ext[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view l(lower.data(), ext.size());
  if (isNameExtension(l)) return fontKind::names;
  return isFontExtension(l) ? fontKind::font : fontKind::none;
}

int64_t mtimeOf(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The state of `name` (followed if a link) in the folder open as `dir`, or
// of the path `name` when `dir` is AT_FDCWD.
std::optional<fileStamp> stampOf(int dir, const char* name) {
  struct stat st {};
  if (::fstatat(dir, name, &st, 0) != 0) return std::nullopt;
  return fileStamp{static_cast<uint64_t>(st.st_size), mtimeOf(st)};
}

int64_t realTimeNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int folderHandle::At(const std::string& dir, const std::string& name, const std::string& path, const char*& arg) {
  if (&dir != dir_) {
    release();
    dir_ = &dir;
    fd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  arg = fd_ >= 0 ? name.c_str() : path.c_str();
  return fd_ >= 0 ? fd_ : AT_FDCWD;
}

void folderHandle::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int folderHandles::At(const std::string& dir, const std::string& name, const std::string& path, const char*& arg) {
  auto d = std::find_if(open_.begin(), open_.end(), [&](const auto& x) { return x.first == &dir; });
  if (d == open_.end()) d = open_.insert(open_.end(), {&dir, ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)});
  const bool inDir = d->second >= 0;
  arg = inDir ? name.c_str() : path.c_str();
  return inDir ? d->second : AT_FDCWD;
}

void folderHandles::Clear() {
  for (const auto& [dir, fd] : open_) {
    if (fd >= 0) ::close(fd);
  }
  open_.clear();
}

std::optional<std::vector<cachedEntry>> listDir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<cachedEntry> out;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      is_dir = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    char kind = 'd';
    if (!is_dir) {
      const fontKind k = kindOfFileName(name);
      if (k == fontKind::none) continue;
      kind = k == fontKind::names ? 'n' : 'w';
    }
    out.push_back({std::string(name), kind, {}, {}});
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const cachedEntry& a, const cachedEntry& b) { return a.name < b.name; });
  return out;
}

const char* absoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0' || !fs::path(v).is_absolute()) return nullptr;
  return v;
}

}  // namespace internal

using namespace internal;

std::vector<fs::path> DefaultFontDirs() {
  if (const char* named = std::getenv(kFontDirsEnv); named != nullptr && *named != '\0') {
    std::vector<fs::path> dirs;
    std::string_view rest = named;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const fs::path dir(rest.substr(0, colon));
      if (dir.is_absolute()) dirs.push_back(dir);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return dirs;
  }
  std::vector<fs::path> dirs = {"/usr/share/fonts", "/usr/local/share/fonts"};
  const char* home = absoluteEnv("HOME");
  if (const char* data = absoluteEnv("XDG_DATA_HOME")) {
    dirs.push_back(fs::path(data) / "fonts");
  } else if (home != nullptr) {
    dirs.push_back(fs::path(home) / ".local" / "share" / "fonts");
  }
  if (home != nullptr) dirs.push_back(fs::path(home) / ".fonts");
  return dirs;
}

void FontIndex::scanFolders() {
  initFontPaths();
  fontFiles_.clear();
  scan_ = std::make_unique<scanState>();
  scanState& s = *scan_;
  if (!cacheFile_.empty()) {
    cacheRead c = readCache(cacheFile_);
    s.old = std::move(c.cache);
    s.changed = c.rewrite;
    s.cacheWritable = c.writable;
  }
  s.next.listed_ns = realTimeNs();
  // Once a day every folder is listed and every file checked again: a font
  // rewritten in place in a folder whose time has not moved is seen then.
  // So they are when the cache says it was listed later than now (a clock
  // set back, or a cache this clock did not date): its times then say
  // nothing about what has settled since, and a listing trusted on them
  // would hand out faces of files no longer there.
  s.verifyAll = verifyAll_ || (s.old.listed_ns != 0 && (s.next.listed_ns - s.old.listed_ns > kFullCheckNs ||
                                                         s.old.listed_ns > s.next.listed_ns));
  if (s.verifyAll && !s.old.dirs.empty()) s.changed = true;

  // Visits a folder's files in lexical order, entering a subfolder where its
  // name sorts. Unreadable folders are skipped.
  auto scanDir = [&](auto& self, const std::string& dir) -> void {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    auto [slot, first] = s.next.dirs.try_emplace(dir);
    cachedDir& rec = slot->second;
    const auto old = s.old.dirs.find(dir);
    const cachedDir* oldDir = old == s.old.dirs.end() ? nullptr : &old->second;
    const int64_t mtime = mtimeOf(st);
    const bool settled = oldDir != nullptr && oldDir->mtime_ns + kSettleNs < s.old.listed_ns;
    const bool trusted = !s.verifyAll && settled && oldDir->mtime_ns == mtime;
    if (first) {
      rec.mtime_ns = mtime;
      if (oldDir != nullptr) ++s.oldDirsSeen;
      if (trusted) {
        rec.entries = std::move(old->second.entries);
      } else {
        auto listing = listDir(dir);
        if (!listing) {
          s.next.dirs.erase(slot);
          s.changed = true;
          return;
        }
        rec.entries = std::move(*listing);
        // A listing newly settled is written down so that it is trusted next time.
        bool same = oldDir != nullptr && oldDir->mtime_ns == mtime && settled == (mtime + kSettleNs < s.next.listed_ns) &&
                    oldDir->entries.size() == rec.entries.size();
        for (std::size_t i = 0; same && i < rec.entries.size(); ++i) {
          const cachedEntry &a = rec.entries[i], &b = oldDir->entries[i];
          same = a.name == b.name && (a.kind == 'd') == (b.kind == 'd') && (a.kind == 'w') == (b.kind == 'w');
        }
        if (!same) s.changed = true;
      }
    }
    // The entries are not changed while the walk is inside this folder.
    const std::string prefix = dir.ends_with('/') ? dir : dir + '/';
    std::size_t o = 0;
    for (std::size_t i = 0; i < rec.entries.size(); ++i) {
      const cachedEntry& e = rec.entries[i];
      std::string path = prefix + e.name;
      if (e.kind == 'd') {
        self(self, path);
        continue;
      }
      fontFiles_.push_back(std::move(path));
      if (e.kind == 'w') continue;
      const cachedEntry* before = trusted ? &e : nullptr;
      if (!trusted && oldDir != nullptr) {
        while (o < oldDir->entries.size() && oldDir->entries[o].name < e.name) ++o;
        if (o < oldDir->entries.size() && oldDir->entries[o].name == e.name) before = &oldDir->entries[o];
      }
      s.files.push_back({fontFiles_.size() - 1, &rec, &slot->first, i, trusted, before});
    }
  };
  for (const fs::path& dir : fontDirs_) {
    if (!dir.empty()) scanDir(scanDir, dir.string());
  }
  if (s.oldDirsSeen != s.old.dirs.size()) s.changed = true;
}

}  // namespace folivant::fontpkg
