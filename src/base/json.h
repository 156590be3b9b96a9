// The one JSON writer and reader. Output is byte-stable (saved template text
// is hashed): keys in insertion order, numbers in the form saved files have
// (shortest digits, whole numbers without ".0", exponent form below 1e-6 and
// from 1e21, e.g. "1e+21", "1e-7"), strings escaped as saved files have them
// (HTML-sensitive characters <, >, & as \u003c, \u003e, \u0026; U+2028/2029
// escaped; invalid UTF-8 replaced by U+FFFD).
//
// `Json` is nlohmann::ordered_json; its header is heavy, so it is included
// only by .cpp files: include "base/json_value.h" there.
//
// Thread safety: all functions are pure; values are not shared by them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace folivant::base {

// Size limit errors are tested by identity.
inline const Error ErrJSONTooLarge = NewSentinel("json input too large");

// Deepest nesting of arrays and objects the reader accepts.
inline constexpr std::size_t kJsonMaxDepth = 10000;

// The typed detail of a syntax error (find it with As<JsonSyntaxError>).
struct JsonSyntaxError {
  std::size_t offset = 0;  // bytes read when the error was found
  std::string detail;
  // "invalid JSON at byte 7: syntax error while parsing value - ..."
  std::string Error() const;
};

}  // namespace folivant::base
