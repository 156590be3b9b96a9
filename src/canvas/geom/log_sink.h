// The geometry's one log line: a warning written to standard error until
// the process logger of the support services takes it over.
// Thread safety: calls may come from any thread; lines are not interleaved.
#pragma once

#include <string_view>

namespace folivant::canvas {

// Writes one line (a newline is added).
void LogWarning(std::string_view line);

}  // namespace folivant::canvas
