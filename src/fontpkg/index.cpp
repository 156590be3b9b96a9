#include "fontpkg/index.h"

#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<linux/io_uring.h>)
#include <linux/io_uring.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <charconv>
#include <ctime>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <thread>

#include "base/bytes.h"
#include "base/files.h"
#include "base/regular_file.h"
#include "base/gotext.h"
#include "base/mkdir_all.h"
#include "applog/applog.h"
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

// What a file name's extension makes of it, without building the lower-case
// extension: ASCII folding suffices, since the only other letters that fold
// to ASCII (the Kelvin sign, dotted capital I) fold to letters no font
// extension has.
enum class fontKind { none, font, names };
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

// ---- reading a font file's names -----------------------------------------------------

// The 'name' and 'OS/2' records of one face.
struct faceTables {
  int index = 0;
  std::optional<pf::TableRecord> name, os2;
};
struct byteRange {
  uint64_t from = 0, to = 0;
};
// A range of a font file read at once.
struct tableBlock {
  uint64_t from = 0, to = 0;
  bool ok = false;
  std::string bytes;
  void Set(uint64_t f, uint64_t t) {
    from = f;
    to = t;
    ok = false;
  }
};

// The buffers of one reading thread, kept from file to file.
struct readBuffers {
  std::string head, header, offsets, dir;
  std::vector<faceTables> faces;
  std::vector<byteRange> ranges;
  std::vector<tableBlock> blocks;
  std::size_t used = 0;  // the blocks of the file at hand
};

// Ranges of an open font file by positioned reads: the first block is read
// once (it holds the container header and, nearly always, the table
// directories), anything else on demand into the caller's buffer.
class fontFileReader {
 public:
  // Reads the first block into `head`, unless `headRead` says it holds it
  // already (HeadSize bytes, or nothing after a failed read).
  fontFileReader(int fd, uint64_t size, std::string& head, bool headRead = false) : fd_(fd), size_(size), head_(head) {
    if (headRead) return;
    head_.resize(HeadSize(size));
    if (!readAt(0, head_.data(), head_.size())) head_.clear();
  }
  static std::size_t HeadSize(uint64_t size) { return static_cast<std::size_t>(std::min<uint64_t>(size, kHeadSize)); }
  uint64_t Size() const { return size_; }
  bool HeadRead() const { return head_.size() == std::min<uint64_t>(size_, kHeadSize); }
  // The bytes [at, at + len) (which the caller has checked lie inside the
  // file), viewed in the first block or read into `buf`; nullopt on a read
  // error.
  std::optional<std::string_view> Get(uint64_t at, uint64_t len, std::string& buf) const {
    if (InHead(at + len)) return Head(at, at + len);
    if (!Read(at, len, buf)) return std::nullopt;
    return std::string_view(buf.data(), static_cast<std::size_t>(len));
  }
  bool InHead(uint64_t to) const { return to <= head_.size(); }
  std::string_view Head(uint64_t from, uint64_t to) const {
    return std::string_view(head_).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  }
  // Reads [at, at + len) into the start of `buf`, which only grows, so that
  // a long table after a short one costs no clearing of the bytes about to
  // be read.
  bool Read(uint64_t at, uint64_t len, std::string& buf) const {
    if (buf.size() < len) buf.resize(static_cast<std::size_t>(len));
    return readAt(at, buf.data(), static_cast<std::size_t>(len));
  }

