#include "fontpkg/index.h"

#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <optional>
#include <set>
#include <shared_mutex>
#include <thread>

#include "base/bytes.h"
#include "fontpkg/builtin.h"
#include "fontpkg/normalize.h"
#include "platform/font/sfnt_reader.h"

namespace folivant::fontpkg {

namespace {

namespace fs = std::filesystem;
namespace pf = platform::font;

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

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The extension of a file name from its last ".", lower-cased ("" if none).
std::string lowerExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : base::ToLower(name.substr(dot));
}

// One face alias: a name as published, its family and its rank.
struct fontAlias {
  std::string name;
  std::string family;
  int priority = 0;
};

struct fontNames {
  std::string path;
  std::vector<std::string> families;
  std::vector<fontAlias> aliases;
};

// Reads a whole file of at most kMaxIndexedFontFileSize bytes into `buf`
// (reused between files). False when it cannot be read or is too large.
bool readInto(const std::string& path, std::string& buf) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<uint64_t>(st.st_size) <= kMaxIndexedFontFileSize;
  if (ok) {
    buf.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < buf.size()) {
      const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ok = got == buf.size();
  }
  ::close(fd);
  return ok;
}

std::string nameOrEmpty(const pf::SfntFace& face, uint16_t id) {
  auto n = face.Name(id);
  return n ? std::move(*n) : std::string();
}

fontNames fontFileNames(const std::string& path, std::string& buf) {
  fontNames out;
  out.path = path;
  if (!readInto(path, buf)) return out;
  auto coll = pf::SfntCollection::Parse(buf);
  if (!coll) return out;
  for (int i = 0; i < coll->NumFaces(); ++i) {
    auto face = coll->OpenFace(i);
    if (!face) continue;
    std::string family = nameOrEmpty(*face, pf::kNameTypographicFamily);
    if (family.empty()) family = nameOrEmpty(*face, pf::kNameFamily);
    if (family.empty()) continue;
    std::string subfamily = nameOrEmpty(*face, pf::kNameTypographicSubfamily);
    if (subfamily.empty()) subfamily = nameOrEmpty(*face, pf::kNameSubfamily);
    out.families.push_back(family);
    const int p = familyFacePriority(subfamily);
    out.aliases.push_back({family, family, p});
    if (!subfamily.empty() && asciiLower(subfamily) != "regular") {
      out.aliases.push_back({family + " " + subfamily, family, p});
    }
    if (std::string full = nameOrEmpty(*face, pf::kNameFullName); !full.empty()) {
      out.aliases.push_back({std::move(full), family, p});
    }
    if (std::string ps = nameOrEmpty(*face, pf::kNamePostScript); !ps.empty()) {
      out.aliases.push_back({std::move(ps), family, p});
    }
  }
  return out;
}

// Lists a folder's entries sorted by name; each with whether it is a folder
// (symbolic links are not followed into folders, so the walk cannot loop).
struct dirEntry {
  std::string name;
  bool is_dir = false;
};
std::optional<std::vector<dirEntry>> listDir(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<dirEntry> out;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      is_dir = ::lstat((dir / name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({std::string(name), is_dir});
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const dirEntry& a, const dirEntry& b) { return a.name < b.name; });
  return out;
}

// Visits the files of a tree in lexical order within each folder, entering a
// subfolder where its name sorts. Unreadable folders are skipped.
template <class F>
void walk(const fs::path& dir, F&& visit) {
  auto entries = listDir(dir);
  if (!entries) return;
  for (const dirEntry& e : *entries) {
    if (e.is_dir) {
      walk(dir / e.name, visit);
    } else {
      visit(dir / e.name, e.name);
    }
  }
}

