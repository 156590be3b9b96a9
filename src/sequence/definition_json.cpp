// The JSON form of definitions and audit entries. Counters are 64-bit
// integers and must survive exactly, so reading goes straight through the JSON
// library's integer values rather than the double-only merge-record reader.
#include "sequence/sequence_json_p.h"

#include "base/json_value.h"

namespace folivant::sequence {
namespace {

using base::Json;

Json auditEntryJson(const AuditEntry& e) {
  Json j = Json::object();
  j["value"] = e.Value;
  j["number"] = e.Number;
  j["issuedAt"] = tmpl::FormatTimestamp(e.IssuedAt);
  base::SetIfNotEmpty(j, "context", e.Context);
  return j;
}

Json definitionJson(const Definition& d) {
  Json j = Json::object();
  j["id"] = d.ID;
  j["name"] = d.Name;
  j["format"] = d.Format;
  j["start"] = d.Start;
  j["step"] = d.Step;
  j["next"] = d.Next;
  j["reset"] = d.Reset;
  base::SetIfNotEmpty(j, "lastReset", d.LastReset);
  j["createdAt"] = tmpl::FormatTimestamp(d.CreatedAt);
  j["updatedAt"] = tmpl::FormatTimestamp(d.UpdatedAt);
  if (!d.Audit.empty()) {
    Json audit = Json::array();
    for (const AuditEntry& e : d.Audit) audit.push_back(auditEntryJson(e));
    j["audit"] = std::move(audit);
  }
  return j;
}

base::Error fieldError(std::string_view key, std::string_view want) {
  return base::Errorf("field %q: want %s", key, want);
}

// Absent and null members leave the target unchanged.
base::Status readString(const Json& obj, const char* key, std::string* out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return base::Ok();
  if (!it->is_string()) return fieldError(key, "a string");
  *out = it->get<std::string>();
  return base::Ok();
}

base::Status readInt(const Json& obj, const char* key, int64_t* out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return base::Ok();
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    *out = it->get<int64_t>();
    return base::Ok();
  }
  if (it->is_number_unsigned()) {
    uint64_t u = it->get<uint64_t>();
    if (u <= static_cast<uint64_t>(INT64_MAX)) {
      *out = static_cast<int64_t>(u);
      return base::Ok();
    }
  }
  return fieldError(key, "a 64-bit integer");
}

base::Status readTime(const Json& obj, const char* key, tmpl::Timestamp* out) {
  std::string text;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return base::Ok();
  FV_TRY(readString(obj, key, &text));
  auto t = tmpl::ParseTimestamp(text);
  if (!t) return base::Wrap(t.error(), base::Sprintf("field %q", key));
  *out = *t;
  return base::Ok();
}

base::Result<AuditEntry> auditEntryFromJson(const Json& j) {
  AuditEntry e;
  if (j.is_null()) return e;
  if (!j.is_object()) return base::Error("audit entry: want an object");
  FV_TRY(readInt(j, "value", &e.Value));
  FV_TRY(readString(j, "number", &e.Number));
  FV_TRY(readTime(j, "issuedAt", &e.IssuedAt));
  FV_TRY(readString(j, "context", &e.Context));
  return e;
}

}  // namespace

base::Result<Definition> definitionFromJson(const Json& j) {
  if (!j.is_object()) return base::Error("definition: want an object");
  Definition d;
  FV_TRY(readString(j, "id", &d.ID));
  FV_TRY(readString(j, "name", &d.Name));
  FV_TRY(readString(j, "format", &d.Format));
  FV_TRY(readInt(j, "start", &d.Start));
  FV_TRY(readInt(j, "step", &d.Step));
  FV_TRY(readInt(j, "next", &d.Next));
  FV_TRY(readString(j, "reset", &d.Reset));
  FV_TRY(readString(j, "lastReset", &d.LastReset));
  FV_TRY(readTime(j, "createdAt", &d.CreatedAt));
  FV_TRY(readTime(j, "updatedAt", &d.UpdatedAt));
  if (auto it = j.find("audit"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return fieldError("audit", "an array");
    for (const Json& e : *it) {
      FV_ASSIGN_OR_RETURN(AuditEntry entry, auditEntryFromJson(e));
      d.Audit.push_back(std::move(entry));
    }
  }
  return d;
}

base::Result<std::vector<Definition>> definitionsFromText(std::string_view text) {
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return base::Error("invalid JSON");
  std::vector<Definition> out;
  if (j.is_null()) return out;
  if (!j.is_array()) return base::Error("want a JSON array of definitions");
  for (const Json& e : j) {
    if (e.is_null()) continue;
    FV_ASSIGN_OR_RETURN(Definition d, definitionFromJson(e));
    out.push_back(std::move(d));
  }
  return out;
}

std::string DefinitionJSON(const Definition& d) { return base::JsonCompact(definitionJson(d)); }

std::string DefinitionsJSON(const std::vector<Definition>& list) {
  Json arr = Json::array();
  for (const Definition& d : list) arr.push_back(definitionJson(d));
  return base::JsonIndent(arr);
}

std::string AuditJSON(const std::vector<AuditEntry>& audit) {
  Json arr = Json::array();
  for (const AuditEntry& e : audit) arr.push_back(auditEntryJson(e));
  return base::JsonIndent(arr);
}

base::Result<Definition> ParseDefinitionJSON(std::string_view json) {
  if (json.size() > kMaxFileBytes) return base::Error("definition too large");
  Json j = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return base::Error("invalid definition JSON");
  return definitionFromJson(j);
}

base::Result<Definition> ReadDefinitionJSON(const Json& v) {
  if (base::JsonCompactSize(v) > kMaxFileBytes) return base::Error("definition too large");
  return definitionFromJson(base::JsonExactIntegers(v));
}

}  // namespace folivant::sequence
