#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "base/json_value.h"
#include "base/rfc3339.h"
#include "base/value_json.h"
#include "base/value_text.h"

namespace folivant::base {
namespace {

Json Sample() {
  Json j = Json::object();
  j["b"] = 1;
  j["a"] = Json::array({1.5, "x<y>&z", true, nullptr});
  j["e"] = Json::object();
  j["f"] = Json::array();
  j["n"] = Json::object({{"k", 3.0}});
  return j;
}

TEST(JsonWriterTest, CompactKeepsInsertionOrder) {
  EXPECT_EQ(JsonCompact(Sample()),
            R"({"b":1,"a":[1.5,"x\u003cy\u003e\u0026z",true,null],"e":{},"f":[],"n":{"k":3}})");
}

TEST(JsonWriterTest, IndentIsTwoSpacesLikeMarshalIndent) {
  EXPECT_EQ(JsonIndent(Sample()), R"({
  "b": 1,
  "a": [
    1.5,
    "x\u003cy\u003e\u0026z",
    true,
    null
  ],
  "e": {},
  "f": [],
  "n": {
    "k": 3
  }
})");
  EXPECT_EQ(JsonIndent(Json::array()), "[]");
  EXPECT_EQ(JsonIndent(Json(2.5)), "2.5");
}

TEST(JsonWriterTest, StringsEscapedAsEncodingJson) {
  const struct {
    std::string_view in;
    const char* want;
  } cases[] = {
      {"plain \u00e9 \u263a", "\"plain \u00e9 \u263a\""},
      {"\"\\/", R"("\"\\/")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string_view("\x00\x01\b\f\x1f", 5), R"("\u0000\u0001\u0008\u000c\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<a href='x'>&amp;</a>", R"("\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"a\xff" "b\xc0\x80", R"("a\ufffdb\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(JsonCompact(Json(std::string(c.in))), c.want);
  }
  // Keys use the same escaping.
  Json k = Json::object();
  k["<k>"] = 1;
  EXPECT_EQ(JsonCompact(k), R"({"\u003ck\u003e":1})");
}

TEST(JsonWriterTest, NumbersInGoForm) {
  Json j = Json::array({int64_t{42}, int64_t{-7}, std::numeric_limits<uint64_t>::max(), 3.0, 1e21, 1e-7,
                        1500000.0, -0.0, std::numeric_limits<double>::quiet_NaN()});
  EXPECT_EQ(JsonCompact(j), "[42,-7,18446744073709551615,3,1e+21,1e-7,1500000,-0,null]");
}

TEST(JsonWriterTest, OmitEmptyHelpers) {
  Json j = Json::object();
  SetIfNotEmpty(j, "name", "x");
  SetIfNotEmpty(j, "empty", "");
  SetIfNonZero(j, "zero", 0);
  SetIfNonZero(j, "size", 2.5);
  SetIfTrue(j, "no", false);
  SetIfTrue(j, "yes", true);
  EXPECT_EQ(JsonCompact(j), R"({"name":"x","size":2.5,"yes":true})");
}

// A value already read is held to a reader's size limit by the length of
// its compact text, and read with its numbers as that text would give them.
TEST(JsonValueTest, CompactSizeAndExactIntegersFollowTheText) {
  const char* cases[] = {
      R"({"a":[1,2.5,-3,1e21,"<&>\u2028",true,null],"b":{"c":"\u00e9\n"}})",
      R"([0,-0,18446744073709551615,18446744073709551616,-9223372036854775808,1e-7,123456789012345678])",
      R"("")", "[]", "{}", "7",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto read = ParseJson(text, 1 << 20);
    ASSERT_TRUE(read.has_value());
    const std::string compact = JsonCompact(*read);
    EXPECT_EQ(JsonCompactSize(*read), compact.size());
    EXPECT_TRUE(JsonWithinLimit(*read, compact.size()).has_value());
    auto over = JsonWithinLimit(*read, compact.size() - 1);
    ASSERT_FALSE(over.has_value());
    EXPECT_TRUE(Is(over.error(), ErrJSONTooLarge));
    // nlohmann's own reader keeps integers exact: the value must match it
    // kind for kind, not only in value.
    const Json exact = Json::parse(compact);
    const Json converted = JsonExactIntegers(*read);
    EXPECT_EQ(converted, exact);
    EXPECT_EQ(JsonCompact(converted), compact);
    std::vector<const Json*> a{&converted}, b{&exact};
    while (!a.empty()) {
      const Json* x = a.back();
      const Json* y = b.back();
      a.pop_back();
      b.pop_back();
      ASSERT_EQ(x->type(), y->type()) << JsonCompact(*x);
      if (x->is_structured()) {
        for (const Json& e : *x) a.push_back(&e);
        for (const Json& e : *y) b.push_back(&e);
      }
    }
  }
}

TEST(JsonReaderTest, SizeLimitCheckedFirst) {
  const std::string text = R"({"a": [1, 2]})";
  ASSERT_TRUE(ParseJson(text, text.size()));
  auto r = ParseJson(text, text.size() - 1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrJSONTooLarge));
  // The limit applies before any parsing: bad text over the limit is "too large".
  auto bad = ParseJson("{{{{", 3);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(Is(bad.error(), ErrJSONTooLarge));
}

TEST(JsonReaderTest, SyntaxErrorsNameTheOffset) {
  const struct {
    std::string_view in;
    std::size_t offset;
  } cases[] = {{R"({"a":x})", 6}, {"", 1}, {"[1,2", 5}, {"[1] 2", 5},
               // A NUL byte is never JSON, also where the lexer would stop at it.
               {std::string_view("[]\0 2", 5), 3}, {std::string_view("[\"a\0\"]", 6), 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = ParseJson(c.in, 1000);
    ASSERT_FALSE(r);
    const JsonSyntaxError* se = As<JsonSyntaxError>(r.error());
    ASSERT_NE(se, nullptr) << r.error().Message();
    EXPECT_EQ(se->offset, c.offset) << r.error().Message();
    EXPECT_TRUE(r.error().Message().starts_with("invalid JSON at byte " + std::to_string(c.offset) + ": "))
        << r.error().Message();
  }
  auto big = ParseJson("[1e400]", 100);
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().Message().starts_with("invalid JSON: ")) << big.error().Message();
}

TEST(JsonReaderTest, NumbersBecomeDoubles) {
  auto r = ParseJson(R"({"n": 3, "neg": -4, "big": 18446744073709551615, "huge": 123456789012345678901234567890,
                         "f": 1.5, "list": [0, 1e-7]})",
                     1000);
  ASSERT_TRUE(r) << r.error().Message();
  const Json& j = *r;
  for (const char* key : {"n", "neg", "big", "huge", "f"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(j[key].is_number_float());
  }
  EXPECT_EQ(j["n"].get<double>(), 3.0);
  EXPECT_EQ(j["big"].get<double>(), 18446744073709551615.0);
  EXPECT_TRUE(j["list"][0].is_number_float());
  EXPECT_EQ(JsonCompact(j), R"({"n":3,"neg":-4,"big":18446744073709552000,"huge":1.2345678901234568e+29,)"
                            R"("f":1.5,"list":[0,1e-7]})");
}

// The exact reader gives back what the writer wrote: integers past 2^53,
// floats, a repeated key (first place, last value), and an object of many
// members in their order.
TEST(JsonReaderTest, ExactNumbersRoundTrip) {
  std::string many = "{";
  for (int i = 0; i < 5000; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(4999 - i) + "\":" + std::to_string(i);
  many += "}";
  const struct {
    std::string in, want;
  } cases[] = {
      {R"({"ns":1765843200123456789,"neg":-9223372036854775808,"big":18446744073709551615})",
       R"({"ns":1765843200123456789,"neg":-9223372036854775808,"big":18446744073709551615})"},
      {R"([3,3.5,1e+21,1e-7,-0.25])", R"([3,3.5,1e+21,1e-7,-0.25])"},
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {many, many},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.substr(0, 80));
    auto r = ParseJsonExact(c.in, c.in.size());
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(JsonCompact(*r), c.want);
  }
  EXPECT_TRUE((*ParseJsonExact("[7]", 10))[0].is_number_integer());
  EXPECT_TRUE(Is(ParseJsonExact("[7]", 2).error(), ErrJSONTooLarge));
}

TEST(JsonReaderTest, InvalidUTF8InStringsBecomesReplacement) {
  auto r = ParseJson("[\"a\xff" "b\"]", 100);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ((*r)[0].get<std::string>(), "a\ufffdb");
}

TEST(JsonReaderTest, NestingDepthLimit) {
  auto nested = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_TRUE(ParseJson(nested(kJsonMaxDepth), 1 << 20));
  auto r = ParseJson(nested(kJsonMaxDepth + 1), 1 << 20);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "invalid JSON: exceeded max depth");
}

