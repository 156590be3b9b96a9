// The system font index: which installed font file serves a family or face
// name, which family publishes a name, and which families are installed.
//
// The index is built lazily, the first time a question needs it: a file-name
// index from one walk of the font folders (key: the normalised file name
// without its extension), then a name index from the name tables of the files
// found (keys: normalised family, "family subfamily", full and PostScript
// names), read on the calling thread. Of each file only the table
// directories and the 'name' and 'OS/2' tables are read, by small positioned
// reads, tables lying close together at once; many files are opened, read
// and closed through one io_uring where the kernel offers one (see
// kRingFiles and platform/os/file_batch.h), else one system call at a time.
// Where several faces publish one key, the lower `familyFacePriority` wins
// (regular before book, medium, light, bold, black; italics last), then the
// byte-wise smaller path: the outcome never depends on worker order. The
// stages stay in force until `RefreshSystemFamilies` rebuilds them.
//
// `FindFile` asks the built-in faces first (builtin.h): "Noto Sans JP" and
// "Noto Serif JP" always answer the built-in cache file.
//
// Default folders: /usr/share/fonts, /usr/local/share/fonts, then
// $XDG_DATA_HOME/fonts (else ~/.local/share/fonts), then ~/.fonts; a folder
// whose variable is unset, empty or relative is skipped. A run that names its
// font set gives the folders instead in kFontDirsEnv, colon-separated, in
// search order (relative entries skipped): the tests do, so that a font
// another package or the user installs cannot change a result. Tests and
// fvdev may also pass their own folders to the constructor.
//
// The process-wide index keeps what it read in an on-disk cache
// (`FontIndexCacheFile`): every font folder with its modification time and
// its listing, every font file with its size, modification time and faces,
// and the coverage of each face `Coverage` was asked for (written again by
// `SaveCoverage`).
// A later process looks at the folders, not at every file: a folder whose
// time is unchanged keeps its cached listing and its files' faces (a
// folder's time moves when a file is added, removed or renamed into it, so
// a font replaced by rename is seen too). Only a folder whose time changed
// is listed again, and of its files only those whose size or time differ
// from the cache's are read. A folder modified within two seconds of the
// listing that wrote the cache is not trusted (its time may not have moved
// yet), nor is a file modified within two seconds of it (it may have been
// read half written): their files are checked by size and time. A font
// rewritten in place (its folder's time unmoved) is seen at the next
// `RefreshSystemFamilies` or, at the latest, a day after the listing: a
// cache listed longer ago is checked whole (every folder listed, every
// file's size and time compared). A font that is a symbolic link is seen
// alike: a change of its target's folder is not its own folder's. The
// cache is rewritten (replacement write) when anything differed. A cache that cannot
// be read, or holds anything its writer could not have written, is ignored
// whole and written anew. It is read only when it is a regular file (not a
// link, not a FIFO or device) owned by the user and writable by no one else,
// in a folder that is no symbolic link; otherwise it is named in a warning
// and rebuilt in its place at 0600 (in a linked folder, neither read nor
// written). Indexes over given folders use no cache unless one
// is named.
//
// The stages are built apart, each on first need: the folder walk (file
// names), the faces (`VisitFaces`, which the table of installed faces needs),
// and the name index (`FindFile` by face name, `FamilyForFace`,
// `SystemFamilies`).
//
// Thread safety: locked internally by one read-write lock. FindFile,
// FamilyForFace and SystemFamilies hold it shared (the first that needs a
// stage builds it while the others wait); RefreshSystemFamilies holds it
// exclusively. Safe to call from any number of threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace folivant::fontpkg {

namespace internal {
struct indexCache;
class coverageInterner;
}

// The index skips font files larger than this (64 MiB) when reading names.
inline constexpr uint64_t kMaxIndexedFontFileSize = 67108864;
// At most this many threads read name tables, one per this many files to
// read. One: more threads finish sooner but cost more CPU in all (each its
// start, its allocator arena growing page by page, contention in the
// kernel's file lookups); with 10,000 files two cost about 0.04 s more than
// one, eight about 0.05 s more.
inline constexpr unsigned kMaxIndexWorkers = 1;
inline constexpr std::size_t kFilesPerIndexWorker = 256;
// With one thread, at least this many files to read are read through an
// io_uring where the kernel offers one, this many files a batch.
inline constexpr std::size_t kRingFiles = 16;
inline constexpr std::size_t kRingBatch = 64;

