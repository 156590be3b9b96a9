/*
 * Finds the form XObjects a content stream draws by name and hands back their decoded content,
 * matrix, box and resource tables. A resolver made by `makeXObjectResolver` closes over one
 * resource dictionary; each form it resolves carries a resolver of its own, one level deeper,
 * until the depth bound. `FormCache` lets these resolvers share headers, content, fonts and
 * tables, while `PageWorkBudget` limits the work across all of them. Cache keys are object numbers
 * or texts containing them, so one cache must serve a single document. A separate helper reads the
 * base font names of a page.
 */
#include "pdf/content/xobjects.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "pdf/content/color_functions.h"
#include "pdf/content/document_reader.h"

namespace folivant::pdf {

using platform::pdf::Value;

// The count includes this invocation, so exactly kMaxPageFormInvocations are granted. `exhausted`
// is shared by the three spend methods and none of them clears it: once one limit is passed, every
// later spend of any kind returns false.
bool PageWorkBudget::spendFormInvocation() {
  if (++formInvocations > kMaxPageFormInvocations) exhausted = true;
  return !exhausted;
}
bool PageWorkBudget::spendOperators(int64_t n) {
  operators += n;
  if (operators > kMaxPageOperators) exhausted = true;
  return !exhausted;
}
bool PageWorkBudget::spendMapEntries(int64_t n) {
  mapEntries += n;
  if (mapEntries > kMaxPageMapEntries) exhausted = true;
  return !exhausted;
}

// Fills only the tables that are still null. A table is taken whole and not merged by name, so
// content with its own color spaces sees none of the parent's.
void contentResources::inherit(const contentResources& parent) {
  if (!colorSpaces) colorSpaces = parent.colorSpaces;
  if (!metrics) metrics = parent.metrics;
  if (!shadings) shadings = parent.shadings;
  if (!extGStates) extGStates = parent.extGStates;
  if (!patterns) patterns = parent.patterns;
  if (!defaultClip) defaultClip = parent.defaultClip;
  if (!pageBox) pageBox = parent.pageBox;
}

// Two kinds of nothing: nullopt means this form was not stored, while a contained null pointer
// means decoding it was tried and failed. Callers must keep them apart, or a broken stream is
// decoded again at each draw.
std::optional<std::shared_ptr<const std::string>> FormCache::find(int num) const {
  auto it = forms_.find(num);
  if (it == forms_.end()) return std::nullopt;
  return it->second;
}

void FormCache::put(int num, std::shared_ptr<const std::string> content) {
  const std::size_t size = content ? content->size() : 0;
  // Written as a subtraction so that a large size cannot overflow a sum; it relies on bytes_
  // staying within the bound, which this check keeps. A form that does not fit is left out and
  // decoded again next time. A failed decode counts as size 0 and is stored even when the cache is
  // full.
  if (size > kMaxFormCacheBytes - bytes_) return;
  bytes_ += size;
  forms_.emplace(num, std::move(content));
}

// Keyed by the form's own object number, for forms that hold their resource dictionary directly.
// `resourceTables` is keyed by the number of the dictionary object instead; mixing the two would
// hand out another object's tables.
std::shared_ptr<ResourceTables> FormCache::tables(int num) const {
  auto it = tables_.find(num);
  return it == tables_.end() ? nullptr : it->second;
}

void FormCache::putTables(int num, std::shared_ptr<ResourceTables> tables) { tables_.emplace(num, std::move(tables)); }

std::shared_ptr<ResourceTables> FormCache::resourceTables(int num) const {
  auto it = resourceTables_.find(num);
  return it == resourceTables_.end() ? nullptr : it->second;
}

void FormCache::putResourceTables(int num, std::shared_ptr<ResourceTables> tables) {
  resourceTables_.emplace(num, std::move(tables));
}

// A null pointer means the header was not read yet; a pointer to an empty optional means it was
// read and the object is no form.
const std::optional<FormCache::formHeader>* FormCache::header(platform::pdf::Ref ref) const {
  auto it = headers_.find({ref.Num, ref.Gen});
  return it == headers_.end() ? nullptr : &it->second;
}

void FormCache::putHeader(platform::pdf::Ref ref, std::optional<formHeader> header) {
  headers_.emplace(std::pair{ref.Num, ref.Gen}, std::move(header));
}

// Null means not read yet. A font that gave neither encoding nor metrics still has an entry, so it
// is not read a second time.
const FormCache::fontReading* FormCache::font(platform::pdf::Ref ref) const {
  auto it = fonts_.find({ref.Num, ref.Gen});
  return it == fonts_.end() ? nullptr : &it->second;
}

void FormCache::putFont(platform::pdf::Ref ref, fontReading reading) {
  fonts_.emplace(std::pair{ref.Num, ref.Gen}, std::move(reading));
}

// The table's type is erased, so the key must determine it; `sharedEntryTable` starts each key
// with the entry's kind for that purpose.
const std::shared_ptr<const void>* FormCache::entryTable(const std::string& key) const {
  auto it = entryTables_.find(key);
  return it == entryTables_.end() ? nullptr : &it->second;
}

void FormCache::putEntryTable(std::string key, std::shared_ptr<const void> table) {
  entryTables_.emplace(std::move(key), std::move(table));
}

namespace {

template <class T>
std::shared_ptr<const T> shared(std::optional<T> v) {
  return v ? std::make_shared<const T>(std::move(*v)) : nullptr;
}

// One font of a resource dictionary read as the dictionary readers read
// it: through a dictionary naming only that font.
struct oneFont {
  std::optional<fontEncoding> encoding;
  std::optional<fontMetrics> metrics;
};

// Wraps the font in a resource dictionary of its own, {Font: {name: font}}, so the ordinary
// extractors can be used for one font. A reference is passed on as it is and left for the reader
// to follow.
oneFont readFont(const ObjectReader& reader, const std::string& name, const Value& font) {
  Value::Dict fonts;
  fonts.emplace(name, font);
  Value::Dict entries;
  entries.emplace("Font", Value::Dictionary(std::move(fonts)));
  const Value one = Value::Dictionary(std::move(entries));
  oneFont r;
  if (auto enc = extractFontEncodingsFromResources(reader, one)) {
    if (auto it = enc->find(name); it != enc->end()) r.encoding = std::move(it->second);
  }
  if (auto m = extractFontMetricsFromResources(reader, one)) {
    if (auto it = m->find(name); it != m->end()) r.metrics = std::move(it->second);
  }
  return r;
}

// The fonts' tables of `resources`, each font dictionary named by
// reference read once per cache (the embedded program a font's encoding
// may be read from is large, and one font is often named by every form).
// A font read for the first time goes into the table as it was read, and
// the cache keeps its entries there: a table of another dictionary naming
// it copies them from there.
void readFontTables(const ObjectReader& reader, ResourceTables& t, FormCache* cache) {
  // With nowhere to keep single fonts, the whole dictionary is read in one go.
  if (cache == nullptr) {
    t.fonts = shared(extractFontEncodingsFromResources(reader, *t.resources));
    t.metrics = shared(extractFontMetricsFromResources(reader, *t.resources));
    return;
  }
  auto resources = reader.Resolve(*t.resources);
  if (!resources || resources->kind() != Value::Kind::Dictionary) return;
  const Value* entry = resources->Find("Font");
  if (entry == nullptr) return;
  auto fonts = reader.Resolve(*entry);
  if (!fonts || fonts->kind() != Value::Kind::Dictionary) return;
  FontEncodings encodings;
  FontMetricsMap metrics;
  // Fonts read now: the first name each has here.
  std::map<std::pair<int, int>, std::string> fresh;
  const auto put = [&](const std::string& name, oneFont read) {
    if (read.encoding) encodings.insert_or_assign(name, std::move(*read.encoding));
    if (read.metrics) metrics.insert_or_assign(name, std::move(*read.metrics));
  };
  for (const auto& [name, font] : fonts->Entries()) {
    // A font written directly in the dictionary has no object number to be cached under, so it is
    // read for each dictionary.
    if (font.kind() != Value::Kind::Reference) {
      put(name, readFont(reader, name, font));
      continue;
    }
    const std::pair<int, int> key{font.AsRef().Num, font.AsRef().Gen};
    // Copied, because the cached entry belongs to another dictionary's table, which stays
    // unchanged.
    if (const FormCache::fontReading* r = cache->font(font.AsRef())) {
      if (r->encoding) encodings.insert_or_assign(name, *r->encoding);
      if (r->metrics) metrics.insert_or_assign(name, *r->metrics);
    } else if (auto first = fresh.find(key); first != fresh.end()) {
      // Named twice in this dictionary.
      if (auto e = encodings.find(first->second); e != encodings.end()) encodings.insert_or_assign(name, e->second);
      if (auto m = metrics.find(first->second); m != metrics.end()) metrics.insert_or_assign(name, m->second);
    } else {
      put(name, readFont(reader, name, font));
      // Cached only after the loop, since the cache must point into the finished tables. Until
      // then `fresh` catches a second name for the same object: with /F1 and /F2 both naming 7 0
      // R, /F2 copies what /F1 received.
      fresh.emplace(key, name);
    }
  }
  if (!encodings.empty()) t.fonts = std::make_shared<const FontEncodings>(std::move(encodings));
  if (!metrics.empty()) t.metrics = std::make_shared<const FontMetricsMap>(std::move(metrics));
  // Runs after the maps have moved into their shared tables, because the pointers stored here go
  // to entries inside them.
  for (const auto& [key, name] : fresh) {
    FormCache::fontReading r;
    if (t.fonts) {
      // A shared pointer that points at one entry but owns the whole table: the table lives as
      // long as any of its fonts is cached, and the encoding is not copied.
      if (auto e = t.fonts->find(name); e != t.fonts->end()) r.encoding = {t.fonts, &e->second};
    }
    if (t.metrics) {
      if (auto m = t.metrics->find(name); m != t.metrics->end()) r.metrics = {t.metrics, &m->second};
    }
    cache->putFont(platform::pdf::Ref{key.first, key.second}, std::move(r));
  }
}

// Longest text an entry of a resource dictionary is told apart by; a larger
// entry is read for each dictionary carrying it.
constexpr std::size_t kMaxEntryKeyBytes = std::size_t{64} << 10;

// Appends to `out` a text that tells `v` apart from every other value
// (objects it names by their numbers); false once it passes the bound.
bool appendEntryKey(const Value& v, std::string& out, int depth) {
  // The size is checked on entry, so the text can pass the bound by one item before the next call
  // refuses. References are written as numbers and not followed, so a cycle of objects cannot loop
  // here; the depth check bounds nested direct values.
  if (out.size() > kMaxEntryKeyBytes || depth > 32) return false;
  // The length in front keeps neighbours apart: "ab", "c" becomes N2:abN1:c and "a", "bc" becomes
  // N1:aN2:bc, which would be equal without it.
  const auto text = [&](char tag, const std::string& s) {
    out += tag;
    out += std::to_string(s.size());
    out += ':';
    out += s;
  };
  switch (v.kind()) {
    case Value::Kind::Null: out += 'n'; return true;
    case Value::Kind::Bool: out += v.AsBool() ? 't' : 'f'; return true;
    case Value::Kind::Integer: out += 'i' + std::to_string(v.AsInteger()) + ';'; return true;
    case Value::Kind::Real: {
      char buf[40];
      // %a writes the exact binary value; a rounded decimal could give two different numbers the
      // same key.
      const int n = std::snprintf(buf, sizeof buf, "r%a;", v.AsReal());
      out.append(buf, static_cast<std::size_t>(std::max(n, 0)));
      return true;
    }
    case Value::Kind::Name: text('N', v.AsText()); return true;
    // The same bytes written as a hex and as a literal string get different keys, which costs at
    // most a second read.
    case Value::Kind::String: text(v.Hex() ? 'H' : 'S', v.AsText()); return true;
    case Value::Kind::Reference:
      out += 'R' + std::to_string(v.AsRef().Num) + '.' + std::to_string(v.AsRef().Gen) + ';';
      return true;
    case Value::Kind::Array:
      out += '[';
      for (const Value& item : v.Items()) {
        if (!appendEntryKey(item, out, depth + 1)) return false;
      }
      out += ']';
      return true;
    case Value::Kind::Dictionary:
      out += '{';
      for (const auto& [k, item] : v.Entries()) {
        text('N', k);
        if (!appendEntryKey(item, out, depth + 1)) return false;
      }
      out += '}';
      return true;
  }
  return false;
}

// The table of resources' entry `kind` as `read` gives it, shared through
// the cache by every dictionary whose entry holds the same (each table
// depends on that entry alone). Without a cache, or for an entry too large
// to tell apart, read afresh.
template <class T, class Read>
std::shared_ptr<const T> sharedEntryTable(FormCache* cache, const Value& resources, std::string_view kind,
                                          Read&& read) {
  // Find is asked only of a dictionary. When the entry is missing, `read` still runs, but its
  // result is not stored.
  const Value* entry = resources.kind() == Value::Kind::Dictionary ? resources.Find(kind) : nullptr;
  if (cache == nullptr || entry == nullptr) return read();
  std::string key(kind);
  key += ':';
  if (!appendEntryKey(*entry, key, 0)) return read();
  if (const std::shared_ptr<const void>* found = cache->entryTable(key)) {
    // The cast holds because the key begins with `kind` and each kind is used with one T. Calling
    // this with the same kind and another T would reinterpret a stored table. A null table is
    // stored as well, so an entry that yielded nothing is not read again.
    return std::static_pointer_cast<const T>(*found);
  }
  std::shared_ptr<const T> table = read();
  cache->putEntryTable(std::move(key), table);
  return table;
}

// A resource dictionary's fonts and their widths, read together.
struct fontTables {
  std::shared_ptr<const FontEncodings> fonts;
  std::shared_ptr<const FontMetricsMap> metrics;
};

void readInto(const platform::pdf::Document& doc, ResourceTables& t, const HiddenGroups* hidden, FormCache* cache) {
  // Makes the call idempotent: tables shared by several forms are filled by whoever asks first.
  // The flag is set before the work, so a nested call on the same tables would return at once and
  // not recurse.
  if (t.read) return;
  t.read = true;
  const DocumentObjectReader reader(doc, cache != nullptr ? cache->toUnicodeMaps().get() : nullptr);
  const Value& resources = *t.resources;
  // The callback returns a holder even when both tables in it are null, so the result can be
  // dereferenced without a check. It fills a local ResourceTables, as the holder may end up shared
  // with other dictionaries.
  auto fonts = sharedEntryTable<fontTables>(cache, resources, "Font", [&] {
    ResourceTables read;
    read.resources = t.resources;
    readFontTables(reader, read, cache);
    return std::make_shared<const fontTables>(fontTables{std::move(read.fonts), std::move(read.metrics)});
  });
  t.fonts = fonts->fonts;
  t.metrics = fonts->metrics;
  // Depends on `hidden` as well as on the dictionary, so it is not shared through an entry key,
  // which covers the entry alone.
  t.oc = shared(extractOptionalContent(doc, resources, hidden));
  const PaintTableReaders readers = cache != nullptr ? cache->readers() : PaintTableReaders{};
  // Graphics states and patterns are measured by running content, bounded
  // by how deep the reading that asks for them already is: read per table.
  if (readers.extGStates != nullptr) t.extGStates = shared(readers.extGStates(doc, resources));
  t.colorSpaces = sharedEntryTable<ColorSpaceMap>(cache, resources, "ColorSpace",
                                                  [&] { return shared(extractColorSpaces(doc, resources)); });
  t.shadings = sharedEntryTable<ShadingMap>(cache, resources, "Shading",
                                            [&] { return shared(extractShadings(doc, resources)); });
  if (readers.patterns != nullptr) t.patterns = shared(readers.patterns(doc, resources));
}

}  // namespace

// Reads at once, unlike `makeXObjectResolver`, which leaves tables it creates unread until a form
// needs them. A null `cache` is allowed and means nothing is shared.
std::shared_ptr<ResourceTables> readResourceTables(const platform::pdf::Document& doc,
                                                   std::shared_ptr<const Value> resources,
                                                   const HiddenGroups* hidden, FormCache* cache) {
  auto t = std::make_shared<ResourceTables>();
  t->resources = std::move(resources);
  readInto(doc, *t, hidden, cache);
  return t;
}

bool isTransparencyGroup(const platform::pdf::Document& doc, const Value& streamDict) {
  const Value* group = streamDict.Find("Group");
  if (group == nullptr) return false;
  const Value g = doc.Resolve(*group);
  const Value* s = g.Find("S");
  return s != nullptr && s->kind() == Value::Kind::Name && s->AsText() == "Transparency";
}

namespace {

// Puts the corners in order, so [10 20 0 0] becomes [0 0 10 20]. A box without area gives none,
// just like a missing one; the negated test also turns away NaN, for which each comparison is
// false.
std::optional<PDFBox> bboxOf(const platform::pdf::Document& doc, const Value* entry) {
  if (entry == nullptr) return std::nullopt;
  const Value a = doc.Resolve(*entry);
  if (a.kind() != Value::Kind::Array || a.Items().size() != 4) return std::nullopt;
  double x0 = numFromPDFObject(a.Items()[0]), y0 = numFromPDFObject(a.Items()[1]);
  double x1 = numFromPDFObject(a.Items()[2]), y1 = numFromPDFObject(a.Items()[3]);
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  if (!(x0 < x1 && y0 < y1)) return std::nullopt;
  return PDFBox{x0, y0, x1, y1};
}

// Identity is the PDF default for a form without a matrix; an entry that is not an array of six
// gets it too.
PDFMatrix matrixOf(const platform::pdf::Document& doc, const Value* entry) {
  if (entry == nullptr) return kIdentityMatrix;
  const Value a = doc.Resolve(*entry);
  if (a.kind() != Value::Kind::Array || a.Items().size() != 6) return kIdentityMatrix;
  PDFMatrix m;
  for (size_t i = 0; i < 6; ++i) m[i] = numFromPDFObject(a.Items()[i]);
  return m;
}

// Declared ahead because the two functions need each other: `resolveForm` gives each form a
// resolver, and that resolver calls `resolveForm`.
XObjectResolver resolverOver(const platform::pdf::Document& doc, std::shared_ptr<ResourceTables> tables,
                             std::shared_ptr<const HiddenGroups> hidden, int depth, std::shared_ptr<FormCache> cache,
                             std::shared_ptr<PageWorkBudget> budget);

// What the stream `entry` names says as a form; none when it is no form.
std::optional<FormCache::formHeader> readFormHeader(const platform::pdf::Document& doc, const Value& entry) {
  auto stream = doc.StreamOf(entry);
  if (!stream) return std::nullopt;
  Value& dict = stream->second;
  const Value* subtype = dict.Find("Subtype");
  if (subtype == nullptr || subtype->kind() != Value::Kind::Name || subtype->AsText() != "Form") return std::nullopt;
  FormCache::formHeader h;
  h.matrix = matrixOf(doc, dict.Find("Matrix"));
  h.bbox = bboxOf(doc, dict.Find("BBox"));
  h.transparencyGroup = isTransparencyGroup(doc, dict);
  if (auto r = dict.Entries().find("Resources"); r != dict.Entries().end()) {
    // Moved out of the local stream value and kept unresolved: when it is a reference,
    // `resolveForm` needs its object number to share tables between forms.
    h.resources = std::make_shared<const Value>(std::move(r->second));
  }
  return h;
}

// Looks `name` up in the drawer's XObject dictionary, then gets header, content and tables, each
// from the cache when it is there. Gives none for an unknown name, an object that is no form, a
// spent budget or content that does not decode. `drawer` is written to, as its XObject dictionary
// and tables are filled on demand, so resolvers over the same tables must not run concurrently.
std::optional<XObjectInfo> resolveForm(const platform::pdf::Document& doc, const std::shared_ptr<ResourceTables>& drawer,
                                       const std::shared_ptr<const HiddenGroups>& hidden, int depth,
                                       const std::shared_ptr<FormCache>& cache,
                                       const std::shared_ptr<PageWorkBudget>& budget, std::string_view name) {
  if (!drawer->xobjects) {
    const Value* xobjEntry = drawer->resources->Find("XObject");
    drawer->xobjects = xobjEntry != nullptr ? doc.Resolve(*xobjEntry) : Value::Null();
  }
  const Value* entry = drawer->xobjects->Find(name);
  // PDF streams are indirect objects, so a direct entry cannot be a form, and the reference is
  // needed as the cache key below.
  if (entry == nullptr || entry->kind() != Value::Kind::Reference) return std::nullopt;
  const platform::pdf::Ref ref = entry->AsRef();
  // The stream's dictionary is read once per import, however many times
  // and from however many maps the form is drawn.
  std::optional<FormCache::formHeader> read;
  // Points into the cache or at the local `read`, which is declared outside the branch so that it
  // outlives the pointer. After putHeader `read` has been moved from, hence the second lookup.
  const std::optional<FormCache::formHeader>* header = cache ? cache->header(ref) : nullptr;
  if (header == nullptr) {
    read = readFormHeader(doc, *entry);
    if (cache) {
      cache->putHeader(ref, std::move(read));
      header = cache->header(ref);
    } else {
      header = &read;
    }
  }
  if (!*header) return std::nullopt;
  const FormCache::formHeader& form = **header;
  // Charged for cached forms too, since running the content costs work at each draw. It stands
  // after the header check, so images are not counted, and before decoding, so a spent budget
  // decodes nothing more.
  if (budget && !budget->spendFormInvocation()) return std::nullopt;

  std::shared_ptr<const std::string> content;
  if (auto cached = cache ? cache->find(ref.Num) : std::nullopt) {
    content = *cached;
  } else {
    auto data = doc.DecodeStream(ref, kMaxContentStreamBytes);
    if (data) content = std::make_shared<const std::string>(std::move(*data));
    // Stored even when null, so that a stream that failed once is not tried again.
    if (cache) cache->put(ref.Num, content);
  }
  if (!content) return std::nullopt;

  XObjectInfo info;
  info.objectNumber = ref.Num;
  info.Content = std::move(content);
  info.Matrix = form.matrix;
  info.BBox = form.bbox;
  info.TransparencyGroup = form.transparencyGroup;
  // A form without resources uses those of the content that draws it; its
  // own are read once per import.
  std::shared_ptr<ResourceTables> tables = drawer;
  if (const std::shared_ptr<const Value>& r = form.resources) {
    // Forms naming one resource dictionary object share its tables.
    const int dictNum = r->kind() == Value::Kind::Reference ? r->AsRef().Num : 0;
    std::shared_ptr<ResourceTables> cached;
    if (cache) cached = dictNum > 0 ? cache->resourceTables(dictNum) : cache->tables(ref.Num);
    if (cached) {
      tables = cached;
    } else {
      std::shared_ptr<const Value> resolved =
          r->kind() == Value::Kind::Reference ? std::make_shared<const Value>(doc.Resolve(*r)) : r;
      // Resources that do not resolve to a dictionary count as missing: `tables` stays the
      // drawer's.
      if (resolved->kind() == Value::Kind::Dictionary) {
        tables = readResourceTables(doc, std::move(resolved), hidden.get(), cache.get());
        if (cache && dictNum > 0) {
          cache->putResourceTables(dictNum, tables);
        } else if (cache) {
          cache->putTables(ref.Num, tables);
        }
      }
    }
  }
  // Does nothing for tables just read. It matters when the form falls back to the drawer's, which
  // may have been created without being read.
  readInto(doc, *tables, hidden.get(), cache.get());
  info.Resources.fonts = tables->fonts;
  info.Resources.metrics = tables->metrics;
  info.Resources.oc = tables->oc;
  info.Resources.extGStates = tables->extGStates;
  info.Resources.colorSpaces = tables->colorSpaces;
  info.Resources.shadings = tables->shadings;
  info.Resources.patterns = tables->patterns;
  // One level deeper and over the tables chosen above, so names inside the form are looked up in
  // its own resources. A form that draws itself ends at the depth bound, where the resolver is
  // null.
  info.Resources.resolver = resolverOver(doc, tables, hidden, depth + 1, cache, budget);
  info.Resources.budget = budget;
  return info;
}

XObjectResolver resolverOver(const platform::pdf::Document& doc, std::shared_ptr<ResourceTables> tables,
                             std::shared_ptr<const HiddenGroups> hidden, int depth, std::shared_ptr<FormCache> cache,
                             std::shared_ptr<PageWorkBudget> budget) {
  // `depth` equal to kMaxFormDepth still gets a resolver; one more gives null, which callers must
  // expect.
  if (!tables || !tables->resources || tables->resources->kind() != Value::Kind::Dictionary || depth > kMaxFormDepth) {
    return nullptr;
  }
  // `doc` is captured by reference and must outlive the resolver and those of the forms it
  // returns. The rest is held by shared ownership.
  return [&doc, tables = std::move(tables), hidden = std::move(hidden), depth, cache = std::move(cache),
          budget = std::move(budget)](std::string_view name) {
    return resolveForm(doc, tables, hidden, depth, cache, budget, name);
  };
}

}  // namespace

// `resources` is copied when no tables are passed, so the caller's value need not live on. Tables
// that are passed in are used as they are, and `resources` then only decides whether there is a
// resolver, so both should describe the same dictionary.
XObjectResolver makeXObjectResolver(const platform::pdf::Document& doc, const Value& resources,
                                    std::shared_ptr<const HiddenGroups> hidden, int depth,
                                    std::shared_ptr<FormCache> cache, std::shared_ptr<PageWorkBudget> budget,
                                    std::shared_ptr<ResourceTables> tables) {
  if (resources.kind() != Value::Kind::Dictionary) return nullptr;
  if (!tables) {
    tables = std::make_shared<ResourceTables>();
    tables->resources = std::make_shared<const Value>(resources);
  }
  return resolverOver(doc, std::move(tables), std::move(hidden), depth, std::move(cache), std::move(budget));
}

std::map<std::string, std::string> extractBaseFonts(const platform::pdf::Document& doc,
                                                    const platform::pdf::PageAttributes* attrs, BaseFontCache* cache) {
  std::map<std::string, std::string> out;
  if (attrs == nullptr || attrs->Resources.kind() != Value::Kind::Dictionary) return out;
  const Value* fontEntry = attrs->Resources.Find("Font");
  if (fontEntry == nullptr) return out;
  const Value fonts = doc.Resolve(*fontEntry);
  if (fonts.kind() != Value::Kind::Dictionary) return out;
  // An empty string means no usable BaseFont name.
  const auto baseOf = [&](const Value& value) {
    const Value font = doc.Resolve(value);
    const Value* base = font.Find("BaseFont");
    return base != nullptr && base->kind() == Value::Kind::Name ? std::string(base->AsText()) : std::string();
  };
  for (const auto& [name, value] : fonts.Entries()) {
    std::string base;
    if (cache != nullptr && value.kind() == Value::Kind::Reference) {
      const std::pair<int, int> key{value.AsRef().Num, value.AsRef().Gen};
      auto it = cache->find(key);
      // Empty names are cached too, so a font without a BaseFont is resolved once for all pages
      // sharing the cache; the check below keeps them out of the result.
      if (it == cache->end()) it = cache->emplace(key, baseOf(value)).first;
      base = it->second;
    } else {
      base = baseOf(value);
    }
    if (!base.empty()) out.emplace(name, std::move(base));
  }
  return out;
}

}  // namespace folivant::pdf
