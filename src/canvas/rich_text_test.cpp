#include "canvas/rich_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "base/bytes.h"
#include "base/files.h"
#include "canvas/knuth_linebreaker.h"
#include "canvas/text/glyphs_to_items.h"
#include "canvas/text_box_json.h"
#include "canvas/text_memo.h"
#include "platform/font/text_test_fonts.h"
#include "base/test_paths.h"

namespace folivant::canvas {
namespace {

namespace tf = platform::font::testing;

// The layout's own test fonts (scripts/make_layout_fonts.py), made into the
// build tree once per version of the script: written into a temporary
// folder and renamed into place, so processes running at once never see a
// half-made set.
std::string layoutFont(const std::string& name) {
  static const std::string dir = [] {
    namespace fs = std::filesystem;
    const std::string script = folivant::base::test_paths::SourceDir() + "/scripts/make_layout_fonts.py";
    auto text = base::ReadFile(script);
    if (!text) return std::string();
    const fs::path target =
        fs::path(folivant::base::test_paths::BinaryDir()) / "testfonts" / ("layout-" + base::Sha256Hex(*text).substr(0, 12));
    std::error_code ec;
    if (fs::is_directory(target, ec)) return target.string();
    fs::create_directories(target.parent_path(), ec);
    const fs::path tmp = target.parent_path() / ("layout.tmp." + std::to_string(::getpid()));
    fs::remove_all(tmp, ec);
    const std::string cmd = "/usr/bin/python3 '" + script + "' '" + tmp.string() + "'";
    if (std::system(cmd.c_str()) != 0) return std::string();
    fs::rename(tmp, target, ec);  // another process may have won: use its folder
    fs::remove_all(tmp, ec);
    return target.string();
  }();
  return dir + "/" + name;
}

FaceRef faceOf(const std::string& file, double pt) {
  auto fam = NewFontFamily("f");
  EXPECT_TRUE(fam->LoadFontFile(file, FontRegular).has_value());
  return std::make_shared<const FontFace>(fam->Face(pt));
}

const FaceRef& dv() {
  static const FaceRef f = faceOf(tf::kDejaVuSans, 12);
  return f;
}

std::string lineText(const Text::line& l) {
  std::string s;
  for (const TextSpan& sp : l.spans) s += sp.Text;
  return s;
}

double lineEnd(const Text::line& l) {
  double e = -1e300;
  for (const TextSpan& sp : l.spans) e = std::max(e, sp.X + sp.Width);
  return e;
}

TEST(TextAlign, Parse) {
  EXPECT_EQ(ParseTextAlign("Justify").value(), Justify);
  EXPECT_EQ(ParseTextAlign("Middle").value(), Middle);
  auto bad = ParseTextAlign("left");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "unknown alignment \"left\"");
}

TEST(RichText, FaceRanges) {
  const FaceRef a = dv();
  const FaceRef b = faceOf(tf::kDejaVuSansBold, 12);
  RichText rt = NewRichText(a);
  rt.SetFace(b);  // the first face's range is empty: dropped
  EXPECT_EQ(rt.FaceStarts(), std::vector<int>{0});
  EXPECT_EQ(rt.Faces().back(), b);
  rt.SetFace(a);
  rt.Write("αβ");
  rt.SetFace(a);  // already current: nothing
  rt.WriteFace(b, "x");
  EXPECT_EQ(rt.FaceStarts(), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(rt.Faces().size(), 3u);
  EXPECT_EQ(rt.Faces()[1], b);
  rt.Reset();
  EXPECT_EQ(rt.String(), "");
  EXPECT_EQ(rt.FaceStarts(), std::vector<int>{0});
  EXPECT_EQ(rt.Faces().size(), 1u);
}

TEST(RichText, EmptyText) {
  for (double h : {0.0, 5.0, -7.0}) {
    SCOPED_TRACE(h);
    RichText rt = NewRichText(dv());
    LayoutOptions opts;
    const Text t = rt.ToText(50, h, Left, Top, &opts);
    EXPECT_TRUE(t.Empty());
    EXPECT_EQ(t.Lines(), 0);
    EXPECT_EQ(t.Width, 0);
    EXPECT_EQ(t.Height, std::min(h, 0.0));
    EXPECT_FALSE(t.OverflowsY);
    // The default breaker is written into the caller's record.
    ASSERT_TRUE(opts.Linebreaker);
    EXPECT_NE(dynamic_cast<const KnuthLinebreaker*>(opts.Linebreaker.get()), nullptr);
  }
}

TEST(RichText, ZeroWidthBreaksOnlyAtHardBreaks) {
  struct row {
    TextAlign a;
    double want;  // where each line's middle or end lies
  };
  for (const row& r : {row{Right, 0}, row{Center, 0}}) {
    const Text t = NewTextBox(dv(), "Hello there world\r\nb\nccc dd", 0, 0, r.a, Top, nullptr);
    ASSERT_EQ(t.Lines(), 3);
    EXPECT_TRUE(t.OverflowsX);
    for (const Text::line& l : t.lines) {
      const double start = l.spans.front().X, end = lineEnd(l);
      EXPECT_NEAR(r.a == Right ? end : (start + end) / 2, r.want, 1e-9);
    }
  }
  const Text t = NewTextBox(dv(), "a\r\nb", 0, 0, Left, Top, nullptr);
  ASSERT_EQ(t.Lines(), 2);
  EXPECT_EQ(lineText(t.lines[0]), "a\r\n");
}

TEST(RichText, JustifiedLinesReachTheWidth) {
  const std::string text =
      "Knuth and Plass set every line of a paragraph at once, choosing breaks that keep the spaces even across "
      "all the lines of the text.";
  const double width = 70;
  const Text t = NewTextBox(dv(), text, width, 0, Justify, Top, nullptr);
  ASSERT_GE(t.Lines(), 3);
  for (int i = 0; i + 1 < t.Lines(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(lineEnd(t.lines[i]), width, 1e-9);
  }
  EXPECT_LT(lineEnd(t.lines.back()), width);
  std::string joined;
  for (const Text::line& l : t.lines) joined += lineText(l);
  EXPECT_EQ(joined, text);
}

TEST(RichText, NegativeWidthStartsLinesThere) {
  const Text t = NewTextBox(dv(), "ab cd ef", -50, 0, Left, Top, nullptr);
  ASSERT_GE(t.Lines(), 1);
  for (const Text::line& l : t.lines) EXPECT_EQ(l.spans.front().X, -50);
}

TEST(RichText, SoftHyphenAtALineEnd) {
  const std::string word = "extra\u00ADordinary";
  const double hyphen = dv()->Font->GlyphAdvance(dv()->Font->GlyphIndex(U'-')) * dv()->MmPerEm;
  const double narrow = dv()->TextWidth("ordinary") + 0.5;
  const Text t = NewTextBox(dv(), word, narrow, 0, Left, Top, nullptr);
  ASSERT_EQ(t.Lines(), 2);
  const TextSpan& end = t.lines[0].spans.back();
  EXPECT_EQ(end.Glyphs.back().ID, dv()->Font->GlyphIndex(U'-'));
  EXPECT_EQ(end.Glyphs.back().Text, "-");
  EXPECT_NEAR(lineEnd(t.lines[0]), dv()->TextWidth("extra") + hyphen, 1e-9);
  EXPECT_EQ(lineText(t.lines[0]) + lineText(t.lines[1]), word);

  // Unbroken, the soft hyphen draws nothing and leaves no glyph (a PDF's
  // text is the word without it); the span's text keeps its bytes.
  const Text wide = NewTextBox(dv(), word, 100, 0, Left, Top, nullptr);
  ASSERT_EQ(wide.Lines(), 1);
  size_t glyphs = 0;
  for (const TextSpan& s : wide.lines[0].spans) glyphs += s.Glyphs.size();
  EXPECT_EQ(glyphs, 13u);  // 5 + 8
  EXPECT_EQ(lineText(wide.lines[0]), word);

  // A font without "-" gives glyph 0.
  const FaceRef nh = faceOf(layoutFont("no-hyphen.ttf"), 12);
  ASSERT_EQ(nh->Font->GlyphIndex(U'-'), 0);
  const Text t0 = NewTextBox(nh, word, narrow, 0, Left, Top, nullptr);
  ASSERT_EQ(t0.Lines(), 2);
  EXPECT_EQ(t0.lines[0].spans.back().Glyphs.back().ID, 0);
}

// The shaper forms "ff" across the soft hyphen of "of\u00ADfer": that is no
// place to break, and the word is drawn and written as "offer".
TEST(RichText, LigatureAcrossASoftHyphen) {
  const std::string word = "of\u00ADferte";
  RichText rt = NewRichText(dv());
  rt.Write(word);
  const std::vector<text::Glyph> gs = rt.ShapedGlyphs();
  std::string written;
  for (const text::Glyph& g : gs) written += g.Text;
  EXPECT_EQ(written, "offerte");
  ASSERT_EQ(gs.size(), 6u) << "o, ff, e, r, t, e";
  EXPECT_EQ(gs[1].Text, "ff");

  // No break opportunity inside the word: one box between the indent and
  // the paragraph's end.
  EXPECT_EQ(text::GlyphsToItems(gs, 0, false, 0).size(), 4u);
}

TEST(RichText, CutAndContinue) {
  const std::string text = "One.\nTwo two.\nThree.\nFour four four.\nFive.";
  RichText rt = NewRichText(dv());
  rt.Write(text);
  const double lineAdvance = dv()->Metrics().Ascent + dv()->Metrics().Descent;
  std::vector<Text> boxes;
  for (int i = 0; i < 10 && (i == 0 || !rt.String().empty()); ++i) {
    boxes.push_back(rt.ToText(60, 2 * lineAdvance + 0.1, Left, Top, nullptr));
  }
  ASSERT_EQ(boxes.size(), 3u);
  std::string joined;
  for (size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(boxes[i].OverflowsY, i + 1 < boxes.size());
    joined += boxes[i].Content;
  }
  EXPECT_EQ(joined, text);
  EXPECT_EQ(boxes[0].Content, "One.\nTwo two.\n");

  // A first line that does not fit: nothing is laid out.
  RichText small = NewRichText(dv());
  small.Write("abc");
  const Text none = small.ToText(60, 1, Left, Top, nullptr);
  EXPECT_TRUE(none.Empty());
  EXPECT_TRUE(none.OverflowsY);
  EXPECT_EQ(none.Content, "");
  EXPECT_EQ(small.String(), "abc");
  EXPECT_GT(none.Width, 0);  // the cut line still counts
  EXPECT_EQ(none.fonts.size(), 1u);
}

TEST(RichText, RightToLeftCutKeepsWholeText) {
  // The second line is cut after its glyphs were put into visual order; the
  // rest still starts at the line's first character.
  const std::string text = "שלום עולם טוב";
  RichText rt = NewRichText(dv());
  rt.Write(text);
  const double one = dv()->Metrics().Ascent + dv()->Metrics().Descent + 0.1;
  const Text t = rt.ToText(dv()->TextWidth("עולם") + 1, one, Left, Top, nullptr);
  ASSERT_TRUE(t.OverflowsY);
  ASSERT_EQ(t.Lines(), 1);
  EXPECT_EQ(t.Content, "שלום ");
  EXPECT_EQ(rt.String(), "עולם טוב");
}

TEST(RichText, ContinuationKeepsItsFaces) {
  const FaceRef bold = faceOf(tf::kDejaVuSansBold, 12);
  RichText rt = NewRichText(dv());
  rt.Write("first\n");
  rt.WriteFace(bold, "sec");
  rt.Write("ond");
  const Text t = rt.ToText(60, dv()->Metrics().Ascent + dv()->Metrics().Descent + 0.1, Left, Top, nullptr);
  EXPECT_TRUE(t.OverflowsY);
  EXPECT_EQ(rt.String(), "second");
  EXPECT_EQ(rt.FaceStarts(), (std::vector<int>{0, 3}));
  ASSERT_EQ(rt.Faces().size(), 2u);
  EXPECT_EQ(rt.Faces()[0], bold);
  EXPECT_EQ(rt.Faces()[1], dv());
}

TEST(RichText, RightToLeftRunsAreReordered) {
  const Text t = NewTextBox(dv(), "abc שלום עולם def", 200, 0, Left, Top, nullptr);
  ASSERT_EQ(t.Lines(), 1);
  const auto& spans = t.lines[0].spans;
  const TextSpan* shalom = nullptr;
  const TextSpan* olam = nullptr;
  for (const TextSpan& s : spans) {
    if (s.Text.find("שלום") != std::string::npos) shalom = &s;
    if (s.Text.find("עולם") != std::string::npos) olam = &s;
  }
  ASSERT_NE(shalom, nullptr);
  if (olam != shalom) {
    ASSERT_NE(olam, nullptr);
    EXPECT_GT(shalom->X, olam->X);
  }
  EXPECT_EQ(shalom->Level % 2, 1);
}

TEST(RichText, VerticalAlignment) {
  const FontMetrics m = dv()->Metrics();
  const double H = 40;
  const Text top = NewTextBox(dv(), "a\nb\nc", 50, H, Left, Top, nullptr);
  const Text bottom = NewTextBox(dv(), "a\nb\nc", 50, H, Left, Bottom, nullptr);
  const Text middle = NewTextBox(dv(), "a\nb\nc", 50, H, Left, Middle, nullptr);
  const Text just = NewTextBox(dv(), "a\nb\nc", 50, H, Left, Justify, nullptr);
  const double free = H - top.Height;
  ASSERT_EQ(top.Lines(), 3);
  EXPECT_NEAR(top.lines[0].y, m.Ascent, 1e-12);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(bottom.lines[i].y, top.lines[i].y + free, 1e-9);
    EXPECT_NEAR(middle.lines[i].y, top.lines[i].y + free / 2, 1e-9);
    EXPECT_NEAR(just.lines[i].y, top.lines[i].y + i * free / 2, 1e-9);
  }
  const Text single = NewTextBox(dv(), "a", 50, H, Left, Justify, nullptr);
  EXPECT_NEAR(single.lines[0].y, m.Ascent, 1e-12);
}

TEST(RichText, LineStretchAndIndent) {
  LayoutOptions opts;
  opts.LineStretch = 0.5;
  opts.Indent = 3;
  const Text t = NewTextBox(dv(), "ab\ncd", 50, 0, Left, Top, &opts);
  ASSERT_EQ(t.Lines(), 2);
  const FontMetrics m = dv()->Metrics();
  EXPECT_NEAR(t.lines[1].y - t.lines[0].y, 1.5 * (m.Ascent + m.Descent + m.LineGap), 1e-9);
  // The indent comes before the first word only.
  EXPECT_NEAR(t.lines[0].spans.front().X, 3, 1e-12);
  EXPECT_EQ(t.lines[1].spans.front().X, 0);
}

// A box laid out again is taken from the memo: it must equal a fresh layout
// in the new face (same font, another fill), with that face in every span.
TEST(NewTextBox, KeptLayoutEqualsAFreshOne) {
  auto fam = NewFontFamily("memo");
  ASSERT_TRUE(fam->LoadFontFile(tf::kDejaVuSans, FontRegular).has_value());
  const FaceRef red = std::make_shared<const FontFace>(fam->Face(10, {RGBA{255, 0, 0, 255}}));
  const FaceRef blue = std::make_shared<const FontFace>(fam->Face(10, {RGBA{0, 0, 255, 255}}));
  const struct {
    const char* text;
    double width, height;
    TextAlign h, v;
    double stretch;
  } cases[] = {
      {"Unit price", 30, 6, Left, Middle, 0},
      {"Lindenhof Büro GmbH · Lindenstraße 12 · Thank you for your order.", 40, 0, Center, Top, 0.2},
      {"Total: 19,954.11 EUR", 100, 6, Right, Top, 0},
      {"a\nb  c", 0, 0, Justify, Top, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    LayoutOptions first;
    first.LineStretch = c.stretch;
    (void)NewTextBox(red, c.text, c.width, c.height, c.h, c.v, &first);
    LayoutOptions again;
    again.LineStretch = c.stretch;
    const Text kept = NewTextBox(blue, c.text, c.width, c.height, c.h, c.v, &again);
    EXPECT_NE(again.Linebreaker, nullptr);
    LayoutOptions fresh;
    fresh.LineStretch = c.stretch;
    RichText rt = NewRichText(blue);
    rt.Write(c.text);
    const Text want = rt.ToText(c.width, c.height, c.h, c.v, &fresh);
    EXPECT_EQ(TextJson(kept), TextJson(want));
    for (const Text::line& l : kept.lines) {
      for (const TextSpan& sp : l.spans) EXPECT_EQ(sp.Face, blue);
    }
    EXPECT_EQ(kept.fonts, want.fonts);
  }
}

// Boxes laid out one after another on one thread (a cut box, other faces,
// mixed scripts) come out as a rich text of their own lays them out, and
// once the caller lets go, no face is kept alive by the layout.
TEST(NewTextBox, EachBoxAsAFreshRichTextAndNoFaceKept) {
  std::thread([] {
    auto fam = NewFontFamily("boxes");
    ASSERT_TRUE(fam->LoadFontFile(tf::kDejaVuSans, FontRegular).has_value());
    FaceRef small = std::make_shared<const FontFace>(fam->Face(9));
    FaceRef large = std::make_shared<const FontFace>(fam->Face(14, {RGBA{0, 0, 255, 255}}));
    const double oneLine = large->Metrics().Ascent + large->Metrics().Descent + 0.1;
    const struct {
      const FaceRef* face;
      const char* text;
      double width, height;
      TextAlign h, v;
    } cases[] = {
        {&large, "first line\nsecond line, cut", 60, oneLine, Left, Top},
        {&small, "Unit price", 30, 6, Right, Middle},
        {&large, "abc \u05e9\u05dc\u05d5\u05dd def \u03b1\u03b2\u03b3 12", 25, 0, Justify, Top},
        {&small, "", 30, 6, Left, Top},
        {&small, "Lindenhof B\u00fcro GmbH \u00b7 Lindenstra\u00dfe 12", 20, 0, Center, Bottom},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text);
      LayoutOptions opts;  // a breaker named: laid out, not looked up
      opts.Linebreaker = std::make_shared<KnuthLinebreaker>();
      const Text got = NewTextBox(*c.face, c.text, c.width, c.height, c.h, c.v, &opts);
      LayoutOptions fresh;
      RichText rt = NewRichText(*c.face);
      rt.Write(c.text);
      const Text want = rt.ToText(c.width, c.height, c.h, c.v, &fresh);
      EXPECT_EQ(TextJson(got), TextJson(want));
      EXPECT_EQ(got.Content, want.Content);
      EXPECT_EQ(got.OverflowsY, want.OverflowsY);
    }
    const std::weak_ptr<const FontFace> watchSmall = small, watchLarge = large;
    small.reset();
    large.reset();
    EXPECT_TRUE(watchSmall.expired());
    EXPECT_TRUE(watchLarge.expired());
  }).join();
}

TEST(NewTextLine, Lines) {
  const FontMetrics m = dv()->Metrics();
  const Text t = NewTextLine(dv(), "a\n", Left);
  ASSERT_EQ(t.Lines(), 1);
  EXPECT_NEAR(t.Height, 2 * (m.Ascent + m.Descent + m.LineGap) - m.LineGap, 1e-12);
  EXPECT_EQ(t.lines[0].y, 0);

  const Text crlf = NewTextLine(dv(), "a\r\nb\rc", Left);
  ASSERT_EQ(crlf.Lines(), 3);
  EXPECT_NEAR(crlf.lines[2].y, 2 * (m.Ascent + m.Descent + m.LineGap), 1e-12);

  const Text right = NewTextLine(dv(), "שלום 123", Right);
  ASSERT_EQ(right.Lines(), 1);
  EXPECT_NEAR(lineEnd(right.lines[0]), 0, 1e-9);
  const Text center = NewTextLine(dv(), "ab cd", Center);
  EXPECT_NEAR(center.lines[0].spans.front().X + center.Width / 2, 0, 1e-9);
}

TEST(TextSpec, ReadsAndRejects) {
  const std::string font = tf::kDejaVuSans;
  auto spec = ReadTextSpec(R"({"runs":[{"font":")" + font + R"(","size":12,"text":"ab","style":"Bold"},
                                       {"font":")" + font + R"(","size":12,"text":"cd","style":6}],
                               "width":50,"align":"Right","continue":true})");
  ASSERT_TRUE(spec.has_value()) << spec.error().Message();
  EXPECT_EQ(spec->Align, Right);
  EXPECT_TRUE(spec->Continue);
  // Same family, style and size: one face, so one span.
  const auto texts = LayoutTextSpec(*spec);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].lines[0].spans.size(), 1u);

  for (const char* bad : {"[", "{}", R"({"runs":[]})", R"({"runs":[{"text":"a"}]})",
                          R"({"runs":[{"font":"/nonexistent.ttf"}]})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ReadTextSpec(bad).has_value());
  }
  auto align = ReadTextSpec(R"({"runs":[{"font":")" + font + R"("}],"align":"Sideways"})");
  ASSERT_FALSE(align.has_value());
  EXPECT_EQ(align.error().Message(), "text spec: \"align\": unknown alignment \"Sideways\"");
}

