/*
 * Turns Type 1 outlines into the bytes of a small CFF font program. type1GlyphsForEncoding picks
 * the glyphs the texts reach, numbers them anew and notes a range failure in its status, which a
 * caller has to look at before using the glyphs. buildType1CFF takes such a list, has
 * encodeType2Glyph write each charstring, and joins the tables in a fixed order whose offsets it
 * works out beforehand.
 */
#include "platform/font/type1_cff.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/fmt.h"
#include "base/utf8.h"

namespace folivant::platform::font {

namespace {

constexpr int kMaxCFFGlyphs = 65535;
// Standard strings take SIDs 0 to 390; the String INDEX starts at 391.
constexpr int kFirstCustomSID = 391;

void put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}

void putN(std::string& out, uint32_t v, int size) {
  for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Rounds half away from zero, as every value the font files take.
double roundAway(double v) { return std::round(v); }

// The first operand out of range sets the status and later operands are skipped, so
// encodeType2Glyph can write a whole glyph and test once at the end.
struct charstringWriter {
  std::string_view name;
  std::string out;
  base::Status status = base::Ok();

  void operand(double v) {
    if (!status) return;
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(v >= -32768 && v <= 32767)) {
      const double shown = std::isnan(v) ? 0 : std::clamp(v, -9.2e18, 9.2e18);
      status = base::Unexpected(base::Errorf("glyph %q: charstring operand %d is outside -32768..32767", name,
                                             static_cast<int64_t>(shown)));
      return;
    }
    out += encodeCFFDictInt(static_cast<int32_t>(v));
  }
  void op(uint8_t b) { out.push_back(static_cast<char>(b)); }
};

}  // namespace

double CodeWidths::widthOf(uint32_t code) const {
  auto it = widths.find(code);
  return it == widths.end() ? defaultWidth : it->second;
}

std::string encodeCFFDictInt(int32_t v) {
  std::string out;
  if (v >= -107 && v <= 107) {
    out.push_back(static_cast<char>(v + 139));
  } else if (v >= 108 && v <= 1131) {
    // 1000 gives w = 892 = 3 * 256 + 124, so the bytes are 250 and 124.
    const int w = v - 108;
    out.push_back(static_cast<char>(247 + (w >> 8)));
    out.push_back(static_cast<char>(w & 0xFF));
  } else if (v >= -1131 && v <= -108) {
    // -200 gives w = 92, so the bytes are 251 and 92; makeType1TopDict holds this same pair as FB
    // 5C.
    const int w = -v - 108;
    out.push_back(static_cast<char>(251 + (w >> 8)));
    out.push_back(static_cast<char>(w & 0xFF));
  } else if (v >= -32768 && v <= 32767) {
    out.push_back(28);
    put16(out, static_cast<uint16_t>(static_cast<int16_t>(v)));
  } else {
    out.push_back(29);
    putN(out, static_cast<uint32_t>(v), 4);
  }
  return out;
}

std::string writeCFFIndex(const std::vector<std::string>& items) {
  // An empty INDEX is its count alone, with no offset size or offsets. The length is passed
  // because a zero byte would end the literal.
  if (items.empty()) return std::string("\0\0", 2);
  uint64_t total = 0;
  for (const auto& it : items) total += it.size();
  // Offsets count from the byte before the data, so the first is 1 and the last is 1 + total: 254
  // bytes of data still fit one-byte offsets, 255 need two.
  const uint64_t last = 1 + total;
  const int offSize = last < 0x100 ? 1 : last < 0x10000 ? 2 : last < 0x1000000 ? 3 : 4;
  std::string out;
  out.reserve(3 + (items.size() + 1) * offSize + total);
  put16(out, static_cast<uint32_t>(items.size()));
  out.push_back(static_cast<char>(offSize));
  uint64_t off = 1;
  putN(out, static_cast<uint32_t>(off), offSize);
  for (const auto& it : items) {
    off += it.size();
    putN(out, static_cast<uint32_t>(off), offSize);
  }
  for (const auto& it : items) out += it;
  return out;
}

std::string makeType1TopDict(int32_t charsetOffset, int32_t charStringsOffset) {
  // FontBBox 0 -200 1000 900 (operator 5).
  std::string d("\x8B\xFB\x5C\xFA\x7C\xFA\x18\x05", 8);
  // The offsets always take the five-byte form, so the DICT's size (and
  // with it every offset after it) does not depend on their values.
  d.push_back(29);
  putN(d, static_cast<uint32_t>(charsetOffset), 4);
  d.push_back(15);
  d.push_back(29);
  putN(d, static_cast<uint32_t>(charStringsOffset), 4);
  d.push_back(17);
  return d;
}

base::Result<std::string> encodeType2Glyph(std::string_view name, int64_t advance,
                                           const std::vector<Type1Segment>& segments) {
  charstringWriter w;
  w.name = name;
  bool moved = false;
  // The current point, rounded: operands are differences of rounded
  // points, so no rounding error carries from one piece to the next.
  double cx = 0, cy = 0;
  // Example: x of 10.4 and then 20.6 rounds to 10 and 21, giving the operands 10 and 11.
  auto rel = [&](const Type1Point& p) {
    const double x = roundAway(p.x), y = roundAway(p.y);
    w.operand(x - cx);
    w.operand(y - cy);
    cx = x;
    cy = y;
  };
  for (const Type1Segment& s : segments) {
    switch (s.op) {
      case Type1Segment::Op::Move:
        // The width is an extra operand in front of the first rmoveto only. With no Private DICT
        // the nominal width is 0, so the advance is written as it is, not as a difference.
        if (!moved) w.operand(static_cast<double>(advance));
        moved = true;
        rel(s.pts[0]);
        w.op(21);
        break;
      case Type1Segment::Op::Line:
        if (!moved) break;
        rel(s.pts[0]);
        w.op(5);
        break;
      case Type1Segment::Op::Cubic:
        if (!moved) break;
        rel(s.pts[0]);
        rel(s.pts[1]);
        rel(s.pts[2]);
        w.op(8);
        break;
      case Type1Segment::Op::Quad:
        break;
    }
  }
  if (!moved) w.operand(static_cast<double>(advance));
  w.op(14);
  FV_TRY(w.status);
  return std::move(w.out);
}

