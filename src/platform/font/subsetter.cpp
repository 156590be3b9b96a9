// The subsetter's entry, the tables every subset shares (head, hhea, hmtx,
// cmap) and the reverse character map.
#include "platform/font/subsetter.h"

#include <algorithm>
#include <utility>

#include "base/bytes.h"
#include "platform/font/subset_p.h"

namespace folivant::platform::font {

namespace si = subset_internal;

namespace {

// Mapping entries a reverse lookup may visit in one font; a format 12 table
// can describe far more code points than any font has glyphs.
constexpr uint64_t kMaxReverseSteps = uint64_t{1} << 22;

// Platform 0 counts with any encoding, platform 3 only with encodings 1 and 10, so a (3,0) symbol
// table is passed over.
bool unicodeSubtable(uint16_t platform, uint16_t encoding) {
  return platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
}

// Zero is refused because the reverse map uses it for "no character"; surrogates are not
// characters on their own.
bool validRune(uint32_t r) { return r > 0 && r <= 0x10FFFF && (r < 0xD800 || r > 0xDFFF); }

// Characters that share a glyph with the character they stand for: the CJK
// radicals and the compatibility ideographs. Text taken back from the glyph
// should be the unified ideograph, so these lose against any other.
bool secondaryRune(char32_t r) {
  return (r >= 0x2E80 && r <= 0x2FDF) || (r >= 0xF900 && r <= 0xFAFF) || (r >= 0x2F800 && r <= 0x2FA1F);
}

// Whether a is preferred over b (0: none yet) for the same glyph.
bool preferRune(char32_t a, char32_t b) {
  if (b == 0) return true;
  // When just one of the two is secondary, the other wins whatever its value: U+4E00 replaces
  // U+2F00 though it is larger.
  if (secondaryRune(a) != secondaryRune(b)) return secondaryRune(b);
  // Taking the lower code point makes the result independent of visiting order; a glyph shared by
  // U+0020 and U+00A0 yields U+0020.
  return a < b;
}

// Calls add(code point, glyph) for the subtable's mappings in code order.
template <class F>
void walkSubtable(std::string_view t, uint64_t& steps, F&& add) {
  if (t.size() < 4) return;
  const uint16_t format = ReadU16(t, 0);
  if (format == 0) {
    if (t.size() < 6 + 256) return;
    for (uint32_t c = 0; c < 256; ++c) add(c, static_cast<uint8_t>(t[6 + c]));
  } else if (format == 6) {
    if (t.size() < 10) return;
    const uint32_t first = ReadU16(t, 6), count = ReadU16(t, 8);
    // Formats 0 and 6 don't count steps: their loops are bounded by 256 and by a 16-bit count.
    if (t.size() < 10 + 2 * std::size_t{count}) return;
    for (uint32_t i = 0; i < count; ++i) add(first + i, ReadU16(t, 10 + 2 * i));
  } else if (format == 4) {
    if (t.size() < 14) return;
    const std::size_t segs = ReadU16(t, 6) / 2;
    // The extra 2 skips the padding word between the end codes and the start codes. With two
    // segments the arrays begin at 14, 20, 24 and 28.
    const std::size_t ends = 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs,
                      ranges = deltas + 2 * segs;
    if (t.size() < ranges + 2 * segs) return;
    for (std::size_t s = 0; s < segs; ++s) {
      const uint32_t end = ReadU16(t, ends + 2 * s), start = ReadU16(t, starts + 2 * s);
      const uint16_t delta = ReadU16(t, deltas + 2 * s), range = ReadU16(t, ranges + 2 * s);
      // 0xFFFF is left out because the table's closing segment uses it as an end marker.
      for (uint32_t c = start; c <= end && c != 0xFFFF; ++c) {
        if (++steps > kMaxReverseSteps) return;
        uint16_t g;
        if (range == 0) {
          // The sum wraps at 16 bits, which is how a delta lowers a value: 0x41 + 0xFFC0 gives
          // glyph 1.
          g = static_cast<uint16_t>(c + delta);
        } else {
          // The range value is a byte distance counted from its own entry in the ranges array.
          // With ranges at 28, segment 0 and range 4, the first character reads at 32 and the
          // fourth at 38.
          const std::size_t at = ranges + 2 * s + range + 2 * std::size_t{c - start};
          // Later characters of the segment lie further on still, so the rest of it is dropped;
          // the next segment is still tried.
          if (at + 2 > t.size()) break;
          g = ReadU16(t, at);
          // A stored 0 means no glyph and must stay 0, so the delta applies to other values only.
          if (g != 0) g = static_cast<uint16_t>(g + delta);
        }
        add(c, g);
      }
    }
  } else if (format == 12) {
    if (t.size() < 16) return;
    const uint32_t groups = ReadU32(t, 12);
    // Dividing the size rather than multiplying the count keeps a huge group count from
    // overflowing the check.
    if ((t.size() - 16) / 12 < groups) return;
    for (uint32_t i = 0; i < groups; ++i) {
      const std::size_t at = 16 + 12 * std::size_t{i};
      const uint32_t start = ReadU32(t, at), end = ReadU32(t, at + 4), glyph = ReadU32(t, at + 8);
      for (uint64_t c = start; c <= end && c <= 0x10FFFF; ++c) {
        const uint64_t g = glyph + (c - start);
        // Glyph numbers only rise within a group, so the first one past 16 bits ends it.
        if (g > 0xFFFF || ++steps > kMaxReverseSteps) break;
        add(static_cast<uint32_t>(c), static_cast<uint16_t>(g));
      }
    }
  }
}

}  // namespace

// The result has one entry per glyph, 0 where no character is known. Unreadable tables give zeros
// rather than an error, so callers must expect gaps.
std::vector<char32_t> ReverseCharacterMap(const SfntFont& font) {
  std::vector<char32_t> rev(font.NumGlyphs(), 0);
  auto coll = SfntCollection::Parse(font.Write());
  if (!coll) return rev;
  auto face = coll->OpenFace(0);
  if (!face) return rev;
  const auto cmap = face->Table("cmap");
  if (!cmap || cmap->size() < 4) return rev;
  const std::string_view c = *cmap;
  const std::size_t n = ReadU16(c, 2);
  if (c.size() < 4 + 8 * n) return rev;
  uint64_t steps = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const uint16_t platform = ReadU16(c, 4 + 8 * i), encoding = ReadU16(c, 6 + 8 * i);
    const uint32_t offset = ReadU32(c, 8 + 8 * i);
    if (!unicodeSubtable(platform, encoding) || offset >= c.size()) continue;
    // Mappings of this subtable only fill glyphs no earlier subtable mapped.
    std::vector<char32_t> mine(rev.size(), 0);
    // preferRune settles rivals within this subtable only; the merge below lets an earlier
    // subtable's choice stand. The step count is shared by all subtables, so the limit holds for
    // the whole font.
    walkSubtable(c.substr(offset), steps, [&](uint32_t cp, uint16_t g) {
      if (g != 0 && g < rev.size() && validRune(cp) && preferRune(cp, mine[g])) mine[g] = cp;
    });
    for (std::size_t g = 0; g < rev.size(); ++g) {
      if (rev[g] == 0) rev[g] = mine[g];
    }
  }
  return rev;
}

