// The SVG reader's styling: the cascade that gives each element its
// declarations (presentation attributes lowest, then style-sheet rules in
// order of specificity and then of the document, then the `style`
// attribute, then "!important" ones), and the properties those
// declarations set.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/bytes.h"
#include "canvas/geom/stroke.h"
#include "canvas/svg/svg_parser_p.h"

namespace folivant::canvas {
namespace {

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// The properties an attribute of the same name may set.
bool presentationAttribute(std::string_view n) {
  static constexpr std::string_view kNames[] = {
      "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width", "stroke-opacity",
      "stroke-linecap", "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray",
      "stroke-dashoffset", "color", "font-size", "font-family", "font-weight", "font-style",
      "text-anchor", "visibility", "display", "opacity", "clip-path", "clip-rule",
      "marker-start", "marker-mid", "marker-end", "stop-color", "stop-opacity", "overflow",
      "letter-spacing", "word-spacing", "text-decoration", "writing-mode", "font", "shape-rendering", "direction",
      "font-variant", "paint-order", "font-stretch"};
  return std::find(std::begin(kNames), std::end(kNames), n) != std::end(kNames);
}

// The CSS font shorthand as its longhands: [style] [variant] [weight]
// [stretch] size[/line-height] family, what is left out set to its initial
// value. Empty for a value that cannot be read (it is then ignored) and for
// the system font keywords, which name no face here.
std::vector<cssProperty> fontShorthand(std::string_view v) {
  v = trim(v);
  std::string style = "normal", variant = "normal", weight = "normal";
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  auto nextToken = [&](std::string_view& rest) {
    rest = trim(rest);
    size_t n = 0;
    while (n < rest.size() && !isSpace(rest[n]) && rest[n] != '/') ++n;
    std::string_view tok = rest.substr(0, n);
    rest.remove_prefix(n);
    return tok;
  };
  static constexpr std::string_view kStretch[] = {"ultra-condensed", "extra-condensed", "condensed",
                                                  "semi-condensed",  "semi-expanded",   "expanded",
                                                  "extra-expanded",  "ultra-expanded"};
  std::string_view rest = v, size;
  for (int n = 0; n < 5; ++n) {
    const std::string_view tok = nextToken(rest);
    if (tok.empty()) return {};
    if (tok == "small-caps") {
      variant = "small-caps";
      continue;
    }
    if (tok == "normal" || std::find(std::begin(kStretch), std::end(kStretch), tok) != std::end(kStretch)) {
      continue;
    }
    if (tok == "italic" || tok == "oblique") {
      style = std::string(tok);
    } else if (tok == "bold" || tok == "bolder" || tok == "lighter" ||
               (tok.find_first_not_of("0123456789") == std::string_view::npos && tok.size() <= 4)) {
      weight = std::string(tok);
    } else {
      size = tok;
      break;
    }
  }
  if (size.empty()) return {};
  const bool digit = size[0] == '.' || (size[0] >= '0' && size[0] <= '9');
  static constexpr std::string_view kNamed[] = {"xx-small", "x-small", "small",  "medium", "large",
                                                "x-large",  "xx-large", "larger", "smaller"};
  if (!digit && std::find(std::begin(kNamed), std::end(kNamed), size) == std::end(kNamed)) return {};
  rest = trim(rest);
  if (!rest.empty() && rest[0] == '/') {
    rest.remove_prefix(1);
    (void)nextToken(rest);  // the line height, which SVG text has no use for
  }
  const std::string_view family = trim(rest);
  if (family.empty()) return {};
  return {{"font-style", style}, {"font-variant", variant}, {"font-weight", weight},
          {"font-size", std::string(size)}, {"font-family", std::string(family)}};
}

// paint-order: "normal", or fill, stroke and markers each named once at
// most in the order they are painted, those left out following in that
// order. Whether the stroke comes first (named before the fill); none for
// a value that cannot be read.
std::optional<bool> strokeFirst(std::string_view val) {
  if (val == "normal") return false;
  std::vector<std::string_view> order;
  for (size_t i = 0; i < val.size();) {
    while (i < val.size() && (val[i] == ' ' || val[i] == '\t' || val[i] == '\n' || val[i] == '\r')) ++i;
    size_t j = i;
    while (j < val.size() && val[j] != ' ' && val[j] != '\t' && val[j] != '\n' && val[j] != '\r') ++j;
    if (j > i) order.push_back(val.substr(i, j - i));
    i = j;
  }
  if (order.empty()) return std::nullopt;
  for (auto it = order.begin(); it != order.end(); ++it) {
    const bool known = *it == "fill" || *it == "stroke" || *it == "markers";
    if (!known || std::find(order.begin(), it, *it) != it) return std::nullopt;
  }
  const auto stroke = std::find(order.begin(), order.end(), "stroke");
  return stroke != order.end() && std::find(order.begin(), stroke, "fill") == stroke;
}

// font-stretch as a CSS width from 1 (ultra-condensed) to 9
// (ultra-expanded): a keyword, or a percentage as the nearest keyword's
// (50% to 200%); none for a value that cannot be read.
std::optional<int> stretchWidth(std::string_view val) {
  static constexpr std::string_view kWidths[] = {"ultra-condensed", "extra-condensed", "condensed",
                                                 "semi-condensed",  "normal",          "semi-expanded",
                                                 "expanded",        "extra-expanded",  "ultra-expanded"};
  for (int i = 0; i < 9; ++i) {
    if (val == kWidths[i]) return i + 1;
  }
  if (val.size() < 2 || val.back() != '%') return std::nullopt;
  double pc = 0;
  const std::string_view digits = val.substr(0, val.size() - 1);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pc);
  if (ec != std::errc() || end != digits.data() + digits.size() || !(pc > 0) || !std::isfinite(pc)) {
    return std::nullopt;
  }
  static constexpr double kPercent[] = {50, 62.5, 75, 87.5, 100, 112.5, 125, 150, 200};
  int best = 0;
  for (int i = 1; i < 9; ++i) {
    if (std::abs(kPercent[i] - pc) < std::abs(kPercent[best] - pc)) best = i;
  }
  return best + 1;
}

// (ids, classes and attribute tests, types) of a selector, as one number.
int specificity(const cssSelector& s) {
  int a = 0, b = 0, c = 0;
  for (const cssSelectorNode& n : s.nodes) {
    if (!n.typ.empty() && n.typ != "*") ++c;
    for (const cssAttrSelector& t : n.attrs) {
      if (t.attr == "id" && t.op == '=') ++a;
      else ++b;
    }
  }
  return std::min(a, 255) * 65536 + std::min(b, 255) * 256 + std::min(c, 255);
}

// Splits "value !important" into the value and the flag.
std::pair<std::string, bool> important(const std::string& v) {
  std::string_view s = trim(v);
  if (s.size() >= 10) {
    const size_t bang = s.rfind('!');
    if (bang != std::string_view::npos && base::EqualFoldASCII(trim(s.substr(bang + 1)), "important")) {
      return {std::string(trim(s.substr(0, bang))), true};
    }
  }
  return {v, false};
}

}  // namespace

