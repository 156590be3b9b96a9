// Type 1 font programs (as a PDF embeds them) to OpenType files with CFF
// outlines, which a browser can load: only the glyphs the PDF's encoding
// reaches are kept, each outline is written as a Type 2 charstring into a
// new, minimal CFF program, and that program is wrapped with the OpenType
// writer (otf_writer.h).
//
//   CodeTexts texts{{65, "A"}, {66, "B"}};
//   CodeWidths widths{{{65, 667}, {66, 667}}, 0};
//   auto otf = type1ToCFF(program, texts, widths);
//
// The CFF program has one font named "FolivantType1": a header, the Name,
// Top DICT, String and (empty) Global Subr INDEXes, a format 0 charset and
// the CharStrings INDEX. There is no Private DICT, no Encoding, no
// FontMatrix (the default 0.001 applies: outlines keep the Type 1 units,
// taken as 1000 per em) and no subroutine. Charstrings carry no hints and
// no closepath (Type 2 contours close by themselves).
//
// Coordinates: every point is rounded half away from zero to whole units
// first and the operands are the differences of the rounded points, so the
// rounding never accumulates along a contour (a point's error is below half
// a unit wherever it stands). Type 2 charstrings have no five-byte number
// (byte 29 is an operator there), so an operand outside -32768..32767 fails
// the glyph, and with it the conversion.
//
// Thread safety: pure functions of their arguments; a Type1Font passed in
// is used from the calling thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "platform/font/type1_reader.h"

namespace folivant::platform::font {

// A PDF font's character code -> the text (UTF-8) it stands for.
using CodeTexts = std::unordered_map<uint32_t, std::string>;

// A PDF font's widths: code -> width in thousandths of the text size
// (font units of a 1000-unit em), and the width of codes not listed.
struct CodeWidths {
  std::unordered_map<uint32_t, double> widths;
  double defaultWidth = 0;
  double widthOf(uint32_t code) const;
};

// Unicode code point -> glyph index of the converted font.
using UnicodeGlyphs = std::map<int32_t, uint16_t>;

// One kept glyph.
struct type1Glyph {
  std::string name;
  int64_t advance = 0;  // font units
  std::vector<Type1Segment> segments;
};

struct type1Selection {
  std::vector<type1Glyph> glyphs;  // new glyph order; glyphs[0] is .notdef
  UnicodeGlyphs unicode;
  // Fails when a kept glyph holds an operand beyond 16 bits ("glyph %q:
  // charstring operand %d is outside -32768..32767"), as the writer would.
  base::Status status = base::Ok();
};

// The whole conversion. Errors: those of Type1Font::Read, "Type 1 font has
// no glyphs used by the PDF" when only .notdef is reached, and those of
// buildType1CFF.
[[nodiscard]] base::Result<std::string> type1ToCFF(std::string_view program, const CodeTexts& encoding,
                                                   const CodeWidths& widths);

// The glyphs the texts reach through the font's character map (every glyph
// it reaches when `encoding` is empty), glyph 0 always first, in the font's
// order; their new indices by code point. A glyph the reader cannot draw
// comes without outline and with advance 0, except one whose operands
// leave 16 bits, which fails the selection's status.
type1Selection type1GlyphsForEncoding(const Type1Font& font, const CodeTexts& encoding);

// The CFF program of the glyphs. Errors: "CFF has %d glyphs" (none, or more
// than 65535), and those of encodeType2Glyph.
[[nodiscard]] base::Result<std::string> buildType1CFF(const std::vector<type1Glyph>& glyphs);

// The 20-byte top DICT: FontBBox 0 -200 1000 900, then the charset and
// CharStrings offsets, each in the five-byte integer form.
std::string makeType1TopDict(int32_t charsetOffset, int32_t charStringsOffset);

// One Type 2 charstring: the advance as the first operand of the first
// rmoveto (or before endchar when there is no move), then rmoveto, rlineto
// and rrcurveto, endchar. Lines and curves before the first move and
// quadratic pieces are left out. Error: "glyph %q: charstring operand %d is
// outside -32768..32767".
[[nodiscard]] base::Result<std::string> encodeType2Glyph(std::string_view name, int64_t advance,
                                                         const std::vector<Type1Segment>& segments);

// An INDEX of the items (00 00 when there are none), with the smallest
// offset size that holds its offsets.
std::string writeCFFIndex(const std::vector<std::string>& items);

// The shortest CFF integer form of v (1, 2, 3 or 5 bytes).
std::string encodeCFFDictInt(int32_t v);

// The OpenType file around the CFF program: advances from the glyphs,
// replaced by the PDF's widths for glyphs its codes reach; the character map
// from `unicode` (a minimal one when no code point maps to a glyph).
[[nodiscard]] base::Result<std::string> wrapType1CFF(std::string_view cff, const Type1Font& font,
                                                     const std::vector<type1Glyph>& glyphs,
                                                     const UnicodeGlyphs& unicode, const CodeTexts& encoding,
                                                     const CodeWidths& widths);

}  // namespace folivant::platform::font
