// Shown strings: the text and the advance of the string and array operands
// of Tj, ', " and TJ, through the font's encoding (encodings.h) and widths
// (metrics.h).
//
// Results are in page units: the advance of the shown text along the
// baseline, and the extra, the part of the advance that comes from
// character spacing, word spacing and a TJ array's adjustments. Text state
// values come in as the Tf size, the scale from text space to page space
// along the baseline, Tc, Tw and the horizontal scaling Th as a factor.
//
// Nothing fails: unreadable input yields less text.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/content/encodings.h"
#include "pdf/content/metrics.h"

namespace folivant::pdf {

// The text state a string is shown with.
struct TextSpacing {
  double Size = 0;
  double Scale = 1;
  double Tc = 0;
  double Tw = 0;
  double Th = 1;
};

// The body of a literal string (without its parentheses) unescaped.
std::string unescapePDFString(std::string_view body);
// A string token's bytes: a literal's body unescaped; a hex string's digits
// (white space dropped, an odd count padded with "0") up to the first pair
// that is not hexadecimal; any other token gives no bytes.
std::string rawStringBytes(std::string_view token);

// A literal or hex token's text; anything else gives "".
std::string decodeString(std::string_view token, std::string_view font, const FontEncodings* encodings);
std::string decodeLiteralString(std::string_view token, std::string_view font, const FontEncodings* encodings);
// A hex string beginning FE FF is UTF-16BE whatever the font (control
// characters replaced as mapBytes does).
std::string decodeHexString(std::string_view token, std::string_view font, const FontEncodings* encodings);
std::string decodeUTF16BE(std::string_view bytes);
// Codes of the font's code length through its map; without a usable
// encoding every byte is its Latin-1 character. With codes longer than one
// byte, unmapped codes and trailing bytes give nothing. No control
// character comes out: a code read as one gives nothing, and one in mapped
// text U+FFFD (tab, line feed, vertical tab, form feed and carriage return
// a space). A Type0 font's codes are split by its CMap and read through
// ToUnicode, else its CIDs' texts; an undecodable one gives nothing.
std::string mapBytes(std::string_view bytes, std::string_view font, const FontEncodings* encodings);

// Whether UTF-8 text holds a control character (U+0000-U+001F,
// U+007F-U+009F).
bool holdsControlCharacter(std::string_view text);
// Appends text with its control characters replaced: tab, line feed, vertical
// tab, form feed and carriage return by a space, the rest by U+FFFD.
void appendControlsReplaced(std::string& out, std::string_view text);

struct Measure {
  bool Measured = false;
  double Advance = 0;
  double Extra = 0;
};
// The width-based measure; not measured without widths for the font or
// with fewer bytes than one code.
Measure measureStringToken(std::string_view token, std::string_view font, const FontEncodings* encodings,
                           const FontMetricsMap* metrics, const TextSpacing& ts);

// A gap between two glyphs of a shown text beyond their plain placement
// (a TJ adjustment): At is the byte offset in the text of the glyph after
// it, Gap its width in page units (negative: the glyphs move together).
struct TextGap {
  uint32_t At = 0;
  float Gap = 0;
  // Where the glyph after the gap starts, along the baseline from the
  // shown text's origin (page units; set for TJ arrays).
  float Pos = 0;
};

struct ShownArray {
  std::string Text;
  // The adjustments between strings, by where they fall in Text (each
  // number run once; an adjustment that turns a spacing accent into a
  // combined letter is not listed). Whether a gap is a word space is
  // judged against the line it ends up on, not here.
  std::vector<TextGap> Gaps;
  // The adjustments after the last string with text (page units).
  double Trailing = 0;
  double Advance = 0;  // not below 0
  double Extra = 0;
  // The move of the text position: Advance, or below 0 where the array
  // moves the position back (as a run drawn right to left does).
  double Move = 0;
  // The move before the first string that shows text (adjustments and
  // strings of no text), part of Move: its first glyph sits this far
  // along the baseline (for an array drawn right to left, the leftmost
  // glyph).
  double Lead = 0;
  // For an array drawn right to left, the width its glyphs cover from Lead
  // on; -1 otherwise.
  double Extent = -1;
  // Some string with text had no widths: its advance is an estimate.
  bool Estimated = false;
};
// Between two glyphs, a gap wider than this share of the font size reads
// as a word space (tight justification sets spaces of about 0.17 em).
inline constexpr double kWordGapEm = 0.1;
// A TJ array: its strings decoded and measured (estimated where no widths
// are known), its numbers as adjustments, listed in Gaps; one that moves a
// string back under a spacing accent by kAccentBackEm or more combines the
// two (appendUnderAccent). An array
// whose strings are placed right to left (one drawn wholly before the start
// of the one shown before it) gives its text in visual order, left to right,
// as separately placed strings read.
ShownArray decodeTJArrayWithSpacing(std::string_view token, std::string_view font, const FontEncodings* encodings,
                                    const FontMetricsMap* metrics, const TextSpacing& ts);

// A spacing accent (´, ¨, ¸, ˇ, ...) moved back by at least this share of
// the font size is drawn over the glyph that follows it.
inline constexpr double kAccentBackEm = 0.2;
// The combining mark a spacing accent character draws (´ gives U+0301); 0
// for any other character.
char32_t combiningMarkOf(char32_t accent);
// A letter with a spacing accent over it as one character where Unicode
// has one (e and ´ give é), else the letter and the combining mark; dotless
// i and j take the accent as i and j. A character that is no spacing
// accent is kept before the letter.
std::string composeAccent(char32_t accent, char32_t letter);
// Appends `next` to `text`, which ends in a spacing accent drawn over
// `next`'s first character: the two become composeAccent's character when
// that is a letter. False (nothing appended) otherwise.
bool appendUnderAccent(std::string& text, std::string_view next);

// The estimate when no widths are known: half an em per character plus
// spacing, times Th.
double estimateTextAdvanceSpaced(std::string_view text, const TextSpacing& ts);
// The spacing share of that estimate (Size is not used).
double spacingExtra(std::string_view text, const TextSpacing& ts);
// size × scale when at least 0.5, else size; 12 when that is below 0.5.
double scaledFontSize(double size, double scale);

}  // namespace folivant::pdf
