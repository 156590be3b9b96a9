// Embedded TrueType programs made into fonts that stand on their own.
//
// A PDF only needs a TrueType program's outlines: the codes, their widths
// and their meaning are in the font dictionary. So producers embed subsets
// without "OS/2", without a family name, or with a character map of their
// own codes rather than of characters. Such a program is completed from the
// PDF's font dictionary and descriptor: the family from BaseFont without
// its subset tag, the weight, style and metrics from the descriptor, widths
// where the program has none, and a Unicode character map from what each
// code stands for (ToUnicode, the encoding, glyph names) and which glyph it
// draws. A program that already has all of this is kept byte for byte.
//
// Thread safety: pure functions of their arguments.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "pdf/content/encodings.h"
#include "pdf/content/metrics.h"

namespace folivant::pdf {

// What the PDF says about a TrueType font.
struct trueTypeFontInfo {
  std::string baseFont;  // BaseFont as given (subset tag included)
  bool composite = false;  // a Type0 font with a CIDFontType2 descendant
  // CID -> glyph of a composite font's CIDToGIDMap stream; identity when
  // empty.
  std::map<uint32_t, uint16_t> cidToGid;
  bool cidToGidIdentity = true;
  fontEncoding encoding;  // code -> text (and Differences glyph names)
  fontMetrics widths;     // code -> width, thousandths of the text size
  // From the descriptor.
  int flags = 0;
  double fontWeight = 0;  // 0 when not given
  double italicAngle = 0;
  double ascent = 0, descent = 0, capHeight = 0, avgWidth = 0;
};

// The program completed as described above, or unchanged when nothing is
// missing. Errors: "not a TrueType program: %v" when the bytes are no SFNT
// font, "TrueType program has no %s table" without "head" or "maxp", and
// "TrueType program has %d units per em" outside 16 to 16384.
[[nodiscard]] base::Result<std::string> completeEmbeddedTrueType(std::string_view program,
                                                                 const trueTypeFontInfo& info);

}  // namespace folivant::pdf
