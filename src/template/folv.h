// The portable template package (.folv): one template with the font files it
// uses and its larger images, as one file that renders on any machine.
//
// Version 3 layout: the 9 bytes "FOLV" 0x03 0x0D 0x0A 0x1A 0x0A, then a ZIP
// archive whose offsets count from byte 9. Entries, in this order: "mimetype"
// (stored, "application/vnd.folivant.template"), "template.json" (deflated,
// compact template JSON after font packing and asset extraction), then when
// fonts were packed "fonts.json" and "fonts/<sha256>.<ext>" in ascending hash
// order, then when images of 1024 bytes or more were moved out "assets.json"
// and "assets/<sha256><ext>" in ascending hash order. Every entry carries only
// its name and method (DOS time and date 0, no comment, no extra field).
//
// Readers accept version 3, a bare ZIP archive (starting "PK" 3 4) and
// recognise the legacy versions 1 and 2 ("FOLV" and the version byte), whose
// object-stream payload this build refuses with
// "legacy .folv format version %d is not supported". Reading is limited to
// kMaxPackageEntries entries, kMaxPackageEntryBytes per entry and
// kMaxTemplatePayloadBytes in all (declared sizes and bytes read). A template
// read is migrated to the current schema but not validated; when the package
// carried fonts its in-memory font bundle is set.
//
// Errors wrapping ErrPackageFontMissing and the type FontPackagingError are in
// package_fonts.h.
//
// Thread safety: no shared state; calls may run in parallel on different
// templates and files. WriteFolv never changes the template it is given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string_view>

#include "base/error.h"
#include "template/font_builder.h"
#include "template/template.h"

namespace folivant::tmpl {

inline constexpr std::string_view kFolvMimeType = "application/vnd.folivant.template";
inline constexpr std::size_t kMaxPackageEntries = 4096;
inline constexpr uint64_t kMaxPackageEntryBytes = 134217728;  // 128 MiB

// The progress of a package file read: stage "template", "assets" or "fonts",
// a current and a total count.
using ProgressFunc = std::function<void(std::string_view stage, int64_t current, int64_t total)>;

// Reads a package from the stream's current position (the whole stream is
// held in memory, at most 256 MiB after the header). The stream is not closed.
[[nodiscard]] base::Result<Template> ReadFolv(std::istream& in);
// Reads a package file in place: only the directory and the named entries.
[[nodiscard]] base::Result<Template> ReadFolvFile(const std::filesystem::path& path);
// The same, reporting progress to `progress` (may be empty).
[[nodiscard]] base::Result<Template> readFolvFile(const std::filesystem::path& path,
                                                  const ProgressFunc& progress);
// Whether the file looks like a package: a legacy header, or an archive (with
// or without the version 3 header) holding "template.json". Never fails.
bool IsFolvFile(const std::filesystem::path& path);

// Writes a version 3 package to the stream; fonts are resolved through
// builders of `fonts`. On failure the stream may hold a partial package.
[[nodiscard]] base::Status WriteFolv(std::ostream& out, const Template& t,
                                     const FontPackBuilderFactory& fonts = DefaultFontPackBuilder());
// Writes a package file by replacement (a ".folv-*.tmp" file beside it,
// flushed, mode 0644, renamed over the target). On failure the target keeps
// its old bytes and no temporary file remains.
[[nodiscard]] base::Status WriteFolvFile(const std::filesystem::path& path, const Template& t,
                                         const FontPackBuilderFactory& fonts = DefaultFontPackBuilder());

}  // namespace folivant::tmpl