void svgParser::cascade() {
  std::vector<int> path;
  std::vector<svgElem> stack;
  struct Match {
    int spec;
    size_t order;
    const cssRule* rule;
  };
  std::vector<Match> matches;
  for (size_t i = 0; i < tags_.size(); ++i) {
    svgTag& t = tags_[i];
    if (t.name.empty()) continue;
    while (!path.empty() && path.back() != t.parent) {
      path.pop_back();
      stack.pop_back();
    }
    svgElem e;
    e.tag = t.name;
    e.id = std::string(t.Attr("id"));
    e.attrs = t.attrs;
    path.push_back(static_cast<int>(i));
    stack.push_back(std::move(e));

    std::vector<cssProperty> decls, imp;
    // The font shorthand stands as its longhands, where it was written.
    auto push = [](std::vector<cssProperty>& list, cssProperty p) {
      if (p.key != "font") {
        list.push_back(std::move(p));
        return;
      }
      for (cssProperty& l : fontShorthand(p.val)) list.push_back(std::move(l));
    };
    for (const std::string& n : t.attrNames) {
      if (presentationAttribute(n)) push(decls, {n, t.attrs.at(n)});
    }
    matches.clear();
    for (size_t r = 0; r < cssRules_.size(); ++r) {
      int best = -1;
      for (const cssSelector& sel : cssRules_[r].selectors) {
        if (AppliesTo(sel, stack, &selectorWork_)) best = std::max(best, specificity(sel));
      }
      if (best >= 0) matches.push_back({best, r, &cssRules_[r]});
      if (selectorWork_ > kMaxSVGSelectorWork) {
        pos_ = t.offset;
        fatal(base::Error(kSVGTooMuchStyle));
        return;
      }
    }
    std::stable_sort(matches.begin(), matches.end(),
                     [](const Match& a, const Match& b) { return a.spec < b.spec; });
    auto add = [&](const cssProperty& p) {
      auto [val, imp1] = important(p.val);
      push(imp1 ? imp : decls, {p.key, std::move(val)});
    };
    for (const Match& m : matches)
      for (const cssProperty& p : m.rule->props) add(p);
    if (const auto it = t.attrs.find("style"); it != t.attrs.end()) {
      for (const cssProperty& p : ParseStyleAttribute(it->second)) add(p);
    }
    for (cssProperty& p : imp) decls.push_back(std::move(p));
    t.decls = std::move(decls);
  }
}

