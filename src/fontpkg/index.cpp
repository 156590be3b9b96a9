// The font index itself: its stages built on first need under one
// read-write lock, the reading of the faces the walk found (from the cache
// or the files), the name index and the questions asked of it.
#include "fontpkg/index.h"

#include <pthread.h>

#include <algorithm>
#include <set>
#include <shared_mutex>
#include <thread>

#include "applog/applog.h"
#include "base/utf8.h"
#include "fontpkg/builtin.h"
#include "fontpkg/index_p.h"
#include "fontpkg/normalize.h"
#include "platform/os/file_batch.h"

namespace folivant::fontpkg {

namespace {

namespace fs = std::filesystem;
using namespace internal;

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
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
  ensureScan();
  fileIndex_.clear();
  for (const std::string& path : fontFiles_) {
    const auto slash = path.find_last_of('/');
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string key = NormalizeName(name.substr(0, name.rfind('.')));
    if (!key.empty()) fileIndex_.try_emplace(key, path);
  }
}

void FontIndex::ensureScan() {
  scanOnce_.Call([this] { scanFolders(); });
}

void FontIndex::ensureFileIndex() {
  fileIndexOnce_.Call([this] { buildFileIndex(); });
}

void FontIndex::ensureFaces() {
  facesOnce_.Call([this] { readFaces(); });
}

void FontIndex::ensureNameIndex() {
  nameIndexOnce_.Call([this] { buildNameIndex(); });
}

std::vector<std::size_t> FontIndex::scanState::ToRead(const std::vector<std::string>& fontFiles) {
  // A folder whose time has not moved since the cache was written holds the
  // same names (an addition, removal or rename, a replacement by rename,
  // moves it), and its files keep their cached faces unchecked: with
  // thousands of fonts a stat each would be most of a warm start. A file
  // modified within kSettleNs of that listing may have been read while it
  // was being written, so it is checked until it has settled.
  //
  // In a folder listed again, a file keeps its cached faces while its size
  // and time match the cache's; else it is read.
  std::vector<std::size_t> toRead;
  folderHandle folder;
  const char* arg = nullptr;
  for (std::size_t i = 0; i < files.size(); ++i) {
    nameFile& f = files[i];
    cachedEntry& e = f.dir->entries[f.entry];
    const cachedEntry* known = f.trusted ? &e : f.old;
    if (known == nullptr || known->kind != 'f') {
      toRead.push_back(i);
      continue;
    }
    if (f.trusted && e.stamp.mtime_ns + kSettleNs < old.listed_ns) continue;
    const int at = folder.At(*f.dirPath, e.name, fontFiles[f.file], arg);
    if (f.trusted) {
      if (const auto stamp = stampOf(at, arg); stamp && *stamp == e.stamp) {
        // Settled now: written down, so that it is not checked again.
        if (e.stamp.mtime_ns + kSettleNs < next.listed_ns) changed = true;
        continue;
      }
    } else {
      if (const auto stamp = stampOf(at, arg); stamp && *stamp == f.old->stamp) {
        e.kind = 'f';
        e.stamp = f.old->stamp;
        e.faces = f.old->faces;
        continue;
      }
    }
    toRead.push_back(i);
  }
  return toRead;
}

std::vector<fileRead> FontIndex::scanState::Read(const std::vector<std::size_t>& toRead,
                                                 const std::vector<std::string>& fontFiles) {
  // Workers take files in turn; each result has its own slot.
  std::vector<fileRead> results(toRead.size());
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  // Every thread costs its start, its own allocator arena and contention in
  // the kernel's file lookups, so a thread is started only per so many files.
  const std::size_t wanted = (toRead.size() + kFilesPerIndexWorker - 1) / kFilesPerIndexWorker;
  const unsigned workers = static_cast<unsigned>(std::min<std::size_t>({hw, kMaxIndexWorkers, wanted}));
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    nameReader reader;
    folderHandle folder;
    const char* arg = nullptr;
    for (std::size_t j; (j = next.fetch_add(1)) < toRead.size();) {
      const nameFile& f = files[toRead[j]];
      const int at = folder.At(*f.dirPath, f.dir->entries[f.entry].name, fontFiles[f.file], arg);
      results[j] = reader.Read(at, arg);
    }
  };
  // One thread reads through a ring where the kernel offers one, a batch of
  // files at a time, each batch's folders kept open meanwhile.
  if (workers == 1 && toRead.size() >= kRingFiles) {
    platform::os::FileBatch batch(256);
    if (batch.Ringed()) {
      nameReader reader;
      std::vector<fileJob> jobs;
      folderHandles dirs;
      for (std::size_t from = 0; from < toRead.size(); from += kRingBatch) {
        const std::size_t to = std::min(toRead.size(), from + kRingBatch);
        jobs.clear();
        for (std::size_t j = from; j < to; ++j) {
          const nameFile& f = files[toRead[j]];
          const char* arg = nullptr;
          const int at = dirs.At(*f.dirPath, f.dir->entries[f.entry].name, fontFiles[f.file], arg);
          jobs.push_back({at, arg, &results[j]});
        }
        reader.ReadBatch(batch, jobs);
        dirs.Clear();
      }
      next = toRead.size();
    }
  }
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  return results;
}

