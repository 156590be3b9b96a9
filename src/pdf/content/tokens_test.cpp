/*
 * Checks the text and geometry helpers against exact strings and boxes. The boxes can be compared
 * with plain equality because the inputs are small whole numbers, which doubles hold exactly.
 */
#include "pdf/content/tokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace folivant::pdf {
namespace {

TEST(FormatPDFNumber, FixedFourDecimals) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {12.5, "12.5000"},     {0, "0.0000"},           {1e-5, "0.0000"},
      {1234.56789, "1234.5679"}, {-0.00001, "-0.0000"}, {-667, "-667.0000"},
      {std::numeric_limits<double>::infinity(), "0"}, {-std::numeric_limits<double>::infinity(), "0"},
      {std::nan(""), "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatPDFNumber(c.v), c.want) << c.v;
  // 301 digits, the point and four decimals do not fit the fixed buffer, so this takes the path
  // with the sized one.
  EXPECT_EQ(formatPDFNumber(1e300).size(), 301u + 5u) << "huge values are written whole";
}

TEST(HexStringToken, UpperCaseDigits) {
  EXPECT_EQ(hexStringToken(""), "<>");
  // The length is given because the first byte is NUL, which would otherwise end the string at
  // once.
  EXPECT_EQ(hexStringToken(std::string("\x00\xab\x5a", 3)), "<00AB5A>");
}

TEST(SplitArrayItems, Items) {
  using V = std::vector<std::string>;
  struct Case {
    // Backslashes are doubled for C++: the second row holds `(a\)b(c)d)`, where the escaped
    // parenthesis does not close the string.
    const char* text;
    V want;
  } cases[] = {
      {"(a) 120 (b) /Name <0041>", {"(a)", "120", "(b)", "<0041>"}},
      {"(a\\)b(c)d) -.5e2", {"(a\\)b(c)d)", "-.5e2"}},
      {"(C:\\\\)-6.7(x)", {"(C:\\\\)", "-6.7", "(x)"}},
      {"(unterminated (x)", {"(unterminated (x)"}},
      {"<41", {"<41"}},
      {"/F2 [1] (x\\", {"2", "1", "(x\\"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitArrayItems(c.text), c.want) << c.text;
}

TEST(MatrixTokens, SixNumbersAndCm) {
  EXPECT_EQ(matrixTokens({1, 0, 0, 1, 2.5, -3}),
            (std::vector<std::string>{"1.0000", "0.0000", "0.0000", "1.0000", "2.5000", "-3.0000", "cm"}));
}

TEST(Bounds, UnitSquareAndRectUnderMatrix) {
  // The far corner (1, 1) lands on 50 + 100 = 150 and 20 + 200 = 220.
  EXPECT_EQ(unitSquareBounds({50, 0, 0, 20, 100, 200}), (PDFBox{100, 200, 150, 220}));
  // Turned by 90 degrees: x and y swap, the box stays a box.
  EXPECT_EQ(transformRectByMatrix({0, 0, 10, 20}, {0, 1, -1, 0, 0, 0}), (PDFBox{-20, 0, 0, 10}));
}

}  // namespace
}  // namespace folivant::pdf
