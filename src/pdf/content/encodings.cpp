#include "pdf/content/encodings.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "base/ascii.h"
#include "base/utf8.h"
#include "pdf/content/glyph_table_p.h"
#include "pdf/content/strings.h"
#include "platform/font/type1_reader.h"

namespace folivant::pdf {

namespace {

// A hexadecimal unsigned 32-bit number (leading zeros allowed, as many as
// there are); none for an empty text, a non-hex digit or an overflow.
std::optional<uint32_t> parseHex32(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    const int d = base::HexDigitValue(c);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<uint64_t>(d);
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

struct CMapPatterns {
  // Bytes, not UTF-8: a CMap may hold anything between its blocks.
  static RE2::Options opts() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_log_errors(false);
    return o;
  }
  // A map inheriting a character collection's Unicode map ("/Adobe-Korea1-UCS2 usecmap").
  RE2 useCollection{R"(/Adobe-([A-Za-z0-9]+)-(?:UCS2|UTF16|UTF32|UTF8)\s+usecmap)", opts()};
};

const CMapPatterns& patterns() {
  static const CMapPatterns p;
  return p;
}

const std::unordered_map<std::string_view, char32_t>& glyphTable() {
  static const auto table = [] {
    std::unordered_map<std::string_view, char32_t> t;
    for (const internal::GlyphRow& r : internal::kGlyphTable) t.emplace(r.name, r.text);
    return t;
  }();
  return table;
}

// Unicode white space (the same set as base::IsSpaceRune).
bool isUnicodeSpace(char32_t r) {
  switch (r) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// One character that prints: no control, no space other than U+0020, no
// surrogate, no non-character.
bool isPrintable(char32_t r) {
  if (r < 0x20 || (r >= 0x7F && r <= 0x9F)) return false;
  if (r != 0x20 && isUnicodeSpace(r)) return false;
  if (r >= 0xD800 && r <= 0xDFFF) return false;
  if ((r & 0xFFFE) == 0xFFFE || (r >= 0xFDD0 && r <= 0xFDEF)) return false;
  if (r >= 0x200B && r <= 0x200F) return false;  // zero-width and direction marks
  return r <= 0x10FFFF;
}

void raiseCodeLen(int& codeLen, std::size_t digits) {
  const int len = static_cast<int>(digits / 2);
  if (len > codeLen && len <= 4) codeLen = len;
}

}  // namespace

std::string utf16UnitsToString(const std::vector<uint16_t>& u) {
  std::string out;
  for (std::size_t i = 0; i < u.size(); ++i) {
    const char32_t a = u[i];
    if (a >= 0xD800 && a <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      base::AppendRune(out, 0x10000 + ((a - 0xD800) << 10) + (u[i + 1] - 0xDC00));
      ++i;
    } else if (a >= 0xD800 && a <= 0xDFFF) {
      base::AppendRune(out, base::kReplacementChar);
    } else {
      base::AppendRune(out, a);
    }
  }
  return out;
}

std::string compactHex(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const base::DecodedRune r = base::DecodeRune(text, i);
    const bool invalid = r.rune == base::kReplacementChar && r.size == 1;
    if (invalid || !isUnicodeSpace(r.rune)) out.append(text.substr(i, r.size));
    i += r.size;
  }
  return out;
}

std::vector<uint16_t> hexToUTF16Units(std::string_view hex) {
  if (hex.size() < 2) return {};
  std::string padded((4 - hex.size() % 4) % 4, '0');
  padded.append(hex);
  std::vector<uint16_t> units;
  units.reserve(padded.size() / 4);
  for (std::size_t i = 0; i < padded.size(); i += 4) {
    auto v = parseHex32(std::string_view(padded).substr(i, 4));
    if (!v) return {};
    units.push_back(static_cast<uint16_t>(*v));
  }
  return units;
}

std::string utf16HexToString(std::string_view hex) { return utf16UnitsToString(hexToUTF16Units(hex)); }

namespace {

// The white space a hex group may hold between its digits.
bool isCMapSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool isHexOrSpace(char c) { return base::HexDigitValue(c) >= 0 || isCMapSpace(c); }

// A hex group "<...>" at `at` (digits and white space only, maybe none):
// the text between the brackets and the position after the closing one.
// None when `at` holds no such group.
struct hexGroup {
  std::string_view inner;
  std::size_t end = 0;
};

std::optional<hexGroup> hexGroupAt(std::string_view s, std::size_t at) {
  if (at >= s.size() || s[at] != '<') return std::nullopt;
  std::size_t j = at + 1;
  while (j < s.size() && isHexOrSpace(s[j])) ++j;
  if (j >= s.size() || s[j] != '>') return std::nullopt;
  return hexGroup{s.substr(at + 1, j - at - 1), j + 1};
}

// The next hex group at or after `from` (each '<' tried in turn); none when
// there is no more.
std::optional<hexGroup> nextHexGroup(std::string_view s, std::size_t& from) {
  while (true) {
    const std::size_t at = s.find('<', from);
    if (at == std::string_view::npos) {
      from = s.size();
      return std::nullopt;
    }
    if (auto g = hexGroupAt(s, at)) {
      from = g->end;
      return g;
    }
    from = at + 1;
  }
}

// A group's digits without its white space.
std::string_view groupDigits(std::string_view inner, std::string& buf) {
  if (std::none_of(inner.begin(), inner.end(), isCMapSpace)) return inner;
  buf.clear();
  for (char c : inner) {
    if (!isCMapSpace(c)) buf += c;
  }
  return buf;
}

std::size_t skipCMapSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && isCMapSpace(s[i])) ++i;
  return i;
}

