// PDF fonts: standard fonts by name, embedded Type0 fonts with their
// widths, ToUnicode map and font program (see pdf_fonts.h).
#include "canvas/pdfwriter/pdf_fonts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "base/bytes.h"
#include "base/fault.h"
#include "base/utf8.h"
#include "canvas/pdfwriter/file_writer.h"
#include "platform/font/sfnt_reader.h"
#include "platform/font/subsetter.h"

namespace folivant::canvas::pdfwriter {

namespace pf = platform::font;

namespace {

// The fixed lines around a ToUnicode map's entries.
constexpr std::string_view kCMapOpening =
    "/CIDInit /ProcSet findresource begin\n"
    "12 dict begin\n"
    "begincmap\n"
    "/CIDSystemInfo <</Registry(Adobe)/Ordering(UCS)/Supplement 0>> def\n"
    "/CMapName /Adobe-Identity-UCS def\n"
    "/CMapType 2 def\n"
    "1 begincodespacerange\n"
    "<0000> <FFFF> endcodespacerange";
constexpr std::string_view kCMapClosing =
    "\nendcmap\n"
    "CMapName currentdict /CMap defineresource pop\n"
    "end\n"
    "end";

std::string hex4(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%04X", v);
  return b;
}

// The hhea ascender and descender as stored (signed).
std::pair<int16_t, int16_t> hheaExtents(const pf::SfntFont& f) {
  auto coll = pf::SfntCollection::Parse(f.Write());
  if (!coll) return {0, 0};
  auto face = coll->OpenFace(0);
  if (!face) return {0, 0};
  auto hhea = face->Table("hhea");
  if (!hhea || hhea->size() < 8) return {0, 0};
  return {static_cast<int16_t>(pf::ReadU16(*hhea, 4)), static_cast<int16_t>(pf::ReadU16(*hhea, 6))};
}

// A metric scaled from the font's units: a broken font (a units-per-em of 0)
// gives infinities or NaN, which saturate (NaN is 0).
int64_t trunc64(double v) { return base::SaturatingFloatToInt<int64_t>(v); }

}  // namespace

std::string standardFontName(const Font& f) {
  struct Row {
    const char* name;
    const char* styles[4];  // regular, bold, italic, bold italic
  };
  static constexpr Row kTable[] = {
      {"helvetica", {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"}},
      {"times", {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"}},
      {"courier", {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"}},
      {"symbol", {"Symbol", nullptr, nullptr, nullptr}},
      {"dingbats", {"ZapfDingbats", nullptr, nullptr, nullptr}},
  };
  int column;
  switch (f.Style().v) {
    case 0: column = 0; break;
    case 6: column = 1; break;
    case 256: column = 2; break;
    case 262: column = 3; break;
    default: return "";
  }
  // Asked for every run of text: compared letter by letter, without a
  // lower-case copy of the name.
  const std::string_view name = f.Name();
  auto sameFolded = [&](std::string_view want) {
    if (name.size() != want.size()) return false;
    for (std::size_t i = 0; i < want.size(); ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != want[i]) return false;
    }
    return true;
  };
  for (const Row& r : kTable) {
    if (sameFolded(r.name)) return r.styles[column] ? r.styles[column] : "";
  }
  return "";
}

int64_t getFont(pdfWriter& w, const std::shared_ptr<const Font>& f, bool vertical, bool standard) {
  pdfFontTables& t = w.fonts;
  const Font* key = f.get();
  if (standard) {
    if (auto it = t.fontsStd.find(key); it != t.fontsStd.end()) return it->second;
    Dict d;
    d.Set("Type", Name{"Font"});
    d.Set("Subtype", Name{"Type1"});
    d.Set("BaseFont", Name{standardFontName(*f)});
    d.Set("Encoding", Name{"WinAnsiEncoding"});
    const int64_t num = w.writeObject(std::move(d));
    t.fontsStd[key] = num;
    t.held[key] = f;
    return num;
  }
  auto& map = vertical ? t.fontsV : t.fontsH;
  if (auto it = map.find(key); it != map.end()) return it->second;
  const int64_t num = w.reserveObject();
  map[key] = num;
  t.held[key] = f;
  // A font already used in the other direction keeps its glyph list, so
  // the codes written so far stay valid.
  t.fontSubset.try_emplace(key, NewFontSubsetter());
  return num;
}

void writeFonts(pdfWriter& w, const std::map<const Font*, int64_t>& fonts, bool vertical) {
  std::vector<std::pair<int64_t, const Font*>> order;
  for (const auto& [font, num] : fonts) order.emplace_back(num, font);
  std::sort(order.begin(), order.end());
  for (const auto& [num, font] : order) writeFont(w, num, *font, vertical);
}

void writeFont(pdfWriter& w, int64_t num, const Font& f, bool vertical) {
  const pf::SfntFont& sfnt = f.SFNT();
  const std::vector<uint16_t>& glyphs = w.fonts.fontSubset.at(&f).List();
  const size_t n = glyphs.size();

  // 1. The font program.
  std::string program;
  if (w.subset) {
    auto sub = pf::SubsetFont(sfnt, glyphs);
    if (!sub) base::Panic("font subsetting failed: " + sub.error().Message());
    program = std::move(*sub);
  } else {
    program = f.Write();
  }
  // The subset tag comes from the program, so equal subsets share it and
  // different ones do not.
  const std::string tag = w.subset ? pf::SubsetTag(program) : std::string();
  const bool cff = sfnt.IsCFF();
  const double k = 1000.0 / sfnt.UnitsPerEm();

  // 2-3. Widths from the font's own metrics.
  std::vector<int64_t> widths(n);
  for (size_t c = 0; c < n; ++c) widths[c] = trunc64(sfnt.GlyphAdvance(glyphs[c]) * k + 0.5);
  pdfWidths wd = fontWidths(widths);

  // 4-5. ToUnicode.
  // What the text shown had for each glyph, else the font's character
  // map's character for it.
  const std::vector<char32_t> rev = pf::ReverseCharacterMap(sfnt);
  const auto shown = w.fonts.glyphTexts.find(&f);
  std::vector<std::u32string> values(n);
  for (size_t c = 0; c < n; ++c) {
    if (c == 0) {
      values[c] = U"\uFFFD";
      continue;
    }
    if (shown != w.fonts.glyphTexts.end()) {
      if (const auto it = shown->second.find(glyphs[c]); it != shown->second.end()) {
        values[c] = base::DecodeUTF8(it->second);
        if (!values[c].empty()) continue;
      }
    }
    values[c] = std::u32string(1, glyphs[c] < rev.size() ? rev[glyphs[c]] : 0);
  }

  // 6. The streams.
  Stream tu;
  if (w.compress) tu.dict.Set("Filter", Filter{"FlateDecode"});
  tu.data = toUnicodeCMap(values);
  const int64_t tuRef = w.writeObject(std::move(tu));

  Stream prog;
  if (cff) prog.dict.Set("Subtype", Name{"OpenType"});
  prog.dict.Set("Filter", Filter{"FlateDecode"});
  prog.data = std::move(program);
  const int64_t progRef = w.writeObject(std::move(prog));

  int64_t mapRef = 0;
  if (!w.subset) {
    Stream m;
    if (w.compress) m.dict.Set("Filter", Filter{"FlateDecode"});
    m.data.reserve(2 * n);
    for (uint16_t g : glyphs) {
      m.data.push_back(static_cast<char>(g >> 8));
      m.data.push_back(static_cast<char>(g & 0xFF));
    }
    mapRef = w.writeObject(std::move(m));
  }

  // 7. The name.
  auto ps = sfnt.Name(pf::kNamePostScript);
  const std::string name = pdfFontName(ps ? *ps : f.Name(), num, tag);

  // 8. The dictionaries.
  const auto [ascender, descender] = hheaExtents(sfnt);
  Dict desc;
  desc.Set("Type", Name{"FontDescriptor"});
  desc.Set("FontName", Name{name});
  desc.Set("Flags", 4);
  Array bbox;
  for (int16_t v : {sfnt.XMin(), sfnt.YMin(), sfnt.XMax(), sfnt.YMax()}) bbox.items.emplace_back(trunc64(v * k));
  desc.Set("FontBBox", std::move(bbox));
  desc.Set("ItalicAngle", Real{sfnt.ItalicAngle()});
  desc.Set("Ascent", trunc64(ascender * k));
  desc.Set("Descent", trunc64(descender * k));
  desc.Set("CapHeight", trunc64(sfnt.OS2().CapHeight * k));
  desc.Set("StemV", 80);
  desc.Set(cff ? "FontFile3" : "FontFile2", Ref{progRef});

  Dict info;
  info.Set("Registry", String{"Adobe"});
  info.Set("Ordering", String{"Identity"});
  info.Set("Supplement", 0);

  Dict cid;
  cid.Set("Type", Name{"Font"});
  cid.Set("Subtype", Name{cff ? "CIDFontType0" : "CIDFontType2"});
  cid.Set("BaseFont", Name{name});
  cid.Set("CIDSystemInfo", std::move(info));
  cid.Set("DW", wd.DW);
  cid.Set("W", std::move(wd.W));
  // PDF requires the descriptor to be an indirect object (readers that
  // look for embedded programs find them through it).
  cid.Set("FontDescriptor", Ref{w.writeObject(std::move(desc))});
  if (!w.subset) cid.Set("CIDToGIDMap", Ref{mapRef});

  Array descendants;
  descendants.Add(std::move(cid));
  Dict font;
  font.Set("Type", Name{"Font"});
  font.Set("Subtype", Name{"Type0"});
  font.Set("BaseFont", Name{name});
  font.Set("Encoding", Name{vertical ? "Identity-V" : "Identity-H"});
  font.Set("ToUnicode", Ref{tuRef});
  font.Set("DescendantFonts", std::move(descendants));
  w.writeReserved(num, std::move(font));
}

pdfWidths fontWidths(const std::vector<int64_t>& in) {
  pdfWidths out;
  if (in.empty()) return out;
  std::vector<int64_t> w = in;
  w.push_back(0);  // the entry after the last code
  const size_t n = in.size();
  out.DW = w[0];
  auto group = [&](size_t from, size_t to) {  // [from, to] as one array
    Array a;
    for (size_t c = from; c <= to; ++c) a.items.emplace_back(w[c]);
    out.W.items.emplace_back(static_cast<int64_t>(from));
    out.W.items.emplace_back(std::move(a));
  };
  size_t v = 1, a = 1;
  for (size_t j = 1; j <= n; ++j) {
    if (w[j] == w[a]) continue;
    if (j - a <= 4) {
      a = j;
      continue;
    }
    // A run of five or more equal widths from a to j-1.
    if (v < a) group(v, a - 1);
    if (w[a] != out.DW) {
      out.W.items.emplace_back(static_cast<int64_t>(a));
      out.W.items.emplace_back(static_cast<int64_t>(j - 1));
      out.W.items.emplace_back(w[a]);
    }
    v = j;
    a = j;
  }
  if (v <= n) group(v, n);
  return out;
}

std::string toUnicodeCMap(const std::vector<std::u32string>& in) {
  // Each entry in UTF-16: one code unit for the single characters below
  // U+10000 that runs of consecutive codes and characters share, else a
  // string of its own.
  auto single = [](const std::u32string& s) -> int64_t {
    return s.size() == 1 && s[0] <= 0xFFFF ? static_cast<int64_t>(s[0]) : -1;
  };
  auto utf16 = [](const std::u32string& s) {
    std::string h;
    for (char32_t r : s) {
      if (r > 0x10FFFF) r = 0xFFFD;
      if (r > 0xFFFF) {
        r -= 0x10000;
        h += hex4(0xD800 + (r >> 10)) + hex4(0xDC00 + (r & 0x3FF));
      } else {
        h += hex4(r);
      }
    }
    return h;
  };
  std::string ranges, singles;
  size_t nranges = 0, nsingles = 0;
  size_t s = 0;
  while (s < in.size()) {
    const int64_t first = single(in[s]);
    size_t len = 1;
    while (first >= 0 && s + len < in.size() && single(in[s + len]) == first + static_cast<int64_t>(len)) ++len;
    if (len >= 2) {
      ranges += "\n<" + hex4(static_cast<uint32_t>(s)) + "> <" + hex4(static_cast<uint32_t>(s + len - 1)) + "> <" +
                hex4(static_cast<uint32_t>(first)) + ">";
      ++nranges;
    } else {
      singles += "\n<" + hex4(static_cast<uint32_t>(s)) + "> <" + utf16(in[s]) + ">";
      ++nsingles;
    }
    s += len;
  }
  std::string out(kCMapOpening);
  if (nranges > 0) out += "\n" + std::to_string(nranges) + " beginbfrange" + ranges + " endbfrange";
  if (nsingles > 0) out += "\n" + std::to_string(nsingles) + " beginbfchar" + singles + " endbfchar";
  out += kCMapClosing;
  return out;
}

std::string pdfFontName(std::string_view name, int64_t num, std::string_view tag) {
  std::string kept;
  for (char ch : name) {
    const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '+' ||
                    ch == '.' || ch == '_' || ch == '-';
    if (ok) kept += ch;
  }
  if (kept.empty()) kept = "F" + std::to_string(num);
  return tag.empty() ? kept : std::string(tag) + "+" + kept;
}

}  // namespace folivant::canvas::pdfwriter
