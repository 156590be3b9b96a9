// The encodings of a resource dictionary's fonts, read through an
// ObjectReader: ToUnicode first, the simple-font Encoding (or the embedded
// program's own) for the codes it leaves out.
#include "pdf/content/encodings.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/utf8.h"
#include "pdf/content/cmap.h"
#include "pdf/content/resources_p.h"
#include "pdf/content/strings.h"

namespace folivant::pdf {

using internal::entry;
using internal::entryOfKind;
using internal::resolved;
using K = Value::Kind;

namespace {

// Whether `enc` maps every code the font gives a width (from FirstChar to
// LastChar): then the embedded program need not be read for the others.
bool coversWidths(const ObjectReader& doc, const Value& font, const fontEncoding& enc) {
  if (enc.mapsNothing()) return false;
  auto widths = entryOfKind(doc, font, "Widths", K::Array);
  if (!widths) return false;
  int64_t first = 0;
  if (auto fc = entry(doc, font, "FirstChar")) first = internal::truncated(internal::numberOf(*fc).value_or(0));
  const auto& items = widths->Items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int64_t code = first + static_cast<int64_t>(i);
    if (code < 0 || code > 255) continue;
    auto w = resolved(doc, items[i]);
    if (!w || internal::numberOf(*w).value_or(0) == 0) continue;
    if (!enc.maps(static_cast<uint32_t>(code))) return false;
  }
  return true;
}

struct legacyCodePage {
  std::string_view cmap;      // the predefined CMap that splits and reads its codes
  std::string_view ordering;  // of the Adobe collection that CMap gives CIDs of
};

// The code page whose multi-byte codes a simple TrueType font's strings
// hold: one not embedded, without ToUnicode, declared WinAnsi or without an
// encoding, and named for a Chinese, Japanese or Korean system face (宋体,
// SimHei, 仿宋_GB2312, MS Mincho, Batang...). Writers on those systems put
// the text in the face's code page, whatever the declared encoding says.
// A name in legacy bytes (not UTF-8) is taken for GBK, the common case.
std::optional<legacyCodePage> legacyCJKCodePage(const ObjectReader& doc, const Value& font) {
  auto subtype = entryOfKind(doc, font, "Subtype", K::Name);
  if (!subtype || subtype->AsText() != "TrueType" || font.Find("ToUnicode") != nullptr) return std::nullopt;
  if (auto encoding = entry(doc, font, "Encoding")) {
    if (encoding->kind() != K::Name || encoding->AsText() != "WinAnsiEncoding") return std::nullopt;
  }
  if (auto descriptor = entryOfKind(doc, font, "FontDescriptor", K::Dictionary)) {
    for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
      if (descriptor->Find(key) != nullptr) return std::nullopt;
    }
  }
  auto base = entryOfKind(doc, font, "BaseFont", K::Name);
  if (!base) return std::nullopt;
  std::string name(base->AsText());
  if (const size_t plus = name.find('+'); plus == 6) name.erase(0, plus + 1);
  const std::string lower = base::ToLower(name);
  const auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  static constexpr legacyCodePage kGB{"GBK-EUC-H", "GB1"}, kBig5{"ETen-B5-H", "CNS1"},
      kShiftJIS{"90ms-RKSJ-H", "Japan1"}, kUHC{"KSCms-UHC-H", "Korea1"};
  for (std::string_view n : {"mingliu", "dfkai", "\xe7\xb4\xb0\xe6\x98\x8e\xe9\xab\x94", "\xe6\xa8\x99\xe6\xa5\xb7"}) {
    if (has(n)) return kBig5;  // 細明體, 標楷體
  }
  for (std::string_view n : {"ms-mincho", "ms-gothic", "msmincho", "msgothic", "ms mincho", "ms gothic",
                             "ms-pmincho", "ms-pgothic", "mspmincho", "mspgothic", "meiryo", "\xef\xbc\xad\xef\xbc\xb3"}) {
    if (has(n)) return kShiftJIS;  // ＭＳ
  }
  for (std::string_view n : {"batang", "gulim", "dotum", "gungsuh", "malgun", "\xeb\xb0\x94\xed\x83\x95",
                             "\xea\xb5\xb4\xeb\xa6\xbc", "\xeb\x8f\x8b\xec\x9b\x80"}) {
    if (has(n)) return kUHC;  // 바탕, 굴림, 돋움
  }
  for (std::string_view n : {"simsun", "simhei", "fangsong", "kaiti", "simkai", "simfang", "stsong", "stheiti",
                             "stkaiti", "stfangsong", "yahei", "_gb2312", "\xe5\xae\x8b\xe4\xbd\x93",
                             "\xe9\xbb\x91\xe4\xbd\x93", "\xe4\xbb\xbf\xe5\xae\x8b", "\xe6\xa5\xb7\xe4\xbd\x93"}) {
    if (has(n)) return kGB;  // 宋体, 黑体, 仿宋, 楷体
  }
  const bool legacyBytes = std::any_of(name.begin(), name.end(), [](char c) { return (c & 0x80) != 0; });
  if (legacyBytes && !base::ValidUTF8(name)) return kGB;
  return std::nullopt;
}