// The UTF-16 units `digits` (hex digits already checked, no white space)
// spell, left-padded to whole units.
void utf16UnitsOfDigits(std::string_view digits, std::vector<uint16_t>& units) {
  units.clear();
  std::size_t i = 0;
  uint32_t unit = 0;
  for (std::size_t pad = (4 - digits.size() % 4) % 4, n = pad; i < digits.size(); ++i, ++n) {
    unit = unit << 4 | static_cast<uint32_t>(base::HexDigitValue(digits[i]));
    if (n % 4 == 3) {
      units.push_back(static_cast<uint16_t>(unit));
      unit = 0;
    }
  }
}

// A destination's text; none for digits that read as no text (a single
// digit). An empty destination reads as the empty text: its code shows
// nothing.
std::optional<std::string> destinationDigitsText(std::string_view digits, std::vector<uint16_t>& units) {
  if (digits.empty()) return std::string();
  if (digits.size() < 2) return std::nullopt;
  utf16UnitsOfDigits(digits, units);
  return utf16UnitsToString(units);
}

// The end of a bfrange's destination array "[<..> <..>]" at `at`, or none
// when `at` holds no well-formed array (at least one group, nothing but
// white space between them).
std::optional<std::size_t> rangeArrayEnd(std::string_view s, std::size_t at) {
  if (at >= s.size() || s[at] != '[') return std::nullopt;
  std::size_t i = at + 1;
  bool any = false;
  while (true) {
    i = skipCMapSpace(s, i);
    if (i < s.size() && s[i] == ']' && any) return i + 1;
    auto g = hexGroupAt(s, i);
    if (!g) return std::nullopt;
    any = true;
    i = g->end;
  }
}

// One bfrange line "<lo> <hi> <dst>" or "<lo> <hi> [<dst>...]".
struct rangeLine {
  std::string_view low, high;
  std::string_view target;  // the destination group's inner text, or the whole array
  bool array = false;
  std::size_t end = 0;
};

std::optional<rangeLine> rangeLineAt(std::string_view s, std::size_t at) {
  auto low = hexGroupAt(s, at);
  if (!low || low->inner.empty()) return std::nullopt;
  auto high = hexGroupAt(s, skipCMapSpace(s, low->end));
  if (!high || high->inner.empty()) return std::nullopt;
  const std::size_t t = skipCMapSpace(s, high->end);
  rangeLine line{low->inner, high->inner, {}, false, 0};
  if (auto dst = hexGroupAt(s, t)) {
    line.target = dst->inner;
    line.end = dst->end;
    return line;
  }
  if (auto end = rangeArrayEnd(s, t)) {
    line.target = s.substr(t, *end - t);
    line.array = true;
    line.end = *end;
    return line;
  }
  return std::nullopt;
}

