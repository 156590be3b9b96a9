// Outside PDF files through the annotation step of the import: the form
// listing, the round-trip record and extractAcroFormNodes on each of the
// first pages, with the pipeline's geometry. Warnings are fine; what the
// step promises is checked: fields first with z-indexes from the first one
// on, then links and markup numbered per kind, links named after their
// target, discarded kinds sorted, once each and counted.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "pdf/content/page_geometry.h"
#include "pdf/import/acroform_nodes.h"
#include "pdf/import/form_metadata.h"
#include "platform/pdf/document.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = platform::pdf::Document::FromBytes(bytes);
  if (!doc || !doc->Validate()) return 0;
  auto count = doc->PageCount();
  if (!count) return 0;

  std::map<std::string, platform::pdf::FormFieldRecord> fields;
  if (auto listed = doc->FormFields()) {
    for (auto& f : *listed) {
      if (!f.Name.empty()) fields.insert_or_assign(f.Name, std::move(f));
    }
  }
  const auto roundTrip = pdf::readFormRoundTripMetadata(&*doc);

  for (int n = 1; n <= *count && n <= 8; ++n) {
    auto attrs = doc->PageAttributesOf(n);
    pdf::PageGeometry g;
    if (attrs) g = pdf::visiblePageGeometry(&*attrs);
    pdf::AcroFormPageInputs in;
    in.doc = &*doc;
    in.pageDict = attrs ? &attrs->Dict : nullptr;
    in.fields = &fields;
    if (roundTrip) {
      if (auto p = roundTrip->find(std::to_string(n)); p != roundTrip->end()) in.roundTrip = &p->second;
    }
    in.pageNumber = n;
    in.layerID = "layer";
    in.firstZ = 7;
    in.height = g.Height;
    in.base = g.Base;
    pdf::AcroFormPageResult r = pdf::extractAcroFormNodes(in);

    int64_t fieldsSeen = 0, others = 0;
    for (const auto& node : r.Nodes) {
      if (node.layer_id != "layer") fuzz::Fail("a node off the given layer");
      if (node.form_field) {
        if (others > 0) fuzz::Fail("a form field after a link or markup node");
        if (node.z_index != in.firstZ + fieldsSeen++) fuzz::Fail("form fields are not numbered from the first z");
        if (node.form_field->type.empty()) fuzz::Fail("a form field without a type");
        continue;
      }
      ++others;
      if (node.type != "shape" || node.shape) fuzz::Fail("an annotation node that is no bare shape");
      if (!node.Extras().annotation && node.name != "Link: " + node.Extras().link_target) {
        fuzz::Fail("a link not named after its target");
      }
      if (node.z_index < in.firstZ || node.z_index >= in.firstZ + others) fuzz::Fail("a z index out of its kind's range");
      if (!(node.bounds.W > 0 && node.bounds.H > 0)) fuzz::Fail("an annotation without a usable rectangle");
    }
    for (size_t i = 0; i < r.Discarded.size(); ++i) {
      if (r.Discarded[i].Count <= 0) fuzz::Fail("a discarded kind without a count");
      if (i > 0 && !(r.Discarded[i - 1].Kind < r.Discarded[i].Kind)) fuzz::Fail("discarded kinds not sorted once each");
    }
  }
  return 0;
}
