#include "base/fields.h"

#include <gtest/gtest.h>

namespace folivant::base {
namespace {

TEST(Fields, SplitsAtRunsOfUnicodeSpace) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> want;
  } cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"a", {"a"}},
      {"  1 2\t\t3  ", {"1", "2", "3"}},
      {"a\u00a0b\u3000c", {"a", "b", "c"}},  // no-break and ideographic spaces
      {"x\xff y", {"x\xff", "y"}},            // an invalid byte is a character
  };
  for (const auto& c : cases) EXPECT_EQ(Fields(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace folivant::base