// A fresh thread's memo keeps every text at once until it is a quarter full;
// from then on a text is kept the second time it is offered, and one
// offered once is not found.
TEST(TextMemo, KeptAtOnceUntilAQuarterFullThenTheSecondTime) {
  std::thread([] {
    const Text t = NewTextBox(dv(), "memo", 100, 0, Left, Top, nullptr);
    TextMemo m;
    m.Keep(dv(), "a", t);
    std::shared_ptr<const Text> a = m.Find(dv(), "a");
    ASSERT_NE(a, nullptr);
    ASSERT_FALSE(a->lines.empty());
    ASSERT_FALSE(a->lines[0].spans.empty());
    EXPECT_EQ(a->lines[0].spans[0].Face, dv());
    EXPECT_EQ(a->Content, t.Content);
    for (int i = 0; i < 300; ++i) m.Keep(dv(), "fill " + std::to_string(i), t);
    EXPECT_NE(m.Find(dv(), "fill 0"), nullptr);
    EXPECT_EQ(m.Find(dv(), "fill 299"), nullptr);
    m.Keep(dv(), "b", t);
    EXPECT_EQ(m.Find(dv(), "b"), nullptr);
    m.Keep(dv(), "b", t);
    std::shared_ptr<const Text> b = m.Find(dv(), "b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Content, t.Content);
    EXPECT_EQ(b->lines.size(), t.lines.size());
  }).join();
}

// A kept text names its font by address; a font made where a gone one
// lived (same address, same contents, so the same key) must not be handed
// the gone font's texts.
TEST(TextMemo, NothingForAFontAtTheAddressOfAGoneOne) {
  std::thread([] {
    alignas(Font) unsigned char room[sizeof(Font)];
    // Each font lives in `room`; its last reference only ends its life.
    const auto placed = [&room] {
      return std::shared_ptr<const Font>(new (room) Font(*dv()->Font), [](const Font* f) { f->~Font(); });
    };
    const auto faceIn = [](const std::shared_ptr<const Font>& f) {
      return std::make_shared<const FontFace>(f->Face(12));
    };
    TextMemo m;
    FaceRef first = faceIn(placed());
    m.Keep(first, "k", NewTextBox(first, "gone", 100, 0, Left, Top, nullptr));
    ASSERT_NE(m.Find(first, "k"), nullptr);
    first.reset();
    const FaceRef second = faceIn(placed());
    ASSERT_EQ(static_cast<const void*>(second->Font.get()), static_cast<const void*>(room));
    EXPECT_EQ(m.Find(second, "k"), nullptr);
    m.Keep(second, "k", NewTextBox(second, "here", 100, 0, Left, Top, nullptr));
    const std::shared_ptr<const Text> found = m.Find(second, "k");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Content, "here");
    ASSERT_EQ(found->fonts.size(), 1u);
    EXPECT_EQ(found->fonts[0], second->Font.get());
  }).join();
}

