#include "platform/pdf/object.h"

#include <gtest/gtest.h>

#include "platform/pdf/incremental.h"

namespace folivant::platform::pdf {
namespace {

TEST(ValueText, Forms) {
  Value::Dict nested;
  nested.emplace("Z", Value::Integer(1));
  nested.emplace("A", Value::Name("B"));
  const struct {
    const char* label;
    Value v;
    const char* want;
  } cases[] = {
      {"null", Value::Null(), "null"},
      {"bools", Value::Array({Value::Bool(true), Value::Bool(false)}), "[true false]"},
      {"integer", Value::Integer(-42), "-42"},
      {"real has twelve decimals", Value::Real(1.5), "1.500000000000"},
      {"name escapes", Value::Name("A B#(x)"), "/A#20B#23#28x#29"},
      {"literal escapes", Value::String("a(b)\\c\r\n"), "(a\\(b\\)\\\\c\\r\\n)"},
      {"hex string", Value::String(std::string("\x00\xff", 2), true), "<00ff>"},
      {"reference", Value::Reference({12, 3}), "12 3 R"},
      {"array blanks", Value::Array({Value::Name("A"), Value::Reference({1, 0}), Value::String("x")}),
       "[/A 1 0 R (x)]"},
      {"dict sorted, blanks only before numbers, booleans, refs and null",
       Value::Dictionary({{"Size", Value::Integer(13)},
                          {"Root", Value::Reference({1, 0})},
                          {"ID", Value::Array({Value::String("ab", true), Value::String("cd", true)})},
                          {"Info", Value::Reference({12, 0})},
                          {"Flag", Value::Bool(true)},
                          {"N", Value::Null()},
                          {"Type", Value::Name("Catalog")},
                          {"T", Value::String("t")},
                          {"D", Value::Dictionary(nested)}}),
       "<</D<</A/B/Z 1>>/Flag true/ID[<6162> <6364>]/Info 12 0 R/N null/Root 1 0 R/Size 13/T(t)/Type/Catalog>>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ValueText(c.v), c.want);
  }
}

TEST(UpdateText, LayoutAndOffsets) {
  const std::string base = "%PDF-1.7\n...%%EOF";
  Value info = Value::Dictionary({{"Producer", Value::String("P")}});
  Value trailer = Value::Dictionary({{"Size", Value::Integer(6)}, {"Prev", Value::Integer(9)}});
  const std::string tail = UpdateText(base.size(), base.back(), {{{5, 0}, info, std::nullopt}}, trailer);
  const std::string want =
      "\n5 0 obj\n<</Producer(P)>>\nendobj\n"
      "xref\n5 1\n" +
      std::string("0000000018 00000 n \n") + "trailer\n<</Prev 9/Size 6>>\nstartxref\n50\n%%EOF\n";
  EXPECT_EQ(tail, want);
  const std::string whole = base + tail;
  EXPECT_EQ(whole.substr(18, 7), "5 0 obj");
  EXPECT_EQ(whole.substr(50, 4), "xref");
  // No separator after LF or CR.
  EXPECT_EQ(UpdateSeparator('\n'), "");
  EXPECT_EQ(UpdateSeparator('\r'), "");
  EXPECT_EQ(UpdateSeparator('F'), "\n");
  EXPECT_EQ(UpdateSeparator(std::nullopt), "");
}

TEST(UpdateText, SeveralObjectsMakeSubsections) {
  std::vector<XRefEntry> entries{{{7, 0}, 300}, {{3, 0}, 100}, {{4, 2}, 200}};
  EXPECT_EQ(XRefText(entries),
            "xref\n3 2\n0000000100 00000 n \n0000000200 00002 n \n7 1\n0000000300 00000 n \n");
  EXPECT_EQ(ObjectText({{9, 0}, Value::Dictionary({{"Length", Value::Integer(2)}}), std::string("ab")}),
            "9 0 obj\n<</Length 2>>\nstream\nab\nendstream\nendobj\n");
}

}  // namespace
}  // namespace folivant::platform::pdf
