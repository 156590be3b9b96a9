// The SVG reader's choice of fonts for text: a font-family list resolved
// to an installed family (with the stand-ins drawings' common families
// have on Linux systems), and the faces that draw the characters the
// chosen one lacks.
#include <cstdio>
#include <map>
#include <set>

#include "applog/applog.h"
#include "base/utf8.h"
#include "canvas/generic_fonts.h"
#include "canvas/svg/svg_parser_p.h"
#include "canvas/system_font.h"

namespace folivant::canvas {
namespace {

std::string_view trimQuotes(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    s = s.substr(1, s.size() - 2);
  }
  return s;
}

// Lower-case letters and digits only, so "Times New Roman", "times new
// roman" and "TimesNewRoman" name one family.
std::string familyKey(std::string_view name) {
  std::string k;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') k += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) k += c;
  }
  return k;
}

// The installed families that stand in for a family drawings often name
// but Linux systems seldom have: metric-compatible faces first (the same
// advance widths, so lines keep their length), then look-alikes. Families
// not listed here fall through to the next name of the list and, at its
// end, to sans-serif.
const std::vector<std::string_view>& substitutes(std::string_view name) {
  static const std::map<std::string, std::vector<std::string_view>, std::less<>> table{
      {"arial", {"Liberation Sans", "Arimo", "Albany AMT", "Nimbus Sans", "Nimbus Sans L", "TeX Gyre Heros"}},
      {"helvetica", {"Nimbus Sans", "Nimbus Sans L", "TeX Gyre Heros", "Liberation Sans", "Arimo"}},
      {"arialnarrow", {"Liberation Sans Narrow", "Nimbus Sans Narrow"}},
      {"helveticanarrow", {"Nimbus Sans Narrow", "Liberation Sans Narrow"}},
      {"times", {"Nimbus Roman", "Nimbus Roman No9 L", "TeX Gyre Termes", "Liberation Serif", "Tinos"}},
      {"timesnewroman", {"Liberation Serif", "Tinos", "Thorndale AMT", "Nimbus Roman", "Nimbus Roman No9 L"}},
      {"timesroman", {"Nimbus Roman", "Nimbus Roman No9 L", "Liberation Serif", "Tinos"}},
      {"courier", {"Nimbus Mono PS", "Nimbus Mono L", "TeX Gyre Cursor", "Liberation Mono", "Cousine"}},
      {"couriernew", {"Liberation Mono", "Cousine", "Cumberland AMT", "Nimbus Mono PS", "Nimbus Mono L"}},
      {"calibri", {"Carlito"}},
      {"cambria", {"Caladea"}},
      {"bitstreamverasans", {"DejaVu Sans"}},
      {"bitstreamveraserif", {"DejaVu Serif"}},
      {"bitstreamverasansmono", {"DejaVu Sans Mono"}},
      {"palatino", {"P052", "TeX Gyre Pagella", "URW Palladio L"}},
      {"palatinolinotype", {"P052", "TeX Gyre Pagella", "URW Palladio L"}},
      {"bookantiqua", {"P052", "TeX Gyre Pagella", "URW Palladio L"}},
      {"bookman", {"URW Bookman", "URW Bookman L", "TeX Gyre Bonum"}},
      {"itcbookman", {"URW Bookman", "URW Bookman L", "TeX Gyre Bonum"}},
      {"newcenturyschoolbook", {"C059", "Century Schoolbook L", "TeX Gyre Schola"}},
      {"centuryschoolbook", {"C059", "Century Schoolbook L", "TeX Gyre Schola"}},
      {"avantgarde", {"URW Gothic", "URW Gothic L", "TeX Gyre Adventor"}},
      {"itcavantgardegothic", {"URW Gothic", "URW Gothic L", "TeX Gyre Adventor"}},
      {"zapfchancery", {"Z003", "URW Chancery L", "TeX Gyre Chorus"}},
      {"itczapfchancery", {"Z003", "URW Chancery L", "TeX Gyre Chorus"}},
      {"symbol", {"Standard Symbols PS", "Standard Symbols L"}},
      {"zapfdingbats", {"D050000L", "Dingbats"}},
      {"sans", {"sans-serif"}},
      {"mono", {"monospace"}},
  };
  static const std::vector<std::string_view> none;
  const auto it = table.find(familyKey(name));
  return it == table.end() ? none : it->second;
}

// Each family of the list followed by its stand-ins; with expand, generic
// names given as the families they stand for.
std::vector<std::string> familyCandidates(std::string_view list, bool expand) {
  std::vector<std::string> names;
  auto add = [&](std::string_view n) {
    const std::vector<std::string_view> generic = expand ? GenericFontFamilies(n) : std::vector<std::string_view>{};
    if (generic.empty()) {
      names.emplace_back(n);
    } else {
      for (std::string_view g : generic) names.emplace_back(g);
    }
  };
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    const std::string_view n = trimQuotes(list.substr(start, comma - start));
    if (!n.empty()) {
      add(n);
      for (std::string_view s : substitutes(n)) add(s);
    }
    start = comma + 1;
  }
  return names;
}

}  // namespace

std::vector<std::string> SVGFontFamilies(std::string_view list) { return familyCandidates(list, true); }

std::shared_ptr<const Font> svgParser::verticalForms(const std::shared_ptr<const Font>& font) {
  // One copy per font and document, shaping with the vertical forms on;
  // it shares the font's data.
  if (!font) return nullptr;
  if (const auto it = verticalForms_.find(font); it != verticalForms_.end()) return it->second;
  auto forms = std::make_shared<Font>(*font);
  forms->SetFeatures(font->Features().empty() ? "vert" : font->Features() + ",vert");
  verticalForms_[font] = forms;
  return forms;
}

