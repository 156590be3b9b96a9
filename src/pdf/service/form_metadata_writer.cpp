// Form round-trip metadata: selection and both writers (see
// form_metadata_writer.h).
#include "pdf/service/form_metadata_writer.h"

#include "base/json_value.h"
#include "models/models_json.h"
#include "pdf/output/producer.h"
#include "pdf/render/renderer.h"
#include "pdf/service/acroform.h"
#include "pdf/service/service.h"
#include "template/template.h"

namespace folivant::pdf {

using base::Json;
using platform::pdf::Document;
using platform::pdf::Value;

std::optional<FormRoundTripMetadata> formRoundTripMetadataFor(const tmpl::Template* t) {
  if (t == nullptr) return std::nullopt;
  FormRoundTripMetadata m;
  for (size_t i = 0; i < t->Pages.size(); ++i) {
    std::map<std::string, models::Element> fields;
    for (const models::Element* e : orderedElements(t->Pages[i])) {
      if (!e->Visible || !isFormFieldType(e->Type)) continue;
      std::string id = fieldIDForElement(static_cast<int>(i), *e);
      if (id.empty()) continue;
      fields.insert_or_assign(std::move(id), *e);
    }
    if (!fields.empty()) m.Pages.emplace(std::to_string(i + 1), std::move(fields));
  }
  if (m.Pages.empty()) return std::nullopt;
  return m;
}

// ---- the writers -----------------------------------------------------------------

namespace {

base::Result<std::string> encoded(const FormRoundTripMetadata& m) {
  try {
    return formRoundTripJSON(m);
  } catch (const std::exception& ex) {
    return base::Unexpected(base::Errorf("marshal form round-trip metadata: %w", base::Error(ex.what())));
  }
}

}  // namespace

base::Result<std::string> withFormRoundTripMetadata(const GeneratorParts& parts, std::string_view pdf, const tmpl::Template& t,
                                                    const base::Record* /*record*/) {
  std::optional<FormRoundTripMetadata> m = formRoundTripMetadataFor(&t);
  if (!m) return withProducerMetadata(pdf, parts.Config);
  FV_ASSIGN_OR_RETURN(std::string json, encoded(*m));
  auto doc = Document::FromBytes(pdf);
  if (!doc) return base::Unexpected(base::Errorf("read PDF for form round-trip metadata: %w", doc.error()));
  if (!doc->RootRef()) return base::Unexpected(base::Error("read PDF for form round-trip metadata: missing root object"));
  // Strings written in the clear into an encrypted document would be
  // decrypted into garbage: such a document is left as it is.
  if (doc->Encrypted()) return std::string(pdf);
  FV_ASSIGN_OR_RETURN(InfoPlan plan, planInfoUpdate(*doc, "read PDF info dictionary for form metadata"));
  plan.dict.Set("Producer", Value::String(producerMetadata()));
  plan.dict.Set(std::string(kFormLayoutKey), Value::String(std::move(json), /*hex=*/true));
  const int64_t size = infoUpdateSize(*doc, plan.ref);
  FV_ASSIGN_OR_RETURN(int64_t prev, lastStartXRefOffset(pdf));
  return appendProducerInfoUpdate(pdf, *doc, plan.ref.Num, plan.ref.Gen, plan.dict, size, prev);
}

base::Status withFormRoundTripMetadataFile(const GeneratorParts& parts, const std::filesystem::path& input,
                                           const std::filesystem::path& output, const tmpl::Template& t,
                                           const base::Record* /*record*/) {
  std::optional<FormRoundTripMetadata> m = formRoundTripMetadataFor(&t);
  if (!m) return appendPDFInfoUpdateFile(input, output, parts.Config, {});
  FV_ASSIGN_OR_RETURN(std::string json, encoded(*m));
  return appendPDFInfoUpdateFile(input, output, parts.Config, json);
}

}  // namespace folivant::pdf