// What a thread's memo answers as it fills: a key kept again answers with
// the latest text, every key with its own text, other memos and other faces
// with nothing; a full memo empties and goes on keeping.
TEST(TextMemo, AnswersEachKeyWithItsOwnText) {
  std::thread([] {
    const FaceRef other = faceOf(tf::kDejaVuSans, 13);
    std::vector<Text> texts;
    for (const char* s : {"one", "two", "three"}) texts.push_back(NewTextBox(dv(), s, 100, 0, Left, Top, nullptr));
    TextMemo m, n;
    m.Keep(dv(), "k", texts[0]);
    m.Keep(dv(), "k", texts[1]);
    std::shared_ptr<const Text> k = m.Find(dv(), "k");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->Content, "two");
    EXPECT_EQ(n.Find(dv(), "k"), nullptr);
    EXPECT_EQ(m.Find(other, "k"), nullptr);
    // Enough keys to fill the memo several times over, each kept twice; the
    // last ones kept are found with their own texts.
    for (int i = 0; i < 3000; ++i) {
      const std::string key = "key " + std::to_string(i);
      m.Keep(dv(), key, texts[i % 3]);
      m.Keep(dv(), key, texts[i % 3]);
      std::shared_ptr<const Text> found = m.Find(dv(), key);
      ASSERT_NE(found, nullptr) << key;
      ASSERT_EQ(found->Content, texts[i % 3].Content) << key;
    }
    for (int i = 2990; i < 3000; ++i) {
      std::shared_ptr<const Text> found = m.Find(dv(), "key " + std::to_string(i));
      ASSERT_NE(found, nullptr) << i;
      EXPECT_EQ(found->Content, texts[i % 3].Content) << i;
    }
  }).join();
}

