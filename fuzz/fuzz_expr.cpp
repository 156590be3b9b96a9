// Expressions: parse and evaluate against a small record, render the bytes as
// a text with placeholders, and decide them as a visibility condition.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/rfc3339.h"
#include "base/value.h"
#include "expr/expr.h"
#include "fuzz/fuzz_support.h"

using namespace folivant;

namespace {

// Built on the first call and kept for the whole process, so the address given to the static
// scopes below stays valid for every later input.
const base::Record& sampleRecord() {
  static const base::Record record = [] {
    base::Record address{{"city", base::Value("Wien")}, {"zip", base::Value("1010")}};
    base::Record customer{{"name", base::Value("Anna Muster")}, {"address", base::Value(address)}};
    base::ValueList items{base::Value(base::Record{{"qty", base::Value(2)}, {"price", base::Value(9.5)}}),
                          base::Value(base::Record{{"qty", base::Value(1)}, {"price", base::Value(-0.25)}})};
    // The fields cover different value kinds: nested records, a list, a null note, a fraction, a
    // boolean and a time. big is the largest uint64_t, which no int64_t can hold, and text
    // contains quotes and braces of its own.
    base::Record r{
        {"customer", base::Value(customer)},
        {"items", base::Value(items)},
        {"qty", base::Value(3)},
        {"total", base::Value(1234.5)},
        {"big", base::Value(uint64_t{18446744073709551615ull})},
        {"paid", base::Value(true)},
        {"note", base::Value()},
        {"text", base::Value("a \"quoted\" {{text}}")},
        {"date", base::Value(base::TimePoint(std::chrono::seconds(1700000000)))},
    };
    return r;
  }();
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const base::Record& record = sampleRecord();
  static const expr::Scope de = expr::NewScope(&record, "de-DE");
  static const expr::Scope ja = expr::NewScope(&record, "ja");
  static const expr::Scope empty = expr::NewScope(nullptr, "en");

  auto node = expr::Parse(text);
  if (node) {
    // One parsed tree is evaluated twice, with the record and without any. An evaluation error is
    // an acceptable outcome as long as it passes NoPanic.
    for (const expr::Scope* scope : {&de, &empty}) {
      auto v = (*node)->Eval(*scope);
      if (!v) fuzz::NoPanic(v.error());
    }
  } else {
    fuzz::NoPanic(node.error());
  }
  (void)expr::RenderIn(text, de, "");
  (void)expr::RenderIn(text, ja, "-");
  // The raw bytes are used here even when Parse refused them. The outcome carries its error as an
  // optional member, so that member is tested.
  auto cond = expr::EvalConditionIn(text, de);
  if (cond.error) fuzz::NoPanic(*cond.error);
  (void)expr::EvalCondition(text, nullptr);
  return 0;
}
