// The template store's summary index (".summary-index-v1.json") as it is
// loaded at start-up, and the same bytes as a template file streamed by the
// summary reader. A loaded index is written back and must load again to the
// same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "template/summary.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static fuzz::TempDir dir;
  const auto index_path = dir.Path() / tmpl::kSummaryIndexFile;

  fuzz::WriteFile(index_path, text);
  const std::string written = tmpl::summaryIndexJSON(tmpl::loadSummaryIndex(dir.Path()));
  fuzz::WriteFile(index_path, written);
  if (tmpl::summaryIndexJSON(tmpl::loadSummaryIndex(dir.Path())) != written) {
    fuzz::Fail("a summary index changes when written and loaded again");
  }

  const auto template_path = dir.Path() / "template.json";
  fuzz::WriteFile(template_path, text);
  auto summary = tmpl::readSummary(template_path);
  if (summary) {
    (void)tmpl::SummaryJSON(*summary);
  } else {
    fuzz::NoPanic(summary.error());
  }
  return 0;
}
