// Reading a font file's names: of each file only the table directories and
// the 'name' and 'OS/2' tables, by small positioned reads, one file at a
// time or many at once through a platform file batch; and, when asked, one
// face's coverage from its 'maxp' and 'cmap' tables.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "base/utf8.h"
#include "fontpkg/index.h"
#include "fontpkg/index_p.h"
#include "platform/font/sfnt_reader.h"
#include "platform/os/file_batch.h"

namespace folivant::fontpkg {

namespace internal {

namespace {

namespace pf = platform::font;

// The 'name' and 'OS/2' records of one face, and whether it has outlines.
struct faceTables {
  int index = 0;
  std::optional<pf::TableRecord> name, os2;
  bool outlines = false;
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


// The buffers of one file being read, kept from file to file.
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
  bool readAt(uint64_t at, char* out, std::size_t len) const { return platform::os::ReadFullAt(fd_, out, len, at); }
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
constexpr uint64_t kMaxpUsed = 6;  // 'maxp' up to its glyph count
// A character map larger than this (4 MiB; the largest real ones hold a few
// hundred kilobytes) is not read: its face is known by name only.
constexpr uint64_t kMaxCmapRead = 4194304;

bool planFaces(const fontFileReader& file, readBuffers& b) {
  // Tables at most this far apart are read at once: copying a few more
  // kilobytes costs less than another system call.
  constexpr uint64_t kNearTables = 16384;
  constexpr uint32_t kNameTag = 0x6E616D65, kOS2Tag = 0x4F532F32;  // "name", "OS/2"
  constexpr uint32_t kGlyfTag = 0x676C7966, kCFFTag = 0x43464620, kCFF2Tag = 0x43464632;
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
      if (rtag == kGlyfTag || rtag == kCFFTag || rtag == kCFF2Tag) f.outlines = true;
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
    n.outlines = f.outlines;
    if (const auto& t = os2Table) {
      if (const int w = pf::ReadU16(*t, 4); w >= 1 && w <= 1000) n.weight = w;
      if (const int wd = pf::ReadU16(*t, 6); wd >= 1 && wd <= 9) n.width = wd;
      // fsType: restricted licence (bit 1) alone forbids embedding.
      n.embeddable = (pf::ReadU16(*t, 8) & 0x000F) != 0x0002;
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

// The coverage of face `index` of an open font file: its directory, then
// its 'maxp' and 'cmap' tables; nullopt when it has no such face or they
// cannot be read.
std::optional<CharCoverage> coverageOf(const fontFileReader& file, int index, std::string& buf) {
  constexpr uint32_t kMaxpTag = 0x6D617870, kCmapTag = 0x636D6170;  // "maxp", "cmap"
  const uint64_t size = file.Size();
  if (size < 12 || !file.HeadRead() || index < 0) return std::nullopt;
  auto header = file.Get(0, 12, buf);
  if (!header) return std::nullopt;
  uint64_t offset = 0;
  if (pf::ReadU32(*header, 0) == pf::kCollectionTag) {
    const uint64_t faces = pf::ReadU32(*header, 8);
    if (static_cast<uint64_t>(index) >= faces || 16 + 4 * uint64_t(index) > size) return std::nullopt;
    auto at = file.Get(12 + 4 * uint64_t(index), 4, buf);
    if (!at) return std::nullopt;
    offset = pf::ReadU32(*at, 0);
  } else if (index != 0 || !pf::IsSfntVersion(pf::ReadU32(*header, 0))) {
    return std::nullopt;
  }
  if (offset + 12 > size) return std::nullopt;
  auto faceHeader = file.Get(offset, 12, buf);
  if (!faceHeader || !pf::IsSfntVersion(pf::ReadU32(*faceHeader, 0))) return std::nullopt;
  const uint64_t count = pf::ReadU16(*faceHeader, 4);
  if (offset + 12 + 16 * count > size) return std::nullopt;
  auto dir = file.Get(offset + 12, 16 * count, buf);
  if (!dir) return std::nullopt;
  std::optional<pf::TableRecord> maxp, cmap;
  for (uint64_t i = 0; i < count; ++i) {
    const std::string_view r = dir->substr(16 * i, 16);
    const pf::TableRecord t{pf::ReadU32(r, 8), pf::ReadU32(r, 12)};
    if (uint64_t{t.offset} + t.length > size) return std::nullopt;
    if (pf::ReadU32(r, 0) == kMaxpTag) maxp = t;
    if (pf::ReadU32(r, 0) == kCmapTag) cmap = t;
  }
  if (!cmap || cmap->length > kMaxCmapRead) return std::nullopt;
  // Without 'maxp' every glyph number counts, as the drawing font takes
  // none as too large only when it knows the count.
  uint32_t glyphs = 65536;
  if (maxp && maxp->length >= kMaxpUsed) {
    auto m = file.Get(maxp->offset, kMaxpUsed, buf);
    if (!m) return std::nullopt;
    glyphs = pf::ReadU16(*m, 4);
  }
  auto table = file.Get(cmap->offset, cmap->length, buf);
  if (!table) return std::nullopt;
  return CoverageFromCmap(*table, glyphs);
}

// Font files are opened without blocking: a FIFO among them would otherwise
// wait for a writer for ever (a device is opened but, like the FIFO, never
// read: takeStamp reads regular files only).
constexpr int kFontOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

}  // namespace

struct nameReader::buffers : readBuffers {};

nameReader::nameReader() : one_(std::make_unique<buffers>()) {}
nameReader::~nameReader() = default;

fileRead nameReader::Read(int dir, const char* name) {
  fileRead out;
  const int fd = ::openat(dir, name, kFontOpenFlags);
  if (const auto size = takeStamp(fd, dir, name, out)) out.faces = readFaces(fontFileReader(fd, *size, one_->head), *one_);
  if (fd >= 0) ::close(fd);
  return out;
}

// An operation the batch does not complete as asked is done the plain way
// by the batch itself, so the result is the same as Read's.
void nameReader::ReadBatch(platform::os::FileBatch& batch, std::span<const fileJob> jobs) {
  const std::size_t n = jobs.size();
  std::vector<buffers>& bufs = many_;
  if (bufs.size() < n) bufs.resize(n);
  std::vector<int> fds(n, -1);
  batch.Expect(n);
  for (std::size_t k = 0; k < n; ++k) batch.OpenAt(jobs[k].dir, jobs[k].name, kFontOpenFlags, k);
  batch.Run();
  // size per file, or none when it is not read
  std::vector<std::optional<uint64_t>> sizes(n);
  for (std::size_t k = 0; k < n; ++k) {
    fileRead& out = *jobs[k].out;
    out = fileRead{};
    const int64_t r = batch.Results()[k];
    fds[k] = r >= 0 ? static_cast<int>(r) : -1;
    sizes[k] = takeStamp(fds[k], jobs[k].dir, jobs[k].name, out);
  }
  batch.Expect(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (!sizes[k]) continue;
    std::string& head = bufs[k].head;
    head.resize(fontFileReader::HeadSize(*sizes[k]));
    batch.Read(fds[k], head.data(), head.size(), 0, k);
  }
  batch.Run();
  std::vector<std::optional<fontFileReader>> files(n);
  std::vector<std::pair<std::size_t, std::size_t>> blocks;  // (file, block) by tag
  for (std::size_t k = 0; k < n; ++k) {
    if (!sizes[k]) continue;
    // A head that could not be read is left empty, as a single read leaves it.
    if (batch.Results()[k] != static_cast<int64_t>(bufs[k].head.size())) bufs[k].head.clear();
    files[k].emplace(fds[k], *sizes[k], bufs[k].head, /*headRead=*/true);
    if (!planFaces(*files[k], bufs[k])) {
      files[k].reset();
      continue;
    }
    for (std::size_t b = 0; b < bufs[k].used; ++b) blocks.emplace_back(k, b);
  }
  batch.Expect(blocks.size());
  for (std::size_t t = 0; t < blocks.size(); ++t) {
    tableBlock& blk = bufs[blocks[t].first].blocks[blocks[t].second];
    if (blk.bytes.size() < blk.to - blk.from) blk.bytes.resize(static_cast<std::size_t>(blk.to - blk.from));
    batch.Read(fds[blocks[t].first], blk.bytes.data(), static_cast<std::size_t>(blk.to - blk.from), blk.from, t);
  }
  batch.Run();
  for (std::size_t t = 0; t < blocks.size(); ++t) {
    tableBlock& blk = bufs[blocks[t].first].blocks[blocks[t].second];
    blk.ok = batch.Results()[t] == static_cast<int64_t>(blk.to - blk.from);
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (files[k]) jobs[k].out->faces = finishFaces(*files[k], bufs[k]);
  }
  batch.Expect(n);
  for (std::size_t k = 0; k < n; ++k) {
    if (fds[k] >= 0) batch.Close(fds[k], k);
  }
  batch.Run();
}

}  // namespace internal

std::optional<CharCoverage> ReadFaceCoverage(const std::string& path, int index) {
  const int fd = ::open(path.c_str(), internal::kFontOpenFlags);
  if (fd < 0) return std::nullopt;
  std::optional<CharCoverage> out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxIndexedFontFileSize) {
    std::string head, buf;
    const internal::fontFileReader file(fd, static_cast<uint64_t>(st.st_size), head);
    out = internal::coverageOf(file, index, buf);
  }
  ::close(fd);
  return out;
}

std::vector<FaceNames> ReadFaceNames(const std::string& path) {
  internal::nameReader reader;
  return reader.Read(AT_FDCWD, path.c_str()).faces;
}

}  // namespace folivant::fontpkg
