/*
 * Pins down, byte for byte, the text of single values and of the update sections built from them.
 * Expected offsets are written as plain numbers that follow from the layout, so a byte added to or
 * lost from an object's text shows up in them too. The table-driven tests name the failing case
 * through SCOPED_TRACE.
 */
#include "platform/pdf/object.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/fmt.h"
#include "platform/pdf/incremental.h"

namespace folivant::platform::pdf {
namespace {

TEST(ValueText, Forms) {
  // Z goes in before A, yet the expected text lists /A first: the order comes from the keys, at
  // the nested level as well.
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
  // These are 17 bytes ending in F, so one line feed is put in between and the object starts at
  // 18. Its text takes 8 + 17 + 7 = 32 bytes, which puts xref at 50.
  const std::string base = "%PDF-1.7\n...%%EOF";
  Value info = Value::Dictionary({{"Producer", Value::String("P")}});
  // Size stands before Prev here; the trailer text must come out sorted.
  Value trailer = Value::Dictionary({{"Size", Value::Integer(6)}, {"Prev", Value::Integer(9)}});
  const std::string tail = UpdateText(base.size(), base.back(), {{{5, 0}, info, std::nullopt}}, trailer);
  const std::string want =
      "\n5 0 obj\n<</Producer(P)>>\nendobj\n"
      "xref\n5 1\n" +
      std::string("0000000018 00000 n \n") + "trailer\n<</Prev 9/Size 6>>\nstartxref\n50\n%%EOF\n";
  EXPECT_EQ(tail, want);
  // Offsets count from the start of the whole file, not of the tail, so they are checked on the
  // joined text.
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
  // The numbers come unsorted. 3 and 4 are consecutive and share the subsection "3 2"; 7 starts
  // its own. The generation 2 is padded to five digits.
  std::vector<XRefEntry> entries{{{7, 0}, 300}, {{3, 0}, 100}, {{4, 2}, 200}};
  EXPECT_EQ(XRefText(entries),
            "xref\n3 2\n0000000100 00000 n \n0000000200 00002 n \n7 1\n0000000300 00000 n \n");
  // Nothing follows the largest int (a repeated one included): no overflow
  // into the next number.
  std::vector<XRefEntry> top{{{2147483647, 0}, 100}, {{2147483647, 0}, 100}};
  EXPECT_EQ(XRefText(top), "xref\n2147483647 1\n0000000100 00000 n \n2147483647 1\n0000000100 00000 n \n");
  // Length counts only the two data bytes; the line feed before endstream is outside it.
  EXPECT_EQ(ObjectText({{9, 0}, Value::Dictionary({{"Length", Value::Integer(2)}}), std::string("ab")}),
            "9 0 obj\n<</Length 2>>\nstream\nab\nendstream\nendobj\n");
}

TEST(UpdateText, KindOfThePreviousSection) {
  // Only two numbers and obj, set apart by white space, count as a stream object. Text that is cut
  // short, damaged or empty falls back to the table form.
  struct {
    const char* label;
    std::string_view bytes;
    XRefKind want;
  } cases[] = {
      {"classic", "xref\n0 1\n", XRefKind::Table},
      {"classic after white space", "\r\n xref\n", XRefKind::Table},
      {"stream object", "12 0 obj\n<</Type/XRef", XRefKind::Stream},
      {"stream after white space", "\n7  0\tobj<<", XRefKind::Stream},
      {"stream, obj at the cut", "12 0 obj", XRefKind::Stream},
      {"one number only", "12 obj", XRefKind::Table},
      {"no white space", "12 0obj", XRefKind::Table},
      {"cut number", "12 0", XRefKind::Table},
      {"garbage", "%%EOF\n", XRefKind::Table},
      {"empty", "", XRefKind::Table},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(XRefKindAt(c.bytes), c.want);
  }
}

TEST(UpdateText, StreamAfterStreamLayoutAndOffsets) {
  // The same 17-byte base as in the classic test, so the object again starts at 18 and the section
  // at 50.
  const std::string base = "%PDF-1.7\n...%%EOF";
  Value info = Value::Dictionary({{"Producer", Value::String("P")}});
  Value trailer = Value::Dictionary({{"Size", Value::Integer(6)},
                                     {"Prev", Value::Integer(9)},
                                     {"Root", Value::Reference({1, 0})},
                                     {"XRefStm", Value::Integer(3)}});
  const std::string tail =
      UpdateText(base.size(), base.back(), {{{5, 0}, info, std::nullopt}}, trailer, XRefKind::Stream);
  // Object 5 at 18, the stream (object 6, the old Size) at 50: one run
  // 5..6, offsets in one byte, Size raised by one, XRefStm dropped.
  const std::string want = "\n5 0 obj\n<</Producer(P)>>\nendobj\n"
                           "6 0 obj\n<</Index[5 2]/Length 6/Prev 9/Root 1 0 R/Size 7/Type/XRef/W[1 1 1]>>\nstream\n" +
                           std::string("\x01\x12\x00\x01\x32\x00", 6) +
                           "\nendstream\nendobj\nstartxref\n50\n%%EOF\n";
  // The rows read as type, offset and generation: 01 12 00 is object 5 at 0x12 = 18, and 01 32 00
  // is the stream itself at 0x32 = 50. Two rows of three bytes make Length 6.
  EXPECT_EQ(tail, want);
  const std::string whole = base + tail;
  EXPECT_EQ(whole.substr(18, 7), "5 0 obj");
  EXPECT_EQ(whole.substr(50, 7), "6 0 obj");
  // The classic form is what it always was.
  EXPECT_EQ(UpdateText(base.size(), base.back(), {{{5, 0}, info, std::nullopt}}, trailer, XRefKind::Table),
            UpdateText(base.size(), base.back(), {{{5, 0}, info, std::nullopt}}, trailer));
}

TEST(UpdateText, StreamRunsWidthsAndSize) {
  // The stream's own number is the larger of Size and the highest object number plus one. With
  // Size 10 and objects 3, 4 and 9 it is 10 and extends the run at 9; with Size 4 and object 8 it
  // is 9, and Size becomes 10. Field widths follow the largest value: offset 0x10203 takes three
  // bytes, generation 300 (0x012c) two.
  struct {
    const char* label;
    std::vector<XRefEntry> entries;
    int64_t size;
    uint64_t offset;
    std::string dict;
    std::string rows;
  } cases[] = {
      {"runs split around a gap, the stream joins the last",
       {{{9, 0}, 0x200}, {{3, 0}, 0x100}, {{4, 0}, 0x180}},
       10,
       0x300,
       "<</Index[3 2 9 2]/Length 16/Size 11/Type/XRef/W[1 2 1]>>",
       std::string("\x01\x01\x00\x00\x01\x01\x80\x00\x01\x02\x00\x00\x01\x03\x00\x00", 16)},
      {"three-byte offsets and two-byte generations",
       {{{2, 300}, 0x10000}},
       5,
       0x10203,
       "<</Index[2 1 5 1]/Length 12/Size 6/Type/XRef/W[1 3 2]>>",
       std::string("\x01\x01\x00\x00\x01\x2c\x01\x01\x02\x03\x00\x00", 12)},
      {"a Size the objects outgrow is raised past them",
       {{{8, 0}, 20}},
       4,
       40,
       "<</Index[8 2]/Length 6/Size 10/Type/XRef/W[1 1 1]>>",
       std::string("\x01\x14\x00\x01\x28\x00", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Value trailer = Value::Dictionary({{"Size", Value::Integer(c.size)}});
    const std::string text = XRefStreamText(c.entries, trailer, c.offset);
    // The object number differs from case to case, so the search starts at the text after it,
    // which is 7 characters long.
    const size_t obj = text.find(" 0 obj\n");
    ASSERT_NE(obj, std::string::npos);
    const size_t dictAt = obj + 7;
    const size_t streamAt = text.find("\nstream\n", dictAt);
    ASSERT_NE(streamAt, std::string::npos);
    EXPECT_EQ(text.substr(dictAt, streamAt - dictAt), c.dict);
    // The rows hold zero bytes, so they are built with an explicit length and compared by size.
    // The 8 skips the stream keyword with its two line feeds.
    EXPECT_EQ(text.substr(streamAt + 8, c.rows.size()), c.rows);
    EXPECT_TRUE(text.ends_with(base::Sprintf("\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n", c.offset)));
    // The general entry point must give exactly the stream form when asked for that kind.
    EXPECT_EQ(SectionText(XRefKind::Stream, c.entries, trailer, c.offset), text);
  }
}

}  // namespace
}  // namespace folivant::platform::pdf
