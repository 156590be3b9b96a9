/*
 * Stores the fonts a template refers to in a ZIP beside its JSON and reads them back, tied to the
 * exact JSON bytes by a SHA-256 in both the file name and a link entry. Saving passes the
 * referenced bindings through a builder, writes a temporary file in the target folder and renames
 * it into place. Loading checks the file, then the names and sizes of its entries, then the link,
 * and only then parses the font data and sets the bundle. Cleanup lists the folder and deletes the
 * names that fit the pattern exactly, except the one to keep.
 */
#include "template/font_sidecar.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "base/bytes.h"
#include "base/files.h"
#include "base/json.h"
#include "base/json_value.h"
#include "fontpkg/bundle.h"
#include "platform/zip/zip_reader.h"
#include "platform/zip/zip_writer.h"
#include "template/package_p.h"

namespace folivant::tmpl {
namespace {

constexpr std::string_view kSidecarExt = ".folvfonts";
// Smaller writes are gathered up to this size, so that short ZIP headers do not each cost a system
// call.
constexpr std::size_t kWriteBuffer = 4096;

// The path text up to its extension: the last "." of the last element
// (after the last "/" or "\"), when there is one.
std::string withoutExtension(const std::string& path) {
  std::size_t sep = path.find_last_of("/\\");
  std::size_t start = sep == std::string::npos ? 0 : sep + 1;
  std::size_t dot = path.rfind('.');
  // A dot before the last separator belongs to a folder. In "/s.d/noext" the dot is at 2 and the
  // last element starts at 5, so the path is returned whole.
  if (dot == std::string::npos || dot < start) return path;
  return path.substr(0, dot);
}

bool isLowerHex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Closes the descriptor on every way out of loadFontSidecar; -1 means there is nothing to close.
struct fdCloser {
  int fd = -1;
  ~fdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// The entry's bytes, exactly its declared size.
base::Result<std::string> readFontSidecarEntry(platform::zip::Archive& archive, std::size_t index,
                                               const platform::zip::EntryInfo& info) {
  FV_ASSIGN_OR_RETURN(platform::zip::Entry entry, archive.Open(index));
  std::string out;
  out.reserve(static_cast<std::size_t>(info.size));
  // One byte more than declared is asked for, so an entry that unpacks to more than its size is
  // noticed without unpacking all of it. With a declared size of 100 at most 101 bytes are read,
  // and 101 fails the comparison below. An entry that ends early fails the same comparison.
  uint64_t limit = info.size + 1;
  char buf[65536];
  while (out.size() < limit) {
    std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(sizeof buf, limit - out.size()));
    FV_ASSIGN_OR_RETURN(std::size_t got, entry.Read(buf, want));
    if (got == 0) break;
    out.append(buf, got);
  }
  if (out.size() != info.size) return base::Errorf("font sidecar entry %q has an invalid size", info.name);
  return out;
}

}  // namespace

std::string templateJSONHash(std::string_view json) { return base::Sha256Hex(json); }

std::filesystem::path fontSidecarPath(const std::filesystem::path& json_path, std::string_view json) {
  return withoutExtension(json_path.string()) + "." + templateJSONHash(json) + std::string(kSidecarExt);
}

std::vector<std::string> referencedFontRefs(const Template& t) {
  // The set removes duplicates and sorts, so the builder receives the refs in the same order
  // whatever order the elements have.
  std::set<std::string> refs;
  if (!t.DefaultFontRef.empty()) refs.insert(t.DefaultFontRef);
  for (const models::Page& p : t.Pages) {
    for (const models::Element& e : p.Elements) {
      if (!e.Style.FontRef.empty()) refs.insert(e.Style.FontRef);
    }
  }
  return {refs.begin(), refs.end()};
}

base::Result<std::filesystem::path> saveFontSidecar(const std::filesystem::path& json_path,
                                                    std::string_view json, const Template& t,
                                                    const FontPackBuilderFactory& fonts) {
  const fontpkg::BundlePtr& bundle = t.FontBundle();
  if (t.Builtin || !bundle) return std::filesystem::path();
  // The whole bundle is measured, including files that no reference would bring into the sidecar.
  if (bundle->ByteSize() > kMaxLocalFontBundleBytes) {
    return base::Errorf("local font bundle exceeds the %d byte limit", kMaxLocalFontBundleBytes);
  }
  fontpkg::Builder builder = fonts();
  for (const std::string& ref : referencedFontRefs(t)) {
    auto bound = builder.BindBundleRef(ref, bundle);
    if (!bound) return base::Errorf("retain local font %q: %w", ref, bound.error());
  }
  std::filesystem::path path = fontSidecarPath(json_path, json);
  // Tested before the temporary file is created, so a template that uses nothing from its bundle
  // leaves the folder untouched.
  if (builder.Empty()) return std::filesystem::path();

  std::string manifest = fontpkg::ManifestJSON(builder.Manifest());
  std::string bindings = fontpkg::BindingsJSON(builder.Bindings());
  base::Json link = base::Json::object();
  link["template_id"] = t.ID;
  // This is the same hash that fontSidecarPath puts into the name; loadFontSidecar compares it and
  // the id with the template at hand.
  link["json_sha256"] = templateJSONHash(json);
  std::string linkJSON = base::JsonCompact(link);

  // A bare file name has an empty parent. The temporary file must be in the target's own folder,
  // because rename cannot move a file to another file system.
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  auto created = base::CreateExclusive(dir, ".folvfonts-*.tmp", 0600);
  if (!created) return base::Errorf("create font sidecar: %w", created.error());
  int fd = created->fd;
  const std::filesystem::path tmp = created->path;
  bool closed = false;
  // Every failure after the temporary file exists has to return through here, or the file would
  // stay behind.
  auto fail = [&](base::Error err) -> base::Result<std::filesystem::path> {
    if (!closed) ::close(fd);
    ::unlink(tmp.c_str());
    return base::Unexpected(std::move(err));
  };

  std::string buf;
  buf.reserve(kWriteBuffer);
  auto flush = [&]() -> base::Status {
    auto st = base::WriteAll(fd, buf);
    buf.clear();
    return st;
  };
  // Passes the archive's bytes on in order. With 4000 bytes held, a piece of 200 first flushes the
  // 4000 and is then held itself. A piece of 4096 or more is written directly, which keeps the
  // order because anything held before it no longer fits and has just been flushed.
  platform::zip::Writer w([&](std::string_view b) -> base::Status {
    if (buf.size() + b.size() > kWriteBuffer) FV_TRY(flush());
    if (b.size() >= kWriteBuffer) return base::WriteAll(fd, b);
    buf.append(b);
    return base::Ok();
  });
  using platform::zip::Method;
  base::Status entries = writePackageEntry(w, "fonts.json", Method::kDeflate, manifest);
  // Each step runs only if the one before succeeded, so entries ends up holding the first error.
  if (entries) entries = writePackageEntry(w, "bindings.json", Method::kDeflate, bindings);
  if (entries) entries = writePackageEntry(w, "template-link.json", Method::kDeflate, linkJSON);
  if (entries) {
    for (const fontpkg::Blob& b : builder.Blobs()) {
      // A blob without data still gets its entry, with no bytes in it.
      entries = writePackageEntry(w, b.Path, Method::kDeflate, b.Data ? std::string_view(*b.Data) : "");
      if (!entries) break;
    }
  }
  // The error of the entry that failed is the one reported; the result of Finish is dropped here.
  if (!entries) {
    (void)w.Finish();
    return fail(entries.error());
  }
  // Finish still sends the ZIP's closing directory through the buffer, so the last flush has to
  // follow it. In the other order the end of the archive would stay in memory.
  base::Status finished = w.Finish();
  if (finished) finished = flush();
  if (!finished) return fail(base::Errorf("finish font sidecar: %w", finished.error()));
  // The contents are synced before the rename, so that a crash does not leave the final name on a
  // file whose data never reached the disk.
  if (::fsync(fd) != 0) return fail(base::Errorf("flush font sidecar: %w", base::PathError("sync", tmp, errno)));
  // Set before the call because a descriptor must not be closed a second time even when close
  // reports an error: its number may already belong to another open file.
  closed = true;
  if (::close(fd) != 0) {
    return fail(base::Errorf("close font sidecar: %w", base::PathError("close", tmp, errno)));
  }
  // The file was created with 0600 and is opened to other readers only once it is complete. chmod
  // is not subject to the umask, so the mode is exactly 0644.
  if (::chmod(tmp.c_str(), 0644) != 0) return fail(base::PathError("chmod", tmp, errno));
  // rename replaces an existing sidecar in one step, so a reader finds either the old file or the
  // new one, never a partly written one.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return fail(base::Errorf("replace font sidecar: %w", base::PathError("rename", tmp, errno)));
  }
  return path;
}

