// HTML character references in SVG text: named (the table generated from
// the HTML standard's list by scripts/make_html_entities.py) and numeric.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/ascii.h"
#include "base/fmt.h"
#include "base/utf8.h"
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

// ---- internal entities -------------------------------------------------------------------

namespace folivant::canvas {
namespace {

bool nameChar(char c) {
  return isAlnum(c) || c == '_' || c == ':' || c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

bool xmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void ReadEntityDecls(std::string_view doctype, SVGEntityMap& out) {
  const size_t open = doctype.find('[');
  if (open == std::string_view::npos) return;
  std::string_view s = doctype.substr(open + 1);
  for (size_t at = s.find("<!ENTITY"); at != std::string_view::npos; at = s.find("<!ENTITY", at)) {
    size_t i = at + 8;
    at = i;
    auto skipSpace = [&] {
      while (i < s.size() && xmlSpace(s[i])) ++i;
    };
    skipSpace();
    if (i >= s.size() || s[i] == '%') continue;  // a parameter entity: not used in content
    const size_t nameStart = i;
    while (i < s.size() && nameChar(s[i])) ++i;
    const std::string_view name = s.substr(nameStart, i - nameStart);
    skipSpace();
    // SYSTEM and PUBLIC entities name outside files: never fetched.
    if (name.empty() || i >= s.size() || (s[i] != '"' && s[i] != '\'')) continue;
    const char quote = s[i];
    const size_t end = s.find(quote, i + 1);
    if (end == std::string_view::npos) return;
    out.try_emplace(std::string(name), s.substr(i + 1, end - i - 1));  // the first wins
    at = end + 1;
  }
}

namespace {

// Appends s to out with the references to defs expanded; false with err set
// past a limit. budget: the characters expansions may still add.
bool expandInto(std::string_view s, const SVGEntityMap& defs, int depth, std::string& out, size_t& budget,
                std::string& err) {
  size_t i = 0;
  auto put = [&](std::string_view part) {
    if (depth > 0) {
      if (part.size() > budget) {
        err = base::Sprintf("entities expand to more than %d characters", kMaxSVGEntityChars);
        return false;
      }
      budget -= part.size();
    }
    out.append(part);
    return true;
  };
  while (i < s.size()) {
    const size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) return put(s.substr(i));
    if (!put(s.substr(i, amp - i))) return false;
    size_t j = amp + 1;
    while (j < s.size() && nameChar(s[j])) ++j;
    const auto it = j < s.size() && s[j] == ';' && j > amp + 1 ? defs.find(s.substr(amp + 1, j - amp - 1)) : defs.end();
    if (it == defs.end()) {
      // A character reference or a name not declared: left for the
      // character decoding.
      if (!put("&")) return false;
      i = amp + 1;
      continue;
    }
    if (depth + 1 > kMaxSVGEntityDepth) {
      err = base::Sprintf("entities nested more than %d deep", kMaxSVGEntityDepth);
      return false;
    }
    if (!expandInto(it->second, defs, depth + 1, out, budget, err)) return false;
    i = j + 1;
  }
  return true;
}

}  // namespace

base::Result<std::string> ExpandEntities(std::string_view s, const SVGEntityMap& defs, size_t& budget) {
  std::string out, err;
  out.reserve(s.size());
  if (!expandInto(s, defs, 0, out, budget, err)) return base::Unexpected(base::Error(err));
  return out;
}

}  // namespace folivant::canvas
