#include "pdf/import/page_nodes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pdf/import/text_blocks.h"
#include "platform/image/decode.h"
#include "platform/image/png_encoder.h"
#include "platform/pdf/document.h"
#include "platform/pdf/pdf_test_file.h"

namespace folivant::pdf {
namespace {

TextBlock block(int64_t order, double x, double y, std::string text, double advance = 0) {
  TextBlock b;
  b.Order = order;
  b.X = x;
  b.Y = y;
  b.FontName = "F1";
  b.FontSize = 10;
  b.Text = std::move(text);
  b.Advance = advance;
  return b;
}

std::vector<std::string> texts(const std::vector<TextBlock>& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks) out.push_back(b.Text);
  return out;
}

TEST(MergeTextBlocks, JoinsByGapOrderAndLine) {
  struct Case {
    const char* name;
    std::vector<TextBlock> in;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"gap 2 adds a space", {block(7, 0, 100, "ab", 20), block(8, 22, 100, "cd", 20)}, {"ab cd"}},
      {"gap 1 joins tight", {block(7, 0, 100, "ab", 20), block(8, 21, 100, "cd", 20)}, {"abcd"}},
      {"gap 1.2 (a tightly justified space) adds a space",
       {block(7, 0, 100, "ab", 20), block(8, 21.2, 100, "cd", 20)}, {"ab cd"}},
      // After a piece whose width is only estimated, the gap must pass 0.2 em.
      {"gap 1.5 after an estimate joins", [] {
         auto a = block(7, 0, 100, "AB", 10);
         a.Estimated = true;
         return std::vector<TextBlock>{a, block(8, 11.5, 100, "cd", 20)};
       }(), {"ABcd"}},
      {"gap 2.5 after an estimate adds a space", [] {
         auto a = block(7, 0, 100, "AB", 10);
         a.Estimated = true;
         return std::vector<TextBlock>{a, block(8, 12.5, 100, "cd", 20)};
       }(), {"AB cd"}},
      {"trailing space not doubled", {block(7, 0, 100, "ab ", 20), block(8, 22, 100, "cd", 20)}, {"ab cd"}},
      {"gap 16 splits", {block(7, 0, 100, "ab", 20), block(8, 36, 100, "cd", 20)}, {"ab", "cd"}},
      {"11 before the end splits", {block(7, 0, 100, "ab", 20), block(8, 9, 100, "cd", 20)}, {"ab", "cd"}},
      // Drawn in between: a rule or a fill (no text) keeps the line; text elsewhere on the page parts it.
      {"order gap over no text joins", {block(7, 0, 100, "ab", 20), block(9, 21, 100, "cd", 20)}, {"abcd"}},
      {"order gap over text elsewhere splits",
       {block(7, 0, 100, "ab", 20), block(8, 0, 300, "far", 20), block(9, 21, 100, "cd", 20)},
       {"far", "ab", "cd"}},
      // Text drawn in between off the line but within its reach (a tall delimiter, a limit) keeps it.
      {"order gap over a delimiter above joins",
       {block(7, 0, 100, "ab", 20), block(8, 20, 108, "(", 4), block(9, 25, 100, "cd", 20)}, {"(", "ab cd"}},
      // A line drawn piece by piece chains on through each piece's order.
      {"three orders chain",
       {block(1, 0, 100, "a", 10), block(2, 10, 100, "b", 10), block(3, 20, 100, "c", 10)},
       {"abc"}},
      {"four words chain with spaces",
       {block(1, 0, 100, "one", 15), block(2, 17, 100, "two", 15), block(3, 34, 100, "three", 25),
        block(4, 61, 100, "four", 20)},
       {"one two three four"}},
      {"words drawn right to left chain",
       {block(3, 40, 100, "ef", 20), block(4, 20, 100, "cd", 18), block(5, 0, 100, "ab", 18)},
       {"ab cd ef"}},
      {"a chain breaks at an order gap over other text",
       {block(1, 0, 100, "a", 10), block(2, 10, 100, "b", 10), block(3, 300, 100, "x", 10),
        block(4, 20, 100, "c", 10)},
       {"ab", "c", "x"}},
      {"another font joins", [] {
         auto b = block(8, 21, 100, "cd", 20);
         b.FontName = "F2";
         return std::vector<TextBlock>{block(7, 0, 100, "ab", 20), b};
       }(), {"abcd"}},
      // Invisible text (a scan's words over its image) never joins drawn text on its line.
      {"invisible text keeps its own line", [] {
         auto b = block(8, 21, 100, "cd", 20);
         b.Invisible = true;
         return std::vector<TextBlock>{block(7, 0, 100, "ab", 20), b};
       }(), {"ab", "cd"}},
      // A baseline within 0.45 em of the line's is on its body (sub- and superscripts, fractions).
      {"baseline 4.4 lower joins", {block(7, 0, 100, "ab", 20), block(8, 20, 95.6, "cd", 20)}, {"abcd"}},
      {"baseline 4.6 lower splits", {block(7, 0, 100, "ab", 20), block(8, 20, 95.4, "cd", 20)}, {"ab", "cd"}},
      {"lines set solid stay apart", {block(7, 0, 100, "ab", 20), block(8, 20, 90, "cd", 20)}, {"ab", "cd"}},
      // A shifted piece set against its neighbour is part of its word; any visible gap parts it.
      {"superscript touching", {block(7, 0, 100, "x", 5), block(8, 5, 103, "2", 3)}, {"x2"}},
      {"superscript after a gap of 0.04 em", {block(7, 0, 100, "y", 5), block(8, 5.4, 103, "2", 3)}, {"y 2"}},
      {"unshifted gap of 0.04 em", {block(7, 0, 100, "y", 5), block(8, 5.4, 100, "2", 3)}, {"y2"}},
      // A spacing accent moved back over the next letter combines with it.
      {"accent over the next letter", {block(7, 0, 100, "Caf\u00b4", 20), block(8, 17, 100, "e", 5)}, {"Caf\u00e9"}},
      {"accent before a letter, not over it", {block(7, 0, 100, "a\u00b4", 10), block(8, 10, 100, "e", 5)},
       {"a\u00b4e"}},
      // Y grows upwards before the flip: a higher line is read first.
      {"lines sorted from the top", {block(0, 0, 100, "low", 20), block(5, 0, 200, "high", 20)}, {"high", "low"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(MergeTextBlocks(c.in, 800)), c.want) << c.name;
  }
}

TEST(MergeTextBlocks, KeepsFirstBlockFieldsAndSmallestOrder) {
  auto a = block(7, 50, 100, "ab", 20);
  a.FillR = 1;
  a.HasColor = true;
  auto b = block(7, 72, 100, "cd", 20);  // the same order joins too
  b.Extra = 0.5;
  const auto out = MergeTextBlocks({a, b}, 800);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Order, 7);
  EXPECT_EQ(out[0].X, 50);
  EXPECT_EQ(out[0].Y, 700);
  EXPECT_EQ(out[0].FillR, 1);
  EXPECT_EQ(out[0].Advance, 42);
  EXPECT_EQ(out[0].Extra, 0.5);
}