// The tag depends only on the program's bytes. The first eight digest bytes form a big-endian
// number, written in base 26 with the lowest digit first: 27 would give BBAAAA.
std::string SubsetTag(std::string_view program) {
  const base::Sha256Digest d = base::Sha256(program);
  uint64_t h = 0;
  for (int i = 0; i < 8; ++i) h = (h << 8) | d[i];
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    tag += static_cast<char>('A' + h % 26);
    h /= 26;
  }
  return tag;
}

base::Result<std::string> SubsetFont(const SfntFont& font, const std::vector<uint16_t>& glyphs) {
  if (glyphs.size() > kMaxSubsetGlyphs) return base::Unexpected(base::Error("too many glyphs for one font"));
  FV_ASSIGN_OR_RETURN(SfntCollection coll, SfntCollection::Parse(font.Write()));
  FV_ASSIGN_OR_RETURN(SfntFace face, coll.OpenFace(0));
  si::Source src{&font, std::move(face), font.NumGlyphs()};
  if (src.face.HasTable("CFF2")) return base::Unexpected(base::Error("subsetting CFF2 fonts not supported"));
  if (src.face.HasTable("CFF ")) return si::SubsetCFF(src, glyphs);
  // Both tables are tested here because SubsetTrueType dereferences them without a check of its
  // own.
  if (src.face.HasTable("glyf") && src.face.HasTable("loca")) return si::SubsetTrueType(src, glyphs);
  return base::Unexpected(base::Error("subset: font has neither glyf nor CFF outlines"));
}