void FontIndex::readFaces() {
  ensureScan();
  faces_.clear();
  skipped_.clear();
  scanState& s = *scan_;
  const std::vector<std::size_t> toRead = s.ToRead(fontFiles_);
  std::vector<fileRead> results = s.Read(toRead, fontFiles_);
  for (std::size_t j = 0; j < toRead.size(); ++j) {
    const scanState::nameFile& f = s.files[toRead[j]];
    cachedEntry& e = f.dir->entries[f.entry];
    fileRead& r = results[j];
    if (r.special) {
      skipped_.push_back(fontFiles_[f.file]);
      applog::Default().Warn("font file skipped: not a regular file", {{"path", fontFiles_[f.file]}});
    }
    // A file whose state could not be taken is tried again next time.
    const char kind = r.stamp ? 'f' : 'n';
    if (kind == 'f' || f.old == nullptr || f.old->kind != 'n') s.changed = true;
    e.kind = kind;
    e.stamp = r.stamp.value_or(fileStamp{});
    e.faces = std::move(r.faces);
  }
  if (s.changed && !cacheFile_.empty() && s.cacheWritable) {
    writeCache(cacheFile_, s.next);
    // The JSON cache of earlier versions is not read any more.
    std::error_code ignored;
    if (!cacheGiven_) fs::remove(cacheFile_.parent_path() / "font-index-v1.json", ignored);
  }
  faces_.reserve(s.files.size());
  for (const scanState::nameFile& f : s.files) faces_.push_back({f.file, std::move(f.dir->entries[f.entry].faces)});
  sortFaces();
  // The listing stays for a later write of the coverages read meanwhile.
  listing_.reset();
  coverageRead_ = false;
  if (!cacheFile_.empty() && s.cacheWritable) listing_ = std::make_unique<internal::indexCache>(std::move(s.next));
  scan_.reset();
}

// By path, byte-wise; a file the walk met twice (a folder given twice)
// keeps its first place.
void FontIndex::sortFaces() {
  const auto pathOf = [this](const fileFaces& f) -> const std::string& { return fontFiles_[f.file]; };
  const auto before = [&](const fileFaces& a, const fileFaces& b) { return pathOf(a) < pathOf(b); };
  // The walk gives the files of each folder it was given nearly in that
  // order, so the list is a few ordered runs, each merged into those before
  // it; many runs are sorted instead.
  std::vector<std::size_t> runs;
  for (std::size_t i = 1; i < faces_.size() && runs.size() <= 16; ++i) {
    if (before(faces_[i], faces_[i - 1])) runs.push_back(i);
  }
  if (runs.size() > 16) {
    std::stable_sort(faces_.begin(), faces_.end(), before);
  } else {
    for (std::size_t k = 0; k < runs.size(); ++k) {
      const std::size_t end = k + 1 < runs.size() ? runs[k + 1] : faces_.size();
      std::inplace_merge(faces_.begin(), faces_.begin() + static_cast<std::ptrdiff_t>(runs[k]),
                         faces_.begin() + static_cast<std::ptrdiff_t>(end), before);
    }
  }
  faces_.erase(std::unique(faces_.begin(), faces_.end(), [&](const fileFaces& a, const fileFaces& b) { return pathOf(a) == pathOf(b); }),
               faces_.end());
}

