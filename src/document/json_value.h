// The document model as JSON values, for callers that embed a document into a
// larger JSON result (the import results). Includes nlohmann/json: use it
// from .cpp files only. Same rules and types as document/json.h.
//
// Thread safety: pure functions.
#pragma once

#include "base/json_value.h"
#include "document/json.h"

namespace folivant::document {

// The JSON value of `value`. Non-finite numbers are carried into the value;
// CheckFinite finds them before the value is written out.
template <class T>
base::Json ToJsonValue(const T& value);

// Fails with "json: unsupported value: NaN" (or +Inf, -Inf) when `v` holds a
// number JSON text cannot carry.
base::Status CheckFinite(const base::Json& v);

// Reads a parsed value; errors as FromJSON.
template <class T>
base::Result<T> FromJsonValue(const base::Json& v);

}  // namespace folivant::document
