/*
 * Completes a TrueType program embedded in a PDF with the tables it lacks, using what the font
 * dictionary says about it. completeEmbeddedTrueType checks the program, works out which glyph
 * each code draws, and from that which glyph each character gets. The character map decides
 * whether the program's cmap is kept and sets the OS/2 character range, while the code map carries
 * the PDF's widths to glyphs. Tables are gathered by tag as owned strings and written out as a new
 * font only if at least one was replaced or added.
 */
#include "pdf/import/embedded_truetype.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "base/utf8.h"
#include "pdf/import/text_blocks.h"
#include "platform/font/otf_writer.h"
#include "platform/font/sfnt_cmap.h"
#include "platform/font/sfnt_reader.h"

namespace folivant::pdf {

namespace {

namespace pf = platform::font;

// The PostScript name without a subset tag ("ABCDEF+").
std::string withoutSubsetTag(std::string_view name) {
  // A plus sign ends a tag only at index 6 or before, so "ABCDEF+Foo" gives "Foo" and a plus
  // further on stays part of the name.
  const std::size_t plus = name.find('+');
  if (plus != std::string_view::npos && plus <= 6) name.remove_prefix(plus + 1);
  return std::string(name);
}

// Code -> glyph of a simple TrueType font, as a PDF reader draws it: a
// symbolic (3,0) subtable at 0xF000 + code, a Macintosh (1,0) subtable by
// code, a Unicode subtable by the code's character, else the glyph named by
// the code's Differences name in "post".
std::map<uint32_t, uint16_t> simpleCodeGlyphs(std::string_view cmap, std::string_view post, uint16_t numGlyphs,
                                              const fontEncoding& enc,
                                              const std::map<uint32_t, uint16_t>* unicode) {
  std::map<uint32_t, uint16_t> out;
  auto symbol = pf::ReadCmapSubtable(cmap, 3, 0);
  auto mac = pf::ReadCmapSubtable(cmap, 1, 0);
  std::vector<std::string> names;
  std::map<std::string, uint16_t> glyphByName;
  for (uint32_t code = 0; code < 256; ++code) {
    uint16_t g = 0;
    if (symbol) {
      // The first range that holds the code ends the search, even if it maps to glyph 0; for code
      // 0x41 the tries are 0xF041, 0x41, 0xF141 and 0xF241.
      for (uint32_t at : {0xF000 + code, code, 0xF100 + code, 0xF200 + code}) {
        if (auto it = symbol->find(at); it != symbol->end()) {
          g = it->second;
          break;
        }
      }
    }
    if (g == 0 && mac) {
      if (auto it = mac->find(code); it != mac->end()) g = it->second;
    }
    if (g == 0 && unicode != nullptr) {
      if (auto t = enc.m.find(code); t != enc.m.end()) {
        const std::u32string cps = base::DecodeUTF8(t->second);
        if (cps.size() == 1) {
          if (auto it = unicode->find(cps[0]); it != unicode->end()) g = it->second;
        }
      }
    }
    if (g == 0) {
      if (auto n = enc.names.find(code); n != enc.names.end()) {
        // The glyph names are read on the first code that needs them, and emplace keeps the lowest
        // glyph number when a name occurs twice.
        if (names.empty() && !post.empty()) {
          names = pf::ReadPostGlyphNames(post, numGlyphs);
          for (size_t i = 0; i < names.size(); ++i) glyphByName.emplace(names[i], static_cast<uint16_t>(i));
        }
        if (auto it = glyphByName.find(n->second); it != glyphByName.end()) g = it->second;
      }
    }
    // Glyph 0 means not found at every stage above, so it is left out here. glyphAdvances indexes
    // its vector with these glyphs unchecked, so the upper bound must hold too.
    if (g != 0 && g < numGlyphs) out.emplace(code, g);
  }
  return out;
}

// The first Unicode subtable the font has.
std::optional<std::map<uint32_t, uint16_t>> unicodeSubtable(std::string_view cmap) {
  for (auto [pid, eid] :
       std::initializer_list<std::pair<uint16_t, uint16_t>>{{3, 10}, {3, 1}, {0, 4}, {0, 3}, {0, 6}}) {
    if (auto m = pf::ReadCmapSubtable(cmap, pid, eid)) return m;
  }
  return std::nullopt;
}

double scaled(double v, uint16_t unitsPerEm) { return v * unitsPerEm / 1000.0; }

// Code -> glyph of the font as the PDF draws it: a composite font's codes
// (CIDs) through its CIDToGIDMap, a simple font's through its own tables.
std::map<uint32_t, uint16_t> codeGlyphsOf(const trueTypeFontInfo& info, std::string_view cmap, std::string_view post,
                                          uint16_t numGlyphs, const std::map<uint32_t, uint16_t>* existing) {
  if (!info.composite) return simpleCodeGlyphs(cmap, post, numGlyphs, info.encoding, existing);
  std::map<uint32_t, uint16_t> codeGlyph;
  // Only codes with known text are walked, and the cidToGidIdentity flag, not an empty cidToGid,
  // decides whether a CID is its own glyph number. A CID missing from the map becomes glyph 0 and
  // is dropped.
  for (const auto& [code, text] : info.encoding.m) {
    uint32_t g = code;
    if (!info.cidToGidIdentity) {
      auto it = info.cidToGid.find(code);
      g = it == info.cidToGid.end() ? 0 : it->second;
    }
    if (g != 0 && g < numGlyphs) codeGlyph.emplace(code, static_cast<uint16_t>(g));
  }
  return codeGlyph;
}

// Character -> glyph through what each code means (codes that stand for one
// character only).
pf::otfCharMap derivedCharMap(const trueTypeFontInfo& info, const std::map<uint32_t, uint16_t>& codeGlyph) {
  pf::otfCharMap derived;
  for (const auto& [code, glyph] : codeGlyph) {
    auto t = info.encoding.m.find(code);
    if (t == info.encoding.m.end()) continue;
    const std::u32string cps = base::DecodeUTF8(t->second);
    // Codes run in ascending order and emplace keeps the first, so if codes 32 and 160 both stand
    // for a space, the glyph of code 32 wins. The limits keep the cast to int32_t in range.
    if (cps.size() == 1 && cps[0] > 0 && cps[0] <= 0x10FFFF) derived.emplace(static_cast<int32_t>(cps[0]), glyph);
  }
  return derived;
}

// Whether the program's own character map maps every known character to
// the glyph the PDF draws for it.
bool cmapAgrees(const std::optional<std::map<uint32_t, uint16_t>>& existing, const pf::otfCharMap& derived) {
  // An empty derived map agrees with any non-empty subtable, so a program whose codes have no
  // known meaning keeps its own cmap. Extra characters in the program's subtable do not count
  // against it.
  if (!existing.has_value() || existing->empty()) return false;
  for (const auto& [cp, glyph] : derived) {
    auto it = existing->find(static_cast<uint32_t>(cp));
    if (it == existing->end() || it->second != glyph) return false;
  }
  return true;
}

// A name table for a program that names no family: the PostScript name
// (else a name of ours) as family, the style as subfamily.
std::optional<std::string> nameTableFor(const std::string& psName, bool bold, bool italic) {
  const std::string family = psName.empty() ? "Folivant Embedded PDF Font" : psName;
  const std::string subfamily = bold && italic ? "Bold Italic" : bold ? "Bold" : italic ? "Italic" : "Regular";
  std::string ps;
  for (char c : family) {
    // Only printable ASCII without spaces or these delimiters is kept; bytes of a UTF-8 sequence
    // fail the range test whether char is signed or not. "Foo (Sans)" becomes "FooSans".
    if (c > 32 && c < 127 && std::string_view("[](){}<>/%").find(c) == std::string_view::npos) ps += c;
  }
  if (ps.empty()) ps = "FolivantEmbeddedPDFFont";
  if (ps.size() > 63) ps.resize(63);
  auto name = pf::buildNameTable({{1, family},
                                  {2, subfamily},
                                  {3, family + " " + subfamily},
                                  {4, subfamily == "Regular" ? family : family + " " + subfamily},
                                  {5, "Version 1.0"},
                                  {6, ps}});
  if (!name) return std::nullopt;
  return std::move(*name);
}

// An OS/2 table from the font descriptor's metrics and widths.
std::string os2TableFor(const trueTypeFontInfo& info, uint16_t unitsPerEm, bool bold, bool italic,
                        const pf::otfCharMap& derived) {
  pf::os2Params p;
  // A descriptor weight from 100 to 900 is kept, cut to a whole number, so 650 stays 650 even for
  // a bold font. Otherwise, as with 0 for not given, the bold flag picks 700 or 400.
  p.weightClass = info.fontWeight >= 100 && info.fontWeight <= 900 ? static_cast<int>(info.fontWeight)
                  : bold                                          ? 700
                                                                  : 400;
  p.selection = italic ? 0x01 : 0;
  p.bold = bold;
  p.unitsPerEm = unitsPerEm;
  // Zero counts as not given for ascent, descent and cap height; at 1000 units per em the
  // substitutes are 800, -200 and 700.
  if (info.ascent != 0) p.ascender = scaled(info.ascent, unitsPerEm);
  else p.ascender = scaled(800, unitsPerEm);
  if (info.descent != 0) p.descender = scaled(info.descent, unitsPerEm);
  else p.descender = scaled(-200, unitsPerEm);
  p.capHeight = scaled(info.capHeight != 0 ? info.capHeight : 700, unitsPerEm);
  double avg = info.avgWidth;
  // Without a descriptor average, the mean of the positive widths is used, so widths of 0, 400 and
  // 600 give 500; with no positive width, 500 is assumed below.
  if (avg <= 0 && !info.widths.widths.empty()) {
    double sum = 0;
    int n = 0;
    for (const auto& [code, w] : info.widths.widths) {
      if (w > 0) {
        sum += w;
        ++n;
      }
    }
    avg = n > 0 ? sum / n : 0;
  }
  p.avgWidth = scaled(avg > 0 ? avg : 500, unitsPerEm);
  if (!derived.empty()) {
    // OS/2 stores the range in 16 bits, so a character such as 0x1F600 is entered as 0xFFFF.
    p.firstChar = static_cast<uint16_t>(std::min<int32_t>(derived.begin()->first, 0xFFFF));
    p.lastChar = static_cast<uint16_t>(std::min<int32_t>(derived.rbegin()->first, 0xFFFF));
  }
  return pf::buildOS2Table(p);
}

// Advances in font units per glyph, from the PDF's widths where a code
// reaches the glyph.
std::vector<uint16_t> glyphAdvances(const trueTypeFontInfo& info, const std::map<uint32_t, uint16_t>& codeGlyph,
                                    uint16_t numGlyphs, uint16_t unitsPerEm) {
  const double fallback = info.widths.defaultWidth > 0 ? info.widths.defaultWidth : 500;
  std::vector<uint16_t> out(numGlyphs, pf::clampUint16(scaled(fallback, unitsPerEm)));
  for (const auto& [code, glyph] : codeGlyph) {
    auto w = info.widths.widths.find(code);
    // Where several codes draw one glyph, the highest code with a positive width sets its advance;
    // a glyph no code reaches keeps the fallback. A width of 600 at 2000 units per em gives 1200.
    if (w != info.widths.widths.end() && w->second > 0) out[glyph] = pf::clampUint16(scaled(w->second, unitsPerEm));
  }
  return out;
}

}  // namespace

base::Result<std::string> completeEmbeddedTrueType(std::string_view program, const trueTypeFontInfo& info) {
  auto coll = pf::SfntCollection::Parse(program);
  if (!coll) return base::Errorf("not a TrueType program: %v", coll.error());
  auto face = coll->OpenFace(0);
  if (!face) return base::Errorf("not a TrueType program: %v", face.error());
  // The minimum sizes cover the reads below, at offset 18 of head and offset 4 of maxp. A table
  // that is too short is reported as missing, and past this loop both can be dereferenced.
  for (const char* tag : {"head", "maxp"}) {
    auto t = face->Table(tag);
    if (!t || t->size() < (std::string_view(tag) == "head" ? 54u : 6u)) {
      return base::Errorf("TrueType program has no %s table", tag);
    }
  }
  const std::string_view head = *face->Table("head");
  const uint16_t unitsPerEm = pf::ReadU16(head, 18);
  if (unitsPerEm < 16 || unitsPerEm > 16384) {
    return base::Errorf("TrueType program has %d units per em", int64_t{unitsPerEm});
  }
  const uint16_t numGlyphs = pf::ReadU16(*face->Table("maxp"), 4);
  const std::string_view cmap = face->Table("cmap").value_or(std::string_view());
  const std::string_view post = face->Table("post").value_or(std::string_view());
  const auto existing = unicodeSubtable(cmap);

  const std::map<uint32_t, uint16_t> codeGlyph =
      codeGlyphsOf(info, cmap, post, numGlyphs, existing ? &*existing : nullptr);
  const pf::otfCharMap derived = derivedCharMap(info, codeGlyph);

  std::map<std::string, std::string> tables;
  // A table that cannot be read is left out here and so counts as absent in the checks below.
  for (const auto& [tag, rec] : face->Tables()) {
    if (auto t = face->Table(tag)) tables[tag] = std::string(*t);
  }
  bool changed = false;

  // The character map: kept when it already maps every known character to
  // the glyph the PDF draws for it, else made from what the PDF says.
  if (!cmapAgrees(existing, derived)) {
    // The new table replaces the whole cmap, so symbolic and Macintosh subtables go too. The
    // minimal table steps in when none can be built from derived.
    tables["cmap"] = pf::buildCmapTable(derived).value_or(pf::buildMinimalCmapTable());
    changed = true;
  }

  const std::string psName = withoutSubsetTag(info.baseFont);
  const std::string style = FontStyleFromName(psName);
  const bool bold = style == "bold" || style == "bold_italic" || (info.flags & (1 << 18)) != 0 || info.fontWeight >= 600;
  const bool italic =
      style == "italic" || style == "bold_italic" || (info.flags & (1 << 6)) != 0 || info.italicAngle != 0;
  auto hasFamily = [&] {
    for (uint16_t id : {pf::kNameTypographicFamily, pf::kNameFamily}) {
      auto n = face->Name(id);
      if (n && !base::TrimSpace(*n).empty()) return true;
    }
    return false;
  };
  if (!hasFamily()) {
    if (auto name = nameTableFor(psName, bold, italic)) {
      tables["name"] = std::move(*name);
      changed = true;
    }
  }

  if (!tables.contains("OS/2")) {
    tables["OS/2"] = os2TableFor(info, unitsPerEm, bold, italic, derived);
    changed = true;
  }
  if (!tables.contains("post")) {
    tables["post"] = pf::buildPostTable(info.italicAngle);
    changed = true;
  }
  // The two are rebuilt together because hhea holds the number of full entries in hmtx, so a new
  // one beside an old one could disagree.
  if (!tables.contains("hhea") || !tables.contains("hmtx")) {
    const std::vector<uint16_t> adv = glyphAdvances(info, codeGlyph, numGlyphs, unitsPerEm);
    tables["hhea"] = pf::buildHheaTable(adv);
    tables["hmtx"] = pf::buildHmtxTable(adv);
    changed = true;
  }
  if (!changed) return std::string(program);
  return pf::writeSFNT(tables);
}

}  // namespace folivant::pdf
