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

#include "base/error.h"
#include "base/value.h"

namespace folivant::base {

Value ValueFromJson(const nlohmann::ordered_json& j);

// The one reading of merge-record JSON text, the same on every road (a data
// file, the command line's data, the window's export and preview, the
// developer tool): every number by its digits (ParseJsonDigits), so
// 12345678901234567 and 12345678901234.565 compute and print as written,
// never through a double. At most `limit` bytes.
[[nodiscard]] Result<Value> ReadRecordJson(std::string_view text, std::size_t limit);
nlohmann::ordered_json JsonFromValue(const Value& v);

}  // namespace folivant::base
