// fvdev pdfimport fields and annotations: the form listing the import reads,
// and one page's form fields, links, comments and highlights as the import
// builds them.

#include <map>
#include <string>

#include "base/files.h"
#include "base/json_value.h"
#include "document/json_value.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "pdf/content/page_geometry.h"
#include "pdf/import/acroform_nodes.h"
#include "pdf/import/form_metadata.h"
#include "pdf/import/page_setup.h"
#include "platform/pdf/document.h"

namespace folivant {
namespace {

using platform::pdf::Document;

}  // namespace

// Shows what the import gets from a PDF's form and from the annotations of one page. fields prints
// the form listing of the whole file. annotations reads the same listing, indexes it by field
// name, adds the page geometry and the round-trip metadata, and passes everything to
// extractAcroFormNodes in one input record. The resulting nodes are printed together with the
// warnings and the counts of what was discarded.
FVDEV_OPERATION(pdfimport, fields,
                "PDF: the form listing [{\"name\",\"tooltip\",\"value\",\"default_value\",\"options\",\"type\","
                "\"locked\"}] (type: 0 text, 1 date, 2 check box, 3 combo box, 4 list box, 5 radio group)") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Document doc, fvdev::OpenPDF(args[0]));
  // An error is returned here whatever its kind, so a file without a form ends the operation,
  // while annotations below carries on in that case.
  FV_ASSIGN_OR_RETURN(std::vector<platform::pdf::FormFieldRecord> fields, doc.FormFields());
  base::Json j = base::Json::array();
  for (const auto& f : fields) {
    base::Json r = base::Json::object();
    r["name"] = f.Name;
    r["tooltip"] = f.Tooltip;
    r["value"] = f.Value;
    r["default_value"] = f.DefaultValue;
    r["options"] = f.Options;
    r["type"] = platform::pdf::FormFieldTypeNumber(f.Type);
    r["locked"] = f.Locked;
    j.push_back(std::move(r));
  }
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

// Takes two arguments, or four with --first-z in third place. The inputs are gathered first and
// tied together in one record, and the extraction then runs once.
FVDEV_OPERATION(pdfimport, annotations,
                "PDF PAGE [--first-z N]: {\"nodes\",\"warnings\",\"discarded\"} of the page's annotations, with the "
                "import's form listing and round-trip metadata") {
  if (args.size() != 2 && !(args.size() == 4 && args[2] == "--first-z")) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Document doc, fvdev::OpenPDF(args[0]));
  FV_ASSIGN_OR_RETURN(int64_t page, fvdev::IntegerArg(args[1]));
  int64_t firstZ = 0;
  if (args.size() == 4) {
    FV_ASSIGN_OR_RETURN(firstZ, fvdev::IntegerArg(args[3]));
  }
  // The page is used as an int from here on, so the range is checked before the first cast.
  if (page < 1 || page > INT32_MAX) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(platform::pdf::PageAttributes attrs, doc.PageAttributesOf(static_cast<int>(page)));

  // The same inputs as the import's page loop.
  std::map<std::string, platform::pdf::FormFieldRecord> byName;
  // Form fields are looked up by name during the extraction, so the list is turned into a map.
  if (auto fields = doc.FormFields()) {
    for (auto& f : *fields) {
      // Fields without a name are left out, as they could not be told apart by key. If two records
      // share a name, the later one replaces the earlier.
      if (!f.Name.empty()) byName.insert_or_assign(f.Name, std::move(f));
    }
  } else if (!base::Is(fields.error(), platform::pdf::ErrNoForm)) {
    // Only the absence of a form is accepted, since a page can have links and comments without
    // one. The map then stays empty. Any other error ends the operation.
    return fields.error();
  }
  // May be null when the file has no such metadata, which is why it is tested before the lookup
  // below.
  const auto roundTrip = pdf::readFormRoundTripMetadata(&doc);
  const pdf::PageGeometry g = pdf::importPageGeometry(doc, attrs);
  // This document is needed only for the id of its first layer, which the nodes are to be placed
  // on.
  const document::Document model = document::NewDocument("annotations");

  // The record holds pointers to doc, attrs, byName and the metadata, so these must stay alive and
  // in place until extractAcroFormNodes has returned.
  pdf::AcroFormPageInputs inputs;
  inputs.doc = &doc;
  inputs.pageDict = &attrs.Dict;
  inputs.fields = &byName;
  if (roundTrip) {
    // Metadata is stored under the page number as decimal text, so page 3 is found under "3".
    // Without an entry for the page the pointer keeps its initial value.
    if (auto p = roundTrip->find(std::to_string(page)); p != roundTrip->end()) inputs.roundTrip = &p->second;
  }
  inputs.pageNumber = static_cast<int>(page);
  inputs.layerID = model.layers->front().id;
  inputs.firstZ = firstZ;
  // Height and base matrix come from the same geometry result, so positions and page size agree
  // with each other.
  inputs.height = g.Height;
  inputs.base = g.Base;
  pdf::AcroFormPageResult r = pdf::extractAcroFormNodes(inputs);

  base::Json j = base::Json::object();
  j["nodes"] = base::Json::array();
  for (const auto& n : r.Nodes) j["nodes"].push_back(document::ToJsonValue(n));
  j["warnings"] = r.Warnings;
  j["discarded"] = base::Json::array();
  // Discarded annotations are reported as a count for each kind.
  for (const auto& d : r.Discarded) {
    base::Json e = base::Json::object();
    e["kind"] = d.Kind;
    e["count"] = d.Count;
    j["discarded"].push_back(std::move(e));
  }
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

}  // namespace folivant
