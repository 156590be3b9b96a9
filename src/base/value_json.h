// Conversion between JSON values and merge-record values (base::Value).
//
// JSON numbers become doubles whatever their text (a whole number with more
// digits than a double holds keeps them as its source text); objects become
// records (sorted by key, the last duplicate winning) and arrays lists. In the
// other direction integers stay integers and a time becomes its RFC 3339 text
// with nanoseconds, in UTC.
//
// Thread safety: pure functions.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "base/value.h"

namespace folivant::base {

Value ValueFromJson(const nlohmann::ordered_json& j);
nlohmann::ordered_json JsonFromValue(const Value& v);

}  // namespace folivant::base
