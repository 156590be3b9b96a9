#include "fontpkg/normalize.h"

#include <gtest/gtest.h>

namespace folivant::fontpkg {
namespace {

TEST(NormalizeName, KeepsAsciiLettersAndDigitsLowerCased) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Noto Sans JP", "notosansjp"},
      {"NotoSansJP", "notosansjp"},
      {"noto-sans-jp", "notosansjp"},
      {"DejaVuSans-Bold", "dejavusansbold"},
      {"ARIALBD", "arialbd"},
      {"Font_2 (v3.1)", "font2v31"},
      {"", ""},
      {"   ", ""},
      {"游ゴシック", ""},                   // only non-ASCII letters
      {"Ｆｕｌｌ", ""},                     // fullwidth letters are not ASCII
      {"Caf\xc3\xa9 9", "caf9"},            // é dropped
      {std::string("A\xff\xfe" "b"), "ab"},  // invalid bytes dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(NormalizeName(c.in), c.want);
  }
}

}  // namespace
}  // namespace folivant::fontpkg