// The text of each "begin<kind> ... end<kind>" block of `cmap`, in order.
template <class Each>
void forEachBlock(std::string_view cmap, std::string_view begin, std::string_view end, Each&& each) {
  std::size_t from = 0;
  while (true) {
    const std::size_t b = cmap.find(begin, from);
    if (b == std::string_view::npos) return;
    const std::size_t e = cmap.find(end, b + begin.size());
    if (e == std::string_view::npos) return;
    each(cmap.substr(b + begin.size(), e - b - begin.size()));
    from = e + end.size();
  }
}

// Keeps a bfrange line as a range when it overlaps no range kept before
// (else its codes go into `m`, where they win over the earlier range, as a
// later line does): the entries of `m` it covers, which it overrides, go.
bool keepRange(fontEncoding& enc, uint32_t lo, uint32_t hi, const std::vector<uint16_t>& units) {
  for (const fontEncoding::codeRange& r : enc.ranges) {
    if (lo <= r.high && r.low <= hi) return false;
  }
  if (enc.m.size() < static_cast<size_t>(hi - lo) + 1) {
    std::erase_if(enc.m, [&](const auto& e) { return e.first >= lo && e.first <= hi; });
  } else {
    for (uint64_t c = lo; c <= hi; ++c) enc.m.erase(static_cast<uint32_t>(c));
  }
  auto at = std::lower_bound(enc.ranges.begin(), enc.ranges.end(), lo,
                             [](const fontEncoding::codeRange& r, uint32_t v) { return r.low < v; });
  enc.ranges.insert(at, fontEncoding::codeRange{lo, hi, units});
  return true;
}

// Runs of kKeptRangeCodes single mappings or more that count on together
// (code and character each one up from the last: an identity map written
// a code a line) become ranges, outside the ranges kept already.
void coalesceRuns(fontEncoding& enc) {
  if (enc.m.size() < kKeptRangeCodes) return;
  // The codes whose text is one character of the basic plane.
  std::vector<std::pair<uint32_t, uint16_t>> singles;
  for (const auto& [code, text] : enc.m) {
    if (text.empty() || text.size() > 3) continue;
    const base::DecodedRune r = base::DecodeRune(text, 0);
    if (r.size != text.size() || r.rune > 0xFFFF || (r.rune >= 0xD800 && r.rune <= 0xDFFF)) continue;
    singles.emplace_back(code, static_cast<uint16_t>(r.rune));
  }
  if (singles.size() < kKeptRangeCodes) return;
  std::sort(singles.begin(), singles.end());
  std::vector<fontEncoding::codeRange> runs;
  for (size_t i = 0; i < singles.size();) {
    size_t j = i + 1;
    while (j < singles.size() && singles[j].first == singles[j - 1].first + 1 &&
           singles[j].second == static_cast<uint16_t>(singles[j - 1].second + 1)) {
      ++j;
    }
    const uint32_t lo = singles[i].first, hi = singles[j - 1].first;
    if (j - i >= kKeptRangeCodes &&
        std::none_of(enc.ranges.begin(), enc.ranges.end(),
                     [&](const fontEncoding::codeRange& r) { return lo <= r.high && r.low <= hi; })) {
      runs.push_back(fontEncoding::codeRange{lo, hi, {singles[i].second}});
    }
    i = j;
  }
  for (fontEncoding::codeRange& r : runs) {
    for (uint64_t c = r.low; c <= r.high; ++c) enc.m.erase(static_cast<uint32_t>(c));
    auto at = std::lower_bound(enc.ranges.begin(), enc.ranges.end(), r.low,
                               [](const fontEncoding::codeRange& k, uint32_t v) { return k.low < v; });
    enc.ranges.insert(at, std::move(r));
  }
}

}  // namespace

const fontEncoding::codeRange* fontEncoding::rangeOf(uint32_t code) const {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), code,
                             [](uint32_t v, const codeRange& r) { return v < r.low; });
  if (it == ranges.begin()) return nullptr;
  --it;
  return code <= it->high ? &*it : nullptr;
}

