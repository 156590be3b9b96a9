// Reading Type 1 font programs: glyph names, outlines and advance widths of
// the charstrings, the font's PostScript name, and a character map from
// Unicode code point to glyph derived from the glyph names.
//
// A program is accepted as PFB segments (first byte 0x80) or as the
// clear-text part beginning "%!PS-AdobeFont" or "%!FontType" followed by the
// encrypted part, binary or in hexadecimal (as a PDF embeds it); the
// private section is decrypted as the format defines. Anything else, CID
// fonts included, is rejected.
//
//   auto font = Type1Font::Read(bytes);
//   if (!font) return font.error();
//   int a = font->CharMap().at(U'A');
//   auto outline = font->Glyph(a);  // segments in font units, advance
//
// Glyph 0 is always ".notdef": when the program lists it elsewhere it trades
// places with the glyph listed first. Outlines are unscaled (charstring
// units, normally 1000 per em) and accented characters built from two
// glyphs come out whole.
//
// The character map is ours, not the library's: each glyph name is looked up
// in the Adobe Glyph List (names the list maps to one code point) or read as
// "uniXXXX" (four upper-case hexadecimal digits) or "uXXXX" to "uXXXXXX";
// a name that gives nothing counts as code point 0. Where several glyphs give
// one code point, the glyph with the higher index holds it.
//
// Thread safety: a Type1Font holds its own parsing library instance and
// face, made for this one read and never shared; use it from one thread at
// a time. Distinct fonts may be used on distinct threads.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folivant::platform::font {

// A point of an outline in font units.
struct Type1Point {
  float x = 0, y = 0;
};

// One piece of an outline. Move and Line use pts[0]; Quad pts[0] (control)
// and pts[1] (end); Cubic pts[0], pts[1] (controls) and pts[2] (end).
struct Type1Segment {
  enum class Op : uint8_t { Move, Line, Quad, Cubic };
  Op op = Op::Move;
  std::array<Type1Point, 3> pts{};
};

struct Type1Outline {
  std::vector<Type1Segment> segments;
  double advance = 0;  // the charstring's width, font units
};

class Type1Font {
 public:
  Type1Font(Type1Font&&) noexcept;
  Type1Font& operator=(Type1Font&&) noexcept;
  ~Type1Font();

  // Reads a program (copied). Errors: "not a Type 1 font program" for
  // bytes of another kind, "Type 1 font: %s" with the library's complaint
  // when the program cannot be parsed.
  [[nodiscard]] static base::Result<Type1Font> Read(std::string_view program);

  // Number of charstrings, .notdef included.
  int NumGlyphs() const;
  // The charstring's name ("" when the index is out of range).
  const std::string& GlyphName(int index) const;
  // Code point -> glyph index, as described above (code point 0 included).
  const std::map<char32_t, int>& CharMap() const;
  // FontName; may be empty.
  const std::string& FontName() const;
  // The program's own encoding, code -> glyph name: its Encoding array, or
  // the standard encoding's names when it names StandardEncoding; empty
  // for any other encoding. ".notdef" entries are left out.
  const std::map<uint32_t, std::string>& BuiltinEncoding() const;

  // The glyph's outline and width. Fails ("Type 1 glyph %d: %s") when the
  // charstring cannot be interpreted or the index is out of range, and
  // with a CharstringOperandRange detail ("Type 1 glyph %d: charstring
  // operand %d is outside -32768..32767") when an operand of the charstring
  // or its subroutines, after any "div", does not fit 16 bits: the library
  // would silently wrap it.
  [[nodiscard]] base::Result<Type1Outline> Glyph(int index) const;

  struct Rep;

 private:
  explicit Type1Font(std::unique_ptr<Rep> rep);
  std::unique_ptr<Rep> rep_;
};

// The detail of a Glyph failure whose charstring holds an operand beyond
// 16 bits.
struct CharstringOperandRange {
  int64_t value = 0;
};

// StandardEncoding: code -> glyph name ("" for unused codes).
const std::array<const char*, 256>& StandardEncodingNames();

// The code point the Adobe Glyph List (with the "uni" and "u" forms) gives
// a glyph name; 0 when it gives none or more than one.
char32_t AGLCodePoint(std::string_view name);

}  // namespace folivant::platform::font
