// PDF fonts of one document (internal to the module).
//
// Each drawing-engine Font becomes a PDF font the first time text selects
// it on a page (`getFont`):
//   - a font named like one of the standard PDF fonts ("helvetica", "times",
//     "courier" in the four styles) is referred to by name, Type1 with
//     WinAnsiEncoding, written at once and never embedded; the text writer
//     chooses this form per span, only when the span's text fits the code
//     page (see pdf_text.cpp), and never for Symbol or ZapfDingbats, whose
//     code pages are not Windows-1252;
//   - every other use is a Type0 font with an Identity encoding whose one
//     descendant is a CIDFontType2 (TrueType, "FontFile2") or a CIDFontType0
//     (CFF in an OpenType program, "FontFile3"). Its object number is
//     reserved at first use and the font is written by Close, when its glyph
//     list is final (`writeFonts`).
//
// Codes are indexes into the font's glyph list (a FontSubsetter shared by
// its horizontal and vertical objects): code 0 is glyph 0, code c the c-th
// glyph used. With subsetting the program holds exactly those glyphs in that
// order; without it the whole font is embedded with a CIDToGIDMap.
//
// Font names keep only [A-Za-z0-9+._-] of the PostScript name (spaces and
// everything else dropped; "F" and the object number when nothing is left)
// and are then written with the name escaping, so no font can inject PDF
// syntax through its name table. A subset's name starts with its tag, six
// upper-case letters made from the subset program (platform::font::SubsetTag)
// and "+": the same subset always gets the same name, different subsets of
// one font different names.
//
// Objects of an embedded font, in order: the ToUnicode stream, the program
// stream, the CIDToGIDMap stream (without subsetting), the font descriptor
// (an indirect object, as PDF requires), then the Type0 font under its
// reserved number with its descendant font inline.
//
// Faults: a font that cannot be subsetted stops Close with "font subsetting
// failed: " and the subsetter's error.
//
// Thread safety: one thread at a time, with its file writer. The Font
// records are only read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/font.h"
#include "canvas/pdfwriter/pdf_value.h"

namespace folivant::canvas::pdfwriter {

class pdfWriter;

// The font maps of a document, keyed by the Font record's identity.
struct pdfFontTables {
  std::map<const Font*, int64_t> fontsStd;  // standard font dictionaries
  std::map<const Font*, int64_t> fontsH;    // reserved Type0 objects, horizontal text
  std::map<const Font*, int64_t> fontsV;    // reserved Type0 objects, vertical text
  std::map<const Font*, FontSubsetter> fontSubset;
  // By font, the characters each glyph of its subset first stood for in
  // the text shown (a shaped glyph's own characters: an Arabic letter's
  // for its joining form, both letters for a ligature), which its
  // ToUnicode entry gives rather than what the font's character map has
  // for the glyph.
  std::map<const Font*, std::map<uint16_t, std::string>> glyphTexts;
  // The fonts themselves, kept alive until Close writes them.
  std::map<const Font*, std::shared_ptr<const Font>> held;
};

// The standard font's PDF name for the font's lower-cased name and style
// (regular, bold, italic, bold italic), or "" when it is not one.
std::string standardFontName(const Font& f);

// The object a page's "Font" resource refers to: the standard font when
// `standard` (the caller checked standardFontName), else the font's Type0
// object for the writing direction.
int64_t getFont(pdfWriter& w, const std::shared_ptr<const Font>& f, bool vertical, bool standard);

// Writes every font of `fonts` in ascending order of object number.
void writeFonts(pdfWriter& w, const std::map<const Font*, int64_t>& fonts, bool vertical);

// Writes one embedded font under its reserved number, with its streams.
void writeFont(pdfWriter& w, int64_t num, const Font& f, bool vertical);

// ---- the pieces of a font object, pure --------------------------------------------

// "DW" and "W" of the widths of codes 0 .. n-1 (n >= 1).
struct pdfWidths {
  int64_t DW = 0;
  Array W;
};
pdfWidths fontWidths(const std::vector<int64_t>& widths);

// The ToUnicode CMap text for the values of codes 0 .. n-1: the characters
// a code stands for (one, or several for a ligature), U"\0" for none; code
// 0 is given 0xFFFD by the caller. Characters above U+FFFF are turned into
// their surrogate pairs here.
std::string toUnicodeCMap(const std::vector<std::u32string>& values);

// The font's PDF name (see the header comment), with "TAG+" in front when
// `tag` (the subset tag of the embedded program) is not empty.
std::string pdfFontName(std::string_view name, int64_t num, std::string_view tag);

}  // namespace folivant::canvas::pdfwriter