namespace subset_internal {

// The order must be final, with components already appended, since the metric count and the hmtx
// records follow from it. The size checks also cover the head field at 50 that SubsetTrueType sets
// afterwards.
base::Status AddMetricTables(const Source& src, const std::vector<uint16_t>& order, SfntTables& out) {
  const auto head = src.face.Table("head");
  const auto hhea = src.face.Table("hhea");
  if (!head || head->size() < 54) return base::Unexpected(base::Error("subset: damaged head table"));
  if (!hhea || hhea->size() < 36) return base::Unexpected(base::Error("subset: damaged hhea table"));
  std::string h(*head);
  SetU16(h, 8, 0);  // checkSumAdjustment, filled in by FinishFont
  SetU16(h, 10, 0);
  out.tables["head"] = std::move(h);

  std::string hh(*hhea);
  SetU16(hh, 34, static_cast<uint32_t>(order.size()));
  out.tables["hhea"] = std::move(hh);

  // Side bearings come from the source's hmtx; advances through the font
  // reader, which already handles glyphs beyond the long metrics.
  const std::string_view hmtx = src.face.Table("hmtx").value_or(std::string_view());
  const std::size_t long_metrics = ReadU16(*hhea, 34);
  std::string m;
  m.reserve(order.size() * 4);
  for (uint16_t g : order) {
    // Long records take 4 bytes with the bearing second; later glyphs have a bare 2-byte bearing.
    // With 3 long metrics, glyph 1 reads at 6 and glyph 4 at 14.
    std::size_t at = g < long_metrics ? 4 * std::size_t{g} + 2 : 4 * long_metrics + 2 * (std::size_t{g} - long_metrics);
    const uint16_t lsb = at + 2 <= hmtx.size() ? ReadU16(hmtx, at) : 0;
    PutU16(m, src.font->GlyphAdvance(g));
    PutU16(m, lsb);
  }
  out.tables["hmtx"] = std::move(m);
  return base::Ok();
}

std::string BuildCmap(const SfntFont& font, const std::vector<uint16_t>& order) {
  const std::vector<char32_t> rev = ReverseCharacterMap(font);
  std::vector<std::pair<char32_t, uint16_t>> map;  // code point -> new glyph
  // New glyph 0 stands for a missing character, so it gets no mapping.
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (order[i] < rev.size() && rev[order[i]] != 0) map.emplace_back(rev[order[i]], static_cast<uint16_t>(i));
  }
  std::sort(map.begin(), map.end());
  // Pairs are sorted by character, then glyph, so the lowest new number survives. If source glyph
  // 5 is listed at 1 and 2, its character maps to 1.
  map.erase(std::unique(map.begin(), map.end(), [](auto& a, auto& b) { return a.first == b.first; }), map.end());

