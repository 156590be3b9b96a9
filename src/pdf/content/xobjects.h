// The resources a content stream is interpreted with, and form XObjects.
//
// A page's (or form's) `contentResources` hands the interpreter what it may
// use while it runs one content stream; its `resolver` turns an XObject
// resource name into the form's decoded content, matrix, bounding box and
// nested resources. Import and redaction share the resolver.
//
//   auto cache = std::make_shared<FormCache>(PaintTableReaders{});
//   XObjectResolver r = makeXObjectResolver(doc, attrs.Resources, hidden, 0, cache);
//   if (r) if (auto form = r("Fm0")) interpret(*form->Content, form->Resources);
//
// Forms are decoded through one bounded decode (kMaxContentStreamBytes): a
// form past it resolves to nothing. Decoded forms are kept in a FormCache
// by object number for the life of one import (up to kMaxFormCacheBytes),
// so a form drawn many times is decoded once; the output does not change.
//
// Thread safety: a resolver holds the document and its cache and is used by
// the one thread that uses the document.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pdf/content/encodings.h"
#include "pdf/content/metrics.h"
#include "pdf/content/optional_content.h"
#include "pdf/content/page_geometry.h"
#include "pdf/content/paint_resources.h"
#include "platform/pdf/document.h"

namespace folivant::pdf {

// The decode limit of content-like streams: page content, forms, tiles,
// mask groups, CMaps, functions and mesh data.
inline constexpr std::size_t kMaxContentStreamBytes = std::size_t{64} << 20;
// The decode limit of one embedded font program.
inline constexpr std::size_t kMaxFontProgramBytes = (std::size_t{32} << 20) + 1;
// The deepest form nesting that still gets a resolver (the page is depth 0).
inline constexpr int kMaxFormDepth = 8;
// Decoded bytes a FormCache keeps; forms beyond it are decoded each time.
inline constexpr std::size_t kMaxFormCacheBytes = std::size_t{256} << 20;

// Work one page may spend, so that fanned-out forms cannot multiply without
// end: form invocations, interpreted operators and XObject-map entries.
inline constexpr int64_t kMaxPageFormInvocations = 100000;
inline constexpr int64_t kMaxPageOperators = 67108864;
inline constexpr int64_t kMaxPageMapEntries = 1000000;

// One page's work budget. Spending past a limit marks it exhausted; the
// pipeline then skips the rest of the page with one warning.
struct PageWorkBudget {
  int64_t formInvocations = 0;
  int64_t operators = 0;
  int64_t mapEntries = 0;
  bool exhausted = false;

  // Each returns false (and marks the budget exhausted) once the limit is
  // passed.
  bool spendFormInvocation();
  bool spendOperators(int64_t n);
  bool spendMapEntries(int64_t n);
};

// A box [x0, y0, x1, y1] (minimum x, minimum y, maximum x, maximum y);
// PDFBox comes with paint_resources.h.

struct XObjectInfo;
// From an XObject resource name to its form, or to nothing. An empty
// function is "no resolver".
using XObjectResolver = std::function<std::optional<XObjectInfo>(std::string_view name)>;

// What the interpreter may use while it runs one content stream; every
// member may be absent. The tables are shared, read-only, between the
// records of one import (a form drawn many times reads its fonts once).
// Colour spaces, shadings, graphics states and patterns are read with the
// fonts (ResourceTables).
struct contentResources {
  std::shared_ptr<const FontEncodings> fonts;     // how to decode each font's text
  std::shared_ptr<const FontMetricsMap> metrics;  // glyph widths of each font
  XObjectResolver resolver;
  std::shared_ptr<const optionalContent> oc;  // hidden property and XObject names
  std::shared_ptr<const ColorSpaceMap> colorSpaces;
  std::shared_ptr<const ShadingMap> shadings;
  std::shared_ptr<const ExtGStateMap> extGStates;
  std::shared_ptr<const PatternMap> patterns;
  std::optional<PDFBox> defaultClip;
  std::optional<PDFBox> pageBox;
  // The page's budget, shared by every form the page draws (may be null).
  std::shared_ptr<PageWorkBudget> budget;

  // Fills what a form's resources lack from those of the content drawing
  // it: colour spaces, metrics, shadings, graphics states, patterns and the
  // two boxes. Fonts, resolver and optional content are the form's own.
  void inherit(const contentResources& parent);
};

struct XObjectInfo {
  int objectNumber = 0;
  std::shared_ptr<const std::string> Content;  // fully decoded
  PDFMatrix Matrix = kIdentityMatrix;
  std::optional<PDFBox> BBox;
  contentResources Resources;  // without default clip or page box
  bool TransparencyGroup = false;
};

// The fonts, metrics and optional content of one resource dictionary, read
// on first use.
struct ResourceTables {
  std::shared_ptr<const platform::pdf::Value> resources;
  // The XObject dictionary, dereferenced once for all the names drawn.
  std::optional<platform::pdf::Value> xobjects;
  bool read = false;
  std::shared_ptr<const FontEncodings> fonts;
  std::shared_ptr<const FontMetricsMap> metrics;
  std::shared_ptr<const optionalContent> oc;
  std::shared_ptr<const ExtGStateMap> extGStates;
  std::shared_ptr<const ColorSpaceMap> colorSpaces;
  std::shared_ptr<const ShadingMap> shadings;
  std::shared_ptr<const PatternMap> patterns;
};

// The readers of the two tables whose entries are measured by running
// content through the import's interpreter (graphics states with their soft
// masks, tiling patterns). pdf/content cannot run that interpreter, so the
// import hands its readers down in the FormCache it reads with
// (importPaintTableReaders, pdf/import/paint_masks.h); without them both
// tables read as none. Redaction, which reads only fonts and metrics, never
// needs them.
struct PaintTableReaders {
  std::optional<ExtGStateMap> (*extGStates)(const platform::pdf::Document&, const platform::pdf::Value&) = nullptr;
  std::optional<PatternMap> (*patterns)(const platform::pdf::Document&, const platform::pdf::Value&) = nullptr;
};

// What one import keeps of its forms by object number: what each form's
// dictionary says, the decoded content (null: undecodable; at most
// kMaxFormCacheBytes in all), the tables of the form's own resources, the
// tables of every resource dictionary object (shared by all forms naming
// it, so that forms sharing one dictionary cost one reading, not one each)
// and each font dictionary's encoding and widths (so a font named by many
// dictionaries, and the program it embeds, is read once); and the
// paint-table readers every table read through it is filled with, given
// when it is made. Used by one thread.
class FormCache {
 public:
  explicit FormCache(PaintTableReaders readers) : readers_(readers) {}
  const PaintTableReaders& readers() const { return readers_; }
  // The ToUnicode maps parsed for the fonts read through this cache, for
  // the other readers of the same import to share.
  const std::shared_ptr<ToUnicodeMaps>& toUnicodeMaps() const { return toUnicode_; }

