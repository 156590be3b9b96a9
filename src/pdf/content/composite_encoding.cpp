// Type0 (composite) fonts: the CMap of their Encoding and what their CIDs
// stand for when no ToUnicode map says it.
#include <initializer_list>

#include "base/utf8.h"
#include "pdf/content/encodings.h"
#include "pdf/content/resources_p.h"
#include "platform/font/cff_reader.h"
#include "platform/font/sfnt_cmap.h"
#include "platform/font/sfnt_reader.h"

namespace folivant::pdf {

using internal::entry;
using internal::entryOfKind;
using internal::kMaxProgramBytes;
using internal::resolved;
using K = Value::Kind;

namespace {

std::optional<Value> descendantFont(const ObjectReader& doc, const Value& font) {
  auto descendants = entryOfKind(doc, font, "DescendantFonts", K::Array);
  if (!descendants || descendants->Items().empty()) return std::nullopt;
  auto cid = resolved(doc, descendants->Items()[0]);
  if (!cid || cid->kind() != K::Dictionary) return std::nullopt;
  return cid;
}

std::string stringEntry(const ObjectReader& doc, const Value& dict, std::string_view key) {
  auto v = entry(doc, dict, key);
  if (!v || (v->kind() != K::String && v->kind() != K::Name)) return {};
  return std::string(v->AsText());
}

// An embedded CMap stream, building on the CMap its UseCMap entry names or
// embeds (depth-limited).
std::shared_ptr<const CMap> embeddedCMap(const ObjectReader& doc, const Value& ref, int depth) {
  if (depth > kMaxCMapUseDepth) return nullptr;
  auto data = doc.StreamData(ref, kMaxCMapBytes);
  if (!data) return nullptr;
  std::shared_ptr<const CMap> cm = CMap::Parse(*data, depth);
  auto dict = resolved(doc, ref);
  if (dict && dict->kind() == K::Dictionary) {
    if (const Value* use = dict->Find("UseCMap")) {
      std::shared_ptr<const CMap> parent;
      if (use->kind() == K::Name) {
        parent = PredefinedCMap(use->AsText());
      } else {
        parent = embeddedCMap(doc, *use, depth + 1);
      }
      cm = CMap::WithParent(std::move(cm), std::move(parent));
    }
  }
  return cm;
}

std::shared_ptr<CIDTexts> fromNames(const std::vector<std::string>& byGlyph,
                                    const std::vector<uint16_t>* cidOfGlyph) {
  auto t = std::make_shared<CIDTexts>();
  for (std::size_t g = 0; g < byGlyph.size(); ++g) {
    auto text = glyphNameToText(byGlyph[g]);
    if (!text) continue;
    const uint32_t cid = cidOfGlyph != nullptr ? (*cidOfGlyph)[g] : static_cast<uint32_t>(g);
    const std::u32string chars = base::DecodeUTF8(*text);
    if (chars.size() == 1) {
      if (cid >= t->Chars.size()) t->Chars.resize(cid + 1, 0);
      t->Chars[cid] = chars[0];
    } else {
      t->Texts.insert_or_assign(cid, std::move(*text));
    }
  }
  if (t->Chars.empty() && t->Texts.empty()) return nullptr;
  return t;
}

// A CFF program's texts by CID: a CID-keyed program of a known collection
// gives that collection's table; a name-keyed one its glyph names (glyph
// index = CID).
std::shared_ptr<const CIDTexts> fromCFF(std::string_view program) {
  auto cff = platform::font::parseCFF(program);
  if (!cff) return nullptr;
  if (cff->isCID) return CollectionTexts(cff->registry, cff->ordering);
  return fromNames(cff->names, nullptr);
}

// Characters a font's cmap may list beside the one a glyph is: the CJK
// radicals (a radical's glyph is often the ideograph's), the compatibility
// ideographs and forms, and the private use areas. A search finds the
// ideograph, never these.
bool secondaryCodePoint(uint32_t cp) {
  return (cp >= 0x2E80 && cp <= 0x2FDF) ||    // CJK radicals supplement, Kangxi radicals
         (cp >= 0xE000 && cp <= 0xF8FF) ||    // private use
         (cp >= 0xF900 && cp <= 0xFAFF) ||    // CJK compatibility ideographs
         (cp >= 0xFE30 && cp <= 0xFE4F) ||    // CJK compatibility forms (vertical punctuation)
         (cp >= 0x2F800 && cp <= 0x2FA1F) ||  // CJK compatibility ideographs supplement
         cp >= 0xF0000;                       // supplementary private use
}

// A TrueType program's texts by CID: through CIDToGIDMap (identity unless a
// stream gives it) to the glyph, and from the glyph back to the character
// its Unicode subtable gives it: where several do, the lowest that is not a
// radical, compatibility form or private-use character.
std::shared_ptr<const CIDTexts> fromTrueType(const ObjectReader& doc, const Value& cidFont, std::string_view program) {
  auto coll = platform::font::SfntCollection::Parse(program);
  if (!coll) return nullptr;
  auto face = coll->OpenFace(0);
  if (!face) return nullptr;
  auto cmap = face->Table("cmap");
  if (!cmap) return nullptr;
  std::vector<char32_t> byGlyph;
  for (auto [pid, eid] : std::initializer_list<std::pair<uint16_t, uint16_t>>{{3, 10}, {3, 1}, {0, 4}, {0, 3}}) {
    auto uni = platform::font::ReadCmapSubtable(*cmap, pid, eid);
    if (!uni) continue;
    for (const auto& [cp, glyph] : *uni) {
      if (glyph == 0) continue;
      if (glyph >= byGlyph.size()) byGlyph.resize(glyph + 1u, 0);
      if (byGlyph[glyph] == 0 || (secondaryCodePoint(byGlyph[glyph]) && !secondaryCodePoint(cp))) {
        byGlyph[glyph] = static_cast<char32_t>(cp);
      }
    }
    break;
  }
  if (byGlyph.empty()) return nullptr;
  auto t = std::make_shared<CIDTexts>();
  const Value* map = cidFont.Find("CIDToGIDMap");
  auto mapValue = map != nullptr ? resolved(doc, *map) : std::nullopt;
  if (map != nullptr && mapValue && mapValue->kind() != K::Name) {
    auto data = doc.StreamData(*map, 2 * kMaxCIDs);
    if (!data) return nullptr;
    t->Chars.resize(data->size() / 2, 0);
    for (std::size_t cid = 0; cid < t->Chars.size(); ++cid) {
      const auto gid = static_cast<std::size_t>(static_cast<uint8_t>((*data)[2 * cid]) << 8 |
                                                static_cast<uint8_t>((*data)[2 * cid + 1]));
      if (gid < byGlyph.size()) t->Chars[cid] = byGlyph[gid];
    }
  } else {
    t->Chars = std::move(byGlyph);
  }
  return t;
}

std::shared_ptr<const CIDTexts> fromProgram(const ObjectReader& doc, const Value& cidFont) {
  auto descriptor = entryOfKind(doc, cidFont, "FontDescriptor", K::Dictionary);
  if (!descriptor) return nullptr;
  if (const Value* p = descriptor->Find("FontFile3")) {
    auto data = doc.StreamData(*p, kMaxProgramBytes);
    if (!data) return nullptr;
    // An OpenType program wraps its outlines in a font with a cmap: its
    // Unicode subtable reads the glyphs, as a TrueType program's does.
    if (data->starts_with("OTTO") || data->starts_with(std::string_view("\0\1\0\0", 4))) {
      return fromTrueType(doc, cidFont, *data);
    }
    return fromCFF(*data);
  }
  if (const Value* p = descriptor->Find("FontFile2")) {
    auto data = doc.StreamData(*p, kMaxProgramBytes);
    return data ? fromTrueType(doc, cidFont, *data) : nullptr;
  }
  return nullptr;
}

// Whether the characters given glyphs are "!" and those after it, each in
// turn, at least three: codes a writer handed out from 0x21 as glyphs came.
bool numberedInOrderOfUse(const std::vector<char32_t>& chars) {
  constexpr char32_t kFirst = 0x21;
  constexpr size_t kLeast = 3;
  size_t n = 0;
  for (size_t cid = 0; cid < chars.size(); ++cid) {
    if (chars[cid] == 0) continue;
    if (chars[cid] != kFirst + n) return false;
    ++n;
  }
  return n >= kLeast;
}

// The texts of a font whose codes are the characters themselves: a
// CIDFontType2 of the Identity ordering whose CIDToGIDMap stream maps the
// codes to its glyphs, over a program with no Unicode cmap left (writers
// that subset TrueType fonts drop it). Taken so only where every code the
// map gives a glyph is a character (at most two control codes, which full
// fonts map to empty glyphs): a writer numbering its glyphs 1, 2, 3...
// maps control codes, and one numbering them from 0x21 in order of use
// maps !, ", #, $ and on without a gap: such codes are no characters of
// their glyphs either. Null otherwise.
std::shared_ptr<const CIDTexts> fromUnicodeCodes(const ObjectReader& doc, const Value& cidFont) {
  const Value* map = cidFont.Find("CIDToGIDMap");
  if (map == nullptr) return nullptr;
  auto mapValue = resolved(doc, *map);
  if (!mapValue || mapValue->kind() == K::Name) return nullptr;
  auto data = doc.StreamData(*map, 2 * kMaxCIDs);
  if (!data) return nullptr;
  auto t = std::make_shared<CIDTexts>();
  int controls = 0;
  bool any = false;
  for (std::size_t cid = 0; 2 * cid + 1 < data->size(); ++cid) {
    if ((*data)[2 * cid] == 0 && (*data)[2 * cid + 1] == 0) continue;
    const auto c = static_cast<char32_t>(cid);
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      if (++controls > 2) return nullptr;
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) return nullptr;
    if (cid >= t->Chars.size()) t->Chars.resize(cid + 1, 0);
    t->Chars[cid] = c;
    any = true;
  }
  if (!any || numberedInOrderOfUse(t->Chars)) return nullptr;
  return t;
}

}  // namespace

