/*
 * Tests the path from a Type 1 font program to an OpenType font with CFF outlines: the reader, the
 * CFF encoders, the choice of glyphs and the finished file. Fonts come from the small builders in
 * type1_test_fonts.h or, where a real font matters, from one installed on the system. The encoder
 * cases compare exact bytes as hexadecimal text, while the conversion cases take the result apart
 * again with parseCFF and tablesOf. Glyph indices need care throughout: the reader swaps .notdef
 * into index 0, and the selection then renumbers the glyphs it keeps.
 */
#include "platform/font/type1_cff.h"

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "base/files.h"
#include "platform/font/cff_reader.h"
#include "platform/font/otf_writer.h"
#include "platform/font/type1_reader.h"
#include "platform/font/type1_test_fonts.h"

namespace folivant::platform::font {
namespace {

using testing::boxGlyph;
using testing::emptyGlyph;
using testing::makeType1Font;
using testing::T1Glyph;

// The tests that read this file assert that it is there, so on a machine without the font they
// fail rather than skip.
const std::string kNimbusT1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";

std::string hex(std::string_view b) { return base::HexEncode(b); }

// Unwraps a program the test expects to be readable. There is no font to return after an error, so
// the message is recorded as a test failure first and the process then aborts.
Type1Font readOrDie(std::string_view program) {
  auto f = Type1Font::Read(program);
  if (!f) {
    ADD_FAILURE() << f.error().Message();
    std::abort();
  }
  return std::move(*f);
}

// Takes the numbers in x, y pairs and fills at most three points, so {1, 2, 3, 4, 5, 6} becomes
// (1,2), (3,4), (5,6). The count must be even: the end of the list is tested once per pair, not
// once per number.
Type1Segment seg(Type1Segment::Op op, std::initializer_list<float> xy) {
  Type1Segment s;
  s.op = op;
  auto it = xy.begin();
  for (size_t i = 0; i < 3 && it != xy.end(); ++i) {
    s.pts[i].x = *it++;
    s.pts[i].y = *it++;
  }
  return s;
}

// ---- reader ----

TEST(Type1Reader, ReadsTheDebianNimbusSans) {
  auto data = base::ReadFile(kNimbusT1);
  ASSERT_TRUE(data.has_value());
  Type1Font f = readOrDie(*data);
  EXPECT_EQ(f.FontName(), "NimbusSans-Regular");
  EXPECT_EQ(f.GlyphName(0), ".notdef");
  ASSERT_TRUE(f.CharMap().contains(U'A'));
  const int a = f.CharMap().at(U'A');
  EXPECT_EQ(f.GlyphName(a), "A");
  auto outline = f.Glyph(a);
  ASSERT_TRUE(outline.has_value()) << outline.error().Message();
  EXPECT_EQ(outline->advance, 667);
  ASSERT_FALSE(outline->segments.empty());
  EXPECT_EQ(outline->segments.front().op, Type1Segment::Op::Move);
  // NumGlyphs() is one past the last valid index, so this call and the one with -1 probe both ends
  // of the range.
  EXPECT_FALSE(f.Glyph(f.NumGlyphs()).has_value());
  EXPECT_FALSE(f.Glyph(-1).has_value());
}

// The reader swaps two entries and does not shift the list: A, B, .notdef becomes .notdef, B, A. B
// keeps index 1, and the advances and outlines must move together with the names.
TEST(Type1Reader, NotdefTradesPlacesWithTheFirstGlyph) {
  const std::string program =
      makeType1Font("Trade", {boxGlyph("A", 0, 100, 600), boxGlyph("B", 0, 200, 700), emptyGlyph(".notdef", 250)});
  Type1Font f = readOrDie(program);
  ASSERT_EQ(f.NumGlyphs(), 3);
  EXPECT_EQ(f.GlyphName(0), ".notdef");
  EXPECT_EQ(f.GlyphName(1), "B");
  EXPECT_EQ(f.GlyphName(2), "A");
  EXPECT_EQ(f.FontName(), "Trade");
  EXPECT_EQ(f.Glyph(2)->advance, 600);
  EXPECT_EQ(f.Glyph(0)->advance, 250);
  EXPECT_TRUE(f.Glyph(0)->segments.empty());
}

TEST(Type1Reader, BinaryAndHexadecimalPrivatePartsReadAlike) {
  const std::vector<T1Glyph> glyphs{emptyGlyph(".notdef", 250), boxGlyph("A", 10, 300, 600)};
  Type1Font bin = readOrDie(makeType1Font("Same", glyphs, false));
  Type1Font hexed = readOrDie(makeType1Font("Same", glyphs, true));
  ASSERT_EQ(bin.NumGlyphs(), hexed.NumGlyphs());
  auto a = bin.Glyph(1), b = hexed.Glyph(1);
  // Both results are dereferenced below, so a failed read has to end the test here.
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->segments.size(), b->segments.size());
  EXPECT_EQ(a->advance, b->advance);
}

TEST(Type1Reader, OutlineIsUnscaledWithoutAnEmptyClosingLine) {
  // The same square drawn with three sides and closepath, and with four.
  T1Glyph four{"B", {}};
  four.cs.hsbw(0, 600).rmoveto(10, 0).rlineto(300, 0).rlineto(0, 300).rlineto(-300, 0).rlineto(0, -300);
  four.cs.closepath().endchar();
  Type1Font f = readOrDie(makeType1Font("Box", {emptyGlyph(".notdef", 0), boxGlyph("A", 10, 300, 600), four}));
  // Glyph 1 is the box whose last side comes from closepath, glyph 2 the one that draws that side
  // itself. Both must give the same five segments.
  for (int g : {1, 2}) {
    SCOPED_TRACE(g);
    auto o = f.Glyph(g);
    ASSERT_TRUE(o.has_value());
    // Move and four lines, the last back to the start: no line of length 0.
    ASSERT_EQ(o->segments.size(), 5u);
    EXPECT_EQ(o->segments[0].op, Type1Segment::Op::Move);
    EXPECT_EQ(o->segments[0].pts[0].x, 10);
    EXPECT_EQ(o->segments[2].pts[0].x, 310);
    EXPECT_EQ(o->segments[2].pts[0].y, 300);
    EXPECT_EQ(o->segments[4].op, Type1Segment::Op::Line);
    EXPECT_EQ(o->segments[4].pts[0].x, 10);
    EXPECT_EQ(o->segments[4].pts[0].y, 0);
  }
}

TEST(Type1Reader, AccentedCompositeComesOutWhole) {
  T1Glyph aacute{"Aacute", {}};
  aacute.cs.hsbw(0, 600).seac(0, 100, 400, 65, 194);  // A and acute of StandardEncoding
  Type1Font f = readOrDie(makeType1Font(
      "Seac", {emptyGlyph(".notdef", 0), boxGlyph("A", 0, 300, 600), boxGlyph("acute", 0, 50, 300), aacute}));
  auto o = f.Glyph(3);
  ASSERT_TRUE(o.has_value()) << o.error().Message();
  // Each of the two boxes is a single contour, so counting the moves counts the parts: one for the
  // base and one for the accent.
  int moves = 0;
  for (const auto& s : o->segments) moves += s.op == Type1Segment::Op::Move;
  EXPECT_EQ(moves, 2);
  EXPECT_EQ(o->advance, 600);
}

// Index 2 beats index 1 for U+0041 because a later glyph replaces an earlier one. The same rule
// settles code point 0, which .notdef (0), a.sc (5) and f_i (6) all compete for, leaving 6.
TEST(Type1Reader, CharMapFollowsTheGlyphListAndTheHigherIndexWins) {
  Type1Font f = readOrDie(makeType1Font("Map", {emptyGlyph(".notdef", 0), boxGlyph("A", 0, 10, 500),
                                                boxGlyph("uni0041", 0, 20, 500), boxGlyph("Euro", 0, 10, 500),
                                                boxGlyph("u1F600", 0, 10, 500), boxGlyph("a.sc", 0, 10, 500),
                                                boxGlyph("f_i", 0, 10, 500)}));
  const auto& m = f.CharMap();
  EXPECT_EQ(m.at(U'A'), 2);  // "uni0041" stands later than "A"
  EXPECT_EQ(m.at(U'\u20AC'), 3);
  EXPECT_EQ(m.at(U'\U0001F600'), 4);
  EXPECT_EQ(m.at(0), 6);  // names that give nothing count as code point 0
  EXPECT_FALSE(m.contains(U'a'));
}

TEST(Type1Reader, GlyphListNames) {
  // A result of 0 means that the name gives no single code point. The refused forms include
  // lower-case hex digits after "uni", surrogates such as D800, two code points in one name, and
  // values above 10FFFF.
  struct Case {
    std::string_view name;
    char32_t want;
  } cases[] = {
      {"A", 0x41},       {"space", 0x20},      {"Euro", 0x20AC},   {"afii10017", 0x0410}, {"uni20AC", 0x20AC},
      {"uni20ac", 0},    {"uniD800", 0},       {"uni00410042", 0}, {"u1F600", 0x1F600},   {"u110000", 0},
      {"uD800", 0},      {"a.sc", 0},          {"f_i", 0},         {".notdef", 0},        {"", 0},
      {"dalethatafpatah", 0},  // the list gives two code points
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(AGLCodePoint(c.name), c.want);
  }
}

TEST(Type1Reader, RejectsOtherPrograms) {
  auto otf = base::ReadFile("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
  ASSERT_TRUE(otf.has_value());
  struct Case {
    std::string label, bytes, want;
  } cases[] = {
      {"empty", "", "not a Type 1 font program"},
      {"text", "hello", "not a Type 1 font program"},
      {"opentype", *otf, "not a Type 1 font program"},
      {"cid", "%!PS-Adobe-3.0 Resource-CIDFont\n", "not a Type 1 font program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto f = Type1Font::Read(c.bytes);
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error().Message(), c.want);
  }
  // Announced as Type 1 but broken: the library's complaint.
  auto broken = Type1Font::Read("%!PS-AdobeFont-1.0: X\ngarbage");
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().Message().starts_with("Type 1 font: ")) << broken.error().Message();
  // Half the length falls inside the encrypted part, after a complete clear-text head. The program
  // is therefore recognised as Type 1 and must fail later, while its private part is read.
  std::string cut = makeType1Font("Cut", {emptyGlyph(".notdef", 0), boxGlyph("A", 0, 10, 500)});
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(Type1Font::Read(cut).has_value());
}

// ---- CFF pieces ----

TEST(Type1CFF, DictIntegers) {
  struct Case {
    int32_t v;
    std::string want;
  } cases[] = {
      {0, "8b"},           {107, "f6"},           {-107, "20"},          {108, "f700"},
      {1131, "faff"},      {-108, "fb00"},        {-1131, "feff"},       {1132, "1c046c"},
      {-1132, "1cfb94"},   {32767, "1c7fff"},     {-32768, "1c8000"},    {32768, "1d00008000"},
      {-32769, "1dffff7fff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(hex(encodeCFFDictInt(c.v)), c.want);
  }
}

TEST(Type1CFF, Index) {
  // An empty INDEX is its two-byte count alone, with neither an offset size nor offsets.
  EXPECT_EQ(hex(writeCFFIndex({})), "0000");
  // Reads as count 0002, offset size 01, offsets 01 02 04, then the data. Offsets start at 1 and
  // there is one more than there are items; the last is 1 plus the total length.
  EXPECT_EQ(hex(writeCFFIndex({"a", "bc"})), "000201010204616263");
  // Offset size: 1 while 1 + total stays below 256.
  EXPECT_EQ(writeCFFIndex({std::string(254, 'x')})[2], 1);
  EXPECT_EQ(writeCFFIndex({std::string(255, 'x')})[2], 2);
  const std::string i2 = writeCFFIndex({std::string(255, 'x')});
  EXPECT_EQ(hex(i2.substr(0, 7)), "00010200010100");
  // The last offset is 65535 + 1 = 65536, which no longer fits two bytes. With one byte less of
  // data it is 65535 and still does.
  EXPECT_EQ(writeCFFIndex({std::string(65535, 'x')})[2], 3);
  EXPECT_EQ(writeCFFIndex({std::string(65534, 'x')})[2], 2);
}

TEST(Type1CFF, TopDictHasAFixedSize) {
  // The box 0 -200 1000 900 is 8b fb5c fa7c fa18 with operator 05; then come the charset offset
  // with 0f and the CharStrings offset with 11. 0x31 would fit one byte but takes the five-byte
  // form, so the size does not depend on the offsets and the layout can be computed before they
  // are known.
  EXPECT_EQ(hex(makeType1TopDict(0x31, 0x1234)), "8bfb5cfa7cfa18051d000000310f1d0000123411");
  EXPECT_EQ(makeType1TopDict(0, 0).size(), 20u);
  EXPECT_EQ(makeType1TopDict(0x7FFFFFFF, 0x7FFFFFFF).size(), 20u);
}

// Coordinates are written as differences from the previous point, also for a move that opens a new
// contour: from (20,0) to (30,5) is 95 90 15, that is 10 5 rmoveto. Skipped pieces leave the
// current point alone, so the line to (2,1) after the move to (1,1) is 1 0 although a quadratic
// stood between them.
TEST(Type1CFF, Charstrings) {
  using Op = Type1Segment::Op;
  struct Case {
    std::string label;
    int64_t advance;
    std::vector<Type1Segment> segs;
    // The expected bytes start with the advance, even when it is 0 (8b), and end with endchar
    // (0e). A single-byte number is its value plus 0x8b; 15, 05 and 08 are rmoveto, rlineto and
    // rrcurveto.
    std::string want;
  } cases[] = {
      {"no outline", 250, {}, "f78e0e"},
      // Each point is rounded first: 0, 0.4, 0.8, 1.2 become 0, 0, 1, 1.
      {"rounded points",
       250,
       {seg(Op::Move, {0, 0}), seg(Op::Line, {0.4f, 0}), seg(Op::Line, {0.8f, 0}), seg(Op::Line, {1.2f, 0})},
       "f78e8b8b158b8b058c8b058b8b050e"},
      {"half away from zero", 0, {seg(Op::Move, {-0.5f, 0.5f}), seg(Op::Line, {-1.5f, 2.5f})}, "8b8a8c158a8d050e"},
      {"two contours",
       500,
       {seg(Op::Move, {10, 0}), seg(Op::Line, {20, 0}), seg(Op::Move, {30, 5}), seg(Op::Line, {30, 10})},
       "f888958b15958b05959015" "8b90050e"},
      {"curve",
       0,
       {seg(Op::Move, {0, 0}), seg(Op::Cubic, {1, 2, 3, 4, 5, 6})},
       "8b8b8b158c8d8d8d8d8d080e"},
      {"pieces before the move and quadratics are left out",
       0,
       {seg(Op::Line, {5, 5}), seg(Op::Cubic, {1, 1, 2, 2, 3, 3}), seg(Op::Move, {1, 1}), seg(Op::Quad, {9, 9, 9, 9}),
        seg(Op::Line, {2, 1})},
       "8b8c8c158c8b050e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto cs = encodeType2Glyph("g", c.advance, c.segs);
    ASSERT_TRUE(cs.has_value()) << cs.error().Message();
    EXPECT_EQ(hex(*cs), c.want);
  }
}

// The limit applies to the operand as written, not to the coordinate: the first case fails on the
// difference 40000 - 0. The advance is an operand too and falls under the same limit.
TEST(Type1CFF, CharstringOperandOutOfRange) {
  using Op = Type1Segment::Op;
  struct Case {
    std::string label;
    int64_t advance;
    std::vector<Type1Segment> segs;
    std::string want;
  } cases[] = {
      {"difference", 0, {seg(Op::Move, {0, 0}), seg(Op::Line, {40000, 0})},
       "glyph \"A\": charstring operand 40000 is outside -32768..32767"},
      {"width", 70000, {}, "glyph \"A\": charstring operand 70000 is outside -32768..32767"},
      {"negative", 0, {seg(Op::Move, {-32769, 0})}, "glyph \"A\": charstring operand -32769 is outside -32768..32767"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto cs = encodeType2Glyph("A", c.advance, c.segs);
    ASSERT_FALSE(cs.has_value());
    EXPECT_EQ(cs.error().Message(), c.want);
  }
  // At the bounds the short form still holds.
  auto edge = encodeType2Glyph("A", 32767, {seg(Op::Move, {-32768, 32767})});
  ASSERT_TRUE(edge.has_value());
  // Each number takes the three-byte form, 1c and 16 bits: 32767 is 7fff and -32768 is 8000.
  EXPECT_EQ(hex(*edge), "1c7fff1c80001c7fff150e");
}

// The parts follow each other without gaps: header at 0 (4 bytes), name INDEX at 4 (18), top DICT
// INDEX at 22 (25), strings at 47 (S), the empty global subroutine INDEX (2), charset at 49 + S,
// then the charstrings.
TEST(Type1CFF, ProgramLayout) {
  std::vector<type1Glyph> glyphs{{".notdef", 250, {}}, {"B", 667, {}}, {"A", 667, {}}};
  auto cff = buildType1CFF(glyphs);
  ASSERT_TRUE(cff.has_value()) << cff.error().Message();
  const std::string& p = *cff;
  EXPECT_EQ(hex(p.substr(0, 4)), "01000404");
  EXPECT_EQ(p.substr(4, 18), writeCFFIndex({"FolivantType1"}));
  const std::string strings = writeCFFIndex({"B", "A"});
  const size_t s = strings.size();
  EXPECT_EQ(p.substr(47, s), strings);
  EXPECT_EQ(hex(p.substr(47 + s, 2)), "0000");
  // charset at 49 + S: format 0, SIDs 391 and 392 (2n - 1 bytes).
  EXPECT_EQ(hex(p.substr(49 + s, 5)), "0001870188");
  // 49 + S plus the charset's 2n - 1 bytes gives 48 + S + 2n. Here S is 8 and n is 3, so the
  // charset starts at 57 and the charstrings at 62.
  const size_t charStrings = 48 + s + 2 * glyphs.size();
  EXPECT_EQ(p.substr(22, 25), writeCFFIndex({makeType1TopDict(static_cast<int32_t>(49 + s),
                                                               static_cast<int32_t>(charStrings))}));
  // The glyphs have no outline, so each charstring is its advance and endchar. For 667, 667 - 108
  // = 559 = 0x22f, which gives f9 2f.
  EXPECT_EQ(p.substr(charStrings), writeCFFIndex({"\xf7\x8e\x0e", "\xf9\x2f\x0e", "\xf9\x2f\x0e"}));
}

TEST(Type1CFF, GlyphCountBounds) {
  auto none = buildType1CFF({});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), "CFF has 0 glyphs");
  std::vector<type1Glyph> many(65536, type1Glyph{"g", 0, {}});
  auto tooMany = buildType1CFF(many);
  ASSERT_FALSE(tooMany.has_value());
  EXPECT_EQ(tooMany.error().Message(), "CFF has 65536 glyphs");
  // 65535 is the largest count the 16-bit field of an INDEX can hold, so one glyph fewer has to
  // succeed.
  many.pop_back();
  EXPECT_TRUE(buildType1CFF(many).has_value());
  // A glyph with an operand out of range fails the program.
  std::vector<type1Glyph> bad{{".notdef", 0, {}}, {"A", 0, {seg(Type1Segment::Op::Move, {40000, 0})}}};
  auto failed = buildType1CFF(bad);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), "glyph \"A\": charstring operand 40000 is outside -32768..32767");
}

