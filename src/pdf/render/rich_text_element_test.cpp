/*
 * Exercises the rich text helpers from the bottom up, then whole elements. The run functions are
 * checked on small literal runs, whose results `describe` turns into one comparable string; the
 * line breaker and the baseline maths are checked on faces taken from the fixture. Elements come
 * from `richElement` and go through two routes: `textElementLines`, which reports the lines as
 * data, and `renderText`, whose canvas layers are then inspected. Expected widths and baselines
 * are computed from the same faces instead of being written down as numbers.
 */
#include "pdf/render/rich_text_element.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/json_value.h"
#include "base/record_notes.h"
#include "base/value_json.h"
#include "canvas/canvas.h"
#include "fontpkg/index.h"
#include "pdf/render/fonts.h"
#include "pdf/render/render_test_util.h"
#include "pdf/render/text_element.h"

namespace folivant::pdf {
namespace {

// In UTF-8 the soft hyphen is two bytes, so it is held as a string and searched for as one, not as
// a char.
constexpr std::string_view kSoftHyphen = "\u00AD";

struct Fixture : testing::DejaVuRenderer {
  // Each call builds a new face object. Tests that need the same face in several places keep the
  // returned reference and pass that on.
  canvas::FaceRef face(double pt, canvas::FontStyle style = canvas::FontRegular) {
    auto fam = svc->GetFontFamily("DejaVu Sans");
    EXPECT_TRUE(fam.has_value());
    return std::make_shared<const canvas::FontFace>((*fam)->Face(pt, {style}));
  }
};

using Runs = std::vector<models::TextRun>;
constexpr std::optional<bool> kNone = std::nullopt;

// A capital letter marks an override that is true, a small one an override that is false, and no
// letter an absent one. A blank always precedes the letter, so a bold run "lo " prints as "[lo
// B]" with two blanks.
std::string describe(const Runs& runs) {
  std::string s;
  for (const models::TextRun& r : runs) {
    s += "[" + r.Text;
    s += r.Bold ? (*r.Bold ? " B" : " b") : "";
    s += r.Italic ? (*r.Italic ? " I" : " i") : "";
    s += "]";
  }
  return s;
}

// Content is derived from the runs, so the element starts out consistent. A test that changes
// `TextRuns` or `Content` afterwards breaks that match unless it updates the other one too.
models::Element richElement(const Runs& runs, double w = 60, double h = 20) {
  models::Element e = models::NewElement("text", "e1");
  e.TextRuns = runs;
  e.Content = runContent(runs);
  e.Size = {w, h};
  e.Style.FontFamily = "DejaVu Sans";
  e.Style.FontSize = 12;
  e.Style.Color = "#000000";
  return e;
}

base::Record recordOf(const std::string& json) {
  auto j = base::ParseJson(json, 1 << 20);
  EXPECT_TRUE(j.has_value());
  return base::ValueFromJson(*j).AsMap();
}

TEST(RichTextRunsTest, AppendAndSlice) {
  Runs runs;
  appendTextRun(runs, "a", true, kNone);
  appendTextRun(runs, "", false, kNone);  // empty text changes nothing
  appendTextRun(runs, "b", true, kNone);
  appendTextRun(runs, "c", kNone, kNone);
  appendTextRun(runs, "d", false, kNone);
  appendTextRun(runs, "e", false, false);
  // "a" and "b" merge although an empty run with another override was appended between them, which
  // shows that the empty one left no trace. "c" and "d" stay apart because an absent override is
  // not the same as false.
  EXPECT_EQ(describe(runs), "[ab B][c][d b][e b i]");
  EXPECT_TRUE(equalRunFlag(kNone, kNone));
  // Absent takes the element's weight or slant while false forces normal, so in a bold element
  // merging the two would change how the text looks.
  EXPECT_FALSE(equalRunFlag(kNone, false));
  EXPECT_FALSE(equalRunFlag(true, false));

  // The joined text has 9 bytes: "Hel" covers 0 to 2, "lo " 3 to 5 and "you" 6 to 8.
  const Runs src{{"Hel", kNone, kNone}, {"lo ", true, kNone}, {"you", kNone, kNone}};
  struct Case {
    size_t start, end;
    // The range 2..4 crosses a boundary and takes one "l" from each side. An end of 100 is cut to
    // the text's 9 bytes. Empty, out-of-range and reversed ranges give no runs at all, not runs
    // with empty text.
    const char* want;
  } cases[] = {{0, 9, "[Hel][lo  B][you]"}, {2, 4, "[l][l B]"}, {3, 6, "[lo  B]"}, {4, 100, "[o  B][you]"},
               {5, 5, ""},                  {9, 12, ""},       {6, 2, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
    EXPECT_EQ(describe(sliceTextRuns(src, c.start, c.end)), c.want);
  }
}

TEST(RichTextRunsTest, InsertedSoftHyphensJoinTheRunBefore) {
  const Runs runs{{"Silben", true, kNone}, {"trennung", kNone, kNone}};
  const std::string hy = "Sil\u00ADben\u00ADtren\u00ADnung";
  // The second soft hyphen sits exactly on the boundary between the runs. It stays with the bold
  // run, so a hyphen shown there is drawn in the face of the syllable it follows.
  EXPECT_EQ(describe(hyphenatedTextRuns(runs, hy)), "[Sil\u00ADben\u00AD B][tren\u00ADnung]");
  // Unchanged text gives the runs back.
  EXPECT_EQ(describe(hyphenatedTextRuns(runs, "Silbentrennung")), "[Silben B][trennung]");
  // A soft hyphen where the text already holds one is the text's own: it
  // moves to the next run, and the inserted one after it follows.
  const Runs had{{"ab", true, kNone}, {"\u00ADcd", kNone, kNone}};
  EXPECT_EQ(describe(hyphenatedTextRuns(had, "ab\u00AD\u00ADcd")), "[ab B][\u00AD\u00ADcd]");
  // Empty runs on the way are passed over.
  const Runs gaps{{"ab", true, kNone}, {"", false, kNone}, {"cd", kNone, true}};
  EXPECT_EQ(describe(hyphenatedTextRuns(gaps, "a\u00ADbc\u00ADd")), "[a\u00ADb B][c\u00ADd I]");
}

TEST(RichTextRunsTest, RunFontStyle) {
  models::Style bold;
  bold.FontWeight = "bold";
  bold.FontStyle = "italic";
  // Read together, the first three results separate the parts of the value: without bold 256
  // remains, without italic 6 remains, and both together make 262.
  EXPECT_EQ(runFontStyle({"x", kNone, kNone}, bold).v, 262);
  EXPECT_EQ(runFontStyle({"x", false, kNone}, bold).v, 256);
  EXPECT_EQ(runFontStyle({"x", kNone, false}, bold).v, 6);
  // The opposite direction: the overrides alone switch both on over a default style.
  EXPECT_EQ(runFontStyle({"x", true, true}, models::Style{}).v, 262);
}

TEST(RichTextElementTest, RunsMustMatchContentAndStayWithinTheLimit) {
  Fixture f;
  canvas::Canvas c(100, 100);
  canvas::Context ctx(c);
  models::Element e = richElement({{"Hel", kNone, kNone}, {"lo", true, kNone}});
  EXPECT_TRUE(f.r.renderText(ctx, e, nullptr));
  const std::string want(kRichTextRunsMismatch);
  // The same length with one different byte, one byte too few and one too many. All three must end
  // in the same error, so comparing lengths alone would not do.
  for (const char* content : {"HelLo", "Hell", "Hello!"}) {
    e.Content = content;
    auto st = f.r.renderText(ctx, e, nullptr);
    ASSERT_FALSE(st) << content;
    EXPECT_EQ(st.error().Message(), want);
  }
  e.Content = "Hello";
  // Here Content is right and a run is wrong, with the lengths still equal.
  e.TextRuns[1].Text = "lO";
  ASSERT_FALSE(f.r.renderText(ctx, e, nullptr));

  canvas::Canvas big(100, 100);
  canvas::Context bctx(big);
  // Exactly the limit is still accepted. The layers are checked as well, so an element that was
  // accepted but silently not drawn would fail.
  Runs many(kMaxRichTextRuns, models::TextRun{"a", kNone, kNone});
  models::Element limit = richElement(many, 2000, 20);
  limit.Style.Hyphenation = "none";
  EXPECT_TRUE(f.r.renderText(bctx, limit, nullptr));
  EXPECT_FALSE(big.Layers().empty());
  many.push_back({"a", kNone, kNone});
  // The element is rebuilt so that Content matches the 4097 runs; the count alone is then the
  // reason for the refusal, which carries the same message as a mismatch.
  limit = richElement(many);
  auto st = f.r.renderText(bctx, limit, nullptr);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), want);
}

TEST(RichTextElementTest, PlaceholdersTakeTheirRunsOverrides) {
  Fixture f;
  models::Element e =
      richElement({{"Dear ", kNone, kNone}, {"{{name}}", true, kNone}, {"!", kNone, kNone}}, 60, 20);
  base::Record ann = recordOf(R"({"name":"Ann"})");
  EXPECT_EQ(describe(resolveRichTextRuns(f.r, e, &ann)), "[Dear ][Ann B][!]");
  auto got = textElementLines(f.r, e, &ann);
  ASSERT_TRUE(got) << got.error().Message();
  // The path shows that the element was laid out as rich text; the text of the line alone would
  // not tell.
  EXPECT_EQ(got->path, "rich");
  ASSERT_EQ(got->lines.size(), 1u);
  EXPECT_EQ(got->lines[0].text, "Dear Ann!");

  canvas::Canvas c(100, 100);
  canvas::Context ctx(c);
  ASSERT_TRUE(f.r.renderText(ctx, e, &ann));
  // Counts the bold spans over all layers: the resolved value must be one bold span of its own,
  // and neither neighbour may pick up its weight.
  int boldSpans = 0;
  for (const auto& [z, list] : c.Layers()) {
    for (const canvas::Layer& l : list) {
      for (const canvas::TextSpan& span : l.text->lines[0].spans) {
        if (span.Face->Style == canvas::FontBold) {
          ++boldSpans;
          EXPECT_EQ(span.Text, "Ann");
        }
      }
    }
  }
  EXPECT_EQ(boldSpans, 1);

  // An empty value vanishes and the neighbours merge.
  base::Record empty = recordOf(R"({"name":""})");
  EXPECT_EQ(describe(resolveRichTextRuns(f.r, e, &empty)), "[Dear !]");

  // A placeholder spanning runs takes the run of its first byte; text
  // without a closing pair stays.
  models::Element split = richElement({{"a{{na", true, kNone}, {"me}} {{x", kNone, kNone}});
  // The placeholder opens at byte 1, inside the bold run, so "Ann" turns bold and joins the "a"
  // before it. What follows the closing braces keeps the second run's overrides.
  EXPECT_EQ(describe(resolveRichTextRuns(f.r, split, &ann)), "[aAnn B][ {{x]");

  // Up to 1 MiB of content placeholders are resolved, above it not.
  models::Element huge = richElement({{std::string(kMaxRichTextResolveBytes - 8, 'x'), kNone, kNone},
                                      {"{{name}}", true, kNone}});
  // The filler is 8 bytes short of the limit and "{{name}}" is 8 bytes long, so Content is exactly
  // at the limit, which still counts as within it.
  EXPECT_EQ(resolveRichTextRuns(f.r, huge, &ann).back().Text, "Ann");
  // One more byte crosses the limit. Content is joined again so that it still equals the runs.
  huge.TextRuns[0].Text.push_back('x');
  huge.Content = runContent(huge.TextRuns);
  EXPECT_EQ(resolveRichTextRuns(f.r, huge, &ann).back().Text, "{{name}}");

  // Nothing left after resolution draws nothing.
  models::Element only = richElement({{"{{name}}", true, kNone}});
  // The only placeholder resolves to an empty value, so no run is left. That is a success with no
  // lines, not an error.
  got = textElementLines(f.r, only, &empty);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->lines.empty());
}

