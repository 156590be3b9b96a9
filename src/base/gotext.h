// The text forms of quoted strings, numbers, type names and times that the
// stored formats and messages use, implemented once. Their bytes are fixed:
// saved template text is hashed, and stored files, logs and the interface
// carry these texts as they have always read. No module formats these by
// hand, and none depends on the C locale.
//
// Thread safety: all functions are pure and may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace folivant::base {

// ---- quoting ---------------------------------------------------------------
// Double quotes; \a \b \f \n \r \t \v \\ \" escapes;
// printable runes kept; other runes as \xNN (below U+0080), \uNNNN or
// \UNNNNNNNN; each byte of invalid UTF-8 as \xNN.
std::string Quote(std::string_view s);
// The rune in single quotes with the same escapes (\' instead of \")
// (an invalid rune prints as U+FFFD).
std::string QuoteRune(char32_t r);
// Printable: letters, marks, numbers, punctuation, symbols (Unicode
// categories L, M, N, P, S) and the ASCII space.
bool IsPrint(char32_t r);

// ---- floats ------------------------------------------------------------------
// %v (and %g) of a float64: the shortest digits that read back exactly, in
// exponent form ("1.5e+06", "1e-05") when the decimal exponent is below -4 or
// at least 6 (the shortest-digits threshold), plain otherwise ("123456",
// "0.0001"). NaN prints "NaN", infinities "+Inf" and "-Inf".
std::string FormatFloatV(double v);
// Fixed notation with `prec` fraction digits; prec -1 gives the shortest digits.
std::string FormatFloatF(double v, int prec);
// Exponent notation ("1.5e+06") with `prec` fraction digits; prec -1 gives the
// shortest digits.
std::string FormatFloatE(double v, int prec);
// %.Ng: `prec` significant digits in the %g layout (exponent form for small
// and large exponents, float_format.cpp).
std::string FormatFloatGPrec(double v, int prec);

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

// ---- %T names ------------------------------------------------------------
// The type names (Sprintf's %T) of the dynamic value kinds a JSON-like value
// can hold. Error messages of stored-file readers name types this way; the
// texts are the ones those errors have always carried, so they stay.
inline constexpr std::string_view kTypeNameString = "string";
inline constexpr std::string_view kTypeNameFloat64 = "float64";
inline constexpr std::string_view kTypeNameInt = "int";
inline constexpr std::string_view kTypeNameInt64 = "int64";
inline constexpr std::string_view kTypeNameBool = "bool";
inline constexpr std::string_view kTypeNameNil = "<nil>";
inline constexpr std::string_view kTypeNameSlice = "[]interface {}";
inline constexpr std::string_view kTypeNameMap = "map[string]interface {}";

// ---- RFC 3339 times ----------------------------------------------------------
using TimePoint = std::chrono::system_clock::time_point;  // nanosecond resolution on Linux

// RFC 3339 with up to nine fraction digits, trailing zeros dropped (none when
// the fraction is zero), in local time with its offset, or "Z" when utc is
// true.
std::string FormatRFC3339Nano(TimePoint t, bool utc = false);
// RFC 3339 without fraction.
std::string FormatRFC3339(TimePoint t, bool utc = false);
// Parses RFC 3339 with an optional fraction of 1 to 9 digits and "Z" or ±hh:mm.
// Fields out of range (month 13, 30 February, hour 24, second 60, offset hour
// 24) are errors, and so are instants a TimePoint cannot hold (its nanoseconds
// cover about the years 1678 to 2261; "0001-01-01T00:00:00Z", which some
// writers use for "no time", is outside). Errors read "parsing time \"<s>\":
// <reason>".
Result<TimePoint> ParseRFC3339(std::string_view s);

// The local UTC offset in seconds at t (from the TZ database via localtime_r).
int LocalOffsetSeconds(TimePoint t);

}  // namespace folivant::base
