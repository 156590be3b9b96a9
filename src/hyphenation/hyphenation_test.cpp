#include "hyphenation/hyphenation.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "base/embed.h"
#include "base/fault.h"
#include "base/utf8.h"
#include "hyphenation/dictionary.h"

namespace folivant::hyphenation {
namespace {

// Soft hyphens shown as "-" so expectations read like dictionary entries.
std::string shown(std::string s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "\u00AD") == 0) {
      out += '-';
      i += 2;
    } else {
      out += s[i++];
    }
  }
  return out;
}

TEST(Language, Tags) {
  const std::map<std::string, std::string> cases = {
      {"en", "en"},     {"en-US", "en"}, {"EN_gb", "en"}, {" de_CH ", "de"}, {"DE_ch", "de"},
      {"de-AT", "de"},  {"nl", "nl"},    {"fr-CA", "fr"}, {"es-419", "es"},  {"pt-BR", ""},
      {"it", ""},       {"ja", ""},      {"", ""},        {"-en", ""},       {"eng", ""},
  };
  for (const auto& [tag, want] : cases) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(Language(tag), want);
  }
}

TEST(Text, Words) {
  struct {
    const char* lang;
    const char* in;
    const char* want;
  } cases[] = {
      {"en", "associate", "as-so-ciate"},      // exception
      {"en", "Associate", "As-so-ciate"},      // exception, case kept
      {"en", "ASSOCIATES", "AS-SO-CIATES"},
      {"en", "computer", "com-puter"},         // rightMin 3 drops "er"
      {"en", "table", "table"},                // 5 letters: the exception "ta-ble" has no effect
      {"en", "hyphenation", "hy-phen-ation"},
      {"de-AT", "Silbentrennung", "Sil-ben-tren-nung"},
      {"en", "(associate),", "(as-so-ciate),"},  // punctuation stays
      {"en", "associate-associate", "as-so-ciate-as-so-ciate"},
      {"en", "", ""},
      {"it", "associate", "associate"},
      {"pt-BR", "associate", "associate"},
      {"ja", "associate", "associate"},
      {"", "associate", "associate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.in);
    EXPECT_EQ(shown(Text(c.in, c.lang)), c.want);
  }
}

TEST(Text, TokensLeftWhole) {
  const char* cases[] = {
      "{{ customer\nname }}", "{{customeraddress}}", "www.Example.org", "WWW.associate", "a@b.c",
      "C:\\dir\\associate",   "associate/associate", "snake_case",      "abc123",        "associate\u2060s",
      "asso\u00ADciate",
  };
  for (const char* in : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(Text(in, "en"), in);
  }
  // Only the placeholder stays whole; the words around it are divided.
  EXPECT_EQ(shown(Text("associate {{ associate\n associate }} associate", "en")),
            "as-so-ciate {{ associate\n associate }} as-so-ciate");
  // Separators between tokens stay byte for byte (tab, no-break space, line end).
  EXPECT_EQ(shown(Text("associate\t\u00A0associate\n", "en")), "as-so-ciate\t\u00A0as-so-ciate\n");
}

TEST(Text, Idempotent) {
  const std::string in = "The associate hyphenation of computer programs, (associate) and {{ x }} www.a.b";
  for (const char* lang : {"en", "de", "nl", "fr", "es"}) {
    SCOPED_TRACE(lang);
    const std::string once = Text(in, lang);
    EXPECT_EQ(Text(once, lang), once);
  }
}

// Plain ASCII texts are split without the patterns; a text with any other
// character goes through them. Both ways give the same tokens (a digit keeps
// its whole token, so a wrong boundary shows) and words: an
// "\u00E9t\u00E9" token sends the whole text the pattern way, a middle dot
// inside a token sends that token's words the pattern way.
TEST(Text, PlainTextsSplitAsThePatternsDo) {
  const std::vector<std::string> texts = {
      "representation of\textraordinary\nhyphenation",
      "vertical\vtabulation\v2 form\ffeed\f3 carriage\rreturn\r4",
      std::string("representation\x01" "5 representation\0" "6 representation", 48),
      "well-known (extraordinary) circumstances, representation.",
      "}} unopened representation {",
      "  leading and trailing   ",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(shown(t));
    EXPECT_EQ(Text(t + " \u00E9t\u00E9", "en"), Text(t, "en") + " \u00E9t\u00E9");
  }
  for (std::string w : {"representation", "extra-ordinary,representation", "(hyphenation)", "a1representation"}) {
    SCOPED_TRACE(w);
    EXPECT_EQ(Text(w + "\u00B7" + w, "en"), Text(w, "en") + "\u00B7" + Text(w, "en"));
  }
  // A digit keeps its whole token: the vertical tab is no separator.
  EXPECT_EQ(shown(Text("representation\v2 representation", "en")), "representation\v2 rep-re-sen-ta-tion");
}

// Well-formed texts with a character past ASCII are split without the
// patterns too; a text with a malformed byte goes through them. Both give
// the same tokens: separators of every kind, placeholders across lines and
// separators, unclosed and nested braces.
TEST(Text, WellFormedTextsSplitAsThePatternsDo) {
  // A digit keeps its whole token, so a separator missed or one too many
  // shows in the words after it.
  const std::vector<std::string> texts = {
      "caf\u00e9 representation\u00a02 representation\u16802 representation\u20002 representation",
      "\u00e9t\u00e9 representation\u200a2 representation\u20282 representation\u20292 representation",
      "\u00e9t\u00e9 representation\u202f2 representation\u205f2 representation\u30002 representation",
      "\u00e9t\u00e9 representation\t2 representation\n2 representation\f2 representation\r2 representation",
      "\u00e9t\u00e9 vertical\vtabulation\v2 representation\u00852 representation\u200b2 representation\u20602 "
      "representation",
      "\u00e9t\u00e9 {{ representation\nrepresentation }} representation",
      "\u00e9t\u00e9 representation{{representation}}representation {{}}}representation",
      "\u00e9t\u00e9 {{{representation}} {{ unclosed representation } representation",
      "\u00e9t\u00e9 }} {{ representation\u00a0representation}}\u3000{{representation",
      "\u00e9t\u00e9 {{2}}representation {{ 2 }}\u00a0representation",
      "\t\u00e9t\u00e9\f\r\n  representation \u00b7representation\u00b7 ",
  };

  for (const std::string& t : texts) {
    SCOPED_TRACE(shown(t));
    // The malformed byte, a token of its own, sends the text the pattern way.
    EXPECT_EQ(Text(t + " \xff", "en"), Text(t, "en") + " \xff");
  }
}

TEST(Text, WordLimits) {
  // Combining marks and U+0130 keep a word whole; precomposed letters do not.
  EXPECT_EQ(Text("asso\u0301ciate", "en"), "asso\u0301ciate");
  EXPECT_EQ(Text("\u0130associate", "en"), "\u0130associate");
  EXPECT_NE(Text("Verk\u00E4uferin", "de"), "Verk\u00E4uferin");
  // 129 letters stay whole; 128 are looked at.
  std::string w128;
  for (int i = 0; i < 16; ++i) w128 += "hyphenat";
  EXPECT_NE(Text(w128, "en"), w128);
  EXPECT_EQ(Text(w128 + "e", "en"), w128 + "e");
}

TEST(Text, MinimumsHold) {
  // No break leaves fewer than leftMin code points before it or rightMin after
  // it (English 2 and 3), counted in code points, not bytes.
  for (const char* w : {"hyphenation", "reallocation", "\u00E9lectricit\u00E9", "supercalifragilistic"}) {
    SCOPED_TRACE(w);
    const std::u32string out = base::DecodeUTF8(Text(w, "en"));
    std::size_t letters = 0;
    std::vector<std::size_t> breaks;
    for (char32_t c : out) {
      if (c == 0x00AD) {
        breaks.push_back(letters);
      } else {
        ++letters;
      }
    }
    for (std::size_t b : breaks) {
      EXPECT_GE(b, 2u);
      EXPECT_GE(letters - b, 3u);
    }
  }
}

TEST(Text, RepeatedWordsKeepTheirLanguage) {
  // The same word in several languages, asked for in turn and again: each
  // answer is its own language's.
  const struct {
    const char* lang;
    const char* in;
    const char* want;
  } cases[] = {
      {"en", "Information", "In-for-ma-tion"}, {"de", "Information", "In-for-ma-ti-on"},
      {"en", "computer", "com-puter"},         {"de-AT", "computer", "com-pu-ter"},
      {"en", "Moreau", "Moreau"},              {"fr", "Moreau", "Mo-reau"},
      {"en", "Moreau Information", "Moreau In-for-ma-tion"},
      {"nl", "Moreau Information", "Mo-reau In-for-ma-ti-on"},
  };
  for (int round = 0; round < 3; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.lang) + " " + c.in);
      EXPECT_EQ(shown(Text(c.in, c.lang)), c.want);
    }
  }
}

