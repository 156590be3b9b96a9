// The error of JSON nested deeper than the reader accepts (kJsonMaxDepth),
// for callers that tell the data's depth from its other faults. Thread safety: an immutable sentinel.
#pragma once

#include "base/error.h"
#include "base/json.h"

namespace folivant::base {

// Nesting past kJsonMaxDepth fails with "invalid JSON: exceeded max depth",
// wrapping this.
inline const Error ErrJSONTooDeep = NewSentinel("exceeded max depth");

}  // namespace folivant::base
