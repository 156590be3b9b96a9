/*
 * Checks plain and letter-spaced text elements in two ways: by the lines textElementLines reports
 * and by the text layers renderText leaves on a canvas. Both go through renderTextTo, so a case
 * that compares them ties the report to the drawing. Expected positions are in millimetres from
 * the box's bottom-left corner, with y upwards, and rest on the metrics of real fonts, so another
 * font file can shift them. Wrapping is also compared with a slow reference version of the rule
 * over a range of widths and spacings.
 */
#include "pdf/render/text_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "base/json_value.h"
#include "base/value_json.h"
#include "canvas/canvas.h"
#include "fontpkg/index.h"
#include "hyphenation/hyphenation.h"
#include "pdf/render/fonts.h"
#include "pdf/render/hyphenated_text_box.h"
#include "pdf/render/render_test_util.h"

namespace folivant::pdf {
namespace {

using testing::kDejaVuDir;
using Fixture = testing::DejaVuRenderer;
// Two bytes in UTF-8, which is why referenceWrap steps over a soft hyphen with + 2.
constexpr std::string_view kSoftHyphen = "\u00AD";

models::Element textElement(const std::string& content, double w = 30, double h = 20) {
  models::Element e = models::NewElement("text", "e1");
  e.Content = content;
  e.Size = {w, h};
  e.Style.FontFamily = "DejaVu Sans";
  e.Style.FontSize = 12;
  e.Style.Color = "#000000";
  return e;
}

// Builds a face apart from the one the renderer uses, so tests can work out expected widths and
// insets themselves. Compare its measurements with the renderer's, not its pointer.
canvas::FaceRef dejaVu(double pt, canvas::FontStyle style = canvas::FontRegular) {
  Fixture f;
  auto fam = f.svc->GetFontFamily("DejaVu Sans");
  EXPECT_TRUE(fam.has_value());
  return std::make_shared<const canvas::FontFace>((*fam)->Face(pt, {style}));
}

// The text layers of a canvas in drawing order.
std::vector<const canvas::Layer*> textLayers(const canvas::Canvas& c) {
  // The pointers lead into the canvas's own layers, so the canvas has to outlive the result, and
  // the list is best taken after the last draw.
  std::vector<const canvas::Layer*> out;
  for (const auto& [z, list] : c.Layers()) {
    for (const canvas::Layer& l : list) {
      // A layer without text holds some other kind of drawing and would upset the layer counts the
      // tests assert.
      if (l.text) out.push_back(&l);
    }
  }
  return out;
}

TEST(TextStyleDefaultsTest, Table) {
  models::Style s;
  EXPECT_EQ(textFontSize(s), 12);
  // Just an exact 0 is replaced by 12; a negative or fractional size passes through unchanged.
  s.FontSize = -3;
  EXPECT_EQ(textFontSize(s), -3);
  s.FontSize = 0.5;
  EXPECT_EQ(textFontSize(s), 0.5);
  // Zero, a negative number, NaN and infinity each fail the "positive and finite" test in a
  // different way, and all must end at 1.2.
  for (double lh : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(effectiveLineHeight(lh), 1.2) << lh;
  }
  EXPECT_EQ(effectiveLineHeight(1.5), 1.5);
  EXPECT_DOUBLE_EQ(ptToMm(2.83465), 1);
  struct Case {
    const char* in;
    canvas::TextAlign want;
  } cases[] = {{"right", canvas::Right}, {"center", canvas::Center}, {"justify", canvas::Justify},
               {"left", canvas::Left},   {"", canvas::Left},          {"Right", canvas::Left},
               {"centre", canvas::Left}};
  for (const Case& c : cases) EXPECT_EQ(getTextAlign(c.in), c.want) << c.in;
  s.Hyphenation = "none";
  EXPECT_FALSE(hyphenates(s));
  // The switch compares the exact, case-sensitive word, so "None" and "NONE" leave hyphenation on.
  for (const char* v : {"None", "", "auto", "NONE"}) {
    s.Hyphenation = v;
    EXPECT_TRUE(hyphenates(s)) << v;
  }
}

TEST(TextElementTest, FirstBaselineLikeACssLineBox) {
  Fixture f;
  // At 12 pt the face size is 12 × 25.4 / 72 = 4.2333 mm. With factor 1.5 the line box is 6.35 mm,
  // the inset 0.7110677 and the ascent 3.9294759, so the baseline lies 4.6405436 below the top.
  // Factors 0 and -1 fall back to 1.2: the box is 5.08 mm, the inset shrinks by 0.635 and the
  // distance becomes 4.0055436.
  struct Case {
    double lineHeight;
    double want;
  } cases[] = {{1.5, 20 - 4.6405436}, {0, 20 - 4.0055436}, {-1, 20 - 4.0055436}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lineHeight);
    models::Element e = textElement("Hello world");
    e.Style.LineHeight = c.lineHeight;
    auto got = textElementLines(f.r, e, nullptr);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->path, "box");
    ASSERT_EQ(got->lines.size(), 1u);
    EXPECT_NEAR(got->lines[0].baseline, c.want, 1e-6);
    EXPECT_EQ(got->lines[0].text, "Hello world");
    EXPECT_EQ(got->lines[0].x, 0);
  }
  const canvas::FaceRef face = dejaVu(12);
  // Checks the parts of that sum separately, so a failure shows whether the inset or the font's
  // ascent has moved.
  EXPECT_NEAR(textTopInset(*face, 1.5), 0.7110677, 1e-6);
  EXPECT_NEAR(face->Metrics().Ascent, 3.9294759, 1e-6);
  EXPECT_NEAR(lineHeightStretch(*face, 1.5) + 1, 1.5 * face->Size / face->Metrics().LineHeight, 1e-12);
}