// Whether a glyph name is a CID's ("cid16643"): a CID-keyed font's glyph
// re-encoded as a simple font. Its code is no character, so it must not be
// read as Latin-1 (Japanese would read as ASCII punctuation).
bool cidGlyphName(std::string_view name) {
  if (name.size() < 4 || !name.starts_with("cid")) return false;
  return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Codes whose Differences name a CID's glyph and that nothing else maps
// give no text (an empty text in `enc`); true when there is such a code.
bool silenceCIDGlyphCodes(const ObjectReader& doc, const Value& font, fontEncoding& enc) {
  auto names = differencesGlyphNames(doc, font);
  if (!names) return false;
  bool any = false;
  for (const auto& [code, name] : *names) {
    if (cidGlyphName(name) && !enc.maps(code) && enc.m.try_emplace(code).second) any = true;
  }
  return any;
}

// Whether a ToUnicode map maps some code to nothing: a string of such
// codes gives no text on purpose.
bool emptiesSomeCode(const fontEncoding& toUnicode) {
  return std::any_of(toUnicode.m.begin(), toUnicode.m.end(), [](const auto& e) { return e.second.empty(); });
}

std::string baseFontName(const ObjectReader& doc, const Value& font);

// TeX's two text layouts, whose codes a bitmap font (Type 3) names its
// glyphs by: "a" and the code in decimal ("a65" for A). OT1 is Computer
// Modern's own (Greek capitals, the ligatures at 11-15, accents, œ ø Æ Œ Ø
// at 27-31, curly quotes and dashes in ASCII's slots); T1 (Cork) has the
// accents below 13, quotes and dashes at 16-22, the ligatures at 27-31 and
// accented letters above 127. Ligatures read as their letters, as named
// ligatures do; spacing accents as the accents, which compose with the
// letter drawn under them.
enum class texLayout : uint8_t { ot1, t1, symbols };

constexpr std::array<std::u16string_view, 32> kOT1Low = {
    u"\u0393", u"\u0394", u"\u0398", u"\u039B", u"\u039E", u"\u03A0", u"\u03A3", u"\u03A5",
    u"\u03A6", u"\u03A8", u"\u03A9", u"ff",     u"fi",     u"fl",     u"ffi",    u"ffl",
    u"\u0131", u"\u0237", u"`",      u"\u00B4", u"\u02C7", u"\u02D8", u"\u00AF", u"\u02DA",
    u"\u00B8", u"\u00DF", u"\u00E6", u"\u0153", u"\u00F8", u"\u00C6", u"\u0152", u"\u00D8"};
constexpr std::array<std::u16string_view, 32> kT1Low = {
    u"`",      u"\u00B4", u"\u02C6", u"\u02DC", u"\u00A8", u"\u02DD", u"\u02DA", u"\u02C7",
    u"\u02D8", u"\u00AF", u"\u02D9", u"\u00B8", u"\u02DB", u"\u201A", u"\u2039", u"\u203A",
    u"\u201C", u"\u201D", u"\u201E", u"\u00AB", u"\u00BB", u"\u2013", u"\u2014", u"",
    u"",       u"\u0131", u"\u0237", u"ff",     u"fi",     u"fl",     u"ffi",    u"ffl"};
// T1 from 128 to 191 (above, Latin-1 but for Œ, œ, SS and ß).
constexpr std::u16string_view kT1High =
    u"\u0102\u0104\u0106\u010C\u010E\u011A\u0118\u011E\u0139\u013D\u0141\u0143\u0147\u014A\u0150\u0154"
    u"\u0158\u015A\u0160\u015E\u0164\u0162\u0170\u016E\u0178\u0179\u017D\u017B\u0132\u0130\u0111\u00A7"
    u"\u0103\u0105\u0107\u010D\u010F\u011B\u0119\u011F\u013A\u013E\u0142\u0144\u0148\u014B\u0151\u0155"
    u"\u0159\u015B\u0161\u015F\u0165\u0163\u0171\u016F\u00FF\u017A\u017E\u017C\u0133\u00A1\u00BF\u00A3";

std::optional<uint32_t> texNumberedCode(std::string_view name) {
  if (name.size() < 2 || name.size() > 4 || name[0] != 'a') return std::nullopt;
  uint32_t code = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    code = code * 10 + static_cast<uint32_t>(c - '0');
  }
  if (code > 255) return std::nullopt;
  return code;
}

