// The .folv readers: a stream (held whole, the archive's directory sits at
// its end), a file read in place from the archive's offset, the archive
// parser shared by both, the legacy header reader and IsFolvFile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <istream>

#include "base/files.h"
#include "base/regular_file.h"
#include "template/folv.h"
#include "template/migrate.h"
#include "template/package_p.h"
#include "template/package_values.h"
#include "template/template_json.h"

namespace folivant::tmpl {
namespace {

constexpr char kHeader[9] = {'F', 'O', 'L', 'V', 0x03, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr char kZipMagic[4] = {'P', 'K', 0x03, 0x04};

// The end-of-data causes of a short header, as the stream readers name them.
const base::Error& errEOF() {
  static const base::Error e = base::NewSentinel("EOF");
  return e;
}
const base::Error& errUnexpectedEOF() {
  static const base::Error e = base::NewSentinel("unexpected EOF");
  return e;
}

bool startsWith(std::string_view s, const char* magic, std::size_t n) {
  return s.size() >= n && std::memcmp(s.data(), magic, n) == 0;
}

// An open descriptor closed on every exit.
struct fdCloser {
  int fd = -1;
  ~fdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// A chunk reader over an istream, failing on a stream error.
ChunkReader streamReader(std::istream& in) {
  return [&in](char* buf, std::size_t n) -> base::Result<std::size_t> {
    if (in.bad()) return base::Error("read error");
    in.read(buf, static_cast<std::streamsize>(n));
    if (in.bad()) return base::Error("read error");
    return static_cast<std::size_t>(in.gcount());
  };
}

// The bytes already looked at, then the rest of the source.
ChunkReader prefixed(std::string prefix, ChunkReader rest) {
  auto pos = std::make_shared<std::size_t>(0);
  auto held = std::make_shared<std::string>(std::move(prefix));
  return [pos, held, rest = std::move(rest)](char* buf, std::size_t n) -> base::Result<std::size_t> {
    if (*pos < held->size()) {
      std::size_t k = std::min(n, held->size() - *pos);
      std::memcpy(buf, held->data() + *pos, k);
      *pos += k;
      return k;
    }
    return rest(buf, n);
  };
}

// Reads up to n bytes, fewer only at the end of the source.
base::Result<std::string> readUpTo(const ChunkReader& src, std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    FV_ASSIGN_OR_RETURN(std::size_t k, src(out.data() + got, n - got));
    if (k == 0) break;
    got += k;
  }
  out.resize(got);
  return out;
}

// Versions 1 and 2 hold one template in an object-stream encoding that this
// build does not decode; the header is still checked so that every other file
// gets its exact error.
base::Result<Template> readLegacyFolv(const ChunkReader& src) {
  auto head = readUpTo(src, 5);
  if (!head) return base::Errorf("failed to read folv header: %w", head.error());
  if (head->size() < 5) {
    return base::Errorf("failed to read folv header: %w", head->empty() ? errEOF() : errUnexpectedEOF());
  }
  if (head->compare(0, 4, "FOLV") != 0) return base::Error("not a Folivant template file (bad magic)");
  int version = static_cast<unsigned char>((*head)[4]);
  if (version == 1 || version == 2) {
    return base::Errorf("legacy .folv format version %d is not supported", version);
  }
  return base::Errorf("unsupported .folv format version: %d", version);
}

// The archive's offset in the file: 0 for a bare archive, 9 after a version 3
// header, -1 for anything else (the legacy reader decides).
base::Result<int64_t> folvPackageOffset(int fd) {
  char buf[9];
  ssize_t got = 0;
  while (got < 9) {
    ssize_t k = ::pread(fd, buf + got, 9 - got, got);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    got += k;
  }
  std::string_view head(buf, static_cast<std::size_t>(got));
  if (startsWith(head, kZipMagic, 4)) return 0;
  if (head.size() >= 5 && head.substr(0, 4) == "FOLV" && head[4] == 3) {
    if (startsWith(head, kHeader, 9)) return 9;
    return base::Error("invalid Folivant package header");
  }
  return -1;
}

base::Result<Template> readPackage(platform::zip::Archive archive, const ProgressFunc& progress) {
  std::size_t count = archive.Count();
  if (count > kMaxPackageEntries) {
    return base::Errorf("folv package holds %d entries, limit is %d", count, kMaxPackageEntries);
  }
  PackageEntries entries;
  entries.archive = &archive;
  uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    auto info = archive.Stat(i);
    if (!info) return base::Errorf("failed to open folv package: %w", info.error());
    if (info->directory) continue;
    if (!validEntryName(info->name)) {
      return base::Errorf("folv package holds an unsafe entry name: %q", info->name);
    }
    if (info->size > kMaxPackageEntryBytes) {
      return base::Errorf("entry %q exceeds the %d byte limit", info->name, kMaxPackageEntryBytes);
    }
    total += info->size;  // both at most 2^27 each: no overflow below the check
    if (total > kMaxTemplatePayloadBytes) return errTemplatePayloadTooLarge();
    std::string name = info->name;
    // Zip tools differ on which of two same-named entries they take: such a
    // package could show one template to one tool and another to us.
    if (!entries.byName.try_emplace(name, PackageEntries::Ref{i, std::move(*info)}).second) {
      return base::Errorf("folv package holds the entry %q twice", name);
    }
  }
  if (progress) progress("template", 0, 0);

  FV_ASSIGN_OR_RETURN(std::string json, readPackageEntry(entries, "template.json"));
  auto parsed = ParseTemplateJSON(json);
  if (!parsed) return base::Errorf("failed to parse %s: %w", "template.json", parsed.error());
  Template t = std::move(*parsed);

  if (entries.Find("assets.json") != nullptr) {
    FV_ASSIGN_OR_RETURN(std::string text, readPackageEntry(entries, "assets.json"));
    auto manifest = parseAssetManifest(text);
    if (!manifest) return base::Errorf("failed to parse %s: %w", "assets.json", manifest.error());
    FV_TRY(restoreAssets(t, *manifest, entries, progress));
  }
  FV_TRY(readPackagedFonts(t, entries, progress));
  FV_TRY(Migrate(&t));
  return t;
}

base::Result<Template> readBufferedPackage(const ChunkReader& src) {
  auto body = boundedRead(src, static_cast<int64_t>(kMaxTemplatePayloadBytes));
  if (!body) return base::Errorf("failed to read folv package: %w", body.error());
  auto archive = platform::zip::Archive::OpenMemory(*body);
  if (!archive) return base::Errorf("failed to open folv package: %w", archive.error());
  // The archive reads from *body, which lives until the end of this call.
  return readPackage(std::move(*archive), nullptr);
}

}  // namespace

base::Result<Template> ReadFolv(std::istream& in) {
  ChunkReader src = streamReader(in);
  FV_ASSIGN_OR_RETURN(std::string head, readUpTo(src, 9));
  if (head.size() < 4) {
    return base::Errorf("failed to read folv header: %w", errEOF());
  }
  if (startsWith(head, kZipMagic, 4)) return readBufferedPackage(prefixed(std::move(head), src));
  if (head.compare(0, 4, "FOLV") != 0) return readLegacyFolv(prefixed(std::move(head), src));
  if (head.size() < 5) return base::Errorf("failed to read folv header: %w", errEOF());
  if (head[4] != 3) return readLegacyFolv(prefixed(std::move(head), src));
  if (head.size() < 9 || !startsWith(head, kHeader, 9)) {
    return base::Error("invalid Folivant package header");
  }
  return readBufferedPackage(src);
}

base::Result<Template> readFolvFile(const std::filesystem::path& path, const ProgressFunc& progress) {
  auto opened = base::OpenRegularFile(path);
  if (!opened) return base::Errorf("failed to open folv file: %w", opened.error());
  fdCloser f{*opened};
  FV_ASSIGN_OR_RETURN(int64_t offset, folvPackageOffset(f.fd));
  if (offset < 0) {
    if (progress) progress("template", 0, 0);
    int fd = f.fd;
    int64_t pos = 0;
    return readLegacyFolv([fd, &pos](char* buf, std::size_t n) -> base::Result<std::size_t> {
      while (true) {
        ssize_t k = ::pread(fd, buf, n, pos);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return base::Error(std::strerror(errno));
        pos += k;
        return static_cast<std::size_t>(k);
      }
    });
  }
  struct stat st;
  if (::fstat(f.fd, &st) != 0) {
    return base::Errorf("failed to stat folv file: %w", base::PathError("stat", path, errno));
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  uint64_t length = size > static_cast<uint64_t>(offset) ? size - static_cast<uint64_t>(offset) : 0;
  auto archive = platform::zip::Archive::OpenFile(f.fd, static_cast<uint64_t>(offset), length);
  if (!archive) return base::Errorf("failed to open folv package: %w", archive.error());
  return readPackage(std::move(*archive), progress);
}

base::Result<Template> ReadFolvFile(const std::filesystem::path& path) {
  return readFolvFile(path, nullptr);
}

bool IsFolvFile(const std::filesystem::path& path) {
  fdCloser f{base::OpenRegularFile(path).value_or(-1)};
  if (f.fd < 0) return false;
  auto offset = folvPackageOffset(f.fd);
  if (!offset) return false;
  if (*offset < 0) {
    char head[5];
    if (::pread(f.fd, head, 5, 0) != 5) return false;
    return std::memcmp(head, "FOLV", 4) == 0 && (head[4] == 1 || head[4] == 2);
  }
  struct stat st;
  if (::fstat(f.fd, &st) != 0 || static_cast<uint64_t>(*offset) >= static_cast<uint64_t>(st.st_size)) {
    return false;
  }
  auto archive = platform::zip::Archive::OpenFile(f.fd, static_cast<uint64_t>(*offset),
                                                  static_cast<uint64_t>(st.st_size) - static_cast<uint64_t>(*offset));
  if (!archive) return false;
  for (std::size_t i = 0; i < archive->Count(); ++i) {
    auto info = archive->Stat(i);
    if (info && info->name == "template.json") return true;
  }
  return false;
}

}  // namespace folivant::tmpl