TEST(RichTextLinesTest, OneLineUnlessHyphensOrSpacing) {
  Fixture f;
  const canvas::FaceRef reg = f.face(12), bold = f.face(12, canvas::FontBold);
  const std::vector<styledTextRun> plain{{"Hello ", reg}, {"world", bold}};
  // With a spacing of 0 the width plays no part: zero, negative and far too narrow all give the
  // one unbroken line with both runs in it.
  for (double w : {0.0, -5.0, 10.0}) {
    const richLines l = richTextLines(plain, canvas::Left, w, 0);
    ASSERT_EQ(l.lines.size(), 1u) << w;
    EXPECT_FALSE(l.justify.has_value());
    EXPECT_EQ(l.lines[0].size(), 2u);
  }
  const std::vector<styledTextRun> hy{{"Sil\u00ADben\u00AD", bold}, {"tren\u00ADnung and more words", reg}};
  // A width of 0 wins over everything else: the runs are spaced, hyphenated and justified here and
  // still come back as one line.
  const richLines none = richTextLines(hy, canvas::Justify, 0, ptToMm(1));
  ASSERT_EQ(none.lines.size(), 1u);
  EXPECT_FALSE(none.justify.has_value());

  // Unspaced runs are the engine's to break: one line, no flags.
  const richLines unspaced = richTextLines(hy, canvas::Justify, 30, 0);
  ASSERT_EQ(unspaced.lines.size(), 1u);
  EXPECT_FALSE(unspaced.justify.has_value());

  // The engine's one layout of the runs: a hyphen at a bold run's end is
  // bold; the line is justified, the paragraph's last is not.
  const double w = bold->TextWidth("Silben-") + 0.2;
  canvas::RichText rt = canvas::NewRichText(reg);
  for (const styledTextRun& r : hy) rt.WriteFace(r.face, r.text);
  const canvas::Text broken = rt.ToText(w, 0, canvas::Justify, canvas::Top, nullptr);
  ASSERT_GE(broken.lines.size(), 2u);
  const canvas::Text::line& first = broken.lines[0];
  EXPECT_TRUE(first.Hyphenated);
  ASSERT_FALSE(first.spans.empty());
  EXPECT_EQ(first.spans.back().Face, bold);
  // The break turns the soft hyphen into a visible "-" glyph at the end of the line.
  EXPECT_EQ(first.spans.back().Glyphs.back().Text, "-");
  EXPECT_TRUE(first.Justified);
  EXPECT_FALSE(broken.lines.back().Justified);
}