// The layout a numbered font's codes are in. Codes above 127 exist only in
// T1; a ligature at 11-15 (which any English paragraph has) only in OT1,
// and so do dashes and curly quotes in ASCII's slots, where T1 has braces
// and a backslash. Without either sign the font is taken for T1, the
// layout LaTeX documents choose for accented text. A font of fewer than
// three small letters is no text font (a bullet, a maths symbol): its
// codes from 128 to 191 are read as nothing.
texLayout texLayoutOf(const std::map<uint32_t, std::string>& names) {
  bool ot1 = false, high = false;
  int letters = 0;
  for (const auto& [code, name] : names) {
    const auto numbered = texNumberedCode(name);
    if (!numbered) continue;
    if (*numbered >= 'a' && *numbered <= 'z') ++letters;
    if (*numbered >= 128) high = true;
    if ((*numbered >= 11 && *numbered <= 15) || *numbered == 0x5C || *numbered == 0x7B || *numbered == 0x7C) {
      ot1 = true;
    }
  }
  if (letters < 3) return texLayout::symbols;
  return ot1 && !high ? texLayout::ot1 : texLayout::t1;
}

// The text of code `code` in `layout`; none where the slot holds no
// character of its own.
std::optional<std::string> texCodeText(uint32_t code, texLayout layout) {
  std::u16string_view units;
  char32_t single = 0;
  if (code < 32 && layout == texLayout::symbols) {
    // Only the ligatures, where either layout may have them.
    if (code >= 11 && code <= 15) units = kOT1Low[code];
    if (code >= 27) units = kT1Low[code];
  } else if (code < 32) {
    units = layout == texLayout::ot1 ? kOT1Low[code] : kT1Low[code];
  } else if (code < 127) {
    single = code == 0x27 ? U'\u2019' : code == 0x60 ? U'\u2018' : static_cast<char32_t>(code);
    if (layout == texLayout::ot1) {
      switch (code) {
        case 0x20: single = 0; break;  // the stroke of ł, no character alone
        case 0x22: single = U'\u201D'; break;
        case 0x3C: single = U'\u00A1'; break;
        case 0x3E: single = U'\u00BF'; break;
        case 0x5C: single = U'\u201C'; break;
        case 0x5E: single = U'\u02C6'; break;
        case 0x5F: single = U'\u02D9'; break;
        case 0x7B: single = U'\u2013'; break;
        case 0x7C: single = U'\u2014'; break;
        case 0x7D: single = U'\u02DD'; break;
        case 0x7E: single = U'\u02DC'; break;
        default: break;
      }
    } else if (code == 0x20) {
      single = U'\u2423';
    }
  } else if (code == 127) {
    if (layout == texLayout::symbols) return std::nullopt;
    single = layout == texLayout::ot1 ? U'\u00A8' : U'-';
  } else if (layout == texLayout::ot1 || (layout == texLayout::symbols && code < 192)) {
    return std::nullopt;
  } else if (code < 192) {
    single = kT1High[code - 128];
  } else {
    single = code == 0xD7 ? U'\u0152' : code == 0xF7 ? U'\u0153' : code == 0xDF ? U'\u1E9E'
           : code == 0xFF ? U'\u00DF' : static_cast<char32_t>(code);
  }
  std::string out;
  if (single != 0) base::AppendRune(out, single);
  for (char16_t u : units) base::AppendRune(out, u);
  if (out.empty()) return std::nullopt;
  return out;
}

