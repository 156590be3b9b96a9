// Record values as bindings see them: the value at a dotted field path of a
// merge record, and the value text form shown on the page.
//
//   std::string total = getFieldValue(&record, "invoice.total");
//
// Thread safety: pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace folivant::pdf {

// The value at a dotted path: each part a key of the current record; a value
// met before the last part must itself be a record (lists are not indexed).
// Not found: std::nullopt. A found null is a present null Value.
std::optional<base::Value> getFieldValueRaw(const base::Record* record, std::string_view path);

// The value text form of the value at the path; "" when not found or null.
std::string getFieldValue(const base::Record* record, std::string_view path);

// The value text form: text unchanged, booleans "true"/"false", integers in
// decimal, floats in the shortest %v form (1e+06, 123456, 0.0001), lists
// "[a b]", records "map[k:v ...]" in key order, null "" at every depth.
std::string valueText(const base::Value& v);

}  // namespace folivant::pdf
