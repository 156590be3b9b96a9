// The local font sidecar: faces a stored template binds that exist only in
// its in-memory font bundle (exact faces taken from an imported PDF, faces
// that came with an opened package) are kept beside the template JSON so
// that they survive saving and loading.
//
// The sidecar of `<folder>/<id>.json` is `<folder>/<id>.<sha256>.folvfonts`,
// the hash being the lower-case hex SHA-256 of the JSON bytes exactly as
// written. It is a plain ZIP archive (entries deflated, name and method only):
// "fonts.json" (the manifest), "bindings.json" (the referenced bindings),
// "template-link.json" ({"template_id","json_sha256"}), then the face files in
// ascending hash order. A sidecar attaches only to the JSON text it was
// written with: the link must name the template's id and the same hash.
//
// The template store decides when these run: saveFontSidecar before writing
// the JSON, removeOldFontSidecars after it (and on delete), loadFontSidecar
// after reading it.
//
// Thread safety: no state; the store serialises calls per template.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "template/font_builder.h"
#include "template/template.h"

namespace folivant::tmpl {

// Writing: the bundle's files may total at most this many bytes (64 MiB).
inline constexpr int64_t kMaxLocalFontBundleBytes = 67108864;
// Reading: the sidecar file (66 MiB), its entries and their parts.
inline constexpr int64_t kMaxFontSidecarBytes = 69206016;
inline constexpr std::size_t kMaxFontSidecarEntries = 259;
inline constexpr uint64_t kMaxFontSidecarEntryBytes = 67108864;
inline constexpr uint64_t kMaxFontSidecarManifestBytes = 1048576;
inline constexpr uint64_t kMaxFontSidecarBindingsBytes = 1048576;
inline constexpr uint64_t kMaxFontSidecarLinkBytes = 1024;
inline constexpr std::size_t kMaxFontSidecarBindings = 256;

// Lower-case hex SHA-256 of the bytes (64 characters).
std::string templateJSONHash(std::string_view json);
// The JSON path without its extension, ".", the hash of the JSON bytes and
// ".folvfonts".
std::filesystem::path fontSidecarPath(const std::filesystem::path& json_path, std::string_view json);
// The distinct non-empty refs of default_font_ref and every element's
// font_ref, ascending.
std::vector<std::string> referencedFontRefs(const Template& t);

// Writes the sidecar of the referenced bindings of t's bundle; answers its
// path, or an empty path when none is needed (built-in template, no bundle,
// no referenced face). Errors: "local font bundle exceeds the %d byte limit",
// "retain local font %q: %w", "create font sidecar: %w", "finish font
// sidecar: %w", "flush font sidecar: %w", "close font sidecar: %w",
// "replace font sidecar: %w"; no temporary file remains on failure.
[[nodiscard]] base::Result<std::filesystem::path> saveFontSidecar(
    const std::filesystem::path& json_path, std::string_view json, const Template& t,
    const FontPackBuilderFactory& fonts = DefaultFontPackBuilder());

// Reads the sidecar of these JSON bytes, if there is one, and sets t's bundle
// from it. No sidecar: no error, nothing changed. A failure leaves t as it was.
[[nodiscard]] base::Status loadFontSidecar(const std::filesystem::path& json_path, std::string_view json,
                                           Template& t);

// Deletes the sidecars of the JSON path (names "<base>.<64 lower-case
// hex>.folvfonts") except `keep` (may be empty).
[[nodiscard]] base::Status removeOldFontSidecars(const std::filesystem::path& json_path,
                                                 const std::filesystem::path& keep);

}  // namespace folivant::tmpl
