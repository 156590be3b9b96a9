// The SVG reader's text: a `text` element and its `tspan` children as runs
// of one line each, placed one after the other from the element's x and y
// (a tspan's own x or y starts a new chunk there, dx and dy shift), each
// chunk aligned by text-anchor, each run in its own family, size and fill.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include <unicode/uchar.h>

#include "applog/applog.h"
#include "base/bytes.h"
#include "base/fault.h"
#include "canvas/generic_fonts.h"
#include "canvas/geom/shapes.h"
#include "platform/font/sfnt_reader.h"
#include "canvas/rich_text.h"
#include "canvas/svg/svg_parser_p.h"
#include "canvas/system_font.h"
#include "canvas/text.h"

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

struct textRun {
  std::shared_ptr<const Text> text;
  std::shared_ptr<const FontFace> face;
  // Where the run starts and its advance along the line (spacing included).
  double x = 0, y = 0, width = 0;
  double trail = 0;  // the spacing after the run's glyphs, part of width
  double rotate = 0;  // degrees, clockwise, about (x, y)
  bool vertical = false;
  // An upright glyph of a vertical line: drawn unturned, its own origin
  // at (x + ox, y + oy), so that its em box hangs centred from (x, y).
  bool upright = false;
  double ox = 0, oy = 0;
  bool chunk = false;  // starts a new chunk
  std::string anchor;
  struct decoration {
    bool under = false, over = false, through = false;
    RGBA color;  // straight
  };
  std::vector<decoration> decorations;
  // The style of a run whose glyphs are stroked, else null; whether the
  // glyphs are filled.
  std::shared_ptr<const svgState> stroked;
  bool filled = true;
};

}  // namespace

