// Form round-trip metadata: selection and the record's text (see
// form_metadata_writer.h).
#include "pdf/service/form_metadata_writer.h"

#include "base/json_value.h"
#include "models/models_json.h"
#include "pdf/render/renderer.h"
#include "pdf/service/acroform.h"
#include "template/template.h"

namespace folivant::pdf {

// Gathers a template's visible form elements by page and field id, then turns them into JSON text;
// a template without such elements yields no record rather than an empty one, and the JSON step is
// skipped.
std::optional<FormRoundTripMetadata> formRoundTripMetadataFor(const tmpl::Template* t) {
  if (t == nullptr) return std::nullopt;
  FormRoundTripMetadata m;
  for (size_t i = 0; i < t->Pages.size(); ++i) {
    std::map<std::string, models::Element> fields;
    for (const models::Element* e : orderedElements(t->Pages[i])) {
      if (!e->Visible || !isFormFieldType(e->Type)) continue;
      // The id is built from the page index counted from 0, while the record's page keys count
      // from 1.
      std::string id = fieldIDForElement(static_cast<int>(i), *e);
      if (id.empty()) continue;
      // Stores a copy of the element, so the record does not depend on the template's lifetime.
      fields.insert_or_assign(std::move(id), *e);
    }
    if (!fields.empty()) m.Pages.emplace(std::to_string(i + 1), std::move(fields));
  }
  if (m.Pages.empty()) return std::nullopt;
  return m;
}

base::Result<std::optional<std::string>> formRoundTripLayout(const tmpl::Template& t) {
  std::optional<FormRoundTripMetadata> m = formRoundTripMetadataFor(&t);
  if (!m) return std::nullopt;
  try {
    // An exception from the JSON writer becomes an error result here, so callers have one kind of
    // failure to handle.
    return formRoundTripJSON(*m);
  } catch (const std::exception& ex) {
    return base::Unexpected(base::Errorf("marshal form round-trip metadata: %w", base::Error(ex.what())));
  }
}

}  // namespace folivant::pdf
