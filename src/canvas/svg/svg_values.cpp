// The SVG reader's value readers: lengths, numbers, number lists,
// transforms, the viewBox and url(#id) references.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/ascii.h"
#include "base/float_parse.h"
#include "canvas/svg/svg_parser_p.h"

namespace folivant::canvas {
namespace {

// Comparing the range directly keeps the test to ASCII digits whatever the locale, and a char with
// its high bit set simply gives false, where std::isdigit would be undefined for a negative value.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Only ASCII letters change; bytes of multi-byte characters pass through, so an unknown unit still
// appears intact in the message that quotes it.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A float as base::ParseFloat reads it, refusing infinities and NaN like an
// out-of-range value: drawing with them would poison every later computation.
std::optional<double> readFloat(std::string_view s) {
  base::Result<double> r = base::ParseFloat(s);
  if (!r || !std::isfinite(*r)) return std::nullopt;
  return *r;
}

}  // namespace

// An empty or unreadable value becomes 0 here and cannot be told from a written "0"; code that
// must know the difference calls length() directly.
double svgParser::parseDimension(std::string_view s, double ref) { return length(s, ref).value_or(0); }

// Splits s by hand into the longest numeric prefix and a unit, then converts: lengths come back in
// CSS pixels, angles in degrees, percentages as a share of ref. Blank input gives nullopt
// silently, while every other failure also leaves a note. The number is cut out first because
// readFloat gets only the numeric part, never the unit.
std::optional<double> svgParser::length(std::string_view s, double ref) {
  // White space around a value is no part of it, as CSS reads values.
  s = base::TrimASCIISpace(s);
  if (s.empty()) return std::nullopt;
  // The longest prefix that is a number.
  size_t i = 0;
  // The sign is stepped over only when something follows it. With no digits after it, i falls back
  // to 0 below, so "-px" is reported as no length.
  if ((s[0] == '+' || s[0] == '-') && s.size() > 1) i = 1;
  const size_t digits = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  if (i > digits) {
    // A point belongs to the number only when a digit follows. In "1.5px" the number is "1.5", but
    // in "1.px" it is "1" and the unit becomes ".px", which the unit chain rejects.
    if (i + 1 < s.size() && s[i] == '.' && isDigit(s[i + 1])) {
      ++i;
      while (i < s.size() && isDigit(s[i])) ++i;
    }
  } else if (i + 1 < s.size() && s[i] == '.' && isDigit(s[i + 1])) {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i;
  } else {
    i = 0;
  }
  // An "e" may start an exponent or a unit, so j looks ahead and i moves only once a digit is
  // found. "2em" stays 2 with unit "em", while "2e3em" reads as 2000 with unit "em".
  if (i > 0 && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && isDigit(s[j])) {
      while (j < s.size() && isDigit(s[j])) ++j;
      i = j;
    }
  }
  const std::optional<double> num = i > 0 ? readFloat(s.substr(0, i)) : std::nullopt;
  if (!num) {
    note(base::Errorf("%q is no length", s));
    return std::nullopt;
  }
  const double v = *num;
  const std::string unit = lower(s.substr(i));
  double out;
  // Absolute units rest on 96 pixels to the inch and 25.4 mm to the inch: "25.4mm", "72pt" and
  // "6pc" all give 96. Angles share the chain so that CSS transform arguments can use the same
  // reader: "0.25turn" and "100grad" both give 90.
  if (unit.empty() || unit == "px") out = v;
  else if (unit == "mm") out = v * 96 / 25.4;
  else if (unit == "cm") out = v * 10 * 96 / 25.4;
  else if (unit == "in") out = v * 96;
  else if (unit == "pt") out = v * 96 / 72;
  else if (unit == "pc") out = v * 96 / 6;
  else if (unit == "q") out = v * 0.25 * 96 / 25.4;
  else if (unit == "%") out = ref * v / 100;
  else if (unit == "em") out = v * state_.fontSize;
  // Without the font's own x-height and zero width at hand, both count as
  // half an em, as renderers do when a font does not say.
  else if (unit == "ex" || unit == "ch") out = v * state_.fontSize / 2;
  else if (unit == "rem") out = v * rootFontSize_;
  // Viewport units count in the outermost viewport, in CSS pixels.
  else if (unit == "vw") out = v * viewportW_ / 100;
  else if (unit == "vh") out = v * viewportH_ / 100;
  else if (unit == "vmin") out = v * std::min(viewportW_, viewportH_) / 100;
  else if (unit == "vmax") out = v * std::max(viewportW_, viewportH_) / 100;
  else if (unit == "deg") out = v;
  else if (unit == "rad") out = v / std::numbers::pi * 180;
  else if (unit == "grad") out = v / 400 * 360;
  else if (unit == "turn") out = v * 360;
  else {
    note(base::Errorf("unknown unit %q in length %q", unit, s));
    return std::nullopt;
  }
  // A finite number can still overflow when its unit is applied: "1e308in" is multiplied by 96 and
  // exceeds the range of a double.
  if (!std::isfinite(out)) {
    note(base::Errorf("length %q is out of range", s));
    return std::nullopt;
  }
  return out;
}

