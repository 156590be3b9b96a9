// The table of bound operations: every operation the interface calls by
// name, with its arguments as a JSON array and its result as one JSON value.
// The window shell's bridge and the developer tool both call through it, so
// an operation behaves the same from either.
//
// Example:
//   auto r = app::CallBound(app, "SetLanguage", R"(["de"])");
//   // r: "null", or the boundary error ("FOLIVANT_ERROR:{...}")
//
// Arguments are positional, in the order of the member's parameters; a
// missing trailing argument reads as JSON null. Arguments of the wrong kind
// fail as invalid input through the boundary under the operation's snake-case
// name. A member without a result answers "null".
//
// Thread safety: the table is built once and only read; calls run on the
// caller's thread, concurrently as the App allows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folivant::app {

class App;

// Largest argument text accepted (a whole template with embedded images may
// travel as an argument).
inline constexpr std::size_t kMaxBoundArgumentBytes = std::size_t{512} << 20;

// The names of every bound operation, in table order.
std::vector<std::string> BoundOperationNames();
// Whether `name` is a bound operation (exact, case-sensitive).
bool IsBoundOperation(std::string_view name);
// Calls the operation. Errors: unknown operation ("unknown operation
// \"<name>\""), arguments that are not a JSON array, and whatever the
// operation answers (boundary errors).
[[nodiscard]] base::Result<std::string> CallBound(App& app, std::string_view name, std::string_view argsJSON);

}  // namespace folivant::app