// A found text is shared while someone holds it, but only with the very
// face object it was handed out in: another face of the same layout (a
// different fill) gets a text of its own, and a text nobody holds any more
// is copied afresh. The memo keeps no face alive.
TEST(TextMemo, SharesAHeldTextOnlyInItsOwnFace) {
  std::thread([] {
    auto red = std::make_shared<FontFace>(*dv());
    red->Fill = Paint::FromColor(RGBA{255, 0, 0, 255});
    FaceRef redFace = std::move(red);
    TextMemo m;
    auto kept = std::make_shared<const Text>(NewTextBox(dv(), "shared", 100, 0, Left, Top, nullptr));
    m.Keep(dv(), "s", kept);
    EXPECT_EQ(m.Find(dv(), "s"), kept);
    std::shared_ptr<const Text> other = m.Find(redFace, "s");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, kept);
    ASSERT_FALSE(other->lines.empty());
    EXPECT_EQ(other->lines[0].spans[0].Face, redFace);
    EXPECT_EQ(m.Find(redFace, "s"), other);
    EXPECT_EQ(kept->lines[0].spans[0].Face, dv());  // the first holder's text is untouched
    other.reset();
    std::shared_ptr<const Text> again = m.Find(redFace, "s");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Content, kept->Content);
    std::weak_ptr<const FontFace> watch = redFace;
    again.reset();
    redFace.reset();
    EXPECT_TRUE(watch.expired());
  }).join();
}

}  // namespace
}  // namespace folivant::canvas
