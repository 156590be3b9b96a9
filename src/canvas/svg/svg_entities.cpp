// HTML character references in SVG text: named (the table generated from
// the HTML standard's list by scripts/make_html_entities.py) and numeric.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/bytes.h"
#include "base/ascii.h"
#include "canvas/svg/svg_parser_p.h"

namespace folivant::canvas {
namespace {

struct Entity {
  std::string_view name;
  std::string_view text;
};

constexpr Entity kEntities[] = {
#include "canvas/svg/html_entities.inc"
};

// The longest name in the table ("CounterClockwiseContourIntegral;").
constexpr size_t kMaxEntityName = 32;

// What HTML makes of the numeric references 0x80 to 0x9F (Windows-1252).
constexpr char32_t kC1[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

const Entity* lookup(std::string_view name) {
  const auto it = std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                                   [](const Entity& e, std::string_view n) { return e.name < n; });
  if (it == std::end(kEntities) || it->name != name) return nullptr;
  return &*it;
}

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string DecodeHTMLEntities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, amp - i));
    i = amp + 1;
    if (i < s.size() && s[i] == '#') {
      size_t j = i + 1;
      const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
      if (hex) ++j;
      const size_t digitsStart = j;
      uint32_t v = 0;
      while (j < s.size()) {
        const int d = hex ? base::HexDigitValue(s[j]) : (s[j] >= '0' && s[j] <= '9' ? s[j] - '0' : -1);
        if (d < 0) break;
        if (v <= 0x10FFFF) v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
        ++j;
      }
      if (j == digitsStart) {  // "&#" without digits stays as written
        out.push_back('&');
        continue;
      }
      if (j < s.size() && s[j] == ';') ++j;
      char32_t r = v;
      if (v >= 0x80 && v <= 0x9F) r = kC1[v - 0x80];
      else if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) r = base::kReplacementChar;
      base::AppendRune(out, r);
      i = j;
      continue;
    }
    size_t j = i;
    while (j < s.size() && j - i < kMaxEntityName && isAlnum(s[j])) ++j;
    if (j < s.size() && s[j] == ';' && j - i < kMaxEntityName) {
      if (const Entity* e = lookup(s.substr(i, j + 1 - i))) {
        out.append(e->text);
        i = j + 1;
        continue;
      }
    }
    // The longest legacy name (written without ";") that starts the text.
    bool found = false;
    for (size_t n = j - i; n >= 2 && !found; --n) {
      if (const Entity* e = lookup(s.substr(i, n))) {
        out.append(e->text);
        i += n;
        found = true;
      }
    }
    if (!found) out.push_back('&');
  }
  return out;
}

}  // namespace folivant::canvas