namespace {

// The face weight of a CSS weight: the nearest hundred from 100 to 900,
// found among the installed faces in the CSS order by the system font table.
int cssWeightStyle(int w) {
  static constexpr int kStyles[] = {FontThin.v,     FontExtraLight.v, FontLight.v,     FontRegular.v, FontMedium.v,
                                    FontSemiBold.v, FontBold.v,       FontExtraBold.v, FontBlack.v};
  const int hundreds = std::clamp((std::clamp(w, 0, 1000) + 50) / 100, 1, 9);
  return kStyles[hundreds - 1];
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

}  // namespace

namespace {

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
    if (!invisible && face->Font->GlyphIndex(r.rune) == 0) {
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
      } else if (missing_.insert(r.rune).second) {
        // Drawn as the family's missing-glyph box, once noted per document.
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(r.rune));
        applog::Default().Warn("svg character without a font", {{"character", std::string(code)}});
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
  if (const auto it = fonts_.find(list); it != fonts_.end()) return it->second;
  // Generic names stay as they are: the system font table expands them.
  std::vector<std::string> names = familyCandidates(list, false);
  const std::string firstName = names.size() > 1 ? names.front() : list;
  names.push_back("sans-serif");
  std::shared_ptr<FontFamily> found;
  for (const std::string& n : names) {
    if (const auto it = families_.find(n); it != families_.end()) {
      if (!it->second) continue;
      found = it->second;
      break;
    }
    auto f = NewFontFamily(n);
    if (!f->LoadSystemFont(n, FontRegular)) {
      families_[n] = nullptr;
      continue;
    }
    families_[n] = f;
    found = std::move(f);
    break;
  }
  // Each list is resolved once per document (fonts_ keeps the answer), so
  // a substitution is reported once per document, and nothing of it stays
  // behind in the process.
  if (!found) {
    applog::Default().Debug("svg font substituted", {{"family", list}, {"used", ""}});
  } else if (familyKey(found->Name()) != familyKey(firstName)) {
    applog::Default().Debug("svg font substituted", {{"family", list}, {"used", found->Name()}});
  }
  fonts_[list] = found;
  return found;
}

namespace {

// Decoration lines in ems: (offset below the baseline, thickness) for the
// underline, and the strike-out's (height above the baseline, thickness),
// from the font's post and OS/2 tables, with common values where they lack.
struct decorationMetrics {
  double underPos = 0.1, underSize = 0.05, strikePos = 0.3, strikeSize = 0.05;
};

decorationMetrics readDecorationMetrics(const Font& font) {
  namespace pf = platform::font;
  decorationMetrics m;
  const double upm = font.UnitsPerEm();
  if (!(upm > 0)) return m;
  auto coll = pf::SfntCollection::Parse(font.Write());
  if (!coll) return m;
  auto face = coll->OpenFace(0);
  if (!face) return m;
  auto s16 = [](std::string_view d, size_t at) { return static_cast<int16_t>(pf::ReadU16(d, at)); };
  if (const auto post = face->Table("post"); post && post->size() >= 12) {
    const int16_t pos = s16(*post, 8), size = s16(*post, 10);
    if (size > 0) m.underPos = -pos / upm + size / upm / 2, m.underSize = size / upm;
  }
  if (const auto os2 = face->Table("OS/2"); os2 && os2->size() >= 30) {
    const int16_t size = s16(*os2, 26), pos = s16(*os2, 28);
    if (size > 0) m.strikePos = pos / upm + size / upm / 2, m.strikeSize = size / upm;
  }
  return m;
}

// One value of each per-character list of a text or tspan (x, y, dx, dy,
// rotate), with how many characters of the element came so far.
struct charLists {
  std::vector<double> x, y, dx, dy, rotate;
  size_t n = 0;
};

bool verticalMode(std::string_view v) {
  return v == "tb" || v == "tb-rl" || v == "vertical-rl" || v == "vertical-lr";
}

// On vertical lines, full-width and wide characters (ideographs, kana,
// Hangul, full-width forms, CJK punctuation) stand upright; every other
// character is turned a quarter with the line.
bool uprightOnVerticalLine(std::string_view ch) {
  const base::DecodedRune d = base::DecodeRune(ch);
  const auto width = u_getIntPropertyValue(static_cast<UChar32>(d.rune), UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
}

}  // namespace

void svgParser::drawText(int idx) {
  std::vector<textRun> runs;
  Context& ctx = *target_.ctx;
  const svgTag& root = tags_[idx];
  // The per-character lists of an attribute: lengths separated by commas
  // and/or white space; one that cannot be read ends the list.
  auto list = [&](const svgTag& t, std::string_view k, double ref) {
    std::vector<double> out;
    if (!t.Has(k)) return out;
    const std::string_view v = t.Attr(k);
    size_t i = 0;
    while (i < v.size()) {
      while (i < v.size() && (v[i] == ',' || v[i] == ' ' || v[i] == '\t' || v[i] == '\n' || v[i] == '\r')) ++i;
      size_t j = i;
      while (j < v.size() && v[j] != ',' && v[j] != ' ' && v[j] != '\t' && v[j] != '\n' && v[j] != '\r') ++j;
      if (j == i) break;
      const std::optional<double> len = k == "rotate" ? number(v.substr(i, j - i)) : length(v.substr(i, j - i), ref);
      if (!len) break;
      out.push_back(*len);
      i = j;
    }
    return out;
  };
  auto listsOf = [&](const svgTag& t) {
    charLists l;
    l.x = list(t, "x", target_.width);
    l.y = list(t, "y", target_.height);
    l.dx = list(t, "dx", target_.width);
    l.dy = list(t, "dy", target_.height);
    l.rotate = list(t, "rotate", 0);
    return l;
  };
  std::vector<charLists> lists{listsOf(root)};
  double x = 0, y = 0;
  bool newChunk = true;
  bool lastSpace = true;  // leading white space is dropped
  const bool vertical = [&] {
    const auto wm = inherited(idx, "writing-mode");
    return wm && verticalMode(*wm);
  }();
  // The decorations in force: those of the text and of each tspan above,
  // each drawn in the paint of the element that declared it.
  struct decoration {
    bool under = false, over = false, through = false;
    RGBA color;
  };
  std::vector<decoration> decorations;
  std::map<const Font*, decorationMetrics> decoMetrics;
  auto textColor = [&]() {
    RGBA color{0, 0, 0, 0};
    if (state_.fill.kind == svgPaint::Color) color = state_.fill.color;
    else if (state_.fill.kind == svgPaint::Current) color = state_.currentColor;
    else if (state_.fill.kind == svgPaint::Url) {
      // A paint server colours text with its fallback, or black.
      color = state_.fill.fallback == svgPaint::Color ? state_.fill.fallbackColor
              : state_.fill.fallback == svgPaint::Current ? state_.currentColor
                                                          : RGBA{0, 0, 0, 255};
    }
    color.A = static_cast<uint8_t>(std::clamp(std::lround(color.A * state_.fillOpacity * state_.alpha), 0L, 255L));
    return color;
  };
  auto declareDecoration = [&](const svgTag& t) {
    const auto d = t.Decl("text-decoration");
    if (!d) return;
    decoration dec;
    for (std::string_view w : {std::string_view("underline"), std::string_view("overline"), std::string_view("line-through")}) {
      if (d->find(w) == std::string_view::npos) continue;
      (w == "underline" ? dec.under : w == "overline" ? dec.over : dec.through) = true;
    }
    dec.color = textColor();
    if (dec.under || dec.over || dec.through) decorations.push_back(dec);
  };
  declareDecoration(root);

  // One piece of text, split into characters where they need positions of
  // their own (a list value, letter or word spacing, vertical lines).
  auto addText = [&](std::string_view raw) {
    std::string s;
    for (char ch : raw) {
      if (ch == '\n' || ch == '\r') continue;
      if (ch == '\t') ch = ' ';
      if (ch == ' ') {
        if (lastSpace) continue;
        lastSpace = true;
      } else {
        lastSpace = false;
      }
      s += ch;
    }
    if (s.empty()) return;
    const double size = state_.fontSize * 72 / 25.4;
    const RGBA color = textColor();
    std::vector<FaceOption> opts{Paint::FromColor(premultiply(color))};
    const int style = cssWeightStyle(state_.fontWeight) | (state_.italic ? FontItalic.v : 0);
    if (style) opts.emplace_back(FontStyle(style));
    std::shared_ptr<FontFamily> family = fontFamily();
    if (!family) return;
    if (style && styled_.insert(family.get()->Name() + "/" + std::to_string(style)).second) {
      // The family's own bold or italic font when there is one;
      // otherwise the face is synthesised from the regular one.
      (void)family->LoadSystemFont(family->Name(), FontStyle(style));
    }
    const auto mainFace = std::make_shared<const FontFace>(family->Face(size, opts));
    // The face of the piece being placed: the family's, or for characters
    // its font lacks the first installed face that has them.
    std::shared_ptr<const FontFace> face = mainFace;
    const bool show = state_.visible && color.A > 0;
    const std::vector<decoration>& decos = decorations;
    // How an upright character of a vertical line is drawn: the face (its
    // font's vertical forms where it has one for the character), where its
    // own origin lies from the current point, and its advance down the line.
    struct uprightGlyph {
      std::shared_ptr<const FontFace> face;
      double ox = 0, oy = 0, advance = 0;
    };
    auto place = [&](std::string piece, double rotate, const uprightGlyph* up = nullptr) {
      auto line = std::make_shared<const Text>(NewTextLine(up != nullptr ? up->face : face, piece, Left));
      textRun r;
      r.chunk = newChunk;
      newChunk = false;
      r.anchor = state_.textAnchor;
      // Right to left, a chunk's start is its right end.
      if (state_.rtl && !vertical) {
        if (r.anchor == "start") r.anchor = "end";
        else if (r.anchor == "end") r.anchor = "start";
      }
      r.x = x;
      r.y = y;
      r.rotate = rotate;
      r.vertical = vertical;
      r.width = line->Width;
      if (up != nullptr) r.upright = true, r.ox = up->ox, r.oy = up->oy, r.width = up->advance;
      r.face = face;
      r.decorations.reserve(decos.size());
      for (const decoration& d : decos) r.decorations.push_back({d.under, d.over, d.through, d.color});
      // Invisible runs still take their room.
      const bool stroked = state_.visible && state_.stroke.kind != svgPaint::None && state_.strokeWidth > 0;
      if ((show || stroked) && piece.find_first_not_of(' ') != std::string::npos) {
        r.text = std::move(line);
        r.filled = show;
        if (stroked) r.stroked = std::make_shared<const svgState>(state_);
      }
      r.trail = state_.letterSpacing + (piece == " " ? state_.wordSpacing : 0);
      const double advance = r.width + r.trail;
      r.width = advance;
      (vertical ? y : x) += advance;
      runs.push_back(std::move(r));
    };
    // An upright character hangs its em box from the current point, centred
    // on the line, and advances by its vertical advance (one em in a font
    // without vertical metrics). Ideographic punctuation and the like take
    // the vertical form a top-to-bottom shaping gives them.
    auto placeUpright = [&](const std::string& ch, double rotate) {
      FontFace down = *face;
      down.Direction = text::TopToBottom;
      const std::vector<text::Glyph> vg = down.Glyphs(ch);
      const std::vector<text::Glyph> hg = face->Glyphs(ch);
      if (vg.empty() || hg.empty()) {
        place(ch, rotate);
        return;
      }
      uprightGlyph up;
      up.face = face;
      if (vg.front().ID != hg.front().ID) {
        if (std::shared_ptr<const Font> forms = verticalForms(face->Font)) {
          auto f = std::make_shared<FontFace>(*face);
          f->Font = std::move(forms);
          const std::vector<text::Glyph> fg = f->Glyphs(ch);
          if (!fg.empty() && fg.front().ID == vg.front().ID) up.face = std::move(f);
        }
      }
      const double mm = face->MmPerEm;
      up.ox = vg.front().XOffset * mm;
      up.oy = -vg.front().YOffset * mm;
      up.advance = face->Font->GlyphVerticalAdvance(vg.front().ID) * mm;
      for (size_t k = 1; k < vg.size(); ++k) up.advance -= vg[k].YAdvance * mm;
      place(ch, rotate, &up);
    };
    for (auto& [segText, segFace] : fallbackPieces(s, mainFace, size, opts, style)) {
      face = std::move(segFace);
      s = std::move(segText);
      // Characters with a place of their own: each one with letter or word
      // spacing, on vertical lines or turned; otherwise the text is cut only
      // where a list places a character.
      const bool perChar = vertical || state_.letterSpacing != 0 || state_.wordSpacing != 0;
      bool lists_left = false;
      for (const charLists& l : lists) {
        lists_left = lists_left || l.n < l.x.size() || l.n < l.y.size() || l.n < l.dx.size() || l.n < l.dy.size() ||
                     !l.rotate.empty();
      }
      if (!perChar && !lists_left) {
        place(std::move(s), 0);
        continue;
      }
      std::string piece, prevChar;
      auto flush = [&] {
        if (!piece.empty()) place(std::move(piece), 0);
        piece.clear();
      };
      size_t i = 0;
      while (i < s.size()) {
        // One character (a UTF-8 sequence) at a time.
        size_t j = i + 1;
        while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
        // The innermost element with a value for this character gives it;
        // every element counts the character.
        std::optional<double> ax, ay, dx, dy, rot;
        for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
          const size_t n = it->n;
          if (!ax && n < it->x.size()) ax = it->x[n];
          if (!ay && n < it->y.size()) ay = it->y[n];
          if (!dx && n < it->dx.size()) dx = it->dx[n];
          if (!dy && n < it->dy.size()) dy = it->dy[n];
          // The last rotation of a list holds for the characters after it.
          if (!rot && !it->rotate.empty()) rot = it->rotate[std::min(n, it->rotate.size() - 1)];
        }
        for (charLists& l : lists) ++l.n;
        if (ax || ay || dx || dy) flush();
        // An absolute position starts a new chunk.
        if (ax) x = *ax, newChunk = true;
        if (ay) y = *ay, newChunk = true;
        if (dx) x += *dx;
        if (dy) y += *dy;
        const double angle = rot && std::isfinite(*rot) ? *rot : 0;
        const std::string ch = s.substr(i, j - i);
        const bool upright = vertical && uprightOnVerticalLine(ch);
        if (perChar || angle != 0) {
          flush();
          // The pair's kerning, which shaping the characters apart loses;
          // upright characters keep none across the line.
          if (!prevChar.empty() && !ax && !ay && !upright && !(vertical && uprightOnVerticalLine(prevChar))) {
            (vertical ? y : x) += face->TextWidth(prevChar + ch) - face->TextWidth(prevChar) - face->TextWidth(ch);
          }
          if (upright) placeUpright(ch, angle);
          else place(ch, angle);
        } else {
          piece += ch;
        }
        prevChar = ch;
        i = j;
      }
      flush();
    }
  };