// ---- glyph selection ----

TEST(Type1Selection, KeepsWhatTheTextsReachInFontOrder) {
  auto data = base::ReadFile(kNimbusT1);
  ASSERT_TRUE(data.has_value());
  Type1Font f = readOrDie(*data);
  type1Selection sel = type1GlyphsForEncoding(f, {{65, "A"}, {66, "B"}});
  ASSERT_EQ(sel.glyphs.size(), 3u);
  EXPECT_EQ(sel.glyphs[0].name, ".notdef");
  // A stood first in the program and took .notdef's old place after B.
  EXPECT_EQ(sel.glyphs[1].name, "B");
  EXPECT_EQ(sel.glyphs[2].name, "A");
  EXPECT_EQ(sel.glyphs[2].advance, 667);
  // The map's values are positions in sel.glyphs, so A is 2 because it is the third glyph kept,
  // whatever its index in the font.
  EXPECT_EQ(sel.unicode, (UnicodeGlyphs{{0x41, 2}, {0x42, 1}}));

  // Every code point of a longer text counts.
  type1Selection lig = type1GlyphsForEncoding(f, {{1, "fi"}});
  ASSERT_EQ(lig.glyphs.size(), 3u);
  // The text is looked up one code point at a time, so "fi" brings in the glyphs of f and i, not
  // one joined glyph.
  EXPECT_EQ(lig.unicode.size(), 2u);
  EXPECT_TRUE(lig.unicode.contains('f'));
  EXPECT_TRUE(lig.unicode.contains('i'));

  // Texts the font cannot show select nothing but .notdef.
  EXPECT_EQ(type1GlyphsForEncoding(f, {{1, "\u4e00"}}).glyphs.size(), 1u);
}

