// Outside PDF bytes through the post-processing readers: the startxref
// scan, the kind of the section it points at, the Producer update, page information and the qpdf layer's reads of
// trailer, objects and page boxes. An appended update leaves the input bytes
// untouched.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pdf/output/page_ops.h"
#include "pdf/output/producer.h"
#include "platform/pdf/document.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto off = pdf::lastStartXRefOffset(bytes)) (void)pdf::previousXRefKind(bytes, *off);
  (void)platform::pdf::XRefKindAt(bytes);

  pdf::ProducerOutcome outcome{};
  auto updated = pdf::withProducerMetadata(bytes, pdf::PDFConfig{}, &outcome);
  if (updated) {
    if (updated->compare(0, bytes.size(), bytes) != 0) fuzz::Fail("the update changed the input bytes");
    // A damaged input may be read through reconstruction, which can miss
    // the update's trailer: the second pass only has to stay an error value.
    if (outcome == pdf::ProducerOutcome::Appended) (void)pdf::withProducerMetadata(*updated, pdf::PDFConfig{});
  }

  auto info = pdf::PageInfo(bytes);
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
