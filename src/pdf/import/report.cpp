// The import report and progress records, and their JSON.
#include <algorithm>

#include "base/json_value.h"
#include "pdf/import/pipeline.h"

namespace folivant::pdf {

using platform::pdf::Value;

std::string ImportProgressJSON(const ImportProgress& p) {
  base::Json j = base::Json::object();
  j["stage"] = p.Stage;
  j["current"] = p.Current;
  j["total"] = p.Total;
  return base::JsonCompact(j);
}

// Sums the counts of one kind into a single entry, found by a linear scan. Counts of zero or less
// change nothing, so an entry made here starts positive.
void PDFImportReport::addDiscarded(std::string_view kind, int64_t count) {
  if (count <= 0) return;
  for (PDFImportDiscard& d : Discarded) {
    if (d.Kind == kind) {
      d.Count += count;
      return;
    }
  }
  Discarded.push_back({std::string(kind), count});
}

// Orders by the kind's bytes, so the JSON does not depend on the order in which things were met.
void PDFImportReport::sortDiscarded() {
  std::stable_sort(Discarded.begin(), Discarded.end(),
                   [](const PDFImportDiscard& a, const PDFImportDiscard& b) { return a.Kind < b.Kind; });
}

// Counts a feature once if its key is there with a value other than null. StructTreeRoot and
// MarkInfo are two signs of one feature, so both together still count 1. Without a catalog nothing
// is recorded.
void PDFImportReport::recordUnsupportedCatalogFeatures(const platform::pdf::Document& doc) {
  auto catalog = doc.Catalog();
  if (!catalog) return;
  auto present = [&](const char* key) {
    const Value* v = catalog->Find(key);
    return v != nullptr && !v->IsNull();
  };
  if (present("Outlines")) addDiscarded("document_outline", 1);
  if (present("StructTreeRoot") || present("MarkInfo")) addDiscarded("tagged_structure", 1);
}

std::string ReportJSON(const PDFImportReport& r) {
  base::Json j = base::Json::object();
  j["pages_imported"] = r.PagesImported;
  j["images_extracted"] = r.ImagesExtracted;
  j["texts_extracted"] = r.TextsExtracted;
  j["form_fields_imported"] = r.FormFieldsImported;
  // The key is left out when nothing was discarded; "warnings" is always written, as null when
  // there are none.
  if (!r.Discarded.empty()) {
    base::Json list = base::Json::array();
    for (const PDFImportDiscard& d : r.Discarded) {
      base::Json e = base::Json::object();
      e["kind"] = d.Kind;
      e["count"] = d.Count;
      list.push_back(std::move(e));
    }
    j["discarded"] = std::move(list);
  }
  if (r.Warnings.empty()) {
    j["warnings"] = nullptr;
  } else {
    j["warnings"] = r.Warnings;
  }
  return base::JsonCompact(j);
}

}  // namespace folivant::pdf