TEST(MergeTextBlocks, PiecesOfOtherStylesBecomeSpans) {
  // "TeX" as TeX sets it: E lowered in the same font, then a smaller raised
  // A of another font and colour, and the rest back on the baseline.
  auto t = block(0, 0, 100, "T", 7);
  auto e = block(1, 5.5, 97.9, "E", 6.8);
  auto x = block(2, 11, 100, "X L", 20);
  auto a = block(3, 28, 102, "A", 5.9);
  a.FontName = "F2";
  a.FontSize = 7;
  a.HasColor = true;
  a.FillR = 1;
  auto rest = block(4, 32.5, 100, "TeX", 20);
  const auto out = MergeTextBlocks({t, e, x, a, rest}, 800);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Text, "TEX LATeX");
  ASSERT_EQ(out[0].Spans.size(), 4u);
  const TextStyleSpan& lowered = out[0].Spans[0];
  EXPECT_EQ(lowered.Start, 1u);
  EXPECT_EQ(lowered.FontName, "F1");
  EXPECT_NEAR(lowered.Shift, -2.1, 1e-9);
  EXPECT_EQ(out[0].Spans[1].Start, 2u);
  EXPECT_EQ(out[0].Spans[1].Shift, 0);
  const TextStyleSpan& raised = out[0].Spans[2];
  EXPECT_EQ(raised.Start, 5u);
  EXPECT_EQ(raised.FontName, "F2");
  EXPECT_EQ(raised.FontSize, 7);
  EXPECT_NEAR(raised.Shift, 2, 1e-9);
  EXPECT_TRUE(raised.HasColor);
  EXPECT_EQ(out[0].Spans[3].Start, 6u);
  EXPECT_EQ(out[0].Spans[3].FontName, "F1");
  // One style throughout: no spans.
  EXPECT_TRUE(MergeTextBlocks({block(0, 0, 100, "a", 5), block(1, 5, 100, "b", 5)}, 800)[0].Spans.empty());
}

TEST(MergeTextBlocks, SortAndRotationGroups) {
  // After the flip, line 104.9 vs 100: one line (size 10), along smaller → moves first.
  auto p = block(0, 30, 700, "P", 5);
  auto b = block(5, 10, 695.1, "B", 5);
  EXPECT_EQ(texts(MergeTextBlocks({p, b}, 800)), (std::vector<std::string>{"B", "P"}));
  auto b2 = block(5, 10, 694.9, "B", 5);
  EXPECT_EQ(texts(MergeTextBlocks({p, b2}, 800)), (std::vector<std::string>{"P", "B"}));
  auto r1 = block(0, 0, 100, "x", 5);
  r1.Rotation = 0.04;
  auto r2 = block(1, 5, 100, "y", 5);
  r2.Rotation = 0.06;
  EXPECT_EQ(MergeTextBlocks({r1, r2}, 800).size(), 2u);
}

TEST(MergeTextBlocks, ManyPiecesAreSortedByLineThenAlong) {
  // More pieces than the insertion sort takes: each line's two halves,
  // painted bottom line first and right half first, still join (lines
  // 12 apart at size 10: glyphs of neighbouring lines overlap by less than
  // half an em).
  std::vector<TextBlock> in;
  for (int i = 0; i < 3000; ++i) {
    in.push_back(block(2 * i + 1, 30, 10 + i * 12, "cd", 20));
    in.push_back(block(2 * i, 10, 10 + i * 12, "ab", 20));
  }
  in.push_back(block(0, std::nan(""), 5, "x", 5));
  const auto out = MergeTextBlocks(in, 40000);
  ASSERT_EQ(out.size(), 3001u);
  EXPECT_EQ(out[0].Text, "abcd");
  EXPECT_EQ(out[0].Y, 40000 - (10 + 2999 * 12));
  for (size_t i = 1; i + 1 < out.size(); ++i) EXPECT_LT(out[i - 1].Y, out[i].Y);

  // Lines 20 apart, each "T", a lowered "E" and "X" drawn in order: the E
  // stays between its neighbours.
  std::vector<TextBlock> logos;
  for (int i = 0; i < 2000; ++i) {
    logos.push_back(block(3 * i, 0, 10 + i * 20, "T", 5));
    logos.push_back(block(3 * i + 1, 5, 10 + i * 20 - 2, "E", 5));
    logos.push_back(block(3 * i + 2, 10, 10 + i * 20, "X", 5));
  }
  const auto merged = MergeTextBlocks(logos, 50000);
  ASSERT_EQ(merged.size(), 2000u);
  for (const TextBlock& b : merged) EXPECT_EQ(b.Text, "TEX");
}

