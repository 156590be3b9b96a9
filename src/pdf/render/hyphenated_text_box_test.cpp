#include "pdf/render/hyphenated_text_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "canvas/font.h"
#include "hyphenation/hyphenation.h"

namespace folivant::pdf {
namespace {

namespace ct = canvas::text;

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr std::string_view kSoftHyphen = "\u00AD";

canvas::FaceRef dejaVu(double pt) {
  auto family = canvas::NewFontFamily("DejaVu Sans");
  EXPECT_TRUE(family->LoadFontFile(kDejaVuSans, canvas::FontRegular));
  return std::make_shared<const canvas::FontFace>(family->Face(pt));
}

TEST(FixedTextLinesTest, BreaksOnlyWhereForcedAndJustifiesFlaggedLines) {
  struct Case {
    const char* name;
    std::vector<ct::Item> items;
    double width;
    std::vector<bool> flags;
    std::vector<ct::Break> want;
    std::vector<double> chosen = {};  // the ratios the lines were chosen with
  } cases[] = {
      {"flagged line stretched",
       {ct::Box(10), ct::Glue(0, 5, 0), ct::Box(3), ct::Penalty(0, -1000, false)},
       20,
       {true},
       {{3, 13, 5, 0, 1.4}}},
      {"no flag: natural width",
       {ct::Box(10), ct::Glue(0, 5, 0), ct::Box(3), ct::Penalty(0, -1000, false)},
       20,
       {},
       {{3, 13, 5, 0, 0}}},
      {"infinite stretch counts as none",
       {ct::Box(10), ct::Glue(0, 1000, 0), ct::Box(3), ct::Penalty(0, -1000, false)},
       20,
       {true},
       {{3, 13, 0, 0, 0}}},
      {"a penalty above -1000 never breaks",
       {ct::Box(10), ct::Penalty(0, -999, false), ct::Box(3), ct::Penalty(0, -1000, false)},
       5,
       {true},
       {{3, 13, 0, 0, 0}}},
      {"long line shrinks, at most by its shrink",
       {ct::Box(10), ct::Glue(4, 0, 2), ct::Box(10), ct::Penalty(0, -1001, false)},
       23,
       {true},
       {{3, 24, 0, 2, -0.5}}},
      {"long line capped at ratio -1",
       {ct::Box(10), ct::Glue(4, 0, 1), ct::Box(10), ct::Penalty(0, -1000, false)},
       20,
       {true},
       {{3, 24, 0, 1, -1}}},
      {"long word without shrink overflows at ratio 0",
       {ct::Box(40), ct::Penalty(0, -1000, false)},
       20,
       {true},
       {{1, 40, 0, 0, 0}}},
      {"second line without a flag",
       {ct::Box(5), ct::Glue(1, 2, 0), ct::Box(5), ct::Penalty(0, -1000, false), ct::Glue(0, -1000, 0), ct::Box(4),
        ct::Glue(1, 2, 0), ct::Box(4), ct::Penalty(0, -1000, false)},
       20,
       {true},
       {{3, 11, 2, 0, 4.5}, {8, 9, 2, 0, 0}}},
      {"flags false", {ct::Box(5), ct::Glue(1, 2, 0), ct::Penalty(0, -1000, false)}, 20, {false}, {{2, 6, 2, 0, 0}}},
      {"no forced break, no lines", {ct::Box(5), ct::Glue(1, 2, 0)}, 20, {true}, {}},
      {"ragged line keeps the shrink it was chosen with",
       {ct::Box(10), ct::Glue(4, 0, 2), ct::Box(10), ct::Penalty(0, -1000, false)},
       23,
       {false},
       {{3, 24, 0, 2, -0.5}},
       {-0.5}},
      {"chosen shrink deepened where the line is still too wide",
       {ct::Box(10), ct::Glue(4, 0, 2), ct::Box(10), ct::Penalty(0, -1000, false)},
       23,
       {},
       {{3, 24, 0, 2, -0.5}},
       {-0.25}},
      {"chosen shrink kept on a line that fits without it",
       {ct::Box(10), ct::Glue(4, 0, 2), ct::Box(10), ct::Penalty(0, -1000, false)},
       30,
       {false},
       {{3, 24, 0, 2, -0.25}},
       {-0.25}},
      {"chosen shrink capped at -1",
       {ct::Box(10), ct::Glue(4, 0, 2), ct::Box(10), ct::Penalty(0, -1000, false)},
       20,
       {false},
       {{3, 24, 0, 2, -1}},
       {-1.5}},
      {"a chosen stretch is not drawn on a ragged line",
       {ct::Box(10), ct::Glue(4, 5, 2), ct::Box(3), ct::Penalty(0, -1000, false)},
       20,
       {false},
       {{3, 17, 5, 2, 0}},
       {0.6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixedTextLines lb(c.flags, c.chosen);
    std::vector<ct::Item> items = c.items;
    // Through the engine's interface, as the layout calls it.
    const ct::Linebreaker& as = lb;
    std::vector<ct::Break> got = as.Linebreak(items, c.width);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Position, c.want[i].Position) << i;
      EXPECT_DOUBLE_EQ(got[i].Width, c.want[i].Width) << i;
      EXPECT_DOUBLE_EQ(got[i].Stretch, c.want[i].Stretch) << i;
      EXPECT_DOUBLE_EQ(got[i].Shrink, c.want[i].Shrink) << i;
      EXPECT_DOUBLE_EQ(got[i].Ratio, c.want[i].Ratio) << i;
    }
  }
}

TEST(FixedTextLinesTest, InfiniteGlueIsZeroedInTheItems) {
  std::vector<ct::Item> items{ct::Box(10), ct::Glue(0, 1000, 0), ct::Glue(0, -1500, 0), ct::Glue(1, 999, 0),
                              ct::Penalty(0, -1000, false)};
  fixedTextLines({true}).Linebreak(items, 20);
  EXPECT_EQ(items[1].Stretch, 0);
  EXPECT_EQ(items[2].Stretch, 0);
  EXPECT_EQ(items[3].Stretch, 999);
}

TEST(TextLineHelpersTest, TrimAndSoftHyphens) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"abc \t\r\n", "abc"},
      {"abc\u0085\u2028\u2029 ", "abc"},
      {"abc\u00A0", "abc\u00A0"},  // a no-break space stays
      {"abc\u3000", "abc\u3000"},  // not one of the seven
      {"  ", ""},
      {"", ""},
      {"a b", "a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trimTrailingWhiteSpace(c.in), c.want);
  }
  EXPECT_EQ(removeSoftHyphens("Sil\u00ADben\u00AD"), "Silben");
  EXPECT_TRUE(hasSoftHyphen("a\u00ADb"));
  EXPECT_FALSE(hasSoftHyphen("a-b"));
}

