// Form round-trip metadata: the record's JSON both ways and the reader (see
// form_metadata.h).
#include "pdf/import/form_metadata.h"

#include "base/json_value.h"
#include "models/models_json.h"

namespace folivant::pdf {

using base::Json;
using platform::pdf::Document;
using platform::pdf::Value;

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

// One malformed page or refused element discards the whole record, while a null page is passed
// over without an entry.
std::optional<FormRoundTripPages> parseFormRoundTripJSON(std::string_view json) {
  auto parsed = base::ParseJson(json, kMaxFormLayoutBytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto version = parsed->find("version");
  // Compared as a double, so 1 and 1.0 both pass.
  if (version == parsed->end() || !version->is_number() || version->get<double>() != 1) return std::nullopt;
  FormRoundTripPages out;
  auto pages = parsed->find("pages");
  // A record of the right version without pages is valid and reads as an empty map, which callers
  // can tell from none.
  if (pages == parsed->end() || pages->is_null()) return out;
  if (!pages->is_object()) return std::nullopt;
  for (auto p = pages->begin(); p != pages->end(); ++p) {
    if (p->is_null()) continue;
    if (!p->is_object()) return std::nullopt;
    // The entry is created before its fields are read, so a page with no fields still appears in
    // the result.
    std::map<std::string, models::Element>& fields = out[p.key()];
    for (auto f = p->begin(); f != p->end(); ++f) {
      auto element = models::ElementFromJson(f.value());
      if (!element) return std::nullopt;
      fields.insert_or_assign(f.key(), std::move(*element));
    }
  }
  return out;
}

// Both the information dictionary and the layout string may be indirect objects; one reference is
// followed for each, and a reference that leads to another fails the kind check.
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
  // The pointer refers to a value held by info, so info has to stay alive and unchanged until the
  // text is parsed.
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

}  // namespace folivant::pdf