TEST(TextBlocks, TrackingAndBounds) {
  auto b = block(0, 50, 100, "abcde");
  b.Extra = 0.05;
  ASSERT_TRUE(TrackingEm1000(&b).has_value());
  EXPECT_EQ(*TrackingEm1000(&b), 1);
  b.Extra = 0.04;
  EXPECT_FALSE(TrackingEm1000(&b).has_value());
  EXPECT_FALSE(TrackingEm1000(nullptr).has_value());

  b.Extra = 0;
  TextBounds r = TextBlockBounds(b, 595);
  EXPECT_DOUBLE_EQ(r.X, 50);
  EXPECT_DOUBLE_EQ(r.Y, 90);
  EXPECT_DOUBLE_EQ(r.W, 42);
  EXPECT_DOUBLE_EQ(r.H, 14);
  // Wrapping counts bytes: 100 two-byte characters near the right edge.
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "\u00e9";
  auto w = block(0, 500, 100, wide);
  r = TextBlockBounds(w, 595);
  EXPECT_DOUBLE_EQ(r.W, 95);
  EXPECT_DOUBLE_EQ(r.H, std::ceil(200.0 / 15) * 14);
  // A rotated block never wraps.
  w.Rotation = 90;
  EXPECT_DOUBLE_EQ(TextBlockBounds(w, 595).W, 200 * 6 + 12);
}

TEST(TextBlocks, FontNamesAndStyles) {
  const std::map<std::string, std::string> fonts = {
      {"T", "Times-Italic"}, {"A", "ABCDEF+Arial-BoldMT"}, {"C", "Courier"}, {"L", "ABCDEFGH+Long"}};
  EXPECT_EQ(ResolveFontFamily("T", &fonts), "'Times New Roman', serif");
  EXPECT_EQ(ResolveFontFamily("A", &fonts), "'Arial-Bold', sans-serif");
  EXPECT_EQ(ResolveFontFamily("C", &fonts), "'Courier New', monospace");
  EXPECT_EQ(ResolveFontFamily("L", &fonts), "ABCDEFGH+Long, sans-serif");  // "+" past 6: no tag
  EXPECT_EQ(ResolveFontFamily("X", &fonts), "Helvetica, Arial, sans-serif");
  EXPECT_EQ(ResolveFontFamily("T", nullptr), "Helvetica, Arial, sans-serif");
  EXPECT_EQ(genericFallback("Open Sans Serif"), "serif");
  EXPECT_EQ(genericFallback("Fira Code"), "monospace");
  EXPECT_EQ(FontStyleFromName("Foo-BoldItalic"), "bold_italic");
  EXPECT_EQ(FontStyleFromName("Foo-It"), "italic");
  EXPECT_EQ(FontStyleFromName("FooBoldIt"), "bold");
  EXPECT_EQ(FontStyleFromName("Arial"), "normal");
  EXPECT_EQ(FontStyleFromName("Foo-Heavy"), "bold");
  EXPECT_EQ(FontStyleFromName("FooBlack"), "bold");
}

TEST(TextBlocks, TruncateName) {
  EXPECT_EQ(truncateName("  first  \nsecond", 30), "first");
  EXPECT_EQ(truncateName(std::string(40, 'a'), 30), std::string(29, 'a') + "\u2026");
  EXPECT_EQ(truncateName("   ", 30), "Text");
  // A cut inside a character backs off to its start (the name stays UTF-8).
  EXPECT_EQ(truncateName("a\u00e9\u00e9\u00e9", 3), "a\u2026");
}

document::Node dot(double x, double y, double r = 0, int i = 1) {
  FilledRect f;
  f.X = x;
  f.Y = y;
  f.W = f.H = 1;
  f.HasFill = true;
  f.FillR = r;
  return importedRectangleNode(f, i, "L");
}

std::vector<document::Node> dots(int n, double r = 0, double x0 = 0) {
  std::vector<document::Node> out;
  for (int i = 0; i < n; ++i) out.push_back(dot(x0 + (i % 50) * 2, (i / 50) * 2, r, i + 1));
  return out;
}

TEST(CompactImportedArtwork, Runs) {
  auto merged = compactImportedArtwork(dots(40));
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].name, "Imported vector artwork");
  EXPECT_EQ(merged[0].shape->path.commands->size(), 200u);
  EXPECT_TRUE(merged[0].shape->path.closed);
  EXPECT_EQ(compactImportedArtwork(dots(31)).size(), 31u);

  // Breakers: another colour, another layer, a text frame, opacity 0.9.
  for (int k = 0; k < 4; ++k) {
    auto list = dots(20);
    document::Node breaker = dot(0, 0);
    if (k == 0) breaker = dot(0, 0, 1);
    if (k == 1) breaker.layer_id = "other";
    if (k == 2) breaker = document::NewNode("text_frame", "L");
    if (k == 3) breaker.opacity = 0.9;
    list.push_back(breaker);
    for (auto& n : dots(40)) list.push_back(n);
    EXPECT_EQ(compactImportedArtwork(list).size(), 22u) << k;
  }

  // 3000 dots within 150 pt: 2048 + 952.
  std::vector<document::Node> many;
  for (int i = 0; i < 3000; ++i) many.push_back(dot((i % 60) * 2, (i / 60) * 2));
  auto two = compactImportedArtwork(many);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].shape->path.commands->size(), 2048u * 5);
  EXPECT_EQ(two[1].shape->path.commands->size(), 952u * 5);

  // 100 dots spread over 200 pt: the union check splits before the dot
  // that would pass 150 pt (75 dots span 149 pt; the 25 after them stay).
  std::vector<document::Node> spread;
  for (int i = 0; i < 100; ++i) spread.push_back(dot(i * 2, 0));
  auto parts = compactImportedArtwork(spread);
  ASSERT_EQ(parts.size(), 1u + 25u);
  EXPECT_EQ(parts[0].bounds.W, 149);
}

