/*
 * Passes PDF diagnostics to the process logger at debug level, fetching that logger on each call.
 */
#include <string>

#include "applog/applog.h"
#include "pdf/content/debug_log.h"

namespace folivant::pdf {

bool DebugLogEnabled() { return applog::Default().Enabled(applog::LevelDebug); }

void debugLogText(std::string detail) {
  applog::Default().Debug("PDF diagnostic", {{"detail", std::move(detail)}});
}

}  // namespace folivant::pdf
