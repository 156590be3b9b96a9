/*
 * Checks the token stream and the reported positions against literal expectations. The tokens()
 * helper drains a tokenizer into strings, so a whole document is compared as one list, including
 * how it ended. Separate tests cover the state after a fault, line and column counting, and the
 * shortening of long lines.
 */
#include "canvas/svg/svg_xml_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace folivant::canvas {
namespace {

// Every token as "Kind:text" (attributes "Attr:name=value").
std::vector<std::string> tokens(std::string_view in) {
  // Indexed by the enum's numeric value, so the order must match XMLToken exactly; a new kind
  // needs an entry at the same place.
  static const char* kNames[] = {"Error", "Start", "Attr", "Close", "Void", "End",
                                 "Text",  "Comment", "CDATA", "DOCTYPE", "PI"};
  XMLTokenizer z(in);
  std::vector<std::string> out;
  // The bound ends the loop if the tokenizer never reaches an Error token. The list then lacks its
  // final entry and the comparison fails instead of hanging.
  for (int guard = 0; guard < 1000; ++guard) {
    const XMLToken t = z.Next();
    std::string s = kNames[static_cast<int>(t)];
    if (t == XMLToken::Error) {
      // Keeps a normal end apart from a fault, as both arrive as the same token kind.
      out.push_back(z.AtEOF() ? "EOF" : "Error:" + z.Err());
      return out;
    }
    s += ":" + std::string(z.Text());
    if (t == XMLToken::Attribute) s += "=" + std::string(z.AttrVal());
    out.push_back(s);
  }
  return out;
}

using V = std::vector<std::string>;

TEST(SVGXMLTokenizerTest, Tokens) {
  struct Case {
    // Held as std::string because the NUL cases need an explicit length; a plain literal would be
    // cut at the NUL.
    std::string in;
    V want;
  } cases[] = {
      {R"(<svg a="1" b='x y'>t</svg>)",
       {"Start:svg", "Attr:a=\"1\"", "Attr:b='x y'", "Close:", "Text:t", "End:svg", "EOF"}},
      {"<rect/><g\n x = 1 flag/>", {"Start:rect", "Void:", "Start:g", "Attr:x=1", "Attr:flag=", "Void:", "EOF"}},
      {"<!--c--><![CDATA[a<b]]><?xml v?>", {"Comment:c", "CDATA:a<b", "PI:<?xml v?>", "EOF"}},
      {"<!DOCTYPE svg [<!ENTITY a \"]>\">]><svg/>",
       {"DOCTYPE:<!DOCTYPE svg [<!ENTITY a \"]>\">]>", "Start:svg", "Void:", "EOF"}},
      {"a < b <1", {"Text:a ", "Text:< b ", "Text:<1", "EOF"}},
      {"</ g >", {"End:g", "EOF"}},
      {"<a b=\"unterminated", {"Start:a", "Attr:b=\"unterminated", "EOF"}},
      {"<a <b>", {"Start:a", "Close:", "Start:b", "Close:", "EOF"}},
      {"<!-- open", {"Comment: open", "EOF"}},
      {"", {"EOF"}},
      {std::string("<a>x\0y", 6), {"Start:a", "Close:", "Error:unexpected NULL character"}},
      {std::string("<a b=\"\0\">", 9), {"Start:a", "Error:unexpected NULL character"}},
  };
  for (const Case& c : cases) {
    // Names the failing input in the output, since all rows share one assertion.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(tokens(c.in), c.want);
  }
}

TEST(SVGXMLTokenizerTest, ErrorRepeatsAndOffset) {
  // A named string is needed because the tokenizer keeps only a view of it.
  const std::string in("ab\0cd", 5);
  XMLTokenizer z(in);
  // The first call already fails: the "ab" before the NUL is not delivered as text.
  EXPECT_EQ(z.Next(), XMLToken::Error);
  EXPECT_EQ(z.Err(), "unexpected NULL character");
  // Offset 2 is the NUL itself, the byte right after "ab".
  EXPECT_EQ(z.Offset(), 2u);
  EXPECT_EQ(z.Next(), XMLToken::Error);
}

TEST(SVGXMLTokenizerTest, Locate) {
  struct Case {
    std::string in;
    size_t off;
    int line, column;
    std::string context;
  } cases[] = {
      {"abc", 1, 1, 2, "    1: abc\n        ^"},
      {"a\nb\r\nc\rd", 7, 4, 1, "    4: d\n       ^"},
      {"a\r\nb", 2, 1, 2, "    1: a\n        ^"},                      // inside CR LF
      {"x\xe2\x80\xa8y\tz", 5, 2, 2, "    2: y\xc2\xb7z\n        ^"},  // U+2028, tab shown as ·
      {"\xc3\xa9\xc3\xa9x", 4, 1, 3, "    1: \xc3\xa9\xc3\xa9x\n         ^"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const SourcePosition p = Locate(c.in, c.off);
    EXPECT_EQ(p.line, c.line);
    EXPECT_EQ(p.column, c.column);
    EXPECT_EQ(p.context, c.context);
  }
}

TEST(SVGXMLTokenizerTest, LongLinesAreShortened) {
  std::string line;
  // Digits repeat every ten places, so a window shifted by one shows different text and fails.
  for (int i = 0; i < 100; ++i) line += static_cast<char>('0' + i % 10);
  // Column at most 40: the first 57 code points and "...".
  SourcePosition p = Locate(line, 9);
  // Offset 9 is column 10, and the caret needs 10 + 6 = 16 spaces.
  EXPECT_EQ(p.context, "    1: " + line.substr(0, 57) + "...\n" + std::string(16, ' ') + "^");
  // In the middle: 41 code points around the column.
  p = Locate(line, 59);
  EXPECT_EQ(p.column, 60);
  // Column 60 starts the window at index 60 - 21 = 39, with the caret at its fixed place 24.
  EXPECT_EQ(p.context, "    1: ..." + line.substr(39, 41) + "...\n" + std::string(24 + 6, ' ') + "^");
  // Near the end: the last 44 code points.
  p = Locate(line, 90);
  EXPECT_EQ(p.context, "    1: ..." + line.substr(56) + "\n" + std::string(91 - 56 + 3 + 6, ' ') + "^");
  // A 60-code-point line is shown whole.
  p = Locate(line.substr(0, 60), 59);
  // Sixty is the last length left uncut, which pins the limit.
  EXPECT_EQ(p.context, "    1: " + line.substr(0, 60) + "\n" + std::string(66, ' ') + "^");
}

}  // namespace
}  // namespace folivant::canvas
