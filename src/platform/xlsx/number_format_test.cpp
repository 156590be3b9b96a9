/*
 * Checks the number format functions against literal expected text, so a change in rounding,
 * section choice or date arithmetic shows up as a differing string. Cell values go in as decimal
 * text, the form a workbook stores, not as doubles. The two larger tests walk tables and name the
 * failing row through a scoped trace, while the small ones assert on single codes. The cases share
 * no state and can run in any order.
 */
#include "platform/xlsx/number_format.h"

#include <gtest/gtest.h>

namespace folivant::platform::xlsx {
namespace {

// Rounding works on decimal digits and in two steps: 87.364999999999995 is first read at 15 digits
// as 87.365 and only then cut to two places, giving 87.37, where rounding the stored digits
// directly would give 87.36. Serials 59, 60 and 61 pin the 1900 system's 29 February 1900, a day
// that never existed but that later serials count.
TEST(FormatNumber, Table) {
  // `date1904` moves the day that serials count from: 43830 with it set and 45292 without it are
  // both 2024-01-01, a difference of 1462 days.
  struct Case {
    const char* value;
    const char* code;
    bool date1904;
    const char* want;
  } cases[] = {
      {"3", "", false, "3"},
      {"0.30000000000000004", "General", false, "0.3"},
      {"1234567.891", "General", false, "1234567.891"},
      {"1.5", "0.00", false, "1.50"},
      {"1234567.8", "#,##0", false, "1,234,568"},
      {"1234.5", "#,##0.00", false, "1,234.50"},
      {"-1234.5", "#,##0.00", false, "-1,234.50"},
      {"-1234.5", "#,##0.00;(#,##0.00)", false, "(1,234.50)"},
      {"0", "0.00;-0.00;\"zero\"", false, "zero"},
      {"0.256", "0%", false, "26%"},
      {"0.2567", "0.00%", false, "25.67%"},
      {"12345", "0.00E+00", false, "1.23E+04"},
      {"7", "000", false, "007"},
      {"1", "#.##", false, "1."},
      {"5", "\"$\"#,##0.00", false, "$5.00"},
      {"5", "[$\xE2\x82\xAC-407] #,##0.00", false, "\xE2\x82\xAC 5.00"},
      {"5", "[Red]0.0", false, "5.0"},
      {"1500", "#,##0,", false, "2"},
      {"45292", "yyyy-mm-dd", false, "2024-01-01"},
      {"45292", "mm-dd-yy", false, "01-01-24"},
      {"45292", "d-mmm-yy", false, "1-Jan-24"},
      {"45292", "dddd d mmmm yyyy", false, "Monday 1 January 2024"},
      {"45292.75", "yyyy-mm-dd hh:mm:ss", false, "2024-01-01 18:00:00"},
      {"45292.75", "h:mm AM/PM", false, "6:00 PM"},
      {"0.5", "h:mm:ss", false, "12:00:00"},
      {"1.25", "[h]:mm:ss", false, "30:00:00"},
      {"0.000011574", "mm:ss.0", false, "00:01.0"},
      {"60", "yyyy-mm-dd", false, "1900-02-29"},
      {"59", "yyyy-mm-dd", false, "1900-02-28"},
      {"61", "yyyy-mm-dd", false, "1900-03-01"},
      {"0", "yyyy-mm-dd", true, "1904-01-01"},
      {"43830", "yyyy-mm-dd", true, "2024-01-01"},
      {"12", "@", false, "12"},
      {"1.5", "# ?/?", false, "1.5"},
      {"abc", "0.00", false, "abc"},
      // Doubles as spreadsheet programs store them (17 significant digits)
      // show as the sheet shows them: at 15 digits, rounded in decimal.
      {"87.364999999999995", "0.00", false, "87.37"},
      {"87.364999999999995", "General", false, "87.365"},
      {"1.0049999999999999", "#,##0.00", false, "1.01"},
      {"2.6749999999999998", "0.00", false, "2.68"},
      {"-87.364999999999995", "0.00", false, "-87.37"},
      {"-87.364999999999995", "#,##0.00;(#,##0.00)", false, "(87.37)"},
      {"0.33300000000000002", "General", false, "0.333"},
      {"0.19", "0%", false, "19%"},
      {"0.18999999999999995", "0.0%", false, "19.0%"},
      {"999.995", "#,##0.00", false, "1,000.00"},
      {"1234567.5", "#,##0,", false, "1,235"},
      // Serials past 64-bit seconds are no date: the number as General.
      {"1e20", "[h]:mm", false, "1e+20"},
      {"1e308", "dd/mm/yyyy hh:mm:ss.000", false, "1e+308"},
      {"100000000000", "yyyy", false, "273792600"},
      // So are fractions of a second whose units per day pass 64 bits.
      {"0.5", "hh:mm:ss.00000000000000", false, "12:00:00.00000000000000"},
      {"0", "ss.000000000000000", false, "0"},
      {"0", "ss.00000000000000000000000000000000000000000000000000", false, "0"},
      {"0.25", "hh:mm:ss.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
               "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
               "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
               "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
       false, "0.25"},
  };
  for (const Case& c : cases) {
    // The trace needs both value and code, since the same value appears under several codes.
    SCOPED_TRACE(std::string(c.value) + " | " + c.code);
    EXPECT_EQ(FormatNumber(c.value, c.code, c.date1904), c.want);
  }
}

// Digits are counted from the first nonzero one, so the leading zeros of 0.000012345678901234567
// use up none of the 15. A carry may lengthen the number: seventeen nines become a 1 with
// seventeen zeros.
TEST(Numerals, RoundAndShift) {
  struct Case {
    const char* plain;
    int significant;
    const char* want;
  } rounded[] = {
      {"87.364999999999995", 15, "87.365"},
      {"-0.33300000000000002", 15, "-0.333"},
      {"0.000012345678901234567", 15, "0.0000123456789012346"},
      {"99999999999999999", 15, "100000000000000000"},
      {"0.99999999999999999", 15, "1"},
      {"120", 15, "120"},
      {"0", 15, "0"},
      {"-0.0000000000000000001", 15, "-0.0000000000000000001"},
  };
  // Zeros before the point belong to the value, so 120 stays as it is, and a tiny number is
  // neither flushed to zero nor written with an exponent.
  for (const Case& c : rounded) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(RoundSignificant(c.plain, c.significant), c.want);
  }
  // The result is a tidy numeral: 0.19 gives 19 and not 019, -0.005 gets a zero before its point,
  // and 7 is filled up to 700.
  EXPECT_EQ(ShiftPoint("0.19", 2), "19");
  EXPECT_EQ(ShiftPoint("-0.005", 2), "-0.5");
  // A negative count moves the point left, which divides.
  EXPECT_EQ(ShiftPoint("1234.5", -3), "1.2345");
  EXPECT_EQ(ShiftPoint("7", 2), "700");
}

TEST(IsPercentFormat, Table) {
  EXPECT_TRUE(IsPercentFormat("0%"));
  EXPECT_TRUE(IsPercentFormat("0.00%;[Red]-0.00%"));
  EXPECT_FALSE(IsPercentFormat("0.00\"%\""));  // a quoted sign is text: the number is not scaled
  EXPECT_FALSE(IsPercentFormat("#,##0.00"));
  EXPECT_FALSE(IsPercentFormat(""));
  EXPECT_FALSE(IsPercentFormat("General"));
}

TEST(IsDateFormat, Table) {
  EXPECT_TRUE(IsDateFormat("yyyy-mm-dd"));
  // The code comes from the built-in table, so this fails if either the entry for 22 or the
  // detection changes.
  EXPECT_TRUE(IsDateFormat(BuiltinFormat(22)));
  EXPECT_FALSE(IsDateFormat("#,##0.00"));
  // The quoted word holds d, y and s, all date letters. Quoted text must be skipped, or a plain
  // count would be read as a date.
  EXPECT_FALSE(IsDateFormat("\"days\" 0"));
}

}  // namespace
}  // namespace folivant::platform::xlsx