 private:
  static constexpr uint64_t kHeadSize = 4096;
  bool readAt(uint64_t at, char* out, std::size_t len) const {
    while (len > 0) {
      const ssize_t n = ::pread(fd_, out, len, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      out += n;
      len -= static_cast<std::size_t>(n);
      at += static_cast<uint64_t>(n);
    }
    return true;
  }
  int fd_;
  uint64_t size_;
  std::string& head_;
};

// The faces of an SFNT font or collection, with the checks of the whole-file
// reader (platform/font/sfnt_reader.h): a face whose offset, directory or any
// table record lies outside the file is skipped, a tag listed twice keeps its
// later record.
//
// The table directories come first (nearly always from the first block);
// then the 'name' and 'OS/2' tables of all faces are read, tables lying close
// together in one read: a font's two tables often lie side by side, and a
// collection's faces share or line up theirs. A face whose tables cannot be
// read is skipped.
//
// In two steps, so that the blocks of many files can be read at once:
// planFaces finds the faces and the blocks to read (b.blocks[0, b.used)),
// finishFaces decodes the faces once the blocks are read.
constexpr uint64_t kOS2Used = 64;  // the part of 'OS/2' the index reads

bool planFaces(const fontFileReader& file, readBuffers& b) {
  // Tables at most this far apart are read at once: copying a few more
  // kilobytes costs less than another system call.
  constexpr uint64_t kNearTables = 16384;
  constexpr uint32_t kNameTag = 0x6E616D65, kOS2Tag = 0x4F532F32;  // "name", "OS/2"
  b.faces.clear();
  b.ranges.clear();
  b.used = 0;
  const uint64_t size = file.Size();
  if (size < 12 || !file.HeadRead()) return false;
  auto header = file.Get(0, 12, b.header);
  if (!header) return false;
  const uint32_t tag = pf::ReadU32(*header, 0);
  uint64_t faces = 1;
  const bool collection = tag == pf::kCollectionTag;
  if (collection) {
    faces = pf::ReadU32(*header, 8);
    if (faces == 0 || faces > (size - 12) / 4) return false;
  } else if (!pf::IsSfntVersion(tag)) {
    return false;
  }
  std::string_view offsets;
  if (collection) {
    auto o = file.Get(12, 4 * faces, b.offsets);
    if (!o) return false;
    offsets = *o;
  }
  auto u32 = [](const char* p) {
    return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(p[3]));
  };
  for (uint64_t i = 0; i < faces; ++i) {
    const uint64_t offset = collection ? pf::ReadU32(offsets, 4 * i) : 0;
    if (offset + 12 > size) continue;
    auto faceHeader = file.Get(offset, 12, b.header);
    if (!faceHeader || !pf::IsSfntVersion(pf::ReadU32(*faceHeader, 0))) continue;
    const uint64_t count = pf::ReadU16(*faceHeader, 4);
    if (offset + 12 + 16 * count > size) continue;
    auto dir = file.Get(offset + 12, 16 * count, b.dir);
    if (!dir) continue;
    faceTables f;
    f.index = static_cast<int>(i);
    bool inside = true;
    for (const char *r = dir->data(), *end = r + dir->size(); r < end && inside; r += 16) {
      const pf::TableRecord t{u32(r + 8), u32(r + 12)};
      inside = uint64_t{t.offset} + t.length <= size;
      const uint32_t rtag = u32(r);
      if (rtag == kNameTag) f.name = t;
      if (rtag == kOS2Tag) f.os2 = t;
    }
    if (!inside) continue;
    if (f.os2 && f.os2->length < kOS2Used) f.os2.reset();
    if (f.name) b.ranges.push_back({f.name->offset, uint64_t{f.name->offset} + f.name->length});
    if (f.os2) b.ranges.push_back({f.os2->offset, f.os2->offset + kOS2Used});
    b.faces.push_back(f);
  }

  // The ranges outside the first block, merged where they lie close, each
  // read once into a block of its own.
  std::sort(b.ranges.begin(), b.ranges.end(), [](const byteRange& x, const byteRange& y) { return x.from < y.from; });
  std::size_t& blocks = b.used;
  for (const byteRange& r : b.ranges) {
    if (file.InHead(r.to)) continue;
    if (blocks > 0 && r.from <= b.blocks[blocks - 1].to + kNearTables) {
      b.blocks[blocks - 1].to = std::max(b.blocks[blocks - 1].to, r.to);
      continue;
    }
    if (b.blocks.size() == blocks) b.blocks.emplace_back();
    b.blocks[blocks++].Set(r.from, r.to);
  }
  return true;
}

std::vector<FaceNames> finishFaces(const fontFileReader& file, readBuffers& b) {
  std::vector<FaceNames> out;
  const std::size_t blocks = b.used;
  // The bytes [from, to), from the first block or a block read; nullopt
  // when its block could not be read.
  auto view = [&](uint64_t from, uint64_t to) -> std::optional<std::string_view> {
    if (file.InHead(to)) return file.Head(from, to);
    for (std::size_t k = 0; k < blocks; ++k) {
      const tableBlock& blk = b.blocks[k];
      if (from < blk.from || to > blk.to) continue;
      if (!blk.ok) return std::nullopt;
      return std::string_view(blk.bytes).substr(static_cast<std::size_t>(from - blk.from), static_cast<std::size_t>(to - from));
    }
    return std::nullopt;
  };

  static constexpr uint16_t kIds[] = {pf::kNameFamily,   pf::kNameTypographicFamily, pf::kNameTypographicSubfamily,
                                      pf::kNameSubfamily, pf::kNameFullName,          pf::kNamePostScript};
  out.reserve(b.faces.size());
  for (const faceTables& f : b.faces) {
    std::optional<std::string_view> nameTable, os2Table;
    if (f.name && !(nameTable = view(f.name->offset, uint64_t{f.name->offset} + f.name->length))) continue;
    if (f.os2 && !(os2Table = view(f.os2->offset, f.os2->offset + kOS2Used))) continue;
    std::array<std::string, 6> names;
    pf::NamesFromTable(nameTable.value_or(std::string_view()), kIds, names);
    // names: legacy family, typographic family, typographic subfamily,
    // subfamily, full, PostScript.
    std::string& family = names[1].empty() ? names[0] : names[1];
    if (family.empty()) continue;
    FaceNames& n = out.emplace_back();
    n.family = family;
    n.legacyFamily = std::move(names[0]);
    n.typographicFamily = std::move(names[1]);
    n.subfamily = std::move(names[2].empty() ? names[3] : names[2]);
    n.full = std::move(names[4]);
    n.postscript = std::move(names[5]);
    n.index = f.index;
    if (const auto& t = os2Table) {
      if (const int w = pf::ReadU16(*t, 4); w >= 1 && w <= 1000) n.weight = w;
      if (const int wd = pf::ReadU16(*t, 6); wd >= 1 && wd <= 9) n.width = wd;
      n.italic = (pf::ReadU16(*t, 62) & 0x0201) != 0;  // ITALIC or OBLIQUE
    } else {
      const std::string lowerSub = base::ToLower(n.subfamily);
      n.italic = lowerSub.find("italic") != std::string::npos || lowerSub.find("oblique") != std::string::npos;
    }
  }
  return out;
}