// A Type 3 font's codes whose Differences name a glyph nothing else reads:
// the TeX numbered names decoded in the font's layout, and the codes that
// stay without text (whose bytes would read as control characters) noted in
// `enc.lostCodes`.
void decodeType3Names(const ObjectReader& doc, const Value& font, fontEncoding& enc) {
  auto names = differencesGlyphNames(doc, font);
  if (!names) return;
  const texLayout layout = texLayoutOf(*names);
  for (const auto& [code, name] : *names) {
    if (enc.maps(code) || glyphNameToText(name)) continue;
    const auto numbered = texNumberedCode(name);
    std::optional<std::string> text = numbered ? texCodeText(*numbered, layout) : std::nullopt;
    if (text) {
      enc.m.emplace(code, std::move(*text));
    } else if ((!numbered || layout == texLayout::symbols) && (code < 0x20 || (code >= 0x7F && code < 0xA0))) {
      // (A numbered slot of a text font without text is a part of a
      // character: the stroke of ł, T1's compound-word mark, the zero of ‰.)
      enc.lostCodes.set(code);
    }
  }
  if (enc.lostCodes.any()) enc.baseFont = baseFontName(doc, font);
}

std::string baseFontName(const ObjectReader& doc, const Value& font) {
  auto base = entryOfKind(doc, font, "BaseFont", K::Name);
  return base ? std::string(base->AsText()) : std::string();
}

}  // namespace

