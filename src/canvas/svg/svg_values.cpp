// The SVG reader's value readers: lengths, numbers, number lists,
// transforms, the viewBox and url(#id) references.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/ascii.h"
#include "base/gotext.h"
#include "canvas/svg/svg_parser_p.h"

namespace folivant::canvas {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A float as base::ParseFloat reads it, refusing infinities and NaN like an
// out-of-range value: drawing with them would poison every later computation.
base::Result<double> readFloat(std::string_view s) {
  base::Result<double> r = base::ParseFloat(s);
  if (r && !std::isfinite(*r)) {
    base::NumError ne{"ParseFloat", std::string(s), true, 0};
    return base::MakeTyped(ne, ne.Error(), {base::ErrRange});
  }
  return r;
}

base::Error rangeError(std::string_view s) {
  base::NumError ne{"ParseFloat", std::string(s), true, 0};
  return base::MakeTyped(ne, ne.Error(), {base::ErrRange});
}

}  // namespace

double svgParser::parseDimension(std::string_view s, double ref) {
  // White space around a value is no part of it, as CSS reads values.
  s = base::TrimASCIISpace(s);
  if (s.empty()) return 0;
  // The longest prefix that is a number.
  size_t i = 0;
  if ((s[0] == '+' || s[0] == '-') && s.size() > 1) i = 1;
  const size_t digits = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  if (i > digits) {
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
  if (i > 0 && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && isDigit(s[j])) {
      while (j < s.size() && isDigit(s[j])) ++j;
      i = j;
    }
  }
  const base::Result<double> num = readFloat(s.substr(0, i));
  if (!num) {
    record(base::Errorf("bad dimension: %w: %s", num.error(), s));
    return 0;
  }
  const double v = *num;
  const std::string unit = lower(s.substr(i));
  double out;
  if (unit.empty() || unit == "px") out = v;
  else if (unit == "mm") out = v * 96 / 25.4;
  else if (unit == "cm") out = v * 10 * 96 / 25.4;
  else if (unit == "in") out = v * 96;
  else if (unit == "pt") out = v * 96 / 72;
  else if (unit == "pc") out = v * 96 / 6;
  else if (unit == "q") out = v * 0.25 * 96 / 25.4;
  else if (unit == "%") out = ref * v / 100;
  else if (unit == "em") out = v * state_.fontSize;
  else if (unit == "ex") out = v * state_.fontSize / 2;
  else if (unit == "deg") out = v;
  else if (unit == "rad") out = v / std::numbers::pi * 180;
  else if (unit == "grad") out = v / 400 * 360;
  else if (unit == "turn") out = v * 360;
  else {
    record(base::Errorf("unknown dimension: %s", unit));
    return 0;
  }
  if (!std::isfinite(out)) {
    record(base::Errorf("bad dimension: %w: %s", rangeError(s.substr(0, i)), s));
    return 0;
  }
  return out;
}

double svgParser::parseNumber(std::string_view s) {
  s = base::TrimASCIISpace(s);
  if (s.empty()) return 0;
  double scale = 1;
  if (s.back() == '%') {
    s.remove_suffix(1);
    scale = 100;
  }
  const base::Result<double> num = readFloat(s);
  if (!num) {
    record(base::Errorf("bad number: %w: %s", num.error(), s));
    return 0;
  }
  return *num / scale;
}

