// UTF-8 decoding and encoding (each invalid byte is one U+FFFD), simple case
// mapping through ICU, and Unicode white space.
#include "base/utf8.h"

#include <unicode/uchar.h>

namespace folivant::base {

namespace {

constexpr char32_t kMaxRune = 0x10FFFF;

bool IsSurrogate(char32_t r) { return r >= 0xD800 && r <= 0xDFFF; }

bool ValidRune(char32_t r) { return r <= kMaxRune && !IsSurrogate(r); }

bool IsCont(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

UTF8Lead UTF8LeadOf(unsigned char b0) {
  // The second byte's allowed range depends on the first byte: this rules out
  // overlong forms, surrogates and values above U+10FFFF in one check.
  UTF8Lead l;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    l.size = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    l.size = 3;
    if (b0 == 0xE0) l.lo = 0xA0;
    if (b0 == 0xED) l.hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    l.size = 4;
    if (b0 == 0xF0) l.lo = 0x90;
    if (b0 == 0xF4) l.hi = 0x8F;
  }
  return l;
}

DecodedRune DecodeRune(std::string_view s, std::size_t i) {
  if (i >= s.size()) return {kReplacementChar, 0};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  const std::size_t n = s.size() - i;
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1};
  const UTF8Lead lead = UTF8LeadOf(b0);
  if (lead.size == 0) return {kReplacementChar, 1};
  const std::size_t size = lead.size;
  const unsigned char lo = lead.lo, hi = lead.hi;
  if (n < 2 || p[1] < lo || p[1] > hi) return {kReplacementChar, 1};
  if (size == 2) return {static_cast<char32_t>((b0 & 0x1F) << 6 | (p[1] & 0x3F)), 2};
  if (n < 3 || !IsCont(p[2])) return {kReplacementChar, 1};
  if (size == 3) {
    return {static_cast<char32_t>((b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)), 3};
  }
  if (n < 4 || !IsCont(p[3])) return {kReplacementChar, 1};
  return {static_cast<char32_t>((b0 & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 |
                                (p[3] & 0x3F)),
          4};
}

bool ValidUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    DecodedRune d = DecodeRune(s, i);
    if (d.size == 1) return false;  // only invalid input decodes to width 1 here
    i += d.size;
  }
  return true;
}

void AppendRune(std::string& out, char32_t r) {
  if (!ValidRune(r)) r = kReplacementChar;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

std::u32string DecodeUTF8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s, i);
    out.push_back(d.rune);
    i += d.size;
  }
  return out;
}

std::string EncodeUTF8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t r : s) {
    if (r < 0x80) {
      out.push_back(static_cast<char>(r));  // most text: no call a character
    } else {
      AppendRune(out, r);
    }
  }
  return out;
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s, i);
    if (d.size == 1 && d.rune == kReplacementChar) {
      AppendRune(out, kReplacementChar);
    } else {
      out.append(s.substr(i, d.size));
    }
    i += d.size;
  }
  return out;
}

// ICU's u_toupper/u_tolower are the simple (one-to-one) mappings of
// UnicodeData.txt, which is the rule ToUpper/ToLower promise.
char32_t ToUpperRune(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 0x20 : r;
  if (!ValidRune(r)) return r;
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(r)));
}

char32_t ToLowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 0x20 : r;
  if (!ValidRune(r)) return r;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(r)));
}

namespace {

std::string MapRunes(std::string_view s, char32_t (*map)(char32_t)) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s, i);
    AppendRune(out, map(d.rune));  // an invalid byte becomes U+FFFD, then is mapped
    i += d.size;
  }
  return out;
}

}  // namespace

std::string ToUpper(std::string_view s) { return MapRunes(s, ToUpperRune); }
std::string ToLower(std::string_view s) { return MapRunes(s, ToLowerRune); }

bool IsSpaceRune(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    DecodedRune d = DecodeRune(s, start);
    if (!IsSpaceRune(d.rune)) break;  // U+FFFD (also an invalid byte) is not space
    start += d.size;
  }
  // From the end back, as few bytes as the trailing space takes: texts are
  // trimmed on every evaluation, and most end in a letter or digit. A byte
  // that is not a continuation byte always starts a rune when decoding
  // forwards (an invalid sequence is one byte), so the rune ending at `end`
  // starts at the last such byte before it; when no valid rune ends exactly
  // there, the last byte decodes alone as U+FFFD, which is not space.
  std::size_t end = s.size();
  while (end > start) {
    const auto last = static_cast<unsigned char>(s[end - 1]);
    if (last < 0x80) {
      if (!IsSpaceRune(last)) break;
      --end;
      continue;
    }
    std::size_t lead = end - 1;
    while (lead > start && end - lead < 4 && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) --lead;
    const DecodedRune d = DecodeRune(s, lead);
    if (lead + d.size != end || !IsSpaceRune(d.rune)) break;
    end = lead;
  }
  return s.substr(start, end - start);
}

}  // namespace folivant::base
