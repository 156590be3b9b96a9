/*
 * Pins down where content-stream tokens begin and end, through the copying pass, the ranged pass,
 * the cursor and the two inline-image helpers. A table of inputs runs through `tokenize` and
 * `TokenCursor` side by side, so that the two cannot drift apart. Further tests tie ranges and
 * views back to the input bytes, and one feeds very long unclosed input. Odd-looking results, such
 * as the unclosed dictionary that stops one byte short, are part of the contract: change them only
 * together with the code that relies on them.
 */
#include "pdf/content/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace folivant::pdf {
namespace {

using Tokens = std::vector<std::string>;

TEST(Tokenize, Boundaries) {
  // `in` is a std::string so that a case can hold a NUL byte; the row that does passes its length,
  // since a C string would end there.
  struct Case {
    const char* name;
    std::string in;
    Tokens want;
  };
  // In "EI needs white space before it" the `EI` of `aEI` follows a regular byte and is passed
  // over. The next one follows a space and stands before `/`, a delimiter, so the image ends there
  // and `/` becomes a token of its own.
  const Case cases[] = {
      {"empty", "", {}},
      {"comment ends at CR LF", "1 0 % note ( [\r\n2 w", {"1", "0", "2", "w"}},
      {"comment to the end", "q % x", {"q"}},
      {"escaped paren and nested pair", R"((a\)b(c)d) Tj)", {R"((a\)b(c)d))", "Tj"}},
      {"doubled backslash does not escape", R"((a\\) x)", {R"((a\\))", "x"}},
      {"hex string then operator", "<41>Tj", {"<41>", "Tj"}},
      {"nested dictionary then operator", "/P <</A <</B 1>> >>BDC", {"/P", "<</A <</B 1>> >>", "BDC"}},
      {"array kept whole, ] in a string", "[(a]b) 5]TJ", {"[(a]b) 5]", "TJ"}},
      {"array string with a balanced pair holding ]", "[(f(x)]) 1] x", {"[(f(x)]) 1]", "x"}},
      {"array string ending in an escaped backslash", R"([(C:\\)-6(D)]TJ)", {R"([(C:\\)-6(D)])", "TJ"}},
      {"array string with an unbalanced ( runs on", "[(a(b) 1] x", {"[(a(b) 1] x"}},
      {"array with escaped ) in a string", R"([(a\)]) 2] y)", {R"([(a\)]) 2])", "y"}},
      {"names back to back", "/A/B", {"/A", "/B"}},
      {"lone slash", "/ 1", {"/", "1"}},
      {"stray closers and braces", "} { ) > ] q", {"q"}},
      {"VT is regular", "a\vb", {"a\vb"}},
      {"high bytes are regular", "a\xe9z Q", {"a\xe9z", "Q"}},
      {"NUL is white space", std::string("a\0b", 3), {"a", "b"}},
      {"inline image", "BI /W 1 ID xy EI Q", {"BI /W 1 ID xy EI", "Q"}},
      {"inline image EI at the end", "BI ID ab EI", {"BI ID ab EI"}},
      {"inline image without EI", "BI /W 1 ID xyz", {"BI /W 1 ID xyz"}},
      {"inline image without ID", "BI /W 1 EI Q", {"BI /W 1 EI Q"}},
      {"ID needs white space after it", "BI /ID/x ID\nab EI q", {"BI /ID/x ID\nab EI", "q"}},
      {"EI needs white space before it", "BI ID aEI EI/ x", {"BI ID aEI EI", "/", "x"}},
      {"EI data holding EI ends early", "BI ID a EI b EI Q", {"BI ID a EI", "b", "EI", "Q"}},
      {"BIG is a keyword", "BIG Q", {"BIG", "Q"}},
      {"unterminated dictionary", "<<abc", {"<<ab", "c"}},
      {"closed dictionary at the end", "<<>>", {"<<>>"}},
      {"unterminated string", "(abc", {"(abc"}},
      {"unterminated hex", "<41", {"<41"}},
      {"lone < at the end", "q <", {"q", "<"}},
      {"unterminated array", "[(a) 1", {"[(a) 1"}},
      {"final backslash in string", "(a\\", {"(a\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokenize(c.in), c.want);
    // The cursor gives the same tokens, one at a time.
    Tokens pulled;
    TokenCursor cur(c.in);
    for (std::string_view t; cur.next(t);) pulled.emplace_back(t);
    EXPECT_EQ(pulled, c.want);
    std::string_view none;
    // The loop has seen false once already; asking again at the end must give false again, not a
    // repeated token.
    EXPECT_FALSE(cur.next(none));
  }
}

TEST(Tokenize, RangesAreTheCopiedBytes) {
  const std::string in = "q 1 0 0 rg % c\n[(x]) -250 <41>] TJ BI /W 2 ID \x01\x02 EI Q <<a>> /N";
  const std::vector<Token> tokens = tokenizeWithRanges(in);
  ASSERT_FALSE(tokens.empty());
  std::size_t prev = 0;
  for (const Token& t : tokens) {
    // Gaps between ranges are expected (white space, the comment); overlapping or empty ranges are
    // not.
    EXPECT_LE(prev, t.Start);
    EXPECT_LT(t.Start, t.End);
    EXPECT_EQ(in.substr(t.Start, t.End - t.Start), t.Text);
    prev = t.End;
  }
  EXPECT_EQ(tokenize(in).size(), tokens.size());
  const std::vector<Token> rg = tokenizeWithRanges("1 0 0 rg");
  ASSERT_EQ(rg.size(), 4u);
  // Three digits and three spaces come first, so `rg` covers bytes 6 and 7 and End is 8.
  EXPECT_EQ(rg[3].Start, 6u);
  EXPECT_EQ(rg[3].End, 8u);
}

// The cursor's views name exactly the tokens the copies hold, in order,
// each inside the input, whatever kind of token and wherever it stands.
TEST(Tokenize, CursorViewsAreTheTokens) {
  // The last input gives its length because of the NUL inside the string. Its text is 25 bytes, so
  // 26 also takes in the terminating NUL, which is white space and adds no token.
  for (const std::string in : {std::string(), std::string("   % only a comment"), std::string("/N"),
                               std::string("q 1 0 0 rg % c\n[(x]) -250 <41>] TJ BI /W 2 ID \x01\x02 EI Q <<a>> /N"),
                               std::string("(unclosed \\) string"), std::string("<</A [1 2]>> BDC (a\0b) Tj", 26)}) {
    SCOPED_TRACE(in);
    const Tokens want = tokenize(in);
    TokenCursor cursor(in);
    std::size_t k = 0;
    for (std::string_view t; cursor.next(t);) {
      ASSERT_LT(k, want.size());
      EXPECT_EQ(t, want[k]);
      EXPECT_GE(t.data(), in.data());
      EXPECT_LE(t.data() + t.size(), in.data() + in.size());
      ++k;
    }
    EXPECT_EQ(k, want.size());
  }
}

TEST(Tokenize, HugeUnclosedRunsAreOneToken) {
  for (char open : {'(', '['}) {
    SCOPED_TRACE(std::string(1, open));
    // 8 MiB of openers: recursing for each one, or scanning again from each one, would exhaust the
    // stack or the time.
    const std::string in(8u << 20, open);
    const Tokens out = tokenize(in);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), in.size());
  }
}

TEST(FindInlineImageEnd, Positions) {
  const std::string in = "BI /W 1 ID xy EI Q";
  // `EI` fills bytes 14 and 15, so the result is 16, where " Q" begins.
  EXPECT_EQ(findInlineImageEnd(in, 2), in.find(" Q"));
  EXPECT_EQ(findInlineImageEnd("BI ID", 2), 5u);  // ID at the end, no EI
  EXPECT_EQ(findInlineImageEnd("BI /W 1", 2), 7u);
  // The one white-space byte after ID is skipped; data may start with E.
  EXPECT_EQ(findInlineImageEnd("BI ID  EI", 2), 9u);
}

TEST(IsInlineImageToken, Cases) {
  EXPECT_TRUE(isInlineImageToken("BI"));
  EXPECT_TRUE(isInlineImageToken("BI/W 1 ID x EI"));
  EXPECT_TRUE(isInlineImageToken("BI /W 1 ID x EI"));
  EXPECT_FALSE(isInlineImageToken("BIG"));
  EXPECT_FALSE(isInlineImageToken("B"));
  EXPECT_FALSE(isInlineImageToken("EI"));
}

}  // namespace
}  // namespace folivant::pdf