// The visible text of a laid-out line, soft hyphens must never be in it.
std::string lineText(const canvas::Text::line& l) {
  std::string s;
  for (const canvas::TextSpan& span : l.spans) s += span.Text;
  return std::string(trimTrailingWhiteSpace(s));
}

TEST(HyphenatedTextBoxTest, JustifiedParagraphSplitsWordsWithVisibleHyphens) {
  const canvas::FaceRef face = dejaVu(10);
  const std::string text = hyphenation::Text(
      "Typographical conventions considerably influence readability. Hyphenation distributes whitespace "
      "uniformly across justified paragraphs.\nSecond paragraph continues independently afterwards.",
      "en");
  ASSERT_TRUE(hasSoftHyphen(text));
  std::optional<std::vector<bool>> flags;
  const canvas::Text box = hyphenatedTextBoxWithLineStretch(face, text, canvas::Justify, 30, 0, 0, &flags);
  ASSERT_TRUE(flags.has_value());
  ASSERT_EQ(flags->size(), box.lines.size());
  ASSERT_GT(box.lines.size(), 4u);
  int hyphenated = 0;
  for (size_t i = 0; i < box.lines.size(); ++i) {
    const std::string t = lineText(box.lines[i]);
    SCOPED_TRACE(t);
    EXPECT_EQ(t.find(kSoftHyphen), std::string::npos);
    if (t.ends_with("-")) ++hyphenated;
    const bool paragraphEnd = t.ends_with("paragraphs.") || i + 1 == box.lines.size();
    EXPECT_EQ((*flags)[i], !paragraphEnd);
    if (!paragraphEnd && t.find(' ') != std::string::npos) {
      // A justified line fills the width: the paragraph-filling glue adds
      // nothing to it.
      const canvas::TextSpan& last = box.lines[i].spans.back();
      EXPECT_NEAR(last.X + last.Width, 30, 0.05);
    }
  }
  EXPECT_GT(hyphenated, 0);
  EXPECT_FALSE(flags->back());
}