TEST(Type1Selection, EmptyEncodingKeepsEveryMappedGlyph) {
  Type1Font f = readOrDie(makeType1Font("All", {emptyGlyph(".notdef", 0), boxGlyph("A", 0, 10, 500),
                                                boxGlyph("B", 0, 10, 510), boxGlyph("x.alt", 0, 10, 520),
                                                boxGlyph("y.alt", 0, 10, 530)}));
  // x.alt and y.alt both count as code point 0, and the later one holds it, so x.alt is reachable
  // from nowhere and drops out. y.alt moves from index 4 in the font to 3 in the selection.
  type1Selection sel = type1GlyphsForEncoding(f, {});
  // .notdef, A, B and the last of the names that map to nothing.
  ASSERT_EQ(sel.glyphs.size(), 4u);
  EXPECT_EQ(sel.glyphs[3].name, "y.alt");
  EXPECT_EQ(sel.unicode, (UnicodeGlyphs{{0, 3}, {0x41, 1}, {0x42, 2}}));
}

TEST(Type1Selection, AGlyphTheReaderCannotDrawIsKeptEmpty) {
  T1Glyph broken{"B", {}};
  broken.cs.hsbw(0, 700).n(5).op(10).endchar();  // calls a subroutine the font lacks
  Type1Font f = readOrDie(makeType1Font("Broken", {emptyGlyph(".notdef", 0), boxGlyph("A", 0, 10, 600), broken}));
  // Confirms that the reader refuses this glyph; without that the checks below would prove nothing
  // about the fallback.
  ASSERT_FALSE(f.Glyph(2).has_value());
  type1Selection sel = type1GlyphsForEncoding(f, {{65, "A"}, {66, "B"}});
  ASSERT_EQ(sel.glyphs.size(), 3u);
  EXPECT_EQ(sel.glyphs[2].name, "B");
  // The 700 from the glyph's own hsbw is lost along with the outline, because the whole glyph
  // failed to read. The entry itself stays, so the glyph numbers after it do not shift.
  EXPECT_EQ(sel.glyphs[2].advance, 0);
  EXPECT_TRUE(sel.glyphs[2].segments.empty());
  auto cff = buildType1CFF(sel.glyphs);
  ASSERT_TRUE(cff.has_value());
}

