/*
 * Converts between instants and RFC 3339 text by integer arithmetic on day counts; the C library
 * is asked only for the local offset. Formatting shifts the instant by its offset, splits it into
 * a day and a second of that day, and turns the day into a date. Parsing walks the text once with
 * a shared position, checks the fields, then joins them into an instant by the reverse steps.
 */
#include "template/timestamp.h"

#include <chrono>
#include <ctime>

#include "base/quote.h"
#include "base/rfc3339.h"

namespace folivant::tmpl {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (the well-known civil-date algorithms; valid far beyond years 0-9999).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day comes last. For 2024-05-01 the era is 5, yoe 24, doy 61 and doe 8827, giving 730485 + 8827
  // - 719468 = 19844.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month, day;
};

Civil civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365: one per 1460 days, with one put back per
  // 36524, and the last day of the 400-year era, which would otherwise count as year 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

// Rounds towards minus infinity, where C++ division rounds towards zero. For one second before
// 1970, floorDiv(-1, 86400) is -1, which leaves second 86399 of that day.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

void appendDigits(std::string& out, int64_t v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) out.append(width - s.size(), '0');
  out += s;
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysIn(int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

int localOffset(int64_t unix_seconds) {
  std::time_t tt = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  // A time the C library cannot convert gets offset 0, that is UTC.
  if (localtime_r(&tt, &tm) == nullptr) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

}  // namespace

Timestamp Timestamp::Now() { return FromTimePoint(std::chrono::system_clock::now()); }

Timestamp Timestamp::FromTimePoint(base::TimePoint t) {
  int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  Timestamp ts;
  // Flooring keeps nanos within 0..999999999 before 1970 too: -1 ns becomes second -1 and nanos
  // 999999999.
  ts.unix_seconds = floorDiv(ns, 1000000000);
  ts.nanos = static_cast<int32_t>(ns - ts.unix_seconds * 1000000000);
  ts.offset_seconds = localOffset(ts.unix_seconds);
  return ts;
}

base::TimePoint Timestamp::ToTimePoint() const {
  // The sum is formed in nanoseconds, whose 64-bit count sets the year limits. The offset plays no
  // part, since it does not move the instant.
  return base::TimePoint(std::chrono::duration_cast<base::TimePoint::duration>(
      std::chrono::seconds(unix_seconds) + std::chrono::nanoseconds(nanos)));
}

std::string FormatTimestamp(const Timestamp& t) {
  int64_t local = t.unix_seconds + t.offset_seconds;
  int64_t days = floorDiv(local, 86400);
  int64_t secs = local - days * 86400;
  Civil c = civilFromDays(days);
  std::string out;
  out.reserve(35);
  appendDigits(out, c.year, 4);
  out += '-';
  appendDigits(out, c.month, 2);
  out += '-';
  appendDigits(out, c.day, 2);
  out += 'T';
  appendDigits(out, secs / 3600, 2);
  out += ':';
  appendDigits(out, secs / 60 % 60, 2);
  out += ':';
  appendDigits(out, secs % 60, 2);
  if (t.nanos != 0) {
    std::string frac;
    // Padding to nine digits keeps the place value: 50000000 becomes "050000000" and, without its
    // trailing zeros, "05".
    appendDigits(frac, t.nanos, 9);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  if (t.offset_seconds == 0) {
    out += 'Z';
  } else {
    int off = t.offset_seconds;
    out += off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    appendDigits(out, off / 3600, 2);
    out += ':';
    appendDigits(out, off / 60 % 60, 2);
  }
  return out;
}

base::Result<Timestamp> ParseTimestamp(std::string_view text) {
  auto fail = [&](std::string_view reason) -> base::Error {
    return base::Error("parsing time " + base::Quote(text) + ": " + std::string(reason));
  };
  std::string_view s = text;
  std::size_t pos = 0;
  // Reads exactly width digits, with no sign or blank, and moves pos only on success.
  auto number = [&](std::size_t width, int64_t& out) {
    if (pos + width > s.size()) return false;
    int64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
      char c = s[pos + i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    pos += width;
    out = v;
    return true;
  };
  auto literal = [&](char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
  };
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!number(4, year) || !literal('-') || !number(2, month) || !literal('-') || !number(2, day) ||
      !literal('T') || !number(2, hour) || !literal(':') || !number(2, minute) || !literal(':') ||
      !number(2, second)) {
    return fail("not an RFC 3339 time");
  }
  if (month < 1 || month > 12) return fail("month out of range");
  // Must follow the month check, because daysIn indexes its table with month - 1.
  if (day < 1 || day > daysIn(year, static_cast<unsigned>(month))) return fail("day out of range");
  if (hour > 23) return fail("hour out of range");
  if (minute > 59) return fail("minute out of range");
  if (second > 59) return fail("second out of range");
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    int digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (digits < 9) {
        nanos = nanos * 10 + (s[pos] - '0');
        ++digits;
      }
      ++pos;
    }
    if (pos == start) return fail("not an RFC 3339 time");
    // Scales a short fraction to nanoseconds: ".5" has one digit, so 5 is multiplied by ten eight
    // times, to 500000000.
    for (; digits < 9; ++digits) nanos *= 10;
  }
  int64_t offset = 0;
  if (literal('Z')) {
    offset = 0;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    int64_t oh = 0, om = 0;
    if (!number(2, oh) || !literal(':') || !number(2, om)) return fail("not an RFC 3339 time");
    if (oh > 23 || om > 59) return fail("time zone offset out of range");
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return fail("not an RFC 3339 time");
  }
  if (pos != s.size()) return fail("extra text after the time");
  Timestamp t;
  int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The fields are local time, so the offset is subtracted: 2024-05-01T10:00:00+02:00 gives 19844
  // * 86400 + 36000 - 7200 = 1714550400.
  t.unix_seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset;
  t.nanos = static_cast<int32_t>(nanos);
  t.offset_seconds = static_cast<int32_t>(offset);
  return t;
}

}  // namespace folivant::tmpl