std::vector<FaceNames> readFaces(const fontFileReader& file, readBuffers& b) {
  if (!planFaces(file, b)) return {};
  for (std::size_t k = 0; k < b.used; ++k) {
    tableBlock& blk = b.blocks[k];
    blk.ok = file.Read(blk.from, blk.to - blk.from, blk.bytes);
  }
  return finishFaces(file, b);
}

// ---- the on-disk cache ------------------------------------------------------------------

// What identifies a file's state for the cache.
struct fileStamp {
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const fileStamp&) const = default;
};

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

// A font file's faces and the state they were read in (none when the state
// could not be taken).
struct fileRead {
  std::vector<FaceNames> faces;
  std::optional<fileStamp> stamp;
  bool special = false;  // a FIFO, device or socket: skipped unread
};

// Reads the file `name` in the folder open as `dir` (a path when `dir` is
// AT_FDCWD).
// Takes the state of the file open as `fd` (or, when it could not be
// opened, of `name` in `dir`: there but unreadable, it publishes nothing)
// into out.stamp. The state comes from the open file, so a file replaced
// meanwhile is cached under the state of the bytes read. Answers the size to
// read the names from, or none for a file whose names are not read.
std::optional<uint64_t> takeStamp(int fd, int dir, const char* name, fileRead& out) {
  if (fd < 0) {
    out.stamp = stampOf(dir, name);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  out.stamp = fileStamp{size, mtimeOf(st)};
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // Not cached as read: it is checked, and named, again next time.
    out.special = true;
    out.stamp.reset();
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode) || size > kMaxIndexedFontFileSize) return std::nullopt;
  return size;
}

// Font files are opened without blocking: a FIFO among them would otherwise
// wait for a writer for ever (a device is opened but, like the FIFO, never
// read: takeStamp reads regular files only).
constexpr int kFontOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

fileRead readFontFile(int dir, const char* name, readBuffers& buffers) {
  fileRead out;
  const int fd = ::openat(dir, name, kFontOpenFlags);
  if (const auto size = takeStamp(fd, dir, name, out)) out.faces = readFaces(fontFileReader(fd, *size, buffers.head), buffers);
  if (fd >= 0) ::close(fd);
  return out;
}

// ---- many font files at once ----------------------------------------------------

#if __has_include(<linux/io_uring.h>)
// An io_uring: a queue of file operations that the kernel runs on one
// system call in place of one call each. Reading the names of thousands of
// fonts costs five or six small system calls a file, and where entering the
// kernel is dear (a virtual machine, mitigations) that is most of the time.
class ioRing {
 public:
  ioRing() = default;
  ioRing(const ioRing&) = delete;
  ioRing& operator=(const ioRing&) = delete;
  ~ioRing() {
    if (sq_ != nullptr) ::munmap(sq_, sqSize_);
    if (cq_ != nullptr && cq_ != sq_) ::munmap(cq_, cqSize_);
    if (sqes_ != nullptr) ::munmap(sqes_, sqesSize_);
    if (fd_ >= 0) ::close(fd_);
  }

  // False where the kernel (or a sandbox) offers no ring.
  bool Open(unsigned entries) {
    io_uring_params p{};
#if defined(IORING_SETUP_SINGLE_ISSUER) && defined(IORING_SETUP_DEFER_TASKRUN)
    // Completions handled only when waited for, by the one thread using it.
    p.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
#endif
    fd_ = static_cast<int>(::syscall(__NR_io_uring_setup, entries, &p));
    if (fd_ < 0 && errno == EINVAL && p.flags != 0) {
      p = io_uring_params{};
      fd_ = static_cast<int>(::syscall(__NR_io_uring_setup, entries, &p));
    }
    if (fd_ < 0) return false;
    sqSize_ = p.sq_off.array + p.sq_entries * sizeof(unsigned);
    cqSize_ = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
    const bool single = (p.features & IORING_FEAT_SINGLE_MMAP) != 0;
    if (single) sqSize_ = cqSize_ = std::max(sqSize_, cqSize_);
    sq_ = map(sqSize_, IORING_OFF_SQ_RING);
    cq_ = single ? sq_ : map(cqSize_, IORING_OFF_CQ_RING);
    sqesSize_ = p.sq_entries * sizeof(io_uring_sqe);
    sqes_ = static_cast<io_uring_sqe*>(map(sqesSize_, IORING_OFF_SQES));
    if (sq_ == nullptr || cq_ == nullptr || sqes_ == nullptr) return false;
    char* sq = static_cast<char*>(sq_);
    char* cq = static_cast<char*>(cq_);
    sqTail_ = reinterpret_cast<unsigned*>(sq + p.sq_off.tail);
    sqMask_ = *reinterpret_cast<unsigned*>(sq + p.sq_off.ring_mask);
    sqArray_ = reinterpret_cast<unsigned*>(sq + p.sq_off.array);
    cqHead_ = reinterpret_cast<unsigned*>(cq + p.cq_off.head);
    cqTail_ = reinterpret_cast<unsigned*>(cq + p.cq_off.tail);
    cqMask_ = *reinterpret_cast<unsigned*>(cq + p.cq_off.ring_mask);
    cqes_ = reinterpret_cast<io_uring_cqe*>(cq + p.cq_off.cqes);
    entries_ = p.sq_entries;
    return true;
  }