double svgParser::parseNumber(std::string_view s) { return number(s).value_or(0); }

// Reads a plain number or a percentage, the latter as a fraction: "50%" gives 0.5. Unlike
// length(), it accepts no unit, and the whole text must be the number.
std::optional<double> svgParser::number(std::string_view s) {
  s = base::TrimASCIISpace(s);
  if (s.empty()) return std::nullopt;
  // Kept so that the note quotes the value with its percent sign, which is cut from s below.
  const std::string_view whole = s;
  double scale = 1;
  if (s.back() == '%') {
    s.remove_suffix(1);
    scale = 100;
  }
  const std::optional<double> num = readFloat(s);
  if (!num) {
    note(base::Errorf("%q is no number", whole));
    return std::nullopt;
  }
  return *num / scale;
}

namespace {

bool listSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The length of the number at the start of s (sign, digits, one point,
// exponent), or 0.
size_t numberLength(std::string_view s) {
  // i only moves past a part once that part is known to be valid, so the result never includes a
  // dangling exponent: "3e" has length 1 and "3e-2" length 4.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const size_t start = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  bool any = i > start;
  if (i < s.size() && s[i] == '.') {
    const size_t frac = i + 1;
    size_t j = frac;
    while (j < s.size() && isDigit(s[j])) ++j;
    // A point needs a digit on at least one side: "5." has length 2 and ".5" length 2, but "."
    // alone gives 0. This is looser than length(), which leaves a trailing point out of the
    // number.
    if (j > frac || any) {
      any = any || j > frac;
      i = j;
    }
  }
  if (!any) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && isDigit(s[j])) {
      while (j < s.size() && isDigit(s[j])) ++j;
      i = j;
    }
  }
  return i;
}

// Numbers of a list up to its end, or up to the first fault: (numbers,
// position of the fault or npos).
std::pair<std::vector<double>, size_t> scanList(std::string_view s) {
  // Separators are optional where the next number is recognisable by itself, so "1.5.5-2" yields
  // 1.5, 0.5 and -2. The flag records a comma still waiting for its number.
  std::vector<double> out;
  size_t i = 0;
  bool comma = false;
  while (true) {
    while (i < s.size() && listSeparator(s[i])) ++i;
    if (i < s.size() && s[i] == ',') {
      // A comma is a fault before the first number or straight after another comma: "1,,2" stops
      // at offset 2 with only 1 read.
      if (comma || out.empty()) return {out, i};
      comma = true;
      ++i;
      continue;
    }
    // A comma at the very end is a fault placed at s.size(), so "1," is refused by numberList. An
    // empty or blank list is no fault and gives no numbers.
    if (i >= s.size()) return {out, comma ? i : std::string_view::npos};
    const size_t n = numberLength(s.substr(i));
    if (n == 0) return {out, i};
    const std::optional<double> v = readFloat(s.substr(i, n));
    if (!v) return {out, i};
    out.push_back(*v);
    i += n;
    comma = false;
  }
}

}  // namespace

