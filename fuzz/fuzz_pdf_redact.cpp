// Outside PDF files through redaction: every page gets two regions (a band
// across its middle and a box at its lower left), boxes drawn. A fault
// reaching the guard is a bug; ordinary errors are fine. Promise kept: a
// successful redaction reads back as a PDF with the same number of pages.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pdf/output/redact.h"
#include "platform/pdf/document.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto before = platform::pdf::Document::FromBytes(bytes);
  if (!before) return 0;
  auto pages = before->PageCount();
  if (!pages || *pages < 1 || *pages > 8) return 0;
  std::vector<pdf::RedactRegion> regions;
  for (int p = 1; p <= *pages; ++p) {
    regions.push_back({p, 0, 80, 400, 40});
    regions.push_back({p, 0, 200, 50, 50});
  }
  auto r = base::Guard("PDF redaction", [&] {
    return pdf::redactPDFBytes(bytes, regions, {.FillColor = "#808080", .DrawBox = true}, {});
  });
  if (!r) {
    fuzz::NoPanic(r.error());
    return 0;
  }
  auto after = platform::pdf::Document::FromBytes(r->first);
  if (!after) fuzz::Fail("a redacted PDF does not read back", after.error().Message());
  auto count = after->PageCount();
  if (!count || *count != *pages) fuzz::Fail("a redacted PDF lost or gained pages");
  return 0;
}
