/*
 * Checks how text is split by embedding level and script, against written-out results and by
 * comparing two routes to the same answer. Strings are decoded to code points, given levels by
 * EmbeddingLevels and then itemised, so a wrong level also shows up as a wrong item. The
 * comparisons draw their texts from a generator with a fixed seed, so a failing case number names
 * the same text on each run.
 */
#include "canvas/text/itemize.h"

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "canvas/text/bidi.h"

namespace folivant::canvas::text {
namespace {

// Goes through the bidi levels rather than taking them as an argument, so the levels expected in
// the table below are those of the whole path.
std::vector<ScriptItem> itemize(std::string_view utf8) {
  const std::u32string runes = base::DecodeUTF8(utf8);
  return ScriptItemizer(runes, EmbeddingLevels(runes));
}

// Latin first gives base level 0 and puts the Hebrew word at 1. Hebrew first gives base level 1,
// which the space keeps, and lifts the Latin letters to 2. Digits alone set no direction and stay
// at 0.
TEST(EmbeddingLevels, FirstStrongCharacterDecides) {
  EXPECT_EQ(EmbeddingLevels(U"abc \u05e9\u05dc\u05d5\u05dd def"),
            (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(EmbeddingLevels(U"\u05e9\u05dc abc"), (std::vector<int>{1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(EmbeddingLevels(U"12 34"), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_TRUE(EmbeddingLevels(U"").empty());
}

// Text below U+0590 skips FriBidi: over many such texts (letters, digits,
// signs, separators, marks, controls, line breaks) the result is FriBidi's.
TEST(EmbeddingLevels, ShortcutAgreesWithFriBidi) {
  uint32_t state = 12345;
  // The state wraps at 32 bits. The low bits of such a generator repeat after few steps, so they
  // are shifted out before callers take a remainder.
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  const char32_t pool[] = {U'a', U'Z', U'0', U'9', U' ', U'\t', U'\n', U'\r', U'.', U',', U'-', U'+', U'%',
                           U'$', U'(', U')', U'/', U':', 0x00A0, 0x00AD, 0x00B2, 0x00E9, 0x0300, 0x0085,
                           0x001C, 0x0000, 0x03B1, 0x0416, 0x0531, 0x058F, 0x00B7, 0x00D7};
  for (int i = 0; i < 2000; ++i) {
    std::u32string t;
    // Lengths run from 0 to 23, so an empty text can be drawn too.
    const size_t n = next() % 24;
    for (size_t k = 0; k < n; ++k) {
      // About one draw in three is any code point below U+0590; the rest come from the pool, which
      // makes digits, separators and line breaks meet far more often than even draws would.
      t += (next() % 3 == 0) ? static_cast<char32_t>(next() % 0x0590) : pool[next() % std::size(pool)];
    }
    ASSERT_EQ(EmbeddingLevels(t), internal::EmbeddingLevelsFriBidi(t)) << "case " << i;
  }
}

TEST(ScriptItemizer, Items) {
  const std::string hebrew = "\u05e9\u05dc\u05d5\u05dd";
  // In "123 abc" the digits leave the script unknown until the "a" fills it in, so no item ends
  // there. U+FFFD takes the script before it, yet splits both at itself and at the next character,
  // hence three Latin items.
  struct {
    const char* name;
    std::string text;
    std::vector<ScriptItem> want;
  } cases[] = {
      {"empty", "", {}},
      {"digits take the following script", "123 abc", {{ScriptTag("Latn"), 0, "123 abc"}}},
      {"latin then greek",
       "123 abc \u03b1\u03b2\u03b3",
       {{ScriptTag("Latn"), 0, "123 abc "}, {ScriptTag("Grek"), 0, "\u03b1\u03b2\u03b3"}}},
      {"hebrew word in latin",
       "abc " + hebrew + " def",
       {{ScriptTag("Latn"), 0, "abc "}, {ScriptTag("Hebr"), 1, hebrew}, {ScriptTag("Latn"), 0, " def"}}},
      {"combining mark after greek", "\u03b1\u03b2\u0301", {{ScriptTag("Grek"), 0, "\u03b1\u03b2\u0301"}}},
      {"zero-width joiner stays in arabic",
       "\u0644\u200d\u0627",
       {{ScriptTag("Arab"), 1, "\u0644\u200d\u0627"}}},
      {"only digits and spaces", "12 34", {{ScriptUnknown, 0, "12 34"}}},
      {"replacement character alone",
       "a\ufffdb",
       {{ScriptTag("Latn"), 0, "a"}, {ScriptTag("Latn"), 0, "\ufffd"}, {ScriptTag("Latn"), 0, "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = itemize(c.text);
    // Stops the test before the loop below could index past the shorter list.
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(ScriptString(got[i].Script), ScriptString(c.want[i].Script)) << i;
      EXPECT_EQ(got[i].Level, c.want[i].Level) << i;
      EXPECT_EQ(got[i].Text, c.want[i].Text) << i;
    }
  }
}

// The ranges are the items: over mixed texts, each range's code points
// are its item's text, with the same script and level, and a list that
// held another text's ranges is written over.
TEST(ScriptRanges, AgreeWithTheItems) {
  const std::string texts[] = {"",
                               "abc",
                               "123 abc \u03b1\u03b2\u03b3 def",
                               "abc \u05e9\u05dc\u05d5\u05dd def 42",
                               "\u05e9\u05dc abc \u0627\u0644",
                               "\u03b1\u03b2\u0301 x",
                               "a\ufffd\ufffdb",
                               "\u65e5\u672c\u8a9e\u3068\u30ab\u30ca abc"};
  // The first text is empty, so this entry must be gone without any new range to replace it.
  std::vector<ScriptRange> ranges{{ScriptTag("Grek"), 3, 7, 9}};  // left over from another text
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    const std::u32string runes = base::DecodeUTF8(t);
    const std::vector<int> levels = EmbeddingLevels(runes);
    ScriptRanges(runes, levels, ranges);
    const std::vector<ScriptItem> items = ScriptItemizer(runes, levels);
    ASSERT_EQ(ranges.size(), items.size());
    // Where the next range must start. With the check after the loop it shows that the ranges
    // cover the text without gap or overlap; for the empty text both sides are 0.
    std::size_t at = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(ranges[i].Start, at) << i;  // consecutive, from the start
      EXPECT_EQ(base::EncodeUTF8(std::u32string_view(runes).substr(ranges[i].Start, ranges[i].End - ranges[i].Start)),
                items[i].Text)
          << i;
      EXPECT_EQ(ranges[i].Script, items[i].Script) << i;
      EXPECT_EQ(ranges[i].Level, items[i].Level) << i;
      at = ranges[i].End;
    }
    EXPECT_EQ(at, runes.size());
  }
}

// ASCII text takes a shortcut: over every character alone and many mixed
// texts (letters, digits, signs, spaces, controls) it gives what the full
// itemiser gives.
TEST(ScriptRanges, AsciiShortcutAgreesWithTheItemiser) {
  std::vector<std::u32string> texts;
  // Built by count and character, since a string made from a pointer would end at U+0000.
  for (char32_t c = 0; c < 0x80; ++c) texts.push_back(std::u32string(1, c));
  uint32_t state = 4242;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  const std::u32string pool = U"aZm09 .,-+()\t\n\r/:%$\x7f\x01";
  for (int i = 0; i < 2000; ++i) {
    std::u32string t;
    // At least one character, because an empty text does not take the shortcut.
    const size_t n = 1 + next() % 20;
    // U+0000 can come only from the first branch: the pool is read from a literal and ends before
    // its terminator.
    for (size_t k = 0; k < n; ++k) t += next() % 2 ? static_cast<char32_t>(next() % 0x80) : pool[next() % pool.size()];
    texts.push_back(t);
  }
  std::vector<ScriptRange> got, want;
  for (size_t i = 0; i < texts.size(); ++i) {
    // The empty level list is what opens the shortcut; levels from EmbeddingLevels, even all 0,
    // would send both calls down the same path. Both vectors are reused, so each call must also
    // replace the ranges of the text before.
    ScriptRanges(texts[i], {}, got);
    internal::ScriptRangesGeneral(texts[i], {}, want);
    ASSERT_EQ(got.size(), want.size()) << "case " << i;
    for (size_t k = 0; k < got.size(); ++k) {
      ASSERT_EQ(got[k].Script, want[k].Script) << "case " << i;
      ASSERT_EQ(got[k].Level, want[k].Level) << "case " << i;
      ASSERT_EQ(got[k].Start, want[k].Start) << "case " << i;
      ASSERT_EQ(got[k].End, want[k].End) << "case " << i;
    }
  }
}

TEST(ScriptItemizer, MissingLevelsCountAsZero) {
  const auto items = ScriptItemizer(U"ab", {});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Level, 0);
}

}  // namespace
}  // namespace folivant::canvas::text