std::vector<double> svgParser::parsePoints(std::string_view s) {
  auto [out, fault] = scanList(s);
  // The numbers before the fault are kept, so a damaged point list still yields its readable
  // start. The fault may equal s.size(), for which substr is valid and gives an empty view.
  if (fault != std::string_view::npos) note(base::Errorf("number list %q cannot be read past %q", s, s.substr(fault)));
  return out;
}

// All or nothing, in contrast to parsePoints: one fault discards the whole list. No note is made
// here; that is left to the caller, which knows what the list was for.
std::optional<std::vector<double>> svgParser::numberList(std::string_view s) {
  auto [out, fault] = scanList(s);
  if (fault != std::string_view::npos) return std::nullopt;
  return out;
}

Matrix svgParser::parseTransform(std::string_view s) { return transform(s, false).value_or(Identity); }

// Reads a chain of name(arguments) and multiplies the matrices together. With css set, arguments
// carry units and must be separated by commas, and the per-axis names and skew are allowed.
// Otherwise arguments are a plain number list, commas may stand between functions, and rotate
// accepts a centre.
std::optional<Matrix> svgParser::transform(std::string_view s, bool css) {
  // A list that cannot be read is dropped whole, as if it were absent.
  auto bad = [&]() -> std::optional<Matrix> {
    note(base::Errorf("transform %q cannot be read", s));
    return std::nullopt;
  };
  if (css && base::TrimASCIISpace(s) == "none") return Identity;
  Matrix result = Identity;
  size_t i = 0;
  while (true) {
    while (i < s.size() && (listSeparator(s[i]) || (!css && s[i] == ','))) ++i;
    if (i >= s.size()) break;
    const size_t nameStart = i;
    while (i < s.size() && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z'))) ++i;
    // Lowercasing lets "translateX" and "skewX" match the all-lowercase names compared below.
    const std::string name = lower(s.substr(nameStart, i - nameStart));
    while (i < s.size() && listSeparator(s[i])) ++i;
    if (name.empty() || i >= s.size() || s[i] != '(') return bad();
    const size_t close = s.find(')', i);
    if (close == std::string_view::npos) return bad();
    const std::string_view args = s.substr(i + 1, close - i - 1);
    i = close + 1;
    std::vector<double> a;
    if (css) {
      // CSS arguments are separated by commas and carry units: lengths in
      // px, angles in deg, rad, grad or turn.
      size_t k = 0;
      // The bound is inclusive so that the piece after a last comma is examined too: in "1px," it
      // is empty and rejects the list. Empty parentheses pass through with no arguments and are
      // refused later, as no function accepts zero.
      while (k <= args.size()) {
        size_t comma = args.find(',', k);
        if (comma == std::string_view::npos) comma = args.size();
        const std::string_view arg = base::TrimASCIISpace(args.substr(k, comma - k));
        if (arg.empty()) {
          if (comma < args.size() || !a.empty()) return bad();
        } else {
          const std::optional<double> v = length(arg, 0);
          if (!v) return bad();
          a.push_back(*v);
        }
        k = comma + 1;
      }
    } else {
      const std::optional<std::vector<double>> l = numberList(args);
      if (!l) return bad();
      a = *l;
    }
    const size_t n = a.size();
    auto tan = [](double deg) { return std::tan(deg * std::numbers::pi / 180); };
    Matrix t = Identity;
    if (name == "matrix" && n == 6) {
      // Arguments arrive column by column while Matrix is written row by row: "matrix(1 0 0 1 5
      // 7)" becomes the rows 1 0 5 and 0 1 7, a shift by 5 and 7.
      t = Matrix{{{a[0], a[2], a[4]}, {a[1], a[3], a[5]}}};
    } else if (name == "translate" && (n == 1 || n == 2)) {
      // A missing second argument means no vertical shift here, whereas scale below repeats its
      // first argument for both axes.
      t = Matrix{{{1, 0, a[0]}, {0, 1, n == 2 ? a[1] : 0}}};
    } else if (css && name == "translatex" && n == 1) {
      t = Matrix{{{1, 0, a[0]}, {0, 1, 0}}};
    } else if (css && name == "translatey" && n == 1) {
      t = Matrix{{{1, 0, 0}, {0, 1, a[0]}}};
    } else if (name == "scale" && (n == 1 || n == 2)) {
      t = Matrix{{{a[0], 0, 0}, {0, n == 2 ? a[1] : a[0], 0}}};
    } else if (css && name == "scalex" && n == 1) {
      t = Matrix{{{a[0], 0, 0}, {0, 1, 0}}};
    } else if (css && name == "scaley" && n == 1) {
      t = Matrix{{{1, 0, 0}, {0, a[0], 0}}};
    } else if (name == "rotate" && (n == 1 || (!css && n == 3))) {
      t = n == 1 ? Identity.Rotate(a[0]) : Identity.RotateAbout(a[0], a[1], a[2]);
    } else if (name == "skewx" && n == 1) {
      t = Matrix{{{1, tan(a[0]), 0}, {0, 1, 0}}};
    } else if (name == "skewy" && n == 1) {
      t = Matrix{{{1, 0, 0}, {tan(a[0]), 1, 0}}};
    } else if (css && name == "skew" && (n == 1 || n == 2)) {
      t = Matrix{{{1, tan(a[0]), 0}, {n == 2 ? tan(a[1]) : 0, 1, 0}}};
    } else {
      return bad();
    }
    // The functions are combined in the order written. Matrix products do not commute, so swapping
    // the operands would turn "translate(10) scale(2)" into a different transform.
    result = result.Mul(t);
  }
  // Finite arguments do not guarantee a finite product: two "scale(1e200)" in a row overflow to
  // infinity, and the list is then dropped.
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(result[r][c])) return bad();
  return result;
}

