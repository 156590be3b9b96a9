// Form round-trip metadata: selection, both writers and the reader (see
// form_metadata.h).
#include "pdf/render/form_metadata.h"

#include "base/json_value.h"
#include "models/models_json.h"
#include "pdf/output/producer.h"
#include "pdf/render/acroform.h"
#include "pdf/render/generator.h"
#include "pdf/render/renderer.h"
#include "template/template.h"

namespace folivant::pdf {

using base::Json;
using platform::pdf::Document;
using platform::pdf::Value;

// Collects the visible form fields of a template by page and field id. None, for a null template
// or one without such fields, tells the writers below that there is no layout to store.
std::optional<FormRoundTripMetadata> formRoundTripMetadataFor(const tmpl::Template* t) {
  if (t == nullptr) return std::nullopt;
  FormRoundTripMetadata m;
  for (size_t i = 0; i < t->Pages.size(); ++i) {
    std::map<std::string, models::Element> fields;
    for (const models::Element* e : orderedElements(t->Pages[i])) {
      if (!e->Visible || !isFormFieldType(e->Type)) continue;
      // fieldIDForElement takes the page index from 0, while the page keys below count from 1:
      // index 0 is stored under "1".
      std::string id = fieldIDForElement(static_cast<int>(i), *e);
      if (id.empty()) continue;
      // Of two elements with the same id on a page, the later one in orderedElements order stays.
      fields.insert_or_assign(std::move(id), *e);
    }
    // Pages without fields get no key, so fields on the first and third page give "1" and "3".
    if (!fields.empty()) m.Pages.emplace(std::to_string(i + 1), std::move(fields));
  }
  if (m.Pages.empty()) return std::nullopt;
  return m;
}

// Nests the element JSON under field id and page number, beside the version. Exceptions pass
// through; the writers call it by way of encoded(), which turns them into an error result.
std::string formRoundTripJSON(const FormRoundTripMetadata& m) {
  Json pages = Json::object();
  for (const auto& [page, fields] : m.Pages) {
    Json byID = Json::object();
    for (const auto& [id, e] : fields) byID[id] = models::ElementToJson(e);
    pages[page] = std::move(byID);
  }
  Json root = Json::object();
  root["version"] = m.Version;
  root["pages"] = std::move(pages);
  return base::JsonCompact(root);
}

// None means the text is not a layout this code reads; an empty map means a valid layout without
// pages. One element that cannot be read rejects the whole layout, so a caller does not get half a
// form.
std::optional<FormRoundTripPages> parseFormRoundTripJSON(std::string_view json) {
  auto parsed = base::ParseJson(json, kMaxFormLayoutBytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto version = parsed->find("version");
  // Compared as a double, so 1 and 1.0 both pass and other versions are refused.
  if (version == parsed->end() || !version->is_number() || version->get<double>() != 1) return std::nullopt;
  FormRoundTripPages out;
  auto pages = parsed->find("pages");
  if (pages == parsed->end() || pages->is_null()) return out;
  if (!pages->is_object()) return std::nullopt;
  for (auto p = pages->begin(); p != pages->end(); ++p) {
    // A null page is skipped and leaves no entry, while an empty object does leave one, through
    // out[p.key()].
    if (p->is_null()) continue;
    if (!p->is_object()) return std::nullopt;
    std::map<std::string, models::Element>& fields = out[p.key()];
    for (auto f = p->begin(); f != p->end(); ++f) {
      auto element = models::ElementFromJson(f.value());
      if (!element) return std::nullopt;
      fields.insert_or_assign(f.key(), std::move(*element));
    }
  }
  return out;
}

// The Info entry and the layout string inside it may each be direct or a reference, and both are
// followed one step. A value of the wrong kind, or an empty string, reads as no metadata.
std::optional<FormRoundTripPages> readFormRoundTripMetadata(const Document* doc) {
  if (doc == nullptr) return std::nullopt;
  std::optional<Value> entry = doc->InfoEntry();
  if (!entry) return std::nullopt;
  Value info;
  if (entry->kind() == Value::Kind::Reference) {
    auto obj = doc->Object(entry->AsRef());
    if (!obj) return std::nullopt;
    info = std::move(*obj);
  } else {
    info = std::move(*entry);
  }
  if (info.kind() != Value::Kind::Dictionary) return std::nullopt;
  const Value* layout = info.Find(kFormLayoutKey);
  if (layout == nullptr) return std::nullopt;
  if (layout->kind() == Value::Kind::Reference) {
    // A string stored as an object of its own.
    auto obj = doc->Object(layout->AsRef());
    if (!obj || obj->kind() != Value::Kind::String || obj->AsText().empty()) return std::nullopt;
    return parseFormRoundTripJSON(obj->AsText());
  }
  if (layout->kind() != Value::Kind::String || layout->AsText().empty()) return std::nullopt;
  return parseFormRoundTripJSON(layout->AsText());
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

// The layout and the Producer go out in one appended update of the Info dictionary. Encoding comes
// first, so a failure there ends the call before the PDF is parsed.
base::Result<std::string> withFormRoundTripMetadata(Service& svc, std::string_view pdf, const tmpl::Template& t,
                                                    const base::Record* /*record*/) {
  std::optional<FormRoundTripMetadata> m = formRoundTripMetadataFor(&t);
  if (!m) return withProducerMetadata(pdf, svc.Config());
  FV_ASSIGN_OR_RETURN(std::string json, encoded(*m));
  auto doc = Document::FromBytes(pdf);
  if (!doc) return base::Unexpected(base::Errorf("read PDF for form round-trip metadata: %w", doc.error()));
  if (!doc->RootRef()) return base::Unexpected(base::Error("read PDF for form round-trip metadata: missing root object"));
  // Strings written in the clear into an encrypted document would be
  // decrypted into garbage: such a document is left as it is.
  if (doc->Encrypted()) return std::string(pdf);
  // Both entries are set on the planned dictionary before it is written; the plan's reference
  // gives the object number and generation it is written under.
  FV_ASSIGN_OR_RETURN(InfoPlan plan, planInfoUpdate(*doc, "read PDF info dictionary for form metadata"));
  plan.dict.Set("Producer", Value::String(producerMetadata()));
  // As a hex string the JSON needs no escaping of parentheses or backslashes.
  plan.dict.Set(std::string(kFormLayoutKey), Value::String(std::move(json), /*hex=*/true));
  const int64_t size = infoUpdateSize(*doc, plan.ref);
  // Read from the input bytes, so that the appended update can point back to the cross-reference
  // data already there.
  FV_ASSIGN_OR_RETURN(int64_t prev, lastStartXRefOffset(pdf));
  return appendProducerInfoUpdate(pdf, *doc, plan.ref.Num, plan.ref.Gen, plan.dict, size, prev);
}

base::Status withFormRoundTripMetadataFile(Service& svc, const std::filesystem::path& input,
                                           const std::filesystem::path& output, const tmpl::Template& t,
                                           const base::Record* /*record*/) {
  std::optional<FormRoundTripMetadata> m = formRoundTripMetadataFor(&t);
  // Without fields the same file update runs with an empty layout text.
  if (!m) return appendPDFInfoUpdateFile(input, output, svc.Config(), {});
  // An encoding error returns before the output path is touched.
  FV_ASSIGN_OR_RETURN(std::string json, encoded(*m));
  return appendPDFInfoUpdateFile(input, output, svc.Config(), json);
}

}  // namespace folivant::pdf
