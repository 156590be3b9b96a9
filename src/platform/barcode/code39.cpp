// Code 39 full ASCII and its check character.
#include <array>
#include <string>

#include "platform/barcode/barcode.h"

namespace folivant::platform::barcode {

namespace {

// A character's position is its check value, 0 to 42, so the order must not change.
constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

// The shift pair of every ASCII character that is not sent as itself.
std::string fullASCIIPair(unsigned char c) {
  auto pair = [](char shift, int letter) { return std::string{shift, static_cast<char>('A' + letter)}; };
  if (c == 0) return "%U";
  if (c <= 26) return pair('$', c - 1);
  if (c <= 31) return pair('%', c - 27);                  // ESC..US: %A..%E
  if (c >= '!' && c <= ',') return pair('/', c - '!');    // /A../L
  if (c == '/') return "/O";
  if (c == ':') return "/Z";
  if (c >= ';' && c <= '?') return pair('%', c - ';' + 5);  // %F..%J
  if (c == '@') return "%V";
  if (c >= '[' && c <= '_') return pair('%', c - '[' + 10);  // %K..%O
  if (c == '`') return "%W";
  if (c >= 'a' && c <= 'z') return pair('+', c - 'a');
  // Reached only with 123 to 127, since the caller has refused larger bytes and sent plain
  // characters as themselves. For "~", 126 - 123 + 15 = 18 gives "%S".
  return pair('%', c - '{' + 15);  // { | } ~ DEL: %P..%T
}

}  // namespace

base::Result<std::string> Code39FullASCII(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char ch : text) {
    // Where char is signed, bytes above 127 are negative and would slip past the range check
    // without this cast.
    const auto c = static_cast<unsigned char>(ch);
    if (c > 127) return base::Unexpected(base::Errorf("code39: character %q is not ASCII", std::string(1, ch)));
    // "$", "%", "+" and "/" are in the basic alphabet too, but here they introduce shift pairs, so
    // as text they must be sent as pairs themselves.
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '-' || c == '.';
    if (plain) {
      out += ch;
    } else {
      out += fullASCIIPair(c);
    }
  }
  return out;
}

char Code39CheckCharacter(std::string_view basic) {
  size_t sum = 0;
  for (char c : basic) {
    const size_t v = kAlphabet.find(c);
    // Characters outside the alphabet add nothing, so text must go through Code39FullASCII first
    // for every character to count. An empty text sums to 0 and gives "0".
    if (v != std::string_view::npos) sum += v;
  }
  return kAlphabet[sum % kAlphabet.size()];
}

}  // namespace folivant::platform::barcode