TEST(HyphenatedTextBoxTest, DirectLayoutWithoutSoftHyphensOrWidth) {
  const canvas::FaceRef face = dejaVu(10);
  std::optional<std::vector<bool>> flags = std::vector<bool>{true};
  const canvas::Text plain =
      hyphenatedTextBoxWithLineStretch(face, "plain words only here", canvas::Justify, 20, 0, 0, &flags);
  EXPECT_FALSE(flags.has_value());
  EXPECT_GT(plain.lines.size(), 1u);

  const canvas::Text noWidth = hyphenatedTextBoxWithLineStretch(face, "Hy\u00ADphen\u00ADation here\nnext",
                                                                canvas::Left, 0, 0, 0, &flags);
  EXPECT_FALSE(flags.has_value());
  ASSERT_EQ(noWidth.lines.size(), 2u);
  EXPECT_EQ(lineText(noWidth.lines[0]), "Hyphenation here");
  EXPECT_EQ(noWidth.Content.find(kSoftHyphen), std::string::npos);
}

TEST(HyphenatedTextBoxTest, RaggedLinesAreNeverJustified) {
  const canvas::FaceRef face = dejaVu(10);
  const std::string text = hyphenation::Text("Extraordinarily sophisticated hyphenation algorithms", "en");
  for (canvas::TextAlign a : {canvas::Left, canvas::Right, canvas::Center}) {
    const chosenLines lines = chooseHyphenatedLines(face, text, a, 25);
    ASSERT_GT(lines.texts.size(), 1u);
    for (bool f : lines.justify) EXPECT_FALSE(f);
    for (const std::string& t : lines.texts) EXPECT_EQ(t.find(kSoftHyphen), std::string::npos) << t;
  }
}

// The breaker lets a ragged line fit by narrowing its spaces; the lines
// drawn are those lines, so none runs past the box, in any alignment and at
// any width a word fits in.
TEST(HyphenatedTextBoxTest, RaggedLinesDrawnAsChosenStayInsideTheBox) {
  const canvas::FaceRef face = dejaVu(10);
  const std::string text = hyphenation::Text(
      "Please find enclosed the documents you requested during our conversation last week, together with "
      "the signed agreement and an overview of the delivery schedule for the coming quarter.",
      "en");
  ASSERT_TRUE(hasSoftHyphen(text));
  int shrunk = 0;
  for (canvas::TextAlign a : {canvas::Left, canvas::Right, canvas::Center, canvas::Justify}) {
    for (double width = 30; width <= 90; width += 0.25) {
      SCOPED_TRACE(testing::Message() << "align " << a << " width " << width);
      const chosenLines chosen = chooseHyphenatedLines(face, text, a, width);
      for (double r : chosen.ratios) shrunk += r < 0;
      const canvas::Text box = hyphenatedTextBoxWithLineStretch(face, text, a, width, 0, 0);
      ASSERT_EQ(box.lines.size(), chosen.texts.size());
      EXPECT_FALSE(box.OverflowsX);
      EXPECT_LE(box.Width, width + 1e-6);
      for (const canvas::Text::line& l : box.lines) {
        ASSERT_FALSE(l.spans.empty());
        EXPECT_GE(l.spans.front().X, -1e-6) << lineText(l);
        EXPECT_LE(l.spans.back().X + l.spans.back().Width, width + 1e-6) << lineText(l);
      }
    }
  }
  // The widths tried include lines the breaker shrank: the case at stake.
  EXPECT_GT(shrunk, 0);
}

TEST(HyphenatedTextBoxTest, LinesCutAtClustersAndLineStretchApplies) {
  const canvas::FaceRef face = dejaVu(12);
  // A narrow box forces a split inside the long word at one of its soft
  // hyphens; the hard line break ends a paragraph.
  const std::string text = "ab Extra\u00ADor\u00ADdi\u00ADnary\nend";
  const chosenLines lines = chooseHyphenatedLines(face, text, canvas::Justify, 20);
  ASSERT_GE(lines.texts.size(), 3u);
  std::string joined;
  for (const std::string& t : lines.texts) {
    joined += t;
    joined += "|";
  }
  EXPECT_NE(joined.find("-|"), std::string::npos) << joined;
  EXPECT_EQ(lines.texts.back(), "end");
  EXPECT_FALSE(lines.justify.back());
  EXPECT_FALSE(lines.justify[lines.texts.size() - 2]) << "the line before a line feed";

  const canvas::Text a = hyphenatedTextBoxWithLineStretch(face, text, canvas::Left, 20, 0, 0);
  const canvas::Text b = hyphenatedTextBoxWithLineStretch(face, text, canvas::Left, 20, 0, 0.5);
  ASSERT_EQ(a.lines.size(), b.lines.size());
  EXPECT_DOUBLE_EQ(a.lines[0].y, b.lines[0].y);
  const double gapA = a.lines[1].y - a.lines[0].y, gapB = b.lines[1].y - b.lines[0].y;
  EXPECT_NEAR(gapB, gapA * 1.5, 1e-9);
}

}  // namespace
}  // namespace folivant::pdf
