#include "pdf/content/strings.h"

#include <cstdint>

#include "base/bytes.h"
#include "base/gotext.h"
#include "pdf/content/tokenizer.h"

namespace folivant::pdf {

namespace {

void appendCodePoint(std::string& out, char32_t cp) { out += base::EncodeUTF8(std::u32string_view(&cp, 1)); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

const fontEncoding* usableEncoding(std::string_view font, const FontEncodings* encodings) {
  if (encodings == nullptr) return nullptr;
  auto it = encodings->find(font);
  if (it == encodings->end() || (it->second.m.empty() && it->second.direct == unicodeCodes::none)) return nullptr;
  return &it->second;
}

double effectiveTh(double th) { return th <= 0 ? 1 : th; }
double spacingScale(double scale) { return scale < 0.01 ? 1 : scale; }

}  // namespace

std::string unescapePDFString(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 >= n) break;  // a final backslash is dropped
    const char e = s[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case '\r':
        if (i + 1 < n && s[i + 1] == '\n') ++i;
        break;
      case '\n':
        break;
      default:
        if (isOctal(e)) {
          unsigned v = static_cast<unsigned>(e - '0');
          for (int k = 0; k < 2 && i + 1 < n && isOctal(s[i + 1]); ++k) v = v * 8 + static_cast<unsigned>(s[++i] - '0');
          out += static_cast<char>(v & 0xFF);
        } else {
          out += e;  // "(", ")", "\" and any other byte stand for themselves
        }
    }
  }
  return out;
}

std::string rawStringBytes(std::string_view t) {
  if (t.size() <= 1) return {};
  if (t[0] == '(') return unescapePDFString(t.substr(1, t.size() - 2));
  if (t[0] != '<') return {};
  std::string_view body = t.substr(1);
  if (!body.empty() && body.back() == '>') body.remove_suffix(1);
  std::string digits;
  digits.reserve(body.size() + 1);
  for (char c : body) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') digits += c;
  }
  if (digits.size() % 2 != 0) digits += '0';
  std::string out;
  out.reserve(digits.size() / 2);
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    const int hi = hexValue(digits[i]), lo = hexValue(digits[i + 1]);
    if (hi < 0 || lo < 0) break;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string decodeUTF16BE(std::string_view bytes) {
  std::vector<uint16_t> units;
  units.reserve(bytes.size() / 2 + 1);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const auto hi = static_cast<unsigned char>(bytes[i]);
    const auto lo = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    units.push_back(static_cast<uint16_t>(hi << 8 | lo));
  }
  return utf16UnitsToString(units);
}

std::string mapBytes(std::string_view bytes, std::string_view font, const FontEncodings* encodings) {
  std::string out;
  const fontEncoding* enc = usableEncoding(font, encodings);
  if (enc == nullptr) {
    for (char c : bytes) appendCodePoint(out, static_cast<unsigned char>(c));
    return out;
  }
  switch (enc->direct) {
    case unicodeCodes::utf16: return decodeUTF16BE(bytes);
    case unicodeCodes::utf32:
      for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        uint32_t cp = 0;
        for (std::size_t k = 0; k < 4; ++k) cp = cp << 8 | static_cast<unsigned char>(bytes[i + k]);
        appendCodePoint(out, cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? 0xFFFD : cp);
      }
      return out;
    case unicodeCodes::utf8:
      for (char32_t cp : base::DecodeUTF8(bytes)) appendCodePoint(out, cp);
      return out;
    case unicodeCodes::none: break;
  }
  // Codes are built from at most four bytes; longer declared lengths read
  // the low four bytes of each code.
  const std::size_t len = enc->codeLen < 1 ? 1 : static_cast<std::size_t>(enc->codeLen);
  for (std::size_t i = 0; i + len <= bytes.size(); i += len) {
    uint32_t code = 0;
    for (std::size_t k = 0; k < len; ++k) code = code << 8 | static_cast<unsigned char>(bytes[i + k]);
    auto it = enc->m.find(code);
    if (it != enc->m.end()) {
      out += it->second;
    } else if (len == 1) {
      appendCodePoint(out, code);
    }
  }
  return out;
}

std::string decodeLiteralString(std::string_view token, std::string_view font, const FontEncodings* encodings) {
  if (token.size() < 2) return {};
  return mapBytes(unescapePDFString(token.substr(1, token.size() - 2)), font, encodings);
}

std::string decodeHexString(std::string_view token, std::string_view font, const FontEncodings* encodings) {
  const std::string bytes = rawStringBytes(token);
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF)
    return decodeUTF16BE(std::string_view(bytes).substr(2));
  return mapBytes(bytes, font, encodings);
}

std::string decodeString(std::string_view token, std::string_view font, const FontEncodings* encodings) {
  if (token.size() < 2) return {};
  if (token[0] == '(') return decodeLiteralString(token, font, encodings);
  if (token[0] == '<') return decodeHexString(token, font, encodings);
  return {};
}

