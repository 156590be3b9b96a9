// Adobe swatch palettes: an Adobe swatch exchange file (".ase") or an Adobe
// colour swatch file (".aco") turned into at most 128 named sRGB swatches.
//
//   FV_ASSIGN_OR_RETURN(adobepalette::Result r, adobepalette::Parse(path, bytes));
//   for (const adobepalette::Swatch& s : r.Swatches) use(s.Name, s.Color);  // "#rrggbb"
//
// The file name's extension alone picks the reader (".ase" or ".aco", any
// case); the bytes are never sniffed. Every number in both formats is
// big-endian. Colours in models that are not RGB are converted with fixed
// formulas (CMYK by complement, HSB, CIE Lab relative to D50 through a
// Bradford adaptation to sRGB), so the same file gives the same texts on
// every machine. Colours in models the reader does not know are counted in
// `Skipped`, never errors.
//
// Errors end the parse with no result; their texts are the exported errors
// below (test them with base::Is).
//
// Thread safety: `Parse` is a pure function; call it from any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folivant::adobepalette {

// Largest file accepted; the caller reads one byte more so that a larger file
// is recognised.
inline constexpr std::size_t kMaxFileBytes = 1 << 20;
// Blocks of an ASE file and colours of one ACO section.
inline constexpr std::size_t kMaxEntries = 4096;
// Longest name in UTF-16 code units (the terminating zero included).
inline constexpr std::size_t kMaxNameUnits = 512;
// Swatches accepted; later colours are counted in `Skipped`.
inline constexpr std::size_t kMaxSwatches = 128;

inline const base::Error ErrTooLarge = base::NewSentinel("Adobe palette file is too large");
inline const base::Error ErrExtension = base::NewSentinel("choose an Adobe .ase or .aco palette");
inline const base::Error ErrTruncated = base::NewSentinel("Adobe palette file is truncated");
inline const base::Error ErrUnsupportedASE = base::NewSentinel("unsupported ASE palette");
inline const base::Error ErrUnsupportedACO = base::NewSentinel("unsupported ACO palette");
inline const base::Error ErrTooManyEntries = base::NewSentinel("Adobe palette has too many entries");
inline const base::Error ErrNameTooLong = base::NewSentinel("Adobe palette color name is too long");
inline const base::Error ErrInvalidColor = base::NewSentinel("Adobe palette contains invalid color data");
inline const base::Error ErrNoColors = base::NewSentinel("no supported colors found in Adobe palette");

struct Swatch {
  std::string Name;   // JSON "name"
  std::string Color;  // JSON "color": "#" and six lower-case hexadecimal digits
};

struct Result {
  std::vector<Swatch> Swatches;  // JSON "swatches"; file order, at most kMaxSwatches
  int64_t Skipped = 0;           // JSON "skipped": unsupported models and colours past the cap
  int64_t Converted = 0;         // JSON "converted": accepted swatches not stored as RGB
};

// Reads the palette. `file_name` only supplies the extension (the part from
// its last "." on, when no "/" or "\" follows that dot); `content` is the
// file's bytes, at most kMaxFileBytes (checked first, whatever the name).
[[nodiscard]] base::Result<Result> Parse(std::string_view file_name, std::string_view content);

// The result as compact JSON: {"swatches":[{"name":..,"color":..}],"skipped":N,"converted":N}.
std::string ToJSON(const Result& result);
// The same as a JSON value, which ToJSON writes as text.
nlohmann::ordered_json ToJSONValue(const Result& result);

}  // namespace folivant::adobepalette