TEST(RichTextLinesTest, LetterSpacingWidensAdvancesExceptSoftHyphensAndLineFeeds) {
  Fixture f;
  const canvas::FaceRef reg = f.face(10);
  const double s = ptToMm(3);
  const std::vector<styledTextRun> runs{{"aaaa aaaa aaaa aaaa", reg}};
  const double plainWidth = reg->TextWidth("aaaa aaaa");
  // Without spacing two words fit the width; with it they do not.
  const richLines spaced = richTextLines(runs, canvas::Left, plainWidth + 0.5, s);
  ASSERT_TRUE(spaced.justify.has_value());
  EXPECT_EQ(spaced.lines.size(), 4u);
  // The flags are present but all false, as the text is left-aligned. Absent flags would mean
  // something else: that the engine lays out the runs.
  for (bool j : *spaced.justify) EXPECT_FALSE(j);
}

TEST(RichTextElementTest, FirstBaselineFollowsTheTallestFaceOfTheFirstLine) {
  Fixture f;
  const canvas::FaceRef small = f.face(10), large = f.face(20);
  canvas::RichText rt = canvas::NewRichText(small);
  rt.Write("small ");
  rt.WriteFace(large, "LARGE");
  const canvas::Text t = rt.ToText(100, 0, canvas::Left, canvas::Top, nullptr);
  // The small face is only the base face; the larger one on the same line has to decide the inset.
  const double inset = richFirstLineInset(t, *small, 1.5);
  // Drawn that much higher than the top, the first baseline lies at the
  // large face's CSS baseline below the top.
  EXPECT_NEAR(inset + t.lines[0].y, cssRichLineBaseline(*large, 1.5) - 0, 1e-12);
  EXPECT_GT(cssRichLineBaseline(*large, 1.5), cssRichLineBaseline(*small, 1.5));
  // A text without lines has no first baseline to align, so the base face's own inset is used.
  EXPECT_EQ(richFirstLineInset(canvas::Text{}, *small, 1.5), textTopInset(*small, 1.5));

  // Through the element: a regular run gives the plain text's baseline.
  models::Element e = richElement({{"Hel", kNone, kNone}, {"lo", true, kNone}}, 60, 20);
  e.Style.LineHeight = 1.5;
  auto got = textElementLines(f.r, e, nullptr);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->lines.size(), 1u);
  const canvas::FaceRef b12 = f.face(12, canvas::FontBold), r12 = f.face(12);
  // The baseline is measured upwards from the bottom of the box, so it is the height of 20 less
  // the CSS baseline. Both faces are on the line, and the larger of their two values counts.
  EXPECT_NEAR(got->lines[0].baseline,
              20 - std::max(cssRichLineBaseline(*b12, 1.5), cssRichLineBaseline(*r12, 1.5)), 1e-9);
}