// ---- the whole conversion, read back ----

TEST(Type1Conversion, CFFProgramReadsBack) {
  std::vector<type1Glyph> glyphs{{".notdef", 250, {}},
                                 {"B", 667, {seg(Type1Segment::Op::Move, {10, 0}), seg(Type1Segment::Op::Line, {20, 0})}},
                                 {"space", 278, {}}};
  auto cff = buildType1CFF(glyphs);
  ASSERT_TRUE(cff.has_value());
  auto p = parseCFF(*cff);
  ASSERT_TRUE(p.has_value()) << p.error().Message();
  EXPECT_EQ(p->numGlyphs, 3);
  EXPECT_FALSE(p->isCID);
  EXPECT_EQ(p->charset, (std::vector<uint16_t>{0, 391, 392}));
  // Every name is stored, also one that is a standard string ("space").
  EXPECT_EQ(p->names, (std::vector<std::string>{".notdef", "B", "space"}));
  EXPECT_FALSE(p->encoding.has_value());
  // The box is the fixed one of the top DICT and is not measured from the outlines: the only
  // contour here runs from x = 10 to 20.
  EXPECT_EQ(p->fontBBox, (std::array<double, 4>{0, -200, 1000, 900}));
}

// Table tag -> bytes of an SFNT file.
std::map<std::string, std::string> tablesOf(const std::string& f) {
  std::map<std::string, std::string> out;
  // The bytes go through uint8_t because char may be signed; a byte such as 0xff would otherwise
  // spread its sign over the upper bits.
  auto u16 = [&](size_t at) { return (uint8_t(f[at]) << 8) | uint8_t(f[at + 1]); };
  auto u32 = [&](size_t at) { return (uint32_t(u16(at)) << 16) | uint32_t(u16(at + 2)); };
  for (int i = 0; i < u16(4); ++i) {
    // Records of 16 bytes follow the 12-byte header. Each holds tag, checksum, offset and length,
    // hence the reads at 8 and 12 below.
    const size_t rec = 12 + 16 * static_cast<size_t>(i);
    out[f.substr(rec, 4)] = f.substr(u32(rec + 8), u32(rec + 12));
  }
  return out;
}