TEST(TextElementTest, LinesAdvanceByTheLineHeightAndOverflowIsDropped) {
  Fixture f;
  // Each line advances 6.35 mm and its ascent and descent take about 4.93 mm. Two lines need about
  // 11.28 mm and three about 17.63 mm, so a 15 mm box keeps two of the five.
  models::Element e = textElement("one\ntwo\nthree\nfour\nfive", 30, 15);
  e.Style.LineHeight = 1.5;
  auto got = textElementLines(f.r, e, nullptr);
  ASSERT_TRUE(got);
  // 15 mm hold the lines whose descent ends within the box.
  ASSERT_EQ(got->lines.size(), 2u);
  EXPECT_NEAR(got->lines[0].baseline - got->lines[1].baseline, 1.5 * 12 * 25.4 / 72, 1e-9);

  // A box lower than one line still shows its first line.
  e.Size.Height = 1;
  got = textElementLines(f.r, e, nullptr);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->lines.size(), 1u);
  EXPECT_EQ(got->lines[0].text, "one");
}

// A first line taller than its box is drawn all the same (only the lines
// after it are dropped), and the report says when lines were cut.
TEST(TextElementTest, TallFirstLineIsDrawnAndCutLinesAreReported) {
  struct Case {
    const char* name;
    const char* family;
    double pt, height, lineHeight;
    const char* content;
    std::vector<std::string> lines;
    // Expected cut flag. It is also true when nothing is missing but the single line is taller
    // than its box, which is why the name case flips between 12.67 mm and 14 mm while its lines
    // stay the same.
    bool cut;
  };
  const std::string name = "\u5C71\u7530 \u82B1\u5B50";  // a Japanese full name
  const std::vector<Case> cases = {
      {"large Japanese name in 12 mm", "Noto Sans JP", 26, 12, 1.2, name.c_str(), {name}, true},
      {"large Japanese name in 12.67 mm", "Noto Sans JP", 26, 12.67, 1.2, name.c_str(), {name}, true},
      {"large Japanese name in 14 mm", "Noto Sans JP", 26, 14, 1.2, name.c_str(), {name}, false},
      {"two lines, one dropped", "Noto Sans JP", 26, 12, 1.2, "\u5C71\u7530\n\u82B1\u5B50",
       {"\u5C71\u7530"}, true},
      // The box grows to one line of the face, so this line is not cut.
      {"latin at line height 1 in 1 mm", "DejaVu Sans", 30, 1, 1.0, "Name", {"Name"}, false},
      {"lines cut at the bottom", "DejaVu Sans", 12, 15, 1.5, "one\ntwo\nthree", {"one", "two"}, true},
      {"everything fits", "DejaVu Sans", 12, 30, 1.2, "one\ntwo", {"one", "two"}, false},
  };
  // Index, families and renderer are each built with a pointer to the one before, so they are
  // declared in this order and destroyed in reverse.
  fontpkg::FontIndex index{std::vector<std::filesystem::path>{kDejaVuDir}};
  FontFamilies families(&index);
  Renderer r{&families};
  r.language = "ja";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A width of 160 mm leaves the line breaks to "\n" alone, so the cases depend on height and
    // not on wrapping.
    models::Element e = textElement(c.content, 160, c.height);
    e.Style.FontFamily = c.family;
    e.Style.FontSize = c.pt;
    e.Style.LineHeight = c.lineHeight;
    auto got = textElementLines(r, e, nullptr);
    ASSERT_TRUE(got) << got.error().Message();
    std::vector<std::string> texts;
    for (const DrawnTextLine& l : got->lines) texts.push_back(l.text);
    EXPECT_EQ(texts, c.lines);
    EXPECT_EQ(got->cut, c.cut);
    // What is reported is what is drawn.
    canvas::Canvas cv(200, 100);
    canvas::Context ctx(cv);
    ASSERT_TRUE(r.renderText(ctx, e, nullptr));
    const auto layers = textLayers(cv);
    // Without a shadow or letter spacing the whole box is drawn as one text layer, whose line
    // count can be compared directly with the report.
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0]->text->lines.size(), c.lines.size());
  }
}

