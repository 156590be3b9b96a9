/*
 * Supplies the record reader with its error texts and with the reading of string maps. A mismatch
 * takes the place from the At chain and the wanted type from Want, and TypeError joins both with
 * the kind actually found.
 */
#include "models/json_decode.h"

#include <vector>

namespace folivant::models::jsondecode {

std::string_view KindName(const base::Json& v) {
  switch (v.type()) {
    case base::Json::value_t::string: return "string";
    case base::Json::value_t::boolean: return "bool";
    case base::Json::value_t::number_integer:
    case base::Json::value_t::number_unsigned:
    case base::Json::value_t::number_float: return "number";
    case base::Json::value_t::array: return "array";
    case base::Json::value_t::object: return "object";
    default: return "null";
  }
}

base::Error TypeError(const base::Json& v, std::string_view where, std::string_view type) {
  std::string kind(KindName(v));
  if (v.is_number()) kind += " " + base::JsonCompact(v);
  return base::Error("json: cannot unmarshal " + kind + " into " + std::string(where) +
                     " of type " + std::string(type));
}

std::string At::Text() const {
  std::vector<std::string_view> keys;
  for (const At* a = this; a != nullptr; a = a->parent) {
    // The chain runs from the innermost place outwards, so keys are gathered first and joined in
    // reverse. Links without a key add nothing, which leaves no empty part or double dot.
    if (!a->key.empty()) keys.push_back(a->key);
  }
  std::string out;
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    if (!out.empty()) out += '.';
    out += *it;
  }
  return out;
}

base::Error Rules::Mismatch(const base::Json& v, const At& at, base::jsonrec::Want want) {
  using base::jsonrec::Want;
  std::string_view type = "object";
  switch (want) {
    case Want::kText: type = "string"; break;
    case Want::kNumber: type = "float64"; break;
    case Want::kInteger: type = "int"; break;
    case Want::kBoolean: type = "bool"; break;
    case Want::kList: type = "array"; break;
    case Want::kObject: break;
  }
  return TypeError(v, at.Text(), type);
}

// Null values become "", other non-strings fail. The map is built aside and moved into `out` at
// the end, so a failed read leaves `out` as it was.
base::Status Rules::Read(const base::Json& v, const At& at, std::map<std::string, std::string>& out) {
  if (!v.is_object()) return base::Unexpected(TypeError(v, at.Text(), "map[string]string"));
  std::map<std::string, std::string> row;
  for (auto it = v.begin(); it != v.end(); ++it) {
    std::string s;
    if (!it.value().is_null()) FV_TRY(base::jsonrec::Read<Rules>(it.value(), at, s));
    row[it.key()] = std::move(s);
  }
  out = std::move(row);
  return base::Ok();
}

}  // namespace folivant::models::jsondecode