  // Depth-first over the text runs, with each tspan's style in force.
  auto visit = [&](auto&& self, int node) -> void {
    const svgTag& t = tags_[node];
    for (int child : t.content) {
      if (stop_) return;
      const svgTag& c = tags_[child];
      if (c.name.empty()) {
        addText(c.text);
        continue;
      }
      if ((c.name != "tspan" && c.name != "a" && c.name != "tref") || !rendered(c)) continue;
      ctx.Push();
      const svgState saved = state_;
      const size_t savedDecos = decorations.size();
      state_.alpha *= applyStyle(c);
      declareDecoration(c);
      lists.push_back(listsOf(c));
      if (c.name == "tref") {
        // The character data of the referenced element, drawn as this
        // element's own text.
        std::string_view href = c.Attr("xlink:href");
        if (href.empty()) href = c.Attr("href");
        const int target = href.size() > 1 && href[0] == '#' ? lookup(href.substr(1)) : -1;
        if (target >= 0) {
          std::string text;
          auto collect = [&](auto&& rec, int n, size_t depth) -> void {
            if (depth > kMaxSVGDepth) return;
            for (int k : tags_[n].content) {
              if (tags_[k].name.empty()) text += tags_[k].text;
              else rec(rec, k, depth + 1);
            }
          };
          collect(collect, target, 0);
          addText(text);
        }
      } else {
        self(self, child);
      }
      lists.pop_back();
      decorations.resize(savedDecos);
      state_ = saved;
      ctx.Pop();
    }
  };
  visit(visit, idx);