svgParser::ViewBox svgParser::parseViewBox(std::string_view w, std::string_view h,
                                           std::string_view viewBox) {
  ViewBox out;
  if (!base::TrimASCIISpace(viewBox).empty()) {
    const std::optional<std::vector<double>> nums = numberList(viewBox);
    // A viewBox that cannot be read, or of negative size, counts as absent.
    if (!nums || nums->size() != 4) {
      note(base::Errorf("viewBox %q cannot be read", viewBox));
    } else if ((*nums)[2] < 0 || (*nums)[3] < 0) {
      note(base::Errorf("viewBox %q has a negative size", viewBox));
    } else {
      std::copy(nums->begin(), nums->end(), out.vb);
      // A viewBox with a zero side is well formed, so no note is made, but it cannot define a
      // scale or an aspect ratio. Setting has to false also keeps the division below away from
      // zero.
      out.has = out.vb[2] > 0 && out.vb[3] > 0;
    }
  }
  // Trimming comes first because the percentage test looks at the last character; "50% " would
  // otherwise slip past it.
  w = base::TrimASCIISpace(w);
  h = base::TrimASCIISpace(h);
  // Sizes in CSS pixels; a percentage, a negative size or one that cannot
  // be read counts as absent.
  const std::optional<double> lw = !w.empty() && w.back() != '%' ? length(w, 0) : std::nullopt;
  const std::optional<double> lh = !h.empty() && h.back() != '%' ? length(h, 0) : std::nullopt;
  const bool hasW = lw && *lw >= 0, hasH = lh && *lh >= 0;
  double wPx = hasW ? *lw : 0, hPx = hasH ? *lh : 0;
  if (out.has) {
    // A missing size is filled in from the viewBox: for "0 0 200 100" with width 50 the height
    // becomes 25, and with neither size given the result is 200 by 100 pixels.
    const double aspect = out.vb[2] / out.vb[3];
    if (!hasW && !hasH) wPx = out.vb[2], hPx = out.vb[3];
    else if (!hasW) wPx = hPx * aspect;
    else if (!hasH) hPx = wPx / aspect;
  }
  // The returned size is in millimetres, so 96 pixels become 25.4.
  out.w = wPx * 25.4 / 96;
  out.h = hPx * 25.4 / 96;
  return out;
}

