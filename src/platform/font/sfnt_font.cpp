/*
 * Reads the tables of a single-face font once and answers glyph questions from the kept bytes.
 * FromSfnt copies scalar fields out, then stores offset and length pairs for hmtx, vmtx, cmap,
 * kern and name, with metric and pair counts cut to what the tables really hold. GlyphIndex, the
 * advance methods and Kerning depend on this and index into those views mostly without testing
 * bounds again. readMetrics and readCmap take views that must point into data_, because they turn
 * them back into offsets.
 */
#include "platform/font/sfnt_font.h"

#include <algorithm>

#include "platform/font/sfnt_reader.h"

namespace folivant::platform::font {

namespace {

int16_t readI16(std::string_view d, std::size_t at) { return static_cast<int16_t>(ReadU16(d, at)); }

// The rank of a cmap subtable (platform, encoding, format); lower is
// preferred, -1 for subtables not used.
int cmapRank(uint16_t platform, uint16_t encoding, uint16_t format) {
  // Format is tested first because format 12 reaches codes above 0xFFFF and format 4 does not. A
  // font with (0, 4, 12) and (3, 1, 4) uses the former, rank 1 against 2.
  if (format == 12) {
    if (platform == 3 && encoding == 10) return 0;
    if (platform == 0) return 1;
    return -1;
  }
  if (format == 4) {
    if (platform == 3 && encoding == 1) return 2;
    if (platform == 0) return 3;
    if (platform == 3 && encoding == 0) return 4;  // symbol fonts
  }
  return -1;
}

}  // namespace

base::Result<std::shared_ptr<const SfntFont>> SfntFont::FromSfnt(std::string sfnt) {
  auto font = std::make_shared<SfntFont>();
  // The bytes must settle in data_ before parsing: the offsets and views made below all refer to
  // this string.
  font->data_ = std::move(sfnt);
  FV_ASSIGN_OR_RETURN(SfntCollection coll, SfntCollection::Parse(font->data_));
  if (coll.IsCollection()) return base::Error("font data is a collection, not a single font");
  FV_ASSIGN_OR_RETURN(SfntFace face, coll.OpenFace(0));
  // A missing table becomes offset 0 and length 0, an empty view, so the size tests below cover
  // absence and truncation alike. OpenFace has already checked that the entries lie inside the
  // data.
  auto view = [&](std::string_view tag) -> tableView {
    auto it = face.Tables().find(tag);
    if (it == face.Tables().end()) return {};
    return {it->second.offset, it->second.length};
  };
  SfntFont& f = *font;

  const std::string_view head = f.table(view("head"));
  if (head.size() < 54) return base::Error("font has no valid head table");
  f.units_per_em_ = ReadU16(head, 18);
  if (f.units_per_em_ < 16 || f.units_per_em_ > 16384) {
    return base::Errorf("font units per em %d out of range", f.units_per_em_);
  }
  f.x_min_ = readI16(head, 36);
  f.y_min_ = readI16(head, 38);
  f.x_max_ = readI16(head, 40);
  f.y_max_ = readI16(head, 42);

  const std::string_view maxp = f.table(view("maxp"));
  if (maxp.size() < 6) return base::Error("font has no valid maxp table");
  f.num_glyphs_ = ReadU16(maxp, 4);

  f.cff_ = face.HasTable("CFF ") || face.HasTable("CFF2");
  f.outlines_ = f.cff_ || (face.HasTable("glyf") && face.HasTable("loca"));

  if (const std::string_view post = f.table(view("post")); post.size() >= 8) {
    // A signed 16.16 fixed-point number: 0xFFF40000 gives -12.0.
    f.italic_angle_ = static_cast<int32_t>(ReadU32(post, 4)) / 65536.0;
  }

  // 78 bytes reach to the end of WinDescent. The two heights need version 2 or later and end at
  // byte 90, hence the second test further down.
  if (const std::string_view os2 = f.table(view("OS/2")); os2.size() >= 78) {
    OS2Values& o = f.os2_;
    f.has_os2_ = true;
    o.WeightClass = ReadU16(os2, 4);
    o.WidthClass = ReadU16(os2, 6);
    o.SubscriptXSize = readI16(os2, 10);
    o.SubscriptYSize = readI16(os2, 12);
    o.SubscriptXOffset = readI16(os2, 14);
    o.SubscriptYOffset = readI16(os2, 16);
    o.SuperscriptXSize = readI16(os2, 18);
    o.SuperscriptYSize = readI16(os2, 20);
    o.SuperscriptXOffset = readI16(os2, 22);
    o.SuperscriptYOffset = readI16(os2, 24);
    o.FsSelection = ReadU16(os2, 62);
    o.TypoAscender = readI16(os2, 68);
    o.TypoDescender = readI16(os2, 70);
    o.TypoLineGap = readI16(os2, 72);
    o.WinAscent = ReadU16(os2, 74);
    o.WinDescent = ReadU16(os2, 76);
    if (ReadU16(os2, 0) >= 2 && os2.size() >= 90) {
      o.XHeight = readI16(os2, 86);
      o.CapHeight = readI16(os2, 88);
    }
  }

  // Runs after the OS/2 block because readMetrics chooses its values from os2_ and has_os2_.
  f.readMetrics(f.table(view("hhea")), f.table(view("hmtx")));

  if (const std::string_view vhea = f.table(view("vhea")); vhea.size() >= 36) {
    const tableView vmtx = view("vmtx");
    f.num_vmetrics_ = static_cast<uint16_t>(std::min<uint32_t>(ReadU16(vhea, 34), vmtx.length / 4));
    f.vmtx_ = vmtx;
  }

  f.readCmap(f.table(view("cmap")));

  // kern: the first subtable of the Microsoft layout, when it is a
  // horizontal format 0 table (Apple's 32-bit layout is not read).
  if (const tableView kern = view("kern"); kern.length >= 4) {
    const std::string_view k = f.table(kern);
    if (ReadU16(k, 0) == 0 && ReadU16(k, 2) >= 1 && k.size() >= 4 + 14) {
      const uint16_t coverage = ReadU16(k, 8);
      if ((coverage >> 8) == 0 && (coverage & 1) != 0) {
        const uint32_t pairs = ReadU16(k, 10);
        const uint32_t avail = (kern.length - 18) / 6;
        // A pair count beyond the table is cut to the whole 6-byte records present after 18 bytes
        // of headers: 100 claimed pairs in a 318-byte table become 50.
        f.kern_pairs_ = static_cast<uint16_t>(std::min(pairs, avail));
        f.kern_ = {kern.offset + 18, f.kern_pairs_ * 6u};
      }
    }
  }
  f.name_ = view("name");
  return std::shared_ptr<const SfntFont>(std::move(font));
}

void SfntFont::readMetrics(std::string_view hhea, std::string_view hmtx) {
  int16_t asc = 0, desc = 0, gap = 0;
  if (hhea.size() >= 36) {
    asc = readI16(hhea, 4);
    desc = readI16(hhea, 6);
    gap = readI16(hhea, 8);
    // Each long metric takes 4 bytes, so a claimed 100 in a 200-byte hmtx becomes 50 and
    // GlyphAdvance stays inside.
    num_hmetrics_ = static_cast<uint16_t>(std::min<std::size_t>(ReadU16(hhea, 34), hmtx.size() / 4));
    hmtx_ = {static_cast<uint32_t>(hmtx.data() - data_.data()), static_cast<uint32_t>(hmtx.size())};
  }
  const OS2Values& o = os2_;
  if (has_os2_ && (o.FsSelection & 0x80) != 0 && o.TypoAscender > 0 && o.TypoDescender < 0) {
    vmetrics_ = {static_cast<uint32_t>(o.TypoAscender), static_cast<uint32_t>(-o.TypoDescender),
                 static_cast<uint32_t>(std::max<int>(o.TypoLineGap, 0))};
  } else if (has_os2_ && o.WinAscent != 0 && o.WinDescent != 0) {
    // desc is negative below the baseline, so subtracting it adds its depth. With asc 1900, desc
    // -500, gap 0 and Win values 1800 and 500, 2400 - 2300 leaves a line gap of 100; a negative
    // rest becomes 0.
    const int extra = (asc + gap - desc) - (o.WinAscent + o.WinDescent);
    vmetrics_ = {o.WinAscent, o.WinDescent, static_cast<uint32_t>(std::max(extra, 0))};
  } else {
    vmetrics_ = {static_cast<uint32_t>(std::max<int>(asc, 0)), static_cast<uint32_t>(desc < 0 ? -desc : 0),
                 static_cast<uint32_t>(std::max<int>(gap, 0))};
  }
}

// Picks the lowest rank among subtables that pass the size checks. best changes only after those
// checks, so a damaged favourite leaves room for a weaker one; of equal ranks the first stays.
void SfntFont::readCmap(std::string_view cmap) {
  if (cmap.size() < 4) return;
  const uint64_t count = ReadU16(cmap, 2);
  if (4 + 8 * count > cmap.size()) return;
  int best = -1;
  for (uint64_t i = 0; i < count; ++i) {
    const std::size_t rec = 4 + 8 * i;
    const uint64_t off = ReadU32(cmap, rec + 4);
    if (off + 8 > cmap.size()) continue;
    const uint16_t format = ReadU16(cmap, off);
    const int rank = cmapRank(ReadU16(cmap, rec), ReadU16(cmap, rec + 2), format);
    if (rank < 0 || (best >= 0 && rank >= best)) continue;
    uint64_t length = 0;
    if (format == 4) {
      length = ReadU16(cmap, off + 2);
      if (length < 14 || off + length > cmap.size()) continue;
      const uint64_t seg2 = ReadU16(cmap, off + 6);
      // A 14-byte header, 2 bytes of padding and four arrays of seg2 bytes must fit: three
      // segments give seg2 6 and need 40 bytes. GlyphIndex reads these arrays unchecked on the
      // strength of this.
      if (seg2 % 2 != 0 || 16 + 4 * seg2 > length) continue;
    } else {
      if (off + 16 > cmap.size()) continue;
      length = ReadU32(cmap, off + 4);
      if (length < 16 || off + length > cmap.size()) continue;
      if (16 + 12 * static_cast<uint64_t>(ReadU32(cmap, off + 12)) > length) continue;
    }
    best = rank;
    cmap_format_ = format;
    cmap_sub_ = {static_cast<uint32_t>(cmap.data() - data_.data() + off), static_cast<uint32_t>(length)};
  }
}

uint16_t SfntFont::GlyphIndex(char32_t r) const {
  const std::string_view t = table(cmap_sub_);
  if (cmap_format_ == 12) {
    uint32_t lo = 0, hi = ReadU32(t, 12);
    // The search relies on groups sorted by code without overlap. Disorder can hide a mapping, but
    // mid stays within the count that readCmap checked.
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      const std::size_t g = 16 + 12 * static_cast<std::size_t>(mid);
      const uint32_t start = ReadU32(t, g), end = ReadU32(t, g + 4);
      if (r < start) {
        hi = mid;
      } else if (r > end) {
        lo = mid + 1;
      } else {
        // Added in 64 bits so that a large first glyph cannot wrap to a small valid one.
        const uint64_t gid = ReadU32(t, g + 8) + static_cast<uint64_t>(r - start);
        return gid < num_glyphs_ ? static_cast<uint16_t>(gid) : 0;
      }
    }
    return 0;
  }
  if (cmap_format_ != 4 || r > 0xFFFF) return 0;
  const std::size_t seg = ReadU16(t, 6) / 2;
  const std::size_t ends = 14, starts = 16 + 2 * seg, deltas = starts + 2 * seg, ranges = deltas + 2 * seg;
  std::size_t lo = 0, hi = seg;
  while (lo < hi) {  // first segment whose end >= r
    const std::size_t mid = lo + (hi - lo) / 2;
    if (ReadU16(t, ends + 2 * mid) < r) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == seg) return 0;
  const uint16_t start = ReadU16(t, starts + 2 * lo);
  if (r < start) return 0;
  const uint16_t delta = ReadU16(t, deltas + 2 * lo);
  const uint16_t range = ReadU16(t, ranges + 2 * lo);
  uint32_t gid = 0;
  if (range == 0) {
    gid = (r + delta) & 0xFFFF;
  } else {
    const std::size_t at = ranges + 2 * lo + range + 2 * (r - start);
    // The glyph array was not covered by the checks in readCmap, so this position is tested here.
    if (at + 2 > t.size()) return 0;
    gid = ReadU16(t, at);
    if (gid != 0) gid = (gid + delta) & 0xFFFF;
  }
  return gid < num_glyphs_ ? static_cast<uint16_t>(gid) : 0;
}

