// Quoted text (%q): Quote and QuoteRune.
#include "base/quote.h"

#include <unicode/uchar.h>

#include "base/utf8.h"

namespace folivant::base {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

// Writes the highest hex digit first and pads with zeros: 0xA0 with 4 digits shifts by 12, 8, 4
// and 0 and gives 00a0. Bits above the requested digits are dropped.
void AppendHex(std::string& out, uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kLowerHex[(v >> shift) & 0xF]);
}

void AppendEscapedRune(std::string& out, char32_t r, char quote) {
  // Must come before the IsPrint test, since the quote and the backslash are printable and would
  // go out bare.
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(r));
    return;
  }
  if (IsPrint(r)) {
    AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    AppendHex(out, r, 2);
  } else if (r < 0x10000 || r > 0x10FFFF) {
    if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacementChar;
    out += "\\u";
    AppendHex(out, r, 4);
  } else {
    out += "\\U";
    AppendHex(out, r, 8);
  }
}

}  // namespace

bool IsPrint(char32_t r) {
  // ASCII is settled without ICU, whose category for the space is a separator and would make it
  // unprintable.
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (r > 0x10FFFF) return false;
  // The answer for unassigned code points follows the Unicode data of the ICU library in use, so a
  // change of ICU can change quoted output.
  switch (u_charType(static_cast<UChar32>(r))) {
    case U_UPPERCASE_LETTER: case U_LOWERCASE_LETTER: case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER: case U_OTHER_LETTER:
    case U_NON_SPACING_MARK: case U_ENCLOSING_MARK: case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER: case U_LETTER_NUMBER: case U_OTHER_NUMBER:
    case U_CONNECTOR_PUNCTUATION: case U_DASH_PUNCTUATION: case U_START_PUNCTUATION:
    case U_END_PUNCTUATION: case U_INITIAL_PUNCTUATION: case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_MATH_SYMBOL: case U_CURRENCY_SYMBOL: case U_MODIFIER_SYMBOL: case U_OTHER_SYMBOL:
      return true;
    default:
      return false;  // separators (other than U+0020), controls, format, surrogates, private use, unassigned
  }
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s, i);
    // The size tells a bad byte from a genuine U+FFFD, which takes three bytes in UTF-8 and is
    // printed as it is.
    if (d.size == 1 && d.rune == kReplacementChar) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[i]), 2);
    } else {
      AppendEscapedRune(out, d.rune, '"');
    }
    i += d.size;
  }
  out.push_back('"');
  return out;
}

std::string QuoteRune(char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacementChar;
  std::string out = "'";
  AppendEscapedRune(out, r, '\'');
  out.push_back('\'');
  return out;
}

}  // namespace folivant::base