void FontIndex::buildNameIndex() {
  ensureFaces();
  nameIndex_.clear();
  nameFamilies_.clear();
  std::map<std::string, int, std::less<>> priorities;
  std::set<std::string> families;
  for (const auto& [file, faces] : faces_) {
    const std::string& path = fontFiles_[file];
    const fontNames r = aliasesOf(path, faces);
    for (const std::string& f : r.families) families.insert(f);
    for (const fontAlias& a : r.aliases) {
      std::string key = NormalizeName(a.name);
      if (key.empty()) continue;
      auto it = nameIndex_.find(key);
      if (it == nameIndex_.end()) {
        priorities[key] = a.priority;
        nameFamilies_[key] = a.family;
        nameIndex_.emplace(std::move(key), r.path);
        continue;
      }
      int& prio = priorities[key];
      if (a.priority < prio || (a.priority == prio && r.path < it->second)) {
        it->second = r.path;
        nameFamilies_[key] = a.family;
        prio = a.priority;
      }
    }
  }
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
  scanOnce_.Reset();
  fileIndexOnce_.Reset();
  facesOnce_.Reset();
  nameIndexOnce_.Reset();
  verifyAll_ = true;
  scan_.reset();
  fileIndex_.clear();
  fontFiles_.clear();
  faces_.clear();
  nameIndex_.clear();
  nameFamilies_.clear();
  systemFamilies_.clear();
  listing_.reset();
  ensureNameIndex();
  return systemFamilies_;
}

FaceNames* FontIndex::findFace(std::string_view path, int index) {
  auto it = std::lower_bound(faces_.begin(), faces_.end(), path,
                             [this](const fileFaces& f, std::string_view p) { return fontFiles_[f.file] < p; });
  if (it == faces_.end() || fontFiles_[it->file] != path) return nullptr;
  for (FaceNames& f : it->faces) {
    if (f.index == index) return &f;
  }
  return nullptr;
}

std::shared_ptr<const CharCoverage> FontIndex::Coverage(const std::string& path, int index) {
  std::lock_guard reading(coverageMu_);
  {
    std::shared_lock lock(*indexMu_);
    ensureFaces();
    const FaceNames* f = findFace(path, index);
    if (f == nullptr) return nullptr;
    if (f->coverage) return f->coverage;
  }
  // Read without the index's lock: other questions go on meanwhile. A map
  // that cannot be read counts as drawing nothing, so it is not read again.
  std::optional<CharCoverage> read = ReadFaceCoverage(path, index);
  auto c = std::make_shared<const CharCoverage>(read ? std::move(*read) : CharCoverage{});
  std::unique_lock lock(*indexMu_);
  FaceNames* f = findFace(path, index);  // a refresh may have come between
  if (f == nullptr) return nullptr;
  if (!f->coverage) {
    if (!coverages_) coverages_ = std::make_unique<internal::coverageInterner>();
    f->coverage = coverages_->Intern(std::move(c));
    coverageRead_ = true;
  }
  return f->coverage;
}

void FontIndex::SaveCoverage() {
  std::lock_guard reading(coverageMu_);
  std::shared_lock lock(*indexMu_);
  if (!coverageRead_ || !listing_) return;
  internal::indexCache cache = *listing_;
  for (auto& [dir, d] : cache.dirs) {
    const std::string prefix = dir.ends_with('/') ? dir : dir + '/';
    for (internal::cachedEntry& e : d.entries) {
      if (e.kind != 'f') continue;
      // The faces as they stand now, coverages included.
      auto it = std::lower_bound(faces_.begin(), faces_.end(), prefix + e.name,
                                 [this](const fileFaces& f, const std::string& p) { return fontFiles_[f.file] < p; });
      if (it != faces_.end() && fontFiles_[it->file] == prefix + e.name) e.faces = it->faces;
    }
  }
  writeCache(cacheFile_, cache);
  coverageRead_ = false;
}

std::vector<std::string> FontIndex::FontFiles() {
  std::shared_lock lock(*indexMu_);
  ensureScan();
  return fontFiles_;
}

std::vector<std::pair<std::string, std::vector<FaceNames>>> FontIndex::Faces() {
  std::vector<std::pair<std::string, std::vector<FaceNames>>> out;
  VisitFaces([&](const std::string& path, const std::vector<FaceNames>& faces) { out.emplace_back(path, faces); });
  return out;
}

std::vector<std::string> FontIndex::SkippedFiles() {
  std::shared_lock lock(*indexMu_);
  ensureFaces();
  return skipped_;
}

void FontIndex::VisitFaces(const std::function<void(const std::string&, const std::vector<FaceNames>&)>& fn) {
  std::shared_lock lock(*indexMu_);
  ensureFaces();
  for (const auto& [file, faces] : faces_) fn(fontFiles_[file], faces);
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