double svgParser::readFontSize(std::string_view val) {
  const double parent = state_.fontSize;
  struct Named {
    std::string_view name;
    double px;
  };
  static constexpr Named kNamed[] = {
      {"xx-small", 16 / 1.728}, {"x-small", 16 / 1.44}, {"small", 16 / 1.2}, {"medium", 16},
      {"large", 16 * 1.2},      {"x-large", 16 * 1.44}, {"xx-large", 16 * 1.728}};
  for (const Named& n : kNamed)
    if (val == n.name) return n.px;
  if (val == "larger") return parent * 1.2;
  if (val == "smaller") return parent / 1.2;
  // Percentages count in the parent's size, like em; a size that cannot be
  // read, or a negative one, leaves the parent's.
  const std::optional<double> v = length(val, parent);
  return v && *v >= 0 ? *v : parent;
}

std::optional<Matrix> svgParser::elementTransform(const svgTag& t) {
  // The transform property: from a style in CSS form, above the attribute
  // in its own form; one that cannot be read counts as absent.
  for (auto it = t.decls.rbegin(); it != t.decls.rend(); ++it) {
    if (it->key != "transform") continue;
    const std::string_view v = trim(it->val);
    if (v == "inherit") continue;
    if (const std::optional<Matrix> m = transform(v, true)) return m;
  }
  if (t.Has("transform")) return transform(t.Attr("transform"), false);
  return std::nullopt;
}

double svgParser::applyStyle(const svgTag& t) {
  if (const auto fs = t.Decl("font-size"); fs && trim(*fs) != "inherit") {
    state_.fontSize = readFontSize(trim(*fs));
  }
  for (const cssProperty& p : t.decls) {
    if (p.key == "font-size" || p.key == "transform") continue;
    const std::string_view v = trim(p.val);
    if (v == "inherit") continue;
    setProperty(p.key, v);
  }
  if (const std::optional<Matrix> m = elementTransform(t)) target_.ctx->ComposeView(*m);
  double opacity = 1;
  if (const auto o = t.Decl("opacity")) {
    const std::string_view v = trim(*o);
    if (v != "inherit") opacity = number(v).value_or(1);
  }
  return std::isnan(opacity) ? 0 : std::clamp(opacity, 0.0, 1.0);
}

