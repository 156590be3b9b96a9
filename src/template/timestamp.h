// Stored time stamps: an instant together with the UTC offset it was made or
// written with, over the whole range of four-digit years.
//
// Records such as templates keep their times as RFC 3339 text and must write
// back what they read: "2024-05-01T10:00:00.5+02:00" stays in +02:00, and the
// zero time (midnight UTC of 1 January of the year 1, what a JSON null reads
// as) is written "0001-01-01T00:00:00Z". TimePoint cannot hold that range or
// the offset, hence this value.
//
//   Timestamp t = Timestamp::Now();             // local time and offset
//   std::string s = FormatTimestamp(t);         // "2026-12-14T15:43:11.123+01:00"
//   Result<Timestamp> r = ParseTimestamp(s);    // the same instant and offset
//
// Thread safety: plain values and pure functions (Now reads the clock and the
// local zone); use from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/rfc3339.h"

namespace folivant::tmpl {

struct Timestamp {
  // Seconds since 1970-01-01T00:00:00Z of the instant; the default is the
  // zero time 0001-01-01T00:00:00Z.
  int64_t unix_seconds = kZeroUnixSeconds;
  int32_t nanos = 0;           // 0..999999999
  int32_t offset_seconds = 0;  // east of UTC; 0 is written "Z"

  static constexpr int64_t kZeroUnixSeconds = -62135596800;

  // The current time with the local zone's offset.
  static Timestamp Now();
  // The instant of t with the local zone's offset at that instant.
  static Timestamp FromTimePoint(base::TimePoint t);
  // True for the zero time (any offset).
  bool IsZero() const { return unix_seconds == kZeroUnixSeconds && nanos == 0; }
  // The instant as a TimePoint; only meaningful for years 1678 to 2261.
  base::TimePoint ToTimePoint() const;

  // Same instant and same offset.
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// RFC 3339 with up to nine fraction digits, trailing zeros dropped, and the
// stamp's own offset ("Z" when it is 0).
std::string FormatTimestamp(const Timestamp& t);

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)". Fields are range
// checked (day within its month, seconds 0-59, offset below 24 h); fraction
// digits beyond nine are ignored. Failure: `parsing time "<text>": <reason>`.
[[nodiscard]] base::Result<Timestamp> ParseTimestamp(std::string_view text);

}  // namespace folivant::tmpl