TEST(Type1Conversion, WrapsWithThePDFsWidthsAndTheFontName) {
  auto data = base::ReadFile(kNimbusT1);
  ASSERT_TRUE(data.has_value());
  // Widths are given per character code, not per glyph: code 65 reaches glyph 2 through U+0041 and
  // code 66 reaches glyph 1. No code leads to .notdef, so its advance comes from the font program.
  CodeWidths widths{{{65, 700.5}, {66, 90000}}, 0};
  auto otf = type1ToCFF(*data, {{65, "A"}, {66, "B"}}, widths);
  ASSERT_TRUE(otf.has_value()) << otf.error().Message();
  EXPECT_EQ(otf->substr(0, 4), "OTTO");
  auto t = tablesOf(*otf);
  std::vector<std::string> tags;
  for (const auto& [tag, bytes] : t) tags.push_back(tag);
  // The map sorts tags by byte value, which puts capitals before small letters.
  EXPECT_EQ(tags, (std::vector<std::string>{"CFF ", "OS/2", "cmap", "head", "hhea", "hmtx", "maxp", "name", "post"}));
  // .notdef keeps its own 278; B (glyph 1) is clamped, A (glyph 2) rounded.
  EXPECT_EQ(t["hmtx"], buildHmtxTable({278, 65535, 701}));
  EXPECT_EQ(t["cmap"], buildCmapTable({{0x41, 2}, {0x42, 1}}).value());
  EXPECT_EQ(t["name"], buildNameTable({{1, "NimbusSans-Regular"},
                                       {2, "Regular"},
                                       {3, "NimbusSans-Regular"},
                                       {4, "NimbusSans-Regular"},
                                       {5, "Version 1.0"},
                                       {6, "FolivantEmbeddedType1"}})
                           .value());
  // Bytes 36 to 43 hold the font box as four signed 16-bit numbers: 0, -200 (ff38), 1000 (03e8),
  // 900 (0384). The length 8 is passed explicitly because the string starts with zero bytes.
  EXPECT_EQ(t["head"].substr(36, 8), std::string("\x00\x00\xff\x38\x03\xe8\x03\x84", 8));
  auto cff = parseCFF(t["CFF "]);
  ASSERT_TRUE(cff.has_value());
  EXPECT_EQ(cff->names, (std::vector<std::string>{".notdef", "B", "A"}));
}