bool fontEncoding::appendRangeText(std::string& out, uint32_t code) const {
  const codeRange* r = rangeOf(code);
  if (r == nullptr) return false;
  std::vector<uint16_t> units = r->units;
  units.back() = static_cast<uint16_t>(units.back() + (code - r->low));
  const std::string text = utf16UnitsToString(units);
  if (holdsControlCharacter(text)) {
    appendControlsReplaced(out, text);
  } else {
    out += text;
  }
  return true;
}

void fontEncoding::expandRanges() {
  for (const codeRange& r : ranges) {
    std::string text;
    for (uint64_t c = r.low; c <= r.high; ++c) {
      const auto code = static_cast<uint32_t>(c);
      if (m.contains(code)) continue;
      text.clear();
      appendRangeText(text, code);
      m.emplace(code, std::move(text));
    }
  }
  ranges.clear();
}

fontEncoding parseToUnicodeCMap(std::string_view cmap) {
  const CMapPatterns& p = patterns();
  fontEncoding enc;
  int codeLen = 1;
  std::string srcBuf, dstBuf;
  std::vector<uint16_t> units;

  forEachBlock(cmap, "beginbfchar", "endbfchar", [&](std::string_view block) {
    std::size_t from = 0;
    while (true) {
      auto src = nextHexGroup(block, from);
      if (!src) return;
      auto dst = nextHexGroup(block, from);
      if (!dst) return;
      const std::string_view digits = groupDigits(src->inner, srcBuf);
      auto code = parseHex32(digits);
      if (!code) continue;
      raiseCodeLen(codeLen, digits.size());
      if (auto text = destinationDigitsText(groupDigits(dst->inner, dstBuf), units)) {
        enc.m.insert_or_assign(*code, std::move(*text));
      }
    }
  });

  // Ranges after every single mapping, so a range wins over a bfchar.
  forEachBlock(cmap, "beginbfrange", "endbfrange", [&](std::string_view block) {
    std::size_t from = 0;
    while (true) {
      std::optional<rangeLine> line;
      while (!line) {
        const std::size_t at = block.find('<', from);
        if (at == std::string_view::npos) return;
        line = rangeLineAt(block, at);
        from = line ? line->end : at + 1;
      }
      const std::string_view low = groupDigits(line->low, srcBuf);
      auto lo = parseHex32(low);
      auto hi = parseHex32(groupDigits(line->high, dstBuf));
      if (!lo || !hi || *hi < *lo || *hi - *lo >= 65536) continue;
      raiseCodeLen(codeLen, low.size());
      const uint32_t span = *hi - *lo;
      if (line->array) {
        std::size_t at = 0;
        for (uint32_t k = 0; k <= span; ++k) {
          auto item = nextHexGroup(line->target, at);
          if (!item) break;
          if (auto text = destinationDigitsText(groupDigits(item->inner, dstBuf), units)) {
            enc.m.insert_or_assign(*lo + k, std::move(*text));
          }
        }
        continue;
      }
      const std::string_view digits = groupDigits(line->target, dstBuf);
      if (digits.empty()) {
        for (uint32_t k = 0; k <= span; ++k) enc.m.insert_or_assign(*lo + k, std::string());
        continue;
      }
      if (digits.size() < 2) continue;
      utf16UnitsOfDigits(digits, units);
      if (span + 1 >= kKeptRangeCodes && !units.empty() && keepRange(enc, *lo, *hi, units)) continue;
      const uint16_t last = units.back();
      for (uint32_t k = 0; k <= span; ++k) {
        units.back() = static_cast<uint16_t>(last + k);
        enc.m.insert_or_assign(*lo + k, utf16UnitsToString(units));
      }
    }
  });

  std::string collection;
  RE2::PartialMatch(re2::StringPiece(cmap.data(), cmap.size()), p.useCollection, &collection);
  coalesceRuns(enc);
  if (enc.mapsNothing()) {
    fontEncoding none;
    none.toUnicodeCollection = std::move(collection);
    return none;
  }
  enc.codeLen = codeLen;
  enc.toUnicodeCollection = std::move(collection);
  return enc;
}

