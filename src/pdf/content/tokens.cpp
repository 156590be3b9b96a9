/*
 * Turns numbers, bytes and matrices into content-stream text, cuts array text back into its items,
 * and computes boxes under a matrix. No function keeps state between calls. `splitArrayItems` asks
 * `literalStringEnd` where a string stops, so it agrees with the other readers of literal strings.
 */
#include "pdf/content/tokens.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pdf/content/tokenizer.h"

namespace folivant::pdf {

std::string formatPDFNumber(double v) {
  // snprintf would write "inf" or "nan" here, and neither is a PDF number.
  if (!std::isfinite(v)) return "0";
  char buf[64];
  // Very large values still fit: %.4f of 1e308 is about 315 bytes, so go
  // through a sized buffer when needed.
  int n = std::snprintf(buf, sizeof buf, "%.4f", v);
  if (n >= 0 && static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  // The first call returned the full length without the NUL: 306 for 1e300. The buffer needs one
  // byte more, which the resize drops again.
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), "%.4f", v);
  big.resize(static_cast<size_t>(n));
  return big;
}

std::string hexStringToken(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2 + 2);
  out.push_back('<');
  // Unsigned, because a negative char would index in front of kDigits; 0xAB gives 10 and 11, "AB".
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  out.push_back('>');
  return out;
}

std::vector<std::string> splitArrayItems(std::string_view text) {
  std::vector<std::string> items;
  size_t i = 0;
  const size_t n = text.size();
  auto numberChar = [](char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
  };
  while (i < n) {
    char c = text[i];
    if (c == '(') {
      const size_t j = literalStringEnd(text, i);
      items.emplace_back(text.substr(i, j - i));
      i = j;
    } else if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
      // Signs are taken anywhere in the run, so "1-2" is one item.
      size_t j = i;
      while (j < n && numberChar(text[j])) ++j;
      items.emplace_back(text.substr(i, j - i));
      i = j;
    } else if (c == '<') {
      size_t close = text.find('>', i + 1);
      size_t j = close == std::string_view::npos ? n : close + 1;
      items.emplace_back(text.substr(i, j - i));
      i = j;
    } else {
      ++i;
    }
  }
  return items;
}

std::vector<std::string> matrixTokens(const PDFMatrix& m) {
  std::vector<std::string> out;
  out.reserve(7);
  for (double v : m) out.push_back(formatPDFNumber(v));
  out.emplace_back("cm");
  return out;
}

PDFBox transformRectByMatrix(const PDFBox& r, const PDFMatrix& m) {
  // Together with ys these are the four corners; under a rotation or skew any of them can be the
  // extreme one.
  const double xs[4] = {r[0], r[2], r[0], r[2]};
  const double ys[4] = {r[1], r[1], r[3], r[3]};
  PDFBox b{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (int k = 0; k < 4; ++k) {
    double x = m[0] * xs[k] + m[2] * ys[k] + m[4];
    double y = m[1] * xs[k] + m[3] * ys[k] + m[5];
    b[0] = std::min(b[0], x);
    b[1] = std::min(b[1], y);
    b[2] = std::max(b[2], x);
    b[3] = std::max(b[3], y);
  }
  return b;
}

PDFBox unitSquareBounds(const PDFMatrix& m) { return transformRectByMatrix({0, 0, 1, 1}, m); }

}  // namespace folivant::pdf
