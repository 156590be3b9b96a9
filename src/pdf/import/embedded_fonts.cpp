#include "pdf/import/embedded_fonts.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

#include "base/bytes.h"
#include "base/fmt.h"
#include "pdf/content/document_reader.h"
#include "pdf/import/embedded_truetype.h"
#include "pdf/import/text_blocks.h"

namespace folivant::pdf {

namespace {

using platform::pdf::Document;
using K = Value::Kind;

// The descriptor keys searched in this order; the first one present wins,
// even when its stream turns out unusable.
struct programKey {
  const char* key;
  const char* mimeType;
  const char* kind;  // "" takes the stream's Subtype
};
constexpr programKey kProgramKeys[] = {
    {"FontFile", "font/otf", "Type1"},
    {"FontFile2", "font/ttf", nullptr},
    {"FontFile3", "font/otf", ""},
};

// `v` dereferenced when it is (or leads to) a dictionary.
std::optional<Value> dictOf(const Document& pdf, const Value* v) {
  if (v == nullptr) return std::nullopt;
  Value r = pdf.Resolve(*v);
  if (r.kind() != K::Dictionary) return std::nullopt;
  return r;
}

// `v` when it is a dictionary, else the dictionary it refers to, kept in
// `holder`; null when there is none. Spares copying dictionaries held inline.
const Value* dictIn(const Document& pdf, const Value* v, std::optional<Value>& holder) {
  if (v == nullptr) return nullptr;
  if (v->kind() == K::Dictionary) return v;
  if (v->kind() != K::Reference) return nullptr;
  holder = pdf.Resolve(*v);
  return holder->kind() == K::Dictionary ? &*holder : nullptr;
}

std::string nameOf(const Document& pdf, const Value* v) {
  if (v == nullptr) return "";
  Value r = pdf.Resolve(*v);
  return r.kind() == K::Name ? r.AsText() : "";
}

// The PostScript name a font reference stores: BaseFont without one leading
// slash, else the resource name.
std::string postScriptName(const Document& pdf, const Value& font, const std::string& resourceName) {
  std::string name = nameOf(pdf, font.Find("BaseFont"));
  if (name.starts_with('/')) name.erase(0, 1);
  return name.empty() ? resourceName : name;
}

}  // namespace

namespace {

std::optional<std::pair<int, int>> objectOf(const Value* v) {
  if (v == nullptr || v->kind() != K::Reference) return std::nullopt;
  return std::pair{v->AsRef().Num, v->AsRef().Gen};
}

double numberIn(const Document& pdf, const Value& dict, std::string_view key) {
  const Value* v = dict.Find(key);
  if (v == nullptr) return 0;
  Value r = pdf.Resolve(*v);
  if (r.kind() == K::Integer) return static_cast<double>(r.AsInteger());
  if (r.kind() == K::Real) return std::isfinite(r.AsReal()) ? r.AsReal() : 0;
  return 0;
}

// What the font dictionary, its descendant and its descriptor say about a
// TrueType program.
trueTypeFontInfo trueTypeInfo(const Document& pdf, const DocumentObjectReader& reader, const Value& font,
                              const std::optional<Value>& descendant, const Value& descriptor) {
  trueTypeFontInfo info;
  info.baseFont = nameOf(pdf, font.Find("BaseFont"));
  info.composite = descendant.has_value();
  info.encoding = fontEncodingForPDF(reader, font);
  info.widths = metricsForPDF(reader, font);
  if (descendant) {
    if (const Value* map = descendant->Find("CIDToGIDMap")) {
      if (auto stream = pdf.StreamOf(*map)) {
        info.cidToGidIdentity = false;
        if (auto data = pdf.DecodeStream(stream->first, kMaxEmbeddedFontBytes)) {
          for (size_t i = 0; i + 1 < data->size(); i += 2) {
            const auto g = static_cast<uint16_t>(static_cast<uint8_t>((*data)[i]) << 8 |
                                                 static_cast<uint8_t>((*data)[i + 1]));
            if (g != 0) info.cidToGid.emplace(static_cast<uint32_t>(i / 2), g);
          }
        }
      }
    }
  }
  // Flags no int holds read as none, as a missing entry does.
  info.flags = base::FloatToInt<int>(numberIn(pdf, descriptor, "Flags")).value_or(0);
  info.fontWeight = numberIn(pdf, descriptor, "FontWeight");
  info.italicAngle = numberIn(pdf, descriptor, "ItalicAngle");
  info.ascent = numberIn(pdf, descriptor, "Ascent");
  info.descent = numberIn(pdf, descriptor, "Descent");
  info.capHeight = numberIn(pdf, descriptor, "CapHeight");
  info.avgWidth = numberIn(pdf, descriptor, "AvgWidth");
  return info;
}

// A form without resources draws with the fonts of the level that uses it.
constexpr size_t kInheritFonts = static_cast<size_t>(-1);
// An XObject that is no form (an image) has no fonts.
constexpr size_t kNotAForm = static_cast<size_t>(-2);

// One font dictionary imported: its family and style, or none after a
// warning (or silently, for fonts without a descriptor).
// The family a font's BaseFont names: without a subset tag ("ABCDEF+")
// and the style after a comma or hyphen.
std::string familyOfBaseFont(std::string name) {
  if (const size_t plus = name.find('+'); plus == 6) name.erase(0, plus + 1);
  if (const size_t cut = name.find_first_of(",-"); cut != std::string::npos && cut > 0) name.resize(cut);
  return name;
}

// One warning per kind and family of fonts that use a substitute: the first
// one met is named, later ones of its kind and family counted in its warning.
void warnSubstitute(const Document& pdf, const Value& font, const std::string& name, PDFImportReport& report,
                    int pageNumber, EmbeddedFontCache& cache) {
  const std::string kind = nameOf(pdf, font.Find("Subtype"));
  const std::string family = familyOfBaseFont(nameOf(pdf, font.Find("BaseFont")));
  const std::string first =
      base::Sprintf("page %d: font %s has no usable embedded program and will use a substitute", pageNumber, name);
  auto [it, added] = cache.substitutes.try_emplace(kind + "|" + family, report.Warnings.size(), 0);
  if (added) {
    report.Warnings.push_back(first);
    return;
  }
  auto& [at, more] = it->second;
  if (at >= report.Warnings.size()) return;
  ++more;
  const std::string kindName = kind == "Type3" ? "Type 3" : kind.empty() ? std::string("other") : kind;
  std::string& w = report.Warnings[at];
  w.resize(std::min(w.size(), w.find(" (as do ")));
  w += base::Sprintf(" (as do %d more %s %s%s)", more, kindName, more == 1 ? "font" : "fonts",
                     family.empty() ? std::string() : " of family " + family);
}

// The key under which a program's conversion for a font dictionary is
// kept: the program's object and a digest of everything the conversion
// reads besides the program. None for a program held in no object.
std::optional<std::string> convertedProgramKey(std::optional<std::pair<int, int>> program, std::string_view key,
                                               const fontEncoding& encoding, const fontMetrics& widths,
                                               const trueTypeFontInfo* tt) {
  if (!program) return std::nullopt;
  std::string in;
  const auto put = [&](double v) { in.append(reinterpret_cast<const char*>(&v), sizeof v); };
  const auto text = [&](std::string_view t) {
    put(static_cast<double>(t.size()));
    in += t;
  };
  text(key);
  put(encoding.codeLen);
  put(static_cast<double>(encoding.direct));
  for (uint32_t code : sortedEncodingCodes(encoding)) {
    put(code);
    text(encoding.m.at(code));
  }
  in += '|';
  for (const auto& [code, name] : std::map<uint32_t, std::string>(encoding.names.begin(), encoding.names.end())) {
    put(code);
    text(name);
  }
  in += '|';
  text(encoding.baseFont);
  // The composite parts are shared tables: their addresses name them (the
  // cache entry holds them).
  put(static_cast<double>(reinterpret_cast<uintptr_t>(encoding.cmap.get())));
  put(static_cast<double>(reinterpret_cast<uintptr_t>(encoding.cidTexts.get())));
  put(widths.codeLen);
  put(widths.defaultWidth);
  for (const auto& [code, w] : std::map<uint32_t, double>(widths.widths.begin(), widths.widths.end())) {
    put(code);
    put(w);
  }
  in += '|';
  if (widths.byteWidths) {
    for (double w : *widths.byteWidths) put(w);
  }
  put(static_cast<double>(reinterpret_cast<uintptr_t>(widths.cmap.get())));
  if (tt != nullptr) {
    text(tt->baseFont);
    put(tt->composite);
    put(tt->cidToGidIdentity);
    for (const auto& [cid, gid] : tt->cidToGid) put(cid), put(gid);
    for (double v : {static_cast<double>(tt->flags), tt->fontWeight, tt->italicAngle, tt->ascent, tt->descent,
                     tt->capHeight, tt->avgWidth}) {
      put(v);
    }
  }
  const auto digest = base::Sha256(in);
  return base::Sprintf("%d %d ", program->first, program->second) +
         base::HexEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::optional<importedEmbeddedFont> importFont(const Document& pdf, const DocumentObjectReader& reader,
                                               const Value& font, const std::string& name, document::Document& doc,
                                               PDFImportReport& report, int pageNumber, EmbeddedFontCache& cache) {
  // A composite font keeps its descriptor on its first descendant.
  std::optional<Value> holder;
  if (const Value* d = font.Find("DescendantFonts")) {
    Value arr = pdf.Resolve(*d);
    if (arr.kind() == K::Array && !arr.Items().empty()) holder = dictOf(pdf, &arr.Items().front());
  }
  const Value& h = holder ? *holder : font;
  auto descriptor = dictOf(pdf, h.Find("FontDescriptor"));
  if (!descriptor) return std::nullopt;  // the standard 14 and most Type 3 fonts

  const programKey* entry = nullptr;
  const Value* program = nullptr;
  for (const programKey& k : kProgramKeys) {
    if ((program = descriptor->Find(k.key)) != nullptr) {
      entry = &k;
      break;
    }
  }
  if (entry == nullptr || pdf.Resolve(*program).IsNull()) {
    warnSubstitute(pdf, font, name, report, pageNumber, cache);
    return std::nullopt;
  }
  // What the conversion reads of this dictionary, and whether the program
  // was converted for a dictionary that says the same.
  const std::string kind = entry->kind == nullptr ? std::string() : *entry->kind != '\0' ? std::string(entry->kind) : "";
  std::optional<fontEncoding> encoding;
  std::optional<fontMetrics> metrics;
  std::optional<trueTypeFontInfo> ttInfo;
  if (entry->kind != nullptr) {
    encoding = fontEncodingForPDF(reader, font);
    metrics = metricsForPDF(reader, font);
  } else {
    ttInfo = trueTypeInfo(pdf, reader, font, holder, *descriptor);
  }
  const std::optional<std::string> programKey = convertedProgramKey(
      objectOf(program), entry->key, ttInfo ? ttInfo->encoding : *encoding, ttInfo ? ttInfo->widths : *metrics,
      ttInfo ? &*ttInfo : nullptr);
  if (programKey) {
    if (auto known = cache.programs.find(*programKey); known != cache.programs.end()) {
      const std::string ps = postScriptName(pdf, font, name);
      const std::string style = FontStyleFromName(ps);
      doc.fonts.insert_or_assign(known->second.family,
                                 document::FontRef{known->second.family, ps, style, known->second.assetID});
      return importedEmbeddedFont{known->second.family, style};
    }
  }
  auto stream = pdf.StreamOf(*program);
  base::Result<std::string> data = stream ? pdf.DecodeStream(stream->first, kMaxEmbeddedFontBytes)
                                          : base::Result<std::string>(base::Errorf("not a stream"));
  if (!data && base::As<platform::pdf::StreamLimitExceeded>(data.error()) != nullptr) {
    report.Warnings.push_back(
        base::Sprintf("page %d: embedded font %s exceeds the 32 MiB import limit", pageNumber, name));
    return std::nullopt;
  }
  if (!data || data->empty()) {
    report.Warnings.push_back(base::Sprintf("page %d: embedded font %s could not be decoded", pageNumber, name));
    return std::nullopt;
  }

  std::string bytes = std::move(*data);
  std::string mimeType = entry->mimeType;
  if (entry->kind != nullptr) {
    const std::string programKind = !kind.empty() ? kind : nameOf(pdf, stream->second.Find("Subtype"));
    // Encoding and widths belong to the top-level font, not the descendant.
    auto converted = browserFontProgramForPDF(bytes, programKind, *encoding, *metrics);
    if (!converted) {
      report.Warnings.push_back(base::Sprintf("page %d: embedded font %s (%s) could not be converted: %v",
                                              pageNumber, name, programKind, converted.error()));
      return std::nullopt;
    }
    bytes = std::move(converted->data);
    mimeType = std::move(converted->mimeType);
  } else {
    auto completed = completeEmbeddedTrueType(bytes, *ttInfo);
    if (!completed) {
      report.Warnings.push_back(base::Sprintf("page %d: embedded font %s (%s) could not be converted: %v",
                                              pageNumber, name, "TrueType", completed.error()));
      return std::nullopt;
    }
    bytes = std::move(*completed);
  }

  const auto digest = base::Sha256(bytes);
  const std::string_view d(reinterpret_cast<const char*>(digest.data()), digest.size());
  const std::string id = "font-" + base::HexEncode(d.substr(0, 16));
  const std::string family = "FolivantPDF-" + base::HexEncode(d.substr(0, 8));
  if (!doc.assets.contains(id)) {
    document::Asset a;
    a.id = id;
    a.name = family;
    a.type = std::string(document::kAssetFont);
    a.mime_type = mimeType;
    a.embedded = std::move(bytes);
    doc.assets.emplace(id, std::move(a));
  }
  const std::string ps = postScriptName(pdf, font, name);
  const std::string style = FontStyleFromName(ps);
  doc.fonts.insert_or_assign(family, document::FontRef{family, ps, style, id});
  if (programKey) {
    const fontEncoding& e = ttInfo ? ttInfo->encoding : *encoding;
    const fontMetrics& m = ttInfo ? ttInfo->widths : *metrics;
    cache.programs.insert_or_assign(*programKey,
                                    EmbeddedFontCache::convertedProgram{id, family, {e.cmap, e.cidTexts, m.cmap}});
  }
  return importedEmbeddedFont{family, style};
}

struct walker {
  const Document& pdf;
  const DocumentObjectReader reader;
  document::Document& doc;
  PDFImportReport& report;
  int pageNumber;
  EmbeddedFontCache& cache;

  // The scope of a resource dictionary known by `key`, made when new.
  size_t scopeFor(std::optional<std::pair<int, int>> key) {
    if (key) {
      if (auto it = cache.scopeByObject.find(*key); it != cache.scopeByObject.end()) return it->second;
    }
    cache.scopes.emplace_back();
    const size_t idx = cache.scopes.size() - 1;
    if (key) cache.scopeByObject.emplace(*key, idx);
    return idx;
  }

  // Breadth first from `root` (whose dictionary is `rootResources` when the
  // scope keeps none), so that each dictionary is first met at its
  // shallowest depth and its map is read once. A dictionary walked before
  // at this depth or above has nothing new to give; met higher up (from
  // another page), its forms may now reach further, so it is walked again.
  void walk(size_t root, const Value* rootResources, int depth) {
    std::deque<std::pair<size_t, int>> queue{{root, depth}};
    while (!queue.empty()) {
      const auto [idx, d] = queue.front();
      queue.pop_front();
      const int seen = cache.scopes[idx].depth;
      if (seen >= 0 && seen <= d) continue;
      cache.scopes[idx].depth = d;
      // Held by the scope on the heap, so the scopes may grow meanwhile.
      const Value* resources = cache.scopes[idx].resources ? cache.scopes[idx].resources.get()
                               : idx == root                ? rootResources
                                                            : nullptr;
      if (resources == nullptr) continue;
      if (seen < 0) importFonts(idx, *resources);

      // A damaged XObject table ends this level after its fonts.
      std::optional<Value> holder;
      const Value* xobjects = dictIn(pdf, resources->Find("XObject"), holder);
      if (xobjects == nullptr) continue;
      for (const auto& [xname, value] : xobjects->Entries()) {
        const size_t child = formScope(value);
        if (child == kNotAForm) continue;
        if (child == kInheritFonts) {
          cache.scopes[idx].forms[xname] = kInheritFonts;
          continue;
        }
        if (d + 1 > kMaxEmbeddedFontFormDepth) continue;
        cache.scopes[idx].forms[xname] = child;
        const int childSeen = cache.scopes[child].depth;
        if (childSeen < 0 || childSeen > d + 1) queue.emplace_back(child, d + 1);
      }
    }
  }

  void importFonts(size_t idx, const Value& resources) {
    std::optional<Value> holder;
    const Value* fontDict = dictIn(pdf, resources.Find("Font"), holder);
    if (fontDict == nullptr) return;
    for (const auto& [name, value] : fontDict->Entries()) {
      const auto key = objectOf(&value);
      std::optional<importedEmbeddedFont> f;
      if (auto it = key ? cache.fontByObject.find(*key) : cache.fontByObject.end(); it != cache.fontByObject.end()) {
        f = it->second;
      } else {
        std::optional<Value> fontHolder;
        const Value* font = dictIn(pdf, &value, fontHolder);
        if (font == nullptr) continue;
        f = importFont(pdf, reader, *font, name, doc, report, pageNumber, cache);
        if (key) cache.fontByObject.emplace(*key, f);
      }
      if (f) cache.scopes[idx].fonts[name] = std::move(*f);
    }
  }

  // The scope of the form `value` names (read once per import: kept by
  // object), kInheritFonts where it has no resources, kNotAForm where it is
  // no form.
  size_t formScope(const Value& value) {
    const auto formKey = objectOf(&value);
    if (formKey) {
      if (auto it = cache.formByObject.find(*formKey); it != cache.formByObject.end()) return it->second;
    }
    const size_t child = readFormScope(value);
    if (formKey) cache.formByObject.emplace(*formKey, child);
    return child;
  }

  size_t readFormScope(const Value& value) {
    auto form = pdf.StreamOf(value);
    if (!form || nameOf(pdf, form->second.Find("Subtype")) != "Form") return kNotAForm;
    auto resEntry = form->second.Entries().find("Resources");
    if (resEntry == form->second.Entries().end()) return kInheritFonts;
    std::optional<Value> holder;
    const Value* formResources = dictIn(pdf, &resEntry->second, holder);
    if (formResources == nullptr) return kInheritFonts;
    // Resources kept inline in the form are known by the form.
    auto key = objectOf(&resEntry->second);
    if (!key) key = std::pair{-1 - form->first.Num, form->first.Gen};
    const size_t child = scopeFor(key);
    if (!cache.scopes[child].resources) {
      cache.scopes[child].resources =
          std::make_shared<const Value>(holder ? std::move(*holder) : std::move(resEntry->second));
    }
    return child;
  }
};

const importedEmbeddedFont* findIn(const EmbeddedFontCache& cache, size_t idx, std::string_view name, int depth) {
  const EmbeddedFontCache::scope& s = cache.scopes[idx];
  if (auto it = s.fonts.find(std::string(name)); it != s.fonts.end()) return &it->second;
  for (size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.', dot + 1)) {
    auto form = s.forms.find(std::string(name.substr(0, dot)));
    if (form == s.forms.end()) continue;
    const std::string_view rest = name.substr(dot + 1);
    if (form->second == kInheritFonts) {
      if (auto it = s.fonts.find(std::string(rest)); it != s.fonts.end()) return &it->second;
    } else if (depth < kMaxEmbeddedFontFormDepth) {
      if (const importedEmbeddedFont* f = findIn(cache, form->second, rest, depth + 1)) return f;
    }
  }
  return nullptr;
}

}  // namespace

EmbeddedFontTable::EmbeddedFontTable(std::map<std::string, importedEmbeddedFont> fonts) {
  auto cache = std::make_shared<EmbeddedFontCache>();
  cache->scopes.emplace_back().fonts = std::move(fonts);
  cache_ = std::move(cache);
}

EmbeddedFontTable::EmbeddedFontTable(std::shared_ptr<const EmbeddedFontCache> cache, size_t root)
    : cache_(std::move(cache)), root_(root) {}

const importedEmbeddedFont* EmbeddedFontTable::Find(std::string_view qualifiedName) const {
  if (!cache_ || root_ >= cache_->scopes.size()) return nullptr;
  return findIn(*cache_, root_, qualifiedName, 0);
}

std::map<std::string, importedEmbeddedFont> EmbeddedFontTable::Names() const {
  std::map<std::string, importedEmbeddedFont> out;
  if (!cache_ || root_ >= cache_->scopes.size()) return out;
  // Breadth first, so each dictionary is listed under its shortest path.
  std::set<size_t> seen{root_};
  std::vector<std::pair<size_t, std::string>> level{{root_, ""}};
  for (int depth = 0; !level.empty() && depth <= kMaxEmbeddedFontFormDepth; ++depth) {
    std::vector<std::pair<size_t, std::string>> next;
    for (const auto& [idx, prefix] : level) {
      const EmbeddedFontCache::scope& s = cache_->scopes[idx];
      for (const auto& [n, f] : s.fonts) out.emplace(prefix + n, f);
      for (const auto& [x, child] : s.forms) {
        if (child == kInheritFonts) {
          for (const auto& [n, f] : s.fonts) out.emplace(prefix + x + "." + n, f);
        } else if (seen.insert(child).second) {
          next.emplace_back(child, prefix + x + ".");
        }
      }
    }
    level = std::move(next);
  }
  return out;
}

size_t extractEmbeddedFontsFromResources(const Document& pdf, const Value& resources, document::Document& doc,
                                         PDFImportReport& report, int pageNumber, EmbeddedFontCache& cache,
                                         int depth) {
  walker w{pdf, DocumentObjectReader(pdf, cache.toUnicode.get()), doc, report, pageNumber, cache};
  const auto key = objectOf(&resources);
  const size_t idx = w.scopeFor(key);
  std::optional<Value> holder;
  const Value* dict = dictIn(pdf, &resources, holder);
  // A dictionary known by object is kept for walks from elsewhere; the
  // page's own (merged) one is only used now.
  if (key && dict != nullptr && !cache.scopes[idx].resources) {
    cache.scopes[idx].resources = std::make_shared<const Value>(holder ? std::move(*holder) : *dict);
    dict = cache.scopes[idx].resources.get();
  }
  w.walk(idx, dict, depth);
  return idx;
}

EmbeddedFontTable extractEmbeddedFonts(const Document& pdf, const platform::pdf::PageAttributes* attrs,
                                       document::Document& doc, PDFImportReport& report, int pageNumber,
                                       const std::shared_ptr<EmbeddedFontCache>& cache) {
  if (attrs == nullptr || attrs->Resources.IsNull()) return {};
  const size_t root = extractEmbeddedFontsFromResources(pdf, attrs->Resources, doc, report, pageNumber, *cache, 0);
  return EmbeddedFontTable(cache, root);
}

fontEncoding fontEncodingForPDF(const ObjectReader& reader, const Value& font) {
  fontEncoding enc = toUnicodeEncoding(reader, font, toUnicodeReader::program);
  // The converters walk the codes one by one.
  enc.expandRanges();
  if (enc.m.empty()) enc = simpleFontEncoding(reader, font);
  if (enc.m.empty()) {
    enc.codeLen = 0;
    enc.m.clear();
  }
  enc.names.clear();
  if (auto names = differencesGlyphNames(reader, font)) {
    for (auto& [code, n] : *names) enc.names.emplace(code, std::move(n));
  }
  if (enc.codeLen == 0 && !enc.names.empty()) enc.codeLen = 1;
  return enc;
}

fontMetrics metricsForPDF(const ObjectReader& reader, const Value& font) {
  std::string subtype;
  if (const Value* s = font.Find("Subtype")) {
    if (auto r = reader.Resolve(*s); r && r->kind() == K::Name) subtype = r->AsText();
  }
  if (subtype == "Type0") return compositeFontMetrics(reader, font);
  if (auto m = simpleFontMetrics(reader, font)) return *m;
  fontMetrics none;
  none.codeLen = 0;
  none.defaultWidth = 1000;
  return none;
}

std::vector<uint32_t> sortedEncodingCodes(const fontEncoding& encoding) {
  std::vector<uint32_t> codes;
  codes.reserve(encoding.m.size());
  for (const auto& [code, text] : encoding.m) codes.push_back(code);
  std::sort(codes.begin(), codes.end());
  return codes;
}

}  // namespace folivant::pdf
