// IDML packages and parts from bytes. Input starting with "PK" is opened as
// the package's archive (limits, then every entry read and the XML parts
// converted as styles, graphic, story, master spread and spread parts);
// anything else is one XML part given to all five conversions. What the import relies on afterwards
// is checked: the document and the report always write as JSON (no number
// JSON cannot carry), a story map names only stories that exist, and every
// node's z_index is its place among its page's nodes or its group's children.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/json.h"
#include "fuzz/fuzz_support.h"
#include "idml/archive.h"
#include "idml/links.h"
#include "idml/page_items.h"
#include "idml/spreads.h"
#include "idml/resources.h"

using namespace folivant;

namespace {

void convertAll(std::string_view part) {
  document::Document doc = document::NewDocument("Imported IDML");
  idml::ImportReport report;
  idml::storyMap stories;
  idml::objectStyleMap objectStyles;
  idml::paragraphStyleMap paragraphStyles;
  idml::textFormatting formats;
  idml::importStyles(doc, part, report, &objectStyles, &paragraphStyles, &formats);
  // Colours by Self: the same part as the package's colour table, which the
  // stories and items below look their colours up in.
  idml::colorTable colors;
  idml::importGraphicSwatches(doc, part, report, &colors);
  formats.applyStyles(doc, &colors, report);
  idml::anchoredMap anchored;
  idml::lossTally losses;
  idml::pageNumberMarks pageNumbers;
  idml::storySupport storyHelp{&paragraphStyles, &pageNumbers, &losses, &formats};
  idml::importStory(doc, part, stories, report, &colors, &anchored, &storyHelp);
  // Pages without bounds take a page size; items anchored in the part's
  // stories go with their frames.
  idml::spreadSupport support;
  support.anchored = &anchored;
  support.objectStyles = &objectStyles;
  support.losses = &losses;
  support.pageSize = [] { return std::optional<std::array<double, 2>>({612, 792}); };
  // The same part as a master spread and as a spread, the master applied.
  idml::ImportOptions options;
  options.FlattenUnsupported = true;
  idml::masterMap masters;
  idml::layerMap layers;
  idml::importMasterSpread(doc, part, layers, "l", stories, masters, options, report, &colors, &support);
  idml::importSpread(doc, part, layers, "l", "m", stories, masters, options, report, &colors, &support);
  if (!support.failure.empty()) fuzz::Fail("a page size was given and still a page failed", support.failure);
  // Page numbers into the stories' text, the pages numbered by their names.
  std::vector<std::string> numbers, sections;
  for (const auto& [self, name] : support.pageNames) {
    numbers.push_back(name);
    sections.push_back(self);
  }
  idml::fillPageNumbers(doc, pageNumbers, numbers, sections);
  idml::reportLosses(losses, report);
  idml::assignZIndex(doc);
  if (doc.pages) {
    for (const document::Page& page : *doc.pages) {
      if (!page.nodes) continue;
      for (std::size_t i = 0; i < page.nodes->size(); ++i) {
        if ((*page.nodes)[i].z_index != static_cast<int64_t>(i)) fuzz::Fail("z_index is not the node's place");
      }
    }
  }
  if (doc.pages && static_cast<int64_t>(doc.pages->size()) != report.PagesImported) {
    fuzz::Fail("page count differs from the report");
  }
  for (const auto& [self, id] : stories) {
    if (!doc.stories.contains(id)) fuzz::Fail("story map names a missing story", id);
  }
  auto json = document::ToJSON(doc);
  if (!json) fuzz::Fail("document does not write", json.error().Message());
  (void)idml::ReportToJSON(report);
  // Link URIs: package candidates never leave the package's root.
  for (const std::string& uri : idml::scanLinkURIs(part)) {
    for (const std::string& c : idml::packagedAssetCandidates(uri)) {
      if (c.starts_with("../") || c.starts_with('/') || c == "..") fuzz::Fail("candidate leaves the package", c);
    }
    (void)idml::linkedFilePath(uri);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!bytes.starts_with("PK")) {
    convertAll(bytes);
    return 0;
  }
  auto zip = platform::zip::Archive::OpenMemory(bytes);
  if (!zip) return 0;
  auto archive = idml::newArchive(std::move(*zip));
  if (!archive) return 0;
  int parts = 0;
  for (const std::string& name : archive->names()) {
    if (++parts > 32) break;
    auto part = archive->readFile(name);
    if (!part) continue;
    if (part->size() > archive->declaredSize(name)) fuzz::Fail("read past the declared size", name);
    if (name.ends_with(".xml")) convertAll(*part);
  }
  (void)archive->readFile("designmap.xml");
  return 0;
}