TEST(TextElementTest, HyphenationSwitchAndJustifyFlags) {
  Fixture f;
  const std::string para =
      "Typographical conventions considerably influence readability; hyphenation distributes whitespace "
      "uniformly across justified paragraphs.";
  // The 200 mm height keeps every line, so the last reported line is really the end of the
  // paragraph and the one line that must not be justified.
  models::Element e = textElement(para, 30, 200);
  e.Style.FontSize = 10;
  e.Style.Alignment = "justify";
  auto got = textElementLines(f.r, e, nullptr);
  ASSERT_TRUE(got);
  ASSERT_GT(got->lines.size(), 3u);
  int hyphens = 0;
  for (size_t i = 0; i < got->lines.size(); ++i) {
    const DrawnTextLine& l = got->lines[i];
    EXPECT_EQ(l.text.find(kSoftHyphen), std::string::npos);
    // The paragraph contains no hyphen of its own, so a "-" at a line's end can come only from a
    // soft hyphen the line was broken at.
    if (l.text.ends_with("-")) ++hyphens;
    EXPECT_EQ(l.justify, i + 1 < got->lines.size()) << i;
  }
  EXPECT_GT(hyphens, 0);

  // "none" switches hyphenation off; "None" does not.
  e.Style.Hyphenation = "none";
  got = textElementLines(f.r, e, nullptr);
  ASSERT_TRUE(got);
  for (const DrawnTextLine& l : got->lines) EXPECT_FALSE(l.text.ends_with("-")) << l.text;
  EXPECT_TRUE(got->lines.front().justify);
  EXPECT_FALSE(got->lines.back().justify);
  e.Style.Hyphenation = "None";
  got = textElementLines(f.r, e, nullptr);
  ASSERT_TRUE(got);
  hyphens = 0;
  for (const DrawnTextLine& l : got->lines) hyphens += l.text.ends_with("-");
  EXPECT_GT(hyphens, 0);
}