base::Status loadFontSidecar(const std::filesystem::path& json_path, std::string_view json, Template& t) {
  std::filesystem::path path = fontSidecarPath(json_path, json);
  const std::string baseName = path.filename().string();
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    // The usual case for a template without local fonts, and also the result when the JSON has
    // changed since the sidecar was written, as its hash then gives another name.
    if (errno == ENOENT) return base::Ok();
    return base::Unexpected(base::PathError("lstat", path, errno));
  }
  auto notBounded = [&] { return base::Errorf("font sidecar %q is not a bounded regular file", baseName); };
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxFontSidecarBytes) return base::Unexpected(notBounded());
  // O_NOFOLLOW and a second look at the open file close the gap between the
  // check above and the open: a link or special file swapped in is refused.
  fdCloser f{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) {
    // ELOOP is how O_NOFOLLOW reports a link, so it gets the same message as a link found by
    // lstat.
    if (errno == ELOOP) return base::Unexpected(notBounded());
    return base::Unexpected(base::PathError("open", path, errno));
  }
  if (::fstat(f.fd, &st) != 0) return base::Unexpected(base::PathError("stat", path, errno));
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxFontSidecarBytes) return base::Unexpected(notBounded());

  auto archive = platform::zip::Archive::OpenFile(f.fd, 0, static_cast<uint64_t>(st.st_size));
  if (!archive) return base::Errorf("open font sidecar: %w", archive.error());
  std::size_t count = archive->Count();
  if (count > kMaxFontSidecarEntries) return base::Error("font sidecar has too many entries");

  // Entries are looked up by name through the map, while order keeps the archive's own sequence,
  // so that the first unexpected entry is the one reported.
  std::map<std::string, PackageEntries::Ref, std::less<>> entries;
  std::vector<std::string> order;
  uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    auto info = archive->Stat(i);
    if (!info) return base::Errorf("open font sidecar: %w", info.error());
    if (!validEntryName(info->name) || info->directory || info->size > kMaxFontSidecarEntryBytes) {
      return base::Errorf("font sidecar has an unsafe entry %q", info->name);
    }
    if (entries.contains(info->name)) return base::Errorf("font sidecar repeats entry %q", info->name);
    // Adds up the declared unpacked sizes, so a small file that would expand past the limit is
    // refused before anything is unpacked. The sum cannot overflow, since each size has passed the
    // entry limit and there are at most 259 of them.
    total += info->size;
    if (total > static_cast<uint64_t>(kMaxFontSidecarBytes)) {
      return base::Errorf("font sidecar exceeds the %d byte limit", kMaxFontSidecarBytes);
    }
    order.push_back(info->name);
    // The name is copied first because the right side of the assignment moves info away before the
    // key on the left is evaluated.
    std::string name = info->name;
    entries[name] = PackageEntries::Ref{i, std::move(*info)};
  }
  // The pointers handed out stay valid because the map is not changed after the loop above. A
  // missing entry and one that is too large give the same message.
  auto require = [&](std::string_view name, uint64_t limit, const char* msg) -> base::Result<const PackageEntries::Ref*> {
    auto it = entries.find(name);
    if (it == entries.end() || it->second.info.size > limit) return base::Error(msg);
    return &it->second;
  };
  FV_ASSIGN_OR_RETURN(const PackageEntries::Ref* manifestRef,
                      require("fonts.json", kMaxFontSidecarManifestBytes, "font sidecar has no bounded manifest"));
  FV_ASSIGN_OR_RETURN(const PackageEntries::Ref* bindingsRef,
                      require("bindings.json", kMaxFontSidecarBindingsBytes, "font sidecar has no bounded bindings"));
  FV_ASSIGN_OR_RETURN(const PackageEntries::Ref* linkRef,
                      require("template-link.json", kMaxFontSidecarLinkBytes,
                              "font sidecar has no bounded template link"));

  // The link is read first: it is at most 1024 bytes and decides whether the manifest and the
  // fonts are worth reading.
  FV_ASSIGN_OR_RETURN(std::string linkText, readFontSidecarEntry(*archive, linkRef->index, linkRef->info));
  auto link = base::ParseJson(linkText, kMaxFontSidecarLinkBytes);
  if (!link) return base::Errorf("parse font sidecar template link: %w", link.error());
  std::string linkID, linkHash;
  // A JSON null, a missing key or a null value is not a parse error. It leaves the text empty, and
  // the comparison below then fails because a real hash has 64 characters.
  if (!link->is_null()) {
    auto text = [&](const char* key, std::string& out) -> base::Status {
      if (!link->is_object()) return base::Unexpected(base::Error("json: template link must be an object"));
      auto it = link->find(key);
      if (it == link->end() || it->is_null()) return base::Ok();
      if (!it->is_string()) return base::Unexpected(base::Errorf("json: %s must be a string", key));
      out = it->get<std::string>();
      return base::Ok();
    };
    auto st1 = text("template_id", linkID);
    if (!st1) return base::Errorf("parse font sidecar template link: %w", st1.error());
    auto st2 = text("json_sha256", linkHash);
    if (!st2) return base::Errorf("parse font sidecar template link: %w", st2.error());
  }
  // The file name alone proves little, since a copied or renamed sidecar can carry a fitting one;
  // the id and hash inside must agree too.
  if (linkID != t.ID || linkHash != templateJSONHash(json)) {
    return base::Error("font sidecar does not match the saved template");
  }

  FV_ASSIGN_OR_RETURN(std::string manifestText,
                      readFontSidecarEntry(*archive, manifestRef->index, manifestRef->info));
  auto manifest = fontpkg::ParseManifestJSON(manifestText);
  if (!manifest) return base::Errorf("parse font sidecar manifest: %w", manifest.error());
  FV_TRY(manifest->Validate());

  FV_ASSIGN_OR_RETURN(std::string bindingsText,
                      readFontSidecarEntry(*archive, bindingsRef->index, bindingsRef->info));
  auto bindings = fontpkg::ParseBindingsJSON(bindingsText);
  if (!bindings) return base::Errorf("parse font sidecar bindings: %w", bindings.error());
  if (bindings->size() > kMaxFontSidecarBindings) return base::Error("font sidecar has too many bindings");

  // The permitted names are known only once the manifest is parsed: the three JSON entries and the
  // path of each face. Anything else in the archive, such as "x.txt", fails the load.
  std::set<std::string, std::less<>> allowed = {"fonts.json", "bindings.json", "template-link.json"};
  for (const auto& [id, face] : manifest->faces) allowed.insert(face.path);
  for (const std::string& name : order) {
    if (!allowed.contains(name)) return base::Errorf("font sidecar contains unexpected entry %q", name);
  }

  // Gives the bundle its file bytes. The manifest's size must equal the ZIP's before anything is
  // unpacked. A negative size turns into a huge unsigned number and matches no entry, as those are
  // at most 64 MiB.
  auto read = [&](std::string_view p, int64_t size) -> base::Result<fontpkg::FileBytes> {
    auto it = entries.find(p);
    if (it == entries.end() || it->second.info.size != static_cast<uint64_t>(size)) {
      return base::Errorf("font sidecar is missing %q at its declared size", p);
    }
    FV_ASSIGN_OR_RETURN(std::string bytes, readFontSidecarEntry(*archive, it->second.index, it->second.info));
    return std::make_shared<const std::string>(std::move(bytes));
  };
  auto bundle = fontpkg::NewBundle(*manifest, *bindings, read);
  if (!bundle) return base::Errorf("validate font sidecar: %w", bundle.error());
  // The only change made to t, placed after the last check that can fail.
  t.SetFontBundle(std::move(*bundle));
  return base::Ok();
}

