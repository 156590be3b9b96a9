// Outside PDF bytes through the post-processing readers: the startxref
// scan, the kind of the section it points at, the Producer update, page information and the qpdf layer's reads of
// trailer, objects and page boxes. An appended update leaves the input bytes
// untouched.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fontpkg/index.h"
#include "fuzz/fuzz_support.h"
#include "pdf/output/producer.h"
#include "pdf/output/service.h"
#include "platform/pdf/document.h"

using namespace folivant;

namespace {

pdf::Service& service() {
  static fontpkg::FontIndex* index = new fontpkg::FontIndex(std::vector<std::filesystem::path>{});
  static pdf::Service* svc = new pdf::Service({.FontIndex = index, .Generator = {}});
  return *svc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto off = pdf::lastStartXRefOffset(bytes)) (void)pdf::previousXRefKind(bytes, *off);
  (void)platform::pdf::XRefKindAt(bytes);

  pdf::ProducerOutcome outcome{};
  auto updated = pdf::withProducerMetadata(bytes, service().Config(), &outcome);
  if (updated) {
    if (updated->compare(0, bytes.size(), bytes) != 0) fuzz::Fail("the update changed the input bytes");
    // A damaged input may be read through reconstruction, which can miss
    // the update's trailer: the second pass only has to stay an error value.
    if (outcome == pdf::ProducerOutcome::Appended) (void)pdf::withProducerMetadata(*updated, service().Config());
  }

  auto info = service().PageInfo(bytes);
  if (!info) fuzz::NoPanic(info.error());

  if (auto doc = platform::pdf::Document::FromBytes(bytes)) {
    (void)doc->Validate();
    (void)doc->RootRef();
    (void)doc->ID();
    (void)doc->HighestObjectNumber();
    if (auto entry = doc->InfoEntry(); entry && entry->kind() == platform::pdf::Value::Kind::Reference) {
      (void)doc->Object(entry->AsRef());
    }
  }
  return 0;
}