TEST(TextElementTest, BindingEmptyTextAndFontFailures) {
  Fixture f;
  models::Element e = textElement("");
  auto got = textElementLines(f.r, e, nullptr);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->lines.empty());

  // The content stays empty, so the name can only come from the binding, whose dotted field
  // reaches into the nested map.
  e.Binding = models::Binding{};
  e.Binding->Field = "customer.name";
  auto rec = base::ParseJson(R"({"customer":{"name":"Ann Smith"}})", 1 << 20);
  ASSERT_TRUE(rec);
  const base::Record record = base::ValueFromJson(*rec).AsMap();
  got = textElementLines(f.r, e, &record);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->lines.size(), 1u);
  EXPECT_EQ(got->lines[0].text, "Ann Smith");

  // No font folder at all: the family lookup's error, nothing drawn.
  const std::filesystem::path empty = std::filesystem::temp_directory_path() / "folivant-text-no-fonts";
  std::filesystem::create_directories(empty);
  fontpkg::FontIndex none{std::vector<std::filesystem::path>{empty}};
  auto svc = std::make_unique<FontFamilies>(&none);
  Renderer r(svc.get());
  canvas::Canvas c(100, 100);
  canvas::Context ctx(c);
  models::Element t = textElement("Hello");
  auto st = r.renderText(ctx, t, nullptr);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("failed to load font: ")) << st.error().Message();
  // The family lookup comes before any drawing in renderTextTo, so its failure must leave the
  // canvas untouched.
  EXPECT_TRUE(c.Layers().empty());
  // Empty text never asks for a font.
  t.Content = "";
  // This succeeds with the same fontless renderer because renderTextTo returns on empty text
  // before it looks up the family.
  EXPECT_TRUE(r.renderText(ctx, t, nullptr));
}

TEST(TextElementTest, FontSizeZeroIsTwelvePoints) {
  Fixture f;
  models::Element a = textElement("Size");
  a.Style.FontSize = 0;
  models::Element b = textElement("Size");
  auto ga = textElementLines(f.r, a, nullptr), gb = textElementLines(f.r, b, nullptr);
  ASSERT_TRUE(ga && gb);
  // Baselines suffice for the comparison, since both the inset and the ascent below the top edge
  // scale with the font size.
  EXPECT_DOUBLE_EQ(ga->lines[0].baseline, gb->lines[0].baseline);
}

TEST(TextElementTest, ColourOpacityAndShadowLayers) {
  Fixture f;
  models::Element e = textElement("Shadowed", 40, 10);
  e.Style.Color = "#ff0000";
  e.Style.Opacity = 0.5;
  e.Style.Shadow = true;
  e.Style.ShadowColor = "#00000080";
  e.Style.ShadowOffset = 2;
  canvas::Canvas c(100, 100);
  canvas::Context ctx(c);
  ASSERT_TRUE(f.r.renderText(ctx, e, nullptr));
  auto layers = textLayers(c);
  ASSERT_EQ(layers.size(), 2u);
  const canvas::TextSpan& shadow = layers[0]->text->lines[0].spans[0];
  const canvas::TextSpan& text = layers[1]->text->lines[0].spans[0];
  // The shadow first, in its own colour at its own alpha, shifted right and
  // down by the offset; the text at half its alpha (premultiplied).
  EXPECT_EQ(shadow.Face->Fill.Color, (canvas::RGBA{0, 0, 0, 128}));
  // Half of 255 rounds to 128, and premultiplying brings the red down to 128 as well. The shadow's
  // 0x80 is also 128: the element's opacity of 0.5 does not halve it again.
  EXPECT_EQ(text.Face->Fill.Color, (canvas::RGBA{128, 0, 0, 128}));
  // The last column of the layer's matrix is its translation. Shadow and text are laid out in the
  // same box, so the difference is the offset alone: +2 in x and, with y upwards, -2 in y.
  EXPECT_NEAR(layers[0]->m[0][2] - layers[1]->m[0][2], 2, 1e-12);
  EXPECT_NEAR(layers[0]->m[1][2] - layers[1]->m[1][2], -2, 1e-12);

  // Opacity 0 draws opaque; an empty colour draws invisible text.
  e.Style.Shadow = false;
  e.Style.Opacity = 0;
  canvas::Canvas c2(100, 100);
  // Both draws go to one canvas, so layer 0 is the opaque text and layer 1 the one without a
  // colour. Invisible text still adds a layer; it is not skipped.
  canvas::Context ctx2(c2);
  ASSERT_TRUE(f.r.renderText(ctx2, e, nullptr));
  e.Style.Color = "";
  ASSERT_TRUE(f.r.renderText(ctx2, e, nullptr));
  layers = textLayers(c2);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0]->text->lines[0].spans[0].Face->Fill.Color, (canvas::RGBA{255, 0, 0, 255}));
  EXPECT_EQ(layers[1]->text->lines[0].spans[0].Face->Fill.Color.A, 0);
}

