// Numbers read from text with one syntax everywhere (stored files, data
// cells, command arguments), and the errors that say why a text is not one.
// The error texts are the ones number errors have always carried. Nothing
// here depends on the C locale.
//
// Thread safety: pure functions; call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace folivant::base {

// Number parse failures: the error wraps one of these sentinels (test with
// Is) and carries a NumError (find it with As<NumError>).
inline const Error ErrSyntax = NewSentinel("invalid syntax");
inline const Error ErrRange = NewSentinel("value out of range");
struct NumError {
  std::string func;  // "ParseFloat", "ParseInt"
  std::string num;   // the input
  bool range = false;  // true for ErrRange, false for ErrSyntax
  // The value beside a range error: ±Inf for ParseFloat, the clamped
  // limit for ParseInt (converted to double); 0 for syntax errors.
  double value = 0;
  // "strconv.ParseFloat: parsing \"x\": invalid syntax" (the text number
  // errors have always carried, kept as it is)
  std::string Error() const;
};

// A double from text: accepts only an optional sign, a decimal or hexadecimal
// mantissa, an optional exponent, underscores only between digits or right
// after a base prefix, "inf"/"infinity"/"nan" in any case; a hexadecimal
// mantissa needs a "p" exponent. Overflow is an ErrRange error (NumError's
// value is ±Inf); underflow quietly gives ±0.
Result<double> ParseFloat(std::string_view s);
// A 64-bit integer from text: optional sign and decimal digits only. Out of
// range is an ErrRange error (NumError's value is the clamped limit).
Result<int64_t> ParseInt(std::string_view s);

}  // namespace folivant::base
