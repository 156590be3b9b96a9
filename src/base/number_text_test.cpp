#include "base/number_text.h"

#include <gtest/gtest.h>

namespace folivant::base {
namespace {

// The forms amounts are written in, read with "." and with "," as the
// regional format's decimal separator.
TEST(ReadNumberText, AmountForms) {
  struct Case {
    const char* in;
    const char* dot;    // nullptr: not a number
    const char* comma;
  };
  const Case cases[] = {
      {"42", "42", "42"},
      {" 12.50 ", "12.50", "12.50"},
      {"12,50", "12.50", "12.50"},
      {"12,5", "12.5", "12.5"},
      {"12,50 \xE2\x82\xAC", "12.50", "12.50"},
      {"\xE2\x82\xAC" "12.50", "12.50", "12.50"},
      {"$ 1,234.50", "1234.50", "1234.50"},
      {"1.234,50", "1234.50", "1234.50"},
      {"1 234,50", "1234.50", "1234.50"},
      {"1\xC2\xA0" "234,50", "1234.50", "1234.50"},
      {"1\xE2\x80\xAF" "234.50", "1234.50", "1234.50"},
      {"1,234", "1234", "1.234"},
      {"1.234", "1.234", "1234"},
      {"1,234,567", "1234567", "1234567"},
      {"1.234.567,89", "1234567.89", "1234567.89"},
      {"0,500", "0.500", "0.500"},
      {"1234,567", "1234.567", "1234.567"},
      {"-1,5", "-1.5", "-1.5"},
      {"+7", "7", "7"},
      {".5", "0.5", "0.5"},
      {"5.", "5", "5"},
      {"007", "007", "007"},
      {"12345678901234567890", "12345678901234567890", "12345678901234567890"},
      {"1,2,3", nullptr, nullptr},
      {"12.50.1", nullptr, nullptr},
      {"1.234,5.6", nullptr, nullptr},
      {"1,23,456", nullptr, nullptr},
      {"1,234,56", nullptr, nullptr},
      {"1e3", nullptr, nullptr},
      {"0x10", nullptr, nullptr},
      {"1_000", nullptr, nullptr},
      {"12.5%", nullptr, nullptr},
      {"12.50 EUR", nullptr, nullptr},
      {"(12.50)", nullptr, nullptr},
      {"inf", nullptr, nullptr},
      {"nan", nullptr, nullptr},
      {"--5", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"$", nullptr, nullptr},
      {",", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    for (auto [sep, want] : {std::pair{'.', c.dot}, std::pair{',', c.comma}}) {
      std::optional<std::string> got = ReadNumberText(c.in, sep);
      ASSERT_EQ(got.has_value(), want != nullptr) << sep;
      if (got) EXPECT_EQ(*got, want) << sep;
    }
  }
}

}  // namespace
}  // namespace folivant::base
