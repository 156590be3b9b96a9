#include "pdf/render/hyphenated_text_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "canvas/font.h"
#include "canvas/text/glyphs_to_items.h"
#include "canvas/text/linebreak.h"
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

// The visible text of a laid-out line: its spans' text without soft
// hyphens and with the "-" the line ends at. No glyph drawn is a soft hyphen.
std::string lineText(const canvas::Text::line& l) {
  std::string s;
  for (const canvas::TextSpan& span : l.spans) {
    s += span.Text;
    for (const ct::Glyph& g : span.Glyphs) EXPECT_NE(g.Text, kSoftHyphen) << span.Text;
  }
  std::string out = removeSoftHyphens(trimTrailingWhiteSpace(s));
  if (l.Hyphenated) out += "-";
  return out;
}

// The breaks the engine's breaker chooses for the text on its own.
std::vector<ct::Break> breakerChoice(const canvas::FaceRef& face, std::string_view text, canvas::TextAlign a,
                                     double width) {
  canvas::RichText rt = canvas::NewRichText(face);
  rt.Write(text);
  const std::vector<ct::Item> items = ct::GlyphsToItems(rt.ShapedGlyphs(), a == canvas::Justify ? 3 : 0, false, 0);
  return ct::KnuthLinebreak(items, 0, width, 2);
}

TEST(HyphenatedTextBoxTest, JustifiedParagraphSplitsWordsWithVisibleHyphens) {
  const canvas::FaceRef face = dejaVu(10);
  const std::string text = hyphenation::Text(
      "Typographical conventions considerably influence readability. Hyphenation distributes whitespace "
      "uniformly across justified paragraphs.\nSecond paragraph continues independently afterwards.",
      "en");
  ASSERT_TRUE(hasSoftHyphen(text));
  const canvas::Text box = hyphenatedTextBox(face, text, canvas::Justify, 30, 0, 0);
  ASSERT_GT(box.lines.size(), 4u);
  int hyphenated = 0;
  for (size_t i = 0; i < box.lines.size(); ++i) {
    const std::string t = lineText(box.lines[i]);
    SCOPED_TRACE(t);
    if (t.ends_with("-")) ++hyphenated;
    const bool paragraphEnd = t.ends_with("paragraphs.") || i + 1 == box.lines.size();
    EXPECT_EQ(box.lines[i].Justified, !paragraphEnd);
    if (!paragraphEnd && t.find(' ') != std::string::npos) {
      // A justified line fills the width: the paragraph-filling glue adds
      // nothing to it.
      const canvas::TextSpan& last = box.lines[i].spans.back();
      EXPECT_NEAR(last.X + last.Width, 30, 0.05);
    }
    if (paragraphEnd) EXPECT_EQ(box.lines[i].Ratio, 0);
  }
  EXPECT_GT(hyphenated, 0);
  // The text laid out is the text given, soft hyphens and all.
  EXPECT_EQ(box.Content, text);
}

TEST(HyphenatedTextBoxTest, DirectLayoutWithoutSoftHyphensOrWidth) {
  const canvas::FaceRef face = dejaVu(10);
  const canvas::Text plain = hyphenatedTextBox(face, "plain words only here", canvas::Justify, 20, 0, 0);
  EXPECT_GT(plain.lines.size(), 1u);

  const canvas::Text noWidth = hyphenatedTextBox(face, "Hy\u00ADphen\u00ADation here\nnext", canvas::Left, 0, 0, 0);
  ASSERT_EQ(noWidth.lines.size(), 2u);
  EXPECT_EQ(lineText(noWidth.lines[0]), "Hyphenation here");
  EXPECT_EQ(noWidth.Content.find(kSoftHyphen), std::string::npos);
}

TEST(HyphenatedTextBoxTest, RaggedLinesAreNeverJustified) {
  const canvas::FaceRef face = dejaVu(10);
  const std::string text = hyphenation::Text("Extraordinarily sophisticated hyphenation algorithms", "en");
  for (canvas::TextAlign a : {canvas::Left, canvas::Right, canvas::Center}) {
    const canvas::Text box = hyphenatedTextBox(face, text, a, 25, 0, 0);
    ASSERT_GT(box.lines.size(), 1u);
    for (const canvas::Text::line& l : box.lines) {
      EXPECT_FALSE(l.Justified) << lineText(l);
      EXPECT_LE(l.Ratio, 0) << lineText(l);
    }
  }
}

// The breaker lets a ragged line fit by narrowing its spaces; the lines
// drawn are those lines, with the ratios they were chosen with, so none
// runs past the box, in any alignment and at any width a word fits in.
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
      const std::vector<ct::Break> chosen = breakerChoice(face, text, a, width);
      const canvas::Text box = hyphenatedTextBox(face, text, a, width, 0, 0);
      ASSERT_EQ(box.lines.size(), chosen.size());
      for (size_t i = 0; i < chosen.size(); ++i) {
        if (chosen[i].Ratio < 0) {
          ++shrunk;
          EXPECT_EQ(box.lines[i].Ratio, chosen[i].Ratio);
        }
      }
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
  const canvas::Text j = hyphenatedTextBox(face, text, canvas::Justify, 20, 0, 0);
  ASSERT_GE(j.lines.size(), 3u);
  std::string joined;
  for (const canvas::Text::line& l : j.lines) {
    joined += lineText(l);
    joined += "|";
  }
  EXPECT_NE(joined.find("-|"), std::string::npos) << joined;
  EXPECT_EQ(lineText(j.lines.back()), "end");
  EXPECT_FALSE(j.lines.back().Justified);
  EXPECT_FALSE(j.lines[j.lines.size() - 2].Justified) << "the line before a line feed";

  const canvas::Text a = hyphenatedTextBox(face, text, canvas::Left, 20, 0, 0);
  const canvas::Text b = hyphenatedTextBox(face, text, canvas::Left, 20, 0, 0.5);
  ASSERT_EQ(a.lines.size(), b.lines.size());
  EXPECT_DOUBLE_EQ(a.lines[0].y, b.lines[0].y);
  const double gapA = a.lines[1].y - a.lines[0].y, gapB = b.lines[1].y - b.lines[0].y;
  EXPECT_NEAR(gapB, gapA * 1.5, 1e-9);
}

}  // namespace
}  // namespace folivant::pdf
