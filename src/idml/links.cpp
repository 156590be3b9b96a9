// The link resolver: each distinct URI read once, in parallel before the
// spreads when there are two or more.
#include "idml/links.h"

#include <expat.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <set>
#include <system_error>
#include <thread>

#include "base/fault.h"
#include "base/files.h"
#include "base/fmt.h"
#include "idml/links_p.h"
#include "platform/image/decode.h"

namespace folivant::idml {

namespace pi = platform::image;

// ---- scanning ----------------------------------------------------------------------

namespace {

// Expat joins namespace and local name with this character. A line break cannot stand in an
// element name, so the last one marks where the local name begins.
constexpr char kScanSep = '\n';

std::string_view localName(const XML_Char* name) {
  std::string_view n(name);
  const size_t sep = n.rfind(kScanSep);
  return sep == std::string_view::npos ? n : n.substr(sep + 1);
}

struct scanState {
  XML_Parser parser = nullptr;
  std::vector<std::string> uris;
};

void XMLCALL scanStart(void* ud, const XML_Char* name, const XML_Char** attrs) {
  auto* s = static_cast<scanState*>(ud);
  if (localName(name) != "Link") return;
  const XML_Char* uri = nullptr;
  for (int i = 0; attrs[i] != nullptr; i += 2) {
    if (localName(attrs[i]) == "LinkResourceURI" && attrs[i + 1][0] != '\0') uri = attrs[i + 1];
    // The picture of an embedded link is inside the page item itself.
    if (localName(attrs[i]) == "StoredState" && std::string_view(attrs[i + 1]) == "Embedded") return;
  }
  // Added only after all attributes are seen, because a StoredState of "Embedded" may follow the
  // URI.
  if (uri != nullptr) s->uris.emplace_back(uri);
}

// Entity declarations end the scan: no part of a package needs them.
void XMLCALL scanEntityDecl(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                            const XML_Char*, const XML_Char*) {
  XML_StopParser(static_cast<scanState*>(ud)->parser, XML_FALSE);
}

}  // namespace

// Returns the URIs in document order, duplicates included; prewarm drops those. After a parse
// error the URIs found up to then are still returned.
std::vector<std::string> scanLinkURIs(std::string_view part) {
  scanState s;
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(
      XML_ParserCreateNS("UTF-8", kScanSep), XML_ParserFree);
  if (!parser) return {};
  s.parser = parser.get();
  XML_SetUserData(parser.get(), &s);
  XML_SetStartElementHandler(parser.get(), scanStart);
  XML_SetEntityDeclHandler(parser.get(), scanEntityDecl);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  // Parsed in pieces so that sizes past int are fine; an error stops it.
  constexpr size_t kSlice = 1 << 20;
  size_t at = 0;
  // A part of 2.5 MiB goes in as slices of 1, 1 and 0.5 MiB, with last true for the third alone.
  // The body runs at least once, so an empty part gets one final call.
  do {
    const size_t n = std::min(kSlice, part.size() - at);
    const bool last = at + n == part.size();
    if (XML_Parse(parser.get(), part.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      break;
    }
    at += n;
  } while (at < part.size());
  return std::move(s.uris);
}

// ---- asset building ----------------------------------------------------------------

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

// The name's last element (to the last slash or backslash) and its
// extension from the last dot, in lower case.
std::string extension(std::string_view name) {
  // The folder part goes first, so that the dot in "v1.2/photo" is not taken for an extension.
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : lower(name.substr(dot));
}

std::string baseName(std::string_view name) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  const size_t slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

void pixelSize(document::Asset& a, std::string_view bytes) {
  auto cfg = pi::DecodeConfig(bytes);
  if (!cfg) return;
  a.width_px = cfg->Width;
  a.height_px = cfg->Height;
}

}  // namespace

std::string_view mimeFromExt(std::string_view name) {
  const std::string ext = extension(name);
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".png") return "image/png";
  if (ext == ".gif") return "image/gif";
  if (ext == ".tif" || ext == ".tiff") return "image/tiff";
  if (ext == ".webp") return "image/webp";
  if (ext == ".psd") return "image/vnd.adobe.photoshop";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".eps" || ext == ".ai") return "application/postscript";
  if (ext == ".pdf") return "application/pdf";
  return "application/octet-stream";
}

