// RFC 3339 times as saved files and logs carry them, with and without
// a fraction of up to nine digits.
#include "base/rfc3339.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <limits>

#include "base/quote.h"

namespace folivant::base {

namespace {

using std::chrono::duration_cast;
using std::chrono::floor;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Wall-clock fields already shifted by offset; the instant in UTC is these fields minus offset.
struct Broken {
  std::chrono::year_month_day date;
  int hour = 0, minute = 0, second = 0;
  int64_t nanos = 0;     // 0 .. 999999999
  int offset = 0;        // seconds east of UTC
};

Broken BreakDown(TimePoint t, bool utc) {
  // Floor rather than truncation keeps nanos in range before 1970: 0.1 s before the epoch becomes
  // second -1 plus 900000000 ns, where truncation would give a negative fraction.
  const auto secs = floor<seconds>(t);
  Broken b;
  b.nanos = duration_cast<nanoseconds>(t - secs).count();
  b.offset = utc ? 0 : LocalOffsetSeconds(t);
  // Adding the offset first lets plain UTC day arithmetic give local fields. The floor to days
  // keeps sod within 0 to 86399 before 1970 too, so the divisions below need no sign handling.
  const auto local = secs + seconds(b.offset);
  const auto day = floor<std::chrono::days>(local);
  b.date = std::chrono::year_month_day(day);
  const int64_t sod = (local - day).count();
  b.hour = static_cast<int>(sod / 3600);
  b.minute = static_cast<int>(sod / 60 % 60);
  b.second = static_cast<int>(sod % 60);
  return b;
}

std::string Format(TimePoint t, bool utc, bool nano) {
  Broken b = BreakDown(t, utc);
  char buf[64];
  const int year = static_cast<int>(b.date.year());
  // The year is padded to four digits and keeps the sign of years before 0.
  int n = std::snprintf(buf, sizeof buf, "%s%04d-%02u-%02uT%02d:%02d:%02d", year < 0 ? "-" : "",
                        year < 0 ? -year : year, static_cast<unsigned>(b.date.month()),
                        static_cast<unsigned>(b.date.day()), b.hour, b.minute, b.second);
  std::string out(buf, static_cast<std::size_t>(n));
  // Nine padded digits keep leading zeros, so 40 ns prints as .000000040 and trims to .00000004.
  // The nonzero test guarantees a digit other than 0 for the trimming loop to stop on.
  if (nano && b.nanos != 0) {
    std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(b.nanos));
    std::string frac(buf);
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  if (b.offset == 0) {
    out.push_back('Z');  // "Z" for any zero offset, not only for UTC
  } else {
    int off = b.offset / 60;  // the layout shows hours and minutes only
    char sign = '+';
    // The sign is split off before dividing, so -12600 s leaves off at 210 and prints -03:30;
    // dividing a negative value would put a minus in both parts.
    if (off < 0) {
      sign = '-';
      off = -off;
    }
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, off / 60, off % 60);
    out += buf;
  }
  return out;
}

// Reads exactly `width` decimal digits at s[pos].
bool Digits(std::string_view s, std::size_t pos, std::size_t width, int& out) {
  // Checked before any character is read, so callers may pass a pos near the end of the text.
  if (pos + width > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

Error BadTime(std::string_view s, std::string_view why) {
  return Error("parsing time " + Quote(s) + ": " + std::string(why));
}

}  // namespace

int LocalOffsetSeconds(TimePoint t) {
  const time_t secs = static_cast<time_t>(floor<seconds>(t).time_since_epoch().count());
  struct tm tm {};
  // On failure the offset is 0, so Format falls back to UTC fields with a Z, which still names the
  // right instant.
  if (localtime_r(&secs, &tm) == nullptr) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

std::string FormatRFC3339Nano(TimePoint t, bool utc) { return Format(t, utc, true); }

std::string FormatRFC3339(TimePoint t, bool utc) { return Format(t, utc, false); }

Result<TimePoint> ParseRFC3339(std::string_view s) {
  // 2006-01-02T15:04:05[.999999999](Z|±07:00)
  int year, month, day, hour, minute, second;
  // Twenty is the shortest valid text: 19 characters through the seconds plus Z. Testing it first
  // makes every fixed index in this condition valid.
  if (s.size() < 20 || !Digits(s, 0, 4, year) || s[4] != '-' || !Digits(s, 5, 2, month) ||
      s[7] != '-' || !Digits(s, 8, 2, day) || s[10] != 'T' || !Digits(s, 11, 2, hour) ||
      s[13] != ':' || !Digits(s, 14, 2, minute) || s[16] != ':' || !Digits(s, 17, 2, second)) {
    return BadTime(s, "not in RFC 3339 form");
  }
  std::size_t pos = 19;
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (++digits > 9) return BadTime(s, "fraction has more than nine digits");
      nanos = nanos * 10 + (s[pos] - '0');
      ++pos;
    }
    if (digits == 0) return BadTime(s, "empty fraction");
    // Scales the digits read to nanoseconds: .5 reads as 5, and eight multiplications make it
    // 500000000.
    for (std::size_t k = digits; k < 9; ++k) nanos *= 10;
  }
  int offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!Digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !Digits(s, pos + 4, 2, om)) {
      return BadTime(s, "bad time zone offset");
    }
    if (oh > 23 || om > 59) return BadTime(s, "time zone offset out of range");
    offset = (oh * 60 + om) * 60 * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return BadTime(s, "missing time zone");
  }
  if (pos != s.size()) return BadTime(s, "extra text after time");

  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                        std::chrono::day(static_cast<unsigned>(day))};
  // Month is tested before ok(), which would also fail for month 13 and blame the day.
  if (month < 1 || month > 12) return BadTime(s, "month out of range");
  if (!ymd.ok()) return BadTime(s, "day out of range");
  if (hour > 23) return BadTime(s, "hour out of range");
  if (minute > 59) return BadTime(s, "minute out of range");
  if (second > 59) return BadTime(s, "second out of range");
  // A positive offset is ahead of UTC, so it is subtracted: 00:30 at +23:59 is 00:31 the day
  // before.
  const seconds secs = std::chrono::sys_days(ymd).time_since_epoch() + std::chrono::hours(hour) +
                       std::chrono::minutes(minute) + seconds(second) - seconds(offset);
  // A TimePoint counts nanoseconds in 64 bits: about the years 1678 to 2261.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1000000000 - 1;
  // Tested in whole seconds before the cast to nanoseconds, which could overflow. The 1 taken off
  // kLimit leaves room for the fraction, so the last second accepted is 2262-04-11T23:47:15Z.
  if (secs.count() > kLimit || secs.count() < -kLimit) return BadTime(s, "year out of range");
  return TimePoint(duration_cast<TimePoint::duration>(secs) + duration_cast<TimePoint::duration>(nanoseconds(nanos)));
}

}  // namespace folivant::base
