// Outside bytes through the form round-trip metadata reader: as the stored
// JSON record itself, and as a PDF whose information dictionary may carry
// the record (literal or hexadecimal, direct or as an object of its own).
// The reader never fails; a record it accepts reads back unchanged after
// being written again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "models/models_json.h"
#include "pdf/import/form_metadata.h"
#include "platform/pdf/document.h"

using namespace folivant;

namespace {

void checkRoundTrip(const pdf::FormRoundTripPages& pages) {
  pdf::FormRoundTripMetadata m;
  m.Pages = pages;
  const std::string again = pdf::formRoundTripJSON(m);
  auto back = pdf::parseFormRoundTripJSON(again);
  if (!back) fuzz::Fail("a written record does not read back", again);
  if (pdf::formRoundTripJSON({.Version = 1, .Pages = *back}) != again) {
    fuzz::Fail("a record changed between writing and reading", again);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto pages = pdf::parseFormRoundTripJSON(bytes)) checkRoundTrip(*pages);
  if (auto doc = platform::pdf::Document::FromBytes(bytes)) {
    if (auto pages = pdf::readFormRoundTripMetadata(&*doc)) checkRoundTrip(*pages);
  }
  return 0;
}
