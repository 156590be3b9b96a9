/*
 * Checks formatting and parsing against instants that At builds from UTC calendar fields, so the
 * tables do not depend on the code under test. Table cases run in loops with a trace that names
 * the failing entry. Local-time cases install a zone through ScopedTZ, which changes the
 * environment of the whole process and so must not overlap with other threads that read TZ.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "base/quote.h"
#include "base/rfc3339.h"

namespace folivant::base {
namespace {

using namespace std::chrono;

// The fields are not range-checked. The latest instant used here, 2262-04-11 23:47:16.854775807,
// is exactly the largest signed 64-bit nanosecond count.
TimePoint At(int y, unsigned m, unsigned d, int hh, int mm, int ss, int64_t ns = 0) {
  auto date = sys_days(year(y) / month(m) / day(d));
  return TimePoint(duration_cast<TimePoint::duration>(date.time_since_epoch() + hours(hh) + minutes(mm) +
                                                      seconds(ss) + nanoseconds(ns)));
}

// Sets TZ for one test (a POSIX rule, so no zone database is needed) and
// restores it afterwards.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    // Copied into a string because setenv may invalidate the pointer getenv returned. An empty
    // optional means TZ was unset, which differs from being set to an empty string.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // localtime_r is not required to reread TZ by itself, so each change is followed by tzset.
    tzset();
  }
  ~ScopedTZ() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(RFC3339Test, FormatsUTCWithTrimmedFraction) {
  const struct {
    TimePoint t;
    const char* nano;
    const char* plain;
  } cases[] = {
      {At(2024, 3, 5, 14, 7, 9), "2024-03-05T14:07:09Z", "2024-03-05T14:07:09Z"},
      {At(2024, 3, 5, 14, 7, 9, 500000000), "2024-03-05T14:07:09.5Z", "2024-03-05T14:07:09Z"},
      {At(2024, 3, 5, 14, 7, 9, 123456789), "2024-03-05T14:07:09.123456789Z", "2024-03-05T14:07:09Z"},
      {At(2024, 3, 5, 14, 7, 9, 120000000), "2024-03-05T14:07:09.12Z", "2024-03-05T14:07:09Z"},
      {At(1969, 12, 31, 23, 59, 59, 900000000), "1969-12-31T23:59:59.9Z", "1969-12-31T23:59:59Z"},
      {At(2262, 4, 11, 23, 47, 16, 854775807), "2262-04-11T23:47:16.854775807Z", "2262-04-11T23:47:16Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nano);
    EXPECT_EQ(FormatRFC3339Nano(c.t, true), c.nano);
    EXPECT_EQ(FormatRFC3339(c.t, true), c.plain);
  }
}

TEST(RFC3339Test, LocalOffsets) {
  const TimePoint t = At(2024, 1, 15, 12, 0, 0, 250000000);
  {
    // POSIX rules count west as positive, the reverse of RFC 3339, so -1 here means +01:00.
    ScopedTZ tz("<+01>-1");
    EXPECT_EQ(LocalOffsetSeconds(t), 3600);
    EXPECT_EQ(FormatRFC3339Nano(t), "2024-01-15T13:00:00.25+01:00");
  }
  {
    ScopedTZ tz("<-0330>3:30");
    EXPECT_EQ(FormatRFC3339(t), "2024-01-15T08:30:00-03:30");
  }
  {
    // A zone that is not UTC but has offset zero still prints "Z".
    ScopedTZ tz("<GMT>0");
    EXPECT_EQ(FormatRFC3339(t), "2024-01-15T12:00:00Z");
  }
  {
    // Summer time follows the instant, not today's offset.
    ScopedTZ tz("CET-1CEST,M3.5.0,M10.5.0/3");
    // The rule switches on the last Sundays of March and October, so July gets +02:00 and December
    // +01:00.
    EXPECT_EQ(FormatRFC3339(At(2024, 7, 1, 12, 0, 0)), "2024-07-01T14:00:00+02:00");
    EXPECT_EQ(FormatRFC3339(At(2024, 12, 1, 12, 0, 0)), "2024-12-01T13:00:00+01:00");
  }
}

TEST(RFC3339Test, ParsesValidForms) {
  const struct {
    std::string_view in;
    TimePoint want;
  } cases[] = {
      {"2024-03-05T14:07:09Z", At(2024, 3, 5, 14, 7, 9)},
      {"2024-03-05T14:07:09.5+01:00", At(2024, 3, 5, 13, 7, 9, 500000000)},
      {"2024-03-05T14:07:09.123456789-03:30", At(2024, 3, 5, 17, 37, 9, 123456789)},
      {"2024-02-29T00:00:00Z", At(2024, 2, 29, 0, 0, 0)},
      {"1969-12-31T23:59:59.9Z", At(1969, 12, 31, 23, 59, 59, 900000000)},
      {"2024-03-05T00:30:00+23:59", At(2024, 3, 4, 0, 31, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = ParseRFC3339(c.in);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(*r, c.want);
  }
  // The 40 ns must survive as .00000004, with leading zeros kept and the last one dropped. The
  // second round trip uses whatever zone the machine has, and the written offset undoes it.
  const TimePoint t = At(2031, 11, 30, 1, 2, 3, 40);
  EXPECT_EQ(*ParseRFC3339(FormatRFC3339Nano(t, true)), t);
  EXPECT_EQ(*ParseRFC3339(FormatRFC3339Nano(t)), t);
}

TEST(RFC3339Test, RejectsBadForms) {
  for (std::string_view in :
       {"", "2024-03-05", "2024-03-05T14:07:09", "2024-03-05 14:07:09Z", "2024-03-05t14:07:09Z",
        "2024-3-05T14:07:09Z", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-00-01T00:00:00Z",
        "2024-04-31T00:00:00Z", "2024-03-05T24:00:00Z", "2024-03-05T23:60:00Z", "2024-03-05T23:59:60Z",
        "2024-03-05T14:07:09.Z", "2024-03-05T14:07:09.1234567890Z", "2024-03-05T14:07:09+24:00",
        "2024-03-05T14:07:09+01:60", "2024-03-05T14:07:09+0100", "2024-03-05T14:07:09Zx",
        "2024-03-05T14:07:09z", "+2024-03-05T14:07:09Z",
        // beyond the nanosecond range of a TimePoint
        "0001-01-01T00:00:00Z", "2262-04-12T00:00:00Z", "1677-09-21T00:00:00Z"}) {
    SCOPED_TRACE(in);
    auto r = ParseRFC3339(in);
    ASSERT_FALSE(r);
    // Only the prefix with the quoted input is compared, so the wording of the reason may change
    // without failing here.
    EXPECT_TRUE(r.error().Message().starts_with("parsing time " + Quote(in) + ": ")) << r.error().Message();
  }
}

}  // namespace
}  // namespace folivant::base