// The characters a face has glyphs for, as sorted ranges [first, last]
// that neither overlap nor touch.
struct CharCoverage {
  std::vector<std::pair<char32_t, char32_t>> ranges;
  bool Has(char32_t c) const;
  bool operator==(const CharCoverage&) const = default;
};

// The coverage of a 'cmap' table: its best Unicode subtable (format 12 of
// platform 3 encoding 10 or of platform 0, else format 4 of platform 3
// encoding 1 or of platform 0) read as the drawing font reads it, code
// points whose glyph is 0 or not below `numGlyphs` left out. A symbol font's
// map (platform 3 encoding 0) and a damaged table give no ranges. At most
// kMaxCoverageRanges ranges are kept.
CharCoverage CoverageFromCmap(std::string_view cmap, uint32_t numGlyphs);
inline constexpr std::size_t kMaxCoverageRanges = 65536;

// The names one face publishes, as the index reads them: the family
// (typographic, else legacy), subfamily (likewise), full and PostScript names;
// for the table of installed faces (canvas/system_font.h) also the legacy
// (name ID 1) and typographic (ID 16) families apart, the face's index in
// its file, and its OS/2 weight (1..1000, else 400), width (1..9, else 5)
// and italic flag (fsSelection ITALIC or OBLIQUE; without an OS/2 table, a
// subfamily naming italic or oblique). Faces without a family are not
// listed.
//
// Also whether it has outlines ('glyf', 'CFF ' or 'CFF2'; a colour bitmap
// font has none) and whether its licence lets it be embedded (OS/2 fsType
// without the restricted bit), and, once asked for (FontIndex::Coverage),
// what it can draw: the characters its Unicode character map gives a glyph
// (faces that map the same characters share one coverage).
struct FaceNames {
  std::string family, subfamily, full, postscript;
  std::string legacyFamily, typographicFamily;
  int index = 0;
  int weight = 400, width = 5;
  bool italic = false;
  bool outlines = true;
  bool embeddable = true;
  std::shared_ptr<const CharCoverage> coverage;  // null: not read yet
  bool operator==(const FaceNames& o) const;
};

// The faces of one font file, reading only its table directories and its
// 'name' and 'OS/2' tables. Empty when the file cannot be read, is larger
// than kMaxIndexedFontFileSize or is no SFNT font or collection.
std::vector<FaceNames> ReadFaceNames(const std::string& path);
// The coverage of face `index` of a font file, from its 'maxp' and 'cmap'
// tables alone (a map over 4 MiB is not read); nullopt when the file, the
// face or its map cannot be read.
std::optional<CharCoverage> ReadFaceCoverage(const std::string& path, int index);

// The cache file of the process-wide index: $XDG_CACHE_HOME (else
// ~/.cache) + "/Folivant/font-index", beside the built-in faces' cache;
// empty when neither variable gives an absolute folder.
std::filesystem::path FontIndexCacheFile();
// The cache file is skipped when larger than this (64 MiB).
inline constexpr uint64_t kMaxFontIndexCacheSize = 67108864;

// The variable that names the font folders instead of the defaults.
inline constexpr const char* kFontDirsEnv = "FOLIVANT_FONT_DIRS";
// The default font folders, in search order (see above).
std::vector<std::filesystem::path> DefaultFontDirs();

// The rank of a subfamily name for the name index; lower is preferred.
int familyFacePriority(std::string_view subfamily);

class FontIndex {
 public:
  // An index over DefaultFontDirs(), computed on first need.
  FontIndex();
  // An index over the given folders, in this order (empty entries skipped),
  // with the cache file `cache` when it is not empty.
  explicit FontIndex(std::vector<std::filesystem::path> dirs, std::filesystem::path cache = {});
  ~FontIndex();
  FontIndex(const FontIndex&) = delete;
  FontIndex& operator=(const FontIndex&) = delete;

