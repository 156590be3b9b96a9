// The program's version, set at build time (FOLIVANT_VERSION) and stored
// process-wide for the PDF Producer entry and the update check. Thread safety: locked internally.
#pragma once

#include <string>

namespace folivant::base {

// The version set at build time, "0.0.0" when none was set.
std::string BuildVersion();
// The process-wide version: BuildVersion() until SetVersion is called.
std::string Version();
// Stores the version once at start-up; an empty text stores "0.0.0".
void SetVersion(std::string v);

}  // namespace folivant::base