// Runs merged in place: the nodes between and after them keep their order
// and content, and each member's points land in the merged path.
TEST(CompactImportedArtwork, KeepsOrderAroundRuns) {
  const auto frame = [](const char* id) {
    document::Node n = document::NewNode("text_frame", "L");
    n.id = id;
    return n;
  };
  std::vector<document::Node> list;
  list.push_back(frame("a"));
  for (auto& n : dots(40, 0, 10)) list.push_back(n);
  list.push_back(frame("b"));
  for (auto& n : dots(35, 1)) list.push_back(n);
  for (auto& n : dots(5, 0.5)) list.push_back(n);
  list.push_back(frame("c"));
  const auto out = compactImportedArtwork(list);
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(out[0].id, "a");
  EXPECT_EQ(out[1].name, "Imported vector artwork");
  EXPECT_EQ(out[1].shape->fill->color.r, 0);
  EXPECT_EQ(out[1].bounds.X, 10);
  const auto& first = out[1].shape->path.commands->front();
  EXPECT_EQ(first.op, "M");
  EXPECT_EQ(first.Owned().pts, (std::vector<double>{0, 0}));
  EXPECT_EQ((*out[1].shape->path.commands)[5].Owned().pts, (std::vector<double>{2, 0}));
  EXPECT_EQ(out[2].id, "b");
  EXPECT_EQ(out[3].shape->fill->color.r, 1);
  EXPECT_EQ(out[3].shape->path.commands->size(), 35u * 5);
  for (size_t k = 4; k < 9; ++k) {
    EXPECT_EQ(out[k].name, list[77 + k - 4].name) << k;
    EXPECT_EQ(out[k].bounds.X, list[77 + k - 4].bounds.X) << k;
  }
  EXPECT_EQ(out[9].id, "c");
}

TEST(CompactImportedArtwork, MemberShapes) {
  auto pathNode = [](document::PathCommands cmds, double w = 2) {
    document::Node n = dot(0, 0);
    n.name = "Path 1";
    n.bounds.W = w;
    n.shape->path.commands = std::move(cmds);
    return n;
  };
  const document::PathCommands tri = {{"M", {0, 0}}, {"L", {2, 0}}, {"L", {1, 1}}};
  auto closed = tri;
  closed.push_back({"Z", {}});
  EXPECT_TRUE(isCompoundShape(pathNode(tri)));
  EXPECT_FALSE(isCompoundShape(pathNode(tri, 6)));
  EXPECT_FALSE(isCompoundShape(pathNode({{"L", {0, 0}}})));
  document::PathCommands many;
  for (int i = 0; i < 33; ++i) many.push_back("M", {0, 0});
  EXPECT_FALSE(isCompoundShape(pathNode(many)));
  auto stroked = pathNode(tri);
  stroked.shape->stroke.emplace();
  EXPECT_FALSE(isCompoundShape(stroked));
  auto named = pathNode(tri);
  named.name = "Shape 1";
  EXPECT_FALSE(isCompoundShape(named));

  std::vector<document::Node> open(32, pathNode(tri)), shut(32, pathNode(closed));
  EXPECT_EQ(compactImportedArtwork(open)[0].shape->path.commands->size(), 128u);
  EXPECT_EQ(compactImportedArtwork(shut)[0].shape->path.commands->size(), 128u);
}

TEST(RectanglesAndPaths, KeptAndDropped) {
  FilledRect thin, small, bare;
  thin.W = 5, thin.H = 0.4, thin.HasFill = true;
  small.W = small.H = 0.5, small.HasFill = true, small.Y = 10;
  bare.W = bare.H = 10;
  const auto kept = FlipFilledRects({thin, small, bare}, 100);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Y, 89.5);

  FilledRect r;
  r.W = r.H = 10, r.HasFill = true, r.HasStroke = true, r.StrokeWidth = 0, r.Opacity = 0;
  const auto n = importedRectangleNode(r, 3, "L");
  EXPECT_EQ(n.name, "Rectangle 3");
  EXPECT_TRUE(n.shape->fill.has_value());
  EXPECT_FALSE(n.shape->stroke.has_value());
  EXPECT_EQ(n.opacity, 0);  // transparent stays transparent
}

TEST(EmbeddedAssets, SharedByDigestAndErrors) {
  document::Document doc = document::NewDocument("t");
  auto a = addEmbeddedDataURIAsset(doc, "data:image/png;base64,AAEC", "first", 1, 2);
  auto b = addEmbeddedDataURIAsset(doc, "data:image/png;base64,AAEC", "second", 3, 4);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->size(), 6u + 32u);
  EXPECT_EQ(doc.assets.size(), 1u);
  EXPECT_EQ(doc.assets[*a].name, "first");
  EXPECT_EQ(doc.assets[*a].mime_type, "image/png");
  for (const char* bad : {"data:image/png,AAEC", "image/png;base64,AAEC", "nocomma"}) {
    auto r = addEmbeddedDataURIAsset(doc, bad, "x", 1, 1);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().Message(), "unsupported embedded image encoding") << bad;
  }
  auto r = addEmbeddedDataURIAsset(doc, "data:image/png;base64,!!", "x", 1, 1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("decode embedded image: "));
}