TEST(Text, ManyDistinctWordsAsTheDictionarySays) {
  // More distinct words than a thread remembers, twice over: every answer,
  // first or repeated, is the dictionary's own division.
  const dictionary& en = dictionaryFor("en");
  std::vector<std::string> words;
  const char* stems[] = {"hyphen", "compute", "associ", "informat", "represent"};
  for (int i = 0; i < 6000; ++i) {
    std::string w = stems[i % 5];
    for (int k = i; k > 0; k /= 26) w += static_cast<char>('a' + k % 26);
    words.push_back(w + "ation");
  }
  for (int round = 0; round < 2; ++round) {
    for (const std::string& w : words) {
      ASSERT_EQ(Text(w, "en"), en.word(base::DecodeUTF8(w))) << w;
    }
  }
}

TEST(Dictionary, PatternCounts) {
  const struct {
    const char* code;
    int left, right;
    std::size_t patterns, exceptions;
  } cases[] = {
      {"en", 2, 3, 4938, 14}, {"nl", 2, 2, 12724, 40}, {"de", 2, 2, 35056, 0},
      {"fr", 2, 2, 1145, 0},  {"es", 2, 2, 4694, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const dictionary& d = dictionaryFor(c.code);
    EXPECT_EQ(d.left(), c.left);
    EXPECT_EQ(d.right(), c.right);
    EXPECT_EQ(d.patternCount(), c.patterns);
    EXPECT_EQ(d.exceptionCount(), c.exceptions);
    EXPECT_EQ(&dictionaryFor(c.code), &d);  // built once
    EXPECT_TRUE(base::embed::ReadText(std::string("hyphenation/patterns/") + c.code + ".license.txt").has_value());
  }
}

TEST(Dictionary, LoadRules) {
  // A later pattern of the same letters replaces an earlier one; a second
  // digit in a row replaces the first; exception positions ignore the minimums.
  auto d = dictionary::load(R"({"leftMin":3,"rightMin":3,"patterns":"a1b a3b c12d",
                               "exceptions":["x-yyyyy-z","x-yyyyy-z-"]})",
                            "test");
  EXPECT_EQ(d->patternCount(), 3u);
  EXPECT_EQ(shown(d->word(U"aaabbb")), "aaa-bbb");     // a3b replaced a1b: odd, a break
  EXPECT_EQ(shown(d->word(U"aabbbbb")), "aabbbbb");    // 2 letters before: under leftMin 3
  EXPECT_EQ(shown(d->word(U"aaaabb")), "aaaabb");      // 2 letters after: under rightMin 3
  EXPECT_EQ(shown(d->word(U"cccddd")), "cccddd");      // c12d: the 2 replaced the 1; even, no break
  EXPECT_EQ(shown(d->word(U"xyyyyyz")), "x-yyyyy-z");
}

