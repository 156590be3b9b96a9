#include "pdf/import/embedded_fonts.h"

#include <algorithm>

#include "base/bytes.h"
#include "pdf/content/document_reader.h"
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

EmbeddedFontTable extractEmbeddedFontsFromResources(const Document& pdf, const Value& resourcesIn,
                                                    document::Document& doc, PDFImportReport& report, int pageNumber,
                                                    std::string_view prefix, int depth) {
  EmbeddedFontTable result;
  if (depth > kMaxEmbeddedFontFormDepth) return result;
  auto resources = dictOf(pdf, &resourcesIn);
  if (!resources) return result;
  const DocumentObjectReader reader(pdf);
  EmbeddedFontTable local;
  const std::string pre(prefix);

  const Value::Dict kNoFonts;
  auto fontDict = dictOf(pdf, resources->Find("Font"));
  for (const auto& [name, value] : fontDict ? fontDict->Entries() : kNoFonts) {
    auto font = dictOf(pdf, &value);
    if (!font) continue;
    // A composite font keeps its descriptor on its first descendant.
    std::optional<Value> holder;
    if (const Value* d = font->Find("DescendantFonts")) {
      Value arr = pdf.Resolve(*d);
      if (arr.kind() == K::Array && !arr.Items().empty()) holder = dictOf(pdf, &arr.Items().front());
    }
    const Value& h = holder ? *holder : *font;
    auto descriptor = dictOf(pdf, h.Find("FontDescriptor"));
    if (!descriptor) continue;  // the standard 14 and most Type 3 fonts

    const programKey* entry = nullptr;
    const Value* program = nullptr;
    for (const programKey& k : kProgramKeys) {
      if ((program = descriptor->Find(k.key)) != nullptr) {
        entry = &k;
        break;
      }
    }
    if (entry == nullptr || pdf.Resolve(*program).IsNull()) {
      report.Warnings.push_back(
          base::Sprintf("page %d: font %s has no usable embedded program and will use a substitute", pageNumber, name));
      continue;
    }
    auto stream = pdf.StreamOf(*program);
    base::Result<std::string> data = stream ? pdf.DecodeStream(stream->first, kMaxEmbeddedFontBytes)
                                            : base::Result<std::string>(base::Errorf("not a stream"));
    if (!data && base::As<platform::pdf::StreamLimitExceeded>(data.error()) != nullptr) {
      report.Warnings.push_back(
          base::Sprintf("page %d: embedded font %s exceeds the 32 MiB import limit", pageNumber, name));
      continue;
    }
    if (!data || data->empty()) {
      report.Warnings.push_back(base::Sprintf("page %d: embedded font %s could not be decoded", pageNumber, name));
      continue;
    }

    std::string bytes = std::move(*data);
    std::string mimeType = entry->mimeType;
    if (entry->kind != nullptr) {
      const std::string kind = *entry->kind != '\0' ? entry->kind : nameOf(pdf, stream->second.Find("Subtype"));
      // Encoding and widths belong to the top-level font, not the descendant.
      auto converted =
          browserFontProgramForPDF(bytes, kind, fontEncodingForPDF(reader, *font), metricsForPDF(reader, *font));
      if (!converted) {
        report.Warnings.push_back(base::Sprintf("page %d: embedded font %s (%s) could not be converted: %v",
                                                pageNumber, name, kind, converted.error()));
        continue;
      }
      bytes = std::move(converted->data);
      mimeType = std::move(converted->mimeType);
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
    const std::string ps = postScriptName(pdf, *font, name);
    const std::string style = FontStyleFromName(ps);
    doc.fonts.insert_or_assign(family, document::FontRef{family, ps, style, id});
    result[pre + name] = {family, style};
    local[name] = {family, style};
  }

  // A damaged XObject table ends this level after its fonts.
  const Value* xobjectEntry = resources->Find("XObject");
  if (xobjectEntry == nullptr) return result;
  auto xobjects = dictOf(pdf, xobjectEntry);
  if (!xobjects) return result;
  for (const auto& [xname, value] : xobjects->Entries()) {
    auto form = pdf.StreamOf(value);
    if (!form || nameOf(pdf, form->second.Find("Subtype")) != "Form") continue;
    const std::string formPrefix = pre + xname + ".";
    auto formResources = dictOf(pdf, form->second.Find("Resources"));
    if (!formResources) {
      // A form without resources draws with the fonts of the level above.
      for (const auto& [n, f] : local) result[formPrefix + n] = f;
      continue;
    }
    for (auto& [k, f] : extractEmbeddedFontsFromResources(pdf, *formResources, doc, report, pageNumber, formPrefix,
                                                          depth + 1)) {
      result[k] = std::move(f);
    }
  }
  return result;
}

EmbeddedFontTable extractEmbeddedFonts(const Document& pdf, const platform::pdf::PageAttributes* attrs,
                                       document::Document& doc, PDFImportReport& report, int pageNumber) {
  if (attrs == nullptr || attrs->Resources.IsNull()) return {};
  return extractEmbeddedFontsFromResources(pdf, attrs->Resources, doc, report, pageNumber, "", 0);
}

fontEncoding fontEncodingForPDF(const ObjectReader& reader, const Value& font) {
  fontEncoding enc = toUnicodeEncoding(reader, font);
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
