// Font programs embedded in an imported PDF, kept as font assets so that
// the interface shows imported text in its own typeface and a template
// made from the import can later package those fonts.
//
// For each page with content the pipeline walks the page's font resources
// and those of the form XObjects it reaches. Each font's program (the
// descriptor's FontFile, FontFile2 or FontFile3, the first key present
// deciding) is decoded; Type 1 and bare CFF programs become OpenType files
// with CFF outlines (a browser loads those, not the bare programs);
// TrueType and OpenType programs are kept as they are. Every resulting file
// is stored once per content digest as an asset with a `FontRef`, and the
// walk answers, per qualified resource name ("F1", "Fm0.F1",
// "Fm0.Fm3.F2"), the family and style the page's text then takes.
//
//   auto fonts = extractEmbeddedFonts(pdf, &attrs, doc, report, n);
//   in.embeddedFonts = &fonts;
//
// Nothing fails: a font whose program is missing, cannot be decoded, is too
// large or cannot be converted adds a warning ("page %d: ...") and keeps its
// text on the resolved system family.
//
// Thread safety: the caller's document and report are changed; one page at
// a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "document/document.h"
#include "pdf/content/encodings.h"
#include "pdf/content/metrics.h"
#include "pdf/import/pipeline.h"
#include "platform/pdf/document.h"

namespace folivant::platform::font {
struct cffProgram;
}

namespace folivant::pdf {

// A decoded font program longer than this is not imported (exactly this
// much is). The decode stops one byte past it, so a compressed bomb never
// costs more.
inline constexpr std::size_t kMaxEmbeddedFontBytes = std::size_t{32} << 20;
// Form XObjects are walked to this depth below the page.
inline constexpr int kMaxEmbeddedFontFormDepth = 8;

// What a text run needs to use an imported font.
struct importedEmbeddedFont {
  std::string family;  // "FolivantPDF-" and 16 hexadecimal digits
  std::string style;   // "normal", "bold", "italic" or "bold_italic"
};

// What one import remembers of the walk: every font dictionary's outcome
// (so a program is converted, and a warning given, once per import) and
// the fonts and forms of every resource dictionary met (so forms that share
// resources, as some producers' transparency groups all do, are visited
// once instead of once per path through them).
class EmbeddedFontCache {
 public:
  struct scope {
    std::map<std::string, importedEmbeddedFont> fonts;  // by resource name
    std::map<std::string, size_t> forms;                // XObject name -> scope
    int depth = -1;                                     // shallowest depth walked; -1 not yet
    // The dictionary, once known by object, for a walk from higher up.
    std::shared_ptr<const Value> resources;
  };
  std::vector<scope> scopes;
  std::map<std::pair<int, int>, size_t> scopeByObject;
  // Form XObject -> the scope of its resources, kInheritFonts for a form
  // without any, or kNotAForm: each form is read once per import, however
  // many maps list it.
  std::map<std::pair<int, int>, size_t> formByObject;
  // Font dictionary -> its font, or none when it failed (warned already).
  std::map<std::pair<int, int>, std::optional<importedEmbeddedFont>> fontByObject;
  // A program converted for one font dictionary, by the program's object
  // and a digest of what the conversion reads from the dictionary (its
  // encoding, widths and descriptor): font dictionaries that share a
  // program and say the same of it (one per use, as some writers make
  // them) have it decoded and converted once.
  struct convertedProgram {
    std::string assetID, family;
    // The shared tables the key names by address, held so that no other
    // table takes their place during the import.
    std::vector<std::shared_ptr<const void>> named;
  };
  std::map<std::string, convertedProgram, std::less<>> programs;
  // Fonts that use a substitute, by kind and family ("Type3|", "TrueType|Arial"):
  // the index of the one warning that names the first in the report's
  // warnings, and how many more there were.
  std::map<std::string, std::pair<size_t, int64_t>> substitutes;
  // The import's ToUnicode maps, shared with the text decoding so that a
  // font's map is parsed once for both (null: each parses its own).
  std::shared_ptr<ToUnicodeMaps> toUnicode;
};

// The imported fonts of one page, by qualified resource name: "F1" on the
// page, "Fm0.F1" for font F1 of form Fm0, "Fm0.Fm3.F2" one level deeper.
// The names are resolved through the resource dictionaries' graph, so
// shared resources cost nothing however many paths lead through them.
class EmbeddedFontTable {
 public:
  EmbeddedFontTable() = default;
  // A table of page-level fonts only.
  explicit EmbeddedFontTable(std::map<std::string, importedEmbeddedFont> fonts);
  EmbeddedFontTable(std::shared_ptr<const EmbeddedFontCache> cache, size_t root);

