// Expressions whose trees are far deeper than the nesting limit: prefix
// chains and long runs of one operator. Parsing, evaluation and destruction
// must not recurse per node (run in the asan preset with the default stack).
#include <gtest/gtest.h>

#include <string>

#include "expr/expr.h"

namespace folivant::expr {
namespace {

std::string run(const std::string& text) {
  auto node = Parse(text);
  if (!node) return "error: " + node.error().Message();
  auto v = (*node)->Eval(NewScope(nullptr, "en"));
  if (!v) return "error: " + v.error().Message();
  return v->String();
}

std::string repeat(std::string_view unit, int n) {
  std::string s;
  s.reserve(unit.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

TEST(StackTest, LongPrefixChains) {
  EXPECT_EQ(run(std::string(1 << 20, '-') + "1"), "1");
  EXPECT_EQ(run(std::string((1 << 20) + 1, '-') + "1"), "-1");
  EXPECT_EQ(run(std::string(500000, '!') + "true"), "true");
  EXPECT_EQ(run(repeat("-!", 300000) + "0"), "-0");
  EXPECT_EQ(run(std::string(300000, '-') + "'a'"), "error: cannot negate \"a\"");
}

TEST(StackTest, LongOperatorRuns) {
  EXPECT_EQ(run("1" + repeat("+1", 199999)), "200000");
  EXPECT_EQ(run("1" + repeat(" * 1", 200000)), "1");
  EXPECT_EQ(run("1" + repeat(" - 1", 200000)), "-199999");
  EXPECT_EQ(run("true" + repeat(" && true", 200000)), "true");
  EXPECT_EQ(run("null" + repeat(" ?? null", 200000) + " ?? 'x'"), "x");
  EXPECT_EQ(run("1" + repeat(" + 2 * 3", 100000)), "600001");
  EXPECT_EQ(run("sum(1" + repeat(", 1", 199999) + ")"), "200000");
  // An error at the end of a long run still unwinds without recursion.
  EXPECT_EQ(run("1" + repeat("+1", 199999) + " +"), "error: unexpected end of expression");
  EXPECT_EQ(run("1" + repeat("+1", 199999) + " + foo()"), "error: unknown function \"foo\"");
  EXPECT_EQ(run(std::string(300000, '-') + "("), "error: unexpected end of expression");
}

TEST(StackTest, LongChainsThroughTheCache) {
  std::string text = "{{ " + std::string(1 << 19, '!') + "x }}";
  auto out = RenderIn(text, NewScope(nullptr, "en"), "");
  EXPECT_EQ(out.text, "false");
  EXPECT_TRUE(EvalCondition("1" + repeat("+1", 100000) + " == 100001", nullptr).visible);
}

}  // namespace
}  // namespace folivant::expr