  // Chunks aligned by the anchor of their first run, along the line's
  // direction.
  for (size_t i = 0; i < runs.size();) {
    size_t j = i + 1;
    while (j < runs.size() && !runs[j].chunk) ++j;
    const bool vert = runs[i].vertical;
    auto along = [&](const textRun& r) { return vert ? r.y : r.x; };
    double start = along(runs[i]), end = start;
    // The spacing after the last glyph is no part of the chunk's extent.
    for (size_t k = i; k < j; ++k) end = std::max(end, along(runs[k]) + runs[k].width - runs[k].trail);
    const std::string& anchor = runs[i].anchor;
    const double shift = anchor == "middle" ? -(end - start) / 2 : anchor == "end" ? -(end - start) : 0;
    for (size_t k = i; k < j; ++k) {
      textRun& r = runs[k];
      const double rx = vert ? r.x : r.x + shift, ry = vert ? r.y + shift : r.y;
      const FontMetrics fm = r.face->Metrics();
      // Decorations under the glyphs, in the decorating element's paint.
      for (const textRun::decoration& d : r.decorations) {
        if (d.color.A == 0) continue;
        const decorationMetrics dm = [&] {
          const Font* f = r.face->Font.get();
          if (const auto it = decoMetrics.find(f); it != decoMetrics.end()) return it->second;
          return decoMetrics[f] = readDecorationMetrics(*f);
        }();
        const double em = r.face->Size;
        auto bar = [&](double centre, double thickness) {
          if (!addLayers(1)) return;
          ctx.Push();
          if (vert) ctx.ComposeView(Identity.Translate(rx, ry).Rotate(90).Translate(0, (fm.Ascent - fm.Descent) / 2));
          else ctx.ComposeView(Identity.Translate(rx, ry));
          Path p = Rectangle(r.width, thickness);
          p.Translate(0, centre - thickness / 2);
          ctx.SetFill(Paint::FromColor(premultiply(d.color)));
          ctx.SetStroke(Paint());
          ctx.SetFillRule(NonZero);
          ctx.DrawPath(0, 0, p);
          ctx.Pop();
        };
        if (d.under) bar(dm.underPos * em, dm.underSize * em);
        if (d.over) bar(-fm.Ascent + dm.underSize * em / 2, dm.underSize * em);
        if (d.through) bar(-dm.strikePos * em, dm.strikeSize * em);
      }
      if (!r.text) continue;
      if (!addLayers(1)) return;
      if (r.rotate == 0 && !vert && !r.stroked) {
        ctx.DrawText(rx, ry, r.text);
        continue;
      }
      ctx.Push();
      Matrix m = Identity.Translate(rx, ry);
      // Vertical lines: each glyph turned a quarter clockwise, centred on
      // the line, but for the upright ones.
      if (vert && !r.upright) m = m.Rotate(90).Translate(0, (fm.Ascent - fm.Descent) / 2);
      if (r.rotate != 0) m = m.Rotate(r.rotate);
      if (r.upright) m = m.Translate(r.ox, r.oy);
      ctx.ComposeView(m);
      if (r.filled) ctx.DrawText(0, 0, r.text);
      if (r.stroked && addLayers(1)) {
        // The outline stroked over the glyphs as any shape's, in the run's
        // own style; the outline's y points up, the drawing's down.
        Path outline;
        try {
          outline = r.text->Outline();
        } catch (const base::Fault&) {
          // A glyph the font cannot draw: the text stands unstroked.
          outline = Path();
        }
        outline.Transform(Identity.Scale(1, -1));
        const Matrix dm = ctx.DrawMatrix(0, 0);
        if (!outline.Empty()) {
          const svgState saved = state_;
          state_ = *r.stroked;
          state_.crisp = false;  // text keeps its smoothing
          paintShape(outline, {}, dm, false);
          state_ = saved;
        }
      }
      ctx.Pop();
    }
    i = j;
  }
}

}  // namespace folivant::canvas