TEST(ImportPageNodes, OrdersTextAfterShapesAndRenumbers) {
  document::Document doc = document::NewDocument("t");
  document::Page& page = doc.AddPage(600, 800);
  ContentRecords rec;
  rec.Texts.push_back(block(0, 50, 700, "  "));
  rec.Texts.push_back(block(2, 50, 600, "Hello", 25));
  FilledRect f;
  f.Order = 1, f.X = 10, f.Y = 10, f.W = 20, f.H = 20, f.HasFill = true;
  rec.Rects.push_back(f);
  PDFImportReport report;
  PageNodeInputs in;
  in.pageNumber = 1, in.width = 600, in.height = 800;
  importPageNodes(in, rec, doc, report, page);
  ASSERT_EQ(page.nodes->size(), 2u);
  EXPECT_EQ((*page.nodes)[0].name, "Rectangle 1");
  EXPECT_EQ((*page.nodes)[1].name, "Hello");
  EXPECT_EQ((*page.nodes)[1].z_index, 1);
  // Both name the document's layer by one shared text.
  EXPECT_EQ((*page.nodes)[0].layer_id, doc.layers->front().id);
  EXPECT_TRUE((*page.nodes)[0].layer_id.SharesWith((*page.nodes)[1].layer_id));
  EXPECT_EQ(report.TextsExtracted, 1);
  EXPECT_EQ(doc.stories.size(), 1u);  // white space made no story or style
  EXPECT_EQ(doc.character_styles.size(), 1u);
}


// A page of many paths: the path records are taken from the back while
// their nodes are made, so this checks that each node still gets its own
// path, its place, its "Path N" name and an id counting up along the page.
TEST(ImportPageNodes, ManyPathsKeepOrderNamesAndIds) {
  document::Document doc = document::NewDocument("t");
  document::Page& page = doc.AddPage(600, 800);
  ContentRecords rec;
  constexpr int kPaths = 3000;
  for (int i = 0; i < kPaths; ++i) {
    VectorPath vp;
    vp.Order = i;
    vp.HasFill = true;
    vp.FillR = (i % 7) / 7.0;  // no run of one colour to merge
    const double x = i % 100 * 5, y = i / 100 * 20;
    const double side = i == 5 ? 0.1 : 2;  // too small: dropped before its node is made
    vp.Commands = {{"M", {x, y}}, {"L", {x + side, y}}, {"L", {x, y + side}}, {"Z", {}}};
    rec.Paths.push_back(std::move(vp));
  }
  PDFImportReport report;
  PageNodeInputs in;
  in.pageNumber = 1, in.width = 600, in.height = 800;
  importPageNodes(in, rec, doc, report, page);
  const auto& nodes = *page.nodes;
  ASSERT_EQ(nodes.size(), static_cast<size_t>(kPaths - 1));
  uint64_t lastCounter = 0;
  for (size_t k = 0; k < nodes.size(); ++k) {
    const int i = static_cast<int>(k < 5 ? k : k + 1);  // the record the node came from
    const auto& n = nodes[k];
    EXPECT_EQ(n.name, "Path " + std::to_string(k + 1)) << k;
    EXPECT_EQ(n.bounds.X, i % 100 * 5) << k;
    EXPECT_EQ(n.bounds.Y, 800 - i / 100 * 20 - 2) << k;
    EXPECT_EQ(n.shape->fill->color.r, (i % 7) / 7.0) << k;
    ASSERT_EQ(n.shape->path.commands->size(), 4u) << k;
    EXPECT_EQ((*n.shape->path.commands)[1].Owned().pts, (std::vector<double>{2, 2})) << k;
    const uint64_t counter = std::stoull(n.id.str().substr(n.id.view().rfind('-') + 1));
    EXPECT_GT(counter, lastCounter) << k;
    lastCounter = counter;
  }
}

TEST(ImportPageNodes, InlineImagesAndUnplacedImages) {
  document::Document doc = document::NewDocument("t");
  document::Page& page = doc.AddPage(600, 800);
  ContentRecords rec;
  ImagePlacement inl;
  inl.Order = 0, inl.Name = "InlineImage", inl.X = 10, inl.Y = 700, inl.Width = 20, inl.Height = 10;
  inl.InlineData = "pixels", inl.InlineMime = "image/png", inl.InlinePxW = 4, inl.InlinePxH = 2, inl.Opacity = 0;
  rec.Images.push_back(inl);
  ImagePlacement lost;
  lost.Order = 1, lost.Name = "ImX", lost.X = 100, lost.Y = 150, lost.Width = 50, lost.Height = 50;
  rec.Images.push_back(lost);
  PDFImportReport report;
  PageNodeInputs in;
  in.pageNumber = 2, in.width = 600, in.height = 800;
  importPageNodes(in, rec, doc, report, page);
  ASSERT_EQ(page.nodes->size(), 1u);
  const auto& n = (*page.nodes)[0];
  EXPECT_EQ(n.name, "Inline Image 1");
  EXPECT_EQ(n.opacity, 0);
  EXPECT_EQ(n.bounds.Y, 90);
  ASSERT_TRUE(n.image_frame.has_value());
  const auto& asset = doc.assets.at(n.image_frame->asset_ref);
  EXPECT_EQ(asset.embedded, "pixels");
  EXPECT_EQ(asset.name, "Inline Image 1");
  EXPECT_EQ(asset.width_px, 4);
  EXPECT_EQ(report.ImagesExtracted, 1);
  EXPECT_EQ(report.Warnings,
            (std::vector<std::string>{"page 2: image \"ImX\" drawn at (100, 600) 50\u00d750 pt could not be extracted"}));
}

