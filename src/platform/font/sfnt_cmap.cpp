/*
 * Turns the raw bytes of a cmap or post table into plain containers. ReadCmapSubtable finds the
 * encoding record, cuts the table at its offset and hands the rest to the function for that
 * subtable format; these walk their code ranges and feed code and glyph pairs to a shared reader
 * object, which filters them and counts the work. ReadPostGlyphNames works alone, joining glyph
 * indices to the built-in Macintosh names or to strings stored in the table. Damage shortens the
 * result instead of raising an error.
 */
#include "platform/font/sfnt_cmap.h"

#include "platform/font/sfnt_reader.h"

namespace folivant::platform::font {

namespace {

// Subtracts instead of adding at and n, so a huge offset from the file cannot wrap around and
// pass. In 12 bytes, at 10 with n 4 fails because only 2 bytes remain.
bool fits(std::string_view d, std::size_t at, std::size_t n) { return at <= d.size() && n <= d.size() - at; }

// Codes visited in one subtable, mapped or not: a damaged table may
// declare ranges of millions of codes that all map nothing.
struct reader {
  std::map<uint32_t, uint16_t>& out;
  std::size_t visited = 0;
  bool more() const { return visited < kMaxCmapEntries; }
  // The visit is counted before the glyph is looked at, so codes that map nothing still use up the
  // limit. Since emplace does not overwrite, the first mapping of a code stays when ranges
  // overlap.
  void put(uint32_t code, uint32_t glyph) {
    ++visited;
    if (glyph != 0 && glyph <= 0xFFFF) out.emplace(code, static_cast<uint16_t>(glyph));
  }
};

void readFormat0(std::string_view s, reader& out) {
  if (!fits(s, 6, 256)) return;
  for (uint32_t c = 0; c < 256; ++c) out.put(c, static_cast<uint8_t>(s[6 + c]));
}

void readFormat4(std::string_view s, reader& out) {
  if (!fits(s, 0, 14)) return;
  const std::size_t segs = ReadU16(s, 6) / 2;
  // Four parallel arrays of 2-byte values, with 2 bytes of padding after the first. For 2 segments
  // they start at 14, 20, 24 and 28.
  const std::size_t ends = 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs, ranges = deltas + 2 * segs;
  if (!fits(s, ranges, 2 * segs)) return;
  for (std::size_t i = 0; i < segs && out.more(); ++i) {
    const uint32_t end = ReadU16(s, ends + 2 * i), start = ReadU16(s, starts + 2 * i);
    const uint16_t delta = ReadU16(s, deltas + 2 * i), range = ReadU16(s, ranges + 2 * i);
    // c is wider than 16 bits, so the loop still ends when end is 0xFFFF. That code itself is
    // skipped, since the format uses it for the closing segment.
    for (uint32_t c = start; c <= end && c != 0xFFFF && out.more(); ++c) {
      uint32_t g = 0;
      if (range == 0) {
        // The sum wraps at 16 bits, which lets delta act as a negative number: code 0x41 with
        // delta 0xFFE3 gives glyph 36.
        g = (c + delta) & 0xFFFF;
      } else {
        // A non-zero range is a byte distance counted from its own slot in the ranges array. With
        // 2 segments, i 1 and range 2, the slot is at 30, so start is read at 32 and start + 3 at
        // 38.
        const std::size_t at = ranges + 2 * i + range + 2 * (c - start);
        if (!fits(s, at, 2)) break;
        g = ReadU16(s, at);
        // Glyph 0 means unmapped and must stay 0; adding delta would turn it into a real glyph.
        if (g != 0) g = (g + delta) & 0xFFFF;
      }
      out.put(c, g);
    }
  }
}

void readFormat6(std::string_view s, reader& out) {
  if (!fits(s, 0, 10)) return;
  const uint32_t first = ReadU16(s, 6), count = ReadU16(s, 8);
  for (uint32_t i = 0; i < count && fits(s, 10 + 2 * i, 2); ++i) out.put(first + i, ReadU16(s, 10 + 2 * i));
}

void readFormat12(std::string_view s, reader& out) {
  if (!fits(s, 0, 16)) return;
  const uint32_t groups = ReadU32(s, 12);
  for (uint32_t i = 0; i < groups && fits(s, 16 + 12 * std::size_t{i}, 12) && out.more(); ++i) {
    const std::size_t at = 16 + 12 * std::size_t{i};
    const uint32_t start = ReadU32(s, at), end = ReadU32(s, at + 4), glyph = ReadU32(s, at + 8);
    if (end < start || end > 0x10FFFF) continue;
    // A group maps consecutive codes to consecutive glyphs: start 0x1F600, end 0x1F602 and glyph
    // 500 give 500, 501 and 502.
    for (uint32_t c = start; c <= end && out.more(); ++c) out.put(c, glyph + (c - start));
  }
}

// The 258 glyph names of the standard Macintosh order ("post" version 1,
// and the indices below 258 of version 2).
constexpr const char* kMacGlyphNames[258] = {
    ".notdef", ".null", "nonmarkingreturn", "space", "exclam", "quotedbl", "numbersign", "dollar", "percent",
    "ampersand", "quotesingle", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less",
    "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright",
    "asciicircum", "underscore", "grave", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde",
    "Adieresis", "Aring", "Ccedilla", "Eacute", "Ntilde", "Odieresis", "Udieresis", "aacute", "agrave",
    "acircumflex", "adieresis", "atilde", "aring", "ccedilla", "eacute", "egrave", "ecircumflex", "edieresis",
    "iacute", "igrave", "icircumflex", "idieresis", "ntilde", "oacute", "ograve", "ocircumflex", "odieresis",
    "otilde", "uacute", "ugrave", "ucircumflex", "udieresis", "dagger", "degree", "cent", "sterling", "section",
    "bullet", "paragraph", "germandbls", "registered", "copyright", "trademark", "acute", "dieresis", "notequal",
    "AE", "Oslash", "infinity", "plusminus", "lessequal", "greaterequal", "yen", "mu", "partialdiff", "summation",
    "product", "pi", "integral", "ordfeminine", "ordmasculine", "Omega", "ae", "oslash", "questiondown",
    "exclamdown", "logicalnot", "radical", "florin", "approxequal", "Delta", "guillemotleft", "guillemotright",
    "ellipsis", "nonbreakingspace", "Agrave", "Atilde", "Otilde", "OE", "oe", "endash", "emdash", "quotedblleft",
    "quotedblright", "quoteleft", "quoteright", "divide", "lozenge", "ydieresis", "Ydieresis", "fraction",
    "currency", "guilsinglleft", "guilsinglright", "fi", "fl", "daggerdbl", "periodcentered", "quotesinglbase",
    "quotedblbase", "perthousand", "Acircumflex", "Ecircumflex", "Aacute", "Edieresis", "Egrave", "Iacute",
    "Icircumflex", "Idieresis", "Igrave", "Oacute", "Ocircumflex", "apple", "Ograve", "Uacute", "Ucircumflex",
    "Ugrave", "dotlessi", "circumflex", "tilde", "macron", "breve", "dotaccent", "ring", "cedilla", "hungarumlaut",
    "ogonek", "caron", "Lslash", "lslash", "Scaron", "scaron", "Zcaron", "zcaron", "brokenbar", "Eth", "eth",
    "Yacute", "yacute", "Thorn", "thorn", "minus", "multiply", "onesuperior", "twosuperior", "threesuperior",
    "onehalf", "onequarter", "threequarters", "franc", "Gbreve", "gbreve", "Idotaccent", "Scedilla", "scedilla",
    "Cacute", "cacute", "Ccaron", "ccaron", "dcroat"};

}  // namespace

std::optional<std::map<uint32_t, uint16_t>> ReadCmapSubtable(std::string_view cmap, uint16_t platform,
                                                             uint16_t encoding) {
  if (!fits(cmap, 0, 4)) return std::nullopt;
  const uint16_t n = ReadU16(cmap, 2);
  for (std::size_t i = 0; i < n && fits(cmap, 4 + 8 * i, 8); ++i) {
    if (ReadU16(cmap, 4 + 8 * i) != platform || ReadU16(cmap, 6 + 8 * i) != encoding) continue;
    std::map<uint32_t, uint16_t> out;
    const uint32_t offset = ReadU32(cmap, 8 + 8 * i);
    // The record exists, so from here the answer is a map, empty if the subtable is damaged or of
    // another format; no later record is tried.
    if (!fits(cmap, offset, 2)) return out;
    // s runs to the end of the whole table, not to the subtable's own length, which the format
    // functions do not consult.
    const std::string_view s = cmap.substr(offset);
    reader r{out, 0};
    switch (ReadU16(s, 0)) {
      case 0: readFormat0(s, r); break;
      case 4: readFormat4(s, r); break;
      case 6: readFormat6(s, r); break;
      case 12: readFormat12(s, r); break;
      default: break;
    }
    return out;
  }
  return std::nullopt;
}

std::vector<std::string> ReadPostGlyphNames(std::string_view post, uint16_t numGlyphs) {
  std::vector<std::string> out;
  if (!fits(post, 0, 32)) return out;
  const uint32_t version = ReadU32(post, 0);
  if (version == 0x00010000) {
    for (uint16_t g = 0; g < numGlyphs && g < 258; ++g) out.emplace_back(kMacGlyphNames[g]);
    return out;
  }
  if (version != 0x00020000 || !fits(post, 32, 2)) return out;
  const uint16_t n = ReadU16(post, 32);
  if (!fits(post, 34, 2 * std::size_t{n})) return out;
  // The Pascal strings after the index array, in order.
  std::vector<std::string_view> names;
  for (std::size_t at = 34 + 2 * std::size_t{n}; at < post.size();) {
    const auto len = static_cast<uint8_t>(post[at]);
    if (!fits(post, at + 1, len)) break;
    names.push_back(post.substr(at + 1, len));
    at += 1 + std::size_t{len};
  }
  for (uint16_t g = 0; g < n && g < numGlyphs; ++g) {
    const uint16_t idx = ReadU16(post, 34 + 2 * std::size_t{g});
    if (idx < 258) {
      out.emplace_back(kMacGlyphNames[idx]);
    } else if (idx - 258u < names.size()) {
      // Stored names are numbered from 258, so index 260 picks names[2].
      out.emplace_back(names[idx - 258u]);
    } else {
      // An empty name keeps the place, so that a position in the result still equals the glyph
      // index.
      out.emplace_back();
    }
  }
  return out;
}

}  // namespace folivant::platform::font