base::Result<std::string> buildType1CFF(const std::vector<type1Glyph>& glyphs) {
  const size_t n = glyphs.size();
  if (n == 0 || n > kMaxCFFGlyphs) return base::Errorf("CFF has %d glyphs", static_cast<int64_t>(n));
  std::vector<std::string> strings;
  strings.reserve(n - 1);
  std::string charset(1, '\0');
  for (size_t j = 1; j < n; ++j) {
    // Glyph 0 gets neither a name nor a charset entry, since CFF fixes it as .notdef. Glyph 1 gets
    // SID 391, the first entry of the String INDEX.
    strings.push_back(glyphs[j].name);
    put16(charset, static_cast<uint32_t>(kFirstCustomSID - 1 + j));
  }
  std::vector<std::string> charstrings;
  charstrings.reserve(n);
  for (const type1Glyph& g : glyphs) {
    FV_ASSIGN_OR_RETURN(std::string cs, encodeType2Glyph(g.name, g.advance, g.segments));
    charstrings.push_back(std::move(cs));
  }
  const std::string stringIndex = writeCFFIndex(strings);
  const std::string charStringsIndex = writeCFFIndex(charstrings);
  const uint64_t s = stringIndex.size();
  // Header 4, Name INDEX 18, Top DICT INDEX 25, String INDEX, Global Subr
  // INDEX 2: the charset starts at 49 + S, the CharStrings at 48 + S + 2n.
  const uint64_t charsetOffset = 49 + s;
  // For the glyphs .notdef, A and B the String INDEX takes 2 + 1 + 3 + 2 = 8 bytes, the charset
  // starts at 57 and takes 1 + 2 * 2 = 5, and the CharStrings start at 62.
  const uint64_t charStringsOffset = 48 + s + 2 * n;
  // Both offsets are cast to int32_t below, so the whole program has to stay within that range.
  if (charStringsOffset + charStringsIndex.size() > 0x7FFFFFFF) {
    return base::Errorf("CFF program would exceed %d bytes", int64_t{0x7FFFFFFF});
  }
  std::string out("\x01\x00\x04\x04", 4);
  // The 13 characters of this name are counted in the 18 bytes above; a name of another length
  // moves every later offset.
  out += writeCFFIndex({"FolivantType1"});
  out += writeCFFIndex(
      {makeType1TopDict(static_cast<int32_t>(charsetOffset), static_cast<int32_t>(charStringsOffset))});
  out += stringIndex;
  out += std::string("\0\0", 2);
  out += charset;
  out += charStringsIndex;
  return out;
}

type1Selection type1GlyphsForEncoding(const Type1Font& font, const CodeTexts& encoding) {
  const auto& cmap = font.CharMap();
  // The ordered set drops repeats and keeps the font's order; seeding it with 0 puts .notdef
  // first. Kept glyphs 0, 5 and 9 become 0, 1 and 2 below.
  std::set<int> kept{0};
  if (!encoding.empty()) {
    for (const auto& [code, text] : encoding) {
      for (char32_t cp : base::DecodeUTF8(text)) {
        if (auto it = cmap.find(cp); it != cmap.end()) kept.insert(it->second);
      }
    }
  } else {
    for (const auto& [cp, gid] : cmap) kept.insert(gid);
  }

  type1Selection sel;
  std::map<int, uint16_t> newIndex;
  for (int old : kept) {
    // Past 65535 glyphs the indices wrap, but such a set is refused when
    // the CFF program is built.
    const size_t idx = sel.glyphs.size();
    newIndex[old] = static_cast<uint16_t>(idx);
    type1Glyph g;
    g.name = font.GlyphName(old);
    if (g.name.empty()) g.name = base::Sprintf("glyph%d", static_cast<int64_t>(idx));
    if (auto outline = font.Glyph(old)) {
      g.segments = std::move(outline->segments);
      g.advance = static_cast<int64_t>(roundAway(std::clamp(outline->advance, -1e15, 1e15)));
    } else if (const auto* range = base::As<CharstringOperandRange>(outline.error()); range && sel.status) {
      // The first failure is the one reported. The glyph still takes its place in the list, so the
      // new indices stay in step.
      sel.status = base::Unexpected(
          base::Errorf("glyph %q: charstring operand %d is outside -32768..32767", g.name, range->value));
    }
    sel.glyphs.push_back(std::move(g));
  }

  auto mapCodePoint = [&](char32_t cp) {
    auto it = cmap.find(cp);
    if (it == cmap.end()) return;
    if (auto k = newIndex.find(it->second); k != newIndex.end()) {
      sel.unicode[static_cast<int32_t>(cp)] = k->second;
    }
  };
  if (!encoding.empty()) {
    for (const auto& [code, text] : encoding) {
      for (char32_t cp : base::DecodeUTF8(text)) mapCodePoint(cp);
    }
  } else {
    for (const auto& [cp, gid] : cmap) mapCodePoint(cp);
  }
  return sel;
}

}  // namespace folivant::platform::font
