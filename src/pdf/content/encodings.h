// Font encodings: how the character codes of strings shown with a font
// resource turn into text.
//
// Two sources are read, in this order: the font's ToUnicode CMap, and for
// simple fonts the Encoding entry (a base encoding and a Differences array,
// glyph names turned into text; without one, the embedded program's own
// encoding), which reads the codes the CMap leaves out. The per-resources map keyed by font
// resource name is what string decoding (strings.h) consults for every
// shown string; import and redaction build it once per resource dictionary.
// A simple font that nothing maps is kept with no texts and its name, so
// that its strings that give no text can be reported.
//
// Nothing here fails: an unreadable object, a ToUnicode stream that does not
// decode (or decodes past kMaxToUnicodeBytes), a malformed CMap line or hex
// group simply contributes no mappings (a simple font that ends with none
// reads byte by byte, a Type0 font is marked undecodable).
//
// Thread safety: the glyph table, the two code pages and the CMap patterns
// are built once and only read; every function may run on any thread
// (with its own ObjectReader).
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf/content/cmap.h"
#include "pdf/content/object_reader.h"

namespace folivant::pdf {

// A ToUnicode stream decoding to more than this gives the font no
// ToUnicode mappings, as a stream that does not decode.
inline constexpr std::size_t kMaxToUnicodeBytes = std::size_t{64} << 20;

// How the codes of a font on a predefined Unicode CMap (UniJIS-UCS2-H,
// UniGB-UTF16-V, ...) are read: the code is the character itself.
enum class unicodeCodes : uint8_t { none, utf16, utf32, utf8 };

struct fontEncoding {
  // Bytes per character code: 1 for simple fonts, 2 or more for Type0.
  int codeLen = 0;
  // Set for a predefined Unicode CMap: the bytes are read as that form of
  // Unicode and `m` is not consulted (such an encoding maps everything).
  unicodeCodes direct = unicodeCodes::none;
  // Code to the text (UTF-8) it stands for. The encoding maps something
  // when this or `ranges` has an entry.
  std::unordered_map<uint32_t, std::string> m;
  // A ToUnicode map's bfrange lines of kKeptRangeCodes codes or more with
  // one destination, and runs of as many single mappings that count on
  // together, kept as ranges rather than one entry a code: code low + k
  // stands for `units` with k added to the last unit. Sorted by low, no
  // two overlapping; an entry of `m` wins over them.
  struct codeRange {
    uint32_t low = 0, high = 0;
    std::vector<uint16_t> units;
  };
  std::vector<codeRange> ranges;
  // Glyph names from a Differences array; filled only by embedded-font
  // conversion.
  std::unordered_map<uint32_t, std::string> names;
  // Set where no text in `m` holds a control character (U+0000-U+001F,
  // U+007F-U+009F), as extractFontEncodingsFromResources leaves them: string
  // decoding then copies the texts as they are.
  bool controlFree = false;

  // Type0 fonts only. The CMap of the font's Encoding: it splits the bytes
  // into codes (one to four bytes each, by its codespace ranges) and gives
  // their CIDs. Null: codeLen bytes a code, the code being the CID.
  std::shared_ptr<const CMap> cmap;
  // The text of a CID where `m` (the ToUnicode map) gives none: the
  // collection's table, or the embedded program's glyph names. May be null.
  std::shared_ptr<const CIDTexts> cidTexts;
  // Nothing decodes the codes of this Type0 font (no ToUnicode, no known
  // collection, no usable program): its strings give no text, never
  // bytes read as Latin-1. The font's BaseFont names it in a warning.
  bool undecodable = false;
  // A string of this font that gives no text is reported (the font, by
  // BaseFont): its codes map to nothing or read as control characters,
  // and nothing else decodes them. Not set where a ToUnicode map empties a
  // code on purpose.
  bool reportEmptyText = false;
  // The ToUnicode map maps some code to nothing (an empty destination).
  bool emptiesCodes = false;
  // One-byte codes of a simple font whose glyphs nothing decodes (a Type 3
  // glyph of an unknown name at a control character's code): each shown
  // is a glyph lost, counted for the report (the font by baseFont).
  std::bitset<256> lostCodes;
  std::string baseFont;
  // The ordering of the Adobe collection ("Korea1") whose Unicode map the
  // font's ToUnicode map inherits through usecmap: that map reads the codes
  // the ToUnicode map leaves out, whatever collection the font names.
  std::string toUnicodeCollection;

  // Whether string decoding reads codes through `cmap` and `cidTexts`.
  bool composite() const { return cmap != nullptr || cidTexts != nullptr || undecodable; }