  // Operations whose results land in Results()[tag]; the queue is run
  // first when it is full. Names and buffers must live until Run.
  void OpenAt(int dir, const char* name, std::size_t tag) {
    io_uring_sqe& e = next(tag);
    e.opcode = IORING_OP_OPENAT;
    e.fd = dir;
    e.addr = reinterpret_cast<uintptr_t>(name);
    e.open_flags = kFontOpenFlags;
  }
  void Read(int fd, char* buf, std::size_t len, uint64_t at, std::size_t tag) {
    io_uring_sqe& e = next(tag);
    e.opcode = IORING_OP_READ;
    e.fd = fd;
    e.addr = reinterpret_cast<uintptr_t>(buf);
    e.len = static_cast<uint32_t>(len);
    e.off = at;
  }
  void Close(int fd, std::size_t tag) {
    io_uring_sqe& e = next(tag);
    e.opcode = IORING_OP_CLOSE;
    e.fd = fd;
  }

  // Forgets the results and makes room for `n` of them, each "not run".
  void Expect(std::size_t n) { results_.assign(n, kNotRun); }
  // Runs what is queued and waits for it. An operation the kernel did not
  // run keeps kNotRun: the caller does it itself.
  // A ring the kernel once refused is not used again.
  void Run() {
    if (queued_ == 0) return;
    std::atomic_ref<unsigned>(*sqTail_).store(tail_, std::memory_order_release);
    unsigned submit = queued_, wait = queued_;
    queued_ = 0;
    while (wait > 0 && !broken_) {
      const long r = ::syscall(__NR_io_uring_enter, fd_, submit, wait, IORING_ENTER_GETEVENTS, nullptr, 0);
      // Interrupted or short of room: the kernel is asked again.
      if (r < 0 && errno != EINTR && errno != EAGAIN && errno != EBUSY) broken_ = true;
      if (r > 0) submit -= std::min<unsigned>(submit, static_cast<unsigned>(r));
      unsigned head = *cqHead_;
      const unsigned tail = std::atomic_ref<unsigned>(*cqTail_).load(std::memory_order_acquire);
      for (; head != tail && wait > 0; ++head, --wait) {
        const io_uring_cqe& c = cqes_[head & cqMask_];
        if (c.user_data < results_.size()) results_[c.user_data] = c.res;
      }
      std::atomic_ref<unsigned>(*cqHead_).store(head, std::memory_order_release);
    }
  }
  const std::vector<int64_t>& Results() const { return results_; }
  static constexpr int64_t kNotRun = INT64_MIN;

 private:
  void* map(std::size_t size, off_t what) {
    void* m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, what);
    return m == MAP_FAILED ? nullptr : m;
  }
  io_uring_sqe& next(std::size_t tag) {
    if (queued_ == entries_) Run();
    if (broken_) {  // a slot nobody submits: the operation keeps kNotRun
      spare_ = io_uring_sqe{};
      return spare_;
    }
    const unsigned at = tail_ & sqMask_;
    sqArray_[at] = at;
    ++tail_;
    ++queued_;
    io_uring_sqe& e = sqes_[at];
    e = io_uring_sqe{};
    e.user_data = tag;
    return e;
  }

  int fd_ = -1;
  void *sq_ = nullptr, *cq_ = nullptr;
  io_uring_sqe* sqes_ = nullptr;
  std::size_t sqSize_ = 0, cqSize_ = 0, sqesSize_ = 0;
  unsigned *sqTail_ = nullptr, *sqArray_ = nullptr, *cqHead_ = nullptr, *cqTail_ = nullptr;
  unsigned sqMask_ = 0, cqMask_ = 0, entries_ = 0;
  unsigned tail_ = 0, queued_ = 0;
  io_uring_cqe* cqes_ = nullptr;
  bool broken_ = false;
  io_uring_sqe spare_{};
  std::vector<int64_t> results_;
};

// A file for readFontFiles: its name in the folder open as `dir` (or a
// path when `dir` is AT_FDCWD) and where its faces go.
struct fileJob {
  int dir = AT_FDCWD;
  const char* name = nullptr;
  fileRead* out = nullptr;
};

