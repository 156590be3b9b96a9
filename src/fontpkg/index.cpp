#include "fontpkg/index.h"

#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <optional>
#include <set>
#include <shared_mutex>
#include <thread>

#include "base/bytes.h"
#include "base/files.h"
#include "base/gotext.h"
#include "base/json_value.h"
#include "base/mkdir_all.h"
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

// A read-only mapping of a whole font file. Mapping costs nothing for the
// pages never touched: the name reader reaches only the container header,
// the table directories and the 'name' tables.
class mappedFile {
 public:
  mappedFile() = default;
  mappedFile(const mappedFile&) = delete;
  mappedFile& operator=(const mappedFile&) = delete;
  ~mappedFile() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }
  // False when the file cannot be opened, is no regular file or is larger
  // than kMaxIndexedFontFileSize. An empty file maps to an empty view.
  bool Open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<uint64_t>(st.st_size) <= kMaxIndexedFontFileSize;
    if (ok && st.st_size > 0) {
      void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p == MAP_FAILED) {
        ok = false;
      } else {
        data_ = p;
        size_ = static_cast<std::size_t>(st.st_size);
      }
    }
    ::close(fd);
    return ok;
  }
  std::string_view View() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

std::string nameOrEmpty(const pf::SfntFace& face, uint16_t id) {
  auto n = face.Name(id);
  return n ? std::move(*n) : std::string();
}

// The aliases a file's faces publish, in the order the index weighs them.
fontNames aliasesOf(const std::string& path, const std::vector<FaceNames>& faces) {
  fontNames out;
  out.path = path;
  for (const FaceNames& f : faces) {
    out.families.push_back(f.family);
    const int p = familyFacePriority(f.subfamily);
    out.aliases.push_back({f.family, f.family, p});
    if (!f.subfamily.empty() && asciiLower(f.subfamily) != "regular") {
      out.aliases.push_back({f.family + " " + f.subfamily, f.family, p});
    }
    if (!f.full.empty()) out.aliases.push_back({f.full, f.family, p});
    if (!f.postscript.empty()) out.aliases.push_back({f.postscript, f.family, p});
  }
  return out;
}

// ---- the on-disk cache ------------------------------------------------------------------

// What identifies a file's state for the cache.
struct fileStamp {
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const fileStamp&) const = default;
};

