// Private to the template module: the JSON conversions of a summary, for the
// summary index (summary_index.cpp). Heavy: includes nlohmann/json.
//
// Thread safety: stateless functions; use from any thread.
#pragma once

#include "base/json_value.h"
#include "template/summary.h"

namespace folivant::tmpl {

// The summary of an index entry; the thumbnail is always cleared.
[[nodiscard]] base::Result<Summary> summaryFromJson(const base::Json& v);

}  // namespace folivant::tmpl
