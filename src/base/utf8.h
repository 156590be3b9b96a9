// UTF-8 decoding and encoding (each invalid byte is one U+FFFD), simple
// Unicode case mapping and Unicode white space.
//
// Thread safety: pure functions; call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace folivant::base {

inline constexpr char32_t kReplacementChar = 0xFFFD;
// Decodes one rune at s[i]; invalid or truncated sequences, surrogates and
// overlong forms decode as U+FFFD with size 1, so each bad byte is one U+FFFD.
struct DecodedRune {
  char32_t rune;
  std::size_t size;
};
DecodedRune DecodeRune(std::string_view s, std::size_t i = 0);
// What a first byte of UTF-8 starts (for a checker fed a byte at a time):
// the sequence's size in bytes, 0 for a byte that starts none (a
// continuation byte, C0, C1, F5-FF), and the range the second byte must fall
// in; later bytes are 0x80-0xBF. ASCII has size 0 here too.
struct UTF8Lead {
  std::size_t size = 0;
  unsigned char lo = 0x80, hi = 0xBF;
};
UTF8Lead UTF8LeadOf(unsigned char b0);
bool ValidUTF8(std::string_view s);
// Appends the UTF-8 form of r (invalid runes as U+FFFD).
void AppendRune(std::string& out, char32_t r);
std::u32string DecodeUTF8(std::string_view s);
std::string EncodeUTF8(std::u32string_view s);
// Replaces each invalid byte with U+FFFD.
std::string ToValidUTF8(std::string_view s);

// Simple (one-to-one) Unicode case mapping of a rune and of a whole text
// (UnicodeData.txt's mappings; no "ß" to "SS"), so a text keeps its rune count.
char32_t ToUpperRune(char32_t r);
char32_t ToLowerRune(char32_t r);
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);
// Unicode white space (\t \n \v \f \r, U+0085 and the space, line and
// paragraph separators), and a text with it trimmed from both ends.
bool IsSpaceRune(char32_t r);
std::string_view TrimSpace(std::string_view s);

}  // namespace folivant::base
