/*
 * Checks reading and writing C++ structs as JSON through constexpr field tables. A dialect struct
 * (Rules, AnyCase) supplies the policy, such as error wording and nesting, and a JsonFields
 * overload ties a dialect and a record type to its table. Write walks that table to build a Json
 * value; Read fills an existing struct from one and reports the failing path. The helpers parse
 * and read turn text into a struct plus a plain string, so that cases can be compared as text. The
 * later tests probe integer bounds, depth and key matching.
 */
#include "base/json_record.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/fmt.h"

namespace folivant::base::jsonrec {
namespace {

// A small dialect: errors name the path and the kind wanted; nesting is
// limited to three levels.
struct Rules {
  using At = Where;
  // kWant is indexed by the numeric value of Want, so its order must follow the enumerators. At
  // the root the path text is empty, which is why reading [] as a record gives ": want object, got
  // array".
  static Error Mismatch(const Json& v, const At& at, Want want) {
    static constexpr const char* kWant[] = {"text", "number", "integer", "boolean", "list", "object"};
    return Error(Sprintf("%s: want %s, got %s", at.Text(), kWant[static_cast<int>(want)], v.type_name()));
  }
  // Depth counts from 0 at the root: four nested lists sit at depths 0 to 3 and pass, while a
  // fifth at depth 4 fails with the path "[0][0][0][0]".
  static Status Descend(const At& at) {
    if (at.depth > 3) return Error(at.Text() + ": too deep");
    return Ok();
  }
  // A module's own value form: a shared pointer written as its value.
  static Json Write(const std::shared_ptr<const std::string>& p) { return p ? Json(*p) : Json(nullptr); }
  // The target string is const, so the text is read into a local first and out is replaced after
  // that succeeds. The jsonrec:: qualifier is needed because this member hides the namespace's
  // Read.
  static Status Read(const Json& v, const At& at, std::shared_ptr<const std::string>& out) {
    std::string s;
    FV_TRY(jsonrec::Read<Rules>(v, at, s));
    out = std::make_shared<const std::string>(std::move(s));
    return Ok();
  }
};

// Anything is read as "<n>x" and written as n.
struct Times {
  // std::stoi throws on an empty string; the table's Omit::kEmpty on "times" keeps a default
  // record from reaching it. It stops at the first non-digit, so "5x" is written as 5.
  static Json Write(const std::string& s) { return Json(std::stoi(s)); }
  static Status Read(const Json& v, const Where&, std::string& out) {
    out = std::to_string(v.get<int>()) + "x";
    return Ok();
  }
};

struct Inner {
  double x = 0;
  std::string label;
};

struct Attrs {
  // Being optional separates "not given" from false: kEmpty drops a missing value, but a present
  // false is still written.
  std::optional<bool> bold;
  std::optional<double> size;
};

struct Outer {
  std::string id;
  std::string note;
  int64_t count = 0;
  double ratio = 0;
  bool flag = false;
  Inner inner;
  std::optional<Inner> extra;
  std::optional<std::vector<Inner>> items;
  std::vector<double> numbers;
  std::map<std::string, Inner> named;
  std::shared_ptr<const std::string> shared;
  std::string times;
  Attrs attrs;
};

constexpr Field<Rules, Inner> kInner[] = {
    Member<&Inner::x>("x"),
    Member<&Inner::label>("label", Omit::kEmpty),
};
constexpr Field<Rules, Attrs> kAttrs[] = {
    Member<&Attrs::bold>("bold", Omit::kEmpty),
    Member<&Attrs::size>("size", Omit::kEmpty),
};
// Row order is the order of keys in the output. "items" has no kEmpty, so an unset optional is
// written as null and an empty list as []. Inline places the rows of kAttrs beside the others, so
// their keys and error paths carry no "attrs" prefix.
constexpr Field<Rules, Outer> kOuter[] = {
    Member<&Outer::id>("id"),
    Member<&Outer::note>("note", Omit::kEmpty),
    Member<&Outer::count>("count", Omit::kEmpty),
    Member<&Outer::ratio>("ratio", Omit::kEmpty),
    Member<&Outer::flag>("flag", Omit::kEmpty),
    Member<&Outer::inner>("inner", Omit::kEmpty),  // a record is never left out
    Member<&Outer::extra>("extra", Omit::kEmpty),
    Member<&Outer::items>("items"),
    Member<&Outer::numbers>("numbers", Omit::kEmpty),
    Member<&Outer::named>("named", Omit::kEmpty),
    Member<&Outer::shared>("shared", Omit::kEmpty),
    Member<&Outer::times, Times>("times", Omit::kEmpty),
    Inline<&Outer::attrs>(),
};

// The Tag argument picks the overload by dialect and record type together, so one struct can have
// a different table in another dialect.
Table<Rules, Inner> JsonFields(Tag<Rules, Inner>) { return kInner; }
Table<Rules, Attrs> JsonFields(Tag<Rules, Attrs>) { return kAttrs; }
Table<Rules, Outer> JsonFields(Tag<Rules, Outer>) { return kOuter; }

// A parse failure is recorded without stopping the test, and a null Json is returned instead of
// dereferencing an empty result. ParseJson makes every number a double, so "count":4 reaches Read
// as 4.0.
Json parse(std::string_view text) {
  auto v = ParseJson(text, 1 << 20);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : Json();
}

std::string read(std::string_view text, Outer& out) {
  Status s = Read<Rules>(parse(text), Where{}, out);
  return s ? "ok" : s.error().Message();
}

TEST(JsonRecordTest, WritesInTableOrderWithOmission) {
  Outer o;
  EXPECT_EQ(JsonCompact(Write<Rules>(o)), R"({"id":"","inner":{"x":0},"items":null})");

  o.id = "a";
  o.note = "n";
  o.count = -3;
  o.ratio = 0.5;
  o.flag = true;
  o.inner = {1.5, "in"};
  o.extra = Inner{};
  o.items = std::vector<Inner>{};
  o.numbers = {1, 1e21};
  // Inserted as b then a, but std::map iterates by key, so "a" is written first.
  o.named = {{"b", {2, ""}}, {"a", {1, ""}}};
  o.shared = std::make_shared<const std::string>("s");
  o.times = "7";
  o.attrs.bold = false;  // present: written though false
  EXPECT_EQ(JsonCompact(Write<Rules>(o)),
            R"({"id":"a","note":"n","count":-3,"ratio":0.5,"flag":true,"inner":{"x":1.5,"label":"in"},)"
            R"("extra":{"x":0},"items":[],"numbers":[1,1e+21],"named":{"a":{"x":1},"b":{"x":2}},)"
            R"("shared":"s","times":7,"bold":false})");
}

TEST(JsonRecordTest, ReadsBack) {
  Outer o;
  ASSERT_EQ(read(R"({"id":"a","count":4,"extra":{"x":2},"items":[{"label":"l"},null],"named":{"k":{"x":3}},)"
                 R"("shared":"s","times":5,"size":12,"unknown":[1,2]})",
                 o),
            "ok");
  EXPECT_EQ(o.id, "a");
  EXPECT_EQ(o.count, 4);
  ASSERT_TRUE(o.extra);
  EXPECT_EQ(o.extra->x, 2);
  ASSERT_TRUE(o.items);
  ASSERT_EQ(o.items->size(), 2u);
  EXPECT_EQ((*o.items)[0].label, "l");
  EXPECT_EQ((*o.items)[1].label, "");  // a null item reads as a default-made one
  EXPECT_EQ(o.named.at("k").x, 3);
  ASSERT_TRUE(o.shared);
  EXPECT_EQ(*o.shared, "s");
  EXPECT_EQ(o.times, "5x");
  EXPECT_EQ(o.attrs.size, 12);
  // Tests that the optional holds no value, not that it holds false.
  EXPECT_FALSE(o.attrs.bold);

  // Missing and null members leave fields as they were; keys in any order.
  Outer kept;
  kept.note = "keep";
  kept.count = 9;
  ASSERT_EQ(read(R"({"count":null,"id":"z"})", kept), "ok");
  EXPECT_EQ(kept.note, "keep");
  EXPECT_EQ(kept.count, 9);
  EXPECT_EQ(kept.id, "z");
}

TEST(JsonRecordTest, ReadErrorsNameThePath) {
  // 9223372036854775808 is 2^63, one more than int64_t can hold, so it is refused as an integer
  // although its JSON type is a number.
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"([])", ": want object, got array"},
      {R"({"id":1})", "id: want text, got number"},
      {R"({"flag":"yes"})", "flag: want boolean, got string"},
      {R"({"ratio":"1"})", "ratio: want number, got string"},
      {R"({"count":1.5})", "count: want integer, got number"},
      {R"({"count":9223372036854775808})", "count: want integer, got number"},
      {R"({"items":{}})", "items: want list, got object"},
      {R"({"items":[{}, {"x":"1"}]})", "items[1].x: want number, got string"},
      {R"({"named":{"k":{"label":false}}})", "named.k.label: want text, got boolean"},
      {R"({"bold":1})", "bold: want boolean, got number"},
      {R"({"shared":[]})", "shared: want text, got array"},
      {R"({"extra":{"x":[]}})", "extra.x: want number, got array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Outer o;
    EXPECT_EQ(read(c.json, o), c.want);
  }
}

TEST(JsonRecordTest, IntegersInRange) {
  // The minimum is spelled as a subtraction because 9223372036854775808 does not fit a signed
  // literal. Both -2^63 and 2^63 are exact doubles, but only the first is in range; INT64_MAX
  // itself would round up to 2^63 as a double, so the upper bound has to be exclusive.
  struct Case {
    Json v;
    bool ok;
    int64_t want;
  } cases[] = {
      {Json(-9223372036854775807LL - 1), true, INT64_MIN},
      {Json(uint64_t{9223372036854775807ULL}), true, INT64_MAX},
      {Json(uint64_t{9223372036854775808ULL}), false, 0},
      {Json(-9223372036854775808.0), true, INT64_MIN},
      {Json(9223372036854775808.0), false, 0},
      {Json(3.0), true, 3},
      {Json(-0.5), false, 0},
      {Json(std::nan("")), false, 0},
      {Json("3"), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v.dump());
    int64_t out = 0;
    EXPECT_EQ(IntegerOf(c.v, out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.want);
    }
  }
}

TEST(JsonRecordTest, UnsignedIntegersInRange) {
  struct Case {
    Json v;
    bool ok;
    uint64_t want;
  } cases[] = {
      {Json(uint64_t{18446744073709551615ULL}), true, UINT64_MAX},
      {Json(int64_t{0}), true, 0},
      {Json(int64_t{-1}), false, 0},
      {Json(3.0), true, 3},
      {Json(-0.0), true, 0},
      {Json(-1.0), false, 0},
      {Json(18446744073709551616.0), false, 0},
      {Json(2.5), false, 0},
      {Json(std::nan("")), false, 0},
      {Json(true), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v.dump());
    // The 7 is a marker: a refused value must leave out untouched. Negative zero counts as 0,
    // while 2^64 as a double is one past the maximum.
    uint64_t out = 7;
    EXPECT_EQ(UnsignedOf(c.v, out), c.ok);
    EXPECT_EQ(out, c.ok ? c.want : 7);
  }
}

TEST(JsonRecordTest, DescendLimitsNesting) {
  // Each list is checked on entry; the dialect allows depth 3.
  std::vector<std::vector<std::vector<std::vector<double>>>> four;
  EXPECT_TRUE(Read<Rules>(parse("[[[[1]]]]"), Where{}, four));
  std::vector<std::vector<std::vector<std::vector<std::vector<double>>>>> five;
  EXPECT_EQ(Read<Rules>(parse("[[[[[1]]]]]"), Where{}, five).error().Message(), "[0][0][0][0]: too deep");
  Outer o;
  EXPECT_EQ(read(R"({"named":{"k":{}},"items":[{}]})", o), "ok");
}

// A dialect matching keys without regard to case.
struct AnyCase {
  using At = Where;
  // Rules compiles without this constant, so a dialect may leave it out; likewise AnyCase has no
  // Descend.
  static constexpr Keys kKeys = Keys::kAnyCase;
  static Error Mismatch(const Json&, const At& at, Want) { return Error("bad " + at.Text()); }
};
struct Named {
  std::string name;
  int64_t size = 0;
};
constexpr Field<AnyCase, Named> kNamed[] = {Member<&Named::name>("name"), Member<&Named::size>("size")};
Table<AnyCase, Named> JsonFields(Tag<AnyCase, Named>) { return kNamed; }

TEST(JsonRecordTest, AnyCaseKeysLastMatchWins) {
  Named n;
  // The three spellings are distinct keys to the parser, so all reach Read in text order. The
  // later "nAmE" beats the exact match "name", giving "c".
  ASSERT_TRUE(Read<AnyCase>(parse(R"({"NAME":"a","Size":2,"name":"b","nAmE":"c"})"), Where{}, n));
  EXPECT_EQ(n.name, "c");
  EXPECT_EQ(n.size, 2);
  // The path uses the table's spelling, "size", not the input's "SIZE".
  EXPECT_EQ(Read<AnyCase>(parse(R"({"SIZE":"2"})"), Where{}, n).error().Message(), "bad size");
}

}  // namespace
}  // namespace folivant::base::jsonrec