// What readFontFile gives, for many files at once: the opens, reads and
// closes go through the ring (the state of each file is taken by fstat,
// which the ring would hand to a worker thread). An operation the ring does
// not complete as asked is done the plain way, so the result is the same.
// `bufs` holds one set of buffers a file.
void readFontFiles(ioRing& ring, std::span<const fileJob> jobs, std::vector<readBuffers>& bufs) {
  const std::size_t n = jobs.size();
  if (bufs.size() < n) bufs.resize(n);
  std::vector<int> fds(n, -1);
  ring.Expect(n);
  for (std::size_t k = 0; k < n; ++k) ring.OpenAt(jobs[k].dir, jobs[k].name, k);
  ring.Run();
  // size per file, or none when it is not read
  std::vector<std::optional<uint64_t>> sizes(n);
  for (std::size_t k = 0; k < n; ++k) {
    fileRead& out = *jobs[k].out;
    out = fileRead{};
    const int64_t r = ring.Results()[k];
    fds[k] = r >= 0 ? static_cast<int>(r) : ::openat(jobs[k].dir, jobs[k].name, kFontOpenFlags);
    sizes[k] = takeStamp(fds[k], jobs[k].dir, jobs[k].name, out);
  }
  ring.Expect(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (!sizes[k]) continue;
    std::string& head = bufs[k].head;
    head.resize(fontFileReader::HeadSize(*sizes[k]));
    ring.Read(fds[k], head.data(), head.size(), 0, k);
  }
  ring.Run();
  std::vector<std::optional<fontFileReader>> files(n);
  std::vector<std::pair<std::size_t, std::size_t>> blocks;  // (file, block) by tag
  for (std::size_t k = 0; k < n; ++k) {
    if (!sizes[k]) continue;
    const bool headRead = ring.Results()[k] == static_cast<int64_t>(bufs[k].head.size());
    files[k].emplace(fds[k], *sizes[k], bufs[k].head, headRead);
    if (!planFaces(*files[k], bufs[k])) {
      files[k].reset();
      continue;
    }
    for (std::size_t b = 0; b < bufs[k].used; ++b) blocks.emplace_back(k, b);
  }
  ring.Expect(blocks.size());
  for (std::size_t t = 0; t < blocks.size(); ++t) {
    tableBlock& blk = bufs[blocks[t].first].blocks[blocks[t].second];
    if (blk.bytes.size() < blk.to - blk.from) blk.bytes.resize(static_cast<std::size_t>(blk.to - blk.from));
    ring.Read(fds[blocks[t].first], blk.bytes.data(), static_cast<std::size_t>(blk.to - blk.from), blk.from, t);
  }
  ring.Run();
  for (std::size_t t = 0; t < blocks.size(); ++t) {
    const std::size_t k = blocks[t].first;
    tableBlock& blk = bufs[k].blocks[blocks[t].second];
    const uint64_t len = blk.to - blk.from;
    blk.ok = ring.Results()[t] == static_cast<int64_t>(len) || files[k]->Read(blk.from, len, blk.bytes);
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (files[k]) jobs[k].out->faces = finishFaces(*files[k], bufs[k]);
  }
  ring.Expect(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (fds[k] >= 0) ring.Close(fds[k], k);
  }
  ring.Run();
  // Not run, or not known to the kernel (before Linux 5.6): still open.
  for (std::size_t k = 0; k < n; ++k) {
    if (fds[k] >= 0 && (ring.Results()[k] == ioRing::kNotRun || ring.Results()[k] == -EINVAL)) ::close(fds[k]);
  }
}
#endif

// The cache is a text of lines, read in one pass without building a tree:
//
//   folivant-font-index 3
//   listed <ns>                  when the folders were listed (real time)
//   D <mtime_ns> <folder path>   a folder, then its entries by byte-wise name:
//   d <name>                     a subfolder
//   w <name>                     a font file whose names are not read
//   f <size> <mtime_ns> <name>   a font file, then its faces, by index:
//   F <index> <weight> <width> <italic 0|1> then tab-separated family,
//     subfamily, full, PostScript, legacy and typographic family
//   n <name>                     a font file whose state could not be taken
//   end
//
// Texts escape a backslash, tab and newline as \\, \t and \n; numbers are
// written plainly in decimal.
constexpr std::string_view kCacheHeader = "folivant-font-index 3";

// A folder younger than this at the listing may still change within its
// time stamp's granularity, so its listing is not trusted later.
constexpr int64_t kSettleNs = 2000000000;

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

// The place of the first backslash, tab or newline in `s`, or its size.
// Eight bytes are tested at once: the cache holds megabytes of names, which
// rarely hold one.
std::size_t firstToEscape(std::string_view s) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  auto hasByte = [](uint64_t v, uint8_t b) {
    const uint64_t x = v ^ (kOnes * b);
    return ((x - kOnes) & ~x & kHighs) != 0;  // some byte of x is zero
  };
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t v;
    std::memcpy(&v, s.data() + i, 8);
    if (hasByte(v, '\\') || hasByte(v, '\t') || hasByte(v, '\n')) break;
  }
  while (i < s.size() && s[i] != '\\' && s[i] != '\t' && s[i] != '\n') ++i;
  return i;
}

// Writes `s` at `p` with a backslash, tab and newline escaped (at most
// twice its size); returns the end.
char* putEscaped(char* p, std::string_view s) {
  std::size_t i = firstToEscape(s);
  std::memcpy(p, s.data(), i);
  p += i;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c != '\\' && c != '\t' && c != '\n') {
      *p++ = c;
      continue;
    }
    *p++ = '\\';
    *p++ = c == '\\' ? '\\' : c == '\t' ? 't' : 'n';
  }
  return p;
}

// Writes a number in decimal followed by `sep` at `p` (at most 21 bytes);
// returns the end.
template <class T>
char* putNumber(char* p, T v, char sep) {
  char* end = std::to_chars(p, p + 20, v).ptr;
  *end++ = sep;
  return end;
}

