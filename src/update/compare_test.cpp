/*
 * Pins down the version order with a table of pairs and checks the splitting step directly for
 * suffixes, leading zeros and the int64 limit.
 */
#include "update/compare.h"

#include <gtest/gtest.h>

namespace folivant::update {
namespace {

struct Case {
  const char* a;
  const char* b;
  int want;
};

// An upper-case "V" is not stripped, so "V1.2.3" yields no numbers at all and ties with "" and
// "0.0.0". Likewise "1..3" stops at the empty piece and ties with "1".
TEST(Compare, Table) {
  const Case cases[] = {
      {"1.2", "1.2.0", 0},
      {"1.10", "1.9", 1},
      {"2", "1.99.99", 1},
      {"v1.2.3", "1.2.3", 0},
      {"  v 1.2.3 ", "1.2.3", 0},
      {"V1.2.3", "", 0},
      {"V1.2.3", "0.0.0", 0},
      {"1.2.3-beta", "1.2.3", -1},
      {"1.2.3-alpha", "1.2.3-beta", -1},
      {"1.2.3-rc.10", "1.2.3-rc.9", -1},
      {"1.2.3+build5", "1.2.3", -1},
      {"1.2.3+a", "1.2.3-a", 0},
      {"1.2.x.5", "1.2", 0},
      {"1..3", "1", 0},
      {"1. 2", "1.2", 0},
      {"1.2.3-", "1.2.3", 0},
      {"1.99999999999999999999", "1", 0},
      {"", "0", 0},
      {"", "0.0.1", -1},
      {"", "-beta", 1},
      {"1.4.0", "1.4.0", 0},
      {"1.5.0", "1.4.0", 1},
      {"0.9", "1.0.0", -1},
      {"1.2.3-\xc3\xa9", "1.2.3-z", 1},  // bytes compare unsigned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(Compare(c.a, c.b), c.want);
    // Swapping the arguments must flip the sign, so each row also covers the mirrored branch.
    EXPECT_EQ(Compare(c.b, c.a), -c.want);
  }
}

TEST(SplitVersion, Suffix) {
  SplitVersion v = splitVersion("1.2-beta+exp");
  EXPECT_EQ(v.numbers, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(v.suffix, "beta+exp");
  EXPECT_TRUE(splitVersion("V1.2").numbers.empty());
  EXPECT_EQ(splitVersion("007.1").numbers, (std::vector<int64_t>{7, 1}));
  EXPECT_EQ(splitVersion("9223372036854775807").numbers,
            (std::vector<int64_t>{9223372036854775807}));
  // One above the int64 maximum: the piece is dropped whole, not clamped or wrapped.
  EXPECT_TRUE(splitVersion("9223372036854775808").numbers.empty());
}

}  // namespace
}  // namespace folivant::update
