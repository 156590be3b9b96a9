/*
 * Checks the CSV reader through an in-memory source that gives out a few bytes per call into a
 * small buffer, so that records also cross refills. One helper builds a reader over a string, and
 * another drains it into a list of records that the tests compare with literals. Refused
 * separators, peeking and a failing source are tested on a Reader directly.
 */
#include "platform/csv/csv_reader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace folivant::platform::csv {
namespace {

// A reader over a text, handing out at most `chunk` bytes per call so that
// records cross buffer refills.
Reader readerOf(const std::string& text, std::size_t chunk = 3, std::size_t buffer = 8) {
  // The position sits behind a shared pointer so that copies of the lambda, which std::function
  // may make, go on from the same place. The text is captured by value, so the reader does not
  // depend on the argument's lifetime.
  auto pos = std::make_shared<std::size_t>(0);
  return Reader(
      [text, pos, chunk](char* buf, std::size_t n) -> base::Result<std::size_t> {
        std::size_t k = std::min({n, chunk, text.size() - *pos});
        std::memcpy(buf, text.data() + *pos, k);
        *pos += k;
        return k;
      },
      buffer);
}

using Records = std::vector<std::vector<std::string>>;

Records readAll(const std::string& text, char32_t delim = ',') {
  Reader r = readerOf(text);
  r.SetDelimiter(delim);
  Records out;
  std::vector<std::string> fields;
  for (;;) {
    auto got = r.Read(fields);
    EXPECT_TRUE(got.has_value());
    if (!got.has_value() || !*got) break;
    out.push_back(fields);
  }
  return out;
}

TEST(CsvReader, Dialect) {
  struct Case {
    const char* name;
    std::string in;
    Records want;
  } cases[] = {
      {"simple", "a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
      {"crlf and no final newline", "a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"empty lines skipped", "\n\na\n\r\n\nb\n", {{"a"}, {"b"}}},
      {"variable fields", "a,b,c\n1\n1,2,3,4\n", {{"a", "b", "c"}, {"1"}, {"1", "2", "3", "4"}}},
      {"empty fields", ",,\n", {{"", "", ""}}},
      {"quoted with separator and doubled quote", "\"a,b\",\"say \"\"hi\"\"\"\n",
       {{"a,b", "say \"hi\""}}},
      {"quote inside unquoted field", "ab\"c,d\n", {{"ab\"c", "d"}}},
      {"bare quote inside quoted field", "\"a\"b\",c\n", {{"a\"b", "c"}}},
      {"quoted field spans lines", "\"line1\r\nline2\",x\n", {{"line1\nline2", "x"}}},
      {"open quote runs to the end", "\"abc,def\nghi", {{"abc,def\nghi\n"}}},
      {"leading spaces kept", " a, b\n", {{" a", " b"}}},
      {"lone quote field", "\"\"\n", {{""}}},
  };
  // In the open quote case the expected text ends in a line feed that the input lacks, because
  // readLine completes the last line before Read takes it into the field.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readAll(c.in), c.want);
  }
}

TEST(CsvReader, OtherSeparators) {
  EXPECT_EQ(readAll("a;b\n1;2\n", ';'), (Records{{"a", "b"}, {"1", "2"}}));
  EXPECT_EQ(readAll("a\tb\n", '\t'), (Records{{"a", "b"}}));
  // This separator is two bytes in UTF-8, C2 A7, and both must be skipped. The literal is split
  // because \xA7 would otherwise take in the b as a further hex digit.
  EXPECT_EQ(readAll("a\xC2\xA7" "b\n", U'\u00A7'), (Records{{"a", "b"}}));
}

TEST(CsvReader, RefusedSeparators) {
  for (char32_t d : {U'"', U'\r', U'\n', U'\0', char32_t(0xFFFD), char32_t(0xD800)}) {
    SCOPED_TRACE(static_cast<uint32_t>(d));
    Reader r = readerOf("a,b\n");
    r.SetDelimiter(d);
    std::vector<std::string> fields;
    auto got = r.Read(fields);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(base::Is(got.error(), ErrInvalidDelim));
  }
}

TEST(CsvReader, PeekAndDiscard) {
  Reader r = readerOf("\xEF\xBB\xBFx;y\n", 2, 16);
  auto head = r.Peek(3);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(*head, "\xEF\xBB\xBF");
  r.Discard(3);
  // The request for 64 is cut to the 16-byte buffer, and the four bytes left in the text are fewer
  // still.
  auto sample = r.Peek(64);
  ASSERT_TRUE(sample.has_value());
  EXPECT_EQ(*sample, "x;y\n");  // fewer at the end of the input
  r.SetDelimiter(';');
  std::vector<std::string> fields;
  ASSERT_TRUE(r.Read(fields).value());
  EXPECT_EQ(fields, (std::vector<std::string>{"x", "y"}));
}

TEST(CsvReader, SourceErrorsPassThrough) {
  Reader r([](char*, std::size_t) -> base::Result<std::size_t> { return base::Error("disk gone"); });
  std::vector<std::string> fields;
  auto got = r.Read(fields);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "disk gone");
}

}  // namespace
}  // namespace folivant::platform::csv