// Appends a line of at most `most` bytes, written by `write(p)` at `p`
// (which returns the end): the cache's text runs to megabytes, and one
// check of the room a line costs less than one per field.
template <class F>
void appendLine(std::string& out, std::size_t most, F&& write) {
  const std::size_t at = out.size();
  out.resize_and_overwrite(at + most, [&](char* text, std::size_t) { return static_cast<std::size_t>(write(text + at) - text); });
}

bool unescape(std::string_view s, std::string& out) {
  const std::size_t plain = std::min(s.find('\\'), s.find('\t'));  // npos when neither
  out.assign(s.substr(0, plain));
  if (plain == std::string_view::npos) return true;
  s.remove_prefix(plain);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\t') return false;
    if (s[i] != '\\') {
      out.push_back(s[i]);
      continue;
    }
    if (++i == s.size()) return false;
    switch (s[i]) {
      case '\\': out.push_back('\\'); break;
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      default: return false;
    }
  }
  return true;
}

// A number as the writer prints it: decimal digits, no leading zero, a minus
// only before a non-zero value.
template <class T>
bool parseNumber(std::string_view s, T& out) {
  const std::string_view digits = !s.empty() && s[0] == '-' ? s.substr(1) : s;
  if (digits.empty() || (digits[0] == '0' && s.size() > 1)) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Splits the next field off `line` at `sep`; false when there is none.
bool nextField(std::string_view& line, char sep, std::string_view& field) {
  const auto at = line.find(sep);
  if (at == std::string_view::npos) return false;
  field = line.substr(0, at);
  line.remove_prefix(at + 1);
  return true;
}

bool validEntryName(std::string_view name, char kind) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return false;
  }
  if (kind == 'd') return true;
  return kindOfFileName(name) == (kind == 'w' ? fontKind::font : fontKind::names);
}

bool parseFace(std::string_view line, FaceNames& face) {
  std::string_view index, weight, width, italic;
  if (!nextField(line, ' ', index) || !nextField(line, ' ', weight) || !nextField(line, ' ', width) ||
      !nextField(line, '\t', italic)) {
    return false;
  }
  if (!parseNumber(index, face.index) || !parseNumber(weight, face.weight) || !parseNumber(width, face.width) ||
      face.index < 0 || face.index >= 65536 || face.weight < 1 || face.weight > 1000 || face.width < 1 ||
      face.width > 9 || (italic != "0" && italic != "1")) {
    return false;
  }
  face.italic = italic == "1";
  std::string* texts[] = {&face.family,     &face.subfamily,    &face.full,
                          &face.postscript, &face.legacyFamily, &face.typographicFamily};
  for (std::size_t i = 0; i < 6; ++i) {
    std::string_view field = line;
    if (i < 5 && !nextField(line, '\t', field)) return false;
    // Names are decoded from the fonts, so they are always UTF-8.
    if (!unescape(field, *texts[i]) || !base::ValidUTF8(*texts[i])) return false;
  }
  return !face.family.empty();
}

// The cache's folders; empty when the file is missing, too large or not
// exactly in the form the writer gives (then every folder is listed and the
// cache written anew).
indexCache parseCache(std::string_view text) {
  indexCache out;
  auto line = [&](std::string_view& l) { return nextField(text, '\n', l); };
  std::string_view l;
  if (!line(l) || l != kCacheHeader) return {};
  if (!line(l) || !l.starts_with("listed ") || !parseNumber(l.substr(7), out.listed_ns)) return {};
  cachedDir* dir = nullptr;
  cachedEntry* file = nullptr;
  std::string name;
  for (;;) {
    if (!line(l)) return {};
    if (l == "end") return text.empty() ? std::move(out) : indexCache{};
    if (l.size() < 2 || l[1] != ' ') return {};
    const char kind = l[0];
    std::string_view rest = l.substr(2);
    if (kind == 'F') {
      if (file == nullptr) return {};
      FaceNames face;
      if (!parseFace(rest, face)) return {};
      if (!file->faces.empty() && face.index <= file->faces.back().index) return {};
      file->faces.push_back(std::move(face));
      continue;
    }
    file = nullptr;
    if (kind == 'D') {
      std::string_view mtime;
      cachedDir d;
      if (!nextField(rest, ' ', mtime) || !parseNumber(mtime, d.mtime_ns) || !unescape(rest, name) ||
          name.empty() || name.find('\0') != std::string::npos) {
        return {};
      }
      auto [it, inserted] = out.dirs.try_emplace(name, std::move(d));
      if (!inserted) return {};
      dir = &it->second;
      continue;
    }
    if (dir == nullptr) return {};
    cachedEntry e;
    e.kind = kind;
    if (kind == 'f') {
      std::string_view size, mtime;
      if (!nextField(rest, ' ', size) || !nextField(rest, ' ', mtime) || !parseNumber(size, e.stamp.size) ||
          !parseNumber(mtime, e.stamp.mtime_ns)) {
        return {};
      }
    } else if (kind != 'd' && kind != 'w' && kind != 'n') {
      return {};
    }
    if (!unescape(rest, e.name) || !validEntryName(e.name, kind)) return {};
    if (!dir->entries.empty() && !(dir->entries.back().name < e.name)) return {};
    dir->entries.push_back(std::move(e));
    if (kind == 'f') file = &dir->entries.back();
  }
}