// A repeated key keeps the place of its first appearance and the value of
// its last, in small objects (scanned) and large ones (hashed) alike.
TEST(JsonReaderTest, RepeatedKeysKeepFirstPlaceAndLastValue) {
  struct Case {
    const char* name;
    int keys;
  };
  for (const Case& c : {Case{"small", 3}, Case{"large", 40}}) {
    SCOPED_TRACE(c.name);
    std::string text = "{";
    std::string want = "{";
    for (int i = 0; i < c.keys; ++i) {
      text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
      want += std::string(i == 0 ? "" : ",") + "\"k" + std::to_string(i) + "\":" +
              std::to_string(i == 1 ? 100 : i);
    }
    text += "\"k1\":{\"k1\":1,\"k1\":2},\"k1\":100}";
    want += "}";
    auto r = ParseJson(text, text.size());
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(JsonCompact(*r), want);
  }
}

// A deeply nested value followed by a sibling key at every level (the shape
// that made the reader copy each subtree once per level) reads in full.
TEST(JsonReaderTest, DeepValueBeforeSiblingKeys) {
  const std::size_t depth = kJsonMaxDepth;
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "0";
  for (std::size_t i = 0; i < depth; ++i) text += ",\"b\":1}";
  auto r = ParseJson(text, text.size());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(JsonCompact(*r), text);
}

