// The encoding an embedded font program carries itself, for simple fonts
// whose dictionary gives none (TeX's math fonts, symbol fonts).
#include <initializer_list>
#include <set>

#include "base/utf8.h"
#include "pdf/content/encodings.h"
#include "pdf/content/metrics.h"
#include "pdf/content/resources_p.h"
#include "platform/font/cff_reader.h"
#include "platform/font/sfnt_cmap.h"
#include "platform/font/sfnt_reader.h"
#include "platform/font/type1_reader.h"

namespace folivant::pdf {

using internal::entryOfKind;
using internal::kMaxProgramBytes;
using K = Value::Kind;

namespace {

void addName(fontEncoding& enc, uint32_t code, std::string_view name) {
  if (auto text = glyphNameToText(name)) enc.m.insert_or_assign(code, std::move(*text));
}

void fromType1(fontEncoding& enc, std::string_view program) {
  auto font = platform::font::Type1Font::Read(program);
  if (!font) return;
  for (const auto& [code, name] : font->BuiltinEncoding()) addName(enc, code, name);
}

void fromCFF(fontEncoding& enc, std::string_view program) {
  auto cff = platform::font::parseCFF(program);
  if (!cff || cff->isCID) return;
  if (cff->encoding) {
    for (const auto& [code, glyph] : *cff->encoding) {
      if (code < 256 && glyph < cff->names.size()) addName(enc, code, cff->names[glyph]);
    }
    return;
  }
  // No encoding of its own: the standard encoding, for the glyphs it has.
  const std::set<std::string_view> names(cff->names.begin(), cff->names.end());
  const auto& standard = platform::font::StandardEncodingNames();
  for (uint32_t code = 0; code < 256; ++code) {
    if (names.contains(standard[code])) addName(enc, code, standard[code]);
  }
}

void fromTrueType(fontEncoding& enc, std::string_view program) {
  auto coll = platform::font::SfntCollection::Parse(program);
  if (!coll) return;
  auto face = coll->OpenFace(0);
  if (!face) return;
  auto cmap = face->Table("cmap");
  if (!cmap) return;
  // A symbolic font places its codes at 0xF000 + code (or at the code);
  // a Macintosh subtable maps the codes directly.
  std::map<uint32_t, uint16_t> codeGlyph;
  if (auto symbol = platform::font::ReadCmapSubtable(*cmap, 3, 0)) {
    for (uint32_t code = 0; code < 256; ++code) {
      for (uint32_t at : {0xF000 + code, code, 0xF100 + code, 0xF200 + code}) {
        if (auto it = symbol->find(at); it != symbol->end()) {
          codeGlyph.emplace(code, it->second);
          break;
        }
      }
    }
  } else if (auto mac = platform::font::ReadCmapSubtable(*cmap, 1, 0)) {
    for (const auto& [code, glyph] : *mac) {
      if (code < 256) codeGlyph.emplace(code, glyph);
    }
  }
  if (codeGlyph.empty()) return;
  // Glyph -> character through a Unicode subtable (lowest code point wins),
  // else through the glyph names.
  std::map<uint16_t, char32_t> glyphChar;
  for (auto [pid, eid] : std::initializer_list<std::pair<uint16_t, uint16_t>>{{3, 10}, {3, 1}, {0, 4}, {0, 3}}) {
    if (auto uni = platform::font::ReadCmapSubtable(*cmap, pid, eid)) {
      for (const auto& [cp, glyph] : *uni) glyphChar.emplace(glyph, static_cast<char32_t>(cp));
      break;
    }
  }
  std::vector<std::string> names;
  if (glyphChar.empty()) {
    if (auto post = face->Table("post")) names = platform::font::ReadPostGlyphNames(*post, 0xFFFF);
  }
  for (const auto& [code, glyph] : codeGlyph) {
    if (auto it = glyphChar.find(glyph); it != glyphChar.end()) {
      std::string text;
      base::AppendRune(text, it->second);
      enc.m.insert_or_assign(code, std::move(text));
    } else if (glyph < names.size()) {
      addName(enc, code, names[glyph]);
    }
  }
}

}  // namespace

fontEncoding builtinFontEncoding(const ObjectReader& doc, const Value& font) {
  fontEncoding enc;
  auto descriptor = entryOfKind(doc, font, "FontDescriptor", K::Dictionary);
  const bool embedded = descriptor && (descriptor->Find("FontFile") != nullptr ||
                                       descriptor->Find("FontFile2") != nullptr ||
                                       descriptor->Find("FontFile3") != nullptr);
  if (!embedded) {
    // A standard font drawn from the reader's own copy: its own encoding
    // (Symbol's and ZapfDingbats' signs, the Latin fonts' standard one),
    // not Latin-1.
    if (auto base = entryOfKind(doc, font, "BaseFont", K::Name)) {
      if (const std::optional<int> std14 = standard14Font(base->AsText())) return standard14BuiltinEncoding(*std14);
    }
    return enc;
  }
  // The first program key present decides, as for the import of the font.
  for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
    const Value* program = descriptor->Find(key);
    if (program == nullptr) continue;
    auto data = doc.StreamData(*program, kMaxProgramBytes);
    if (!data) break;
    const std::string_view k(key);
    if (k == "FontFile") {
      fromType1(enc, *data);
    } else if (k == "FontFile2") {
      fromTrueType(enc, *data);
    } else if (auto stream = doc.Resolve(*program); stream && stream->kind() == K::Dictionary) {
      const Value* subtype = stream->Find("Subtype");
      if (subtype != nullptr && subtype->kind() == K::Name && subtype->AsText() == "Type1C") fromCFF(enc, *data);
    }
    break;
  }
  if (enc.m.empty()) return {};
  enc.codeLen = 1;
  return enc;
}

}  // namespace folivant::pdf
