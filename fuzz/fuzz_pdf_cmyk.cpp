// Outside PDF files through the CMYK conversion with the default intent. A
// fault reaching the guard is a bug; ordinary errors are fine. Promises
// kept: a converted PDF reads back with the same number of pages, and the
// report counts no more converted pages than there are.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exportjob/render_options.h"
#include "fuzz/fuzz_support.h"
#include "pdf/output/cmyk.h"
#include "platform/pdf/document.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto before = platform::pdf::Document::FromBytes(bytes);
  if (!before) return 0;
  auto pages = before->PageCount();
  if (!pages || *pages > 8) return 0;
  const exportjob::OutputIntent intent = pdf::DefaultOutputIntent();
  pdf::ColorConversionReport report;
  auto r = base::Guard("CMYK conversion", [&] { return pdf::convertToCMYKBytes(bytes, &intent, &report); });
  if (!r) {
    fuzz::NoPanic(r.error());
    return 0;
  }
  auto after = platform::pdf::Document::FromBytes(*r);
  if (!after) fuzz::Fail("a converted PDF does not read back", after.error().Message());
  auto count = after->PageCount();
  if (!count || *count != *pages) fuzz::Fail("a converted PDF lost or gained pages");
  if (report.PagesConverted > *pages) fuzz::Fail("more pages converted than there are");
  return 0;
}
