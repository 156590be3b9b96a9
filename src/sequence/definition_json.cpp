// The JSON form of definitions and audit entries: one table per record.
// Counters are 64-bit integers and must survive exactly, so they are read as
// whole numbers (base::jsonrec::IntegerOf) rather than through the
// double-only merge-record reader.
#include "base/fmt.h"
#include "base/json_record.h"
#include "base/json_value.h"
#include "sequence/sequence_json_p.h"

namespace folivant::sequence {
namespace {

using base::Json;
using base::jsonrec::Field;
using base::jsonrec::Member;
using base::jsonrec::Omit;
using base::jsonrec::Want;
using base::jsonrec::Where;

// %q quotes the key, as in: field "start": want a 64-bit integer.
base::Error fieldError(std::string_view key, std::string_view want) {
  return base::Errorf("field %q: want %s", key, want);
}

// Absent and null members leave the target unchanged; a member of the wrong
// kind names the field.
struct Rules {
  using At = Where;
  // An object is wanted in two places, the definition itself and an element of its audit array;
  // at.is_index tells them apart, as neither message names a key.
  static base::Error Mismatch(const Json&, const At& at, Want want) {
    if (want == Want::kObject) return base::Error(at.is_index ? "audit entry: want an object" : "definition: want an object");
    switch (want) {
      case Want::kInteger: return fieldError(at.key, "a 64-bit integer");
      case Want::kList: return fieldError(at.key, "an array");
      default: return fieldError(at.key, "a string");
    }
  }
  static Json Write(const tmpl::Timestamp& t) { return tmpl::FormatTimestamp(t); }
  // The string check must precede get_ref, which throws on a value of another kind. The target is
  // assigned only after the text has parsed, so a bad timestamp leaves it as it was.
  static base::Status Read(const Json& v, const At& at, tmpl::Timestamp& out) {
    if (!v.is_string()) return Mismatch(v, at, Want::kText);
    auto t = tmpl::ParseTimestamp(v.get_ref<const std::string&>());
    if (!t) return base::Wrap(t.error(), base::Sprintf("field %q", at.key));
    out = *t;
    return base::Ok();
  }
};

template <class T>
using Fields = base::jsonrec::Table<Rules, T>;

constexpr Field<Rules, AuditEntry> kAuditEntry[] = {
    Member<&AuditEntry::Value>("value"),
    Member<&AuditEntry::Number>("number"),
    Member<&AuditEntry::IssuedAt>("issuedAt"),
    Member<&AuditEntry::Context>("context", Omit::kEmpty),
};
// The tag's value is unused; its type alone selects this table rather than the one for Definition.
Fields<AuditEntry> JsonFields(base::jsonrec::Tag<Rules, AuditEntry>) { return kAuditEntry; }

// Keys are written in table order, which the round-trip test compares as exact text, so moving a
// row changes the output. Rows without Omit::kEmpty are written even when empty or zero.
constexpr Field<Rules, Definition> kDefinition[] = {
    Member<&Definition::ID>("id"),
    Member<&Definition::Name>("name"),
    Member<&Definition::Format>("format"),
    Member<&Definition::Start>("start"),
    Member<&Definition::Step>("step"),
    Member<&Definition::Next>("next"),
    Member<&Definition::Reset>("reset"),
    Member<&Definition::LastReset>("lastReset", Omit::kEmpty),
    Member<&Definition::CreatedAt>("createdAt"),
    Member<&Definition::UpdatedAt>("updatedAt"),
    Member<&Definition::Audit>("audit", Omit::kEmpty),
};
Fields<Definition> JsonFields(base::jsonrec::Tag<Rules, Definition>) { return kDefinition; }

Json definitionJson(const Definition& d) { return base::jsonrec::Write<Rules>(d); }
Json auditEntryJson(const AuditEntry& e) { return base::jsonrec::Write<Rules>(e); }

// Reading starts from a default Definition, so an absent key leaves its default, such as 0 for
// Start. The result has not been through Validate, so Step may still be 0 and Format blank.
base::Result<Definition> definitionFromJson(const Json& j) {
  Definition d;
  FV_TRY(base::jsonrec::Read<Rules>(j, Where{}, d));
  return d;
}

}  // namespace

base::Result<std::vector<Definition>> definitionsFromText(std::string_view text) {
  // With exceptions off, a syntax error yields a discarded value, which has to be tested before
  // the value is used as JSON.
  Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return base::Error("invalid JSON");
  std::vector<Definition> out;
  // A document that is just null counts as an empty list, and null elements inside the array are
  // skipped.
  if (j.is_null()) return out;
  if (!j.is_array()) return base::Error("want a JSON array of definitions");
  for (const Json& e : j) {
    if (e.is_null()) continue;
    // One malformed element fails the whole call, and the definitions read before it are discarded
    // with the list.
    FV_ASSIGN_OR_RETURN(Definition d, definitionFromJson(e));
    out.push_back(std::move(d));
  }
  return out;
}

Json DefinitionToJson(const Definition& d) { return definitionJson(d); }

Json DefinitionsToJson(const std::vector<Definition>& list) {
  // Starting from an explicit array makes an empty list come out as "[]"; a default-constructed
  // value would be null.
  Json arr = Json::array();
  for (const Definition& d : list) arr.push_back(definitionJson(d));
  return arr;
}

Json AuditToJson(const std::vector<AuditEntry>& audit) {
  Json arr = Json::array();
  for (const AuditEntry& e : audit) arr.push_back(auditEntryJson(e));
  return arr;
}

std::string DefinitionJSON(const Definition& d) { return base::JsonCompact(definitionJson(d)); }
std::string DefinitionsJSON(const std::vector<Definition>& list) { return base::JsonIndent(DefinitionsToJson(list)); }
std::string AuditJSON(const std::vector<AuditEntry>& audit) { return base::JsonIndent(AuditToJson(audit)); }

base::Result<Definition> ParseDefinitionJSON(std::string_view json) {
  // The size is checked before parsing, so oversized text is refused without building a value from
  // it. Exactly kMaxFileBytes is still accepted.
  if (json.size() > kMaxFileBytes) return base::Error("definition too large");
  Json j = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return base::Error("invalid definition JSON");
  return definitionFromJson(j);
}

base::Result<Definition> ReadDefinitionJSON(const Json& v) {
  // There is no source text to measure here, so the compact form's size stands in for it against
  // the same limit as ParseDefinitionJSON.
  if (base::JsonCompactSize(v) > kMaxFileBytes) return base::Error("definition too large");
  return definitionFromJson(base::JsonExactIntegers(v));
}

}  // namespace folivant::sequence