std::vector<std::pair<std::string, std::shared_ptr<const FontFace>>> svgParser::fallbackPieces(
    const std::string& s, const std::shared_ptr<const FontFace>& face, double size, const std::vector<FaceOption>& opts,
    int style) {
  std::vector<std::pair<std::string, std::shared_ptr<const FontFace>>> out;
  // The faces of this text by family, each made once.
  std::map<const FontFamily*, std::shared_ptr<const FontFace>> made;
  size_t i = 0;
  while (i < s.size()) {
    const base::DecodedRune r = base::DecodeRune(s, i);
    const std::string_view ch(s.data() + i, r.size);
    i += r.size;
    std::shared_ptr<const FontFace> use = face;
    // White space, controls and invisible format characters stay with the
    // family's face, as does what it has a glyph for.
    const bool invisible = r.rune <= 0x20 || (r.rune >= 0x7F && r.rune < 0xA0) || r.rune == 0xAD ||
                           (r.rune >= 0x200B && r.rune <= 0x200F) || (r.rune >= 0x2028 && r.rune <= 0x202E) ||
                           (r.rune >= 0x2060 && r.rune <= 0x206F) || r.rune == 0xFEFF ||
                           (r.rune >= 0xFE00 && r.rune <= 0xFE0F);
    // A font without outlines (a colour bitmap font) draws nothing a PDF
    // can embed: its characters are looked for like missing ones.
    if (!invisible && (face->Font->GlyphIndex(r.rune) == 0 || !face->Font->SFNT().HasOutlines())) {
      const SystemFonts::Covering c = DefaultSystemFonts().FindCovering(r.rune, FontStyle(style));
      if (c.match.Found) {
        const std::string key = c.match.Path + "#" + std::to_string(c.match.Index) + "/" + std::to_string(style);
        std::shared_ptr<FontFamily>& fam = fallbacks_[key];
        if (!fam) {
          auto f = NewFontFamily(c.family);
          if (f->LoadFontCollection(c.match.Path, c.match.Index, FontStyle(style))) fam = std::move(f);
        }
        if (fam) {
          std::shared_ptr<const FontFace>& f = made[fam.get()];
          if (!f) f = std::make_shared<const FontFace>(fam->Face(size, opts));
          use = f;
        }
      } else {
        // Left out rather than drawn as a box; counted for the result and
        // logged once per character and document.
        ++missingCount_;
        if (missing_.insert(r.rune).second) {
          missingOrder_.push_back(r.rune);
          char code[16];
          std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(r.rune));
          applog::Default().Warn("svg character without a font", {{"character", std::string(code)}});
        }
        continue;
      }
    }
    if (out.empty() || out.back().second != use) out.emplace_back(std::string(), use);
    out.back().first += ch;
  }
  return out;
}

std::shared_ptr<FontFamily> svgParser::fontFamily() {
  // As the system's font matching does: each family of the list, each
  // followed by its configured substitutes, and sans-serif when none of
  // them is installed. A missing family never fails the drawing; with no
  // usable font at all the text is left out.
  const std::string& list = state_.fontFamily;
  const int stretch = state_.fontStretch;
  const std::string key = stretch == 5 ? list : list + '\n' + std::to_string(stretch);
  if (const auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  // Generic names stay as they are: the system font table expands them.
  std::vector<std::string> names = familyCandidates(list, false);
  const std::string firstName = names.size() > 1 ? names.front() : list;
  names.push_back("sans-serif");
  auto load = [&](const std::string& n) -> std::shared_ptr<FontFamily> {
    if (const auto it = families_.find(n); it != families_.end()) return it->second;
    auto f = NewFontFamily(n);
    if (!f->LoadSystemFont(n, FontRegular)) f = nullptr;
    families_[n] = f;
    return f;
  };
  std::shared_ptr<FontFamily> found;
  // A width other than normal: the family's faces of that width, which
  // fonts name as families of their own ("DejaVu Sans Condensed"), tried
  // in CSS's order (the width asked for, then the narrower ones for a
  // condensed width, the wider ones for an expanded one, then the other
  // way) before the family itself, of normal width.
  if (stretch != 5) {
    static const std::vector<std::string_view> kWidthNames[] = {
        {"Ultra Condensed", "UltraCondensed"}, {"Extra Condensed", "ExtraCondensed"}, {"Condensed", "Narrow"},
        {"Semi Condensed", "SemiCondensed"},  {},                                      {"Semi Expanded", "SemiExpanded"},
        {"Expanded"},                         {"Extra Expanded", "ExtraExpanded"},    {"Ultra Expanded", "UltraExpanded"}};
    std::vector<int> order{stretch};
    const int step = stretch < 5 ? -1 : 1;
    for (int w = stretch + step; w >= 1 && w <= 9; w += step) order.push_back(w);
    for (int w = stretch - step; w != 5; w -= step) order.push_back(w);
    for (const std::string& n : familyCandidates(list, true)) {
      for (int w : order) {
        for (std::string_view suffix : kWidthNames[w - 1]) {
          if ((found = load(n + " " + std::string(suffix)))) break;
        }
        if (found) break;
      }
      if (found) break;
      // The family itself stands in for the widths it lacks.
      if ((found = load(n))) break;
    }
  }
  for (const std::string& n : names) {
    if (found) break;
    found = load(n);
  }
  // Each list is resolved once per document (fonts_ keeps the answer), so
  // a substitution is reported once per document, and nothing of it stays
  // behind in the process.
  if (!found) {
    applog::Default().Debug("svg font substituted", {{"family", list}, {"used", ""}});
  } else if (familyKey(found->Name()) != familyKey(firstName)) {
    applog::Default().Debug("svg font substituted", {{"family", list}, {"used", found->Name()}});
  }
  fonts_[key] = found;
  return found;
}

}  // namespace folivant::canvas
