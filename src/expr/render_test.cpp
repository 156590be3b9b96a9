#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "expr/expr.h"
#include "expr/syntax_p.h"

namespace folivant::expr {
namespace {

using base::ValueList;
using base::ValueMap;

struct RenderCase {
  const char* name;
  std::string text;
  std::string fallback;
  std::string want;
  std::vector<std::string> problems;
};

TEST(RenderTest, Placeholders) {
  base::Record ann{{"name", "Ann"}, {"x", 7}, {"list", ValueList{}}};
  base::Record none{};
  base::Record nul{{"name", nullptr}};
  struct Case {
    RenderCase c;
    const base::Record* data;
  };
  const Case cases[] = {
      {{"value", "Hello {{ name }}!", "", "Hello Ann!", {}}, &ann},
      {{"missing kept", "Hello {{ name }}!", "", "Hello {{ name }}!", {}}, &none},
      {{"missing fallback", "Hello {{ name }}!", "friend", "Hello friend!", {}}, &none},
      {{"no record", "Hello {{ name }}!", "", "Hello {{ name }}!", {}}, nullptr},
      {{"null empty", "Hello {{ name }}!", "", "Hello !", {}}, &nul},
      {{"null fallback", "Hello {{ name }}!", "friend", "Hello friend!", {}}, &nul},
      {{"empty list fallback", "[{{list}}]", "-", "[-]", {}}, &ann},
      {{"literal null", "[{{ null }}]", "", "[]", {}}, &none},
      {{"parse error", "Sum: {{ 1 + }}", "", "Sum: {{ 1 + }}", {"1 +: unexpected end of expression"}}, &ann},
      {{"parse error fallback", "Sum: {{ 1 + }}", "?", "Sum: ?", {"1 +: unexpected end of expression"}}, &ann},
      {{"empty", "{{}}", "", "{{}}", {": empty expression"}}, &ann},
      {{"unclosed", "a {{ x", "", "a {{ x", {}}, &ann},
      {{"close first", "}} {{ x }}", "", "}} 7", {}}, &ann},
      {{"nested braces", "{{ {{x}} }}", "", "{{ {{x}} }}", {"{{x: unexpected character '{' at position 0"}}, &ann},
      {{"braces in literal", "{{ concat('a', '}}') }}", "", "{{ concat('a', '}}') }}",
        {"concat('a', ': unterminated string literal"}},
       &ann},
      {{"open braces in literal", "{{ '{{' }}", "", "{{", {}}, &ann},
      {{"eval error", "{{ foo(1) }} and {{ 1/0 }}", "", "{{ foo(1) }} and {{ 1/0 }}",
        {"foo(1): unknown function \"foo\"", "1/0: division by zero"}},
       &ann},
      {{"several", "{{x}}{{x}} {{ x * 2 }}", "", "77 14", {}}, &ann},
      {{"no placeholder", "plain }} text", "", "plain }} text", {}}, &ann},
      {{"empty text", "", "", "", {}}, &ann},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.c.name);
    auto out = RenderIn(tc.c.text, NewScope(tc.data, "en"), tc.c.fallback);
    EXPECT_EQ(out.text, tc.c.want);
    EXPECT_EQ(out.problems, tc.c.problems);
  }
}

TEST(RenderTest, LongTexts) {
  base::Record rec{{"x", 1}};
  std::string big(2 << 20, 'a');
  auto plain = RenderIn(big, NewScope(&rec, "en"), "");
  EXPECT_EQ(plain.text, big);
  EXPECT_TRUE(plain.problems.empty());

  std::string withPlaceholder = big;
  withPlaceholder.replace(100, 5, "{{x}}");
  auto out = RenderIn(withPlaceholder, NewScope(&rec, "en"), "");
  EXPECT_EQ(out.text, withPlaceholder);
  EXPECT_EQ(out.problems, std::vector<std::string>{"text too long to evaluate bindings"});

  // At the limit it is still evaluated; one byte more is not.
  std::string atLimit(kMaxRenderTextBytes, 'a');
  atLimit.replace(0, 5, "{{x}}");
  EXPECT_EQ(RenderIn(atLimit, NewScope(&rec, "en"), "").text.substr(0, 2), "1a");
  EXPECT_EQ(RenderIn(atLimit + "a", NewScope(&rec, "en"), "").problems.size(), 1u);
}

TEST(RenderTest, HasPlaceholder) {
  EXPECT_TRUE(HasPlaceholder("a {{ b }}"));
  EXPECT_TRUE(HasPlaceholder("}} and {{"));
  EXPECT_FALSE(HasPlaceholder("{{ only"));
  EXPECT_FALSE(HasPlaceholder("only }}"));
  EXPECT_FALSE(HasPlaceholder(""));
}

TEST(RenderTest, Conditions) {
  base::Record five{{"qty", 5}, {"x", 1234.5}};
  base::Record zeroText{{"qty", "0"}};
  base::Record none{};
  struct Case {
    const char* cond;
    const base::Record* data;
    bool visible;
    const char* error;  // nullptr: none
  };
  const Case cases[] = {
      {"", &five, true, nullptr},
      {"   ", &five, true, nullptr},
      {"{{ qty > 0 }}", &five, true, nullptr},
      {"{{ qty > 0 }}", &zeroText, false, nullptr},
      {"{{ qty > 0 }}", &none, false, nullptr},
      {"qty > 0", nullptr, false, nullptr},
      {"qty >", &five, true, "unexpected end of expression"},
      {"{{ }}", &five, true, "empty expression"},
      {"{{}}", &five, true, "empty expression"},
      {"nosuch(qty)", &five, true, "unknown function \"nosuch\""},
      {"  {{qty}}  ", &five, true, nullptr},
      {"qty == 'yes'", &zeroText, false, nullptr},
      // English formats: number(x) is "1,234.50" whatever the template's locale.
      {"contains(number(x), '1,234.50')", &five, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cond);
    auto r = EvalCondition(c.cond, c.data);
    EXPECT_EQ(r.visible, c.visible);
    if (c.error) {
      ASSERT_TRUE(r.error.has_value());
      EXPECT_EQ(r.error->Message(), c.error);
    } else {
      EXPECT_FALSE(r.error.has_value()) << r.error->Message();
    }
  }
  auto de = EvalConditionIn("contains(number(x), '1.234,50')", NewScope(&five, "de-DE"));
  EXPECT_TRUE(de.visible);
  EXPECT_FALSE(EvalConditionIn("contains(number(x), '1.234,50')", NewScope(&five, "en")).visible);
  // Texts compare as the numbers they plainly are, whatever the scope's
  // regional format; one that could be two numbers ("1,234") is neither.
  EXPECT_TRUE(EvalConditionIn("'1.234,50' == 1234.5", NewScope(&five, "en")).visible);
  EXPECT_TRUE(EvalConditionIn("'1.234,50' == 1234.5", NewScope(&five, "de-DE")).visible);
  EXPECT_FALSE(EvalConditionIn("'1,234' == 1234", NewScope(&five, "en")).visible);
  EXPECT_FALSE(EvalConditionIn("'1,234' == 1.234", NewScope(&five, "de-DE")).visible);
}

// Many threads render the same texts, new to the cache, at once: the output
// must equal the single-threaded result (run under the tsan preset too).
TEST(RenderTest, ConcurrentRenderingSharesTheCache) {
  base::Record rec{{"items", ValueList{ValueMap{{"amount", 2}}, ValueMap{{"amount", 3}}}}, {"name", "Ann"}};
  std::vector<std::string> texts;
  for (int i = 0; i < 200; ++i) {
    texts.push_back("#" + std::to_string(i) + " {{ sum(items, 'amount') * " + std::to_string(i) +
                    " }} {{ upper(name) }} {{ bad" + std::to_string(i % 7) + " + }}");
  }
  std::vector<std::string> want;
  for (int i = 0; i < 200; ++i) {
    want.push_back("#" + std::to_string(i) + " " + std::to_string(5 * i) + " ANN {{ bad" + std::to_string(i % 7) +
                   " + }}");
  }
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Scope scope = NewScope(&rec, "en");
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      for (int round = 0; round < 3; ++round) {
        for (size_t k = 0; k < texts.size(); ++k) {
          size_t i = (k + static_cast<size_t>(t) * 25) % texts.size();
          auto out = RenderIn(texts[i], scope, "");
          if (out.text != want[i] || out.problems.size() != 1) mismatches.fetch_add(1);
          auto cond = EvalConditionIn("sum(items, 'amount') > " + std::to_string(i % 10), scope);
          if (cond.visible != (5 > static_cast<int>(i % 10))) mismatches.fetch_add(1);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// A stream of distinct expressions, far more text than the compile cache
// keeps: every one still renders and decides as it should (the later ones
// parsed on each use, errors included), and the cache stays within its bound.
TEST(RenderTest, DistinctExpressionsPastTheCacheBoundStillRender) {
  base::Record rec{{"qty", 3}};
  Scope scope = NewScope(&rec, "en");
  const std::size_t bound = internal::maxCachedExpressionBytes();
  std::size_t textBytes = 0;
  int mismatches = 0;
  for (int i = 0; textBytes < 3 * bound; ++i) {
    std::string expression = "qty * " + std::to_string(i) + " + 0000000000";
    textBytes += expression.size();
    if (RenderIn("{{ " + expression + " }}", scope, "").text != std::to_string(3 * i)) ++mismatches;
    auto bad = RenderIn("{{ qty + " + std::to_string(i) + " + }}", scope, "");
    if (bad.problems.size() != 1 || bad.text != "{{ qty + " + std::to_string(i) + " + }}") ++mismatches;
    if (EvalConditionIn("qty > " + std::to_string(i), scope).visible != (3 > i)) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_LE(internal::cachedExpressionBytes(), bound);
  EXPECT_GT(internal::cachedExpressionBytes(), bound / 2);
  // A text the full cache did not keep is parsed afresh on each later use
  // too, on the thread that met it before.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(RenderIn("{{ qty * 1000001 + 0000000000 }}", scope, "").text, "3000003");
    EXPECT_TRUE(EvalConditionIn("qty > 2 && qty < 1000001", scope).visible);
  }
}

// Within KeptRenderings a call with notes keeps its result and a call
// without notes for the same text, fallback, data and locale is answered
// from it; the record is changed after the keeping call to tell a kept
// answer from a fresh one.
TEST(RenderTest, KeptRenderingsAnswerCallsWithoutNotes) {
  const std::string text = "{{name}} {{x * 2}}";
  base::Record rec{{"name", "Ann"}, {"x", 7}};
  base::Record other{{"name", "Bo"}, {"x", 1}};
  Scope en = NewScope(&rec, "en");
  const Scope de = NewScope(&rec, "de");
  EvalNotes notes;
  {
    KeptRenderings kept;
    Scope checked = en;
    checked.Notes = &notes;
    EXPECT_EQ(RenderIn(text, checked, "").text, "Ann 14");
    EXPECT_EQ(RenderIn("{{missing}}", checked, "").text, "{{missing}}");
    ASSERT_EQ(notes.missing.size(), 1u);
    rec["name"] = "Eve";
    struct Case {
      const char* name;
      std::string text;
      const Scope scope;
      std::string fallback;
      std::string want;
    } cases[] = {
        {"kept", text, en, "", "Ann 14"},
        {"another fallback", text, en, "-", "Eve 14"},
        {"another record", text, NewScope(&other, "en"), "", "Bo 2"},
        {"another locale", text, de, "", "Eve 14"},
        {"another text", "{{name}}", en, "", "Eve"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(RenderIn(c.text, c.scope, c.fallback).text, c.want);
    }
    // A call with notes evaluates again and notes again.
    EXPECT_EQ(RenderIn("{{missing}}", checked, "").text, "{{missing}}");
    EXPECT_EQ(notes.missing.size(), 2u);
    EXPECT_EQ(RenderIn(text, checked, "").text, "Eve 14");
  }
  rec["name"] = "Max";
  EXPECT_EQ(RenderIn(text, en, "").text, "Max 14");  // none kept once it is gone
}

// A thread's next KeptRenderings starts empty though it reuses the last
// one's room: the same record (same address) changed between the two is
// rendered afresh. Enough texts are kept to fill the first table's room
// several times over, and each is answered with its own result.
TEST(RenderTest, KeptRenderingsStartEmptyForTheNextRecord) {
  base::Record rec{{"name", "Ann"}};
  const Scope en = NewScope(&rec, "en");
  EvalNotes notes;
  Scope checked = en;
  checked.Notes = &notes;
  constexpr int kTexts = 300;
  auto text = [](int i) { return "{{name}} " + std::to_string(i) + "{{ \"\" }}"; };
  for (const char* name : {"Ann", "Bo", "Cy"}) {
    SCOPED_TRACE(name);
    rec["name"] = name;
    KeptRenderings kept;
    for (int i = 0; i < kTexts; ++i) ASSERT_EQ(RenderIn(text(i), checked, "").text, name + (" " + std::to_string(i)));
    EXPECT_TRUE(EvalConditionIn("name == \"" + std::string(name) + "\"", checked).visible);
    rec["name"] = "changed";
    int wrong = 0;
    for (int i = 0; i < kTexts; ++i) {
      if (RenderIn(text(i), en, "").text != name + (" " + std::to_string(i))) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(EvalConditionIn("name == \"" + std::string(name) + "\"", en).visible);
    // A condition the first record kept is not answered for a later one.
    if (std::string_view(name) != "Ann") EXPECT_FALSE(EvalConditionIn("name == \"Ann\"", en).visible);
  }
}

// Conditions are kept as texts are: decided with notes, answered to a call
// without; the record is changed after the keeping call to tell a kept
// answer from a fresh one.
TEST(RenderTest, KeptRenderingsAnswerConditionsWithoutNotes) {
  base::Record rec{{"x", 7}};
  base::Record other{{"x", 1}};
  const Scope en = NewScope(&rec, "en");
  EvalNotes notes;
  {
    KeptRenderings kept;
    Scope checked = en;
    checked.Notes = &notes;
    EXPECT_TRUE(EvalConditionIn("x > 5", checked).visible);
    EXPECT_TRUE(EvalConditionIn("x + ", checked).error.has_value());
    rec["x"] = 1;
    struct Case {
      const char* name;
      std::string condition;
      const Scope scope;
      bool visible;
      bool error;
    } cases[] = {
        {"kept", "x > 5", en, true, false},
        {"kept error", "x + ", en, true, true},
        {"another record", "x > 5", NewScope(&other, "en"), false, false},
        {"another condition", "x > 0", en, true, false},
        {"decided afresh", "x < 5", en, true, false},
        {"another locale", "x > 5", NewScope(&rec, "de"), false, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const ConditionResult r = EvalConditionIn(c.condition, c.scope);
      EXPECT_EQ(r.visible, c.visible);
      EXPECT_EQ(r.error.has_value(), c.error);
    }
    // EvalCondition asks with the English format, as the check does.
    EXPECT_TRUE(EvalCondition("x > 5", &rec).visible);
    // A call with notes decides again.
    EXPECT_FALSE(EvalConditionIn("x > 5", checked).visible);
    EXPECT_FALSE(EvalConditionIn("x > 5", en).visible);
  }
  EXPECT_FALSE(EvalCondition("x > 5", &rec).visible);  // none kept once it is gone
}

}  // namespace
}  // namespace folivant::expr
