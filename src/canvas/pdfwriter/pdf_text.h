// Text objects of the PDF page writer (internal to the module).
//
// Every span of a laid-out text becomes one text object (" BT" ... " ET")
// that shows the span's shaped glyphs in one "TJ" array, cut into string
// operands only where a shaped advance differs from the font's own advance
// (kerning, justification, letter spacing). Font ("Tf"), text matrix ("Tm",
// or "Td" when only the position moved), rendering mode ("Tr") and
// character spacing ("Tc") are written only when they change; like PDF's
// text state they outlive "ET" until the page ends.
//
// Glyphs of embedded fonts are written as two-byte codes (the glyph's index
// in the font's glyph list, see pdf_fonts.h); a span in a standard font is
// written as Windows-1252 bytes of its text normalised to NFKC. A span uses
// the standard font only when all its text fits that code page, so no text
// is lost to a replacement byte.
//
// Thread safety: one thread at a time, with its page writer.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "canvas/geom/matrix.h"
#include "canvas/text.h"
#include "canvas/text/glyph.h"

namespace folivant::canvas::pdfwriter {

class pdfPageWriter;

// One item of a "TJ" array: a glyph list, an adjustment in mm (integer or
// double), or a text whose characters are shown through the font's cmap.
using TextItem = std::variant<std::vector<text::Glyph>, int, double, std::string>;

// The text state a page writer remembers (PDF's initial values).
struct pdfTextState {
  // Selected last with "Tf"; none on a new page. Not owning: the font is
  // held by the document (or the page's draft) from its selection on.
  const Font* font = nullptr;
  bool fontStandard = false;         // selected as its standard PDF font
  double fontSize = 0;               // mm
  text::Direction fontDirection = text::LeftToRight;
  bool inTextObject = false;
  Matrix textPosition = Identity;
  double textCharSpace = 0;
  int textRenderMode = 0;
};

// Draws text under view m onto the page: decorations as filled paths
// through r, inline objects replayed onto r, every other span as a text
// object.
void renderText(Renderer& r, pdfPageWriter& pw, const Text& text, const Matrix& m);

// ---- the standard fonts' code page ------------------------------------------------

// The text normalised to NFKC (Unicode compatibility composition).
std::u32string nfkc(std::string_view utf8);
// The Windows-1252 byte of a code point, or -1 when the code page lacks it.
int windows1252Byte(char32_t r);
// Whether the span's glyph texts all fit Windows-1252 after NFKC (texts of
// spaces only count as fitting: they are written as spaces).
bool fitsWindows1252(const std::vector<text::Glyph>& glyphs);

}  // namespace folivant::canvas::pdfwriter