// Maps the viewBox rectangle vb (x, y, width, height) into the rectangle at x, y of size w by h,
// following the alignment in par.
Matrix svgParser::viewBoxTransform(const double* vb, double x, double y, double w, double h,
                                   std::string_view par) {
  // Written as a negated comparison so that NaN is caught along with zero and negative sizes,
  // before the divisions.
  if (!(vb[2] > 0) || !(vb[3] > 0)) return Identity;
  double sx = w / vb[2], sy = h / vb[3];
  // "[defer] <align> [meet|slice]"; xMidYMid meet by default.
  std::string_view align = "xMidYMid";
  bool slice = false;
  size_t i = 0;
  std::vector<std::string_view> words;
  while (i < par.size()) {
    while (i < par.size() && listSeparator(par[i])) ++i;
    size_t j = i;
    while (j < par.size() && !listSeparator(par[j])) ++j;
    if (j > i) words.push_back(par.substr(i, j - i));
    i = j;
  }
  size_t k = 0;
  if (k < words.size() && words[k] == "defer") ++k;
  if (k < words.size()) align = words[k++];
  if (k < words.size() && words[k] == "slice") slice = true;
  if (align == "none") {
    // Each axis is stretched separately, so the viewBox fills the rectangle exactly and no
    // alignment is needed.
    return Identity.Translate(x, y).Scale(sx, sy).Translate(-vb[0], -vb[1]);
  }
  // The smaller scale fits everything inside, the larger covers the whole area. For a 100 by 50
  // viewBox in a 200 by 200 rectangle, meet takes 2 and leaves 100 spare vertically, so YMid adds
  // 50; slice takes 4 and overflows by 200 horizontally, so xMid subtracts 100.
  const double s = slice ? std::max(sx, sy) : std::min(sx, sy);
  // The viewBox origin is scaled before it is subtracted because the final matrix moves points
  // after scaling them. This alone is the xMin and YMin placement, so those have no branch below.
  double tx = x - vb[0] * s, ty = y - vb[1] * s;
  const double ew = vb[2] * s, eh = vb[3] * s;
  if (align.size() == 8) {
    const std::string_view ax = align.substr(0, 4), ay = align.substr(4, 4);
    if (ax == "xMid") tx += (w - ew) / 2;
    else if (ax == "xMax") tx += w - ew;
    if (ay == "YMid") ty += (h - eh) / 2;
    else if (ay == "YMax") ty += h - eh;
  } else {
    tx += (w - ew) / 2;
    ty += (h - eh) / 2;
  }
  return Identity.Translate(tx, ty).Scale(s, s);
}

std::string svgParser::parseUrlID(std::string_view s) {
  s = base::TrimASCIISpace(s);
  // The prefix check guarantees s is not empty before back() is called, and both checks together
  // require at least five characters, so size() - 5 cannot wrap around.
  if (!s.starts_with("url(") || s.back() != ')') return {};
  std::string_view in = base::TrimASCIISpace(s.substr(4, s.size() - 5));
  // The length check stops a lone quote from counting as both the opening and the closing one.
  if (in.size() >= 2 && (in.front() == '"' || in.front() == '\'') && in.back() == in.front()) {
    in = base::TrimASCIISpace(in.substr(1, in.size() - 2));
  }
  // Only references within the document give an id: "url('#a')" yields "a", while a bare "#" or a
  // target without a leading "#" yields an empty string.
  if (in.size() < 2 || in[0] != '#') return {};
  return std::string(in.substr(1));
}

}  // namespace folivant::canvas
