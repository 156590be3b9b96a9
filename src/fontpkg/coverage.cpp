// What a face can draw: the characters of its Unicode character map, read
// from the 'cmap' table alone, so that the index can tell which installed
// face has a character without loading any.
#include <algorithm>

#include "fontpkg/index.h"
#include "fontpkg/index_p.h"
#include "platform/font/sfnt_reader.h"

namespace folivant::fontpkg {

namespace {

namespace pf = platform::font;

using Range = std::pair<char32_t, char32_t>;

// Ranges as they come, merged with the last one where they touch it; put in
// order at the end when the map's order was not kept.
class rangeBuilder {
 public:
  void Add(char32_t first, char32_t last) {
    if (full()) return;
    if (!out_.ranges.empty()) {
      Range& back = out_.ranges.back();
      if (first >= back.first && first <= back.second + 1) {
        back.second = std::max(back.second, last);
        return;
      }
      if (first < back.first) sorted_ = false;
    }
    out_.ranges.emplace_back(first, last);
  }
  CharCoverage Take() {
    std::vector<Range>& r = out_.ranges;
    if (!sorted_) {
      std::sort(r.begin(), r.end());
      std::size_t w = 0;
      for (std::size_t i = 0; i < r.size(); ++i) {
        if (w > 0 && r[i].first <= r[w - 1].second + 1) {
          r[w - 1].second = std::max(r[w - 1].second, r[i].second);
        } else {
          r[w++] = r[i];
        }
      }
      r.resize(w);
    }
    return std::move(out_);
  }

 private:
  bool full() const { return out_.ranges.size() >= kMaxCoverageRanges; }
  CharCoverage out_;
  bool sorted_ = true;
};

// The rank of a subtable; lower is preferred, -1 for one not read (as the
// drawing font ranks them, less the symbol map).
int subtableRank(uint16_t platform, uint16_t encoding, uint16_t format) {
  if (format == 12) {
    if (platform == 3 && encoding == 10) return 0;
    if (platform == 0) return 1;
  } else if (format == 4) {
    if (platform == 3 && encoding == 1) return 2;
    if (platform == 0) return 3;
  }
  return -1;
}

void readFormat4(std::string_view t, uint32_t numGlyphs, rangeBuilder& out) {
  const std::size_t seg = pf::ReadU16(t, 6) / 2;
  const std::size_t ends = 14, starts = 16 + 2 * seg, deltas = starts + 2 * seg, offsets = deltas + 2 * seg;
  if (offsets + 2 * seg > t.size()) return;
  for (std::size_t i = 0; i < seg; ++i) {
    const uint32_t start = pf::ReadU16(t, starts + 2 * i), end = pf::ReadU16(t, ends + 2 * i);
    const uint16_t delta = pf::ReadU16(t, deltas + 2 * i), range = pf::ReadU16(t, offsets + 2 * i);
    // 0xFFFF ends the last segment and is no character.
    const uint32_t last = std::min<uint32_t>(end, 0xFFFE);
    if (range == 0 && start <= last) {
      // Glyphs run on from (start + delta) mod 65536, wrapping at most once:
      // in each piece the code points whose glyph lies in 1..numGlyphs-1.
      const uint32_t g0 = (start + delta) & 0xFFFF;
      const uint32_t wrap = start + (0x10000 - g0);  // the first code point whose glyph wraps to 0
      auto piece = [&](uint32_t from, uint32_t to, uint32_t g) {  // code points [from, to], glyph g at from
        if (from > to) return;
        const uint32_t lo = g == 0 ? from + 1 : from;
        if (g >= numGlyphs || lo > to) return;
        const uint64_t hi = std::min<uint64_t>(to, from + (uint64_t{numGlyphs} - 1 - g));
        if (lo <= hi) out.Add(lo, static_cast<char32_t>(hi));
      };
      if (g0 == 0 || wrap > last) {
        piece(start, last, g0);
      } else {
        piece(start, wrap - 1, g0);
        piece(wrap, last, 0);
      }
      continue;
    }
    for (uint32_t c = start; c <= end && c < 0xFFFF; ++c) {
      uint32_t gid = 0;
      if (range == 0) {
        gid = (c + delta) & 0xFFFF;
      } else {
        const std::size_t at = offsets + 2 * i + range + 2 * (c - start);
        if (at + 2 > t.size()) break;
        gid = pf::ReadU16(t, at);
        if (gid != 0) gid = (gid + delta) & 0xFFFF;
      }
      if (gid != 0 && gid < numGlyphs) out.Add(c, c);
    }
  }
}

void readFormat12(std::string_view t, uint32_t numGlyphs, rangeBuilder& out) {
  const uint64_t groups = pf::ReadU32(t, 12);
  for (uint64_t i = 0; i < groups && 16 + 12 * (i + 1) <= t.size(); ++i) {
    const std::size_t g = 16 + 12 * static_cast<std::size_t>(i);
    const uint64_t start = pf::ReadU32(t, g), glyph = pf::ReadU32(t, g + 8);
    uint64_t last = std::min<uint64_t>(pf::ReadU32(t, g + 4), 0x10FFFF);
    if (start > last || glyph >= numGlyphs) continue;
    // Glyphs run on from the group's first: those past the font's last
    // glyph draw nothing, nor does a first code point mapped to .notdef.
    last = std::min<uint64_t>(last, start + (numGlyphs - 1 - glyph));
    const uint64_t first = glyph == 0 ? start + 1 : start;
    if (first <= last) out.Add(static_cast<char32_t>(first), static_cast<char32_t>(last));
  }
}

}  // namespace

bool CharCoverage::Has(char32_t c) const {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c, [](char32_t v, const Range& r) { return v < r.first; });
  return it != ranges.begin() && c <= std::prev(it)->second;
}

