#include "datasource/cell_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace folivant::datasource {
namespace {

TEST(ParseNumber, Table) {
  struct Case {
    const char* in;
    std::optional<double> want;
  } cases[] = {
      {"42", 42},
      {" 42 ", 42},
      {"007", std::nullopt},
      {"0049", std::nullopt},
      {"0.5", 0.5},
      {"0,5", 0.5},
      {"-0", -0.0},
      {"-007", std::nullopt},
      {"$ 1,234.50", 1234.5},
      {"1.234,56 \xE2\x82\xAC", 1234.56},
      {"12\xC2\xA0" "345", 12345},
      {"12\xE2\x80\xAF" "345", 12345},
      {"1,234", std::nullopt},  // 1.234 or 1234: the source's numberFormat decides
      {"1.234", std::nullopt},
      {"1,234,567", 1234567},
      {"1.234.567", 1234567},
      {"12,50", 12.5},
      {"\xC2\xA3" "5", 5},
      {"5\xC2\xA5", 5},
      {"5%", std::nullopt},
      // Not plainly one number: stays text (an amount is never guessed).
      {"1e3", std::nullopt},
      {"1,2,3", std::nullopt},
      {"12.50.1", std::nullopt},
      {"1 234,50", 1234.5},
      {"", std::nullopt},
      {"$", std::nullopt},
      // Only finite decimal numerals are numbers.
      {"NaN", std::nullopt},
      {"Nan", std::nullopt},
      {"INF", std::nullopt},
      {"-Infinity", std::nullopt},
      {"0x1p3", std::nullopt},
      {"1_000", std::nullopt},
      {"1e400", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = parseNumber(c.in);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
      EXPECT_EQ(std::signbit(*got), std::signbit(*c.want));
    }
  }
}

TEST(ParseBool, Table) {
  EXPECT_EQ(parseBool("TRUE"), true);
  EXPECT_EQ(parseBool(" Yes "), true);
  EXPECT_EQ(parseBool("no"), false);
  EXPECT_EQ(parseBool("False"), false);
  for (const char* s : {"1", "0", "y", "on", ""}) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(parseBool(s).has_value());
  }
}

TEST(InferValue, Table) {
  EXPECT_EQ(inferValue(" 42 "), base::Value(42.0, "42"));
  EXPECT_EQ(inferValue(" YES "), base::Value(true, "YES"));
  EXPECT_EQ(inferValue("no"), base::Value(false, "no"));
  EXPECT_EQ(inferValue("TRUE"), base::Value(true, "TRUE"));  // an XLSX boolean as displayed
  EXPECT_NE(inferValue("Yes"), base::Value(true));
  EXPECT_EQ(inferValue(""), base::Value(std::string()));
  EXPECT_EQ(inferValue("   "), base::Value(std::string()));
  EXPECT_EQ(inferValue("007"), base::Value("007"));
  EXPECT_EQ(inferValue(" abc "), base::Value("abc"));
  EXPECT_EQ(inferValue("1"), base::Value(1.0, "1"));
  EXPECT_EQ(inferValue("Nan"), base::Value("Nan"));
  // A text that could be two numbers stays text unless the format says.
  EXPECT_EQ(inferValue("10.125"), base::Value("10.125"));
  EXPECT_EQ(inferValue("10.125", base::NumberFormat{'.'}), base::Value(10.125, "10.125"));
  EXPECT_EQ(inferValue("10.125", base::NumberFormat{','}), base::Value(10125.0, "10.125", "10125"));
  EXPECT_EQ(inferValue("1.234,50"), base::Value(1234.5, "1.234,50"));
  EXPECT_EQ(inferValue("1.234,50", base::NumberFormat{','}), base::Value(1234.5, "1.234,50", "1234.50"));
  EXPECT_EQ(inferValue("12 50"), base::Value("12 50"));
}

TEST(NumberFormatOf, Settings) {
  EXPECT_FALSE(numberFormatOf("")->declared());
  EXPECT_EQ(numberFormatOf("plain")->decimal, '.');
  EXPECT_EQ(numberFormatOf("de-DE")->decimal, ',');
  EXPECT_EQ(numberFormatOf("de")->decimal, ',');
  EXPECT_EQ(numberFormatOf("en-US")->decimal, '.');
  EXPECT_EQ(numberFormatOf("hu-HU")->decimal, ',');
  EXPECT_TRUE(numberFormatOf("en-IN")->indianGrouping);
  for (const char* bad : {"Plain", "de_DE", "xx-YY", ","}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(numberFormatOf(bad).has_value());
  }
}

TEST(NormalizeKey, Table) {
  for (const char* s : {"Customer_Name", "customer-name", "Customer Name", "customer.name", "CUSTOMER\tNAME"}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(normalizeKey(s), "customername");
  }
}

TEST(DetectDelimiter, Table) {
  struct Case {
    const char* configured;
    const char* sample;
    char32_t want;
  } cases[] = {
      {"", "a;b;c,d\n1;2;3\n", ';'},
      {"", "a,b;c\n", ','},
      {"", "abc\n", ','},
      {"", "\n  \n\ta|b|c\n", '|'},
      {"", "x\ty\tz", '\t'},
      {"\\t", "a,b", '\t'},
      {"\t", "a,b", '\t'},
      {";;", "a,b", ';'},
      {"\xC2\xA7", "a,b", U'\u00A7'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.configured) + " | " + c.sample);
    EXPECT_EQ(detectDelimiter(c.configured, c.sample), c.want);
  }
}

TEST(SanitizeHeaders, Table) {
  EXPECT_EQ(sanitizeHeaders({"Name", " ", "Name", "name"}),
            (std::vector<std::string>{"Name", "column2", "Name_2", "name"}));
  EXPECT_EQ(sanitizeHeaders({"a", "a", "a_2"}), (std::vector<std::string>{"a", "a_2", "a_2"}));
  EXPECT_EQ(sanitizeHeaders({" x ", "", "x", "x"}),
            (std::vector<std::string>{"x", "column2", "x_2", "x_3"}));
}

TEST(IsBlankRow, Table) {
  EXPECT_TRUE(isBlankRow({}));
  EXPECT_TRUE(isBlankRow({"", "  ", "\t"}));
  EXPECT_FALSE(isBlankRow({"", "x"}));
}

}  // namespace
}  // namespace folivant::datasource