  // Format 4: segments of consecutive code points with consecutive glyphs.
  struct Seg {
    uint32_t start, end;
    uint16_t glyph;
  };
  std::vector<Seg> segs;
  bool wide = false;
  for (const auto& [cp, g] : map) {
    // 0xFFFF is kept out of the segments because the final one claims it; only characters above it
    // call for format 12.
    if (cp >= 0xFFFF) {
      wide = wide || cp > 0xFFFF;
      continue;
    }
    // A segment grows only while character and glyph advance together: 0x41, 0x42 and 0x44 mapped
    // to 1, 2 and 3 give two segments.
    if (!segs.empty() && segs.back().end + 1 == cp &&
        segs.back().glyph + (cp - segs.back().start) == g) {
      segs.back().end = cp;
    } else if (segs.size() < 16000) {
      segs.push_back({cp, cp, g});
    }
  }
  segs.push_back({0xFFFF, 0xFFFF, 0});  // the required final segment: delta 1, glyph 0
  std::string f4;
  const uint32_t n = static_cast<uint32_t>(segs.size());
  // Ends as the largest power of two's exponent not above n, for the binary search fields. For n =
  // 5 it is 2, giving a search range of 8 and a shift of 2.
  uint32_t sel = 0;
  while ((2u << sel) <= n) ++sel;
  PutU16(f4, 4);
  PutU16(f4, 16 + 8 * n);
  PutU16(f4, 0);
  PutU16(f4, 2 * n);
  PutU16(f4, 2u << sel);
  PutU16(f4, sel);
  PutU16(f4, 2 * n - (2u << sel));
  for (const Seg& s : segs) PutU16(f4, s.end);
  PutU16(f4, 0);
  for (const Seg& s : segs) PutU16(f4, s.start);
  for (const Seg& s : segs) PutU16(f4, (s.glyph - s.start) & 0xFFFF);
  // Zero range offsets tell readers to use the delta alone, so no glyph array follows.
  for (std::size_t i = 0; i < segs.size(); ++i) PutU16(f4, 0);

  std::string f12;
  if (wide) {
    // The groups cover the whole map, not just the high characters, so a reader that picks this
    // subtable needs no other.
    std::vector<Seg> groups;
    for (const auto& [cp, g] : map) {
      if (!groups.empty() && groups.back().end + 1 == cp && groups.back().glyph + (cp - groups.back().start) == g) {
        groups.back().end = cp;
      } else {
        groups.push_back({cp, cp, g});
      }
    }
    PutU16(f12, 12);
    PutU16(f12, 0);
    PutU32(f12, static_cast<uint32_t>(16 + 12 * groups.size()));
    PutU32(f12, 0);
    PutU32(f12, static_cast<uint32_t>(groups.size()));
    for (const Seg& s : groups) {
      PutU32(f12, s.start);
      PutU32(f12, s.end);
      PutU32(f12, s.glyph);
    }
  }

  std::string out;
  const uint32_t tables = wide ? 2 : 1;
  PutU16(out, 0);
  PutU16(out, tables);
  PutU16(out, 3);
  PutU16(out, 1);
  // Offsets count from the start of the cmap: format 4 begins at 12 with one record or 20 with
  // two, and format 12 follows it directly.
  PutU32(out, 4 + 8 * tables);
  if (wide) {
    PutU16(out, 3);
    PutU16(out, 10);
    PutU32(out, static_cast<uint32_t>(4 + 8 * tables + f4.size()));
  }
  return out + f4 + f12;
}

// Relies on AddMetricTables having cleared the adjustment field, as the sum must be taken with it
// at zero. The written font is parsed again to learn where head landed; if that fails, the font is
// returned without the adjustment.
std::string FinishFont(const SfntTables& tables) {
  std::string font = WriteSfnt(tables);
  auto coll = SfntCollection::Parse(font);
  if (!coll) return font;
  auto face = coll->OpenFace(0);
  if (!face) return font;
  auto it = face->Tables().find("head");
  if (it == face->Tables().end() || it->second.length < 12) return font;
  uint32_t sum = 0;
  for (std::size_t i = 0; i < font.size(); i += 4) {
    uint32_t word = 0;
    // Bytes past the end count as zero, so a last partial word is still summed.
    for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < font.size() ? static_cast<uint8_t>(font[i + k]) : 0);
    sum += word;
  }
  // The format wants the file's 32-bit words to total 0xB1B0AFBA; unsigned wrap-around gives the
  // right difference even when the sum is larger.
  const uint32_t adjust = 0xB1B0AFBA - sum;
  const std::size_t at = it->second.offset + 8;
  SetU16(font, at, adjust >> 16);
  SetU16(font, at + 2, adjust & 0xFFFF);
  return font;
}

}  // namespace subset_internal

}  // namespace folivant::platform::font
