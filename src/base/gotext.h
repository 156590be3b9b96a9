// The Go text forms the stored formats and messages use, implemented once.
// No module formats these by hand, and none depends on the C locale.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace folivant::base {

// ---- quoting ---------------------------------------------------------------
// Go's strconv.Quote: double quotes; \a \b \f \n \r \t \v \\ \" escapes;
// printable runes kept; other runes as \xNN (below U+0080), \uNNNN or
// \UNNNNNNNN; each byte of invalid UTF-8 as \xNN.
std::string Quote(std::string_view s);

// ---- floats ------------------------------------------------------------------
// %v (and %g) of a float64: the shortest digits that read back exactly, in
// exponent form ("1.5e+06", "1e-05") when the decimal exponent is below -4 or
// at least 6 (Go's shortest-precision rule), plain otherwise ("123456",
// "0.0001"). NaN prints "NaN", infinities "+Inf" and "-Inf".
std::string FormatFloatV(double v);
// strconv.FormatFloat(v, 'f', prec, 64); prec -1 gives the shortest digits.
std::string FormatFloatF(double v, int prec);
// strconv.FormatFloat(v, 'e', prec, 64); prec -1 gives the shortest digits.
std::string FormatFloatE(double v, int prec);
// %.Ng (Go's %g with an explicit precision).
std::string FormatFloatGPrec(double v, int prec);

// strconv.ParseFloat(s, 64): accepts only what Go accepts (optional sign,
// decimal or hexadecimal mantissa, optional exponent, underscores only as Go
// allows them with a base prefix, "inf"/"infinity"/"nan" in any case). Out of
// range values give an error (as Go's ErrRange), with ±Inf as Go returns.
Result<double> ParseFloat(std::string_view s);
// strconv.ParseInt(s, 10, 64) and strconv.Atoi.
Result<int64_t> ParseInt(std::string_view s);

// ---- %T names ------------------------------------------------------------
// Go's %T names of the dynamic value kinds a JSON-like value can hold.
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

// RFC 3339 with up to nine fraction digits, trailing zeros dropped (Go's
// time.RFC3339Nano), in local time with its offset, or "Z" when utc is true.
std::string FormatRFC3339Nano(TimePoint t, bool utc = false);
// RFC 3339 without fraction (Go's time.RFC3339).
std::string FormatRFC3339(TimePoint t, bool utc = false);
// Parses RFC 3339 with an optional fraction of 1 to 9 digits and "Z" or ±hh:mm.
Result<TimePoint> ParseRFC3339(std::string_view s);

// The local UTC offset in seconds at t (from the TZ database via localtime_r).
int LocalOffsetSeconds(TimePoint t);

}  // namespace folivant::base
