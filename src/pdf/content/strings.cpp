#include "pdf/content/strings.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/ascii.h"
#include "base/float_parse.h"
#include "base/utf8.h"
#include "pdf/content/tokenizer.h"

namespace folivant::pdf {

namespace {

void appendCodePoint(std::string& out, char32_t cp) { out += base::EncodeUTF8(std::u32string_view(&cp, 1)); }

// C0, DEL and C1: never text a page shows.
bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// A code read as a character of its own where nothing maps it: its Latin-1
// character, or nothing where that would be a control character (the
// glyphs of symbol and maths fonts sit there; a page shows no control).
void appendUnmapped(std::string& out, uint32_t code) {
  if (!isControl(code)) appendCodePoint(out, code);
}

}  // namespace

void appendControlsReplaced(std::string& out, std::string_view text) {
  for (char32_t cp : base::DecodeUTF8(text)) {
    if (cp >= 0x09 && cp <= 0x0D) {
      out += ' ';
    } else {
      appendCodePoint(out, isControl(cp) ? 0xFFFD : cp);
    }
  }
}

bool holdsControlCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // C1 controls are C2 80 to C2 9F in UTF-8.
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

namespace {

// Mapped text with its control characters replaced. Most text holds none
// and is copied.
void appendMapped(std::string& out, std::string_view text) {
  if (holdsControlCharacter(text)) {
    appendControlsReplaced(out, text);
  } else {
    out += text;
  }
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

const fontEncoding* usableEncoding(std::string_view font, const FontEncodings* encodings) {
  if (encodings == nullptr) return nullptr;
  auto it = encodings->find(font);
  if (it == encodings->end() ||
      (it->second.mapsNothing() && it->second.direct == unicodeCodes::none && !it->second.composite())) {
    return nullptr;
  }
  return &it->second;
}

// A Type0 font's codes: split by its CMap (or two bytes a code), each read
// through the ToUnicode map, else through its CID's text. A code nothing
// maps gives nothing.
void appendComposite(std::string& out, std::string_view bytes, const fontEncoding& enc) {
  const std::size_t fixed = enc.codeLen < 1 ? 2 : std::min<std::size_t>(4, static_cast<std::size_t>(enc.codeLen));
  for (std::size_t i = 0; i < bytes.size();) {
    CMap::Code c;
    if (enc.cmap) {
      c = enc.cmap->Next(bytes, i);
    } else {
      if (i + fixed > bytes.size()) break;
      for (std::size_t k = 0; k < fixed; ++k) c.Value = c.Value << 8 | static_cast<unsigned char>(bytes[i + k]);
      c.Len = static_cast<uint8_t>(fixed);
    }
    i += c.Len;
    if (!enc.m.empty()) {
      if (auto it = enc.m.find(c.Value); it != enc.m.end()) {
        if (enc.controlFree) {
          out += it->second;
        } else {
          appendMapped(out, it->second);
        }
        continue;
      }
    }
    if (!enc.ranges.empty() && enc.appendRangeText(out, c.Value)) continue;
    if (enc.cidTexts) {
      const std::optional<uint32_t> cid = enc.cmap ? enc.cmap->CIDOf(c) : std::optional<uint32_t>(c.Value);
      if (cid) enc.cidTexts->Append(out, *cid);
    }
  }
}

double effectiveTh(double th) { return th <= 0 ? 1 : th; }
double spacingScale(double scale) { return scale < 0.01 ? 1 : scale; }

}  // namespace

std::string unescapePDFString(std::string_view s) {
  // Written through a pointer into room for the whole body (the result is
  // never longer): this runs for every shown string.
  std::string out(s.size(), '\0');
  char* w = out.data();
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (c != '\\') {
      *w++ = c;
      continue;
    }
    if (i + 1 >= n) break;  // a final backslash is dropped
    const char e = s[++i];
    switch (e) {
      case 'n': *w++ = '\n'; break;
      case 'r': *w++ = '\r'; break;
      case 't': *w++ = '\t'; break;
      case 'b': *w++ = '\b'; break;
      case 'f': *w++ = '\f'; break;
      case '\r':
        if (i + 1 < n && s[i + 1] == '\n') ++i;
        break;
      case '\n':
        break;
      default:
        if (isOctal(e)) {
          unsigned v = static_cast<unsigned>(e - '0');
          for (int k = 0; k < 2 && i + 1 < n && isOctal(s[i + 1]); ++k) v = v * 8 + static_cast<unsigned>(s[++i] - '0');
          *w++ = static_cast<char>(v & 0xFF);
        } else {
          *w++ = e;  // "(", ")", "\" and any other byte stand for themselves
        }
    }
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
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
    const int hi = base::HexDigitValue(digits[i]), lo = base::HexDigitValue(digits[i + 1]);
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
    for (char c : bytes) appendUnmapped(out, static_cast<unsigned char>(c));
    return out;
  }
  switch (enc->direct) {
    case unicodeCodes::utf16: appendMapped(out, decodeUTF16BE(bytes)); return out;
    case unicodeCodes::utf32:
      for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        uint32_t cp = 0;
        for (std::size_t k = 0; k < 4; ++k) cp = cp << 8 | static_cast<unsigned char>(bytes[i + k]);
        appendCodePoint(out, cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || isControl(cp) ? 0xFFFD : cp);
      }
      return out;
    case unicodeCodes::utf8:
      for (char32_t cp : base::DecodeUTF8(bytes)) appendCodePoint(out, isControl(cp) ? 0xFFFD : cp);
      return out;
    case unicodeCodes::none: break;
  }
  if (enc->composite()) {
    appendComposite(out, bytes, *enc);
    return out;
  }
  // Codes are built from at most four bytes; longer declared lengths read
  // the low four bytes of each code.
  const std::size_t len = enc->codeLen < 1 ? 1 : static_cast<std::size_t>(enc->codeLen);
  for (std::size_t i = 0; i + len <= bytes.size(); i += len) {
    uint32_t code = 0;
    for (std::size_t k = 0; k < len; ++k) code = code << 8 | static_cast<unsigned char>(bytes[i + k]);
    auto it = enc->m.find(code);
    if (it != enc->m.end()) {
      if (enc->controlFree) {
        out += it->second;
      } else {
        appendMapped(out, it->second);
      }
    } else if (!enc->ranges.empty() && enc->appendRangeText(out, code)) {
      // a range of the ToUnicode map
    } else if (len == 1) {
      appendUnmapped(out, code);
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
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
      static_cast<unsigned char>(bytes[1]) == 0xFF) {
    std::string out;
    appendMapped(out, decodeUTF16BE(std::string_view(bytes).substr(2)));
    return out;
  }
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

namespace {

// A Type0 font's string measured code by code as its CMap splits it, each
// code's width that of its CID. Word spacing applies to the one-byte code
// 32 only.
Measure measureComposite(std::string_view token, const fontMetrics& fm, const TextSpacing& ts) {
  const std::string bytes = rawStringBytes(token);
  if (bytes.empty()) return {};
  const double th = effectiveTh(ts.Th);
  const double s = spacingScale(ts.Scale);
  const double size = scaledFontSize(ts.Size, ts.Scale);
  Measure r{true, 0, 0};
  for (std::size_t i = 0; i < bytes.size();) {
    const CMap::Code c = fm.cmap->Next(bytes, i);
    i += c.Len;
    const std::optional<uint32_t> cid = fm.cmap->CIDOf(c);
    r.Advance += (cid ? fm.widthOf(*cid) : fm.widthOf(0)) / 1000 * size + s * ts.Tc;
    r.Extra += s * ts.Tc;
    if (c.Len == 1 && c.Value == 0x20) {
      r.Advance += s * ts.Tw;
      r.Extra += s * ts.Tw;
    }
  }
  r.Advance *= th;
  r.Extra *= th;
  return r;
}

}  // namespace

Measure measureStringToken(std::string_view token, std::string_view font, const FontEncodings* encodings,
                           const FontMetricsMap* metrics, const TextSpacing& ts) {
  if (metrics == nullptr) return {};
  auto mit = metrics->find(font);
  if (mit == metrics->end()) return {};
  const fontMetrics& fm = mit->second;
  if (fm.cmap) return measureComposite(token, fm, ts);
  if (fm.widths.empty() && !fm.byteWidths) return {};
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

namespace {

// Calls onString(token) for each string of a TJ array's body and
// onNumber(value) for each number that parses.
template <class S, class N>
void walkTJArray(std::string_view in, S&& onString, N&& onNumber) {
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = in[i];
    if (c == '(') {
      const std::size_t j = literalStringEnd(in, i);
      onString(in.substr(i, j - i));
      i = j;
    } else if (c == '<') {
      const std::size_t close = in.find('>', i + 1);
      const std::size_t j = close == std::string_view::npos ? n : close + 1;
      onString(in.substr(i, j - i));
      i = j;
    } else if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
      std::size_t j = i + 1;
      while (j < n && ((in[j] >= '0' && in[j] <= '9') || in[j] == '.')) ++j;
      if (auto v = base::ParseFloat(in.substr(i, j - i))) onNumber(*v);
      i = j;
    } else {
      ++i;
    }
  }
}

// The measured (or estimated) advance and extra of one string.
Measure measurePiece(std::string_view piece, const std::string& text, std::string_view font,
                     const FontEncodings* encodings, const FontMetricsMap* metrics, const TextSpacing& ts) {
  Measure m = measureStringToken(piece, font, encodings, metrics, ts);
  if (!m.Measured) {
    // Measured stays false: the caller knows the advance is an estimate.
    m.Advance = estimateTextAdvanceSpaced(text, ts);
    m.Extra = spacingExtra(text, ts);
  }
  return m;
}

// A string drawn wholly left of the start of the one shown before it: the
// array places its glyphs right to left (as writers of Arabic and Hebrew do
// glyph by glyph), in reading order.
bool drawnBefore(double start, double end, double prevStart, double em) {
  return start < prevStart && end <= prevStart + kWordGapEm * em;
}

// The text of an array drawn right to left, in visual order (left to right
// on the page, as separately shown strings are joined), with word spaces by
// the gaps between neighbours. Lead and Extent give the leftmost glyph's
// start and the glyphs' width.
void placeRightToLeft(ShownArray& r, std::string_view in, std::string_view font, const FontEncodings* encodings,
                      const FontMetricsMap* metrics, const TextSpacing& ts) {
  struct placed {
    double start, end;
    std::string text;
  };
  std::vector<placed> pieces;
  double at = 0;
  walkTJArray(
      in,
      [&](std::string_view piece) {
        std::string text = decodeString(piece, font, encodings);
        const Measure m = measurePiece(piece, text, font, encodings, metrics, ts);
        if (!text.empty()) pieces.push_back({at, at + m.Advance, std::move(text)});
        at += m.Advance;
      },
      [&](double v) { at -= v / 1000 * scaledFontSize(ts.Size, ts.Scale) * ts.Th; });
  if (pieces.empty()) return;
  std::stable_sort(pieces.begin(), pieces.end(), [](const placed& a, const placed& b) { return a.start < b.start; });
  const double em = scaledFontSize(ts.Size, ts.Scale) * effectiveTh(ts.Th);
  r.Text.clear();
  double end = pieces[0].end;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const std::string& t = pieces[k].text;
    if (k > 0 && pieces[k].start - end > kWordGapEm * em && r.Text.back() != ' ' && t.front() != ' ') r.Text += ' ';
    r.Text += t;
    end = std::max(end, pieces[k].end);
  }
  r.Lead = pieces[0].start;
  r.Extent = end - pieces[0].start;
}

}  // namespace