TEST(SpacedTextTest, WidthsAndWrapping) {
  const canvas::FaceRef face = dejaVu(10);
  // A null fallback makes spacedGlyphFace return the main face for every character.
  const canvas::FaceRef none;
  const double s = ptToMm(2);
  // The spacing counts after every code point, the last one included.
  EXPECT_NEAR(spacedRunWidth(face, "ab", none, s), face->TextWidth("a") + face->TextWidth("b") + 2 * s, 1e-12);
  EXPECT_EQ(spacedRunWidth(face, "", none, s), 0);

  // In the 10 mm case the long word has no soft hyphen to break at, so it overflows on a line of
  // its own. In "a  b" the empty word between the two spaces is what keeps both of them.
  struct Case {
    const char* name;
    std::string text;
    double width;
    std::vector<std::string> want;
  } cases[] = {
      {"paragraphs, empty one kept", "ab\n\ncd", 100, {"ab", "", "cd"}},
      {"no width: one line per paragraph", "Hy\u00ADphen words\nx", 0, {"Hyphen words", "x"}},
      {"long word alone, next word on a new line", "a Extraordinarily b", 10, {"a", "Extraordinarily", "b"}},
      {"consecutive spaces are empty words", "a  b", 100, {"a  b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wrapSpacedText(face, c.text, none, c.width, s), c.want);
  }

  // A word broken at its last fitting soft hyphen gets a "-".
  const std::string word = "Ex\u00ADtra\u00ADor\u00ADdi\u00ADnar\u00ADy";
  // Just wide enough for "Extraor-", with the hyphen and the spacing after it counted; the 0.01 mm
  // absorbs rounding. The next candidate, "Extraordi-", no longer fits.
  const double w = spacedRunWidth(face, "Extraor-", none, s) + 0.01;
  const auto lines = wrapSpacedText(face, word, none, w, s);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Extraor-");
  std::string rest;
  for (size_t i = 1; i < lines.size(); ++i) rest += lines[i];
  EXPECT_EQ(rest.find(kSoftHyphen), std::string::npos);
  // The remainder may be broken again and gain further hyphens, so just its start is fixed.
  EXPECT_TRUE(rest.starts_with("di"));
}

// The wrapping rule written plainly, measuring every candidate line whole.
std::vector<std::string> referenceWrap(const canvas::FaceRef& face, const std::string& text, double w, double s) {
  const auto width = [&](const std::string& t) { return spacedRunWidth(face, t, nullptr, s); };
  const auto split = [](const std::string& t, char sep) {
    // Starts with one empty piece and keeps empty ones: "a  b" gives "a", "" and "b", and an empty
    // paragraph still gives one word and thus one line.
    std::vector<std::string> out{""};
    for (char c : t) {
      if (c == sep) {
        out.emplace_back();
      } else {
        out.back() += c;
      }
    }
    return out;
  };
  std::vector<std::string> lines;
  for (const std::string& para : split(text, '\n')) {
    std::string current;
    for (std::string word : split(para, ' ')) {
      std::string prefix = current.empty() ? "" : current + " ";
      // Each pass shortens the word, clears the prefix or leaves the loop, so it ends even at
      // widths where nothing fits.
      while (width(prefix + removeSoftHyphens(word)) > w) {
        size_t chosen = std::string::npos;
        // Goes on after a candidate that is too wide, so `chosen` ends as the last soft hyphen
        // that fits. The "-" is measured too, because it will be drawn.
        for (size_t at = word.find(kSoftHyphen); at != std::string::npos; at = word.find(kSoftHyphen, at + 2)) {
          if (width(prefix + removeSoftHyphens(word.substr(0, at)) + "-") <= w) chosen = at;
        }
        // Already on a line of its own with no usable break: the word is kept whole and overflows.
        if (chosen == std::string::npos && prefix.empty()) break;
        if (chosen == std::string::npos) {
          // The finished line is stored and the same word tried again on an empty one. `current`
          // may stay stale here, since it is overwritten after the loop.
          lines.push_back(current);
          prefix.clear();
          continue;
        }
        lines.push_back(prefix + removeSoftHyphens(word.substr(0, chosen)) + "-");
        word = word.substr(chosen + 2);
        prefix.clear();
      }
      current = prefix + removeSoftHyphens(word);
    }
    lines.push_back(current);
  }
  return lines;
}

TEST(SpacedTextTest, WrappingAgreesWithThePlainRule) {
  const canvas::FaceRef face = dejaVu(9);
  // Combines the awkward inputs: a double space, an empty paragraph, a very long word, and soft
  // hyphens both from the hyphenator and written by hand.
  const std::string text = hyphenation::Text(
      "Typographical  conventions considerably influence readability;\n\nhyphenation distributes "
      "whitespace uniformly Incomprehensibilities across justified paragraphs. a b c Ex\u00ADtra", "en");
  // Zero never reaches this code through an element, which takes the box path then, but the
  // wrapping function must still handle it. The negative value draws characters closer together
  // than their advances.
  for (double s : {0.0, ptToMm(1.5), ptToMm(-0.8)}) {
    // 21 widths from 4 to 78 mm, from narrower than most of the words to wide enough for several
    // on a line.
    for (double w = 4; w < 80; w += 3.7) {
      SCOPED_TRACE(std::to_string(s) + " / " + std::to_string(w));
      EXPECT_EQ(wrapSpacedText(face, text, nullptr, w, s), referenceWrap(face, text, w, s));
    }
  }
}

TEST(SpacedTextTest, ElementPathAlignmentAndOverflow) {
  Fixture f;
  models::Element e = textElement("Spaced words Incomprehensibilities here and more words to run on below", 30, 5);
  e.Style.LetterSpace = 2;
  // Without soft hyphens the long word cannot be broken, which the check for it standing alone
  // relies on.
  e.Style.Hyphenation = "none";
  e.Style.FontSize = 10;
  const canvas::FaceRef face = dejaVu(10);
  const double s = ptToMm(2);
  for (const char* align : {"justify", "left", "right", "center"}) {
    SCOPED_TRACE(align);
    e.Style.Alignment = align;
    auto got = textElementLines(f.r, e, nullptr);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->path, "spaced");
    ASSERT_GT(got->lines.size(), 3u);
    // Lines run on below the 5 mm box.
    EXPECT_LT(got->lines.back().baseline, 0);
    bool alone = false;
    for (const DrawnTextLine& l : got->lines) {
      // This width includes the spacing after the last character, so a right-aligned line's last
      // advance ends about 0.71 mm short of the box's edge. A line wider than 30 mm gets a
      // negative x when right-aligned or centred.
      const double width = spacedRunWidth(face, l.text, nullptr, s);
      // Holds for "justify" as well, which this path sets flush left.
      EXPECT_FALSE(l.justify);
      if (l.text == "Incomprehensibilities") alone = true;
      if (std::string(align) == "right") {
        EXPECT_NEAR(l.x, 30 - width, 1e-9);
      } else if (std::string(align) == "center") {
        EXPECT_NEAR(l.x, (30 - width) / 2, 1e-9);
      } else {
        EXPECT_EQ(l.x, 0);
      }
    }
    EXPECT_TRUE(alone);
  }
  // Any spacing but exactly 0 takes the spaced path.
  e.Style.LetterSpace = 1e-12;
  auto got = textElementLines(f.r, e, nullptr);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->path, "spaced");
}