TEST(Type1Conversion, Failures) {
  // A contour from x = -30000 to 30000: its closing line spans 60000 units.
  T1Glyph wide{"A", {}};
  wide.cs.hsbw(0, 500).rmoveto(-30000, 0).rlineto(30000, 100).rlineto(30000, -100).closepath().endchar();
  // The cases stop at successive stages of type1ToCFF: reading the program, finding that only
  // .notdef was selected, and encoding a charstring.
  struct Case {
    std::string label, program;
    CodeTexts texts;
    std::string want;
  } cases[] = {
      {"not type 1", "hello", {{65, "A"}}, "not a Type 1 font program"},
      {"nothing used", makeType1Font("N", {emptyGlyph(".notdef", 0), boxGlyph("A", 0, 10, 500)}), {{66, "B"}},
       "Type 1 font has no glyphs used by the PDF"},
      {"operand", makeType1Font("N", {emptyGlyph(".notdef", 0), wide}), {{65, "A"}},
       "glyph \"A\": charstring operand -60000 is outside -32768..32767"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto otf = type1ToCFF(c.program, c.texts, {});
    ASSERT_FALSE(otf.has_value());
    EXPECT_EQ(otf.error().Message(), c.want);
  }
}

TEST(Type1Conversion, AFontNoCodePointReachesStillHasACmap) {
  // Only names the glyph list does not know: the one kept glyph stands at
  // code point 0, which no character map holds.
  const std::string program =
      makeType1Font("Odd", {emptyGlyph(".notdef", 0), boxGlyph("x.alt", 0, 10, 500), boxGlyph("y.alt", 0, 10, 500)});
  // With no texts every mapped glyph is kept, here .notdef and y.alt. Those two are just enough to
  // pass the check for a font without used glyphs, so the conversion reaches the cmap step.
  auto otf = type1ToCFF(program, {}, {});
  ASSERT_TRUE(otf.has_value()) << otf.error().Message();
  EXPECT_EQ(tablesOf(*otf)["cmap"], buildMinimalCmapTable());
}

}  // namespace
}  // namespace folivant::platform::font
