/*
 * Table-driven GoogleTest checks of how PDF shown strings become text and distances. They climb
 * from unescaping a literal body, through raw bytes and decoding by a font's map, to measuring one
 * string and then a whole TJ array, where text, widths and adjustments meet. Accent joining, the
 * estimate without widths and the font size fallback are checked separately at the end. Fonts are
 * small hand-built maps returned by value, so the tests share no state and can run in any order.
 * Expected distances are plain arithmetic, mostly at Size 10, where 1000 width units make 10 page
 * units.
 */
#include "pdf/content/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace folivant::pdf {
namespace {

using namespace std::string_literals;

TEST(UnescapePDFString, Escapes) {
  struct Case {
    std::string in, want;
  };
  // Backslashes are doubled for C++, so the function sees one. Octal 777 is 511, of which the low
  // eight bits, FF, remain; octal 123 is 83, "S", which leaves the 4 as plain text. The NUL result
  // is built by count because a "\0" literal would convert to an empty string. An escaped line
  // break vanishes, while a bare one stays byte for byte.
  const Case cases[] = {
      {"\\101", "A"},
      {"\\777", "\xff"},
      {"\\0", std::string(1, '\0')},
      {"\\1234", "S4"},  // at most three digits
      {"\\12x", "\nx"},
      {"a\\\r\nb", "ab"},
      {"a\\\rb", "ab"},
      {"a\\\nb", "ab"},
      {"\\q", "q"},
      {"\\(\\)\\\\", "()\\"},
      {"\\n\\r\\t\\b\\f", "\n\r\t\b\f"},
      {"a\\", "a"},
      {"raw\r\nline", "raw\r\nline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(unescapePDFString(c.in), c.want);
  }
}

TEST(RawStringBytes, Tokens) {
  struct Case {
    std::string in, want;
  };
  // With the white space dropped, 48 65 reads "He"; ABC is padded to AB C0. An unclosed "<4142"
  // still gives its bytes, and a lone "(" gives none.
  const Case cases[] = {
      {"<4 8\t6\n5>", "He"},
      {"<ABC>", "\xab\xc0"},
      {"<41ZZ>", "A"},
      {"<41\f42>", "A"},  // a form feed is not dropped and ends the decoding
      {"<4142", "AB"},
      {"()", ""},
      {"(a\\051)", "a)"},
      {"(", ""},
      {"42", ""},
      {"/N", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(rawStringBytes(c.in), c.want);
  }
}

// F1 and F2 disagree on purpose: byte 41 is "Z" in F1 and code 0041 is "A" in F2, so a result
// shows whether the map was used and at which code length. F3 maps to text that itself holds
// control characters. F9 is left out so that tests can ask for a font with no encoding.
FontEncodings twoByteFont() {
  fontEncoding e;
  e.codeLen = 2;
  e.m[0x0041] = "A";
  e.m[0x0102] = "\xc3\xa9";
  FontEncodings encs;
  encs["F2"] = e;
  fontEncoding one;
  one.codeLen = 1;
  one.m[0x41] = "Z";
  encs["F1"] = one;
  fontEncoding controls;
  controls.codeLen = 1;
  controls.m[0x43] = "a\t";
  controls.m[0x44] = "b";
  controls.m[0x45] = "\xc2\x85";
  encs["F3"] = controls;
  return encs;
}

TEST(DecodeString, ThroughTheFont) {
  const FontEncodings encs = twoByteFont();
  struct Case {
    const char* name;
    std::string token, font, want;
    bool withEncodings;
  };
  // Tokens with a NUL byte need the s suffix, or the conversion from a C string would stop at the
  // NUL. "\x13" and "A)" are separate literals because a hex escape would otherwise take the A as
  // a further digit. The pair D83D DE00 is 10000 + (3D << 10) + 200 = U+1F600, four bytes in
  // UTF-8.
  const Case cases[] = {
      {"FE FF hex bypasses the font", "<FEFF0041>", "F1", "A", true},
      {"FE FF literal goes through the font", "(\xfe\xff\x00\x41)"s, "F9", "\xc3\xbe\xc3\xbf\x41"s, true},
      // No control character comes out: unmapped codes and mapped text alike.
      // A control character never comes out: an unmapped code that reads as one gives nothing.
      {"unmapped C0 and C1 codes", "(\x00\x12\x83\x7f)"s, "F9", "", true},
      {"unmapped code of a one-byte map", "(\x13" "A)"s, "F1", "Z", true},
      {"controls through the map", "(CDE)", "F3", "a b\xef\xbf\xbd", true},
      {"controls in UTF-16", "<FEFF0009009A>", "F1", " \xef\xbf\xbd", true},
      {"no encoding: Latin-1", "(\xe9)", "F9", "\xc3\xa9", true},
      {"no encodings map at all", "(A)", "F1", "A", false},
      {"one-byte map, unmapped byte as itself", "(AB)", "F1", "ZB", true},
      {"two-byte: trailing byte dropped", "<004101>", "F2", "A", true},
      {"two-byte: unmapped code gives nothing", "<00410505>", "F2", "A", true},
      {"two-byte literal", "(\x01\x02)", "F2", "\xc3\xa9", true},
      {"odd UTF-16 byte count padded", "<FEFF004>", "F2", "@", true},
      {"unpaired surrogate", "<FEFFD800>", "F2", "\xef\xbf\xbd", true},
      {"surrogate pair", "<FEFFD83DDE00>", "F2", "\xf0\x9f\x98\x80", true},
      {"not a string", "42", "F1", "", true},
      {"too short", "(", "F1", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeString(c.token, c.font, c.withEncodings ? &encs : nullptr), c.want);
  }
}

// Widths are in thousandths of the font size: at Size 10, A advances 6 and B 7. Other codes are
// left without a width to exercise the default of 500.
FontMetricsMap metricsF1() {
  fontMetrics fm;
  fm.codeLen = 1;
  fm.widths[65] = 600;
  fm.widths[66] = 700;
  FontMetricsMap m;
  m["F1"] = fm;
  return m;
}

TEST(MeasureStringToken, Widths) {
  const FontMetricsMap metrics = metricsF1();
  struct Case {
    const char* name;
    std::string token;
    TextSpacing ts;
    bool measured;
    double advance, extra;
  };
  // With Tc 1 and Scale 2, "(AB)" gives (6 + 7) * 2 + 2 * 1 * 2 = 30, of which 4 is extra. "(A B)"
  // gives 6 + 5 + 7 plus Tw 2 = 20. At Scale 0.001 the scaled size 0.01 is too small, so A keeps
  // its 6 and Tc adds 1 unscaled.
  const Case cases[] = {
      {"plain", "(AB)", {.Size = 10}, true, 13, 0},
      {"Tc and scale", "(AB)", {.Size = 10, .Scale = 2, .Tc = 1}, true, 30, 4},
      {"Tw on the space, missing width 500", "(A B)", {.Size = 10, .Tw = 2}, true, 20, 2},
      {"Th scales both", "(AB)", {.Size = 10, .Tc = 1, .Th = 0.5}, true, 7.5, 1},
      {"Th 0 counts as 1", "(AB)", {.Size = 10, .Th = 0}, true, 13, 0},
      {"tiny scale: spacing with 1, size unscaled", "(A)", {.Size = 10, .Scale = 0.001, .Tc = 1}, true, 7, 1},
      {"empty string not measured", "()", {.Size = 10}, false, 0, 0},
      {"unknown font not measured", "(AB)", {.Size = 10}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The font is chosen by comparing the case's name, so renaming that case also means changing
    // this string; otherwise it would be measured with F1 and fail.
    const std::string font = std::string(c.name) == "unknown font not measured" ? "F9" : "F1";
    const Measure m = measureStringToken(c.token, font, nullptr, &metrics, c.ts);
    EXPECT_EQ(m.Measured, c.measured);
    EXPECT_DOUBLE_EQ(m.Advance, c.advance);
    EXPECT_DOUBLE_EQ(m.Extra, c.extra);
  }
  // An encoding with a longer code raises the metrics' code length.
  FontEncodings encs;
  encs["F1"].codeLen = 2;
  encs["F1"].m[0x4142] = "x";
  // Three bytes hold one whole two-byte code; the last A is left over and adds no width.
  const Measure two = measureStringToken("(ABA)", "F1", &encs, &metrics, {.Size = 10});
  EXPECT_TRUE(two.Measured);
  EXPECT_DOUBLE_EQ(two.Advance, 5);  // one code 0x4142, width 500
}

TEST(DecodeTJArrayWithSpacing, Adjustments) {
  const FontMetricsMap metrics = metricsF1();
  struct Case {
    const char* name;
    std::string token;
    TextSpacing ts;
    bool withMetrics;
    std::string text;
    double advance, extra;
    // Defaulted so that only cases whose first glyph is displaced need to give a lead.
    double lead = 0;
  };
  // Without metrics a character counts 5 at Size 10, and a number n moves the position by -n /
  // 100, times Th. So "-250" gives 5 + 2.5 + 5 = 12.5. The acute accent (octal 264) moves back
  // 4.72, or 0.472 em, and joins the e; 100 is only 0.1 em, under kAccentBackEm, and does not.
  // Right to left, c covers 0 to 5, b -5 to 0 and a -10 to -5, hence the lead of -10. With 1500, b
  // ends at -5, and the gap of 5 before c reads as a space.
  const Case cases[] = {
      // Gaps are listed (below), not judged here: whether one is a word space depends on its line.
      {"-250", "[(A) -250 (B)]", {.Size = 10}, false, "AB", 12.5, 2.5},
      {"-169 (tight justification)", "[(A) -169 (B)]", {.Size = 10}, false, "AB", 11.69, 1.69},
      {"-100", "[(A) -100 (B)]", {.Size = 10}, false, "AB", 11, 1},
      {"kerns together make one gap", "[(A) -60 -60 (B)]", {.Size = 10}, false, "AB", 11.2, 1.2},
      {"Tz widens the gap", "[(A) -90 (B)]", {.Size = 10, .Th = 1.5}, false, "AB", 16.35, 1.35},
      {"a trailing kern adds nothing", "[(A) -300]", {.Size = 10}, false, "A", 8, 3},
      {"only a number: no leading space", "[-300]", {.Size = 10}, false, "", 3, 3, 3},
      {"a leading kern moves the first glyph", "[-288 (A) -50 (B)]", {.Size = 10}, false, "AB", 13.38, 3.38, 2.88},
      {"a space shown", "[(A ) -300 (B)]", {.Size = 10}, false, "A B", 18, 3},
      {"Th 0 zeroes adjustments only", "[(A) -250 (B)]", {.Size = 10, .Th = 0}, false, "AB", 10, 0},
      {"measured pieces", "[(A) 100 <42>]", {.Size = 10}, true, "AB", 12, -1},
      {"negative advance becomes 0", "[(A) 5000]", {.Size = 10}, false, "A", 0, -50},
      {"nested parens in a piece", R"([(a\)(b)c) 0])", {.Size = 10}, false, "a)(b)c", 30, 0},
      {"pieces ending in an escaped backslash", R"([(C:\\)-6.7(Windows\\)-6.7(System)])", {.Size = 10}, false,
       "C:\\Windows\\System", 85.134, 0.134},
      {"escaped backslash then escaped paren", R"([(a\\\)b) 0 (c)])", {.Size = 10}, false, "a\\)bc", 25, 0},
      {"unreadable number skipped", "[(A) - . (B)]", {.Size = 10}, false, "AB", 10, 0},
      {"not an array", "(A)", {.Size = 10}, false, "", 0, 0},
      // A spacing accent moved back over the letter after it (the letter may start before the accent).
      {"accent over a letter", "[(\264) 472 (e)]", {.Size = 10}, false, "\xc3\xa9", 5.28, -4.72},
      {"accent over a wider capital", "[50 (\250) 700 (O)]", {.Size = 10}, false, "\xc3\x96", 2.5, -7.5, -0.5},
      {"accent not moved back", "[(\264) 100 (e)]", {.Size = 10}, false, "\xc2\xb4" "e", 9, -1},
      // Strings placed right to left read in visual order, left to right.
      {"drawn right to left", "[(c) 1000 (b) 1000 (a)]", {.Size = 10}, false, "abc", 0, -20, -10},
      {"right to left with a word gap", "[(c) 1500 (b) 1000 (a)]", {.Size = 10}, false, "ab c", 0, -25, -15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShownArray r = decodeTJArrayWithSpacing(c.token, "F1", nullptr, c.withMetrics ? &metrics : nullptr, c.ts);
    EXPECT_EQ(r.Text, c.text);
    EXPECT_DOUBLE_EQ(r.Advance, c.advance);
    EXPECT_DOUBLE_EQ(r.Extra, c.extra);
    EXPECT_DOUBLE_EQ(r.Lead, c.lead);
  }
  {
    SCOPED_TRACE("gaps by where they fall in the text, and the trailing adjustment");
    // The leading -50 belongs to the lead and is not listed as a gap. -250 and -50 add up to one
    // gap of 3 at byte 2, and 40 gives -0.4 at byte 3, after the c.
    const ShownArray r = decodeTJArrayWithSpacing("[-50 (ab) -250 -50 (c) 40 (de) -300]", "F1", nullptr, nullptr,
                                                  {.Size = 10});
    EXPECT_EQ(r.Text, "abcde");
    // An assertion rather than an expectation, since the lines below index into Gaps and must not
    // run with fewer entries.
    ASSERT_EQ(r.Gaps.size(), 2u);
    EXPECT_EQ(r.Gaps[0].At, 2u);
    EXPECT_FLOAT_EQ(r.Gaps[0].Gap, 3);
    EXPECT_EQ(r.Gaps[1].At, 3u);
    EXPECT_FLOAT_EQ(r.Gaps[1].Gap, -0.4f);
    EXPECT_DOUBLE_EQ(r.Trailing, 3);
  }
  // The glyphs reach from a's start at -10 to c's end at 5, so the extent is 15 although the
  // advance is 0.
  EXPECT_DOUBLE_EQ(decodeTJArrayWithSpacing("[(c) 1000 (b) 1000 (a)]", "F1", nullptr, nullptr, {.Size = 10}).Extent,
                   15);
  EXPECT_DOUBLE_EQ(decodeTJArrayWithSpacing("[(ab) -300 (c)]", "F1", nullptr, nullptr, {.Size = 10}).Extent, -1);
  EXPECT_TRUE(decodeTJArrayWithSpacing("[(ab)]", "F1", nullptr, nullptr, {.Size = 10}).Estimated);
  // The metrics list no width for a or b, but F1 itself is known, so the default width counts as
  // measured.
  EXPECT_FALSE(decodeTJArrayWithSpacing("[(ab)]", "F1", nullptr, &metrics, {.Size = 10}).Estimated);
  // The position moves back where the array says so; only the advance stops at 0.
  EXPECT_DOUBLE_EQ(decodeTJArrayWithSpacing("[(A) 5000]", "F1", nullptr, nullptr, {.Size = 10}).Move, -45);
  EXPECT_DOUBLE_EQ(decodeTJArrayWithSpacing("[(A) -100 (B)]", "F1", nullptr, nullptr, {.Size = 10}).Move, 11);
}

TEST(Accents, ComposedWithTheLetterUnder) {
  struct Case {
    const char* text;
    const char* next;
    bool joined;
    const char* want;  // text afterwards
  };
  const Case cases[] = {
      {"Caf\u00b4", "e owners", true, "Caf\u00e9 owners"},
      {"na\u00a8", "\u0131ve", true, "na\u00efve"},             // dotless i takes the accent as i
      {"fa\u00b8", "cade", true, "fa\u00e7ade"},
      {"\u02c7", "S", true, "\u0160"},
      {"\u02d8", "q", true, "q\u0306"},                        // no precomposed form: letter and mark
      {"x^", "2", false, "x^"},                                 // not a letter under it
      {"a", "e", false, "a"},                                   // not an accent
      {"", "e", false, ""},
  };
  for (const Case& c : cases) {
    // A fresh copy per case, because the function edits its argument in place; the check after the
    // call also shows that a refusal leaves the text as it was.
    std::string text = c.text;
    EXPECT_EQ(appendUnderAccent(text, c.next), c.joined) << c.text << c.next;
    EXPECT_EQ(text, c.want) << c.text << c.next;
  }
  EXPECT_EQ(combiningMarkOf(U'`'), U'\u0300');
  EXPECT_EQ(combiningMarkOf(U'e'), 0u);
  EXPECT_EQ(composeAccent(U'e', U'a'), "ea");
}

TEST(Estimate, AdvanceAndExtra) {
  EXPECT_DOUBLE_EQ(estimateTextAdvanceSpaced("abcd", {.Size = 10}), 20);
  // Character spacing is charged per character, so empty text stays at 0 even with Tc set.
  EXPECT_DOUBLE_EQ(estimateTextAdvanceSpaced("", {.Size = 10, .Tc = 5}), 0);
  // Characters, not bytes: é counts once.
  EXPECT_DOUBLE_EQ(estimateTextAdvanceSpaced("\xc3\xa9", {.Size = 10}), 5);
  // Three characters at half of the scaled size 20 make 30, Tw on the one space adds 6 and Tc on
  // three characters adds 6; Th halves the 42 to 21.
  EXPECT_DOUBLE_EQ(estimateTextAdvanceSpaced("a b", {.Size = 10, .Scale = 2, .Tc = 1, .Tw = 3, .Th = 0.5}),
                   (20 * 3 * 0.5 + 1 * 3 * 2 + 3 * 1 * 2) * 0.5);
  EXPECT_DOUBLE_EQ(spacingExtra("a b", {.Scale = 2, .Tc = 1, .Tw = 3, .Th = 0.5}), (3 * 1 * 2 + 3 * 1 * 2) * 0.5);
  EXPECT_DOUBLE_EQ(spacingExtra("a b", {.Scale = 2}), 0);
}

// The product is tested first: 0.4 * 2 = 0.8 is accepted although the size alone is under 0.5. 10
// * 0.01 = 0.1 falls back to 10, and 0.4 * 1 fails both tests and gives 12.
TEST(ScaledFontSize, Fallbacks) {
  EXPECT_DOUBLE_EQ(scaledFontSize(10, 2), 20);
  EXPECT_DOUBLE_EQ(scaledFontSize(10, 0.01), 10);
  EXPECT_DOUBLE_EQ(scaledFontSize(0.4, 1), 12);
  EXPECT_DOUBLE_EQ(scaledFontSize(0.4, 2), 0.8);
}

}  // namespace
}  // namespace folivant::pdf