  // Nothing in `m` or `ranges`.
  bool mapsNothing() const { return m.empty() && ranges.empty(); }
  // Whether `m` or a range gives `code` a text.
  bool maps(uint32_t code) const { return m.contains(code) || rangeOf(code) != nullptr; }
  // The range holding `code`; null when none does.
  const codeRange* rangeOf(uint32_t code) const;
  // Appends the text a range gives `code` (control characters replaced, as
  // replaceControlCharacters does to `m`); false when no range holds it.
  bool appendRangeText(std::string& out, uint32_t code) const;
  // The ranges' codes entered in `m` (where it has none), for readers that
  // walk the codes one by one.
  void expandRanges();
};

// A bfrange line of this many codes or more with one destination is kept
// as a range.
inline constexpr uint32_t kKeptRangeCodes = 256;

// Replaces the control characters of the encoding's texts (tab, line feed
// and the like by a space, the rest by U+FFFD) and sets controlFree.
void replaceControlCharacters(fontEncoding& enc);

// Font resource name (without the slash) to its encoding.
using FontEncodings = std::map<std::string, fontEncoding, std::less<>>;

// The encodings of the fonts under resources' Font entry that map
// something; none when there is no such font (or no readable Font entry).
std::optional<FontEncodings> extractFontEncodingsFromResources(const ObjectReader& doc, const Value& resources);

// A Type0 font's encoding around its ToUnicode map `toUnicode`: the CMap of
// its Encoding (a predefined name or an embedded stream), the CIDs' texts
// of its collection or embedded program, or the undecodable mark.
fontEncoding compositeFontEncoding(const ObjectReader& doc, const Value& font, fontEncoding toUnicode);
// The CMap a Type0 font's Encoding names or embeds; null when it cannot be
// read.
std::shared_ptr<const CMap> compositeFontCMap(const ObjectReader& doc, const Value& font);

// Who reads a font's ToUnicode map: the text decoding of its strings, or
// the conversion of its embedded program. A font with an embedded program
// is read by both, and its map is parsed once for the two.
enum class toUnicodeReader : uint8_t { text, program };

// The ToUnicode maps one import has parsed and a second reader of the same
// stream object has still to take: a 65,536-code map costs more to parse
// than all the rest of a font. A map is handed over once (taken out, so
// each is held only between its two readers). Besides, the maps parsed
// last are remembered for other fonts sharing their stream, up to
// kRecentToUnicodeCodes codes together (a 65,536-code map holds about
// 4.7 MB, so the large ones are not); the oldest go first.
inline constexpr size_t kRecentToUnicodeCodes = 16384;

class ToUnicodeMaps {
 public:
  // The map kept for `ref`, taken out; none when nothing is kept.
  std::optional<fontEncoding> take(platform::pdf::Ref ref);
  void keep(platform::pdf::Ref ref, fontEncoding map);
  // A copy of the map remembered for `ref`; none when it is not.
  std::optional<fontEncoding> recent(platform::pdf::Ref ref) const;
  // Remembers a copy of `map`, unless it alone is over the budget.
  void remember(platform::pdf::Ref ref, const fontEncoding& map);

 private:
  std::map<std::pair<int, int>, fontEncoding> maps_;
  std::deque<std::pair<std::pair<int, int>, fontEncoding>> recent_;  // oldest first
  size_t recentCodes_ = 0;
};

// The font's ToUnicode CMap, or an empty record. Through a reader that
// keeps maps, the map is taken from there when another reader of the
// stream parsed it, else parsed and kept when the other reader will come
// (the program's conversion always follows a font's text decoding when the
// font has an embedded program; text decoding follows the conversion of a
// form's fonts).
fontEncoding toUnicodeEncoding(const ObjectReader& doc, const Value& font,
                               toUnicodeReader by = toUnicodeReader::text);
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
// an empty record when that maps nothing. A Differences dictionary without
// BaseEncoding builds on the embedded program's own encoding.
fontEncoding simpleFontEncoding(const ObjectReader& doc, const Value& font);
// The encoding an embedded program carries, for a simple font that gives
// none: a Type 1 program's Encoding, a bare CFF program's encoding (the
// standard one when it names none), or, for a TrueType program with a
// (3,0) or (1,0) subtable, the characters of the glyphs the codes reach
// (through its Unicode subtable, else its glyph names). Code length 1; an
// empty record when the font has no such program or it gives nothing.
fontEncoding builtinFontEncoding(const ObjectReader& doc, const Value& font);
// The built-in encoding of the standard font with index `font`
// (standard14Font): Symbol's and ZapfDingbats' codes as their characters,
// the standard encoding for the Latin fonts.
fontEncoding standard14BuiltinEncoding(int font);
// The reading of a predefined CMap name: utf16 for "Uni...-UCS2-H" and
// "Uni...-UTF16-V" (any "Uni" CMap whose form is UCS2 or UTF16 and whose
// writing mode is H or V), utf32 and utf8 likewise; none for others.
unicodeCodes predefinedUnicodeCMap(std::string_view name);
// Adds the 256 texts of "WinAnsiEncoding" (Windows-1252, its unused codes
// above 0x20 read as U+2022 BULLET, as readers show them) or
// "MacRomanEncoding" (Mac OS Roman), or the codes "StandardEncoding" (the
// standard Latin fonts' built-in encoding) defines; other names add nothing.
void populateBaseEncoding(fontEncoding& enc, std::string_view baseEncoding);
// Applies a Differences array: numbers set the running code, names (while
// the code lies in 0..255) set or, when they give no text, remove that
// code's text.
void applyDifferences(const ObjectReader& doc, fontEncoding& enc, const std::vector<Value>& differences);
// The glyph names of the font's Encoding Differences, by code; none when
// there are none.
std::optional<std::map<uint32_t, std::string>> differencesGlyphNames(const ObjectReader& doc, const Value& font);

// The text a glyph name stands for: the ligatures ff, fi, fl, ffi and ffl
// as their letters, the glyph table, "uniXXXX..." and "uXXXX[XX]" forms,
// ligatures joined with "_", a suffix after "." dropped, a single printable
// character as itself, and the rest of the Adobe Glyph List.
std::optional<std::string> glyphNameToText(std::string_view name);

// The text with every Unicode white-space character removed.
std::string compactHex(std::string_view text);

// UTF-16 units as UTF-8 (surrogate pairs joined, unpaired ones U+FFFD).
std::string utf16UnitsToString(const std::vector<uint16_t>& units);

}  // namespace folivant::pdf
