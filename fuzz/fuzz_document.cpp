// The importers' document JSON as the interface hands it back: read, write,
// and the written text must read back to the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "document/document.h"
#include "document/json.h"
#include "fuzz/fuzz_support.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = document::FromJSON<document::Document>(text);
  (void)document::FromJSON<document::Node>(text);
  (void)document::FromJSON<document::Color>(text);
  if (!doc) return 0;
  auto written = document::ToJSON(*doc);
  if (!written) return 0;  // NaN and infinities cannot come from JSON, but say so in one place
  auto back = document::FromJSON<document::Document>(*written);
  if (!back) fuzz::Fail("a written document does not read back", back.error().Message());
  auto again = document::ToJSON(*back);
  if (!again || *again != *written) fuzz::Fail("a document changes when read back");
  return 0;
}
