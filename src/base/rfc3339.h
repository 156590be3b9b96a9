// Times as RFC 3339 texts, the form saved files and logs carry them in, with
// and without a fraction of up to nine digits, implemented once.
//
// Thread safety: pure functions; call from any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace folivant::base {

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