// A small bounded blocking queue: the result channel of the name readers.
template <class T>
class boundedQueue {
 public:
  explicit boundedQueue(std::size_t cap) : cap_(cap) {}
  void Push(T v) {
    std::unique_lock lock(mu_);
    notFull_.wait(lock, [&] { return q_.size() < cap_; });
    q_.push_back(std::move(v));
    notEmpty_.notify_one();
  }
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    notEmpty_.notify_all();
  }
  std::optional<T> Pop() {
    std::unique_lock lock(mu_);
    notEmpty_.wait(lock, [&] { return !q_.empty() || closed_; });
    if (q_.empty()) return std::nullopt;
    T v = std::move(q_.front());
    q_.pop_front();
    notFull_.notify_one();
    return v;
  }

 private:
  std::mutex mu_;
  std::condition_variable notFull_, notEmpty_;
  std::deque<T> q_;
  std::size_t cap_;
  bool closed_ = false;
};

const char* absoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0' || !fs::path(v).is_absolute()) return nullptr;
  return v;
}

}  // namespace

class FontIndex::rwLock {
 public:
  rwLock() {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&lock_, &attr);
    pthread_rwlockattr_destroy(&attr);
  }
  ~rwLock() { pthread_rwlock_destroy(&lock_); }
  rwLock(const rwLock&) = delete;
  rwLock& operator=(const rwLock&) = delete;

  // The names std::shared_lock and std::unique_lock use.
  void lock_shared() { pthread_rwlock_rdlock(&lock_); }
  void unlock_shared() { pthread_rwlock_unlock(&lock_); }
  void lock() { pthread_rwlock_wrlock(&lock_); }
  void unlock() { pthread_rwlock_unlock(&lock_); }

 private:
  pthread_rwlock_t lock_;
};

std::vector<fs::path> DefaultFontDirs() {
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

int familyFacePriority(std::string_view subfamily) {
  const std::string s = base::ToLower(base::TrimSpace(subfamily));
  auto has = [&](std::string_view part) { return s.find(part) != std::string::npos; };
  int rank = 4;
  if (s.empty() || s == "regular" || s == "roman") {
    rank = 0;
  } else if (has("book")) {
    rank = 1;
  } else if (has("medium")) {
    rank = 2;
  } else if (has("light")) {
    rank = 3;
  } else if (has("bold")) {
    rank = 6;
  } else if (has("black") || has("heavy")) {
    rank = 8;
  }
  if (has("italic") || has("oblique")) rank += 10;
  return rank;
}

FontIndex::FontIndex() : indexMu_(std::make_unique<rwLock>()) {}

FontIndex::FontIndex(std::vector<fs::path> dirs)
    : indexMu_(std::make_unique<rwLock>()), dirsGiven_(true), fontDirs_(std::move(dirs)) {}

FontIndex::~FontIndex() = default;

void FontIndex::initFontPaths() {
  std::call_once(fontDirsOnce_, [this] {
    if (!dirsGiven_) fontDirs_ = DefaultFontDirs();
  });
}

void FontIndex::buildFileIndex() {
  initFontPaths();
  fileIndex_.clear();
  fontFiles_.clear();
  for (const fs::path& dir : fontDirs_) {
    if (dir.empty()) continue;
    walk(dir, [this](const fs::path& path, const std::string& name) {
      if (!isFontExtension(lowerExtension(name))) return;
      fontFiles_.push_back(path.string());
      const std::string key = NormalizeName(std::string_view(name).substr(0, name.rfind('.')));
      if (!key.empty()) fileIndex_.try_emplace(key, path.string());
    });
  }
}

void FontIndex::ensureFileIndex() {
  fileIndexOnce_.Call([this] { buildFileIndex(); });
}

void FontIndex::ensureNameIndex() {
  nameIndexOnce_.Call([this] { buildNameIndex(); });
}

void FontIndex::buildNameIndex() {
  ensureFileIndex();
  nameIndex_.clear();
  nameFamilies_.clear();
  std::map<std::string, int, std::less<>> priorities;
  std::set<std::string> families;

  std::vector<const std::string*> paths;
  for (const std::string& p : fontFiles_) {
    const auto slash = p.find_last_of("/\\");
    const auto base_name = std::string_view(p).substr(slash == std::string::npos ? 0 : slash + 1);
    if (isNameExtension(lowerExtension(base_name))) paths.push_back(&p);
  }

  // Workers take paths in turn and send their results through a queue that
  // holds 64; only this thread writes the index tables.
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const unsigned workers = std::min(hw, kMaxIndexWorkers);
  boundedQueue<fontNames> results(64);
  std::atomic<std::size_t> next{0};
  std::atomic<unsigned> running{workers};
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      std::string buf;
      for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) {
        results.Push(fontFileNames(*paths[i], buf));
      }
      if (running.fetch_sub(1) == 1) results.Close();
    });
  }
  while (auto r = results.Pop()) {
    for (const std::string& f : r->families) families.insert(f);
    for (const fontAlias& a : r->aliases) {
      std::string key = NormalizeName(a.name);
      if (key.empty()) continue;
      auto it = nameIndex_.find(key);
      if (it == nameIndex_.end()) {
        priorities[key] = a.priority;
        nameFamilies_[key] = a.family;
        nameIndex_.emplace(std::move(key), r->path);
        continue;
      }
      int& prio = priorities[key];
      if (a.priority < prio || (a.priority == prio && r->path < it->second)) {
        it->second = r->path;
        nameFamilies_[key] = a.family;
        prio = a.priority;
      }
    }
  }
  for (std::thread& t : threads) t.join();
  systemFamilies_.assign(families.begin(), families.end());  // std::set: byte-wise order
}

