/*
 * Runs short content streams through redactContentStream and compares the rewritten stream and its
 * counters with values worked out by hand. Most tests go through walk(), which supplies font
 * widths, regions and a fresh stats object, and reports a failed walk as a test failure. Where
 * fonts, forms, images or property lists matter, a test fills in a redactWalker with lookup tables
 * or callbacks and passes it along. Because walk() takes that object by value, one setup can serve
 * several walks with different regions. CMap parsing, region subtraction and the search for an
 * inline image's end are also called directly.
 */
#include "pdf/output/redact_walker.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace folivant::pdf {
namespace {

// As the base matrix, the identity makes page space equal to the stream's starting space, so
// regions and content coordinates can be compared directly.
constexpr PDFMatrix kId = {1, 0, 0, 1, 0, 0};

// Widths are in thousandths of the font size: at size 10, X advances 6.67 and D 7.22.
FontMetricsMap widths() {
  FontMetricsMap m;
  m["F1"].codeLen = 1;
  m["F1"].widths = {{'A', 667}, {'B', 667}, {'D', 722}, {'X', 667}, {'Y', 667}, {'Z', 611}, {' ', 250}};
  return m;
}

struct Walked {
  std::string out;
  redactStats stats;
};

// Regions and stats are overwritten on each call, while metrics set by the caller are kept. On
// failure the test is marked as failed and out stays empty.
Walked walk(std::string_view content, std::vector<redactRect> rects, redactWalker w = {}) {
  // Static, so the pointer stored in w outlives the call that built the table.
  static const FontMetricsMap metrics = widths();
  Walked r;
  w.regions = std::move(rects);
  if (!w.metrics) w.metrics = &metrics;
  w.stats = &r.stats;
  auto out = redactContentStream(content, w, kId);
  EXPECT_TRUE(out.has_value()) << content;
  if (out) r.out = *out;
  return r;
}

// Text at (100, 100), size 10 unless the content says otherwise.
TEST(RedactWalker, TextCases) {
  // Removed glyphs leave a TJ number that moves the text on by their advance, so what follows
  // stays in place. In XYZ at 100 and size 10, Y runs from 106.67 to 113.34; removing it leaves a
  // gap of 6.67, written as -6.67 * 1000 / 10 = -667. Character spacing of 1 makes that -767, and
  // word spacing of 5 turns a space's 250 into -750.
  struct Case {
    const char* name;
    const char* content;
    // Chosen to hit particular glyphs. In the TJ case AB ends at 113.34 and -500 adds 5, so D
    // starts at 118.34: a region from 119 meets D, while one from 113.8 to 118 falls in the gap
    // and changes nothing.
    redactRect rect;
    // Compared exactly. The quote operators come out as T* and TJ, with Tw and Tc ahead for the
    // double quote, because neither can show an array. At size zero no adjustment can be computed,
    // so an empty string stands in for the text.
    const char* want;
    int glyphs;
  } cases[] = {
      {"middle glyph", "BT /F1 10 Tf 100 100 Td (XYZ) Tj ET", {107.5, 95, 112.5, 110},
       "BT /F1 10 Tf 100 100 Td [<58> -667.0000 <5A>] TJ ET", 1},
      {"character spacing", "BT /F1 10 Tf 1 Tc 100 100 Td (XYZ) Tj ET", {108.5, 95, 113.5, 110},
       "BT /F1 10 Tf 1 Tc 100 100 Td [<58> -767.0000 <5A>] TJ ET", 1},
      {"all covered", "BT /F1 10 Tf 100 100 Td (DY) Tj ET", {90, 90, 200, 120},
       "BT /F1 10 Tf 100 100 Td [-1389.0000] TJ ET", 2},
      {"size zero", "BT /F1 0 Tf 100 100 Td (XY) Tj ET", {90, 90, 200, 120}, "BT /F1 0 Tf 100 100 Td [()] TJ ET", 2},
      {"TJ offsets count", "BT /F1 10 Tf 100 100 Td [(AB) -500 (D)] TJ ET", {119, 95, 125, 110},
       "BT /F1 10 Tf 100 100 Td [<4142> -500 -722.0000] TJ ET", 1},
      {"TJ gap left alone", "BT /F1 10 Tf 100 100 Td [(AB) -500 (D)] TJ ET", {113.8, 95, 118, 110},
       "BT /F1 10 Tf 100 100 Td [(AB) -500 (D)] TJ ET", 0},
      {"invisible text goes too", "BT 3 Tr /F1 10 Tf 100 100 Td (X) Tj ET", {90, 90, 200, 120},
       "BT 3 Tr /F1 10 Tf 100 100 Td [-667.0000] TJ ET", 1},
      {"clip text goes too", "BT 7 Tr /F1 10 Tf 100 100 Td (X) Tj ET", {90, 90, 200, 120},
       "BT 7 Tr /F1 10 Tf 100 100 Td [-667.0000] TJ ET", 1},
      {"quote moves a line", "BT /F1 10 Tf 12 TL 100 112 Td (X) ' ET", {90, 90, 200, 105},
       "BT /F1 10 Tf 12 TL 100 112 Td T* [-667.0000] TJ ET", 1},
      {"double quote sets spacing", "BT /F1 10 Tf 12 TL 100 112 Td 2 1 (XY) \" ET", {108.5, 90, 113, 105},
       "BT /F1 10 Tf 12 TL 100 112 Td 2 Tw 1 Tc T* [<58> -767.0000] TJ ET", 1},
      {"word spacing on a space", "BT /F1 10 Tf 5 Tw 100 100 Td ( X) Tj ET", {102, 95, 107, 110},
       "BT /F1 10 Tf 5 Tw 100 100 Td [-750.0000 <58>] TJ ET", 1},
      {"colour ahead stays", "BT /F1 10 Tf 100 100 Td 1 0 0 rg (X) Tj ET", {90, 90, 200, 120},
       "BT /F1 10 Tf 100 100 Td 1 0 0 rg [-667.0000] TJ ET", 1},
      {"text elsewhere untouched", "BT /F1 10 Tf 100 100 Td (XYZ) Tj ET", {300, 300, 400, 400},
       "BT /F1 10 Tf 100 100 Td (XYZ) Tj ET", 0},
      {"text matrix and CTM", "q 2 0 0 2 0 0 cm BT /F1 10 Tf 1 0 0 1 50 50 Tm (XY) Tj ET Q", {113.5, 95, 140, 130},
       "q 2 0 0 2 0 0 cm BT /F1 10 Tf 1 0 0 1 50 50 Tm [<58> -667.0000] TJ ET Q", 1},
      {"q and Q restore the text state", "BT /F1 10 Tf q /F1 0 Tf Q 100 100 Td (X) Tj ET", {90, 90, 200, 120},
       "BT /F1 10 Tf q /F1 0 Tf Q 100 100 Td [-667.0000] TJ ET", 1},
  };
  for (const Case& c : cases) {
    Walked r = walk(c.content, {c.rect});
    EXPECT_EQ(r.out, c.want) << c.name;
    EXPECT_EQ(r.stats.glyphs, c.glyphs) << c.name;
    // Each case shows text once, so a removal counts as one run however many glyphs it takes.
    EXPECT_EQ(r.stats.textRuns, c.glyphs > 0 ? 1 : 0) << c.name;
  }
}

TEST(RedactWalker, UnmeasurableFontRemovesTheWholeOperation) {
  redactWalker w;
  RedactFontInfoMap info;
  info["F1"].uncertain = true;
  w.fontInfo = &info;
  // The region meets only Z, which runs from 113.34 to 119.45, yet the whole first string has to
  // go. The second string lies 20 lower and stays.
  Walked r = walk("BT /F1 10 Tf 100 100 Td (XYZ) Tj 0 -20 Td (XYZ) Tj ET", {{118, 95, 119, 110}}, w);
  // The gap still comes from the width table that walk() fills in: 667 + 667 + 611 = 1945.
  EXPECT_EQ(r.out, "BT /F1 10 Tf 100 100 Td [-1945.0000] TJ 0 -20 Td (XYZ) Tj ET");
  EXPECT_EQ(r.stats.glyphs, 3);
  EXPECT_EQ(r.stats.warnings,
            std::vector<std::string>{"text in font \"F1\" could not be measured; the whole text operation was removed"});
  // A font with no metrics at all is as unmeasurable.
  FontMetricsMap none;
  redactWalker w2;
  w2.metrics = &none;
  // F9 has no entry, so its code gets the fallback width of 500, which is the gap written below.
  Walked r2 = walk("BT /F9 10 Tf 100 100 Td (X) Tj ET", {{100, 95, 101, 110}}, w2);
  EXPECT_EQ(r2.out, "BT /F9 10 Tf 100 100 Td [-500.0000] TJ ET");
}

TEST(RedactWalker, EmbeddedCMapSplitsCodesByItsRanges) {
  // One-byte codes end at 80 and two-byte codes start at 8140, so 41 81 40 42 splits into 41, 8140
  // and 42. Their CIDs are 1, 2 and 2, the last by its offset from the start of the range.
  std::optional<redactCMap> cm = parseRedactCMap(
      "/CIDInit /ProcSet findresource begin 2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange "
      "1 begincidrange <41> <42> 1 endcidrange 1 begincidchar <8140> 2 endcidchar end");
  ASSERT_TRUE(cm.has_value());
  FontMetricsMap m;
  // Not used for splitting here, as the CMap takes precedence; fixed two-byte codes would give
  // 4181 and 4042.
  m["C"].codeLen = 2;
  m["C"].widths = {{1, 500}, {2, 600}};
  RedactFontInfoMap info;
  info["C"].cmap = std::make_shared<const redactCMap>(*cm);
  redactWalker w;
  w.metrics = &m;
  w.fontInfo = &info;
  // A at 100..105, the two-byte code at 105..111, B at 111..116.
  Walked r = walk("BT /C 10 Tf 100 100 Td <41814042> Tj ET", {{106, 95, 110, 110}}, w);
  // The gap is the width of CID 2, found through the CMap and not through the raw code 8140.
  EXPECT_EQ(r.out, "BT /C 10 Tf 100 100 Td [<41> -600.0000 <42>] TJ ET");
  // A byte outside every range cannot be split: the operation goes whole.
  Walked bad = walk("BT /C 10 Tf 100 100 Td <41FF42> Tj ET", {{106, 95, 110, 110}}, w);
  EXPECT_EQ(bad.stats.warnings.size(), 1u) << bad.out;
  // Refused CMaps give no value: vertical writing, since the walk advances text only along x, then
  // reliance on another CMap, and last a missing code-space range.
  EXPECT_FALSE(parseRedactCMap("begincodespacerange <00> <FF> endcodespacerange /WMode 1 def").has_value());
  EXPECT_FALSE(parseRedactCMap("/Other usecmap begincodespacerange <00> <FF> endcodespacerange").has_value());
  EXPECT_FALSE(parseRedactCMap("begincidrange <00> <FF> 0 endcidrange").has_value()) << "no code-space range";
}

TEST(RedactWalker, Paths) {
  struct Case {
    const char* name;
    const char* content;
    redactRect rect;
    // For the half-covered square, cutting {5, -5, 20, 20} out of 0..10 leaves x from 0 to 5,
    // hence the clip 0 0 5 10 re. A shading has no path and is cut from a square reaching 10000000
    // each way, which gives four clipped copies around the region.
    const char* want;
    // Counts painting operations touched, not copies written: the shading is replayed four times
    // and counts once.
    int paths;
  } cases[] = {
      {"inside: not written, state stays", "1 0 0 rg 10 10 5 5 re f 0 g", {0, 0, 100, 100}, "1 0 0 rg 0 g", 1},
      {"outside: unchanged", "10 10 5 5 re f", {50, 50, 100, 100}, "10 10 5 5 re f", 0},
      {"half inside: replayed clipped", "1 0 0 rg 0 0 10 10 re f", {5, -5, 20, 20},
       "1 0 0 rg q 1.0000 -0.0000 -0.0000 1.0000 0.0000 0.0000 cm 0.0000 0.0000 5.0000 10.0000 re W n 1.0000 0.0000 "
       "0.0000 1.0000 0.0000 0.0000 cm 0 0 10 10 re f Q",
       1},
      {"clip path unchanged", "0 0 10 10 re W n", {0, 0, 100, 100}, "0 0 10 10 re W n", 0},
      {"clip then fill is still redacted", "0 0 10 10 re W f", {-5, -5, 20, 20}, "0 0 10 10 re W n", 1},
      {"stroked line inside", "2 w 10 10 m 20 20 l S", {0, 0, 100, 100}, "2 w", 1},
      {"shading kept out of the rectangle", "/Sh0 sh", {0, 0, 10, 10},
       "q 1.0000 -0.0000 -0.0000 1.0000 0.0000 0.0000 cm -10000000.0000 10.0000 20000000.0000 9999990.0000 re W n "
       "1.0000 0.0000 0.0000 1.0000 0.0000 0.0000 cm /Sh0 sh Q "
       "q 1.0000 -0.0000 -0.0000 1.0000 0.0000 0.0000 cm -10000000.0000 -10000000.0000 20000000.0000 10000000.0000 re "
       "W n 1.0000 0.0000 0.0000 1.0000 0.0000 0.0000 cm /Sh0 sh Q "
       "q 1.0000 -0.0000 -0.0000 1.0000 0.0000 0.0000 cm -10000000.0000 0.0000 10000000.0000 10.0000 re W n "
       "1.0000 0.0000 0.0000 1.0000 0.0000 0.0000 cm /Sh0 sh Q "
       "q 1.0000 -0.0000 -0.0000 1.0000 0.0000 0.0000 cm 10.0000 0.0000 9999990.0000 10.0000 re W n "
       "1.0000 0.0000 0.0000 1.0000 0.0000 0.0000 cm /Sh0 sh Q",
       1},
  };
  for (const Case& c : cases) {
    Walked r = walk(c.content, {c.rect});
    EXPECT_EQ(r.out, c.want) << c.name;
    EXPECT_EQ(r.stats.paths, c.paths) << c.name;
  }
}

TEST(RedactWalker, SubtractRegionsGivesFourPieces) {
  std::vector<redactRect> p = subtractRegions({{40, 40, 60, 60}}, {0, 0, 100, 100});
  // An assertion that stops the test, since the lines below index all four pieces. Their order
  // follows the order in which subtractRegions adds them.
  ASSERT_EQ(p.size(), 4u);
  EXPECT_DOUBLE_EQ(p[0].Y0, 60);  // above
  EXPECT_DOUBLE_EQ(p[1].Y1, 40);  // below
  EXPECT_DOUBLE_EQ(p[2].X1, 40);  // left
  EXPECT_DOUBLE_EQ(p[3].X0, 60);  // right
  EXPECT_TRUE(subtractRegions({{-1, -1, 101, 101}}, {0, 0, 100, 100}).empty());
}

TEST(RedactWalker, XObjects) {
  redactWalker w;
  // Only Fm0 resolves as a form, so Im0 and Bad are handled as images.
  w.resolver = [](std::string_view name) -> std::optional<XObjectInfo> {
    if (name != "Fm0") return std::nullopt;
    XObjectInfo x;
    x.BBox = PDFBox{0, 0, 100, 20};
    return x;
  };
  std::vector<std::vector<redactRect>> formRects;
  // Keeps the rectangles it is given for checking below. The depth is 1 because the page's own
  // walk is at 0.
  w.rewriteForm = [&](std::string_view name, const XObjectInfo&, const std::vector<redactRect>& rects,
                      int depth) -> base::Result<std::string> {
    EXPECT_EQ(depth, 1);
    formRects.push_back(rects);
    return std::string(name) + "Rdct1";
  };
  std::vector<redactRect> covered;
  w.rewriteImage = [&](std::string_view name, const std::vector<redactRect>& c) -> base::Result<std::string> {
    if (name != "Im0") return base::Unexpected(base::Error("not an image"));
    covered = c;
    return std::string(name) + "Rdct1";
  };
  // The image covers 5 to 15 on both axes, wholly within the region, so it goes without a call to
  // rewriteImage.
  Walked inside = walk("q 10 0 0 10 5 5 cm /Im0 Do Q", {{0, 0, 50, 50}}, w);
  EXPECT_EQ(inside.out, "q 10 0 0 10 5 5 cm Q");
  EXPECT_EQ(inside.stats.removedXObjects.at("Im0"), 1);

  Walked half = walk("q 10 0 0 10 0 0 cm /Im0 Do Q", {{5, -1, 20, 20}}, w);
  EXPECT_NE(half.out.find("/Im0Rdct1 Do"), std::string::npos) << half.out;
  // A leftover reference to the original would still draw the covered half.
  EXPECT_EQ(half.out.find("/Im0 Do"), std::string::npos) << half.out;
  ASSERT_EQ(covered.size(), 1u);
  EXPECT_DOUBLE_EQ(covered[0].X0, 0.5);
  // The region reaches 20, twice the image's width, and is clamped to the image's edge.
  EXPECT_DOUBLE_EQ(covered[0].X1, 1);
  EXPECT_EQ(half.stats.images, 1);

  Walked form = walk("q 1 0 0 1 300 300 cm /Fm0 Do Q", {{290, 290, 310, 330}}, w);
  // No clip is written around a form; the rewritten copy alone keeps the covered content out.
  EXPECT_EQ(form.out, "q 1 0 0 1 300 300 cm /Fm0Rdct1 Do Q");
  ASSERT_EQ(formRects.size(), 1u);
  // The form is shifted by 300, so the region's left edge at 290 becomes -10.
  EXPECT_DOUBLE_EQ(formRects[0][0].X0, -10) << "rectangles arrive in the form's space";
  // Shifted by 300, the form's box tops out at 320, below the region's lower edge at 330.
  Walked away = walk("q 1 0 0 1 300 300 cm /Fm0 Do Q", {{300, 330, 400, 400}}, w);
  EXPECT_EQ(away.out, "q 1 0 0 1 300 300 cm /Fm0 Do Q") << "the form's BBox decides, not the unit square";

  Walked unknown = walk("q 10 0 0 10 0 0 cm /Bad Do Q", {{5, -1, 20, 20}}, w);
  EXPECT_EQ(unknown.out, "q 10 0 0 10 0 0 cm Q") << "what cannot be rewritten is removed";
  EXPECT_EQ(unknown.stats.warnings.size(), 1u);

  redactWalker deep = w;
  deep.depth = kMaxFormDepth;
  // The region meets the form's box, but at the depth limit the form is dropped without calling
  // rewriteForm, whose depth check would fail here.
  Walked tooDeep = walk("/Fm0 Do", {{0, 0, 10, 10}}, deep);
  EXPECT_EQ(tooDeep.out, "");
  EXPECT_EQ(tooDeep.stats.removedXObjects.at("Fm0"), 1);
}

TEST(RedactWalker, ActualTextOfRemovedContentIsDropped) {
  // Replacement text repeats the words it stands for, so it must go with the removed glyph. Only
  // the first X, at 100, is under the region; the second, at 300, keeps its dictionary.
  Walked r = walk("/Span << /ActualText (Secret) /Lang (en) >> BDC BT /F1 10 Tf 100 100 Td (X) Tj ET EMC "
               "/Span << /ActualText (Kept) >> BDC BT /F1 10 Tf 300 300 Td (X) Tj ET EMC",
               {{90, 90, 120, 120}});
  EXPECT_EQ(r.out.find("Secret"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/Lang (en)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/ActualText (Kept)"), std::string::npos) << r.out;
}

// Numbers read from the content become integers only when they fit: a marked
// content id or a CID past its type names nothing rather than a wrapped value.
TEST(RedactWalker, NumbersPastTheirIntegerTypeNameNothing) {
  struct MCIDCase {
    const char* mcid;
    // A fraction is cut off, so 7.9 gives 7. The largest int, 2147483647, is kept and one more
    // gives no id at all.
    std::set<int> want;
  } mcids[] = {
      {"7", {7}},
      {"7.9", {7}},
      {"2147483647", {2147483647}},
      {"2147483648", {}},
      {"-2147483649", {}},
      {"1000000000000", {}},
      {"-1000000000000", {}},
  };
  for (const MCIDCase& c : mcids) {
    SCOPED_TRACE(c.mcid);
    Walked r = walk(std::string("/Span << /MCID ") + c.mcid + " /ActualText (S) >> BDC BT /F1 10 Tf 100 100 Td (X) Tj ET EMC",
                    {{90, 90, 120, 120}});
    // The glyph goes in each case, so an empty id set can only come from the number.
    EXPECT_EQ(r.stats.glyphs, 1);
    EXPECT_EQ(r.stats.removedMCIDs, c.want);
  }

  struct CIDCase {
    const char* name;
    const char* cmap;
    // CIDs are held in 32 unsigned bits: 4294967295 still fits, while one more makes the whole
    // CMap fail to parse.
    bool parsed;
  } cids[] = {
      {"largest CID", "1 begincidrange <00> <01> 4294967295 endcidrange", true},
      {"range past 32 bits", "1 begincidrange <00> <01> 4294967296 endcidrange", false},
      {"range far past", "1 begincidrange <00> <01> 1000000000000 endcidrange", false},
      {"negative range starts at 0", "1 begincidrange <00> <01> -1000000000000 endcidrange", true},
      {"char past 32 bits", "1 begincidchar <00> 4294967296 endcidchar", false},
      {"char far past", "1 begincidchar <00> 1000000000000 endcidchar", false},
  };
  for (const CIDCase& c : cids) {
    SCOPED_TRACE(c.name);
    std::optional<redactCMap> cm =
        parseRedactCMap(std::string("1 begincodespacerange <00> <FF> endcodespacerange ") + c.cmap);
    EXPECT_EQ(cm.has_value(), c.parsed);
  }
  std::optional<redactCMap> top = parseRedactCMap(
      "1 begincodespacerange <00> <FF> endcodespacerange 1 begincidrange <00> <01> 4294967295 endcidrange");
  ASSERT_TRUE(top.has_value());
  ASSERT_EQ(top->ranges.size(), 1u);
  EXPECT_EQ(top->ranges[0].cid, 4294967295u);
}

TEST(RedactWalker, NamedPropertiesWithActualTextBecomeInline) {
  redactWalker w;
  // The name comes without its slash. What is returned replaces the name in the output as it
  // stands, so the callback itself has to leave out replacement text; no value keeps the name.
  w.properties = [](std::string_view name) -> std::optional<std::string> {
    if (name == "P0") return std::string("<< /Lang (en) >>");
    return std::nullopt;
  };
  Walked r = walk("/Span /P0 BDC BT /F1 10 Tf 100 100 Td (X) Tj ET EMC /OC /OC1 BDC BT /F1 10 Tf 100 100 Td (X) Tj ET EMC",
                  {{90, 90, 120, 120}}, w);
  EXPECT_EQ(r.out.find("/P0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/Span << /Lang (en) >> BDC"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/OC /OC1 BDC"), std::string::npos) << "lists without replacement text stay named";
}

TEST(RedactWalker, InlineImages) {
  // The data holds " EI "; only the real end decodes to the image's size.
  const std::string content = "q 10 0 0 10 0 0 cm BI /W 8 /H 1 ID A EI BCD EI Q 1 0 0 rg";
  redactWalker w;
  // Stands in for decoding: the data is A EI BCD, eight bytes with its spaces, while stopping at
  // the first EI would leave one.
  w.checkInline = [](std::string_view, std::string_view data) { return data.size() == 8; };
  Walked r = walk(content, {{200, 200, 300, 300}}, w);
  EXPECT_EQ(r.out, content);
  auto end = confirmInlineImageEnd(content, content.find("BI"), w.checkInline);
  ASSERT_TRUE(end.has_value());
  // The offset returned lies just past the closing EI, so the six characters before it are the end
  // of the data and the operator.
  EXPECT_EQ(content.substr(*end - 6, 6), "BCD EI");

  redactWalker never = w;
  never.checkInline = [](std::string_view, std::string_view) { return false; };
  redactStats stats;
  never.stats = &stats;
  // Called directly because walk() expects success. No regions are set, so the failure comes from
  // the unconfirmed end alone.
  EXPECT_FALSE(redactContentStream(content, never, kId).has_value()) << "an unconfirmed image fails the walk";

  Walked covered = walk(content, {{-1, -1, 20, 20}}, w);
  // An end taken at the first EI would have left BCD EI behind in the output.
  EXPECT_EQ(covered.out, "q 10 0 0 10 0 0 cm Q 1 0 0 rg");
  EXPECT_EQ(covered.stats.images, 1);
}

TEST(RedactWalker, EdgeContent) {
  EXPECT_EQ(walk("  % only a comment\n", {{0, 0, 1, 1}}).out, "  % only a comment\n");
  // Each Q here meets an empty state stack.
  EXPECT_EQ(walk("Q Q q", {{0, 0, 1, 1}}).out, "Q Q q") << "unbalanced Q is written and harmless";
  // Operands are read by counting back from the last one, so an operator without them has to be
  // caught first.
  EXPECT_EQ(walk("Tj TJ Do", {{0, 0, 1, 1}}).out, "") << "operators without operands write nothing";
}

}  // namespace
}  // namespace folivant::pdf