uint16_t SfntFont::GlyphAdvance(uint16_t glyph) const {
  if (num_hmetrics_ == 0) return 0;
  // With a single record, as fixed-width fonts may have, glyph 50 reads record 0. The test above
  // keeps the subtraction from going below zero.
  const uint16_t i = std::min<uint16_t>(glyph, num_hmetrics_ - 1);
  return ReadU16(table(hmtx_), 4 * static_cast<std::size_t>(i));
}

uint16_t SfntFont::GlyphVerticalAdvance(uint16_t glyph) const {
  if (num_vmetrics_ == 0) return units_per_em_;
  const uint16_t i = std::min<uint16_t>(glyph, num_vmetrics_ - 1);
  return ReadU16(table(vmtx_), 4 * static_cast<std::size_t>(i));
}

int16_t SfntFont::Kerning(uint16_t left, uint16_t right) const {
  const std::string_view t = table(kern_);
  // With the left glyph in the high half, one comparison orders by left and then right: 36 and 57
  // make 0x00240039, the same value ReadU32 sees in the record. Pairs must be sorted this way to
  // be found.
  const uint32_t key = (static_cast<uint32_t>(left) << 16) | right;
  std::size_t lo = 0, hi = kern_pairs_;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const uint32_t k = ReadU32(t, 6 * mid);
    if (k < key) {
      lo = mid + 1;
    } else if (k > key) {
      hi = mid;
    } else {
      return readI16(t, 6 * mid + 4);
    }
  }
  return 0;
}

base::Result<std::string> SfntFont::Name(uint16_t name_id) const {
  // The table directory is not kept after FromSfnt, so each call parses it again. HasNameRecord
  // avoids that by scanning the stored view, but also counts records that cannot be decoded.
  FV_ASSIGN_OR_RETURN(SfntCollection coll, SfntCollection::Parse(data_));
  FV_ASSIGN_OR_RETURN(SfntFace face, coll.OpenFace(0));
  return face.Name(name_id);
}

bool SfntFont::HasNameRecord(uint16_t name_id) const {
  const std::string_view t = table(name_);
  if (t.size() < 6) return false;
  const uint64_t count = ReadU16(t, 2);
  if (6 + 12 * count > t.size()) return false;
  for (uint64_t r = 0; r < count; ++r) {
    if (ReadU16(t, 6 + 12 * r + 6) == name_id) return true;
  }
  return false;
}

}  // namespace folivant::platform::font
