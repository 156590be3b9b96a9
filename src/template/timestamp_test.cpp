/*
 * Checks that time stamps pass between text and value with instant, fraction and offset intact,
 * and that malformed text is refused with the exact message. The samples are fixed literals except
 * in the last test, which reads the clock and the local zone.
 */
#include "template/timestamp.h"

#include <gtest/gtest.h>

#include "base/quote.h"

namespace folivant::tmpl {
namespace {

TEST(Timestamp, ZeroTime) {
  Timestamp zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(FormatTimestamp(zero), "0001-01-01T00:00:00Z");
  // Ties kZeroUnixSeconds to the day arithmetic: this date is day -719162, and times 86400 that is
  // -62135596800.
  auto back = ParseTimestamp("0001-01-01T00:00:00Z");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, zero);
}

TEST(Timestamp, RoundTripKeepsOffset) {
  // These texts are already in the form the writer chooses, without trailing fraction zeros and
  // with "Z" for offset 0, so the output must match them exactly.
  const char* texts[] = {
      "2024-05-01T10:00:00.5+02:00", "1999-12-31T23:59:59.123456789-08:30",
      "2026-12-14T14:43:11Z",        "9999-12-31T23:59:59.000000001Z",
      "2024-02-29T00:00:00+14:00",   "0001-01-01T00:00:00.1Z",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto t = ParseTimestamp(text);
    ASSERT_TRUE(t.has_value()) << t.error().Message();
    EXPECT_EQ(FormatTimestamp(*t), text);
  }
  auto utc = ParseTimestamp("2024-05-01T10:00:00+00:00");
  ASSERT_TRUE(utc.has_value());
  EXPECT_EQ(FormatTimestamp(*utc), "2024-05-01T10:00:00Z");
  auto a = ParseTimestamp("2024-05-01T10:00:00+02:00");
  auto b = ParseTimestamp("2024-05-01T08:00:00Z");
  EXPECT_EQ(a->unix_seconds, b->unix_seconds);
  EXPECT_EQ(b->unix_seconds, 1714550400);
  auto trunc = ParseTimestamp("2024-05-01T10:00:00.1234567891Z");
  ASSERT_TRUE(trunc.has_value());
  EXPECT_EQ(trunc->nanos, 123456789);
}

TEST(Timestamp, Rejects) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // The range cases are well formed up to the field at fault, since a shape error would be
  // reported first. 2023 is not a leap year, so it has no 29 February.
  const Case cases[] = {
      {"yesterday", "not an RFC 3339 time"},
      {"", "not an RFC 3339 time"},
      {"2024-05-01 10:00:00Z", "not an RFC 3339 time"},
      {"2024-05-01T10:00:00", "not an RFC 3339 time"},
      {"2024-13-01T10:00:00Z", "month out of range"},
      {"2023-02-29T10:00:00Z", "day out of range"},
      {"2024-05-01T24:00:00Z", "hour out of range"},
      {"2024-05-01T10:00:60Z", "second out of range"},
      {"2024-05-01T10:00:00.Z", "not an RFC 3339 time"},
      {"2024-05-01T10:00:00+24:00", "time zone offset out of range"},
      {"2024-05-01T10:00:00Zjunk", "extra text after the time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = ParseTimestamp(c.text);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().Message(), "parsing time " + base::Quote(c.text) + ": " + c.reason);
  }
}

TEST(Timestamp, NowUsesLocalOffset) {
  Timestamp now = Timestamp::Now();
  EXPECT_FALSE(now.IsZero());
  auto back = ParseTimestamp(FormatTimestamp(now));
  ASSERT_TRUE(back.has_value());
  // Compares seconds, nanoseconds and offset, not just the instant.
  EXPECT_EQ(*back, now);
}

}  // namespace
}  // namespace folivant::tmpl
