// Whole IDML packages through the importer's entry point: the input is
// written to an in-memory file and imported with flattening and link
// resolution on (links on disk resolve against an empty private folder).
// What callers rely on is checked: a failure names ErrInvalidIDMLFile and is
// never a fault; a success writes as JSON, ends its layers with the locked
// "Master Items", counts the pages it made, and reported "completed" last.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "document/json.h"
#include "fuzz/fuzz_support.h"
#include "idml/importer.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemFile file;
  static fuzz::TempDir base;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  idml::ImportOptions options;
  options.FlattenUnsupported = true;
  options.ResolveLinks = true;
  options.BasePath = base.Path().string();
  idml::ImportProgress last;
  options.Progress = [&](const idml::ImportProgress& p) { last = p; };
  auto r = idml::ImportFile(file.Write(bytes), options);
  if (!r) {
    fuzz::NoPanic(r.error());
    if (!base::Is(r.error(), idml::ErrInvalidIDMLFile)) fuzz::Fail("error without the sentinel", r.error().Message());
    return 0;
  }
  auto json = document::ToJSON(r->document);
  if (!json) fuzz::Fail("document does not write", json.error().Message());
  (void)idml::ReportToJSON(r->report);
  const auto& layers = r->document.layers;
  if (!layers || layers->empty() || layers->back().name != "Master Items" || !layers->back().locked) {
    fuzz::Fail("layers do not end with Master Items");
  }
  int64_t pages = r->document.pages ? static_cast<int64_t>(r->document.pages->size()) : 0;
  if (pages != r->report.PagesImported) fuzz::Fail("page count differs from the report");
  if (last.Stage != "completed" || last.Current != last.Total) fuzz::Fail("last progress is not completed");
  return 0;
}
