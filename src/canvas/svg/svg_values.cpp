// The SVG reader's value readers: lengths, numbers, number lists,
// transforms, the viewBox and url(#id) references.
#include <cmath>
#include <numbers>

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

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// A float as Go reads it, refusing infinities and NaN like an out-of-range
// value: drawing with them would poison every later computation.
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

std::vector<double> svgParser::parsePoints(std::string_view s) {
  std::string text(s);
  for (char& c : text)
    if (c == '\n' || c == '\t' || c == ' ') c = ',';
  std::vector<double> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string_view part = std::string_view(text).substr(start, comma - start);
    start = comma + 1;
    if (part.empty()) continue;
    const base::Result<double> num = readFloat(part);
    if (!num) {
      record(base::Errorf("bad number array: %w: %s", num.error(), text));
      out.push_back(0);
      continue;
    }
    out.push_back(*num);
  }
  return out;
}

Matrix svgParser::parseTransform(std::string_view s) {
  Matrix result = Identity;
  std::string name;
  size_t last = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '(') {
      name = lower(trim(s.substr(last, i - last)));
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
  if (!viewBox.empty()) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
      const size_t sp = viewBox.find(' ', start);
      parts.push_back(viewBox.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start));
      if (sp == std::string_view::npos) break;
      start = sp + 1;
    }
    if (parts.size() != 4) {
      record(base::Error("bad viewBox"), true);
    } else {
      for (int k = 0; k < 4; ++k) {
        const base::Result<double> num = readFloat(parts[k]);
        if (!num) {
          record(base::Errorf("bad viewBox: %w", num.error()));
          continue;
        }
        out.vb[k] = *num;
      }
    }
  }
  out.w = !w.empty() && w.back() != '%' ? parseDimension(w, 1) : out.vb[2] * 25.4 / 96;
  out.h = !h.empty() && h.back() != '%' ? parseDimension(h, 1) : out.vb[3] * 25.4 / 96;
  return out;
}

std::string svgParser::parseUrlID(std::string_view s) {
  if (s.size() < 7 || !s.starts_with("url(") || s.back() != ')') return {};
  if (s[4] == '#') return std::string(s.substr(5, s.size() - 6));
  if (s[5] == '#') return std::string(s.substr(6, s.size() - 8));
  return {};
}

}  // namespace folivant::canvas
