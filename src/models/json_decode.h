// Typed reading of JSON members for the template format's readers (the
// element, page and template records). Heavy: includes nlohmann/json through
// base/json_value.h; for .cpp files only.
//
// The rules every record reader follows: unknown keys are ignored; a member
// that is null leaves the field as it was; a member of the wrong JSON kind,
// or a number that does not fit the field (a fraction or an out-of-range
// value for an integer), fails with
//   json: cannot unmarshal <kind> into <Record>.<key> of type <type>
// and the reading yields no record.
//
// Thread safety: stateless functions; use from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"

namespace folivant::models::jsondecode {

// "string", "number", "bool", "array", "object" or "null".
std::string_view KindName(const base::Json& v);

// The type error for `v` found at `where` ("Element.rotation") expecting `type`.
base::Error TypeError(const base::Json& v, std::string_view where, std::string_view type);

// Fails unless v is an object (null is accepted and reads as empty).
[[nodiscard]] base::Status ExpectObject(const base::Json& v, std::string_view where);

// The member `key` of object `obj`, or nullptr when absent or null.
const base::Json* Member(const base::Json& obj, std::string_view key);

// Each reads member `key` of `obj` into `out`; absent or null leaves `out`.
// `record` names the record in errors.
[[nodiscard]] base::Status String(const base::Json& obj, std::string_view record,
                                  std::string_view key, std::string& out);
[[nodiscard]] base::Status Bool(const base::Json& obj, std::string_view record,
                                std::string_view key, bool& out);
[[nodiscard]] base::Status Double(const base::Json& obj, std::string_view record,
                                  std::string_view key, double& out);
[[nodiscard]] base::Status Int(const base::Json& obj, std::string_view record,
                               std::string_view key, int64_t& out);
[[nodiscard]] base::Status OptBool(const base::Json& obj, std::string_view record,
                                   std::string_view key, std::optional<bool>& out);
[[nodiscard]] base::Status OptDouble(const base::Json& obj, std::string_view record,
                                     std::string_view key, std::optional<double>& out);
[[nodiscard]] base::Status StringList(const base::Json& obj, std::string_view record,
                                      std::string_view key, std::vector<std::string>& out);
[[nodiscard]] base::Status DoubleList(const base::Json& obj, std::string_view record,
                                      std::string_view key, std::vector<double>& out);
[[nodiscard]] base::Status StringMap(const base::Json& obj, std::string_view record,
                                     std::string_view key, std::map<std::string, std::string>& out);

// Value forms, for list elements: `where` names the place in errors.
[[nodiscard]] base::Status StringValue(const base::Json& v, std::string_view where, std::string& out);
[[nodiscard]] base::Status DoubleValue(const base::Json& v, std::string_view where, double& out);
[[nodiscard]] base::Status IntValue(const base::Json& v, std::string_view where, int64_t& out);

// Reads a list member element by element with `read(item, where, out_item)`.
// Null (or absent) leaves `out` unchanged; otherwise `out` is replaced.
template <class T, class F>
[[nodiscard]] base::Status List(const base::Json& obj, std::string_view record, std::string_view key,
                                std::vector<T>& out, F read) {
  const base::Json* m = Member(obj, key);
  if (m == nullptr) return base::Ok();
  std::string where = std::string(record) + "." + std::string(key);
  if (!m->is_array()) return base::Unexpected(TypeError(*m, where, "array"));
  std::vector<T> items;
  items.reserve(m->size());
  for (const base::Json& item : *m) {
    T value{};
    FV_TRY(read(item, where, value));
    items.push_back(std::move(value));
  }
  out = std::move(items);
  return base::Ok();
}

}  // namespace folivant::models::jsondecode