base::Status removeOldFontSidecars(const std::filesystem::path& json_path, const std::filesystem::path& keep) {
  std::string full = json_path.string();
  std::size_t sep = full.find_last_of("/\\");
  // For "/a.json" the separator is at 0, and the folder must be "/" rather than an empty text.
  std::string dir = sep == std::string::npos ? "." : full.substr(0, sep == 0 ? 1 : sep);
  std::string base = withoutExtension(full).substr(sep == std::string::npos ? 0 : sep + 1);
  std::string prefix = base + ".";

  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return base::Unexpected(base::PathError("open", dir, errno));
  // The names are collected before anything is deleted, so the listing is not disturbed by the
  // removals.
  std::vector<std::string> names;
  errno = 0;
  while (dirent* ent = ::readdir(d)) names.emplace_back(ent->d_name);
  // readdir returns null both at the end and on an error, and only errno, cleared before the loop,
  // tells them apart. It is saved because closedir may change it.
  int readErr = errno;
  ::closedir(d);
  if (readErr != 0) return base::Unexpected(base::PathError("readdirent", dir, readErr));

  const std::string keepText = keep.string();
  for (const std::string& name : names) {
    // The exact length keeps templates apart: for prefix "a." it is 2 + 64 + 10 = 76, while a
    // sidecar of "a.b" has 78 characters. It also keeps the positions used by the next checks
    // within the name.
    if (name.size() != prefix.size() + 64 + kSidecarExt.size()) continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.compare(name.size() - kSidecarExt.size(), kSidecarExt.size(), kSidecarExt) != 0) continue;
    if (!isLowerHex64(std::string_view(name).substr(prefix.size(), 64))) continue;
    // keep is compared as text, so it must be spelled as fontSidecarPath would build it from the
    // same json_path.
    std::string joined = (std::filesystem::path(dir) / name).string();
    if (sep == std::string::npos) joined = name;  // a bare JSON name joins without "./"
    if (joined == keepText) continue;
    // A file that is already gone counts as removed. Any other error stops the loop and leaves the
    // remaining names in place.
    if (::unlink(joined.c_str()) != 0 && errno != ENOENT) {
      return base::Unexpected(base::PathError("remove", joined, errno));
    }
  }
  return base::Ok();
}

}  // namespace folivant::tmpl