std::optional<FontEncodings> extractFontEncodingsFromResources(const ObjectReader& doc, const Value& resourcesIn) {
  auto resources = resolved(doc, resourcesIn);
  if (!resources || resources->kind() != K::Dictionary) return std::nullopt;
  auto fonts = entryOfKind(doc, *resources, "Font", K::Dictionary);
  if (!fonts) return std::nullopt;
  FontEncodings out;
  for (const auto& [name, ref] : fonts->Entries()) {
    auto font = resolved(doc, ref);
    if (!font || font->kind() != K::Dictionary) continue;
    fontEncoding enc = toUnicodeEncoding(doc, *font);
    const bool emptiedOnPurpose = emptiesSomeCode(enc);
    enc.emptiesCodes = emptiedOnPurpose;
    const auto subtypeName = entryOfKind(doc, *font, "Subtype", K::Name);
    const bool composite = subtypeName && subtypeName->AsText() == "Type0";
    if (enc.mapsNothing() && composite) {
      // Codes on a predefined Unicode CMap are the characters themselves.
      if (auto cmap = entryOfKind(doc, *font, "Encoding", K::Name)) {
        if (const unicodeCodes form = predefinedUnicodeCMap(cmap->AsText()); form != unicodeCodes::none) {
          enc = fontEncoding{};
          enc.direct = form;
          enc.codeLen = form == unicodeCodes::utf32 ? 4 : form == unicodeCodes::utf8 ? 1 : 2;
          out.insert_or_assign(name, std::move(enc));
          continue;
        }
      }
    }
    if (composite) {
      // Codes as the Encoding's CMap splits them; a font nothing decodes
      // stays in the map, marked, so that its bytes never read as Latin-1.
      enc = compositeFontEncoding(doc, *font, std::move(enc));
      enc.reportEmptyText = !emptiedOnPurpose;
      replaceControlCharacters(enc);
      out.insert_or_assign(name, std::move(enc));
      continue;
    }
    if (!composite && enc.mapsNothing()) {
      if (auto page = legacyCJKCodePage(doc, *font)) {
        auto cmap = PredefinedCMap(page->cmap);
        auto texts = CollectionTexts("Adobe", page->ordering);
        if (cmap && texts) {
          enc = fontEncoding{};
          enc.cmap = std::move(cmap);
          enc.cidTexts = std::move(texts);
          enc.codeLen = enc.cmap->MaxCodeLen();
          // The code pages keep ASCII in their single bytes (the CMaps give
          // those the collection's full-width forms).
          for (uint32_t c = 0x20; c < 0x7F; ++c) enc.m.emplace(c, std::string(1, static_cast<char>(c)));
          replaceControlCharacters(enc);
          out.insert_or_assign(name, std::move(enc));
          continue;
        }
      }
    }
    if (!composite) {
      // A ToUnicode map may cover only some codes (ligatures, say); the
      // font's encoding reads the others.
      fontEncoding byEncoding = simpleFontEncoding(doc, *font);
      if (byEncoding.m.empty() && font->Find("Encoding") == nullptr && !coversWidths(doc, *font, enc)) {
        byEncoding = builtinFontEncoding(doc, *font);
      }
      if (enc.mapsNothing()) {
        enc = std::move(byEncoding);
      } else {
        for (auto& [code, text] : byEncoding.m) {
          if (enc.rangeOf(code) == nullptr) enc.m.try_emplace(code, std::move(text));
        }
      }
      if (subtypeName && subtypeName->AsText() == "Type3") decodeType3Names(doc, *font, enc);
      if (silenceCIDGlyphCodes(doc, *font, enc) && !emptiedOnPurpose) {
        enc.reportEmptyText = true;
        enc.baseFont = baseFontName(doc, *font);
      }
    }
    if (enc.mapsNothing()) {
      // Nothing maps the codes of this simple font: they read as Latin-1.
      // It is kept, by name, so that a string giving no text (control
      // codes only) is reported.
      fontEncoding bare;
      bare.codeLen = 1;
      bare.reportEmptyText = true;
      bare.baseFont = baseFontName(doc, *font);
      out.insert_or_assign(name, std::move(bare));
      continue;
    }
    replaceControlCharacters(enc);
    if (auto subtype = subtypeName) {
      // A simple font reads one byte per code whatever its CMap declares.
      enc.codeLen = subtype->AsText() == "Type0" ? std::max(enc.codeLen, 2) : 1;
    }
    out.insert_or_assign(name, std::move(enc));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

void replaceControlCharacters(fontEncoding& enc) {
  for (auto& [code, text] : enc.m) {
    if (!holdsControlCharacter(text)) continue;
    std::string clean;
    appendControlsReplaced(clean, text);
    text = std::move(clean);
  }
  enc.controlFree = true;
}

std::optional<fontEncoding> ToUnicodeMaps::take(platform::pdf::Ref ref) {
  auto it = maps_.find({ref.Num, ref.Gen});
  if (it == maps_.end()) return std::nullopt;
  std::optional<fontEncoding> map(std::move(it->second));
  maps_.erase(it);
  return map;
}

void ToUnicodeMaps::keep(platform::pdf::Ref ref, fontEncoding map) {
  maps_.insert_or_assign({ref.Num, ref.Gen}, std::move(map));
}

namespace {

size_t codesOf(const fontEncoding& map) { return map.m.size() + map.names.size() + map.ranges.size(); }

}  // namespace

std::optional<fontEncoding> ToUnicodeMaps::recent(platform::pdf::Ref ref) const {
  for (const auto& [key, map] : recent_) {
    if (key == std::pair{ref.Num, ref.Gen}) return map;
  }
  return std::nullopt;
}

void ToUnicodeMaps::remember(platform::pdf::Ref ref, const fontEncoding& map) {
  const size_t codes = codesOf(map);
  if (codes > kRecentToUnicodeCodes) return;
  while (!recent_.empty() && recentCodes_ + codes > kRecentToUnicodeCodes) {
    recentCodes_ -= codesOf(recent_.front().second);
    recent_.pop_front();
  }
  recent_.emplace_back(std::pair{ref.Num, ref.Gen}, map);
  recentCodes_ += codes;
}

namespace {

// Whether the font (or a composite font's descendant) carries a program
// for the import to convert.
bool hasEmbeddedProgram(const ObjectReader& doc, const Value& font) {
  std::optional<Value> descendant;
  if (auto descendants = entryOfKind(doc, font, "DescendantFonts", K::Array); descendants && !descendants->Items().empty()) {
    descendant = resolved(doc, descendants->Items().front());
    if (!descendant || descendant->kind() != K::Dictionary) return false;
  }
  auto descriptor = entryOfKind(doc, descendant ? *descendant : font, "FontDescriptor", K::Dictionary);
  if (!descriptor) return false;
  return descriptor->Find("FontFile") != nullptr || descriptor->Find("FontFile2") != nullptr ||
         descriptor->Find("FontFile3") != nullptr;
}

}  // namespace

fontEncoding toUnicodeEncoding(const ObjectReader& doc, const Value& font, toUnicodeReader by) {
  const Value* ref = font.Find("ToUnicode");
  if (ref == nullptr) return {};
  ToUnicodeMaps* maps = ref->kind() == K::Reference ? doc.toUnicodeMaps() : nullptr;
  std::optional<fontEncoding> map;
  if (maps != nullptr) {
    if (auto kept = maps->take(ref->AsRef())) return std::move(*kept);
    // Another font's stream (several fonts may share one).
    map = maps->recent(ref->AsRef());
  }
  if (!map) {
    auto data = doc.StreamData(*ref, kMaxToUnicodeBytes);
    if (!data) return {};
    map = parseToUnicodeCMap(*data);
    if (maps != nullptr) maps->remember(ref->AsRef(), *map);
  }
  if (maps != nullptr && (by == toUnicodeReader::program || hasEmbeddedProgram(doc, font))) {
    maps->keep(ref->AsRef(), *map);
  }
  return std::move(*map);
}

fontEncoding simpleFontEncoding(const ObjectReader& doc, const Value& font) {
  auto encoding = entry(doc, font, "Encoding");
  if (!encoding) return {};
  fontEncoding enc;
  enc.codeLen = 1;
  std::vector<Value> differences;
  if (encoding->kind() == K::Dictionary) {
    if (auto base = entryOfKind(doc, *encoding, "BaseEncoding", K::Name)) {
      populateBaseEncoding(enc, base->AsText());
    } else {
      enc.m = builtinFontEncoding(doc, font).m;
    }
    if (auto diffs = entryOfKind(doc, *encoding, "Differences", K::Array)) differences = diffs->Items();
  } else if (encoding->kind() == K::Name) {
    populateBaseEncoding(enc, encoding->AsText());
  }
  applyDifferences(doc, enc, differences);
  if (enc.m.empty()) return {};
  return enc;
}

namespace {

// Walks a Differences array with its running code; `onName` sees each name
// at a code from 0 to 255.
template <class F>
void walkDifferences(const ObjectReader& doc, const std::vector<Value>& items, F&& onName) {
  int64_t code = 0;
  for (const Value& item : items) {
    auto v = resolved(doc, item);
    if (!v) continue;
    if (v->kind() == K::Integer) {
      code = v->AsInteger();
    } else if (v->kind() == K::Real) {
      code = internal::truncated(v->AsReal());
    } else if (v->kind() == K::Name) {
      if (code >= 0 && code <= 255) onName(static_cast<uint32_t>(code), v->AsText());
      if (code < INT64_MAX) ++code;
    }
  }
}

}  // namespace

void applyDifferences(const ObjectReader& doc, fontEncoding& enc, const std::vector<Value>& differences) {
  walkDifferences(doc, differences, [&](uint32_t code, const std::string& name) {
    if (auto text = glyphNameToText(name)) {
      enc.m.insert_or_assign(code, std::move(*text));
    } else {
      enc.m.erase(code);
    }
  });
}

std::optional<std::map<uint32_t, std::string>> differencesGlyphNames(const ObjectReader& doc, const Value& font) {
  auto encoding = entryOfKind(doc, font, "Encoding", K::Dictionary);
  if (!encoding) return std::nullopt;
  auto diffs = entryOfKind(doc, *encoding, "Differences", K::Array);
  if (!diffs || diffs->Items().empty()) return std::nullopt;
  std::map<uint32_t, std::string> names;
  walkDifferences(doc, diffs->Items(), [&](uint32_t code, const std::string& name) { names[code] = name; });
  if (names.empty()) return std::nullopt;
  return names;
}

}  // namespace folivant::pdf
