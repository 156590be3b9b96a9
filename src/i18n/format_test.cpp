/*
 * Checks the formatting and date-reading functions against fixed expected texts, using the real
 * locale data returned by Get(). Most tests walk a table of cases, and a SCOPED_TRACE in the loop
 * names the case that failed. utcDate() builds the instants to be formatted. show() goes the other
 * way and turns a parse result into text, so the parsing tests also depend on FormatDate being
 * right.
 */
#include "i18n/format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

namespace folivant::i18n {
namespace {

using namespace std::chrono;

// Being a plain char pointer, it can be joined with + only when one side is a std::string; this is
// why such expected texts begin with std::string(...).
constexpr const char* kNBSP = "\u00A0";

// The result has offset 0, so the fields given here are also the ones FormatDate writes. The date
// is not checked with ok(), so callers have to pass a real one.
DateTime utcDate(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0) {
  sys_seconds t = sys_days{year{y} / m / d} + hours{h} + minutes{mi} + seconds{s};
  return DateTime{t, 0, 0};
}

TEST(FormatTest, Numbers) {
  struct Case {
    double v;
    int decimals;
    const char* tag;
    // Owns its text because some expected values are put together at run time around kNBSP.
    std::string want;
  };
  // The en-IN rows cover both lengths of the part before the last three digits: odd in 12345678,
  // even in 123456789, and a single digit in 1234. The rows with 15 and -3 decimals show the
  // limits, 10 and 0; in the latter 1.5 is an exact tie and goes to the even 2. Infinity and NaN
  // must pass through grouping unchanged.
  const Case cases[] = {
      {1234567.891, 2, "en-GB", "1,234,567.89"},
      {1234567.891, 2, "de-DE", "1.234.567,89"},
      {1234567.891, 2, "fr-FR", std::string("1") + kNBSP + "234" + kNBSP + "567,89"},
      {1234567.891, 2, "de-CH", "1\u2019234\u2019567.89"},
      {12345678, 0, "en-IN", "1,23,45,678"},
      {123456789, 0, "en-IN", "12,34,56,789"},
      {1234, 0, "en-IN", "1,234"},
      {999, 2, "en-GB", "999.00"},
      {-1234.5, 1, "en-GB", "-1,234.5"},
      {-0.001, 2, "en-GB", "-0.00"},
      {-0.0, 2, "en-GB", "-0.00"},
      {123456, 0, "en-GB", "123,456"},
      {-123456, 0, "en-GB", "-123,456"},
      {1.5, 15, "en-GB", "1.5000000000"},
      {1.5, -3, "en-GB", "2"},
      {1e21, 0, "en-GB", "1,000,000,000,000,000,000,000"},
      {std::numeric_limits<double>::infinity(), 2, "en-GB", "+Inf"},
      {std::nan(""), 2, "en-GB", "NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.want);
    EXPECT_EQ(FormatNumber(c.v, c.decimals, Get(c.tag)), c.want);
  }
}

// Fixed-point output rounds the exact binary value: half-even only on exact
// ties.
TEST(FormatTest, Rounding) {
  struct Case {
    double v;
    int decimals;
    const char* want;
  };
  // 0.125, 0.375, 1234.5, 2.5 and 3.5 are exact in binary, so they are real ties and go to the
  // even digit. 1.005, 0.615 and 2.675 have no exact double; the stored values lie slightly below,
  // so they round down although they look like ties.
  const Case cases[] = {
      {0.125, 2, "0.12"}, {0.375, 2, "0.38"}, {1234.5, 0, "1,234"}, {2.5, 0, "2"},
      {3.5, 0, "4"},      {1.005, 2, "1.00"}, {0.615, 2, "0.61"},   {2.675, 2, "2.67"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatNumber(c.v, c.decimals, Get("en-US")), c.want);
  }
}

TEST(FormatTest, Currency) {
  struct Case {
    double v;
    const char* symbol;
    int decimals;  // -100: the locale's digits
    const char* tag;
    std::string want;
  };
  // The pair -0.001 and -0.0 fixes the sign rule: the first is below zero and keeps its minus even
  // as "0.00", the second has none. The yen row has no decimals, so 1234.5 is a tie and becomes
  // 1,234. The USD rows show that a symbol passed by the caller still takes the place and the
  // spacing of the locale.
  const Case cases[] = {
      {1234.5, "", -100, "de-DE", std::string("1.234,50") + kNBSP + "\u20AC"},
      {1234.5, "", -100, "en-GB", "\u00A3" "1,234.50"},
      {1234.5, "", -100, "nl-NL", std::string("\u20AC") + kNBSP + "1.234,50"},
      {1234.5, "", -100, "ja-JP", "\u00A5" "1,234"},
      {1234.5, "", -100, "fr-CH", std::string("1\u202F") + "234.50" + kNBSP + "CHF"},
      {-1234.5, "", -100, "en-GB", "-\u00A3" "1,234.50"},
      {-1234.5, "", -100, "de-DE", std::string("-1.234,50") + kNBSP + "\u20AC"},
      {-0.001, "", 2, "en-GB", "-\u00A3" "0.00"},
      {-0.0, "", 2, "en-GB", "\u00A3" "0.00"},
      {5, "USD", 2, "en-GB", "USD5.00"},
      {5, "USD", 2, "de-DE", std::string("5,00") + kNBSP + "USD"},
      {1234567.891, "", 2, "en-IN", "\u20B9" "12,34,567.89"},
      {1500, "", 0, "hu-HU", std::string("1") + kNBSP + "500" + kNBSP + "Ft"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.want);
    Locale loc = Get(c.tag);
    // The marker has to be replaced before the call. FormatCurrency would limit -100 to 0 decimals
    // instead of using the locale's digits.
    int decimals = c.decimals == -100 ? loc.CurrencyDigits : c.decimals;
    EXPECT_EQ(FormatCurrency(c.v, c.symbol, decimals, loc), c.want);
  }
}

TEST(FormatTest, Percent) {
  EXPECT_EQ(FormatPercent(0.256, 1, Get("de-DE")), std::string("25,6") + kNBSP + "%");
  EXPECT_EQ(FormatPercent(0.256, 1, Get("en-GB")), "25.6%");
  // 12.5 is 1250 percent, which is long enough to show that percentages are grouped as well.
  EXPECT_EQ(FormatPercent(12.5, 0, Get("en-GB")), "1,250%");
  EXPECT_EQ(FormatPercent(-0.5, 0, Get("en-GB")), "-50%");
}

// Fixed-point digits as given: grouped and written with the locale's
// separators, never rounded, shortened or given an exponent.
TEST(FormatTest, FromFixedPointText) {
  // Twenty digits are more than a double can hold exactly, so this result is possible only if the
  // digits stay text all the way.
  EXPECT_EQ(FormatNumberText("12345678901234567890", Get("en-GB")), "12,345,678,901,234,567,890");
  EXPECT_EQ(FormatNumberText("-1234.005", Get("de-DE")), "-1.234,005");
  EXPECT_EQ(FormatDigitsText("-1234.50", Get("de-DE")), "-1234,50");  // no grouping, zeros kept
  EXPECT_EQ(FormatDigitsText("1000", Get("hu-HU")), "1000");
  EXPECT_EQ(FormatPercentText("5.5", Get("de-DE")), std::string("5,5") + kNBSP + "%");
  EXPECT_EQ(FormatPercentText("20", Get("en-GB")), "20%");
  EXPECT_EQ(FormatCurrencyText("-1234.50", "", Get("en-GB")), "-\u00A3" "1,234.50");
  // Here the sign follows from the digits, so a rounded "-0.00" loses its minus. FormatCurrency
  // differs: it looks at the value before rounding.
  EXPECT_EQ(FormatCurrencyText("-0.00", "", Get("en-GB")), "\u00A3" "0.00");
  EXPECT_EQ(FormatCurrencyText("1234.50", "", Get("de-DE")), std::string("1.234,50") + kNBSP + "\u20AC");
}

TEST(FormatTest, Dates) {
  // Day and month are different and both below ten, so a swapped order or a missing zero shows in
  // the result.
  DateTime march5 = utcDate(2024, 3, 5);
  struct Case {
    DateTime t;
    const char* pattern;
    const char* tag;
    const char* want;
  };
  // Several rows hold text that is not a token: "hh" stays as it is while "mm" beside it becomes
  // 07, and no letter of "D h a y" is replaced. The year 999 is written unpadded by "yyyy" but as
  // 0999 by "iso". The row with the middle dot checks that a two-byte character survives between
  // two tokens.
  const Case cases[] = {
      {march5, "short", "en-US", "03/05/2024"},
      {march5, "short", "en-GB", "05/03/2024"},
      {march5, "", "de-DE", "05.03.2024"},
      {march5, "SHORT", "fi-FI", "5.3.2024"},
      {march5, "long", "es-ES", "5 de marzo de 2024"},
      {march5, "long", "de-DE", "5. M\u00E4rz 2024"},
      {march5, "long", "ja-JP", "2024\u5E743\u67085\u65E5"},
      {march5, "long", "hu-HU", "2024. m\u00E1rcius 5."},
      {march5, " Long ", "en-US", "March 5, 2024"},
      {march5, "long", "pl-PL", "5 marca 2024"},
      {march5, "  iso ", "en-GB", "2024-03-05"},
      {march5, "MMM yy", "de-DE", "M\u00E4rz 24"},
      {march5, "d MMM", "fr-FR", "5 mars"},
      {utcDate(2024, 3, 5, 14, 7, 9), "'at' HH:mm:ss", "en-GB", "at 14:07:09"},
      {utcDate(2024, 3, 5, 14, 7), "hh:mm", "en-GB", "hh:07"},
      {march5, "''", "en-GB", ""},
      {march5, "yyyy 'open", "en-GB", "2024 open"},
      {march5, "D h a y", "en-GB", "D h a y"},
      {march5, "d\u00B7M", "en-GB", "5\u00B73"},
      {utcDate(999, 1, 2), "yyyy", "en-GB", "999"},
      {utcDate(999, 1, 2), "iso", "en-GB", "0999-01-02"},
      {utcDate(2005, 1, 2), "yy", "en-GB", "05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.pattern);
    EXPECT_EQ(FormatDate(c.t, c.pattern, Get(c.tag)), c.want);
  }
  // The date is written in its own zone: 23:30 UTC at +02:00 is the next day.
  DateTime zoned{utcDate(2024, 3, 5, 23, 30).seconds, 0, 2 * 3600};
  // "iso" is a keyword only when it is the whole pattern. Here its letters are copied as they
  // stand, and the time after them shows the shift from 23:30 to 01:30.
  EXPECT_EQ(FormatDate(zoned, "iso HH:mm", Get("en-GB")), "iso 01:30");
  EXPECT_EQ(FormatDate(zoned, "iso", Get("en-GB")), "2024-03-06");
}

// Gives the parse result as one comparable text. The date and time appear in the zone of the
// input, followed by the offset in seconds and the nanoseconds when they are not zero; a failed
// parse is "fail". The nanoseconds are not padded, so 5 ns would show as ".5".
std::string show(const std::optional<DateTime>& t) {
  if (!t) return "fail";
  std::string s = FormatDate(*t, "yyyy-MM-dd HH:mm:ss", Get("en-GB"));
  if (t->offset_seconds != 0) s += " " + std::to_string(t->offset_seconds);
  if (t->nanos != 0) s += " ." + std::to_string(t->nanos);
  return s;
}

TEST(FormatTest, ParseDate) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Each form appears with inputs that just miss it: a day that month does not have, a one-digit
  // month, a two-digit year, an offset without its colon, a shortened or non-English month name,
  // and text left over at the end. The year 9999 row lies outside the range of a nanosecond
  // time_point and passes because seconds are kept apart.
  const Case cases[] = {
      {"2024-03-05T10:20:30Z", "2024-03-05 10:20:30"},
      {"2024-03-05T10:20:30.5Z", "2024-03-05 10:20:30 .500000000"},
      {"2024-03-05T10:20:30,25+02:00", "2024-03-05 10:20:30 7200 .250000000"},
      {"2024-03-05T1:20:30-05:30", "2024-03-05 01:20:30 -19800"},
      {"2024-03-05T10:20:30", "2024-03-05 10:20:30"},
      {"2024-03-05 10:20:30", "2024-03-05 10:20:30"},
      {"2024-03-05   10:20:30", "2024-03-05 10:20:30"},
      {"2024-03-05", "2024-03-05 00:00:00"},
      {"  2024/03/05 ", "2024-03-05 00:00:00"},
      {"05.03.2024", "2024-03-05 00:00:00"},
      {"05-03-2024", "2024-03-05 00:00:00"},
      {"05/03/2024", "2024-03-05 00:00:00"},
      {"13/01/2024", "2024-01-13 00:00:00"},
      {"01/13/2024", "2024-01-13 00:00:00"},
      {"5 March 2024", "2024-03-05 00:00:00"},
      {"05 march 2024", "2024-03-05 00:00:00"},
      {"march 5, 2024", "2024-03-05 00:00:00"},
      {"MARCH 15, 2024", "2024-03-15 00:00:00"},
      {"29.02.2024", "2024-02-29 00:00:00"},
      {"29.02.2023", "fail"},
      {"31.02.2024", "fail"},
      {"5 M\u00E4rz 2024", "fail"},
      {"5 Mar 2024", "fail"},
      {"2024-3-05", "fail"},
      {"24-03-05", "fail"},
      {"0999-01-02", "999-01-02 00:00:00"},
      {"9999-12-31T23:59:59Z", "9999-12-31 23:59:59"},
      {"2024-03-05T24:00:00Z", "fail"},
      {"2024-03-05T10:60:00Z", "fail"},
      {"2024-03-05T10:20:30+0200", "fail"},
      {"2024-03-05x", "fail"},
      {"5.3.2024", "fail"},
      {"", "fail"},
      {"   ", "fail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(show(ParseDate(c.in)), c.want);
  }
}

TEST(FormatTest, ParseDateIn) {
  struct Case {
    const char* in;
    const char* tag;
    const char* want;
  };
  // The same text gives 4 March in en-US and 3 April in en-GB. "13/01/2024" in en-US and
  // "2024/03/05" succeed only through the fallback to ParseDate. "3/4/24" fails because each
  // layout wants a four-digit year, and "31/02/2024" because neither order makes a real date.
  const Case cases[] = {
      {"03/04/2024", "en-US", "2024-03-04 00:00:00"},
      {"03/04/2024", "en-GB", "2024-04-03 00:00:00"},
      {"3/4/2024", "en-US", "2024-03-04 00:00:00"},
      {"3/4/2024", "de-DE", "2024-04-03 00:00:00"},
      {"13/01/2024", "en-US", "2024-01-13 00:00:00"},
      {"3/4/24", "en-US", "fail"},
      {"2024/03/05", "en-US", "2024-03-05 00:00:00"},
      {"05.03.2024", "en-US", "2024-03-05 00:00:00"},
      {"31/02/2024", "en-GB", "fail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.in);
    EXPECT_EQ(show(ParseDateIn(c.in, Get(c.tag))), c.want);
  }
}

}  // namespace
}  // namespace folivant::i18n
