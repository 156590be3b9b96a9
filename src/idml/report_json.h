// The import report and progress as JSON values, for callers that embed them
// in a larger result ({"document":..,"report":..}). Includes nlohmann/json:
// use it from .cpp files only.
//
// Thread safety: pure functions.
#pragma once

#include "base/json_value.h"
#include "idml/import.h"

namespace folivant::idml {

// The value ReportToJSON writes.
base::Json ReportJsonValue(const ImportReport& report);

}  // namespace folivant::idml