double scaledFontSize(double size, double scale) {
  double s = size * scale;
  if (!(s >= 0.5)) s = size;
  if (!(s >= 0.5)) s = 12;
  return s;
}

Measure measureStringToken(std::string_view token, std::string_view font, const FontEncodings* encodings,
                           const FontMetricsMap* metrics, const TextSpacing& ts) {
  if (metrics == nullptr) return {};
  auto mit = metrics->find(font);
  if (mit == metrics->end() || mit->second.widths.empty()) return {};
  const fontMetrics& fm = mit->second;
  int codeLen = fm.codeLen;
  if (encodings != nullptr) {
    auto eit = encodings->find(font);
    if (eit != encodings->end() && eit->second.codeLen > codeLen) codeLen = eit->second.codeLen;
  }
  if (codeLen < 1) codeLen = 1;
  const std::size_t len = static_cast<std::size_t>(codeLen);
  const std::string bytes = rawStringBytes(token);
  if (bytes.size() < len) return {};
  const double th = effectiveTh(ts.Th);
  const double s = spacingScale(ts.Scale);
  const double size = scaledFontSize(ts.Size, ts.Scale);
  Measure r{true, 0, 0};
  for (std::size_t i = 0; i + len <= bytes.size(); i += len) {
    uint32_t code = 0;
    for (std::size_t k = 0; k < len; ++k) code = code << 8 | static_cast<unsigned char>(bytes[i + k]);
    r.Advance += fm.widthOf(code) / 1000 * size + s * ts.Tc;
    r.Extra += s * ts.Tc;
    if (len == 1 && code == 0x20) {
      r.Advance += s * ts.Tw;
      r.Extra += s * ts.Tw;
    }
  }
  r.Advance *= th;
  r.Extra *= th;
  return r;
}

namespace {

struct Counts {
  double chars = 0;
  double spaces = 0;
};

Counts countChars(std::string_view text) {
  Counts c;
  for (char32_t cp : base::DecodeUTF8(text)) {
    c.chars += 1;
    if (cp == U' ') c.spaces += 1;
  }
  return c;
}

}  // namespace

double estimateTextAdvanceSpaced(std::string_view text, const TextSpacing& ts) {
  const Counts c = countChars(text);
  if (c.chars == 0) return 0;
  double adv = scaledFontSize(ts.Size, ts.Scale) * c.chars * 0.5;
  if (ts.Tc != 0 || ts.Tw != 0) {
    const double s = spacingScale(ts.Scale);
    adv += ts.Tc * c.chars * s + ts.Tw * c.spaces * s;
  }
  return adv * effectiveTh(ts.Th);
}

double spacingExtra(std::string_view text, const TextSpacing& ts) {
  if (ts.Tc == 0 && ts.Tw == 0) return 0;
  const Counts c = countChars(text);
  const double s = spacingScale(ts.Scale);
  return (c.chars * ts.Tc * s + ts.Tw * c.spaces * s) * effectiveTh(ts.Th);
}

ShownArray decodeTJArrayWithSpacing(std::string_view token, std::string_view font, const FontEncodings* encodings,
                                    const FontMetricsMap* metrics, const TextSpacing& ts) {
  ShownArray r;
  if (token.size() < 2 || token[0] != '[') return r;
  const std::string_view in = token.substr(1, token.size() - 2);
  const std::size_t n = in.size();
  auto addPiece = [&](std::string_view piece) {
    std::string text = decodeString(piece, font, encodings);
    const Measure m = measureStringToken(piece, font, encodings, metrics, ts);
    if (m.Measured) {
      r.Advance += m.Advance;
      r.Extra += m.Extra;
    } else {
      r.Advance += estimateTextAdvanceSpaced(text, ts);
      r.Extra += spacingExtra(text, ts);
    }
    r.Text += text;
  };
  std::size_t i = 0;
  while (i < n) {
    const char c = in[i];
    if (c == '(') {
      const std::size_t j = literalStringEnd(in, i);
      addPiece(in.substr(i, j - i));
      i = j;
    } else if (c == '<') {
      const std::size_t close = in.find('>', i + 1);
      const std::size_t j = close == std::string_view::npos ? n : close + 1;
      addPiece(in.substr(i, j - i));
      i = j;
    } else if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
      std::size_t j = i + 1;
      while (j < n && ((in[j] >= '0' && in[j] <= '9') || in[j] == '.')) ++j;
      if (auto v = base::ParseFloat(in.substr(i, j - i))) {
        const double adj = -(*v / 1000) * scaledFontSize(ts.Size, ts.Scale) * ts.Th;
        r.Advance += adj;
        r.Extra += adj;
        if (*v < -200 && !r.Text.empty() && r.Text.back() != ' ') r.Text += ' ';
      }
      i = j;
    } else {
      ++i;
    }
  }
  if (r.Advance < 0) r.Advance = 0;
  return r;
}

}  // namespace folivant::pdf
