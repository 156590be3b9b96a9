// Font file inspection: the one gate through which a font file's bytes enter
// a template font package.
//
// `Inspect` checks that the bytes are an SFNT container (a TrueType or
// OpenType font, or a collection of them), names the container `Format` and
// describes every face: family, subfamily and PostScript names, weight, width,
// style, embedding right and whether it is a variable font. The container
// header, the table directories and the OS/2 table are read here byte by byte
// so that the limits and messages are this module's own; the name strings come
// from the platform's SFNT reader.
//
// Example:
//   auto info = fontpkg::Inspect(bytes);
//   if (!info) return Unexpected(info.error());
//   for (const FaceInfo& f : info->Faces) ...
//
// Thread safety: every function here is stateless; call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace folivant::fontpkg {

// The largest font file that is inspected or packaged (64 MiB).
inline constexpr int64_t kMaxFontFileSize = 67108864;

// The container format of a font file: "ttf", "otf", "ttc" or "otc". Any
// other text (the empty text included) is an invalid format.
class Format {
 public:
  Format() = default;
  Format(std::string value) : value_(std::move(value)) {}  // NOLINT: a text value
  Format(const char* value) : value_(value) {}              // NOLINT
  Format(std::string_view value) : value_(value) {}         // NOLINT

  const std::string& str() const { return value_; }
  // "font/ttf", "font/otf" or "font/collection"; empty for an invalid format.
  std::string_view MediaType() const;
  // "." and the value; empty for an invalid format.
  std::string Extension() const;
  // True for the four formats.
  bool valid() const;

  friend bool operator==(const Format&, const Format&) = default;

 private:
  std::string value_;
};

// The embedding right a face's OS/2 table declares: "installable",
// "editable", "print-preview", "restricted" or "bitmap-only".
class Embedding {
 public:
  Embedding() = default;
  Embedding(std::string value) : value_(std::move(value)) {}  // NOLINT: a text value
  Embedding(const char* value) : value_(value) {}              // NOLINT
  Embedding(std::string_view value) : value_(value) {}         // NOLINT

  const std::string& str() const { return value_; }
  // True for "installable", "editable" and "print-preview": the rights that
  // permit packaging. False for every other text.
  bool Permitted() const;
  // True for the five rights.
  bool valid() const;

  friend bool operator==(const Embedding&, const Embedding&) = default;

 private:
  std::string value_;
};

// One face of an inspected file.
struct FaceInfo {
  int Index = 0;              // position in the collection, from 0
  std::string Family;         // name ID 16, else 1; never empty
  std::string Subfamily;      // name ID 17, else 2; may be empty
  std::string PostScript;     // name ID 6; may be empty
  std::string Style;          // "normal", "italic" or "oblique"
  int Weight = 400;           // 1 to 1000
  std::string Stretch;        // one of the nine width keywords
  fontpkg::Embedding Embedding;
  bool Variable = false;      // the face has an "fvar" table

  friend bool operator==(const FaceInfo&, const FaceInfo&) = default;
};

// The result of an inspection.
struct FileInfo {
  fontpkg::Format Format;
  std::vector<FaceInfo> Faces;  // collection order; one for a single font
};

// Inspects a whole font file. Fails with the first check that does not hold
// (sizes, collection header, the platform reader, table directories,
// container flavour, names, the OS/2 table); no partial result is returned.
// The two reader failures ("failed to parse font file: %w", "failed to read
// face %d: %w") wrap the reader's error.
[[nodiscard]] base::Result<FileInfo> Inspect(std::string_view data);

}  // namespace folivant::fontpkg