// One image object placed three ways on each of two pages, and a stencil
// in two colours: each object is read once for the whole import, the
// placements' steps work on its decoded pixels, and its soft mask is applied
// to the samples (checked by pixel).
TEST(ImportPageNodes, ImagesDecodedOncePerImport) {
  // 2 × 1 RGB, red then blue, with a 2 × 1 soft mask 0x40, 0xff.
  const std::string rgb("\xff\x00\x00\x00\x00\xff", 6), alpha("\x40\xff", 2);
  const std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im1 5 0 R /S1 7 0 R >> >> >>",
      "null",
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 6 0 R "
      "/Length 6 >>\nstream\n" + rgb + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 2 >>"
      "\nstream\n" + alpha + "\nendstream",
      "<< /Type /XObject /Subtype /Image /ImageMask true /Width 8 /Height 1 /Length 1 >>\nstream\n\x0f\nendstream",
  };
  auto pdf = platform::pdf::Document::FromBytes(platform::pdf::test_util::ClassicPDF(objs));
  ASSERT_TRUE(pdf.has_value()) << pdf.error().Message();
  auto images = pdf->RawImages("1-1");
  ASSERT_TRUE(images.has_value()) << images.error().Message();
  std::vector<platform::pdf::ImageRecord> records;
  std::map<int, platform::pdf::ImageRecord> first;
  for (const auto& [num, rec] : images->at(0)) records.push_back(rec), first.emplace(num, rec);

  auto placement = [](int64_t order, const char* name, double x) {
    ImagePlacement p;
    p.Order = order, p.Name = name, p.X = x, p.Y = 100, p.Width = 20, p.Height = 10;
    return p;
  };
  document::Document doc = document::NewDocument("t");
  PictureCache cache;
  PDFImportReport report;
  for (int pageNumber : {1, 2}) {
    document::Page& page = doc.AddPage(200, 200);
    ContentRecords rec;
    rec.Images.push_back(placement(0, "Im1", 0));
    ImagePlacement mirrored = placement(1, "Im1", 30);
    mirrored.Mirrored = true;
    rec.Images.push_back(mirrored);
    ImagePlacement cropped = placement(2, "Im1", 60);
    cropped.Crop = ImageCrop{.Left = 0.5};
    rec.Images.push_back(cropped);
    ImagePlacement red = placement(3, "S1", 90), green = placement(4, "S1", 120);
    red.FillR = 1, green.FillG = 1;
    rec.Images.push_back(red);
    rec.Images.push_back(green);
    PageNodeInputs in;
    in.doc = &*pdf;
    in.pageNumber = pageNumber, in.width = 200, in.height = 200;
    in.pageImages = &records;
    in.firstImageByObject = &first;
    in.pictures = &cache;
    in.xobjects = {{"Im1", 5}, {"S1", 7}};
    importPageNodes(in, rec, doc, report, page);
    ASSERT_EQ(page.nodes->size(), 5u);
  }
  EXPECT_EQ(cache.decodes(), 2);
  EXPECT_EQ(report.ImagesExtracted, 10);
  EXPECT_EQ(report.Warnings, std::vector<std::string>{});

  // Plain, mirrored, cropped and two stencil colours: five pictures for ten frames.
  EXPECT_EQ(doc.assets.size(), 5u);
  const auto& nodes = *(*doc.pages)[0].nodes;
  auto pixelsOf = [&](size_t i) {
    const auto& asset = doc.assets.at(nodes[i].image_frame->asset_ref);
    EXPECT_EQ(asset.mime_type, "image/png");
    auto img = platform::image::Decode(asset.embedded);
    EXPECT_TRUE(img.has_value());
    std::vector<platform::image::Pixel> out;
    for (int x = 0; x < img->Width(); ++x) out.push_back(platform::image::Unpremultiply(img->At(x, 0)));
    return out;
  };
  using P = platform::image::Pixel;
  EXPECT_EQ(pixelsOf(0), (std::vector<P>{{255, 0, 0, 0x40}, {0, 0, 255, 255}}));
  EXPECT_EQ(pixelsOf(1), (std::vector<P>{{0, 0, 255, 255}, {255, 0, 0, 0x40}}));
  EXPECT_EQ(pixelsOf(2), (std::vector<P>{{0, 0, 255, 255}}));
  // The stencil paints where its bits are 0: the first four pixels.
  const std::vector<P> red = pixelsOf(3), green = pixelsOf(4);
  ASSERT_EQ(red.size(), 8u);
  EXPECT_EQ(red[0], (P{255, 0, 0, 255}));
  EXPECT_EQ(red[7], (P{0, 0, 0, 0}));
  EXPECT_EQ(green[3], (P{0, 255, 0, 255}));
  EXPECT_EQ(green[4], (P{0, 0, 0, 0}));
}