std::optional<fileStamp> stampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return fileStamp{static_cast<uint64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

struct cachedFile {
  fileStamp stamp;
  std::vector<FaceNames> faces;
};
using indexCache = std::map<std::string, cachedFile, std::less<>>;

// 2: faces carry the legacy and typographic families, index, weight,
// width and italic flag.
constexpr int kCacheVersion = 2;

// The cache's entries; empty when the file is missing, too large or not in
// the expected form (then the index is read from the fonts and written anew).
indexCache readCache(const fs::path& file) {
  indexCache out;
  auto text = base::ReadFileLimit(file, kMaxFontIndexCacheSize);
  if (!text) return out;
  auto doc = base::ParseJson(*text, kMaxFontIndexCacheSize);
  if (!doc || !doc->is_object()) return out;
  try {
    if (doc->value("version", 0) != kCacheVersion) return out;
    const base::Json& files = doc->at("files");
    if (!files.is_array()) return out;
    for (const base::Json& f : files) {
      cachedFile entry;
      // Numbers read back as doubles: the nanosecond time is kept as text.
      entry.stamp.size = f.at("size").get<uint64_t>();
      const std::string mtime = f.at("mtime_ns").get<std::string>();
      auto parsed = base::ParseInt(mtime);
      if (!parsed) return {};
      entry.stamp.mtime_ns = *parsed;
      for (const base::Json& face : f.at("faces")) {
        if (!face.is_array() || face.size() != 10) return {};
        FaceNames n{face[0].get<std::string>(), face[1].get<std::string>(), face[2].get<std::string>(),
                    face[3].get<std::string>(), face[4].get<std::string>(), face[5].get<std::string>()};
        const double index = face[6].get<double>(), weight = face[7].get<double>(), width = face[8].get<double>();
        // Values the reader could not have written mark the cache as damaged.
        if (!(index >= 0 && index < 65536 && weight >= 1 && weight <= 1000 && width >= 1 && width <= 9) ||
            index != std::floor(index) || weight != std::floor(weight) || width != std::floor(width)) {
          return {};
        }
        n.index = static_cast<int>(index);
        n.weight = static_cast<int>(weight);
        n.width = static_cast<int>(width);
        n.italic = face[9].get<bool>();
        if (n.family.empty()) return {};
        entry.faces.push_back(std::move(n));
      }
      out.insert_or_assign(f.at("path").get<std::string>(), std::move(entry));
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

// Writes the cache by replacement; a failure only costs the next process a
// full read, so it is not reported.
void writeCache(const fs::path& file, const indexCache& cache) {
  base::Json files = base::Json::array();
  for (const auto& [path, entry] : cache) {
    base::Json faces = base::Json::array();
    for (const FaceNames& f : entry.faces) {
      faces.push_back({f.family, f.subfamily, f.full, f.postscript, f.legacyFamily, f.typographicFamily, f.index,
                       f.weight, f.width, f.italic});
    }
    files.push_back({{"path", path},
                     {"size", entry.stamp.size},
                     {"mtime_ns", std::to_string(entry.stamp.mtime_ns)},
                     {"faces", std::move(faces)}});
  }
  base::Json doc = {{"version", kCacheVersion}, {"files", std::move(files)}};
  if (!base::MkdirAll(file.parent_path(), 0755)) return;
  (void)base::WriteFileAtomic(file, doc.dump(), {.mode = 0600});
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

std::vector<FaceNames> ReadFaceNames(const std::string& path) {
  std::vector<FaceNames> out;
  mappedFile file;
  if (!file.Open(path)) return out;
  auto coll = pf::SfntCollection::Parse(file.View());
  if (!coll) return out;
  for (int i = 0; i < coll->NumFaces(); ++i) {
    auto face = coll->OpenFace(i);
    if (!face) continue;
    FaceNames n;
    n.legacyFamily = nameOrEmpty(*face, pf::kNameFamily);
    n.typographicFamily = nameOrEmpty(*face, pf::kNameTypographicFamily);
    n.family = n.typographicFamily.empty() ? n.legacyFamily : n.typographicFamily;
    if (n.family.empty()) continue;
    n.subfamily = nameOrEmpty(*face, pf::kNameTypographicSubfamily);
    if (n.subfamily.empty()) n.subfamily = nameOrEmpty(*face, pf::kNameSubfamily);
    n.full = nameOrEmpty(*face, pf::kNameFullName);
    n.postscript = nameOrEmpty(*face, pf::kNamePostScript);
    n.index = i;
    const std::string lowerSub = base::ToLower(n.subfamily);
    n.italic = lowerSub.find("italic") != std::string::npos || lowerSub.find("oblique") != std::string::npos;
    if (auto os2 = face->Table("OS/2"); os2 && os2->size() >= 64) {
      if (const int w = pf::ReadU16(*os2, 4); w >= 1 && w <= 1000) n.weight = w;
      if (const int wd = pf::ReadU16(*os2, 6); wd >= 1 && wd <= 9) n.width = wd;
      n.italic = (pf::ReadU16(*os2, 62) & 0x0201) != 0;  // ITALIC or OBLIQUE
    }
    out.push_back(std::move(n));
  }
  return out;
}

fs::path FontIndexCacheFile() {
  if (const char* xdg = absoluteEnv("XDG_CACHE_HOME")) return fs::path(xdg) / "Folivant" / "font-index-v1.json";
  if (const char* home = absoluteEnv("HOME")) return fs::path(home) / ".cache" / "Folivant" / "font-index-v1.json";
  return {};
}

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

FontIndex::FontIndex(std::vector<fs::path> dirs, fs::path cache)
    : indexMu_(std::make_unique<rwLock>()),
      dirsGiven_(true),
      cacheGiven_(true),
      cacheFile_(std::move(cache)),
      fontDirs_(std::move(dirs)) {}

FontIndex::~FontIndex() = default;

void FontIndex::initFontPaths() {
  std::call_once(fontDirsOnce_, [this] {
    if (!dirsGiven_) fontDirs_ = DefaultFontDirs();
    if (!cacheGiven_) cacheFile_ = FontIndexCacheFile();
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
  faces_.clear();
  std::map<std::string, int, std::less<>> priorities;
  std::set<std::string> families;

  std::vector<const std::string*> paths;
  for (const std::string& p : fontFiles_) {
    const auto slash = p.find_last_of("/\\");
    const auto base_name = std::string_view(p).substr(slash == std::string::npos ? 0 : slash + 1);
    if (isNameExtension(lowerExtension(base_name))) paths.push_back(&p);
  }

  // Files whose path, size and modification time the cache knows are taken
  // from it; the others are read. `fresh` becomes the cache to write.
  indexCache cached = cacheFile_.empty() ? indexCache{} : readCache(cacheFile_);
  indexCache fresh;
  std::vector<fontNames> known;
  std::vector<std::pair<const std::string*, fileStamp>> toRead;
  for (const std::string* p : paths) {
    const std::optional<fileStamp> stamp = stampOf(*p);
    if (!stamp) {
      toRead.push_back({p, fileStamp{}});
      continue;
    }
    if (auto it = cached.find(*p); it != cached.end() && it->second.stamp == *stamp) {
      known.push_back(aliasesOf(*p, it->second.faces));
      fresh.insert_or_assign(*p, std::move(it->second));
    } else {
      toRead.push_back({p, *stamp});
    }
  }

  // Workers take paths in turn and send their results through a queue that
  // holds 64; only this thread writes the index tables.
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const unsigned workers = toRead.empty() ? 0u : std::min({hw, kMaxIndexWorkers, unsigned(toRead.size())});
  struct readResult {
    fontNames names;
    cachedFile entry;
    bool stamped = false;
  };
  boundedQueue<readResult> results(64);
  std::atomic<std::size_t> next{0};
  std::atomic<unsigned> running{workers};
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < toRead.size();) {
        const std::string& path = *toRead[i].first;
        // The stamp is taken again after the read: a file changed meanwhile
        // is not cached under its older state.
        std::vector<FaceNames> faces = ReadFaceNames(path);
        const std::optional<fileStamp> after = stampOf(path);
        readResult r{aliasesOf(path, faces), {toRead[i].second, std::move(faces)},
                     after.has_value() && *after == toRead[i].second};
        results.Push(std::move(r));
      }
      if (running.fetch_sub(1) == 1) results.Close();
    });
  }
  if (workers == 0) results.Close();
  bool changed = fresh.size() != cached.size();
  auto add = [&](const fontNames* r) {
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
  };
  for (const fontNames& r : known) add(&r);
  while (auto r = results.Pop()) {
    add(&r->names);
    changed = true;
    if (r->stamped) fresh.insert_or_assign(r->names.path, std::move(r->entry));
    else faces_[r->names.path] = std::move(r->entry.faces);
  }
  for (std::thread& t : threads) t.join();
  if (changed && !cacheFile_.empty()) writeCache(cacheFile_, fresh);
  for (auto& [path, entry] : fresh) faces_.try_emplace(path, std::move(entry.faces));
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

std::vector<std::pair<std::string, std::vector<FaceNames>>> FontIndex::Faces() {
  std::vector<std::pair<std::string, std::vector<FaceNames>>> out;
  VisitFaces([&](const std::string& path, const std::vector<FaceNames>& faces) { out.emplace_back(path, faces); });
  return out;
}

void FontIndex::VisitFaces(const std::function<void(const std::string&, const std::vector<FaceNames>&)>& fn) {
  std::shared_lock lock(*indexMu_);
  ensureNameIndex();
  for (const auto& [path, faces] : faces_) fn(path, faces);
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