  std::optional<std::shared_ptr<const std::string>> find(int num) const;
  void put(int num, std::shared_ptr<const std::string> content);
  std::shared_ptr<ResourceTables> tables(int num) const;
  void putTables(int num, std::shared_ptr<ResourceTables> tables);
  // By the resource dictionary's object number.
  std::shared_ptr<ResourceTables> resourceTables(int num) const;
  void putResourceTables(int num, std::shared_ptr<ResourceTables> tables);

  // One font dictionary's reading (null: it gives nothing usable), kept
  // inside the table it was first read for.
  struct fontReading {
    std::shared_ptr<const fontEncoding> encoding;
    std::shared_ptr<const fontMetrics> metrics;
  };
  const fontReading* font(platform::pdf::Ref ref) const;
  void putFont(platform::pdf::Ref ref, fontReading reading);

  // A table read from one entry of a resource dictionary (its fonts, colour
  // spaces or shadings), by the entry's kind and what it holds: dictionaries
  // whose entries name the same objects share one table, however many forms
  // carry a copy of them. Null when not read yet; the value stored is the
  // table, or null for none.
  const std::shared_ptr<const void>* entryTable(const std::string& key) const;
  void putEntryTable(std::string key, std::shared_ptr<const void> table);

  // What a form's stream dictionary says, read once: its matrix, box,
  // group and resources entry as stored (a reference, or the dictionary
  // itself). The cache keeps none for an object that is no form.
  struct formHeader {
    PDFMatrix matrix = kIdentityMatrix;
    std::optional<PDFBox> bbox;
    bool transparencyGroup = false;
    std::shared_ptr<const platform::pdf::Value> resources;
  };
  // Null when the object was not read yet.
  const std::optional<formHeader>* header(platform::pdf::Ref ref) const;
  void putHeader(platform::pdf::Ref ref, std::optional<formHeader> header);

 private:
  std::map<int, std::shared_ptr<const std::string>> forms_;
  std::map<int, std::shared_ptr<ResourceTables>> tables_;
  std::map<int, std::shared_ptr<ResourceTables>> resourceTables_;
  std::map<std::pair<int, int>, fontReading> fonts_;
  std::unordered_map<std::string, std::shared_ptr<const void>> entryTables_;
  std::map<std::pair<int, int>, std::optional<formHeader>> headers_;
  std::size_t bytes_ = 0;
  PaintTableReaders readers_;
  std::shared_ptr<ToUnicodeMaps> toUnicode_ = std::make_shared<ToUnicodeMaps>();
};

// The tables of `resources`, read now: fonts and metrics (null when
// nothing usable), the hidden names given the hidden groups, colour spaces
// and shadings. With a cache, each font dictionary is read once for all the
// tables of it, and graphics states and patterns are read with the cache's
// readers (without one they read as none).
std::shared_ptr<ResourceTables> readResourceTables(const platform::pdf::Document& doc,
                                                   std::shared_ptr<const platform::pdf::Value> resources,
                                                   const HiddenGroups* hidden, FormCache* cache = nullptr);

// The stream dictionary's /Group, dereferenced, has /S /Transparency.
bool isTransparencyGroup(const platform::pdf::Document& doc, const platform::pdf::Value& streamDict);

// A resolver over `resources` (null resources or depth > kMaxFormDepth: none).
// `doc` must outlive it; `cache` and `budget` may be null (without a cache,
// the forms' graphics states and patterns read as none). A form without
// resources of its own gets the tables of `resources` (read when first
// needed, or given as `tables` when the caller already has them).
XObjectResolver makeXObjectResolver(const platform::pdf::Document& doc, const platform::pdf::Value& resources,
                                    std::shared_ptr<const HiddenGroups> hidden, int depth,
                                    std::shared_ptr<FormCache> cache = nullptr,
                                    std::shared_ptr<PageWorkBudget> budget = nullptr,
                                    std::shared_ptr<ResourceTables> tables = nullptr);

// Font resource name → the font dictionary's /BaseFont name, for fonts that
// have one. `cache` (may be null) keeps the name of each font dictionary
// named by reference (empty: none), so that fonts shared by many pages are
// read once.
using BaseFontCache = std::map<std::pair<int, int>, std::string>;
std::map<std::string, std::string> extractBaseFonts(const platform::pdf::Document& doc,
                                                    const platform::pdf::PageAttributes* attrs,
                                                    BaseFontCache* cache = nullptr);

}  // namespace folivant::pdf