// A Flate image whose rows are kept as a PNG file: its bytes go to the
// asset of its plain placement on page 1, and the mirrored placement on
// page 2 reads them back from there rather than reading the image again.
TEST(ImportPageNodes, FilePictureReadBackFromItsAsset) {
  // 2 × 1 RGB, red then blue, one row with filter type 0, in a stored block.
  const std::string row("\x00\xff\x00\x00\x00\x00\xff", 7);
  uint32_t a = 1, b = 0;
  for (unsigned char c : row) a = (a + c) % 65521, b = (b + a) % 65521;
  const uint32_t adler = b << 16 | a;
  std::string zlib = std::string("\x78\x01\x01\x07\x00\xf8\xff", 7) + row;
  for (int shift : {24, 16, 8, 0}) zlib += static_cast<char>(adler >> shift & 0xff);
  const std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im1 5 0 R >> >> >>",
      "null",
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /Columns 2 >> /Length " +
          std::to_string(zlib.size()) + " >>\nstream\n" + zlib + "\nendstream",
  };
  auto pdf = platform::pdf::Document::FromBytes(platform::pdf::test_util::ClassicPDF(objs));
  ASSERT_TRUE(pdf.has_value()) << pdf.error().Message();
  auto images = pdf->RawImages("1-1");
  ASSERT_TRUE(images.has_value()) << images.error().Message();
  std::vector<platform::pdf::ImageRecord> records;
  std::map<int, platform::pdf::ImageRecord> first;
  for (const auto& [num, rec] : images->at(0)) records.push_back(rec), first.emplace(num, rec);

  document::Document doc = document::NewDocument("t");
  PictureCache cache;
  PDFImportReport report;
  for (int pageNumber : {1, 2}) {
    document::Page& page = doc.AddPage(200, 200);
    ContentRecords rec;
    ImagePlacement p;
    p.Order = 0, p.Name = "Im1", p.X = 0, p.Y = 100, p.Width = 20, p.Height = 10;
    p.Mirrored = pageNumber == 2;
    rec.Images.push_back(p);
    PageNodeInputs in;
    in.doc = &*pdf;
    in.pageNumber = pageNumber, in.width = 200, in.height = 200;
    in.pageImages = &records;
    in.firstImageByObject = &first;
    in.pictures = &cache;
    in.xobjects = {{"Im1", 5}};
    importPageNodes(in, rec, doc, report, page);
    ASSERT_EQ(page.nodes->size(), 1u);
  }
  // The image read once, its file decoded once for the mirror.
  EXPECT_EQ(cache.decodes(), 2);
  EXPECT_EQ(report.Warnings, std::vector<std::string>{});
  ASSERT_EQ(doc.assets.size(), 2u);
  using P = platform::image::Pixel;
  auto pixelsOf = [&](int page) {
    const auto& asset = doc.assets.at((*(*doc.pages)[page].nodes)[0].image_frame->asset_ref);
    EXPECT_EQ(asset.mime_type, "image/png");
    auto img = platform::image::Decode(asset.embedded);
    EXPECT_TRUE(img.has_value());
    std::vector<P> out;
    for (int x = 0; x < img->Width(); ++x) out.push_back(platform::image::Unpremultiply(img->At(x, 0)));
    return out;
  };
  EXPECT_EQ(pixelsOf(0), (std::vector<P>{{255, 0, 0, 255}, {0, 0, 255, 255}}));
  EXPECT_EQ(pixelsOf(1), (std::vector<P>{{0, 0, 255, 255}, {255, 0, 0, 255}}));
}

TEST(ImportPageNodes, PathsKeepTheirNumbersAndRelativePoints) {
  document::Document doc = document::NewDocument("t");
  document::Page& page = doc.AddPage(600, 800);
  ContentRecords rec;
  auto path = [](int64_t order, double x, double y, double w, double h) {
    VectorPath p;
    p.Order = order;
    p.HasFill = true;
    p.Commands = {{"M", {x, y}}, {"L", {x + w, y}}, {"L", {x + w / 2, y + h}}, {"Z", {}}};
    return p;
  };
  rec.Paths.push_back(path(0, 10, 10, 20, 10));
  rec.Paths.push_back(path(1, 50, 50, 0.2, 10));
  rec.Paths.back().EvenOdd = true;
  rec.Paths.back().Opacity = 0;
  PDFImportReport report;
  PageNodeInputs in;
  in.pageNumber = 1, in.width = 600, in.height = 800;
  importPageNodes(in, rec, doc, report, page);
  ASSERT_EQ(page.nodes->size(), 2u);
  const auto& a = (*page.nodes)[0];
  EXPECT_EQ(a.name, "Path 1");
  EXPECT_EQ(a.bounds.X, 10);
  EXPECT_EQ(a.bounds.Y, 780);
  EXPECT_EQ((*a.shape->path.commands)[0].Owned().pts, (std::vector<double>{0, 10}));
  EXPECT_TRUE(a.shape->path.closed);
  EXPECT_EQ(a.shape->fill_rule, "non_zero");
  const auto& b = (*page.nodes)[1];
  EXPECT_EQ(b.name, "Path 2");
  EXPECT_EQ(b.shape->fill_rule, "even_odd");
  EXPECT_EQ(b.opacity, 0);
}

