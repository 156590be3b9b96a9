/*
 * Checks decoding, repair, encoding, case mapping and trimming against literal expectations, then
 * checks TrimSpace against a second implementation. That reference walks the text forwards with
 * DecodeRune and IsSpaceRune, so it can only be as right as those two; the earlier tests pin them
 * down separately. The tests share no state.
 */
#include <gtest/gtest.h>

#include "base/quote.h"
#include "base/utf8.h"

namespace folivant::base {
namespace {

TEST(UTF8Test, DecodeRuneLikeGo) {
  // The NUL case gives its length, since a view made from the bare literal would end at the zero
  // byte and be empty. Size 0 is expected for empty input alone; malformed input has size 1, so a
  // decoding loop still advances.
  const struct {
    std::string_view in;
    char32_t rune;
    std::size_t size;
  } cases[] = {
      {"a", 'a', 1}, {"\u00e9", 0xE9, 2}, {"\u20ac", 0x20AC, 3}, {"\U0001f600", 0x1F600, 4},
      {"\U0010ffff", 0x10FFFF, 4}, {"\ufffd", 0xFFFD, 3}, {std::string_view("\0", 1), 0, 1},
      {"\x80", 0xFFFD, 1},              // lone continuation byte
      {"\xc0\x80", 0xFFFD, 1},          // overlong
      {"\xc1\xbf", 0xFFFD, 1},          // overlong
      {"\xe0\x9f\xbf", 0xFFFD, 1},      // overlong three-byte
      {"\xed\xa0\x80", 0xFFFD, 1},      // surrogate
      {"\xf0\x8f\xbf\xbf", 0xFFFD, 1},  // overlong four-byte
      {"\xf4\x90\x80\x80", 0xFFFD, 1},  // above U+10FFFF
      {"\xf5\x80\x80\x80", 0xFFFD, 1},
      {"\xe2\x82", 0xFFFD, 1},          // truncated
      {"\xe2\x82x", 0xFFFD, 1},
      {"", 0xFFFD, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<uint32_t>(c.rune));
    DecodedRune d = DecodeRune(c.in);
    EXPECT_EQ(d.rune, c.rune);
    EXPECT_EQ(d.size, c.size);
  }
  // Offset 1 lands on C3 A9: 0x03 << 6 | 0x29 = 0xE9.
  EXPECT_EQ(DecodeRune("a\u00e9", 1).rune, 0xE9u);
}

TEST(UTF8Test, ValidityAndRepair) {
  EXPECT_TRUE(ValidUTF8(""));
  EXPECT_TRUE(ValidUTF8("plain \u00e9\u20ac\U0001f600"));
  EXPECT_FALSE(ValidUTF8("a\xff"));
  EXPECT_FALSE(ValidUTF8("\xed\xa0\x80"));
  // The literal is split because a hex escape swallows every hex digit after it, and b is one. The
  // truncated E2 82 becomes two U+FFFD, one for each byte.
  EXPECT_EQ(ToValidUTF8("a\xff" "b\xe2\x82"), "a\ufffdb\ufffd\ufffd");
  EXPECT_EQ(ToValidUTF8("ok \u00e9"), "ok \u00e9");
  EXPECT_EQ(DecodeUTF8("a\xff\u00e9"), (std::u32string{U'a', 0xFFFD, 0xE9}));
  EXPECT_EQ(EncodeUTF8(std::u32string{U'a', 0xE9, 0x1F600, 0xD800, 0x110000}),
            "a\u00e9\U0001f600\ufffd\ufffd");
  std::string out;
  // Both sides of each length boundary: 0x7FF is the last two-byte rune, 0x800 and 0xFFFF the
  // first and last of three bytes, 0x10000 the first of four.
  AppendRune(out, 0x7FF);
  AppendRune(out, 0x800);
  AppendRune(out, 0xFFFF);
  AppendRune(out, 0x10000);
  EXPECT_EQ(out, "\u07ff\u0800\uffff\U00010000");
}

TEST(UTF8Test, SimpleCaseMapping) {
  EXPECT_EQ(ToUpper("h\u00e9llo w\u00f6rld"), "H\u00c9LLO W\u00d6RLD");
  EXPECT_EQ(ToLower("\u0391\u03a3"), "\u03b1\u03c3");  // no final-sigma context rule
  EXPECT_EQ(ToUpper("stra\u00dfe"), "STRA\u00dfE");      // ß has no one-rune upper case
  EXPECT_EQ(ToLower("\u0130"), "i");                     // İ maps to plain i
  EXPECT_EQ(ToUpperRune(0x01C5), 0x01C4u);               // ǅ title case
  EXPECT_EQ(ToLowerRune(0x01C5), 0x01C6u);
  EXPECT_EQ(ToUpperRune(0x1F600), 0x1F600u);
  EXPECT_EQ(ToUpper("a\xff" "b"), "A\ufffdB");           // invalid bytes become U+FFFD
  EXPECT_EQ(ToLower("ABC xyz 123"), "abc xyz 123");
}

TEST(UTF8Test, SpaceAndTrim) {
  for (char32_t r : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', char32_t{0x85}, char32_t{0xA0}, char32_t{0x1680},
                     char32_t{0x2000}, char32_t{0x200A}, char32_t{0x2028}, char32_t{0x2029}, char32_t{0x202F},
                     char32_t{0x205F}, char32_t{0x3000}}) {
    EXPECT_TRUE(IsSpaceRune(r)) << static_cast<uint32_t>(r);
  }
  // 0x200B is one past the 0x2000-0x200A range of spaces.
  for (char32_t r : {U'a', char32_t{0x200B}, char32_t{0xFEFF}, char32_t{0x180E}, char32_t{0}}) {
    EXPECT_FALSE(IsSpaceRune(r)) << static_cast<uint32_t>(r);
  }
  EXPECT_EQ(TrimSpace("\t\u00a0 hi there \u3000\n"), "hi there");
  EXPECT_EQ(TrimSpace("   "), "");
  EXPECT_EQ(TrimSpace(""), "");
  // The invalid byte comes back unchanged: trimming narrows the view and repairs nothing.
  EXPECT_EQ(TrimSpace("\xff "), "\xff");
  EXPECT_EQ(TrimSpace("x"), "x");
}

// TrimSpace finds the end from the back; decoding the whole text forwards is
// the rule it must agree with, invalid bytes included.
std::string_view trimForwards(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    const DecodedRune d = DecodeRune(s, start);
    if (!IsSpaceRune(d.rune)) break;
    start += d.size;
  }
  // Moves past each non-space rune, so inner spaces stay and only the trailing run is dropped.
  std::size_t end = start;
  for (std::size_t i = start; i < s.size();) {
    const DecodedRune d = DecodeRune(s, i);
    i += d.size;
    if (!IsSpaceRune(d.rune)) end = i;
  }
  return s.substr(start, end - start);
}

