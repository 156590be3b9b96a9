// Font files in every container the program reads, unpacked to one plain
// SFNT face.
//
// `ParseFont` recognises the container by its first bytes:
//   "wOFF"                     WOFF 1.0: tables deflated with zlib
//   "wOF2"                     WOFF 2.0: Brotli and glyph transforms (libwoff2dec)
//   0x00010000 "OTTO" "true"   a plain TrueType/OpenType font
//   "typ1"
//   "ttcf"                     a collection: face `index` is extracted
//   0x504C at offset 34        EOT (Embedded OpenType), uncompressed, with or
//                              without the XOR obfuscation
// A WOFF2 file may hold a collection, from which `index` is extracted too.
//
// Errors: "font file is empty"; "unrecognized font file format"; decoding
// failures begin "WOFF: ", "WOFF2: " or "EOT: "; a face index outside the
// file reads "font face N does not exist"; other table errors come from
// SfntFont::FromSfnt.
//
// Limits: an unpacked font larger than kMaxUnpackedFontSize is refused before
// anything is allocated for it.
//
// Thread safety: pure functions; call from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/font/sfnt_font.h"

namespace folivant::platform::font {

// The largest font an unpacker writes (WOFF, WOFF2, EOT): 128 MiB.
inline constexpr uint64_t kMaxUnpackedFontSize = uint64_t{128} << 20;

// Parses face `index` of a font file of any supported container.
[[nodiscard]] base::Result<std::shared_ptr<const SfntFont>> ParseFont(std::string_view data, int index);

// The font file `data` unpacked to a plain SFNT file of face `index` (the
// first step of ParseFont).
[[nodiscard]] base::Result<std::string> UnpackFont(std::string_view data, int index);

// The unpackers: each returns the SFNT (or collection) the container holds.
[[nodiscard]] base::Result<std::string> DecodeWOFF(std::string_view data);
[[nodiscard]] base::Result<std::string> DecodeWOFF2(std::string_view data);
[[nodiscard]] base::Result<std::string> DecodeEOT(std::string_view data);

// Reads `size` bytes at `offset` into `dst`; false when they cannot all be
// read.
using ReadAt = std::function<bool(uint64_t offset, std::size_t size, char* dst)>;

// Face `index` of a collection ("ttcf") of `fileSize` bytes as the same
// single-font file UnpackFont makes of it, read through `read` in bounded
// pieces: the header, the face's table directory and each of the face's
// tables, straight into the result. A face of a large collection (a CJK
// collection of 20 MB and more) so costs its own tables and never the
// whole file. Nullopt when the data does not start as a collection; the
// errors are UnpackFont's.
[[nodiscard]] base::Result<std::optional<std::string>> ReadCollectionFace(const ReadAt& read, uint64_t fileSize,
                                                                         int index);

// Face `index` of the font file at `path` when it is a collection: a
// regular file of at most `limit` bytes read through ReadCollectionFace.
// Nullopt for any other file (not a collection, not readable, too large),
// which the caller reads whole.
[[nodiscard]] base::Result<std::optional<std::string>> ReadCollectionFaceFile(const std::string& path, int index,
                                                                             uint64_t limit);

// True when `data` starts like an EOT file (the magic number at offset 34).
bool IsEOT(std::string_view data);

}  // namespace folivant::platform::font