ShownArray decodeTJArrayWithSpacing(std::string_view token, std::string_view font, const FontEncodings* encodings,
                                    const FontMetricsMap* metrics, const TextSpacing& ts) {
  ShownArray r;
  if (token.size() < 2 || token[0] != '[') return r;
  const std::string_view in = token.substr(1, token.size() - 2);
  const double em = scaledFontSize(ts.Size, ts.Scale) * effectiveTh(ts.Th);
  double gapEm = 0;     // the adjustments since the last string, in ems
  double pending = 0;   // the same in page units, after some text
  bool shown = false;   // a string with text came before
  double prevStart = 0;  // where that string began
  bool backwards = false;
  walkTJArray(
      in,
      [&](std::string_view piece) {
        std::string text = decodeString(piece, font, encodings);
        const double start = r.Advance;
        const Measure m = measurePiece(piece, text, font, encodings, metrics, ts);
        r.Advance += m.Advance;
        r.Extra += m.Extra;
        if (text.empty()) {
          // A string of nothing but unmapped codes moves like an adjustment.
          if (shown) pending += m.Advance;
          return;
        }
        if (!m.Measured) r.Estimated = true;
        if (!shown) {
          r.Lead = start;
          shown = true;
        } else if (drawnBefore(start, r.Advance, prevStart, em)) {
          backwards = true;
        }
        prevStart = start;
        // Consecutive numbers open one gap together.
        const double gap = gapEm;
        const double gapUnits = pending;
        gapEm = 0;
        pending = 0;
        if (gap <= -kAccentBackEm && appendUnderAccent(r.Text, text)) return;
        if (gapUnits != 0 && !r.Text.empty()) {
          r.Gaps.push_back(
              {static_cast<uint32_t>(r.Text.size()), static_cast<float>(gapUnits), static_cast<float>(start)});
        }
        r.Text += text;
      },
      [&](double v) {
        const double adj = -(v / 1000) * scaledFontSize(ts.Size, ts.Scale) * ts.Th;
        r.Advance += adj;
        r.Extra += adj;
        if (!shown) r.Lead = r.Advance;
        gapEm -= v / 1000 * effectiveTh(ts.Th);
        if (shown) pending += adj;
      });
  r.Trailing = pending;
  if (backwards) {
    placeRightToLeft(r, in, font, encodings, metrics, ts);
    r.Gaps.clear();
    r.Trailing = 0;
  }
  r.Move = r.Advance;
  if (r.Advance < 0) r.Advance = 0;
  return r;
}

}  // namespace folivant::pdf