TEST(ImportPageNodes, RotatedTextAndEmbeddedFonts) {
  document::Document doc = document::NewDocument("t");
  document::Page& page = doc.AddPage(600, 800);
  ContentRecords rec;
  auto b = block(0, 100, 700, "abcde");
  b.Rotation = 90;
  b.Opacity = 0;
  rec.Texts.push_back(b);
  const std::map<std::string, std::string> baseFonts = {{"F1", "ABCDEF+Some-Bold"}};
  const EmbeddedFontTable embedded(std::map<std::string, importedEmbeddedFont>{{"F1", {"Some Family", "italic"}}});
  PDFImportReport report;
  PageNodeInputs in;
  in.pageNumber = 1, in.width = 600, in.height = 800;
  in.baseFonts = &baseFonts;
  in.embeddedFonts = &embedded;
  importPageNodes(in, rec, doc, report, page);
  ASSERT_EQ(page.nodes->size(), 1u);
  const auto& n = (*page.nodes)[0];
  // Centre (103, 121) of a 42 x 14 frame, turned by 90 degrees.
  EXPECT_NEAR(n.bounds.X, 82, 1e-9);
  EXPECT_NEAR(n.bounds.Y, 114, 1e-9);
  EXPECT_FALSE(n.transform.IsIdentity());
  EXPECT_EQ(n.opacity, 0);
  const auto& cs = doc.character_styles.begin()->second;
  EXPECT_EQ(cs.Attrs().font_family, "Some Family");
  EXPECT_EQ(cs.Attrs().font_style, "italic");
  EXPECT_EQ(cs.Name(), "PDF Import Some Family 10pt");
}

const document::CharacterStyle& styleOfText(const document::Document& doc, const document::Node& n) {
  const document::Story& s = doc.stories.at(n.text_frame->story_ref);
  return doc.character_styles.at(s.paragraphs->front().runs->front().style_ref);
}

// Every line gets a style of its own (its own id), but lines set alike share
// one body (name and attributes), across the pages of an import; a line
// that differs in family, size, colour or shift gets its own.
TEST(ImportPageNodes, EqualTextStylesShareTheirBodies) {
  document::Document doc = document::NewDocument("t");
  const std::map<std::string, std::string> baseFonts = {{"F1", "Helvetica"}, {"F2", "Times-Bold"}};
  SharedStyleBodies shared;
  auto importPage = [&](std::vector<TextBlock> blocks) {
    document::Page& page = doc.AddPage(600, 800);
    ContentRecords rec;
    for (TextBlock& b : blocks) rec.Texts.push_back(std::move(b));
    PDFImportReport report;
    PageNodeInputs in;
    in.pageNumber = static_cast<int>(doc.pages->size()), in.width = 600, in.height = 800;
    in.baseFonts = &baseFonts;
    in.styleBodies = &shared;
    importPageNodes(in, rec, doc, report, page);
  };
  auto sized = [](TextBlock b, double size) { return b.FontSize = size, b; };
  auto red = [](TextBlock b) { return b.HasColor = true, b.FillR = 1, b; };
  auto font2 = [](TextBlock b) { return b.FontName = "F2", b; };
  auto raised = [](TextBlock b) {
    b.Spans.push_back(TextStyleSpan{.Start = 2, .FontName = "F1", .FontSize = 10, .Shift = 3});
    return b;
  };
  importPage({block(0, 50, 700, "same a"), block(1, 50, 600, "same b"), sized(block(2, 50, 500, "larger"), 12),
              red(block(3, 50, 400, "red")), font2(block(4, 50, 300, "bold"))});
  importPage({block(0, 50, 700, "same c"), red(block(1, 50, 600, "red again")), raised(block(2, 50, 500, "x^2"))});
  ASSERT_EQ(doc.pages->size(), 2u);
  const auto& p1 = *(*doc.pages)[0].nodes;
  const auto& p2 = *(*doc.pages)[1].nodes;
  ASSERT_EQ(p1.size(), 5u);
  ASSERT_EQ(p2.size(), 3u);
  EXPECT_EQ(doc.character_styles.size(), 9u);  // one per run

  const document::CharacterStyle& first = styleOfText(doc, p1[0]);
  struct Case {
    const char* what;
    const document::Node& node;
    bool shares;
  } cases[] = {
      {"same, same page", p1[1], true},     {"same, next page", p2[0], true},
      {"larger", p1[2], false},             {"coloured", p1[3], false},
      {"another family", p1[4], false},     {"with a shifted span", p2[2], true},
  };
  for (const Case& c : cases) {
    const document::CharacterStyle& s = styleOfText(doc, c.node);
    EXPECT_NE(s.id, first.id) << c.what;
    EXPECT_EQ(s.body.SharesWith(first.body), c.shares) << c.what;
  }
  // Both red lines share theirs; the shifted span has its own.
  EXPECT_TRUE(styleOfText(doc, p1[3]).body.SharesWith(styleOfText(doc, p2[1]).body));
  const document::Story& raisedStory = doc.stories.at(p2[2].text_frame->story_ref);
  ASSERT_EQ(raisedStory.paragraphs->front().runs->size(), 2u);
  const document::CharacterStyle& span = doc.character_styles.at((*raisedStory.paragraphs->front().runs)[1].style_ref);
  EXPECT_FALSE(span.body.SharesWith(first.body));
  EXPECT_EQ(span.Attrs().baseline_shift, 3);
  EXPECT_EQ(styleOfText(doc, p1[2]).Attrs().font_size, 12);
  EXPECT_TRUE(styleOfText(doc, p1[3]).Attrs().fill_color);
  EXPECT_FALSE(first.Attrs().fill_color);
  EXPECT_EQ(first.Name(), "PDF Import Helvetica, sans-serif 10pt");
  EXPECT_EQ(styleOfText(doc, p1[2]).Name(), "PDF Import Helvetica, sans-serif 12pt");

  // Each style is still a value of its own: changing one leaves the others.
  document::CharacterStyle& changed = doc.character_styles.at(styleOfText(doc, p1[1]).id);
  changed.EditAttrs().font_size = 30;
  EXPECT_EQ(first.Attrs().font_size, 10);
  EXPECT_EQ(styleOfText(doc, p2[0]).Attrs().font_size, 10);
}

}  // namespace
}  // namespace folivant::pdf