std::optional<std::string> glyphNameToText(std::string_view name) {
  if (name.empty() || name == ".notdef") return std::nullopt;
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  if (name.find('_') != std::string_view::npos) {
    std::string out;
    std::size_t start = 0;
    while (true) {
      const std::size_t us = name.find('_', start);
      const std::string_view part = name.substr(start, us == std::string_view::npos ? std::string_view::npos : us - start);
      auto t = glyphNameToText(part);
      if (!t) return std::nullopt;
      out += *t;
      if (us == std::string_view::npos) break;
      start = us + 1;
    }
    return out;
  }
  // Ligatures read as the letters they join, so that words set with them
  // stay whole words ("effect", not "e\uFB03ect").
  if (name == "ff" || name == "fi" || name == "fl" || name == "ffi" || name == "ffl") return std::string(name);
  const auto& table = glyphTable();
  if (auto it = table.find(name); it != table.end()) {
    std::string out;
    base::AppendRune(out, it->second);
    return out;
  }
  if (name.size() > 3 && name.substr(0, 3) == "uni" && (name.size() - 3) % 4 == 0) {
    std::vector<uint16_t> units;
    for (std::size_t i = 3; i < name.size(); i += 4) {
      auto v = parseHex32(name.substr(i, 4));
      if (!v) return std::nullopt;
      units.push_back(static_cast<uint16_t>(*v));
    }
    return utf16UnitsToString(units);
  }
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
    auto v = parseHex32(name.substr(1));
    if (v && *v < 0x110000) {
      std::string out;
      base::AppendRune(out, *v >= 0xD800 && *v <= 0xDFFF ? base::kReplacementChar : static_cast<char32_t>(*v));
      return out;
    }
  }
  const base::DecodedRune r = base::DecodeRune(name, 0);
  const bool valid = !(r.rune == base::kReplacementChar && r.size == 1);
  if (valid && r.size == name.size() && isPrintable(r.rune)) return std::string(name);
  if (const char32_t cp = platform::font::AGLCodePoint(name); cp != 0 && isPrintable(cp)) {
    std::string out;
    base::AppendRune(out, cp);
    return out;
  }
  return std::nullopt;
}

unicodeCodes predefinedUnicodeCMap(std::string_view name) {
  if (!name.starts_with("Uni") || !(name.ends_with("-H") || name.ends_with("-V"))) return unicodeCodes::none;
  const auto has = [&](std::string_view form) { return name.find(form) != std::string_view::npos; };
  if (has("-UCS2-") || has("-UTF16-")) return unicodeCodes::utf16;
  if (has("-UTF32-")) return unicodeCodes::utf32;
  if (has("-UTF8-")) return unicodeCodes::utf8;
  return unicodeCodes::none;
}

void populateBaseEncoding(fontEncoding& enc, std::string_view base) {
  if (base == "StandardEncoding") {
    // The Latin fonts' own encoding: quotes at 0x27 and 0x60, ligatures
    // and accents above 0xA0; codes it leaves empty add nothing.
    const auto& names = platform::font::StandardEncodingNames();
    for (uint32_t code = 0; code < 256; ++code) {
      if (names[code] == nullptr || names[code][0] == '\0') continue;
      if (auto text = glyphNameToText(names[code])) enc.m.insert_or_assign(code, std::move(*text));
    }
    return;
  }
  const char16_t* high = nullptr;
  if (base == "WinAnsiEncoding") high = internal::kWindows1252High;
  if (base == "MacRomanEncoding") high = internal::kMacRomanHigh;
  if (high == nullptr) return;
  for (uint32_t code = 0; code < 256; ++code) {
    std::string text;
    char32_t c = code < 0x80 ? code : high[code - 0x80];
    // Windows-1252 leaves these codes unused; PDF readers show a bullet.
    if (high == internal::kWindows1252High &&
        (code == 0x7F || code == 0x81 || code == 0x8D || code == 0x8F || code == 0x90 || code == 0x9D)) {
      c = 0x2022;
    }
    base::AppendRune(text, c);
    enc.m.insert_or_assign(code, std::move(text));
  }
}

}  // namespace folivant::pdf