TEST(Dictionary, BrokenFileIsAFault) {
  const char* cases[] = {"", "[]", R"({"leftMin":2})", R"({"leftMin":2,"rightMin":2,"patterns":3})",
                         R"({"leftMin":"2","rightMin":2,"patterns":""})",
                         R"({"leftMin":2,"rightMin":2,"patterns":"","exceptions":"a-b"})"};
  for (const char* json : cases) {
    SCOPED_TRACE(json);
    EXPECT_THROW(dictionary::load(json, "test"), base::Fault);
  }
}

TEST(Text, ManyThreads) {
  const std::vector<std::pair<std::string, std::string>> work = {
      {"en", "associate hyphenation computer"},
      {"de", "Silbentrennung Donaudampfschifffahrt"},
      {"nl", "woordafbreking lettergrepen"},
      {"fr", "hyphénation anticonstitutionnellement"},
      {"es", "separación silábica"},
  };
  // Sixteen threads start together, so when this test runs first in its
  // process (--gtest_filter=Text.ManyThreads, as the tsan preset does) they
  // race to build the five dictionaries.
  constexpr int kThreads = 16;
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::vector<const dictionary*>> dicts(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      for (std::size_t i = 0; i < work.size() * 4; ++i) {
        const std::size_t k = (static_cast<std::size_t>(t) + i) % work.size();
        got[static_cast<std::size_t>(t)].push_back(Text(work[k].second, work[k].first));
        dicts[static_cast<std::size_t>(t)].push_back(&dictionaryFor(work[k].first));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t i = 0; i < work.size() * 4; ++i) {
      const std::size_t k = (static_cast<std::size_t>(t) + i) % work.size();
      EXPECT_EQ(got[static_cast<std::size_t>(t)][i], Text(work[k].second, work[k].first));
      EXPECT_EQ(dicts[static_cast<std::size_t>(t)][i], &dictionaryFor(work[k].first));
    }
  }
}

// Words inside non-ASCII tokens are told by ICU's categories; they must be
// the code points the pattern [\p{L}\p{M}] matches, every one of them.
TEST(WordRunes, AgreeWithTheLetterAndMarkPattern) {
  const RE2 pattern(R"([\p{L}\p{M}])");
  ASSERT_TRUE(pattern.ok());
  int differ = 0;
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string one;
    base::AppendRune(one, c);
    if (RE2::FullMatch(one, pattern) != isWordRune(c) && ++differ <= 5) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c);
    }
  }
  EXPECT_EQ(differ, 0);
}

// Non-ASCII tokens: words split at what is not a letter or mark, marks kept
// inside their word, bytes that are not UTF-8 passed through and ending a word.
TEST(Text, NonASCIITokens) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"\u00e9conomie", "\u00e9conomie"},
      {"\u0133sselmeer \u00e9conomiste\u0301s", "\u0133s-selmeer \u00e9conomiste\u0301s"},
      {"hyphenation\u2014hyphenation", "hy-phen-ation\u2014hy-phen-ation"},
      {"hyphenation\xffhyphenation", "hy-phen-ation\xffhy-phen-ation"},
      {"hyphenation\xe2\x82hyphenation", "hy-phen-ation\xe2\x82hy-phen-ation"},
      {"\xcc\x81hyphenation", "\xcc\x81hyphenation"},
      {"caf\u00e9 hyphenation\u00a0hyphenation", "caf\u00e9 hy-phen-ation\u00a0hy-phen-ation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(shown(Text(c.in, "en")), shown(c.want));
  }
}

}  // namespace
}  // namespace folivant::hyphenation
