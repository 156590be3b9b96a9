#include <gtest/gtest.h>

#include "base/quote.h"

namespace folivant::base {
namespace {

TEST(QuoteTest, MatchesGoStrconvQuote) {
  struct Case {
    std::string_view in;
    const char* want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"\t\"\u00e9\xff", R"("\t\"é\xff")"},
      {"\"Fran & Freddie's Diner\t\u263a\"", R"("\"Fran & Freddie's Diner\t☺\"")"},
      {"\a\b\f\r\n\t\v", R"("\a\b\f\r\n\t\v")"},
      {"\\", R"("\\")"},
      {"abc\xff" "def", R"("abc\xffdef")"},
      {"\u263a", R"("☺")"},
      {"\U0010ffff", R"("\U0010ffff")"},      // noncharacter: unassigned
      {std::string_view("\x00\x04\x1f\x7f", 4), R"("\x00\x04\x1f\x7f")"},
      {"!\u00a0!\u2000!\u3000!", R"("!\u00a0!\u2000!\u3000!")"},  // spaces other than U+0020
      {"\u0080\u200b\u2028", R"("\u0080\u200b\u2028")"},           // C1 control, format, line separator
      {"\u0378\ue000", R"("\u0378\ue000")"},                       // unassigned, private use
      {"\U000e0001\U0001f600", R"("\U000e0001😀")"},               // tag character (format), emoji
      {"e\u0301", "\"e\u0301\""},                                  // combining mark is printable
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},                       // encoded surrogate: three bad bytes
      {"\xc0\x80\xe2\x82", R"("\xc0\x80\xe2\x82")"},               // overlong, truncated
      {"\ufffd", "\"\ufffd\""},                                    // a real U+FFFD is printable
      {"'", R"("'")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Quote(c.in), c.want);
  }
}

TEST(QuoteTest, QuoteRune) {
  EXPECT_EQ(QuoteRune('a'), "'a'");
  EXPECT_EQ(QuoteRune('\''), R"('\'')");
  EXPECT_EQ(QuoteRune('"'), R"('"')");
  EXPECT_EQ(QuoteRune('\n'), R"('\n')");
  EXPECT_EQ(QuoteRune(0x263A), "'\u263a'");
  EXPECT_EQ(QuoteRune(0x110000), "'\ufffd'");
  EXPECT_EQ(QuoteRune(0xD800), "'\ufffd'");
}

TEST(QuoteTest, IsPrintCategories) {
  EXPECT_TRUE(IsPrint(' '));
  EXPECT_TRUE(IsPrint('~'));
  EXPECT_FALSE(IsPrint(0x7F));
  EXPECT_FALSE(IsPrint(0xA0));   // no-break space
  EXPECT_TRUE(IsPrint(0xE9));    // é
  EXPECT_TRUE(IsPrint(0x20AC));  // €
  EXPECT_TRUE(IsPrint(0x0301));  // combining acute
  EXPECT_FALSE(IsPrint(0xFEFF)); // byte order mark (format)
  EXPECT_FALSE(IsPrint(0xD800));
  EXPECT_FALSE(IsPrint(0x110000));
}

}  // namespace
}  // namespace folivant::base