base::Result<std::string> FontIndex::FindFile(std::string_view name) {
  std::shared_lock lock(*indexMu_);
  const std::string key = NormalizeName(name);
  if (key.empty()) return base::Errorf("font file not found: %s", name);
  if (auto builtin = bundledFontFile(key)) return std::move(*builtin);
  ensureFileIndex();
  if (auto it = fileIndex_.find(key); it != fileIndex_.end()) return it->second;
  ensureNameIndex();
  if (auto it = nameIndex_.find(key); it != nameIndex_.end()) return it->second;
  return base::Errorf("font file not found: %s", name);
}

std::pair<std::string, bool> FontIndex::FamilyForFace(std::string_view name) {
  std::shared_lock lock(*indexMu_);
  const std::string key = NormalizeName(name);
  if (key.empty()) return {"", false};
  ensureNameIndex();
  if (auto it = nameFamilies_.find(key); it != nameFamilies_.end()) return {it->second, true};
  return {"", false};
}

std::vector<std::string> FontIndex::SystemFamilies() {
  std::shared_lock lock(*indexMu_);
  ensureNameIndex();
  return systemFamilies_;
}

std::vector<std::string> FontIndex::RefreshSystemFamilies() {
  std::unique_lock lock(*indexMu_);
  fileIndexOnce_.Reset();
  nameIndexOnce_.Reset();
  fileIndex_.clear();
  fontFiles_.clear();
  nameIndex_.clear();
  nameFamilies_.clear();
  systemFamilies_.clear();
  ensureNameIndex();
  return systemFamilies_;
}

std::vector<std::string> FontIndex::FontFiles() {
  std::shared_lock lock(*indexMu_);
  ensureFileIndex();
  return fontFiles_;
}

FontIndex& SystemFontIndex() {
  static FontIndex* index = new FontIndex();  // lives for the process
  return *index;
}

base::Result<std::string> FindFile(std::string_view name) { return SystemFontIndex().FindFile(name); }
std::pair<std::string, bool> FamilyForFace(std::string_view name) { return SystemFontIndex().FamilyForFace(name); }
std::vector<std::string> SystemFamilies() { return SystemFontIndex().SystemFamilies(); }
std::vector<std::string> RefreshSystemFamilies() { return SystemFontIndex().RefreshSystemFamilies(); }

}  // namespace folivant::fontpkg
