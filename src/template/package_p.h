// Internals of the template package shared by its readers, writers, font
// packing, image assets and the font sidecar. Not for use outside
// src/template.
//
// Thread safety: stateless functions over the caller's own values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "fontpkg/bundle.h"
#include "fontpkg/manifest.h"
#include "platform/zip/zip_reader.h"
#include "platform/zip/zip_writer.h"
#include "template/folv.h"
#include "template/font_builder.h"
#include "template/template.h"

namespace folivant::tmpl {

// ---- entries -----------------------------------------------------------------

// Reads up to n bytes into buf; 0 at the end of the source.
using ChunkReader = std::function<base::Result<std::size_t>(char* buf, std::size_t n)>;

// The whole source, which may hold exactly `bound` bytes; one byte more fails
// with errTemplatePayloadTooLarge(). Source errors are returned unchanged.
[[nodiscard]] base::Result<std::string> boundedRead(const ChunkReader& source, int64_t bound,
                                                    std::size_t size_hint = 0);

// The entries of an opened archive by name (directories left out; a later
// entry of one name replaces an earlier one).
struct PackageEntries {
  struct Ref {
    std::size_t index = 0;
    platform::zip::EntryInfo info;
  };
  platform::zip::Archive* archive = nullptr;
  std::map<std::string, Ref, std::less<>> byName;

  const Ref* Find(std::string_view name) const {
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : &it->second;
  }
};

// A relative entry name: valid UTF-8, no leading or trailing "/", no empty,
// "." or ".." element (the single name "." passes), no "\".
bool validEntryName(std::string_view name);

// One named entry whole, at most kMaxPackageEntryBytes. Errors: "folv package
// is missing %s", "failed to open %q: %w", "failed to read %q: %w".
[[nodiscard]] base::Result<std::string> readPackageEntry(PackageEntries& entries, std::string_view name);

// Adds one entry with its name and method only. Errors: "failed to add %q to
// the folv package: %w", "failed to write %q to the folv package: %w".
[[nodiscard]] base::Status writePackageEntry(platform::zip::Writer& w, std::string_view name,
                                             platform::zip::Method method, std::string_view data);

// ---- image assets ------------------------------------------------------------

inline constexpr std::string_view kAssetRefPrefix = "folv:asset/";
// Images of fewer decoded bytes stay inline.
inline constexpr std::size_t kMinAssetBytes = 1024;

struct assetEntry {
  std::string Path;  // "assets/" + key + extension
  std::string Mime;  // as the data URL gave it
  int64_t Size = 0;  // decoded bytes
};
struct assetManifest {
  std::map<std::string, assetEntry> Assets;  // key (hex SHA-256) -> entry
};

std::string assetManifestJSON(const assetManifest& m);
[[nodiscard]] base::Result<assetManifest> parseAssetManifest(std::string_view text);

// A media type without parameters: "type/subtype" of letters, digits, "+",
// "-", "." and "_".
bool validMimeType(std::string_view text);

struct DataURL {
  std::string bytes;
  std::string mime;
};
// Only "data:<type>;base64,<canonical padded base64>".
std::optional<DataURL> decodeDataURL(std::string_view text);

// The extension of an asset entry for its media type (".bin" when unknown).
std::string_view assetExtension(std::string_view mime);
// Whether an asset of that media type is deflated in the package.
bool assetDeflated(std::string_view mime);

struct ExtractedAssets {
  Template t;
  assetManifest manifest;
  std::map<std::string, std::string> bytes;  // key -> decoded bytes
};
// Moves every image of at least kMinAssetBytes out of a copy of t.
ExtractedAssets extractAssets(const Template& t);

// Turns asset references of t back into data URLs, verifying each file's hash.
[[nodiscard]] base::Status restoreAssets(Template& t, const assetManifest& m, PackageEntries& entries,
                                         const ProgressFunc& progress);

// ---- portable fonts ----------------------------------------------------------

struct fontUsage {
  std::string family;                 // as first met, trimmed
  std::vector<std::string> elements;  // ids of the elements using it
};

// Retained refs: for page p and element k, retained[p][k] (empty: none).
using RetainedRefs = std::vector<std::vector<std::string>>;

std::vector<fontUsage> collectFontUsage(const Template& t, const RetainedRefs& retained);

struct PackedFonts {
  Template t;
  fontpkg::Manifest manifest;
  std::vector<fontpkg::Blob> blobs;  // ascending file hash
};
[[nodiscard]] base::Result<PackedFonts> packFonts(const Template& t, const FontPackBuilderFactory& newBuilder);

// Reads "fonts.json" and the face files and sets t's bundle.
[[nodiscard]] base::Status readPackagedFonts(Template& t, PackageEntries& entries,
                                             const ProgressFunc& progress);

// Builds t's bundle from the manifest, t's bindings and the reader, and checks
// every ref t makes.
[[nodiscard]] base::Status bindFonts(Template& t, const fontpkg::Manifest& manifest,
                                     const fontpkg::BundleFileReader& read);

}  // namespace folivant::tmpl