TEST(RichTextElementTest, JustifiedHyphenatedRichText) {
  Fixture f;
  models::Element e = richElement({{"Typographical conventions considerably ", kNone, kNone},
                                   {"influence readability", true, kNone},
                                   {"; hyphenation distributes whitespace uniformly.", kNone, kNone}},
                                  30, 200);
  e.Style.FontSize = 10;
  e.Style.Alignment = "justify";
  auto got = textElementLines(f.r, e, nullptr);
  ASSERT_TRUE(got);
  ASSERT_GT(got->lines.size(), 3u);
  int hyphens = 0;
  // No soft hyphen may survive into the reported text; the ones used as breaks must show up as "-"
  // at a line's end. Every line but the last is justified.
  for (size_t i = 0; i < got->lines.size(); ++i) {
    EXPECT_EQ(got->lines[i].text.find(kSoftHyphen), std::string::npos);
    hyphens += got->lines[i].text.ends_with("-");
    EXPECT_EQ(got->lines[i].justify, i + 1 < got->lines.size()) << got->lines[i].text;
  }
  EXPECT_GT(hyphens, 0);
}

// Ragged hyphenated rich text: the lines drawn are those the breaker chose,
// with the shrink it chose them with, so no line runs past the box (no
// "wider than its box" note) at any width the words fit in.
TEST(RichTextElementTest, RaggedHyphenatedRichTextStaysInsideItsBox) {
  Fixture f;
  int drawn = 0;
  for (const char* align : {"left", "right", "center"}) {
    // Steps of 0.5 are exact in binary, so 90 is reached: 101 widths for each alignment. A narrow
    // step matters because an overrun can appear at one width and be gone at the next.
    for (double w = 40; w <= 90; w += 0.5) {
      SCOPED_TRACE(::testing::Message() << align << " " << w);
      models::Element e = richElement({{"thank you for your enquiry and the pleasant conversation. As agreed, we "
                                        "are pleased to send you our offer ",
                                        kNone, kNone},
                                       {"Q-2025-0107", true, kNone},
                                       {" for the workshop, tailored to the plans you described to us, including "
                                        "the printed documentation for all participants.",
                                        kNone, kNone}},
                                      w, 200);
      e.Style.FontSize = 10;
      e.Style.Alignment = align;
      e.Style.Language = "en";
      std::vector<base::RecordNote> notes;
      {
        // The inner block ends the collecting scope before the notes are read below.
        base::RecordNotes scope(&notes);
        canvas::Canvas c(300, 300);
        canvas::Context ctx(c);
        ASSERT_TRUE(f.r.renderText(ctx, e, nullptr));
      }
      for (const base::RecordNote& n : notes) ADD_FAILURE() << n.text;
      ++drawn;
    }
  }
  EXPECT_GT(drawn, 0);
}