TEST(SpacedTextTest, DrawsEachCharacterAndTheShadowFirst) {
  Fixture f;
  models::Element e = textElement("a b", 30, 10);
  e.Style.LetterSpace = 2;
  e.Style.Shadow = true;
  canvas::Canvas c(100, 100);
  canvas::Context ctx(c);
  ASSERT_TRUE(f.r.renderText(ctx, e, nullptr));
  const auto layers = textLayers(c);
  // Two characters (the space is only advanced over), shadow pair first.
  ASSERT_EQ(layers.size(), 4u);
  EXPECT_EQ(layers[0]->text->Content, "a");
  EXPECT_EQ(layers[1]->text->Content, "b");
  // The element sets neither shadow colour nor offset, so this alpha of 90 and the shift of 1 mm
  // below are the defaults.
  EXPECT_EQ(layers[0]->text->lines[0].spans[0].Face->Fill.Color, (canvas::RGBA{0, 0, 0, 90}));
  EXPECT_NEAR(layers[0]->m[0][2] - layers[2]->m[0][2], 1, 1e-12);
  EXPECT_NEAR(layers[0]->m[1][2] - layers[2]->m[1][2], -1, 1e-12);
  const canvas::FaceRef face = dejaVu(12);
  // From "a" to "b" the pen passes two characters, "a" and the undrawn space, and each adds its
  // advance plus one spacing.
  EXPECT_NEAR(layers[3]->m[0][2] - layers[2]->m[0][2], face->TextWidth("a") + face->TextWidth(" ") + 2 * ptToMm(2),
              1e-9);
}