bool svgParser::readPaint(std::string_view val, svgPaint& out) {
  val = trim(val);
  if (val.empty()) return false;
  auto simple = [&](std::string_view v, svgPaint::Kind& kind, RGBA& color) {
    if (v == "none") {
      kind = svgPaint::None;
      return true;
    }
    if (base::EqualFoldASCII(v, "currentcolor")) {
      kind = svgPaint::Current;
      return true;
    }
    if (const auto c = readColor(v)) {
      kind = svgPaint::Color;
      color = *c;
      return true;
    }
    return false;
  };
  if (val.starts_with("url(")) {
    const size_t close = val.find(')');
    if (close == std::string_view::npos) return false;
    svgPaint p;
    p.kind = svgPaint::Url;
    p.id = parseUrlID(val.substr(0, close + 1));
    const std::string_view rest = trim(val.substr(close + 1));
    if (!rest.empty() && !simple(rest, p.fallback, p.fallbackColor)) return false;
    out = std::move(p);
    return true;
  }
  svgPaint p;
  if (!simple(val, p.kind, p.color)) {
    note(base::Errorf("paint %q cannot be read", val));
    return false;
  }
  out = std::move(p);
  return true;
}

void svgParser::setProperty(std::string_view key, std::string_view val) {
  auto opacityOf = [&](std::string_view v, double& out) {
    if (const std::optional<double> o = number(v)) out = std::isnan(*o) ? 0.0 : std::clamp(*o, 0.0, 1.0);
  };
  if (key == "fill") {
    readPaint(val, state_.fill);
  } else if (key == "stroke") {
    readPaint(val, state_.stroke);
  } else if (key == "fill-opacity") {
    opacityOf(val, state_.fillOpacity);
  } else if (key == "stroke-opacity") {
    opacityOf(val, state_.strokeOpacity);
  } else if (key == "fill-rule") {
    if (val == "evenodd") state_.evenOdd = true;
    else if (val == "nonzero") state_.evenOdd = false;
  } else if (key == "clip-rule") {
    if (val == "evenodd") state_.clipEvenOdd = true;
    else if (val == "nonzero") state_.clipEvenOdd = false;
  } else if (key == "color") {
    if (base::EqualFoldASCII(val, "currentcolor")) return;
    if (const auto c = readColor(val)) state_.currentColor = *c;
    else note(base::Errorf("colour %q cannot be read", val));
  } else if (key == "font-family") {
    state_.fontFamily = std::string(val);
  } else if (key == "font-weight") {
    // bolder and lighter step from the parent's weight, as CSS does.
    const int parent = state_.fontWeight;
    if (val == "bold") state_.fontWeight = 700;
    else if (val == "normal") state_.fontWeight = 400;
    else if (val == "bolder") state_.fontWeight = parent < 350 ? 400 : parent < 550 ? 700 : 900;
    else if (val == "lighter") state_.fontWeight = parent < 100 ? parent : parent < 550 ? 100 : parent < 750 ? 400 : 700;
    else if (!val.empty() && val[0] >= '1' && val[0] <= '9') {
      // Weights compare as numbers: one past any int is as heavy as the heaviest.
      if (const std::optional<double> w = number(val); w && val.back() != '%') {
        state_.fontWeight = base::FloatToInt<int>(*w).value_or(std::numeric_limits<int>::max());
      }
    }
  } else if (key == "direction") {
    if (val == "rtl") state_.rtl = true;
    else if (val == "ltr") state_.rtl = false;
  } else if (key == "shape-rendering") {
    if (val == "crispEdges" || val == "optimizeSpeed") state_.crisp = true;
    else if (val == "auto" || val == "geometricPrecision") state_.crisp = false;
  } else if (key == "font-style") {
    state_.italic = val == "italic" || val == "oblique";
  } else if (key == "paint-order") {
    if (const std::optional<bool> first = strokeFirst(val)) state_.strokeFirst = *first;
    else note(base::Errorf("paint-order %q cannot be read", val));
  } else if (key == "font-stretch") {
    if (const std::optional<int> w = stretchWidth(val)) state_.fontStretch = *w;
  } else if (key == "font-variant") {
    // Only the capitals variant changes what is drawn; the others, and the
    // lists of the longer form, draw as normal.
    if (val == "small-caps") state_.smallCaps = true;
    else if (val == "normal") state_.smallCaps = false;
  } else if (key == "letter-spacing" || key == "word-spacing") {
    // A length (em in the element's font size); a percentage, as any
    // horizontal length of SVG, counts in the viewport's width; "normal" is
    // none.
    double& spacing = key == "letter-spacing" ? state_.letterSpacing : state_.wordSpacing;
    if (val == "normal") spacing = 0;
    else if (const std::optional<double> l = length(val, target_.width); l && std::isfinite(*l)) spacing = *l;
  } else if (key == "text-anchor") {
    state_.textAnchor = std::string(val);
  } else if (key == "visibility") {
    if (val == "hidden" || val == "collapse") state_.visible = false;
    else if (val == "visible") state_.visible = true;
  } else if (key == "stroke-width") {
    const std::optional<double> w = length(val, target_.diagonal);
    if (w && *w >= 0) state_.strokeWidth = *w;
  } else if (key == "stroke-linecap") {
    if (val == "butt") state_.cap = ButtCap();
    else if (val == "round") state_.cap = RoundCap();
    else if (val == "square") state_.cap = SquareCap();
  } else if (key == "stroke-linejoin") {
    if (val == "arcs") state_.join = ArcsJoin();
    else if (val == "bevel") state_.join = BevelJoin();
    else if (val == "miter") state_.join = std::make_shared<MiterJoiner>(BevelJoin(), state_.strokeMiterLimit);
    else if (val == "miter-clip") state_.join = std::make_shared<MiterJoiner>(nullptr, state_.strokeMiterLimit);
    else if (val == "round") state_.join = RoundJoin();
  } else if (key == "stroke-miterlimit") {
    const double limit = number(val).value_or(0);
    if (!(limit >= 1)) return;
    state_.strokeMiterLimit = limit;
    if (const auto* mj = dynamic_cast<const MiterJoiner*>(state_.join.get())) {
      state_.join = std::make_shared<MiterJoiner>(mj->GapJoiner, limit);
    }
  } else if (key == "stroke-dasharray") {
    if (val == "none") {
      state_.dashes.clear();
      return;
    }
    // Lengths separated by commas and/or white space; one that cannot be
    // read drops the whole list.
    std::vector<double> d;
    size_t i = 0;
    while (i < val.size()) {
      while (i < val.size() && (val[i] == ',' || val[i] == ' ' || val[i] == '\t' || val[i] == '\n' || val[i] == '\r')) ++i;
      size_t j = i;
      while (j < val.size() && val[j] != ',' && val[j] != ' ' && val[j] != '\t' && val[j] != '\n' && val[j] != '\r') ++j;
      if (j > i) {
        const std::optional<double> len = length(val.substr(i, j - i), target_.diagonal);
        if (!len) return;
        d.push_back(*len);
      }
      i = j;
    }
    double sum = 0;
    for (double x : d) {
      if (!(x >= 0)) return;  // a negative dash makes the list invalid
      sum += x;
    }
    if (sum == 0) d.clear();
    if (d.size() % 2 == 1) d.insert(d.end(), d.begin(), d.end());
    state_.dashes = std::move(d);
  } else if (key == "stroke-dashoffset") {
    if (const std::optional<double> o = length(val, target_.diagonal)) state_.dashOffset = *o;
  } else if (key == "marker-start" || key == "marker-mid" || key == "marker-end" || key == "marker") {
    const std::string id = parseUrlID(val);
    if (key == "marker-start" || key == "marker") state_.markerStart = id;
    if (key == "marker-mid" || key == "marker") state_.markerMid = id;
    if (key == "marker-end" || key == "marker") state_.markerEnd = id;
  }
}

}  // namespace folivant::canvas
