/*
 * Checks the expression language end to end: which texts Parse refuses and with what message, what
 * the accepted ones evaluate to, and how evaluation errors, integer remainders and NaN behave.
 * Most tests are tables of an expression and its expected text, passed through a helper that
 * parses, evaluates in an "en" scope over an optional record, and folds success and failure into
 * one string. A second helper hands back the value itself where its text form would hide the
 * difference. Each test builds its own record, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "expr/expr.h"

namespace folivant::expr {
namespace {

using base::ValueList;
using base::ValueMap;

// Parses and evaluates; returns the text form, or "error: <message>".
std::string run(std::string_view text, const base::Record* data = nullptr) {
  // A refusal by Parse and one by Eval get the same prefix, so a table can hold both: "1e5" in the
  // Evaluation test fails while parsing, "foo(1)" only when evaluated.
  auto node = Parse(text);
  if (!node) return "error: " + node.error().Message();
  auto v = (*node)->Eval(NewScope(data, "en"));
  if (!v) return "error: " + v.error().Message();
  return v->String();
}

// For texts that must succeed, when the kind or sign of the result matters. It uses EXPECT because
// gtest's ASSERT macros return without a value and so need a void function.
Value eval(std::string_view text, const base::Record* data = nullptr) {
  auto node = Parse(text);
  EXPECT_TRUE(node.has_value()) << text;
  auto v = (*node)->Eval(NewScope(data, "en"));
  EXPECT_TRUE(v.has_value()) << text;
  return *v;
}

// nested(2, "x") gives "((x))".
std::string nested(int pairs, std::string_view inner) {
  return std::string(pairs, '(') + std::string(inner) + std::string(pairs, ')');
}

// The whole text is split into tokens before the grammar is applied, so a lexical error wins over
// an earlier misplaced token: "+ 'abc" reports the unterminated literal, not the "+".
TEST(SyntaxTest, ParseErrors) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Positions count bytes from 0. In "a \x85\xA0 #" the two lone bytes are skipped as white space,
  // one position each, which puts '#' at 5. The 400 nines exceed the range of a double. A call's
  // parentheses count as one nesting level, so f( ) around 31 pairs reaches the refused 32.
  const Case cases[] = {
      {"", "empty expression"},
      {" \t\u3000 ", "empty expression"},
      {"+5", "unexpected \"+\" at position 0"},
      {"f(1,)", "unexpected \")\" at position 4"},
      {"sum(1 2)", "malformed argument list for sum()"},
      {"SUM(1 2)", "malformed argument list for SUM()"},
      {"(1", "missing closing parenthesis"},
      {"1 +", "unexpected end of expression"},
      {"a b", "unexpected \"b\" at position 2"},
      {"1.2.3", "invalid number \"1.2.3\" at position 0"},
      {"x + 12..", "invalid number \"12..\" at position 4"},
      {"a = b", "unexpected character '=' at position 2"},
      {"a & b", "unexpected character '&' at position 2"},
      {"a \\ b", "unexpected character '\\\\' at position 2"},
      {"a \x01", "unexpected character '\\x01' at position 2"},
      {"a \x85\xA0 #", "unexpected character '#' at position 5"},
      {"x \x80", "unexpected character '\\u0080' at position 2"},
      {"x \xAD", "unexpected character '\\u00ad' at position 2"},
      {"x \xA7", "unexpected character '\u00A7' at position 2"},
      {"'abc", "unterminated string literal"},
      {"'abc\\", "unterminated string literal"},
      {"+ 'abc", "unterminated string literal"},
      {"(a)(b)", "unexpected \"(\" at position 3"},
      {"1 'a'", "unexpected \"a\" at position 2"},
      {"a ! b", "unexpected \"!\" at position 2"},
      {"1 " + std::string(400, '9'), "invalid number \"" + std::string(400, '9') + "\" at position 2"},
      {nested(32, "x"), "expression nested too deeply"},
      {"f(" + nested(31, "x") + ")", "expression nested too deeply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto node = Parse(c.in);
    // ASSERT, since the next line may read error() only when parsing failed; it also ends the test
    // at the first text that parses.
    ASSERT_FALSE(node.has_value());
    EXPECT_EQ(node.error().Message(), c.want);
  }
  // 31 pairs parse; prefix operators do not count toward the depth.
  EXPECT_TRUE(Parse(nested(31, "x")).has_value());
  EXPECT_TRUE(Parse(nested(31, "-!-x")).has_value());
}

TEST(SyntaxTest, Evaluation) {
  // There is no key "x" here: the cases use it as a missing path, which evaluates to null.
  base::Record rec{
      {"a", 0},
      {"empty", ""},
      {"space", " "},
      {"qty", 5},
      {"name", "Ann"},
      {"items", ValueList{1, 2, 3}},
      {"customer", ValueMap{{"address", ValueMap{{"city", "Graz"}}}}},
      {"$total", 9},
      {"caf\xE9", "latin"},
  };
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"2 * -3", "-6"},
      {"10 - 4 - 3", "3"},
      {"- -2", "2"},
      {"!!qty", "true"},
      {"!a && qty", "true"},
      {"x", ""},
      {"x + 1", "1"},
      {"x ?? 'n/a'", "n/a"},
      {"x == ''", "true"},
      {"a ?? 'b'", "0"},
      {"empty ?? 'b'", "b"},
      {"space ?? 'b'", " "},
      {"x ?? empty ?? 'c'", "c"},
      {"x ?? false || true", "true"},
      {"'1' + '2'", "3"},
      {"true + 1", "2"},
      {"'Room 1' + 2", "Room 12"},  // not plainly a number: joined
      {"'Total: ' + 5", "Total: 5"},
      {"null + 'x'", "x"},
      {"'Total: ' + 2 * 3", "Total: 6"},
      {"'2' * '3'", "6"},
      {"0.1 + 0.2", "0.3"},
      {"100000000000000000000", "100000000000000000000"},
      {"-0", "-0"},
      {"10 % 3.7", "1"},
      {"-10 % 3", "-1"},
      {"-7 % 3", "-1"},
      {"7.9 % 2", "1"},
      {"7 % -1", "0"},
      {"7 / 2", "3.5"},
      {"false && nosuchfunction()", "false"},
      {"true || nosuchfunction()", "true"},
      {"'1.0' == 1", "true"},
      {"true == 1", "true"},
      {"null == ''", "true"},
      {"null == false", "true"},
      {"'yes' == true", "true"},
      {"true == 2", "false"},
      {"null == 0", "false"},
      {"'abc' == 'ABC'", "false"},
      {"items == 3", "true"},
      {"'abc' != 'ABC'", "true"},
      {"'10' < '9'", "false"},
      {"'b' > 'a'", "true"},
      {"null < 'a'", "true"},
      {"'ab' < 'abc'", "true"},
      {"'\xC3\xA9' > 'z'", "true"},
      {"qty >= 5", "true"},
      {"qty <= 4", "false"},
      {"TRUE", ""},
      {"true", "true"},
      {"null.x", ""},
      {"customer.address.city", "Graz"},
      {"$total", "9"},
      {"caf\xE9", "latin"},
      {"\"it\\'s\" + 'it\\'s'", "it'sit's"},
      {"'a\\nb\\\\'", "anb\\"},
      {"'h\xC3\xA9llo \xF0\x9F\x98\x80'", "h\xC3\xA9llo \xF0\x9F\x98\x80"},
      {"sum (1, 2)", "3"},
      {"name", "Ann"},
      {"1 < 2 == true", "true"},
      {"1e5", "error: unexpected \"e5\" at position 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(run(c.in, &rec), c.want);
  }
  EXPECT_EQ(eval("a ?? 'b'", &rec).Kind, KindNumber);
  EXPECT_TRUE(eval("-0", &rec).Num.IsZero());
  EXPECT_TRUE(eval("-0", &rec).Num.SignBit());
}

TEST(SyntaxTest, EvaluationErrors) {
  base::Record rec{{"items", ValueList{1}}};
  struct Case {
    const char* in;
    const char* want;
  };
  // Unlike "+", the operators "*", "-" and "%" have no text meaning to fall back on. Divisors of
  // "%" are truncated before the zero check, so 0.5 and -0.9 both count as 0. Function names
  // appear in lower case here, while the malformed argument list error keeps them as written.
  const Case cases[] = {
      {"-'abc'", "cannot negate \"abc\""},
      {"!-'abc'", "cannot negate \"abc\""},
      {"'a' * 2", "cannot apply \"*\" to non-numeric values"},
      {"2 - 'a'", "cannot apply \"-\" to non-numeric values"},
      {"x % 2", "cannot apply \"%\" to non-numeric values"},
      {"10 / 0", "division by zero"},
      {"10 / -0", "division by zero"},
      {"10 % 0", "division by zero"},
      {"10 % 0.5", "division by zero"},
      {"10 % -0.9", "division by zero"},
      {"foo(1)", "unknown function \"foo\""},
      {"FOO(1)", "unknown function \"foo\""},
      {"true && nosuchfunction()", "unknown function \"nosuchfunction\""},
      {"1 + 2 + foo() + 3", "unknown function \"foo\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(run(c.in, &rec), std::string("error: ") + c.want);
  }
}

TEST(SyntaxTest, RemainderOfOutOfRangeOperands) {
  // NaN, infinities and values beyond int64 truncate to the most negative
  // int64; its remainder by 7 is -1 (-9223372036854775808 = -7 * 1317624576693539401 - 1).
  base::Record rec{{"inf", HUGE_VAL}, {"nan", std::nan("")}};
  EXPECT_EQ(run("inf % 7", &rec), "-1");
  EXPECT_EQ(run("nan % 7", &rec), "-1");
  EXPECT_EQ(run("100000000000000000000 % 7"), "-1");
  // The divisor becomes the most negative int64, whose magnitude exceeds 5, so the dividend is
  // left over unchanged.
  EXPECT_EQ(run("5 % inf", &rec), "5");
  EXPECT_EQ(run("5 % nan", &rec), "5");
}

TEST(SyntaxTest, NaNComparesFalse) {
  base::Record rec{{"n", std::nan("")}};
  EXPECT_EQ(run("n == n", &rec), "false");
  // Both halves must be false on their own: computing >= as the negation of < would make this
  // true.
  EXPECT_EQ(run("n < 1 || n >= 1", &rec), "false");
  // NaN is not zero, so it passes the division by zero check and carries through to the result.
  EXPECT_EQ(run("1 / n", &rec), "NaN");
}

}  // namespace
}  // namespace folivant::expr
