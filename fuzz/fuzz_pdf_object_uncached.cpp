// Outside PDF files read object by object without the library keeping the
// objects (Document::ObjectUncached), each answer checked against the
// library's own reading of the same object (Document::Object): the two
// must agree exactly, failure for failure and value for value. The page
// count walked through those readings must be the library's page list's
// (each counted on a document of its own, as the list may repair the tree).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/pdf/document.h"
#include "platform/pdf/value_identical_p.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = platform::pdf::Document::FromBytes(bytes);
  if (!doc) return 0;
  {
    auto walkedDoc = platform::pdf::Document::FromBytes(bytes);
    auto listedDoc = platform::pdf::Document::FromBytes(bytes);
    if (!walkedDoc || !listedDoc) fuzz::Fail("another reading of the same bytes failed");
    auto walked = walkedDoc->PageCountWalked();
    auto listed = listedDoc->PageCount();
    if (walked.has_value() != listed.has_value()) fuzz::Fail("one page count failed where the other did not");
    if (listed && *walked != *listed) fuzz::Fail("the page counts differ");
  }
  const int highest = std::min(doc->HighestObjectNumber(), 256);
  for (int num = 1; num <= highest; ++num) {
    for (int gen = 0; gen <= 1; ++gen) {
      auto uncached = doc->ObjectUncached({num, gen});
      auto cached = doc->Object({num, gen});
      if (uncached.has_value() != cached.has_value()) fuzz::Fail("one reading failed where the other did not");
      if (cached && !platform::pdf::IdenticalValues(*uncached, *cached)) fuzz::Fail("the readings differ");
    }
  }
  return 0;
}
