/*
 * Drives the number readers through tables of input and expected text. The main table reads each
 * input three times, undeclared and with either separator declared, so one row shows how a
 * declaration changes the result. The later tests cover Indian grouping, the pair of readings
 * given for an ambiguous text, and the expansion of stored numerals with exponents. Expected
 * values are exact strings, so zeros that are kept or dropped matter as much as the amount.
 */
#include "base/number_text.h"

#include <gtest/gtest.h>

namespace folivant::base {
namespace {

// The forms amounts are written in, read without a declared format, with a
// decimal point declared ("plain") and with a decimal comma ("de-DE").
TEST(ReadNumberText, AmountForms) {
  struct Case {
    const char* in;
    const char* undeclared;  // nullptr: not a number
    // With the point declared a comma can only group: "1,234" splits into 1 and 3 digits and reads
    // as 1234, while "12,50" ends in a group of two and is refused.
    const char* point;
    // The mirror case: "1.234" reads as 1234 and "12.50" is refused.
    const char* comma;
  };
  // Digits are kept as written: "007" keeps its zeros and "1.20" its last one. ".5" gains a
  // leading 0, and "5." loses its point because the fraction is empty. "0,500" and "1234,567" are
  // not ambiguous, since a first group can neither start with 0 nor have four digits.
  const Case cases[] = {
      {"42", "42", "42", "42"},
      {" 12.50 ", "12.50", "12.50", nullptr},
      {"12,50", "12.50", nullptr, "12.50"},
      {"12,5", "12.5", nullptr, "12.5"},
      {"12,50 \u20ac", "12.50", nullptr, "12.50"},
      {"\u20ac" "12.50", "12.50", "12.50", nullptr},
      {"$ 1,234.50", "1234.50", "1234.50", nullptr},
      {"1.234,50", "1234.50", nullptr, "1234.50"},
      {"1 234,50", "1234.50", nullptr, "1234.50"},
      {"1\u00a0234,50", "1234.50", nullptr, "1234.50"},
      {"1\u202f234.50", "1234.50", "1234.50", nullptr},
      // Either of two numbers: only a declared format reads them.
      {"1,234", nullptr, "1234", "1.234"},
      {"1.234", nullptr, "1.234", "1234"},
      {"10.125", nullptr, "10.125", "10125"},
      {"-2.125", nullptr, "-2.125", "-2125"},
      {"1.000", nullptr, "1.000", "1000"},
      {"1.20", "1.20", "1.20", nullptr},
      {"1,234,567", "1234567", "1234567", nullptr},
      {"1.234.567,89", "1234567.89", nullptr, "1234567.89"},
      {"0,500", "0.500", nullptr, "0.500"},
      {"1234,567", "1234.567", nullptr, "1234.567"},
      {"-1,5", "-1.5", nullptr, "-1.5"},
      {"+7", "7", "7", "7"},
      {".5", "0.5", "0.5", nullptr},
      {"5.", "5", "5", nullptr},
      {"007", "007", "007", "007"},
      {"12345678901234567890", "12345678901234567890", "12345678901234567890", "12345678901234567890"},
      // What the regional formats print reads back.
      {"R$\u00a0" "12,50", "12.50", nullptr, "12.50"},
      {"-R$\u00a0" "1.234,50", "-1234.50", nullptr, "-1234.50"},
      {"1\u00a0" "234\u00a0" "Ft", "1234", "1234", "1234"},
      {"-1.234,50\u00a0\u20ac", "-1234.50", nullptr, "-1234.50"},
      {"CHF\u00a0" "1\u2019" "234.50", "1234.50", "1234.50", nullptr},
      {"1\u202f" "234,50\u00a0" "z\u0142", "1234.50", nullptr, "1234.50"},
      {"12,50\u00a0K\u010d", "12.50", nullptr, "12.50"},
      {"1\u00a0" "234,50\u00a0kr", "1234.50", nullptr, "1234.50"},
      {"-\u00a3" "1,234.50", "-1234.50", "-1234.50", nullptr},
      {"\u20b9" "1,00,000.00", "100000.00", "100000.00", nullptr},
      {"1,00,000.00", nullptr, nullptr, nullptr},  // Indian grouping only with its sign
      {"1'234.50", "1234.50", "1234.50", nullptr},
      // Blanks group in threes, and nothing else.
      {"12 50", nullptr, nullptr, nullptr},
      {"1 2 3", nullptr, nullptr, nullptr},
      {"1 9", nullptr, nullptr, nullptr},
      {"1 234 567", "1234567", "1234567", "1234567"},
      {"1 234.567,5", nullptr, nullptr, nullptr},
      {"0,123 45", nullptr, nullptr, nullptr},
      {"1,2,3", nullptr, nullptr, nullptr},
      {"12.50.1", nullptr, nullptr, nullptr},
      {"1.234,5.6", nullptr, nullptr, nullptr},
      {"1,23,456", nullptr, nullptr, nullptr},
      {"1,234,56", nullptr, nullptr, nullptr},
      {"1e3", nullptr, nullptr, nullptr},
      {"0x10", nullptr, nullptr, nullptr},
      {"1_000", nullptr, nullptr, nullptr},
      {"12.5%", nullptr, nullptr, nullptr},
      {"12.50 EUR", nullptr, nullptr, nullptr},
      {"(12.50)", nullptr, nullptr, nullptr},
      {"inf", nullptr, nullptr, nullptr},
      {"nan", nullptr, nullptr, nullptr},
      {"--5", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
      {"$", nullptr, nullptr, nullptr},
      {",", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // Pairs each format with its column of the table; a new column needs its pair here to be
    // checked.
    for (auto [format, want] : {std::pair{NumberFormat{}, c.undeclared}, std::pair{NumberFormat{'.'}, c.point},
                                std::pair{NumberFormat{','}, c.comma}}) {
      std::optional<std::string> got = ReadNumberText(c.in, format);
      // Fatal, so the first row that disagrees on being a number ends the whole test, while a
      // wrong value below lets the later rows run. The undeclared format prints as '0' because its
      // decimal is a NUL byte.
      ASSERT_EQ(got.has_value(), want != nullptr) << "format " << (format.decimal ? format.decimal : '0');
      if (got) EXPECT_EQ(*got, want) << format.decimal;
    }
  }
}

TEST(ReadNumberText, IndianGroupingWhenDeclared) {
  EXPECT_EQ(ReadNumberText("1,00,000.50", NumberFormat{'.', true}), "100000.50");
  // Groups of 2, 2 and 3 digits fit the Indian pattern.
  EXPECT_EQ(ReadNumberText("12,34,567", NumberFormat{'.', true}), "1234567");
  // Declaring Indian grouping adds a pattern; groups of three still pass.
  EXPECT_EQ(ReadNumberText("1,234,567", NumberFormat{'.', true}), "1234567");
  // Refused because the last group has two digits, and both patterns need three there.
  EXPECT_EQ(ReadNumberText("1,00,00", NumberFormat{'.', true}), std::nullopt);
}

TEST(AmbiguousNumberText, NamesBothReadings) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(AmbiguousNumberText("10.125"), P("10.125", "10125"));
  // The first of the pair takes the separator found in the text as the decimal one, so a comma
  // text gives 1.234 first, just as a point text does.
  EXPECT_EQ(AmbiguousNumberText("1,234"), P("1.234", "1234"));
  EXPECT_EQ(AmbiguousNumberText("-1.000 \u20ac"), P("-1.000", "-1000"));
  // Two digits after the comma cannot be a group, so both readings agree and nothing is ambiguous.
  EXPECT_EQ(AmbiguousNumberText("12,50"), std::nullopt);
  EXPECT_EQ(AmbiguousNumberText("abc"), std::nullopt);
  EXPECT_EQ(AmbiguousNumberText("12 50"), std::nullopt);
}

TEST(PlainNumeral, StoredForms) {
  // In "1.2345E-3" the point moves from 1 to -2, three zeros go in front, and the result is
  // 0.0012345. "5e+20" puts the point at 21 and appends 20 zeros.
  const std::pair<const char*, const char*> cases[] = {
      {"12.345", "12.345"},       {"-1.25", "-1.25"},   {"1.2345E-3", "0.0012345"},
      {"5e+20", "500000000000000000000"}, {"0.1e1", "1"}, {"1234.5600", "1234.5600"},
      {"7", "7"},                 {"+3", "3"},          {".5", "0.5"},
      {"12345678901234.565", "12345678901234.565"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(PlainNumeral(in), want) << in;
  // These fail for lack of digits in the mantissa or exponent, a second point, a foreign letter,
  // or an exponent above 400.
  for (const char* bad : {"", "-", "1e", "1e+", "1.2.3", "abc", "1e999", "0x10"}) {
    EXPECT_EQ(PlainNumeral(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace folivant::base