namespace {

bool listSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The length of the number at the start of s (sign, digits, one point,
// exponent), or 0.
size_t numberLength(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const size_t start = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  bool any = i > start;
  if (i < s.size() && s[i] == '.') {
    const size_t frac = i + 1;
    size_t j = frac;
    while (j < s.size() && isDigit(s[j])) ++j;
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
  std::vector<double> out;
  size_t i = 0;
  bool comma = false;
  while (true) {
    while (i < s.size() && listSeparator(s[i])) ++i;
    if (i < s.size() && s[i] == ',') {
      if (comma || out.empty()) return {out, i};
      comma = true;
      ++i;
      continue;
    }
    if (i >= s.size()) return {out, comma ? i : std::string_view::npos};
    const size_t n = numberLength(s.substr(i));
    if (n == 0) return {out, i};
    const base::Result<double> v = readFloat(s.substr(i, n));
    if (!v) return {out, i};
    out.push_back(*v);
    i += n;
    comma = false;
  }
}

}  // namespace

std::vector<double> svgParser::parsePoints(std::string_view s) {
  auto [out, fault] = scanList(s);
  if (fault != std::string_view::npos) {
    base::NumError ne{"ParseFloat", std::string(s.substr(fault)), false, 0};
    record(base::Errorf("bad number array: %w: %s", base::MakeTyped(ne, ne.Error(), {base::ErrSyntax}), s));
  }
  return out;
}

std::optional<std::vector<double>> svgParser::numberList(std::string_view s) {
  auto [out, fault] = scanList(s);
  if (fault != std::string_view::npos) return std::nullopt;
  return out;
}

Matrix svgParser::parseTransform(std::string_view s) {
  Matrix result = Identity;
  std::string name;
  size_t last = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '(') {
      name = lower(base::TrimASCIISpace(s.substr(last, i - last)));
      last = i + 1;
    } else if (s[i] == ')') {
      const std::vector<double> a = parsePoints(s.substr(last, i - last));
      last = i + 1;
      const size_t n = a.size();
      Matrix t = Identity;
      if (name == "matrix") {
        if (n != 6) {
          record(base::Error("bad transform matrix"), true);
          continue;
        }
        t = Matrix{{{a[0], a[2], a[4]}, {a[1], a[3], a[5]}}};
      } else if (name == "translate") {
        if (n != 1 && n != 2) {
          record(base::Error("bad transform translate"), true);
          continue;
        }
        t = Matrix{{{1, 0, a[0]}, {0, 1, n == 2 ? a[1] : 0}}};
      } else if (name == "scale") {
        if (n != 1 && n != 2) {
          record(base::Error("bad transform scale"), true);
          continue;
        }
        t = Matrix{{{a[0], 0, 0}, {0, n == 2 ? a[1] : a[0], 0}}};
      } else if (name == "rotate") {
        if (n != 1 && n != 3) {
          record(base::Error("bad transform rotate"), true);
          continue;
        }
        t = n == 1 ? Identity.Rotate(a[0]) : Identity.RotateAbout(a[0], a[1], a[2]);
      } else if (name == "skewx") {
        if (n != 1) {
          record(base::Error("bad transform skewX"), true);
          continue;
        }
        t = Matrix{{{1, std::tan(a[0] * std::numbers::pi / 180), 0}, {0, 1, 0}}};
      } else if (name == "skewy") {
        if (n != 1) {
          record(base::Error("bad transform skewY"), true);
          continue;
        }
        t = Matrix{{{1, 0, 0}, {std::tan(a[0] * std::numbers::pi / 180), 1, 0}}};
      } else {
        continue;
      }
      result = result.Mul(t);
    }
  }
  return result;
}

svgParser::ViewBox svgParser::parseViewBox(std::string_view w, std::string_view h,
                                           std::string_view viewBox) {
  ViewBox out;
  if (!base::TrimASCIISpace(viewBox).empty()) {
    const std::optional<std::vector<double>> nums = numberList(viewBox);
    if (!nums || nums->size() != 4) {
      record(base::Error("bad viewBox"), true);
    } else if ((*nums)[2] < 0 || (*nums)[3] < 0) {
      record(base::Error("bad viewBox: negative width or height"), true);
    } else {
      std::copy(nums->begin(), nums->end(), out.vb);
      out.has = out.vb[2] > 0 && out.vb[3] > 0;
    }
  }
  // Sizes in CSS pixels; a percentage counts as absent.
  w = base::TrimASCIISpace(w);
  h = base::TrimASCIISpace(h);
  const bool hasW = !w.empty() && w.back() != '%', hasH = !h.empty() && h.back() != '%';
  double wPx = hasW ? parseDimension(w, 0) : 0, hPx = hasH ? parseDimension(h, 0) : 0;
  if (out.has) {
    const double aspect = out.vb[2] / out.vb[3];
    if (!hasW && !hasH) wPx = out.vb[2], hPx = out.vb[3];
    else if (!hasW) wPx = hPx * aspect;
    else if (!hasH) hPx = wPx / aspect;
  }
  out.w = wPx * 25.4 / 96;
  out.h = hPx * 25.4 / 96;
  return out;
}

Matrix svgParser::viewBoxTransform(const double* vb, double x, double y, double w, double h,
                                   std::string_view par) {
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
    return Identity.Translate(x, y).Scale(sx, sy).Translate(-vb[0], -vb[1]);
  }
  const double s = slice ? std::max(sx, sy) : std::min(sx, sy);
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
  if (!s.starts_with("url(") || s.back() != ')') return {};
  std::string_view in = base::TrimASCIISpace(s.substr(4, s.size() - 5));
  if (in.size() >= 2 && (in.front() == '"' || in.front() == '\'') && in.back() == in.front()) {
    in = base::TrimASCIISpace(in.substr(1, in.size() - 2));
  }
  if (in.size() < 2 || in[0] != '#') return {};
  return std::string(in.substr(1));
}

}  // namespace folivant::canvas