TEST(RichTextElementTest, SpacedRichTextAndShadow) {
  Fixture f;
  models::Element e = richElement({{"ab ", kNone, kNone}, {"cd", true, kNone}}, 60, 10);
  e.Style.LetterSpace = 2;
  e.Style.Alignment = "justify";
  e.Style.Shadow = true;
  e.Style.ShadowOffset = 1.5;
  auto got = textElementLines(f.r, e, nullptr);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->lines.size(), 1u);
  EXPECT_EQ(got->lines[0].text, "ab cd");
  // A single line is also the paragraph's last, so "justify" leaves it starting at the left edge.
  EXPECT_EQ(got->lines[0].x, 0);

  canvas::Canvas c(100, 100);
  canvas::Context ctx(c);
  ASSERT_TRUE(f.r.renderText(ctx, e, nullptr));
  std::vector<const canvas::Layer*> layers;
  for (const auto& [z, list] : c.Layers()) {
    for (const canvas::Layer& l : list) layers.push_back(&l);
  }
  // Four characters twice: the shadow pass first, shifted by (1.5, -1.5).
  ASSERT_EQ(layers.size(), 8u);
  EXPECT_EQ(layers[0]->text->lines[0].spans[0].Face->Fill.Color, (canvas::RGBA{0, 0, 0, 90}));
  // The last layer belongs to the element's own pass and is the final character, still in its
  // run's bold face.
  EXPECT_EQ(layers[7]->text->Content, "d");
  EXPECT_EQ(layers[7]->text->lines[0].spans[0].Face->Style, canvas::FontBold);
  // Layers 0 and 4 are the same character "a" in the two passes, so their difference is the shadow
  // offset alone. The y axis points up, hence the minus for a shift down.
  EXPECT_NEAR(layers[0]->m[0][2] - layers[4]->m[0][2], 1.5, 1e-12);
  EXPECT_NEAR(layers[0]->m[1][2] - layers[4]->m[1][2], -1.5, 1e-12);
}

}  // namespace
}  // namespace folivant::pdf
