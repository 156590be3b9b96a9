// Font encodings: how the character codes of strings shown with a font
// resource turn into text.
//
// Two sources are read, in this order: the font's ToUnicode CMap, and for
// simple fonts the Encoding entry (a base encoding and a Differences array,
// glyph names turned into text). The per-resources map keyed by font
// resource name is what string decoding (strings.h) consults for every
// shown string; import and redaction build it once per resource dictionary.
//
// Nothing here fails: an unreadable object, a ToUnicode stream that does not
// decode (or decodes past kMaxToUnicodeBytes), a malformed CMap line or hex
// group simply contributes no mappings, and a font that ends with none is
// left out of the map (its text is then read byte by byte).
//
// Thread safety: the glyph table, the two code pages and the CMap patterns
// are built once and only read; every function may run on any thread
// (with its own ObjectReader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf/content/object_reader.h"

namespace folivant::pdf {

// A ToUnicode stream decoding to more than this gives the font no
// ToUnicode mappings, as a stream that does not decode.
inline constexpr std::size_t kMaxToUnicodeBytes = std::size_t{64} << 20;

struct fontEncoding {
  // Bytes per character code: 1 for simple fonts, 2 or more for Type0.
  int codeLen = 0;
  // Code to the text (UTF-8) it stands for. The encoding maps something
  // when this has an entry.
  std::unordered_map<uint32_t, std::string> m;
  // Glyph names from a Differences array; filled only by embedded-font
  // conversion.
  std::unordered_map<uint32_t, std::string> names;
};

// Font resource name (without the slash) to its encoding.
using FontEncodings = std::map<std::string, fontEncoding, std::less<>>;

// The encodings of the fonts under resources' Font entry that map
// something; none when there is no such font (or no readable Font entry).
std::optional<FontEncodings> extractFontEncodingsFromResources(const ObjectReader& doc, const Value& resources);

// The font's ToUnicode CMap, or an empty record.
fontEncoding toUnicodeEncoding(const ObjectReader& doc, const Value& font);
// The bfchar and bfrange mappings of a CMap program; an empty record (code
// length 0) when it maps nothing. Code lengths are raised only up to 4;
// ranges spanning 65,536 codes or more are skipped; ranges are applied
// after all single mappings.
fontEncoding parseToUnicodeCMap(std::string_view cmap);
// Hex digits as 16-bit units: fewer than 2 characters give none; padded on
// the left to a multiple of 4; any group that is not hexadecimal gives none.
std::vector<uint16_t> hexToUTF16Units(std::string_view hex);
// The units of hexToUTF16Units decoded as UTF-16 (unpaired surrogates
// become U+FFFD).
std::string utf16HexToString(std::string_view hex);

// A simple font's Encoding: base encoding plus Differences, code length 1;
// an empty record when that maps nothing.
fontEncoding simpleFontEncoding(const ObjectReader& doc, const Value& font);
// Adds the 256 texts of "WinAnsiEncoding" (Windows-1252) or
// "MacRomanEncoding" (Mac OS Roman); other names add nothing.
void populateBaseEncoding(fontEncoding& enc, std::string_view baseEncoding);
// Applies a Differences array: numbers set the running code, names (while
// the code lies in 0..255) set or, when they give no text, remove that
// code's text.
void applyDifferences(const ObjectReader& doc, fontEncoding& enc, const std::vector<Value>& differences);
// The glyph names of the font's Encoding Differences, by code; none when
// there are none.
std::optional<std::map<uint32_t, std::string>> differencesGlyphNames(const ObjectReader& doc, const Value& font);

// The text a glyph name stands for: the glyph table, "uniXXXX..." and
// "uXXXX[XX]" forms, ligatures joined with "_", a suffix after "." dropped,
// a single printable character as itself.
std::optional<std::string> glyphNameToText(std::string_view name);

// The text with every Unicode white-space character removed.
std::string compactHex(std::string_view text);

// UTF-16 units as UTF-8 (surrogate pairs joined, unpaired ones U+FFFD).
std::string utf16UnitsToString(const std::vector<uint16_t>& units);

}  // namespace folivant::pdf