// Why the cache file may not be believed, or "" when it may: anyone who
// can write it could make the index answer fonts that are not there. It is
// read only as a regular file (a link is not followed, and a FIFO or device
// is opened without blocking and refused) owned by this user, writable by
// no one else, in a folder that is no symbolic link.
std::string distrustOf(const fs::path& file, int fd) {
  struct stat dir {};
  if (::lstat(file.parent_path().c_str(), &dir) == 0 && S_ISLNK(dir.st_mode)) {
    return "its folder is a symbolic link";
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "it cannot be examined";
  if (st.st_uid != ::geteuid()) return "it belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others may write it";
  return "";
}

// The cache as read, and whether it must be written anew although nothing
// else changed (it was there but not trusted). A cache in a symbolic-linked
// folder is neither read nor written: writing would follow the link.
struct cacheRead {
  indexCache cache;
  bool rewrite = false;
  bool writable = true;
};

cacheRead readCache(const fs::path& file) {
  cacheRead out;
  auto fd = base::OpenRegularFile(file, /*noFollow=*/true);
  std::string why;
  if (!fd) {
    if (base::Is(fd.error(), base::ErrNotExist)) return out;
    why = fd.error().Message();
  } else {
    why = distrustOf(file, *fd);
    if (why.empty()) {
      ::close(*fd);
      auto text = base::ReadRegularFileLimit(file, kMaxFontIndexCacheSize, /*noFollow=*/true);
      if (text) out.cache = parseCache(*text);
      return out;
    }
    ::close(*fd);
  }
  struct stat dir {};
  out.writable = !(::lstat(file.parent_path().c_str(), &dir) == 0 && S_ISLNK(dir.st_mode));
  out.rewrite = out.writable;
  applog::Default().Warn(out.writable ? "font index cache not trusted, rebuilt" : "font index cache not trusted, not used",
                         {{"path", file.string()}, {"reason", why}});
  return out;
}

// Writes the cache by replacement; a failure only costs the next process a
// full read, so it is not reported.
void writeCache(const fs::path& file, const indexCache& cache) {
  // About 190 bytes a font file here; reserved at once, as growing a text
  // of megabytes copies it and touches fresh pages each time.
  std::size_t entries = 0;
  for (const auto& [path, dir] : cache.dirs) entries += dir.entries.size();
  std::string out;
  out.reserve(4096 + 256 * entries);
  out.append(kCacheHeader).append("\nlisted ");
  appendLine(out, 21, [&](char* p) { return putNumber(p, cache.listed_ns, '\n'); });
  for (const auto& [path, dir] : cache.dirs) {
    appendLine(out, 2 + 21 + 2 * path.size() + 1, [&](char* p) {
      *p++ = 'D';
      *p++ = ' ';
      p = putNumber(p, dir.mtime_ns, ' ');
      p = putEscaped(p, path);
      *p++ = '\n';
      return p;
    });
    for (const cachedEntry& e : dir.entries) {
      appendLine(out, 2 + 2 * 21 + 2 * e.name.size() + 1, [&](char* p) {
        *p++ = e.kind;
        *p++ = ' ';
        if (e.kind == 'f') {
          p = putNumber(p, e.stamp.size, ' ');
          p = putNumber(p, e.stamp.mtime_ns, ' ');
        }
        p = putEscaped(p, e.name);
        *p++ = '\n';
        return p;
      });
      if (e.kind != 'f') continue;
      for (const FaceNames& f : e.faces) {
        const std::string* texts[] = {&f.family,     &f.subfamily,    &f.full,
                                      &f.postscript, &f.legacyFamily, &f.typographicFamily};
        std::size_t most = 2 + 3 * 21 + 2 + 1;
        for (const std::string* t : texts) most += 1 + 2 * t->size();
        appendLine(out, most, [&](char* p) {
          *p++ = 'F';
          *p++ = ' ';
          p = putNumber(p, f.index, ' ');
          p = putNumber(p, f.weight, ' ');
          p = putNumber(p, f.width, ' ');
          *p++ = f.italic ? '1' : '0';
          for (const std::string* t : texts) {
            *p++ = '\t';
            p = putEscaped(p, *t);
          }
          *p++ = '\n';
          return p;
        });
      }
    }
  }
  out.append("end\n");
  if (!base::MkdirAll(file.parent_path(), 0755)) return;
  (void)base::WriteFileAtomic(file, out, {.mode = 0600});
}

int64_t realTimeNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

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
  int At(const std::string& dir, const std::string& name, const std::string& path, const char*& arg) {
    if (&dir != dir_) {
      release();
      dir_ = &dir;
      fd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    arg = fd_ >= 0 ? name.c_str() : path.c_str();
    return fd_ >= 0 ? fd_ : AT_FDCWD;
  }

 private:
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  const std::string* dir_ = nullptr;
  int fd_ = -1;
};

// A folder's subfolders and font files as the cache lists them, sorted by
// name (symbolic links are not followed into folders, so the walk cannot
// loop); nullopt when the folder cannot be listed.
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

}  // namespace

