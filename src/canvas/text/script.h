// Scripts and directions of text, and the script rules of vertical text and
// line breaking.
//
// A `Script` is an ISO 15924 code packed into 32 bits, first letter in the
// most significant byte ("Latn" is 0x4C61746E), the same value HarfBuzz uses.
// 0 is no script: shaping then guesses it. "Zinh" (inherited: combining
// marks), "Zyyy" (common: digits, spaces, punctuation) and "Zzzz" (no
// assigned script) have special roles in itemisation.
//
// `Direction` numbers directions as HarfBuzz does: 0 not set (shaping
// guesses it), 4 left to right, 5 right to left, 6 top to bottom, 7 bottom to
// top.
//
// Thread safety: pure functions over constant tables; call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace folivant::canvas::text {

enum Script : uint32_t {};

// The script of a four-letter code ("Latn"); a code of another length gives 0.
constexpr Script ScriptTag(std::string_view code) {
  if (code.size() != 4) return Script{0};
  uint32_t v = 0;
  for (char c : code) v = (v << 8) | static_cast<uint8_t>(c);
  return Script{v};
}

inline constexpr Script ScriptInvalid{0};
inline constexpr Script ScriptInherited = ScriptTag("Zinh");
inline constexpr Script ScriptCommon = ScriptTag("Zyyy");
inline constexpr Script ScriptUnknown = ScriptTag("Zzzz");

enum Direction : int {
  DirectionInvalid = 0,
  LeftToRight = 4,
  RightToLeft = 5,
  TopToBottom = 6,
  BottomToTop = 7,
};
// RightToLeft and BottomToTop.
inline bool IsBackward(Direction d) { return d == RightToLeft || d == BottomToTop; }

// Degrees, counter-clockwise positive: 0, 90 or -90 here.
using Rotation = double;

// The script's name: "ScriptInvalid" for 0, "ScriptInherited",
// "ScriptCommon", "ScriptUnknown" for the three special codes, the Unicode
// long name without underscores for the other 148 codes of the table
// ("CaucasianAlbanian", "CanadianSyllabics" for "Cans"), and "Script(N)" with
// the code as an unsigned decimal for a code outside the table.
std::string ScriptString(Script s);
// The number of entries of the name table (0 and the 151 codes).
int ScriptTableSize();

// The Unicode Script property of a code point ("Zzzz" for unassigned or
// invalid code points), from HarfBuzz's Unicode data.
Script LookupScript(char32_t r);

// Brah Hang Hani Kana Khmr Lana Laoo Mymr Phag Tale Talu Tavt Thai Tibt: a
// line may break between any two characters.
bool IsSpacelessScript(Script s);
// Bopo Egyp Hang Hani Hira Kana Merc Mero Mong Ogam Orkh Phag Yiii: glyphs
// stay upright in vertical text.
bool IsVerticalScript(Script s);
// -90 for Mong and Phag, 90 for Ogam and Orkh, else 0.
Rotation ScriptRotation(Script s);
// U+000A..U+000D, U+0085, U+2028, U+2029.
bool IsParagraphSeparator(char32_t r);

}  // namespace folivant::canvas::text
