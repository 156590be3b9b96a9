// Character helpers for the readers of formats whose syntax is ASCII
// (colours, escapes, hex strings, font names): no locale, no Unicode. Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <string_view>

namespace folivant::base {

// The value of one hexadecimal digit of either case; -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// s without the ASCII white space (space, tab, LF, CR, FF, VT) at either
// end; other bytes, a no-break space among them, stay.
constexpr std::string_view TrimASCIISpace(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// a and b equal when ASCII letters are compared without case.
constexpr bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace folivant::base
