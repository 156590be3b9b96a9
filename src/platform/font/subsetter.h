// Font subsetting: a font reduced to a list of its glyphs, renumbered, as a
// font program a PDF file can embed.
//
// `SubsetFont` keeps the glyphs of `glyphs` in the given order: glyph i of
// the result is glyphs[i] of the source (the caller puts glyph 0, .notdef,
// first). Glyphs that the kept glyphs need are appended after the list and
// renumbered: the components of TrueType composite glyphs, at any depth.
//
//   TrueType outlines ("glyf"): the result holds only glyf, loca, head,
//     hhea, hmtx, maxp and, when the source has them, "cvt ", fpgm and prep
//     (the hinting programs refer to no glyph numbers).
//   CFF outlines ("CFF "): the result holds "CFF ", cmap, head, hhea, hmtx
//     and maxp. The CFF keeps the selected charstrings in the new order and
//     only the subroutines they call, renumbered (see subset_cff.cpp for
//     when they are kept whole). A CID-keyed font stays CID-keyed with an
//     identity charset (glyph i is CID i) and only the font dictionaries its
//     kept glyphs use, so a PDF reader that selects glyphs by CID reaches
//     glyph i through code i. The CFF data never ends on an INDEX without
//     data, which some readers refuse. A name-keyed font keeps
//     the names of its kept glyphs and drops its encoding (a PDF reader
//     selects its glyphs by index). The cmap maps the characters of the kept
//     glyphs (see ReverseCharacterMap) to their new numbers.
//
// A glyph id at or beyond the font's glyph count is kept as an empty glyph.
//
// Errors (the text alone; the PDF writer puts its fault text in front):
//   "subsetting CFF2 fonts not supported"   CFF2 outlines
//   "too many glyphs for one font"          more than kMaxSubsetGlyphs glyphs,
//                                           components included
//   "subset: ..."                           damaged tables met while copying
//
// Thread safety: pure functions over an immutable font; call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/font/sfnt_font.h"

namespace folivant::platform::font {

// The most glyphs one font can hold (glyph ids are 16-bit, numGlyphs too).
inline constexpr std::size_t kMaxSubsetGlyphs = 65535;

// The subset of `font` holding `glyphs` (see above) as an OpenType file.
[[nodiscard]] base::Result<std::string> SubsetFont(const SfntFont& font, const std::vector<uint16_t>& glyphs);

// The six upper-case letters that stand before "+" in the PDF name of an
// embedded subset, made from the subset program's bytes (a hash of them):
// the same subset always gets the same tag, so files stay reproducible, and
// two different subsets of one font get different tags (but for a chance of
// one in 26^6 per pair).
std::string SubsetTag(std::string_view program);

// For every glyph id of `font` (0 .. NumGlyphs()-1), the Unicode code point
// that maps to it: the font's Unicode character-map subtables (platform 0,
// and platform 3 with encodings 1 and 10; formats 0, 4, 6 and 12) are asked
// in their order, and the first that maps some code point to a glyph gives
// it; within one subtable the lowest such code point wins, except that the
// CJK radicals and compatibility ideographs give way to any other code point
// (U+65E5 rather than the radical U+2F47 for the same glyph). 0 where none
// maps to the glyph; mappings to glyph 0 count as none.
std::vector<char32_t> ReverseCharacterMap(const SfntFont& font);

}  // namespace folivant::platform::font