CharCoverage CoverageFromCmap(std::string_view cmap, uint32_t numGlyphs) {
  rangeBuilder out;
  if (cmap.size() < 4) return out.Take();
  const uint64_t count = pf::ReadU16(cmap, 2);
  if (4 + 8 * count > cmap.size()) return out.Take();
  int best = -1;
  std::string_view table;
  uint16_t format = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const std::size_t rec = 4 + 8 * static_cast<std::size_t>(i);
    const uint64_t off = pf::ReadU32(cmap, rec + 4);
    if (off + 8 > cmap.size()) continue;
    const uint16_t f = pf::ReadU16(cmap, off);
    const int rank = subtableRank(pf::ReadU16(cmap, rec), pf::ReadU16(cmap, rec + 2), f);
    if (rank < 0 || (best >= 0 && rank >= best)) continue;
    uint64_t length = 0;
    if (f == 4) {
      length = pf::ReadU16(cmap, off + 2);
      if (length < 14 || off + length > cmap.size()) continue;
      const uint64_t seg2 = pf::ReadU16(cmap, off + 6);
      if (seg2 % 2 != 0 || 16 + 4 * seg2 > length) continue;
    } else {
      if (off + 16 > cmap.size()) continue;
      length = pf::ReadU32(cmap, off + 4);
      if (length < 16 || off + length > cmap.size()) continue;
      if (16 + 12 * static_cast<uint64_t>(pf::ReadU32(cmap, off + 12)) > length) continue;
    }
    best = rank;
    format = f;
    table = cmap.substr(static_cast<std::size_t>(off), static_cast<std::size_t>(length));
  }
  if (format == 4) readFormat4(table, numGlyphs, out);
  if (format == 12) readFormat12(table, numGlyphs, out);
  return out.Take();
}

bool FaceNames::operator==(const FaceNames& o) const {
  const auto sameCoverage = [](const std::shared_ptr<const CharCoverage>& a,
                               const std::shared_ptr<const CharCoverage>& b) {
    if (a == b) return true;
    return a && b && *a == *b;
  };
  return family == o.family && subfamily == o.subfamily && full == o.full && postscript == o.postscript &&
         legacyFamily == o.legacyFamily && typographicFamily == o.typographicFamily && index == o.index &&
         weight == o.weight && width == o.width && italic == o.italic && outlines == o.outlines &&
         embeddable == o.embeddable && sameCoverage(coverage, o.coverage);
}

namespace internal {

std::shared_ptr<const CharCoverage> coverageInterner::Intern(std::shared_ptr<const CharCoverage> c) {
  if (!c) return c;
  uint64_t h = 1469598103934665603ull;
  for (const Range& r : c->ranges) {
    h = (h ^ r.first) * 1099511628211ull;
    h = (h ^ r.second) * 1099511628211ull;
  }
  std::vector<std::shared_ptr<const CharCoverage>>& same = known_[h];
  for (const auto& k : same) {
    if (k == c || *k == *c) return k;
  }
  same.push_back(c);
  return c;
}

}  // namespace internal

}  // namespace folivant::fontpkg