  // The file serving `name`: a built-in face, else a file name match, else a
  // family, face, full or PostScript name match. Fails with
  // "font file not found: <name as passed>" or a built-in face's error.
  [[nodiscard]] base::Result<std::string> FindFile(std::string_view name);
  // The family of the face that won `name`'s key in the name index, and true;
  // or "" and false.
  std::pair<std::string, bool> FamilyForFace(std::string_view name);
  // A copy of the installed family names, sorted byte-wise.
  std::vector<std::string> SystemFamilies();
  // Forgets every stage, rebuilds them listing every folder and checking
  // every file's size and time (not only those of changed folders) and
  // returns the new family list.
  std::vector<std::string> RefreshSystemFamilies();
  // A copy of the font files the folder walk found (every collected
  // extension), in walk order; walks the folders on first need.
  std::vector<std::string> FontFiles();
  // Every face the index read (from the fonts or the cache), by file path in
  // byte-wise order; reads the faces on first need.
  std::vector<std::pair<std::string, std::vector<FaceNames>>> Faces();
  // The same without copying: fn for each file in that order, under the
  // index's shared lock (fn must not call back into the index).
  void VisitFaces(const std::function<void(const std::string&, const std::vector<FaceNames>&)>& fn);
  // What face `index` of the font file `path` can draw: known from the
  // cache, else read from the file on first need (ReadFaceCoverage) and
  // kept; null for a face the index does not list or whose map cannot be
  // read. The faces handed out from then on carry it.
  std::shared_ptr<const CharCoverage> Coverage(const std::string& path, int index);
  // Writes the cache again when Coverage read any face since it was
  // written, so that the next process finds those coverages in it.
  void SaveCoverage();
  // The font files the last reading of faces skipped as no regular file (a
  // FIFO, a device, a socket: opened without blocking, never read), each
  // also named in a warning; reads the faces on first need.
  std::vector<std::string> SkippedFiles();

 private:
  // A run-once guard that can be reset (std::once_flag cannot). Reset only
  // under the exclusive lock of indexMu_, when no reader is inside Call.
  class resettableOnce {
   public:
    template <class F>
    void Call(F&& f) {
      if (done_.load(std::memory_order_acquire)) return;
      std::lock_guard lock(mu_);
      if (done_.load(std::memory_order_relaxed)) return;
      f();
      done_.store(true, std::memory_order_release);
    }
    void Reset() { done_.store(false, std::memory_order_relaxed); }

   private:
    std::mutex mu_;
    std::atomic<bool> done_{false};
  };

  void initFontPaths();
  void scanFolders();
  void buildFileIndex();
  void readFaces();
  void sortFaces();
  void buildNameIndex();
  void ensureScan();
  void ensureFileIndex();
  void ensureFaces();
  void ensureNameIndex();
  // The face `index` of the file `path` in faces_, or null (under the lock).
  FaceNames* findFace(std::string_view path, int index);

  // The folders as the walk listed them, with the cache as read, kept from
  // the walk until the faces are read.
  struct scanState;
  // indexMu: a read-write lock that prefers writers, so a steady stream of
  // readers cannot starve RefreshSystemFamilies (never taken recursively).
  class rwLock;
  std::unique_ptr<rwLock> indexMu_;
  std::once_flag fontDirsOnce_;
  bool dirsGiven_ = false;
  bool cacheGiven_ = false;
  bool verifyAll_ = false;  // after a refresh: every file's stamp is checked
  std::unique_ptr<scanState> scan_;
  std::filesystem::path cacheFile_;
  std::vector<std::filesystem::path> fontDirs_;
  std::vector<std::string> fontFiles_;
  std::vector<std::string> skipped_;
  std::map<std::string, std::string, std::less<>> fileIndex_;
  std::map<std::string, std::string, std::less<>> nameIndex_;
  std::map<std::string, std::string, std::less<>> nameFamilies_;
  std::vector<std::string> systemFamilies_;
  // The faces of each name-table font file (its place in fontFiles_), by
  // path in byte-wise order.
  struct fileFaces {
    std::size_t file = 0;
    std::vector<FaceNames> faces;
  };
  std::vector<fileFaces> faces_;
  // The folders as last listed, their files' faces moved to faces_: what a
  // later cache write (SaveCoverage) writes, the faces put back. Null when
  // no cache is written.
  std::unique_ptr<internal::indexCache> listing_;
  std::unique_ptr<internal::coverageInterner> coverages_;
  bool coverageRead_ = false;  // Coverage read a face since the cache was written
  std::mutex coverageMu_;       // serialises the reading of coverages
  resettableOnce scanOnce_;
  resettableOnce fileIndexOnce_;
  resettableOnce facesOnce_;
  resettableOnce nameIndexOnce_;
};

// The process-wide index over the default folders, and its four questions.
FontIndex& SystemFontIndex();
[[nodiscard]] base::Result<std::string> FindFile(std::string_view name);
std::pair<std::string, bool> FamilyForFace(std::string_view name);
std::vector<std::string> SystemFamilies();
std::vector<std::string> RefreshSystemFamilies();

}  // namespace folivant::fontpkg