// Builds the asset from bytes already in memory, for package entries and disk files alike. By
// extension, the bytes are kept with a PNG preview (PSD, AI, EPS), replaced by a PNG (TIFF), or
// kept as they are. A PSD or TIFF that cannot be converted gives no asset and is marked
// unresolved; AI or EPS artwork without a preview is still kept, with a warning.
linkResult imageAssetResult(std::string bytes, std::string_view name, std::string_view linkPath) {
  linkResult r;
  const std::string ext = extension(name);
  document::Asset a;
  a.name = baseName(name);
  a.mime_type = std::string(mimeFromExt(name));
  a.link_path = std::string(linkPath);
  std::optional<document::Asset> icc;
  if (ext == ".psd") {
    auto png = convertPSDToPNG(bytes);
    if (!png) {
      r.warn("could not convert PSD %q: %v", name, png.error());
      r.unresolved = true;
      return r;
    }
    a.preview = std::move(*png);
    auto profile = extractPSDICCProfile(bytes);
    if (profile && !profile->empty()) {
      icc.emplace();
      icc->id = document::GenerateID("asset");  // before the image's own id
      icc->name = a.name + " ICC profile";
      icc->type = "icc";
      icc->mime_type = "application/vnd.iccprofile";
      icc->embedded = std::move(*profile);
      a.profile_ref = icc->id;
    }
  } else if (ext == ".tif" || ext == ".tiff") {
    auto png = convertTIFFToPNG(bytes);
    if (!png) {
      r.warn("could not convert TIFF %q: %v", name, png.error());
      r.unresolved = true;
      return r;
    }
    // Read from the TIFF before bytes becomes the PNG, so the size is the source picture's; the
    // size step further down skips TIFF to leave it so.
    pixelSize(a, bytes);
    bytes = std::move(*png);
    a.mime_type = "image/png";
  } else if (ext == ".ai" || ext == ".eps") {
    auto png = convertArtworkPreviewToPNG(bytes);
    if (png) {
      a.preview = std::move(*png);
    } else {
      std::string kind = ext.substr(1);
      std::transform(kind.begin(), kind.end(), kind.begin(),
                     [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
      r.warn("preserved %s artwork %q, but could not create a renderable preview: %v", kind, name, png.error());
    }
  }
  a.id = document::GenerateID("asset");
  a.type = (ext == ".svg" || ext == ".eps" || ext == ".pdf" || ext == ".ai") ? "vector" : "raster";
  if (!a.preview.empty()) {
    a.preview_mime_type = "image/png";
    pixelSize(a, a.preview);
  } else if (ext != ".tif" && ext != ".tiff") {
    pixelSize(a, bytes);
  }
  a.embedded = std::move(bytes);
  // The image's profile_ref names this asset by id, so it has to reach the document along with the
  // image; apply stores it first.
  if (icc) r.extraAssets.push_back(std::move(*icc));
  r.asset = std::move(a);
  return r;
}

// ---- reading from disk -------------------------------------------------------------

namespace {

// `p` made absolute against the working folder, then cleaned (cleanPath).
base::Result<std::string> absolute(std::string_view p) {
  if (p.starts_with('/')) return cleanPath(p);
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return base::Unexpected(base::PathError("getwd", ".", errno));
  return cleanPath(std::string(buf) + "/" + std::string(p));
}

// realpath follows symbolic links and fails when the path does not exist. With a null buffer it
// allocates the result itself, hence the free.
base::Result<std::string> realPath(const std::string& p) {
  char* r = ::realpath(p.c_str(), nullptr);
  if (r == nullptr) return base::Unexpected(base::PathError("lstat", p, errno));
  std::string out(r);
  std::free(r);
  return out;
}

// Sole owner of a descriptor, closed on every way out. Copying is off because two owners would
// close the same number twice, the second time perhaps after it was given to another file.
class fdCloser {
 public:
  explicit fdCloser(int fd) : fd_(fd) {}
  ~fdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  fdCloser(const fdCloser&) = delete;
  fdCloser& operator=(const fdCloser&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens `rel` beneath the folder `base` without leaving it, whatever is
// swapped in after the check: openat2 with RESOLVE_BENEATH where the kernel
// has it, else a no-follow open whose real path is compared afterwards.
base::Result<int> openBeneath(const std::string& base, const std::string& rel, const std::string& resolved) {
  // O_NONBLOCK keeps the open from hanging on a FIFO with no writer; readLocalFile then refuses it
  // by its type.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  fdCloser dir(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return base::Unexpected(base::PathError("open", base, errno));
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, dir.get(), rel.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  // Only a kernel without openat2 leads to the fallback. Other errors, such as EXDEV for a path
  // that leaves base, are final: a plain open after them would undo the check.
  if (errno != ENOSYS) return base::Unexpected(base::PathError("open", resolved, errno));
  const int plain = ::open(resolved.c_str(), flags | O_NOFOLLOW);
  if (plain < 0) return base::Unexpected(base::PathError("open", resolved, errno));
  // The /proc entry gives the path of the file actually open. O_NOFOLLOW covers just the last
  // element, so a folder swapped for a link shows up here as a different path.
  auto now = realPath("/proc/self/fd/" + std::to_string(plain));
  if (!now || *now != resolved) {
    ::close(plain);
    return base::Unexpected(base::PathError("open", resolved, EXDEV));
  }
  return plain;
}

}  // namespace

namespace {

linkResult readLocalFile(std::string_view uri, const std::string& base, std::string joined,
                         const ImportOptions& options);

}  // namespace

linkResult readLinkedImage(std::string_view uri, const ImportOptions& options) {
  linkResult r;
  auto linked = linkedFilePath(uri);
  auto base = absolute(options.BasePath);
  if (!base) {
    r.warn("could not resolve import base path %q: %v", options.BasePath, base.error());
    r.unresolved = true;
    return r;
  }
  // Where a package's pictures travel with it, tried before the place the
  // author's machine had them; the first that exists is the one read.
  std::vector<std::string> nearby;
  if (linked && !linked->starts_with('/')) nearby.push_back(*base + "/" + *linked);
  auto parsed = parseLinkURI(uri);
  const bool local = parsed && (parsed->scheme.empty() || parsed->scheme == "file");
  if (std::string file = local ? linkFileName(uri) : std::string(); !file.empty()) {
    nearby.push_back(*base + "/Links/" + file);
    nearby.push_back(*base + "/" + file);
  }
  for (const std::string& candidate : nearby) {
    struct stat st {};
    // stat only picks the candidate, and whatever exists counts, a folder too. If the read then
    // fails, the later candidates are not tried.
    if (::stat(candidate.c_str(), &st) == 0) return readLocalFile(uri, *base, candidate, options);
  }
  if (!linked) {
    r.warn("could not resolve linked image %q: %v", uri, linked.error());
    r.unresolved = true;
    return r;
  }
  const std::string joined = linked->starts_with('/') ? *linked : *base + "/" + *linked;
  return readLocalFile(uri, *base, joined, options);
}

namespace {

// Reads the file at `joined` (absolute) under the safety rules: within
// `base` unless outside links are allowed, a regular file, at most
// kMaxLinkedImageBytes.
linkResult readLocalFile(std::string_view uri, const std::string& baseDir, std::string joined,
                         const ImportOptions& options) {
  linkResult r;
  const std::string* base = &baseDir;
  auto path = absolute(joined);
  if (!path) {
    r.warn("could not resolve linked image path %q: %v", joined, path.error());
    r.unresolved = true;
    return r;
  }

  int fd = -1;
  if (!options.AllowExternalLinks) {
    // Both sides are resolved through symbolic links first, so that a link under the base pointing
    // elsewhere counts as outside. A missing file fails here as unresolved.
    auto realBase = realPath(*base);
    auto realFile = realPath(*path);
    if (!realBase || !realFile) {
      r.warn("could not safely resolve linked image %q", uri);
      r.unresolved = true;
      return r;
    }
    // With base "/pkg" the file "/pkg-old/a.psd" gives "../pkg-old/a.psd" and is refused, where
    // comparing string prefixes would let it in.
    const std::string rel = relativePath(*realBase, *realFile);
    if (rel == ".." || rel.starts_with("../") || rel.starts_with('/')) {
      r.warn("linked image is outside the IDML directory and was not read: %s", uri);
      r.external = true;
      return r;
    }
    *path = *realFile;
    auto opened = openBeneath(*realBase, rel, *path);
    if (!opened) {
      r.warn("could not read linked image %q: %v", *path, opened.error());
      r.unresolved = true;
      return r;
    }
    fd = *opened;
  } else {
    fd = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      r.warn("could not read linked image %q: %v", *path, base::PathError("open", *path, errno));
      r.unresolved = true;
      return r;
    }
  }
  // Takes ownership of fd from either branch, before the first return that could leak it.
  fdCloser closer(fd);
  // Only a regular file: a FIFO would block the import, a device never ends.
  struct stat st {};
  // Asked of the open descriptor and not of the path, so the answer is about the very file that is
  // read.
  if (::fstat(fd, &st) != 0) {
    r.warn("could not read linked image %q: %v", *path, base::PathError("stat", *path, errno));
    r.unresolved = true;
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    r.warn("could not read linked image %q: %v", *path, base::Errorf("%s is not a regular file", *path));
    r.unresolved = true;
    return r;
  }
  std::string bytes;
  // One byte more than the reported size lets an unchanged file end without growing the buffer:
  // 1000 bytes use a buffer of 1001, and the next read returns 0. The minimum caps the allocation
  // at the limit plus one.
  bytes.resize(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), kMaxLinkedImageBytes) + 1));
  size_t have = 0;
  while (true) {
    if (have == bytes.size()) {
      if (have > kMaxLinkedImageBytes) break;
      // The file is longer than st_size said: double, up to the limit plus one. That extra byte is
      // what tells a file at the limit from one over it.
      bytes.resize(std::min<size_t>(bytes.size() * 2, kMaxLinkedImageBytes + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.warn("could not read linked image %q: %v", *path, base::PathError("read", *path, errno));
      r.unresolved = true;
      return r;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  if (have > kMaxLinkedImageBytes) {
    r.warn("linked image %q exceeds the %d byte limit", *path, kMaxLinkedImageBytes);
    r.unresolved = true;
    return r;
  }
  bytes.resize(have);
  return imageAssetResult(std::move(bytes), *path, *path);
}

}  // namespace

// ---- the resolver ------------------------------------------------------------------

std::shared_ptr<linkResolver> newLinkResolver(const idmlArchive* archive) {
  return std::make_shared<linkResolver>(archive);
}

// mu_ covers just the lookup and is released before any reading. The entry lives behind a
// unique_ptr, so the reference stays valid while other threads add entries.
linkEntry& linkResolver::entry(std::string_view uri) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(uri);
  if (it == entries_.end()) it = entries_.emplace(std::string(uri), std::make_unique<linkEntry>()).first;
  return *it->second;
}

// The package comes before the disk. A candidate that is present but cannot be read ends the
// search as unresolved; neither the later names nor the disk are tried.
linkResult linkResolver::readImage(std::string_view uri, const ImportOptions& options) const {
  if (archive_ != nullptr) {
    for (const std::string& name : packagedAssetCandidates(uri)) {
      if (!archive_->contains(name)) continue;
      auto bytes = archive_->readFile(name);
      if (!bytes) {
        linkResult r;
        r.warn("could not read packaged image %q: %v", name, bytes.error());
        r.unresolved = true;
        return r;
      }
      return imageAssetResult(std::move(*bytes), name, "");
    }
  }
  return readLinkedImage(uri, options);
}

// Moves the outcome of a read into the document and the report under applyMu_, which the threads
// of prewarm share; the slow reading happens before, outside that lock.
void linkResolver::apply(std::string_view uri, linkResult result, linkEntry& e, document::Document* doc,
                         ImportReport& report) {
  std::lock_guard lock(applyMu_);
  for (std::string& w : result.warnings) report.Warnings.push_back(std::move(w));
  if (result.external) appendUnique(report.ExternalLinks, uri);
  if (result.unresolved) report.unresolvedLink(uri);
  if (result.asset) {
    for (document::Asset& extra : result.extraAssets) doc->assets[extra.id] = std::move(extra);
    // Copied before the asset is moved away on the next line. Without an asset the id is not set,
    // so resolve returns an empty one for failed links.
    e.assetID = result.asset->id;
    doc->assets[result.asset->id] = std::move(*result.asset);
  }
}

// Returns the asset id, or "" if the link gave none. e.once is held through the whole read: a
// second caller with the same URI waits, then finds done set and takes the stored id, after a
// failure too. The lock order is e.once, then applyMu_.
std::string linkResolver::resolve(std::string_view uri, document::Document* doc, ImportReport& report,
                                  const ImportOptions& options) {
  if (uri.empty() || doc == nullptr) return {};
  linkEntry& e = entry(uri);
  std::lock_guard once(e.once);
  if (e.done) return e.assetID;
  // Marked done on every way out, a thrown fault included, so no caller
  // reads the URI a second time and none waits for ever.
  struct markDone {
    bool& done;
    // Runs before the lock in once is released, since locals are destroyed in reverse order, so a
    // waiting caller sees done as true.
    ~markDone() { done = true; }
  } guard{e.done};
  linkResult result;
  try {
    result = readImage(uri, options);
  } catch (const std::exception& ex) {
    result = linkResult();
    result.warn("could not read linked image %q: reading it panicked: %v", uri, std::string(ex.what()));
    result.unresolved = true;
  } catch (...) {
    result = linkResult();
    result.warn("could not read linked image %q: reading it panicked", uri);
    result.unresolved = true;
  }
  apply(uri, std::move(result), e, doc, report);
  return e.assetID;
}

// Collects the distinct URIs of the parts and has several threads call resolve on them; the ids
// stay in the entries, where later resolve calls find them. A single link gains nothing from
// threads and is left to its first resolve call.
void linkResolver::prewarm(const std::vector<std::string>& parts, document::Document* doc, ImportReport& report,
                           progressReporter* progress, const ImportOptions& options) {
  std::vector<std::string> uris;
  std::set<std::string, std::less<>> seen;
  for (const std::string& part : parts) {
    for (std::string& uri : scanLinkURIs(part)) {
      if (seen.insert(uri).second) uris.push_back(std::move(uri));
    }
  }
  const size_t n = uris.size();
  if (n < 2) return;
  const auto total = static_cast<int64_t>(n);
  idml::report(progress, kStageAssets, 0, total);
  unsigned cpus = std::thread::hardware_concurrency();
  if (cpus == 0) cpus = 1;
  const size_t wanted = std::min<size_t>(n, cpus);
  std::atomic<size_t> next{0};
  std::atomic<int64_t> finished{0};
  auto work = [&] {
    while (true) {
      // Each index goes to one thread: with three links and two threads, whichever is free first
      // takes index 2, and later calls get 3 or more and return.
      const size_t i = next.fetch_add(1);
      if (i >= n) return;
      // resolve contains a fault while reading; this catches whatever else
      // escapes (an allocation failing while the outcome is applied), since
      // an exception leaving a thread would end the process.
      try {
        resolve(uris[i], doc, report, options);
      } catch (...) {
        // If apply threw, its lock was released on the way out, so taking applyMu_ here cannot
        // block on this same thread.
        std::lock_guard lock(applyMu_);
        report.warn("could not resolve linked image %q: resolving it failed unexpectedly", uris[i]);
        report.unresolvedLink(uris[i]);
      }
      try {
        idml::report(progress, kStageAssets, ++finished, total);
      } catch (...) {
        // a failing progress callback does not stop the links
      }
    }
  };
  std::vector<std::thread> workers;
  for (size_t w = 0; w < wanted; ++w) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads than hoped; the ones running take every link
    }
  }
  if (workers.empty()) work();
  // work refers to locals of this function, so it must not return before the threads have ended.
  for (std::thread& t : workers) t.join();
}

namespace {

// The kind of a warning about one link: its text up to the link's name, or
// "" for a warning about something else.
std::string_view linkWarningKind(std::string_view w) {
  // These prefixes must match the texts given to warn above; a reworded warning would drop out of
  // the folding. The returned view points at a literal, so it stays valid when foldLinkWarnings
  // changes or moves the warning.
  static constexpr std::string_view kLinkWarnings[] = {
      "could not resolve linked image ",      "could not safely resolve linked image ",
      "could not read linked image ",         "could not read packaged image ",
      "linked image is outside the IDML directory", "could not convert PSD ",
      "could not convert TIFF ",              "linked image \""};
  for (std::string_view k : kLinkWarnings) {
    if (w.starts_with(k)) return k;
  }
  if (w.starts_with("preserved ") && w.find("could not create a renderable preview") != std::string_view::npos) {
    return "preserved artwork without preview";
  }
  return {};
}

}  // namespace

// Keeps the first warning of each kind, with a count, and drops the rest. For A1, X, A2, B1, A3,
// with X about no link, the result is "A1 (links: 3)", X, B1.
void foldLinkWarnings(ImportReport& report) {
  std::map<std::string_view, std::pair<std::size_t, int64_t>> first;  // kind -> (index, count)
  std::vector<bool> keep(report.Warnings.size(), true);
  for (std::size_t i = 0; i < report.Warnings.size(); ++i) {
    std::string_view kind = linkWarningKind(report.Warnings[i]);
    if (kind.empty()) continue;
    auto [it, fresh] = first.try_emplace(kind, i, 0);
    ++it->second.second;
    if (!fresh) keep[i] = false;
  }
  for (const auto& [kind, at] : first) {
    if (at.second > 1) report.Warnings[at.first] += base::Sprintf(" (links: %d)", at.second);
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < report.Warnings.size(); ++i) {
    if (!keep[i]) continue;
    // Survivors shift down in order. out never passes i, so nothing unread is overwritten, and the
    // test avoids moving a string onto itself.
    if (out != i) report.Warnings[out] = std::move(report.Warnings[i]);
    ++out;
  }
  report.Warnings.resize(out);
}

}  // namespace folivant::idml