std::vector<FaceNames> ReadFaceNames(const std::string& path) {
  readBuffers buffers;
  return readFontFile(AT_FDCWD, path.c_str(), buffers).faces;
}

fs::path FontIndexCacheFile() {
  if (const char* xdg = absoluteEnv("XDG_CACHE_HOME")) return fs::path(xdg) / "Folivant" / "font-index";
  if (const char* home = absoluteEnv("HOME")) return fs::path(home) / ".cache" / "Folivant" / "font-index";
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

struct FontIndex::scanState {
  // A name-table font file the walk found, in walk order.
  struct nameFile {
    std::size_t file = 0;      // its place in fontFiles_
    cachedDir* dir = nullptr;  // its folder in `next`
    const std::string* dirPath = nullptr;  // that folder's path (its key there)
    std::size_t entry = 0;
    bool trusted = false;                // its folder's listing came from the cache
    const cachedEntry* old = nullptr;    // the cache's entry for it, if any
  };
  indexCache old;   // the cache as read
  indexCache next;  // the folders as listed now: the cache to write
  std::vector<nameFile> files;
  std::size_t oldDirsSeen = 0;
  bool changed = false;
  bool cacheWritable = true;  // false for a cache in a symbolic-linked folder
};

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
    const bool trusted = !verifyAll_ && settled && oldDir->mtime_ns == mtime;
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

void FontIndex::readFaces() {
  ensureScan();
  faces_.clear();
  skipped_.clear();
  scanState& s = *scan_;
  // A file keeps its cached faces while its size and time match the cache's,
  // in a trusted folder as in a listed one: a font copied over another in
  // place leaves its folder's time alone, and a stale face table would pick
  // the wrong font without a word. One stat a file is cheap beside the
  // listing the trusted folders save.
  std::vector<std::size_t> toRead;
  folderHandle folder;
  const char* arg = nullptr;
  for (std::size_t i = 0; i < s.files.size(); ++i) {
    scanState::nameFile& f = s.files[i];
    cachedEntry& e = f.dir->entries[f.entry];
    const cachedEntry* known = f.trusted ? &e : f.old;
    if (known == nullptr || known->kind != 'f') {
      toRead.push_back(i);
      continue;
    }
    const int at = folder.At(*f.dirPath, e.name, fontFiles_[f.file], arg);
    if (f.trusted) {
      if (const auto stamp = stampOf(at, arg); stamp && *stamp == e.stamp) continue;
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

  // Workers take files in turn; each result has its own slot.
  std::vector<fileRead> results(toRead.size());
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  // Every thread costs its start, its own allocator arena and contention in
  // the kernel's file lookups, so a thread is started only per so many files.
  const std::size_t wanted = (toRead.size() + kFilesPerIndexWorker - 1) / kFilesPerIndexWorker;
  const unsigned workers = static_cast<unsigned>(std::min<std::size_t>({hw, kMaxIndexWorkers, wanted}));
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    readBuffers buffers;
    folderHandle folder;
    const char* arg = nullptr;
    for (std::size_t j; (j = next.fetch_add(1)) < toRead.size();) {
      const scanState::nameFile& f = s.files[toRead[j]];
      const int at = folder.At(*f.dirPath, f.dir->entries[f.entry].name, fontFiles_[f.file], arg);
      results[j] = readFontFile(at, arg, buffers);
    }
  };
#if __has_include(<linux/io_uring.h>)
  // One thread reads through a ring where the kernel offers one, a batch of
  // files at a time, each batch's folders kept open meanwhile.
  ioRing ring;
  if (workers == 1 && toRead.size() >= kRingFiles && ring.Open(256)) {
    std::vector<readBuffers> bufs;
    std::vector<fileJob> jobs;
    std::vector<std::pair<const std::string*, int>> dirs;
    for (std::size_t from = 0; from < toRead.size(); from += kRingBatch) {
      const std::size_t to = std::min(toRead.size(), from + kRingBatch);
      jobs.clear();
      for (std::size_t j = from; j < to; ++j) {
        const scanState::nameFile& f = s.files[toRead[j]];
        auto d = std::find_if(dirs.begin(), dirs.end(), [&](const auto& x) { return x.first == f.dirPath; });
        if (d == dirs.end()) d = dirs.insert(dirs.end(), {f.dirPath, ::open(f.dirPath->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)});
        const bool inDir = d->second >= 0;
        jobs.push_back({inDir ? d->second : AT_FDCWD,
                        inDir ? f.dir->entries[f.entry].name.c_str() : fontFiles_[f.file].c_str(), &results[j]});
      }
      readFontFiles(ring, jobs, bufs);
      for (const auto& [dir, fd] : dirs) {
        if (fd >= 0) ::close(fd);
      }
      dirs.clear();
    }
    next = toRead.size();
  }
#endif
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();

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
  // By path, byte-wise; a file the walk met twice (a folder given twice)
  // keeps its first place.
  faces_.reserve(s.files.size());
  for (const scanState::nameFile& f : s.files) faces_.push_back({f.file, std::move(f.dir->entries[f.entry].faces)});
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
  scan_.reset();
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
  ensureNameIndex();
  return systemFamilies_;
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
