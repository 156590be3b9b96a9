// The template record: a named, categorised set of pages with its page
// settings, data schema, colour palette, font bindings and metadata -- the
// unit the user designs, stores, exports and renders.
//
// Records are plain values with no locks: one thread changes a record at a
// time, with no reader at the same moment (the template store hands every
// caller a record of its own). The font bundle is immutable and shared, so
// copies of a record may share it freely.
//
// The JSON form is in template_json.h, schema migration in migrate.h, the id
// generators in ids.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "fontpkg/bundle.h"
#include "fontpkg/manifest.h"
#include "models/page.h"
#include "models/page_settings.h"
#include "template/timestamp.h"

namespace folivant::tmpl {

// "invoice", "letter", "brochure", "form" or "custom".
using Category = std::string;
inline constexpr std::string_view kCategoryInvoice = "invoice";
inline constexpr std::string_view kCategoryLetter = "letter";
inline constexpr std::string_view kCategoryBrochure = "brochure";
inline constexpr std::string_view kCategoryForm = "form";
inline constexpr std::string_view kCategoryCustom = "custom";

// The current template schema; Migrate brings every record to it.
inline constexpr std::string_view kCurrentSchema = "1.4.0";

struct Metadata {
  std::string Author;
  std::string Description;
  std::vector<std::string> Tags;
  std::string Thumbnail;   // data URL
  std::string QuickStart;  // gallery collection, such as "billing"
  std::string Complexity;  // such as "advanced"
};

// A named colour of the template ("#" and 6 or 8 hex digits).
struct PaletteSwatch {
  std::string Name;
  std::string Color;
};

// One expected merge field. An "array" describes its entries in `Item`, a
// nested record its members in `Fields`.
struct DataSchemaField {
  std::string Type;  // "string", "number", "currency", "date", "image", "array"
  bool Required = false;
  std::map<std::string, DataSchemaField> Item;
  std::map<std::string, DataSchemaField> Fields;
};

struct Template {
  std::string ID;  // must match the template-id pattern to be stored
  std::string Name;
  tmpl::Category Category;
  std::string Version;       // schema version, kCurrentSchema after migration
  std::string Locale;        // interface language of the template's texts
  std::string FormatLocale;  // regional format of numbers, amounts, dates
  Timestamp CreatedAt;
  Timestamp UpdatedAt;
  tmpl::Metadata Metadata;
  models::PageSettings Settings;
  std::vector<models::Page> Pages;
  std::map<std::string, DataSchemaField> DataSchema;
  std::vector<PaletteSwatch> Palette;  // at most 128
  bool Builtin = false;
  int64_t BuiltinRev = 0;
  std::vector<fontpkg::Binding> Fonts;  // packaged font bindings
  std::string DefaultFontRef;  // binding for text whose style names no family

  // Appends NewPage(generatePageID(), page count before), stamps UpdatedAt
  // and returns the new page (valid until Pages changes).
  models::Page& AddPage();
  // Removes the first page with that id, renumbers Order from there on,
  // stamps UpdatedAt; false (nothing changed) when there is none.
  bool RemovePage(std::string_view id);
  // The first page with that id, or nullptr.
  models::Page* GetPage(std::string_view id);
  // The page at that position, or nullptr when out of range.
  models::Page* GetPageByIndex(int64_t index);
  int64_t PageCount() const { return static_cast<int64_t>(Pages.size()); }
  // The settings' oriented page size in mm.
  double Width() const { return Settings.GetDimensions().first; }
  double Height() const { return Settings.GetDimensions().second; }

  // A user copy under a new id and name: times now, metadata without
  // quick_start and complexity, new page and element ids, and no built-in
  // flag, revision, fonts, default font ref or bundle. Only reads the source.
  Template Clone(std::string_view new_id, std::string_view new_name) const;

  // The in-memory font package (never serialised), or null.
  const fontpkg::BundlePtr& FontBundle() const { return bundle_; }
  void SetFontBundle(fontpkg::BundlePtr bundle) { bundle_ = std::move(bundle); }

 private:
  fontpkg::BundlePtr bundle_;
};

// A new record: version kCurrentSchema, Locale = i18n::Normalize(locale),
// FormatLocale = its default formatting tag, both times now, empty metadata
// with an empty tag list, DefaultPageSettingsFor(Locale), no pages.
Template NewTemplateFor(std::string_view id, std::string_view name, std::string_view category,
                        std::string_view locale);

// "Noto Sans JP" for a locale that normalises to "ja", else "Helvetica": the
// family of text whose style names none.
std::string DefaultFontFamilyForLocale(std::string_view locale);

// The sample merge record for a locale ("de", "es", "fr", "hu", "it", "ja",
// "nl", "pt-BR", "pt-PT"; everything else the English one). Each call
// returns a fresh record. Errors: "load preview examples: %w",
// "decode preview examples: %w".
[[nodiscard]] base::Result<base::Record> BuiltinPreviewData(std::string_view locale);

}  // namespace folivant::tmpl
