// The standard 14 fonts: their widths, for fonts that name one and give no
// /Widths, and the built-in encodings of Symbol and ZapfDingbats.
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "base/utf8.h"
#include "pdf/content/encodings.h"
#include "pdf/content/metrics.h"
#include "pdf/content/resources_p.h"
#include "platform/font/type1_reader.h"

namespace folivant::pdf {

namespace {

// latinWidth searches these rows by bisection, so the included table must stay sorted by font and
// then by cp.
struct standard14Width {
  uint8_t font;
  char32_t cp;
  uint16_t width;
};
// A cp of 0 marks a code without a character: standard14BuiltinEncoding skips it, yet its width
// still counts in namedEncodingTable.
struct standard14Code {
  uint8_t font;
  uint8_t code;
  char32_t cp;
  uint16_t width;
};

#include "pdf/content/standard14_metrics.inc"

// These numbers must agree with the font column of the included tables and with kAliases. The
// fonts below 12 go by character, these two by their own codes.
constexpr int kSymbol = 12, kZapfDingbats = 13;

// Names writers give the standard fonts (and their common metric twins),
// lower-cased without "-", ",", "PS" and "MT": "Arial,Bold" and
// "Arial-BoldMT" are both "arialbold".
struct alias {
  std::string_view key;
  int font;
};
// Twins share a number and so the same widths: "arial" and "helvetica" are both 0. Keys must be
// written just as aliasKey produces them, or they never match.
constexpr alias kAliases[] = {
    {"helvetica", 0},        {"helveticabold", 1},        {"helveticaoblique", 2},   {"helveticaboldoblique", 3},
    {"helveticaitalic", 2},  {"helveticabolditalic", 3},  {"arial", 0},              {"arialbold", 1},
    {"arialitalic", 2},      {"arialbolditalic", 3},      {"timesroman", 4},         {"timesbold", 5},
    {"timesitalic", 6},      {"timesbolditalic", 7},      {"timesnewroman", 4},      {"timesnewromanbold", 5},
    {"timesnewromanitalic", 6}, {"timesnewromanbolditalic", 7}, {"times", 4},         {"courier", 8},
    {"courierbold", 9},      {"courieroblique", 10},      {"courierboldoblique", 11}, {"courieritalic", 10},
    {"courierbolditalic", 11}, {"couriernew", 8},         {"couriernewbold", 9},     {"couriernewitalic", 10},
    {"couriernewbolditalic", 11}, {"symbol", kSymbol},   {"zapfdingbats", kZapfDingbats},
};

// Splits the name at "-" and ",", trims each part and joins the parts in lower case without
// spaces. "TimesNewRomanPS-BoldMT" gives "TimesNewRoman" and "Bold", hence "timesnewromanbold".
std::string aliasKey(std::string_view name) {
  std::string out;
  std::size_t start = 0;
  // The last part sets start to name.size() + 1, which ends the loop; "<=" lets an empty part
  // after a final separator pass harmlessly.
  while (start <= name.size()) {
    std::size_t stop = name.find_first_of("-,", start);
    if (stop == std::string_view::npos) stop = name.size();
    std::string_view part = name.substr(start, stop - start);
    // Repeats until nothing more comes off, since the suffixes can be stacked in either order. The
    // match is case-sensitive and so must run before lower-casing.
    for (bool cut = true; cut;) {
      cut = false;
      for (std::string_view suffix : {"MT", "PS"}) {
        // A part that is nothing but a suffix is kept, so trimming never empties a part.
        if (part.size() > suffix.size() && part.ends_with(suffix)) {
          part.remove_suffix(suffix.size());
          cut = true;
        }
      }
    }
    for (char c : part) {
      if (c != ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    start = stop + 1;
  }
  return out;
}

// Finds the first row not below (font, cp) and accepts it only on an exact match, as lower_bound
// otherwise lands on the next character or the next font. A character the font lacks gives
// nullopt, which latinTable keeps apart from a width of 0.
std::optional<uint16_t> latinWidth(int font, char32_t cp) {
  const auto key = standard14Width{static_cast<uint8_t>(font), cp, 0};
  const auto less = [](const standard14Width& a, const standard14Width& b) {
    return a.font != b.font ? a.font < b.font : a.cp < b.cp;
  };
  auto it = std::lower_bound(std::begin(kStandard14Widths), std::end(kStandard14Widths), key, less);
  if (it == std::end(kStandard14Widths) || it->font != font || it->cp != cp) return std::nullopt;
  return it->width;
}

}  // namespace

// Matches the whole normalised name, not a prefix: "Arial,BoldItalic" gives 3, while
// "Helvetica-Light" is not listed and gives nullopt.
std::optional<int> standard14Font(std::string_view baseFont) {
  // A subset tag ("ABCDEF+") is never on a standard font, but costs nothing.
  if (const std::size_t plus = baseFont.find('+'); plus != std::string_view::npos && plus <= 6) {
    baseFont.remove_prefix(plus + 1);
  }
  const std::string key = aliasKey(baseFont);
  for (const alias& a : kAliases) {
    if (a.key == key) return a.font;
  }
  return std::nullopt;
}

// Text fonts take the standard encoding, Symbol and ZapfDingbats their own table. codeLen is set
// to 1 only once the map holds something, so an encoding that could not be filled is not marked as
// having one-byte codes.
fontEncoding standard14BuiltinEncoding(int font) {
  fontEncoding enc;
  if (font != kSymbol && font != kZapfDingbats) {
    populateBaseEncoding(enc, "StandardEncoding");
    if (!enc.m.empty()) enc.codeLen = 1;
    return enc;
  }
  for (const standard14Code& c : kStandard14Builtin) {
    if (c.font != font || c.cp == 0) continue;
    std::string text;
    base::AppendRune(text, c.cp);
    enc.m.insert_or_assign(c.code, std::move(text));
  }
  if (!enc.m.empty()) enc.codeLen = 1;
  return enc;
}

namespace {

using byteTable = std::array<double, 256>;

// The widths of a standard font's codes when the character of each code is
// `charOf(code)` (0: none).
template <class F>
std::shared_ptr<const byteTable> latinTable(int font, F&& charOf) {
  // Codes without a character or a known width stay 0. If not one width is found the result is
  // null, so that a table of zeros is not taken for real metrics.
  auto t = std::make_shared<byteTable>();
  t->fill(0);
  bool any = false;
  for (uint32_t code = 0; code < 256; ++code) {
    if (const char32_t cp = charOf(code); cp != 0) {
      if (auto w = latinWidth(font, cp)) {
        (*t)[code] = *w;
        any = true;
      }
    }
  }
  return any ? t : nullptr;
}

// The first character of a text; ligatures by their own character.
char32_t charOfText(const std::string& text) {
  // Without the two ligature cases the width of a plain "f" would be used for the whole glyph, as
  // only the first character is looked up.
  if (text.empty()) return 0;
  if (text == "fi") return 0xFB01;
  if (text == "fl") return 0xFB02;
  return base::DecodeRune(text, 0).rune;
}

// Tables for the encodings a font names (or none), built once per font and
// name: every page of a file names them again.
std::shared_ptr<const byteTable> namedEncodingTable(int font, std::string_view encoding) {
  static std::mutex mu;
  // Allocated once and never freed, so the cache stays usable while other statics are destroyed at
  // exit. Entries are never removed, and null results are kept as well.
  static auto* cache = new std::map<std::pair<int, std::string>, std::shared_ptr<const byteTable>>;
  const std::pair<int, std::string> key{font, std::string(encoding)};
  {
    std::lock_guard lock(mu);
    // The lock is released before the table is built, so slow work does not hold up other threads.
    // Two threads may then build the same table; try_emplace below keeps the first, and both
    // return that one.
    if (auto it = cache->find(key); it != cache->end()) return it->second;
  }
  std::shared_ptr<const byteTable> t;
  // The glyphs are chosen by code here, so the encoding's name has no effect on the widths.
  if (font == kSymbol || font == kZapfDingbats) {
    auto b = std::make_shared<byteTable>();
    b->fill(0);
    for (const standard14Code& c : kStandard14Builtin) {
      if (c.font == font) (*b)[c.code] = c.width;
    }
    t = b;
  } else if (encoding == "WinAnsiEncoding" || encoding == "MacRomanEncoding") {
    fontEncoding enc;
    populateBaseEncoding(enc, encoding);
    t = latinTable(font, [&](uint32_t code) {
      auto it = enc.m.find(code);
      return it == enc.m.end() ? char32_t{0} : charOfText(it->second);
    });
  } else {
    // No encoding, or one read as the standard encoding.
    const auto& names = platform::font::StandardEncodingNames();
    t = latinTable(font, [&](uint32_t code) {
      if (names[code] == nullptr || names[code][0] == '\0') return char32_t{0};
      auto text = glyphNameToText(names[code]);
      return text ? charOfText(*text) : char32_t{0};
    });
  }
  std::lock_guard lock(mu);
  return cache->try_emplace(key, t).first->second;
}

}  // namespace

// Works out widths from BaseFont and Encoding alone; nullopt means the font is not a standard one
// or no width was found. Tables for a named or absent encoding are shared through the cache, while
// one with Differences belongs to a single font and is built on each call.
std::optional<fontMetrics> standard14Metrics(const ObjectReader& doc, const Value& font) {
  auto base = internal::entryOfKind(doc, font, "BaseFont", Value::Kind::Name);
  if (!base) return std::nullopt;
  const std::optional<int> index = standard14Font(base->AsText());
  if (!index) return std::nullopt;
  fontMetrics fm;
  fm.codeLen = 1;
  auto encoding = internal::entry(doc, font, "Encoding");
  // Symbol and ZapfDingbats take this branch even when Encoding is a dictionary, because their
  // widths are stored by code.
  if (*index == kSymbol || *index == kZapfDingbats || !encoding || encoding->kind() == Value::Kind::Name) {
    fm.byteWidths = namedEncodingTable(*index, encoding && encoding->kind() == Value::Kind::Name
                                                   ? encoding->AsText()
                                                   : std::string_view());
  } else {
    // Differences: the character of each code by the font's own encoding.
    fontEncoding enc = simpleFontEncoding(doc, font);
    // An encoding that yields no characters falls back to the table used for fonts without one.
    if (enc.m.empty()) {
      fm.byteWidths = namedEncodingTable(*index, "");
    } else {
      fm.byteWidths = latinTable(*index, [&](uint32_t code) {
        auto it = enc.m.find(code);
        return it == enc.m.end() ? char32_t{0} : charOfText(it->second);
      });
    }
  }
  if (!fm.byteWidths) return std::nullopt;
  return fm;
}

}  // namespace folivant::pdf
