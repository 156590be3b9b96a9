#include "expr/value.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace folivant::expr {
namespace {

using base::ValueList;
using base::ValueMap;

TEST(ValueTest, FromInterfaceKinds) {
  EXPECT_EQ(FromInterface(base::Value()).Kind, KindNull);
  EXPECT_EQ(FromInterface(base::Value("x")).Str, "x");
  Value n = FromInterface(base::Value(int64_t{7}));
  EXPECT_EQ(n.Kind, KindNumber);
  EXPECT_EQ(n.Num, 7);
  EXPECT_EQ(FromInterface(base::Value(uint64_t{18446744073709551615u})).Num, 18446744073709551616.0);
  EXPECT_EQ(FromInterface(base::Value(2.5)).Num, 2.5);
  EXPECT_EQ(FromInterface(base::Value(true)).Kind, KindBool);
  Value l = FromInterface(base::Value(ValueList{1, 2}));
  EXPECT_EQ(l.Kind, KindList);
  EXPECT_EQ(l.List->size(), 2u);
  Value m = FromInterface(base::Value(ValueMap{{"a", 1}}));
  EXPECT_EQ(m.Kind, KindMap);
  EXPECT_EQ(m.MapVal->size(), 1u);
  // A date-time is text in its default form.
  using namespace std::chrono;
  base::TimePoint t = sys_days{year{2024} / 3 / 5} + hours{10} + minutes{20} + seconds{30} + milliseconds{500};
  Value tv = FromInterface(base::Value(t));
  EXPECT_EQ(tv.Kind, KindString);
  EXPECT_EQ(tv.Str, "2024-03-05 10:20:30.5 +0000 UTC");
}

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
  const Case cases[] = {
      {Value{}, false},
      {Number(0), false},
      {Number(-0.0), false},
      {Number(std::nan("")), true},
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
    double num;
    bool ok;
  };
  const Case cases[] = {
      {Value{}, 0, false},
      {Number(3.5), 3.5, true},
      {Bool(true), 1, true},
      {Bool(false), 0, true},
      {FromInterface(base::Value(ValueList{1, 2, 3})), 3, true},
      {FromInterface(base::Value(ValueMap{{"a", 1}})), 0, false},
      {String("abc"), 0, false},
      {String("Room 12"), 12, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    auto n = cases[i].v.Numeric();
    EXPECT_EQ(n.ok, cases[i].ok);
    EXPECT_EQ(n.value, cases[i].num);
  }
}

TEST(ValueTest, ParseLooseNumber) {
  struct Case {
    const char* in;
    double num;
    bool ok;
  };
  const Case cases[] = {
      {"", 0, false},
      {"   ", 0, false},
      {"-", 0, false},
      {".", 0, false},
      {"1.2.3", 0, false},
      {"abc", 0, false},
      {"1,234.56", 1234.56, true},
      {"1.234,56", 1.23456, true},
      {"12 kg", 12, true},
      {"1e5", 15, true},
      {"2024-01-15", 20240115, true},
      {"(100)", -100, true},
      {"-5", -5, true},
      {" -€ 3.50 ", -3.5, true},
      {"5.", 5, true},
      {".5", 0.5, true},
      {"+7", 7, true},
      {"€1\u00A0234", 1234, true},
      {"(12", 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto n = ParseLooseNumber(c.in);
    EXPECT_EQ(n.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(n.value, c.num);
    }
  }
  // More digits than a double holds overflow: not a number.
  EXPECT_FALSE(ParseLooseNumber(std::string(400, '9')).ok);
}

TEST(ValueTest, FormatNumber) {
  struct Case {
    double in;
    const char* want;
  };
  const Case cases[] = {
      {0.1 + 0.2, "0.3"},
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
    EXPECT_EQ(FormatNumber(c.in), c.want);
  }
}

TEST(ValueTest, TextForms) {
  EXPECT_EQ(Value{}.String(), "");
  EXPECT_EQ(Bool(true).String(), "true");
  EXPECT_EQ(FromInterface(base::Value(ValueList{1, "a", true, nullptr})).String(), "1, a, true, ");
  EXPECT_EQ(FromInterface(base::Value(ValueList{ValueList{1, 2}, 3})).String(), "1, 2, 3");
  EXPECT_EQ(FromInterface(base::Value(ValueMap{{"b", 2.0}, {"a", "x"}})).String(), "map[a:x b:2]");
  EXPECT_EQ(FromInterface(base::Value(ValueMap{{"n", 1500000.0}})).String(), "map[n:1.5e+06]");
  EXPECT_EQ(FromInterface(base::Value(ValueMap{})).String(), "map[]");
  EXPECT_EQ(DefaultText(base::Value(ValueMap{{"l", ValueList{int64_t{-3}, nullptr, false}},
                                             {"m", ValueMap{{"z", 1e-7}}}})),
            "map[l:[-3 <nil> false] m:map[z:1e-07]]");
}

TEST(ValueTest, Lookup) {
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
  EXPECT_EQ(Lookup(&rec, "customer.nick").value.Kind, KindNull);
  EXPECT_FALSE(Lookup(nullptr, "customer").found);
}

}  // namespace
}  // namespace folivant::expr