TEST(SpacedTextTest, FallbackFaceForMissingCharacters) {
  const canvas::FaceRef face = dejaVu(10);
  Fixture f;
  // The language decides which family defaultFont returns, so it has to be set before the call.
  f.r.language = "ja";
  auto jp = f.r.defaultFont();
  ASSERT_TRUE(jp) << jp.error().Message();
  const canvas::FaceRef fallback = std::make_shared<const canvas::FontFace>((*jp)->Face(10));
  // The four cases cover the choice: the face has the character, only the fallback has it, no
  // fallback is given, and neither has it. The main face wins in all but the second.
  EXPECT_EQ(spacedGlyphFace(face, fallback, U'a'), face);
  EXPECT_EQ(spacedGlyphFace(face, fallback, U'\u65E5'), fallback);
  EXPECT_EQ(spacedGlyphFace(face, nullptr, U'\u65E5'), face);
  EXPECT_EQ(spacedGlyphFace(face, fallback, U'\U0010FFFD'), face) << "neither has it";

  // Through the element: the Japanese characters are drawn in the default
  // family of a "ja" template.
  models::Element e = textElement("a\u65E5", 30, 10);
  // Any spacing other than 0 sends the element down the path that looks up the fallback family and
  // draws each character as its own layer.
  e.Style.LetterSpace = 1;
  canvas::Canvas c(100, 100);
  canvas::Context ctx(c);
  ASSERT_TRUE(f.r.renderText(ctx, e, nullptr));
  const auto layers = textLayers(c);
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0]->text->lines[0].spans[0].Face->Font->Name(), "DejaVu Sans");
  EXPECT_EQ(layers[1]->text->lines[0].spans[0].Face->Font->Name(), (*jp)->Name());
}

TEST(TextElementTest, JapaneseDefaultFamily) {
  Fixture f;
  f.r.language = "ja";
  models::Element e = textElement("\u65E5\u672C\u8A9E");
  // With no family named, the renderer has to choose one itself, and the "ja" language leads it to
  // the Japanese default.
  e.Style.FontFamily = "";
  canvas::Canvas c(100, 100);
  canvas::Context ctx(c);
  auto st = f.r.renderText(ctx, e, nullptr);
  ASSERT_TRUE(st) << st.error().Message();
  const auto layers = textLayers(c);
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0]->text->lines[0].spans[0].Face->Font->Name(), "Noto Sans JP");
}

}  // namespace
}  // namespace folivant::pdf