TEST(ValueJsonTest, ConvertsBothWays) {
  auto parsed = ParseJson(R"({"z": [1, "two", true, null], "a": {"n": 2.5}, "i": 7})", 1000);
  ASSERT_TRUE(parsed);
  Value v = ValueFromJson(*parsed);
  ASSERT_EQ(v.kind(), Value::Kind::Map);
  const Value* z = v.Find("z");
  ASSERT_NE(z, nullptr);
  ASSERT_EQ(z->kind(), Value::Kind::List);
  EXPECT_EQ(z->AsList()[0], Value(1.0));
  EXPECT_EQ(z->AsList()[1], Value("two"));
  EXPECT_EQ(z->AsList()[2], Value(true));
  EXPECT_TRUE(z->AsList()[3].IsNull());
  EXPECT_EQ(v.Find("i")->kind(), Value::Kind::Float);
  EXPECT_EQ(v.Find("a")->Find("n")->AsFloat(), 2.5);
  // Records are key-sorted on the way back (a ValueMap is sorted).
  EXPECT_EQ(JsonCompact(JsonFromValue(v)), R"({"a":{"n":2.5},"i":7,"z":[1,"two",true,null]})");

  ValueMap m;
  m["int"] = Value(int64_t{-3});
  m["uint"] = Value(uint64_t{18446744073709551615ULL});
  m["time"] = Value(TimePoint(std::chrono::seconds(86400)));
  EXPECT_EQ(JsonCompact(JsonFromValue(Value(m))),
            R"({"int":-3,"time":"1970-01-02T00:00:00Z","uint":18446744073709551615})");
  // A JSON integer given directly (not parsed) still becomes a float value.
  EXPECT_EQ(ValueFromJson(Json(5)).kind(), Value::Kind::Float);
}

// Chains far deeper than a stack could hold in frames are freed level by
// level, whether dropped by assignment or by going out of scope; a part
// still shared elsewhere stays whole.
TEST(ValueTest, DeepChainsAreFreedWithoutRecursion) {
  constexpr int kLevels = 300000;
  Value kept("leaf");
  for (int i = 0; i < 1000; ++i) kept = Value(ValueList{kept});

  Value v = kept;
  for (int i = 0; i < kLevels; ++i) v = i % 2 ? Value(ValueList{v}) : Value(ValueMap{{"k", v}});
  v = Value(1.0);
  {
    Value w = kept;
    for (int i = 0; i < kLevels; ++i) w = Value(ValueList{w});
  }

  int depth = 0;
  const Value* p = &kept;
  while (p->kind() == Value::Kind::List) {
    ASSERT_EQ(p->AsList().size(), 1u);
    p = &p->AsList()[0];
    ++depth;
  }
  EXPECT_EQ(depth, 1000);
  EXPECT_EQ(p->AsString(), "leaf");
}

}  // namespace
}  // namespace folivant::base

namespace folivant::base {
namespace {

std::string isoTime(TimePoint t) { return FormatRFC3339Nano(t, true); }

TEST(ValueTextTest, GoDefaultForms) {
  Value nested(ValueMap{{"b", Value(2.0)}, {"a", Value("x")}, {"l", Value(ValueList{Value(1500000.0), Value()})}});
  EXPECT_EQ(ValueText(nested, &isoTime), "map[a:x b:2 l:[1.5e+06 <nil>]]");
  EXPECT_EQ(ValueText(Value(ValueList{}), &isoTime), "[]");
  EXPECT_EQ(ValueText(Value(true), &isoTime), "true");
}

// Values as deep as the reader allows convert both ways without a stack
// frame per level.
TEST(ValueJsonTest, DeepestNestingConvertsBothWays) {
  std::string text;
  for (std::size_t i = 0; i < kJsonMaxDepth; ++i) text += i % 2 ? "{\"k\":" : "[";
  text += "1";
  for (std::size_t i = kJsonMaxDepth; i-- > 0;) text += i % 2 ? "}" : "]";
  auto parsed = ParseJson(text, text.size());
  ASSERT_TRUE(parsed) << parsed.error().Message();
  Value v = ValueFromJson(*parsed);
  EXPECT_EQ(JsonCompact(JsonFromValue(v)), text);
}

TEST(ValueTextTest, DeepNestingDoesNotRecurse) {
  Value v("x");
  for (int i = 0; i < 200000; ++i) v = Value(ValueList{v});
  std::string text = ValueText(v, &isoTime);
  EXPECT_EQ(text.size(), 200000u * 2 + 1);
  // Unwinding by hand works as well as letting the chain go (below).
  while (v.kind() == Value::Kind::List) {
    Value next = v.AsList()[0];
    v = next;
  }
}

}  // namespace
}  // namespace folivant::base
