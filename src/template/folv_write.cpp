// The .folv writers: the version 3 package on any byte sink, on a stream and
// as a file written by replacement.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "base/files.h"
#include "fontpkg/manifest.h"
#include "i18n/locale.h"
#include "template/folv.h"
#include "template/package_p.h"
#include "template/template_json.h"

namespace folivant::tmpl {
namespace {

// Four magic bytes, the version byte 3, then CR LF, 0x1A and LF: a transfer that rewrites line
// ends changes the header, so the damage shows at once. There is no terminating NUL, so the length
// must be passed along.
constexpr char kHeader[9] = {'F', 'O', 'L', 'V', 0x03, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t kWriteBuffer = 4096;

using Sink = platform::zip::Writer::Sink;

// Everything is decided (fonts packed, assets extracted, JSON encoded) before
// the first byte reaches the sink, so a refused template writes nothing.
base::Status writePackage(const Sink& sink, const Template& t, const FontPackBuilderFactory& fonts) {
  // Only the current schema is held to this check; older templates go out with their locale as it
  // is.
  if (t.Version == kCurrentSchema && !i18n::IsFormattingSupported(t.FormatLocale)) {
    return base::Errorf("unsupported formatting locale %q", t.FormatLocale);
  }
  FV_ASSIGN_OR_RETURN(PackedFonts packed, packFonts(t, fonts));
  // Each step works on the copy the previous one returned: packFonts yields the template with its
  // font refs, extraction builds on that, and the JSON must be encoded last or it would miss both.
  ExtractedAssets assets = extractAssets(packed.t);
  std::string json = TemplateJSON(assets.t, false);

  if (auto st = sink(std::string_view(kHeader, sizeof kHeader)); !st) {
    return base::Errorf("failed to write folv package header: %w", st.error());
  }
  platform::zip::Writer w(sink);
  using platform::zip::Method;
  FV_TRY(writePackageEntry(w, "mimetype", Method::kStore, kFolvMimeType));
  FV_TRY(writePackageEntry(w, "template.json", Method::kDeflate, json));
  if (!packed.manifest.faces.empty()) {
    FV_TRY(writePackageEntry(w, "fonts.json", Method::kDeflate, fontpkg::ManifestJSON(packed.manifest)));
    for (const fontpkg::Blob& b : packed.blobs) {
      FV_TRY(writePackageEntry(w, b.Path, Method::kDeflate, b.Data ? std::string_view(*b.Data) : ""));
    }
  }
  if (!assets.manifest.Assets.empty()) {
    FV_TRY(writePackageEntry(w, "assets.json", Method::kDeflate, assetManifestJSON(assets.manifest)));
    for (const auto& [key, entry] : assets.manifest.Assets) {
      Method m = assetDeflated(entry.Mime) ? Method::kDeflate : Method::kStore;
      FV_TRY(writePackageEntry(w, entry.Path, m, assets.bytes.at(key)));
    }
  }
  // Writes the zip's central directory; without it the entries cannot be listed and the package
  // does not open.
  if (auto st = w.Finish(); !st) return base::Errorf("failed to finish folv package: %w", st.error());
  return base::Ok();
}

// Bytes gathered into one 4096-byte buffer in front of a descriptor.
class bufferedFD {
 public:
  explicit bufferedFD(int fd) : fd_(fd) { buf_.reserve(kWriteBuffer); }
  // With 4000 bytes held, 96 more still fit and 97 flush first. Flushing before a large piece goes
  // straight to the descriptor keeps the bytes in order.
  base::Status Write(std::string_view b) {
    if (buf_.size() + b.size() <= kWriteBuffer) {
      buf_.append(b);
      return base::Ok();
    }
    FV_TRY(Flush());
    if (b.size() >= kWriteBuffer) return base::WriteAll(fd_, b);
    buf_.append(b);
    return base::Ok();
  }
  // The buffer is emptied even when the write fails, so a later call does not send the same bytes
  // again. No destructor calls this: the owner must flush before closing the descriptor.
  base::Status Flush() {
    if (buf_.empty()) return base::Ok();
    auto st = base::WriteAll(fd_, buf_);
    buf_.clear();
    return st;
  }

 private:
  int fd_;
  std::string buf_;
};

}  // namespace

base::Status WriteFolv(std::ostream& out, const Template& t, const FontPackBuilderFactory& fonts) {
  Sink sink = [&out](std::string_view b) -> base::Status {
    out.write(b.data(), static_cast<std::streamsize>(b.size()));
    // A stream reports failure through its state, so that is checked after each write and once
    // more after the final flush.
    if (!out) return base::Unexpected(base::Error("short write"));
    return base::Ok();
  };
  FV_TRY(writePackage(sink, t, fonts));
  out.flush();
  if (!out) return base::Errorf("failed to finish folv package: %w", base::Error("short write"));
  return base::Ok();
}

base::Status WriteFolvFile(const std::filesystem::path& path, const Template& t,
                           const FontPackBuilderFactory& fonts) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  // Made in the target's own folder so that the rename below stays within one filesystem and
  // replaces the target in one step.
  auto created = base::CreateExclusive(dir, ".folv-*.tmp", 0600);
  if (!created) return base::Errorf("failed to create temp file: %w", created.error());
  int fd = created->fd;
  const std::filesystem::path tmp = created->path;
  bool closed = false;
  // Callers build the error before entering, so errno is read before close and unlink can change
  // it.
  auto fail = [&](base::Error err) -> base::Status {
    if (!closed) ::close(fd);
    ::unlink(tmp.c_str());
    return base::Unexpected(std::move(err));
  };

  bufferedFD out(fd);
  if (auto st = writePackage([&out](std::string_view b) { return out.Write(b); }, t, fonts); !st) {
    return fail(st.error());
  }
  if (auto st = out.Flush(); !st) return fail(base::Errorf("failed to write folv file: %w", st.error()));
  // The contents must reach the disk before the rename puts them under the target's name.
  if (::fsync(fd) != 0) {
    return fail(base::Errorf("failed to flush folv file: %w", base::PathError("sync", tmp, errno)));
  }
  // Set before the call because a failed close may already have released the descriptor, and a
  // second close could hit one that another thread has just opened.
  closed = true;
  if (::close(fd) != 0) {
    return fail(base::Errorf("failed to close folv file: %w", base::PathError("close", tmp, errno)));
  }
  if (::chmod(tmp.c_str(), 0644) != 0) {
    return fail(base::Errorf("failed to set folv file permissions: %w", base::PathError("chmod", tmp, errno)));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return fail(base::Errorf("failed to write folv file: %w", base::PathError("rename", tmp, errno)));
  }
  return base::Ok();
}

}  // namespace folivant::tmpl