std::shared_ptr<const CMap> compositeFontCMap(const ObjectReader& doc, const Value& font) {
  const Value* enc = font.Find("Encoding");
  if (enc == nullptr) return nullptr;
  if (enc->kind() == K::Name) return PredefinedCMap(enc->AsText());
  auto v = resolved(doc, *enc);
  if (!v) return nullptr;
  if (v->kind() == K::Name) return PredefinedCMap(v->AsText());
  return embeddedCMap(doc, *enc, 0);
}

fontEncoding compositeFontEncoding(const ObjectReader& doc, const Value& font, fontEncoding enc) {
  enc.cmap = compositeFontCMap(doc, font);
  if (auto base = entryOfKind(doc, font, "BaseFont", K::Name)) enc.baseFont = std::string(base->AsText());
  auto cidFont = descendantFont(doc, font);
  // The collection the CIDs belong to: the CIDFont's, else the CMap's.
  std::string registry, ordering;
  if (cidFont) {
    if (auto info = entryOfKind(doc, *cidFont, "CIDSystemInfo", K::Dictionary)) {
      registry = stringEntry(doc, *info, "Registry");
      ordering = stringEntry(doc, *info, "Ordering");
    }
  }
  if ((ordering.empty() || ordering == "Identity") && enc.cmap) {
    registry = enc.cmap->Registry;
    ordering = enc.cmap->Ordering;
  }
  enc.cidTexts = CollectionTexts(registry, ordering);
  if (!enc.toUnicodeCollection.empty() && (!enc.cidTexts || ordering != enc.toUnicodeCollection)) {
    if (auto inherited = CollectionTexts("Adobe", enc.toUnicodeCollection)) enc.cidTexts = std::move(inherited);
  }
  // Only without a ToUnicode map is the program read: its glyphs' names or
  // collection fill in the text.
  if (!enc.cidTexts && enc.mapsNothing() && cidFont) enc.cidTexts = fromProgram(doc, *cidFont);
  if (!enc.cidTexts && enc.mapsNothing() && cidFont && ordering == "Identity") {
    enc.cidTexts = fromUnicodeCodes(doc, *cidFont);
  }
  enc.codeLen = enc.cmap ? enc.cmap->MaxCodeLen() : std::max(enc.codeLen, 2);
  enc.undecodable = enc.mapsNothing() && !enc.cidTexts;
  return enc;
}

}  // namespace folivant::pdf
