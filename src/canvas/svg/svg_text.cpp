// The SVG reader's text: a `text` element and its `tspan` children as runs
// of one line each, placed one after the other from the element's x and y
// (a tspan's own x or y starts a new chunk there, dx and dy shift), each
// chunk aligned by text-anchor, each run in its own family, size and fill.
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include "applog/applog.h"
#include "base/fault.h"
#include "canvas/generic_fonts.h"
#include "canvas/rich_text.h"
#include "canvas/svg/svg_parser_p.h"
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
  double x = 0, y = 0, width = 0;
  bool chunk = false;  // starts a new chunk
  std::string anchor;
};

}  // namespace

namespace {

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

void svgParser::drawText(int idx) {
  std::vector<textRun> runs;
  Context& ctx = *target_.ctx;
  const svgTag& root = tags_[idx];
  auto first = [&](const svgTag& t, std::string_view k, double ref) -> std::optional<double> {
    if (!t.Has(k)) return std::nullopt;
    const std::optional<std::vector<double>> l = numberList(t.Attr(k));
    if (l && !l->empty()) return (*l)[0];
    // Lengths with units: the first one.
    std::string_view v = t.Attr(k);
    const size_t sp = v.find_first_of(" ,");
    return parseDimension(v.substr(0, sp), ref);
  };
  double x = first(root, "x", target_.width).value_or(0);
  double y = first(root, "y", target_.height).value_or(0);
  bool newChunk = true;
  bool lastSpace = true;  // leading white space is dropped

  // Depth-first over the text runs, with each tspan's style in force.
  auto visit = [&](auto&& self, int node) -> void {
    const svgTag& t = tags_[node];
    for (int child : t.content) {
      if (stop_) return;
      const svgTag& c = tags_[child];
      if (c.name.empty()) {
        std::string s;
        for (char ch : c.text) {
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
        if (s.empty()) continue;
        textRun r;
        r.chunk = newChunk;
        newChunk = false;
        r.anchor = state_.textAnchor;
        r.x = x;
        r.y = y;
        const double size = state_.fontSize * 72 / 25.4;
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
        std::vector<FaceOption> opts{Paint::FromColor(premultiply(color))};
        const int style = (state_.fontWeight >= 600 ? FontBold.v : 0) | (state_.italic ? FontItalic.v : 0);
        if (style) opts.emplace_back(FontStyle(style));
        std::shared_ptr<FontFamily> family = fontFamily();
        if (!family) continue;
        if (style && styled_.insert(family.get()->Name() + "/" + std::to_string(style)).second) {
          // The family's own bold or italic font when there is one;
          // otherwise the face is synthesised from the regular one.
          (void)family->LoadSystemFont(family->Name(), FontStyle(style));
        }
        auto face = std::make_shared<const FontFace>(family->Face(size, opts));
        auto line = std::make_shared<const Text>(NewTextLine(face, s, Left));
        x += line->Width;
        r.width = line->Width;
        // Invisible runs still take their room.
        if (state_.visible && color.A > 0 && s.find_first_not_of(' ') != std::string::npos) r.text = std::move(line);
        runs.push_back(std::move(r));
        continue;
      }
      if (c.name != "tspan" || !rendered(c)) continue;
      ctx.Push();
      const svgState saved = state_;
      state_.alpha *= applyStyle(c);
      if (const auto nx = first(c, "x", target_.width)) x = *nx, newChunk = true;
      if (const auto ny = first(c, "y", target_.height)) y = *ny;
      if (const auto dx = first(c, "dx", target_.width)) x += *dx;
      if (const auto dy = first(c, "dy", target_.height)) y += *dy;
      self(self, child);
      state_ = saved;
      ctx.Pop();
    }
  };
  if (const auto dx = first(root, "dx", target_.width)) x += *dx;
  if (const auto dy = first(root, "dy", target_.height)) y += *dy;
  visit(visit, idx);

  // Chunks aligned by the anchor of their first run.
  for (size_t i = 0; i < runs.size();) {
    size_t j = i + 1;
    while (j < runs.size() && !runs[j].chunk) ++j;
    double start = runs[i].x, end = start;
    for (size_t k = i; k < j; ++k) {
      end = std::max(end, runs[k].x + runs[k].width);
    }
    const std::string& anchor = runs[i].anchor;
    const double shift = anchor == "middle" ? -(end - start) / 2 : anchor == "end" ? -(end - start) : 0;
    for (size_t k = i; k < j; ++k) {
      if (!runs[k].text) continue;
      if (!addLayers(1)) return;
      ctx.DrawText(runs[k].x + shift, runs[k].y, runs[k].text);
    }
    i = j;
  }
}

}  // namespace folivant::canvas
