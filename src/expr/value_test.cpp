/*
 * Pins the conversions of the expression language by feeding them record values and comparing
 * kind, truth, digits and printed text. Values come from FromInterface, as merge data does, or
 * from Number, String and Bool, as the language builds them. Numbers are compared through their
 * decimal text, so an expected result is an exact string of digits and not a double within a
 * tolerance. The larger tests walk a table of cases, where a null expected text means "not a
 * number". No state is shared between tests, so they can run in any order.
 */
#include "expr/value.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "base/rfc3339.h"

namespace folivant::expr {
namespace {

using base::ValueList;
using base::ValueMap;

TEST(ValueTest, FromInterfaceKinds) {
  EXPECT_EQ(FromInterface(base::Value()).Kind, KindNull);
  EXPECT_EQ(FromInterface(base::Value("x")).Str, "x");
  Value n = FromInterface(base::Value(int64_t{7}));
  EXPECT_EQ(n.Kind, KindNumber);
  EXPECT_EQ(n.Num.Text(), "7");
  // Integers of any size exactly; floats by their shortest digits.
  EXPECT_EQ(FromInterface(base::Value(uint64_t{18446744073709551615u})).Num.Text(), "18446744073709551615");
  EXPECT_EQ(FromInterface(base::Value(2.5)).Num.Text(), "2.5");
  // The double nearest to 1.005 lies slightly below it, so taking its exact binary value would
  // give a long tail of digits here.
  EXPECT_EQ(FromInterface(base::Value(1.005)).Num.Text(), "1.005");
  // A cell's number is its text's decimal value, and prints as its text.
  Value cell = FromInterface(base::Value(1234.5, "1.234,50"));
  EXPECT_EQ(cell.Num.Text(), "1234.5");
  EXPECT_EQ(cell.String(), "1.234,50");
  EXPECT_EQ(FromInterface(base::Value(true)).Kind, KindBool);
  Value l = FromInterface(base::Value(ValueList{1, 2}));
  EXPECT_EQ(l.Kind, KindList);
  EXPECT_EQ(l.List->size(), 2u);
  Value m = FromInterface(base::Value(ValueMap{{"a", 1}}));
  EXPECT_EQ(m.Kind, KindMap);
  EXPECT_EQ(m.MapVal->size(), 1u);
  // A date-time is text in its default form.
  using namespace std::chrono;
  // Half a second prints as ".5": the fraction appears without trailing zeros.
  base::TimePoint t = sys_days{year{2024} / 3 / 5} + hours{10} + minutes{20} + seconds{30} + milliseconds{500};
  Value tv = FromInterface(base::Value(t));
  EXPECT_EQ(tv.Kind, KindString);
  EXPECT_EQ(tv.Str, "2024-03-05 10:20:30.5 +0000 UTC");
}

// The list's own base::Value dies at the inner brace, while List points into that container. Only
// the ownership shared through Container keeps the later String() from reading freed memory.
TEST(ValueTest, ContainersOutliveTheirRecord) {
  Value l;
  {
    base::Value list(ValueList{"a", "b"});
    l = FromInterface(list);
  }
  EXPECT_EQ(l.String(), "a, b");
}

TEST(ValueTest, Truthy) {
  struct Case {
    Value v;
    bool want;
  };
  // Numbers are judged by value and texts by spelling: the number 0.00 is false, yet the text
  // "0.0" is true because it is not one of the false words. Trimming covers Unicode spaces such as
  // U+00A0 and U+2003. Containers are judged by element count alone, so a list holding just 0 and
  // a map holding just a null are true.
  const Case cases[] = {
      {Value{}, false},
      {Number(0), false},
      {Number(-0.0), false},
      {Number(std::nan("")), true},
      {Number(Decimal::FromText("0.00").value()), false},
      {Number(2), true},
      {String(""), false},
      {String(" false "), false},
      {String(" No "), false},
      {String("OFF"), false},
      {String("0"), false},
      {String("\u00A0no\u2003"), false},
      {String("0.0"), true},
      {String("n"), true},
      {String("null"), true},
      {String("yes"), true},
      {Bool(true), true},
      {Bool(false), false},
      {FromInterface(base::Value(ValueList{})), false},
      {FromInterface(base::Value(ValueList{0})), true},
      {FromInterface(base::Value(ValueMap{})), false},
      {FromInterface(base::Value(ValueMap{{"a", nullptr}})), true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].v.Truthy(), cases[i].want);
  }
}

TEST(ValueTest, Numeric) {
  struct Case {
    Value v;
    const char* num;  // nullptr: not a number
  };
  // A list counts its elements, so {1, 2, 3} gives 3 and not the sum 6. Digits inside other words
  // are not picked out, which is why "Room 12" is no number.
  const Case cases[] = {
      {Value{}, nullptr},
      {Number(3.5), "3.5"},
      {Bool(true), "1"},
      {Bool(false), "0"},
      {FromInterface(base::Value(ValueList{1, 2, 3})), "3"},
      {FromInterface(base::Value(ValueMap{{"a", 1}})), nullptr},
      {String("abc"), nullptr},
      {String("Room 12"), nullptr},
      {String(" 12,50 "), "12.5"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    auto n = cases[i].v.Numeric();
    EXPECT_EQ(n.ok, cases[i].num != nullptr);
    if (cases[i].num != nullptr) EXPECT_EQ(n.value.Text(), cases[i].num);
  }
}

// The forms an amount is written in, read by the one rule of the data
// sources: what could be either of two numbers is neither.
TEST(ValueTest, ReadNumberAmountForms) {
  struct Case {
    const char* in;
    const char* want;  // nullptr: not a number
  };
  // A lone separator followed by exactly three digits may be a decimal point or a grouping mark,
  // so "1.234" and "10.125" are refused. Other shapes settle the question: two digits follow in
  // "12,50", the separator repeats in "1.234.567", both marks occur in "1,234.50", and a group
  // cannot start with the zero of "0,500".
  const Case cases[] = {
      {"12,50", "12.5"},
      {"12,50 €", "12.5"},
      {"12,5", "12.5"},
      {"1.234,50", "1234.5"},
      {"1 234,50", "1234.5"},
      {"1,234.50", "1234.5"},
      {"R$ 12,50", "12.5"},
      {"1\u00a0234\u00a0Ft", "1234"},
      {"£ 1,234", nullptr},  // 1.234 or 1234
      {"1.234", nullptr},
      {"10.125", nullptr},
      {"1.234.567", "1234567"},
      {"-3.50", "-3.5"},
      {"+7", "7"},
      {".5", "0.5"},
      {"0,500", "0.5"},
      {"12345678901234567890", "12345678901234567890"},
      {"12 50", nullptr},
      {"1 2 3", nullptr},
      {"1e3", nullptr},
      {"0x10", nullptr},
      {"1,2,3", nullptr},
      {"12.5%", nullptr},
      {"1_000", nullptr},
      {"12.50.1", nullptr},
      {"1,23,456", nullptr},
      {"inf", nullptr},
      {"nan", nullptr},
      {"(100)", nullptr},
      {"12 kg", nullptr},
      {"", nullptr},
      {"-", nullptr},
      {".", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::optional<Decimal> got = ReadNumber(c.in);
    // This has to be an ASSERT: once it holds, a number that was read implies a non-null expected
    // text for the comparison below.
    ASSERT_EQ(got.has_value(), c.want != nullptr);
    if (got) EXPECT_EQ(got->Text(), c.want);
  }
}

// A number a source read from a text is the number it read, whatever the
// text looks like: a declared "1.234" of 1234 stays 1234, and a fraction
// with more digits than a double keeps them.
TEST(ValueTest, SourceNumbersKeepTheirReading) {
  // ReadNumber refuses "1.234" as ambiguous, so Numeric must take the stored number and not parse
  // the source text again.
  Value declared = FromInterface(base::Value(1234.0, "1.234", "1234"));
  EXPECT_EQ(declared.Numeric().value.Text(), "1234");
  EXPECT_EQ(declared.String(), "1.234");
  // Neighbouring doubles of this size lie about 0.002 apart, so the third decimal has to come from
  // the text.
  Value digits = FromInterface(base::Value(12345678901234.565, "12345678901234.565"));
  EXPECT_EQ(digits.Numeric().value.Text(), "12345678901234.565");
  Value cell = FromInterface(base::Value(1234.5, "1.234,50"));
  EXPECT_EQ(cell.Numeric().value.Text(), "1234.5");
}

TEST(ValueTest, FormatNumber) {
  struct Case {
    double in;
    const char* want;
  };
  // The 15-character limit decides each row. 1e-7 is "0.0000001", nine characters, and prints in
  // full although six decimals would make it 0. 1.25e-12 needs 16 characters, so it is rounded to
  // "0", and its negative keeps the sign. 12345678.12345678 needs 17 and is cut to six decimals.
  const Case cases[] = {
      {0.1 + 0.2, "0.3"},  // 0.30000000000000004 as a double
      {1e20, "100000000000000000000"},
      {12345678.12345678, "12345678.123457"},
      {1.25e-12, "0"},
      {-1.25e-12, "-0"},
      {1e-7, "0.0000001"},
      {2.5, "2.5"},
      {3, "3"},
      {100, "100"},
      {-0.5, "-0.5"},
      {98765.4321, "98765.4321"},
      {1234567.1, "1234567.1"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatNumber(Decimal::FromDouble(c.in)), c.want);
  }
  // Whole numbers of any length as written; a division that does not end.
  EXPECT_EQ(FormatNumber(Decimal::FromText("12345678901234567890").value()), "12345678901234567890");
  EXPECT_EQ(FormatNumber(*Decimal::FromInt(1).Div(Decimal::FromInt(3))), "0.333333");
  EXPECT_EQ(FormatNumber(Decimal::FromText("1000000").value()), "1000000");
}

TEST(ValueTest, TextForms) {
  EXPECT_EQ(Value{}.String(), "");
  EXPECT_EQ(Bool(true).String(), "true");
  // List elements use the language's own text form, where null is empty, so the separator before
  // the last element stays at the end.
  EXPECT_EQ(FromInterface(base::Value(ValueList{1, "a", true, nullptr})).String(), "1, a, true, ");
  EXPECT_EQ(FromInterface(base::Value(ValueList{ValueList{1, 2}, 3})).String(), "1, 2, 3");
  // Keys print in sorted order, not in the order they were written.
  EXPECT_EQ(FromInterface(base::Value(ValueMap{{"b", 2.0}, {"a", "x"}})).String(), "map[a:x b:2]");
  // Inside a map the default text form applies, with its exponent; the same number on its own
  // would print as 1500000.
  EXPECT_EQ(FromInterface(base::Value(ValueMap{{"n", 1500000.0}})).String(), "map[n:1.5e+06]");
  EXPECT_EQ(FromInterface(base::Value(ValueMap{})).String(), "map[]");
  EXPECT_EQ(DefaultText(base::Value(ValueMap{{"l", ValueList{int64_t{-3}, nullptr, false}},
                                             {"m", ValueMap{{"z", 1e-7}}}})),
            "map[l:[-3 <nil> false] m:map[z:1e-07]]");
}

TEST(ValueTest, Lookup) {
  // The keys "a.b" and "" are there to show how splitting works: a key containing a dot cannot be
  // reached by any path, while an empty key can be.
  base::Record rec{
      {"customer", ValueMap{{"name", "Ann"}, {"nick", nullptr}}},
      {"list", ValueList{ValueMap{{"name", "x"}}}},
      {"text", "abc"},
      {"nothing", nullptr},
      {"a.b", 1},
      {"", ValueMap{{"", 5}}},
  };
  struct Case {
    const char* path;
    bool found;
    const char* text;
  };
  // "." splits into two empty segments and so reaches the 5 under the two empty keys, whereas the
  // empty path finds nothing even though an empty key exists. "customer." asks for an empty key
  // inside customer, which has none. Misses carry a null value, hence their empty text.
  const Case cases[] = {
      {"customer.name", true, "Ann"},
      {"customer.nick", true, ""},
      {"customer.NAME", false, ""},
      {"list.name", false, ""},
      {"text.name", false, ""},
      {"nothing.name", false, ""},
      {"nothing", true, ""},
      {"", false, ""},
      {"a.b", false, ""},
      {"customer.", false, ""},
      {".", true, "5"},
      {"customer..name", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = Lookup(&rec, c.path);
    EXPECT_EQ(r.found, c.found);
    EXPECT_EQ(r.value.String(), c.text);
  }
  // A key holding null and a missing key both print as empty text, so the kind is checked
  // separately.
  EXPECT_EQ(Lookup(&rec, "customer.nick").value.Kind, KindNull);
  EXPECT_FALSE(Lookup(nullptr, "customer").found);
}

}  // namespace
}  // namespace folivant::expr