  // The font a qualified name stands for; null when none. Forms nested
  // deeper than kMaxEmbeddedFontFormDepth below the page give none.
  const importedEmbeddedFont* Find(std::string_view qualifiedName) const;
  // Every name reachable by the shallowest path to each resource
  // dictionary (each dictionary listed once), for inspection.
  std::map<std::string, importedEmbeddedFont> Names() const;

 private:
  std::shared_ptr<const EmbeddedFontCache> cache_;
  size_t root_ = 0;
};

// The walk of one resource dictionary (`resources` may be a reference or
// null) at `depth` (0 for a page): its fonts are imported and its forms
// walked, each dictionary once per cache. Answers its scope in the cache.
size_t extractEmbeddedFontsFromResources(const platform::pdf::Document& pdf, const platform::pdf::Value& resources,
                                         document::Document& doc, PDFImportReport& report, int pageNumber,
                                         EmbeddedFontCache& cache, int depth);
// The page's table: empty without attributes or resources. `cache` lives
// for the whole import.
EmbeddedFontTable extractEmbeddedFonts(const platform::pdf::Document& pdf,
                                       const platform::pdf::PageAttributes* attrs, document::Document& doc,
                                       PDFImportReport& report, int pageNumber,
                                       const std::shared_ptr<EmbeddedFontCache>& cache);

// A font file a browser can load.
struct browserFontFile {
  std::string data;
  std::string mimeType;
};

// The file for one "font/otf" program by kind: "Type1" converted through
// CFF, "Type1C" and "CIDFontType0C" read and wrapped, anything else as
// given. The error is the converter's.
[[nodiscard]] base::Result<browserFontFile> browserFontProgramForPDF(std::string_view program,
                                                                     std::string_view kind,
                                                                     const fontEncoding& encoding,
                                                                     const fontMetrics& widths);

// The encoding handed to the converters: the ToUnicode map when it maps
// something, else the simple encoding; the Differences glyph names always.
fontEncoding fontEncodingForPDF(const ObjectReader& reader, const Value& font);
// The widths handed to the converters (default 1000 when the font gives
// none).
fontMetrics metricsForPDF(const ObjectReader& reader, const Value& font);

// The encoding's codes in ascending order.
std::vector<uint32_t> sortedEncodingCodes(const fontEncoding& encoding);
// Character code -> glyph of a bare CFF program: the CID for a CID-keyed
// program; else the Differences name, the program's own encoding, then a
// glyph named by the code's one-character text.
std::map<uint32_t, uint16_t> cffCodeToGlyph(const platform::font::cffProgram& program,
                                            const fontEncoding& encoding);
// Code point -> glyph through the codes whose text is one code point (the
// lowest code wins).
std::map<int32_t, uint16_t> cffUnicodeToGlyph(const platform::font::cffProgram& program,
                                              const fontEncoding& encoding);
// Adds to `tables` (holding "CFF ") the other tables of the OpenType file.
// Does nothing without a program or with a glyph count outside 1..65535.
void completeEmbeddedCFF(std::map<std::string, std::string>& tables, const platform::font::cffProgram* program,
                         const fontEncoding& encoding, const fontMetrics& widths);

}  // namespace folivant::pdf