TEST(UTF8Test, TrimSpaceEndAgreesWithForwardDecoding) {
  // E2 E2 80 80 ends in U+2000: stepping back stops at the second E2, whose three bytes reach the
  // end, so only the first E2 remains. In "a" E3 80 the lead decodes with size 1, short of the
  // end, so nothing is trimmed.
  const std::string_view cases[] = {
      "a\u3000", "\u3000", "a\x80\x80\x80", "\xe3\x80\x80\x80", "\x80\xe3\x80\x80",
      "a\xe3\x80", "a\x80 ", "\xf0\x9f\x98\x80 \u2000", "\xed\xa0\x80", "a\xc2\x85",
      "a\xc2\xa0\xc2", "\xe2\xe2\x80\x80", "\xc2\xe2\x80\x8a", " \xe1\x9a\x80 x \xe1\x9a\x80",
      "\xbf\xbf\xbf\xbf\xbf",
  };
  for (std::string_view c : cases) EXPECT_EQ(TrimSpace(c), trimForwards(c)) << Quote(c);
  // Every text of up to four pieces of space runes, their parts and stray bytes.
  const std::string_view pieces[] = {" ",          "\t",       "a",        "\u00a0",   "\u2000",     "\u3000",
                                     "\u1680",    "\u00e9",   "\x80",    "\xe3\x80", "\xe2",       "\xc2",
                                     "\U0001f600", "\xf0\x9f", "\xa0"};
  const size_t n = std::size(pieces);
  // The mask is a four-digit number in base n, lowest digit first; 15 pieces make 50625 texts.
  // Mask 16 has digits 1, 1, 0, 0: two tabs, then two spaces.
  for (size_t mask = 0; mask < n * n * n * n; ++mask) {
    std::string s;
    for (size_t m = mask, k = 0; k < 4; ++k, m /= n) s += pieces[m % n];
    // ASSERT stops at the first mismatch, so one mistake does not print thousands of failures.
    ASSERT_EQ(TrimSpace(s), trimForwards(s)) << Quote(s);
  }
}

}  // namespace
}  // namespace folivant::base
