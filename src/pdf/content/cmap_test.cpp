/*
 * Checks reading from the inside out: a CMap program parsed from text, then the system's CMaps and
 * CID-to-Unicode tables, then whole Type0 fonts run through the encoding and metrics extractors.
 * The parser tests render codes with split, so one string comparison covers length, codespace and
 * CID together. The font tests build a small document with makeType0 and hand decodeWith a string
 * token as a content stream spells it. Tests naming predefined CMaps or collections need the
 * resource files under kCMapResourceDir.
 */
#include "pdf/content/cmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/content/encodings.h"
#include "pdf/content/fake_reader_test.h"
#include "pdf/content/metrics.h"
#include "pdf/content/strings.h"

namespace folivant::pdf {
namespace {

using namespace testing;

// The codes of `bytes` as "value/len" (a code outside every codespace range
// marked with "!") and their CIDs ("-" for none).
std::string split(const CMap& cm, std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const CMap::Code c = cm.Next(bytes, i);
    char buf[64];
    // Len is a uint8_t, but passing it through varargs promotes it to int, so %d prints a number.
    // The longest piece, such as " FFFFFFFF/4!=", fits the buffer easily.
    std::snprintf(buf, sizeof buf, "%s%X/%d%s=", out.empty() ? "" : " ", c.Value, c.Len, c.InCodespace ? "" : "!");
    out += buf;
    auto cid = cm.CIDOf(c);
    out += cid ? std::to_string(*cid) : "-";
    // Stepping by the length just read keeps this loop in step with the CMap; a length of zero
    // would hang it.
    i += c.Len;
  }
  return out;
}

// Code <8141> lies inside the range <8140> <8142> and also has a single mapping, so the program
// shows which of the two wins. The gaps matter too: <9090> is in the codespace but has no CID.
constexpr std::string_view kMixed = R"(%!PS-Adobe-3.0 Resource-CMap
/CIDInit /ProcSet findresource begin 12 dict begin begincmap
/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Test) def /Supplement 0 def end def
/CMapName /Mixed def /WMode 0 def
2 begincodespacerange <00> <80> <8140> <FEFE> endcodespacerange
1 beginnotdefrange <00> <1f> 1 endnotdefrange
3 begincidrange <20> <7e> 100 <8140> <8142> 500 <b0a1> <b0a2> 900 endcidrange
1 begincidchar <8141> 7 endcidchar
endcmap CMapName currentdict /CMap defineresource pop end end
)";

TEST(CMapParse, CodesByCodespaceRanges) {
  auto cm = CMap::Parse(kMixed);
  EXPECT_EQ(cm->Registry, "Adobe");
  EXPECT_EQ(cm->Ordering, "Test");
  EXPECT_EQ(cm->MaxCodeLen(), 2);
  // CIDs count up from a range's start: 41 is 100 + (0x41 - 0x20) = 133. For 81 20, the second
  // byte is below 0x40, yet 81 starts only the two-byte range, so both bytes are consumed and "A"
  // is read cleanly after them. A final 90 would also take two bytes but is cut to the one left.
  const struct {
    const char* name;
    std::string bytes;
    const char* want;
  } cases[] = {
      {"one-byte codes", "AB", "41/1=133 42/1=134"},
      {"two-byte codes and a single mapping over a range", "\x81\x40\x81\x41\x81\x42", "8140/2=500 8141/2=7 8142/2=502"},
      {"mixed lengths", "A\xb0\xa2z", "41/1=133 B0A2/2=901 7A/1=190"},
      {"a second byte outside the range: the first byte's shortest length", "\x81\x20" "A", "8120/2!=- 41/1=133"},
      {"a lead byte at the end", "A\x90", "41/1=133 90/1!=-"},
      {"no CID for a code in the codespace but unmapped", "\x90\x90", "9090/2=-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split(*cm, c.bytes), c.want);
  }
}

TEST(CMapParse, DamagedProgramsReadWhatTheyCan) {
  {
    SCOPED_TRACE("no codespace: two bytes a code");
    auto cm = CMap::Parse("begincidrange <0000> <00ff> 0 endcidrange");
    // The explicit length 3 is needed because the literal begins with a NUL. The lone last byte
    // becomes a one-byte code, which the two-byte range does not map, and without a codespace it
    // is not marked as outside.
    EXPECT_EQ(split(*cm, std::string_view("\x00\x41" "B", 3)), "41/2=65 42/1=-");
  }
  {
    SCOPED_TRACE("bad hex, odd digits, lengths that differ and inverted ranges are skipped");
    auto cm = CMap::Parse(
        "1 begincodespacerange <00> <ff> <0000> endcodespacerange "
        "4 begincidrange <2G> <30> 1 <123> <124> 2 <40> <0041> 3 <50> <40> 4 <41> <42> 10 endcidrange");
    // Only the last entry, <41> <42> 10, is usable. It is the fifth although the block announces
    // 4, so the announced count does not end the reading, and a bad entry does not throw the
    // parser off the ones after it.
    EXPECT_EQ(split(*cm, "\x20\x41\x42\x50"), "20/1=- 41/1=10 42/1=11 50/1=-");
  }
  {
    SCOPED_TRACE("unterminated strings, hex and blocks end the program quietly");
    // The open parenthesis swallows the codespace block, so the two-byte default applies and "AB"
    // is one code.
    EXPECT_EQ(split(*CMap::Parse("/Registry (Adobe begincodespacerange <00> <ff"), "AB"), "4142/2=-");
    // The codespace block was complete and stays in force, giving a one-byte code; the range lacks
    // its CID and maps nothing.
    EXPECT_EQ(split(*CMap::Parse("1 begincodespacerange <00> <ff> endcodespacerange begincidrange <41> <41>"), "A"),
              "41/1=-");
  }
  {
    SCOPED_TRACE("codes longer than four bytes are no codes");
    auto cm = CMap::Parse("begincodespacerange <0000000000> <FFFFFFFFFF> endcodespacerange");
    EXPECT_TRUE(cm->Codespace().empty());
  }
}

TEST(CMapParse, UseCMapBuildsOnTheParent) {
  // UseCMapFunc is a plain function pointer, so the resolver must be a lambda without captures. It
  // answers only at depth 1, which pins that a program parsed at depth 0 passes on 0 + 1.
  auto cm = CMap::Parse("/Base usecmap 1 begincidrange <41> <41> 9 endcidrange", 0,
                        [](std::string_view name, int depth) -> std::shared_ptr<const CMap> {
                          if (name != "Base" || depth != 1) return nullptr;
                          return CMap::Parse(
                              "/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) >> "
                              "1 begincodespacerange <00> <7f> endcodespacerange "
                              "1 begincidrange <41> <42> 20 endcidrange");
                        });
  EXPECT_EQ(cm->Ordering, "GB1");
  // The child's 9 for 41 beats the parent's 20, while 42 falls through to the parent's 20 + 1 =
  // 21. The one-byte split also comes from the parent, as the child declares no codespace.
  EXPECT_EQ(split(*cm, "AB"), "41/1=9 42/1=21");
}

TEST(CMapParse, UseCMapChainsStopAtTheDepthLimit) {
  // A CMap naming itself: every level parses again until the limit.
  static int calls = 0;
  // The counter is static so the captureless lambdas can reach it, and is reset because it
  // outlives one run of the test when tests are repeated in a process.
  calls = 0;
  CMap::UseCMapFunc self = [](std::string_view, int depth) -> std::shared_ptr<const CMap> {
    ++calls;
    return CMap::Parse("/Self usecmap", depth, [](std::string_view n, int d) -> std::shared_ptr<const CMap> {
      ++calls;
      return d <= kMaxCMapUseDepth ? CMap::Parse("/Self usecmap", d, nullptr) : nullptr;
    });
  };
  auto cm = CMap::Parse("/Self usecmap", 0, self);
  EXPECT_LE(calls, kMaxCMapUseDepth + 1);
}

TEST(PredefinedCMap, ReadsTheSystemResources) {
  {
    SCOPED_TRACE("GBK-EUC-H: one- and two-byte codes of Adobe-GB1");
    auto cm = PredefinedCMap("GBK-EUC-H");
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(cm->Ordering, "GB1");
    auto texts = CollectionTexts(cm->Registry, cm->Ordering);
    ASSERT_NE(texts, nullptr);
    // Only the first five characters are compared: they prove "A" is a one-byte code within the
    // codespace without fixing the CID the resource file gives it.
    EXPECT_EQ(split(*cm, "A\xD6\xD0").substr(0, 5), "41/1=");
    std::string out;
    const std::string bytes = "\xD6\xD0\xCE\xC4";
    for (std::size_t i = 0; i < bytes.size();) {
      const CMap::Code c = cm->Next(bytes, i);
      i += c.Len;
      if (auto cid = cm->CIDOf(c)) texts->Append(out, *cid);
    }
    EXPECT_EQ(out, "\u4e2d\u6587");
  }
  {
    SCOPED_TRACE("a V CMap builds on its H CMap");
    auto cm = PredefinedCMap("90ms-RKSJ-V");
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(cm->WMode, 1);
    // The kana code has no vertical form of its own, so the V CMap must give the same CID as the H
    // CMap, while WMode above is its own.
    EXPECT_EQ(split(*cm, "\x82\xa0"), split(*PredefinedCMap("90ms-RKSJ-H"), "\x82\xa0"));
  }
  EXPECT_TRUE(PredefinedCMap("Identity-H")->Identity());
  EXPECT_EQ(PredefinedCMap("No-Such-CMap"), nullptr);
  // From inside a collection's directory this path leads to a real file, so null shows the name is
  // refused, not merely absent.
  EXPECT_EQ(PredefinedCMap("../Adobe-GB1/GBK-EUC-H"), nullptr);
  EXPECT_EQ(PredefinedCMap("Adobe-GB1/GBK-EUC-H"), nullptr);
  EXPECT_EQ(CollectionTexts("Adobe", "Identity"), nullptr);
  EXPECT_EQ(CollectionTexts("Adobe", "../cMap"), nullptr);
  for (const char* ordering : {"Japan1", "GB1", "CNS1", "Korea1"}) EXPECT_NE(CollectionTexts("Adobe", ordering), nullptr);
}

TEST(ParseCIDToUnicode, LinesAreCIDs) {
  auto t = ParseCIDToUnicode("0000\n0041\r\n4e2d\nzz\n0009\n1F600\nD800\n");
  std::string out;
  for (uint32_t cid = 0; cid < 9; ++cid) {
    if (!t->Append(out, cid)) out += "-";
  }
  // A line that yields no character still uses up its CID: "zz", the tab 0009 and the surrogate
  // D800 give "-" at CIDs 3, 4 and 6. The carriage return after 0041 is tolerated, and CIDs 7 and
  // 8 lie past the table's end.
  EXPECT_EQ(out, "-A\u4e2d--\U0001F600---");
  // The halfwidth space: listed as a no-break space, or left out before "!".
  auto spaces = ParseCIDToUnicode("00a0\n0000\n0021\n0022\n0000\n0041\n");
  out.clear();
  for (uint32_t cid = 0; cid < 6; ++cid) {
    if (!spaces->Append(out, cid)) out += "-";
  }
  // CID 1 becomes a space because "!" and "\"" follow it; CID 4 is just as empty but precedes "A",
  // so it stays without text.
  EXPECT_EQ(out, "  !\"-A");
}

// A Type0 font as a dictionary over FakeReader objects.
struct type0 {
  FakeReader doc;
  Value font;
};

// Objects 1, 10 and 11 are the font, its descendant and its ToUnicode stream; a test adding its
// own must use other numbers. An empty toUnicode or a w that is no array leaves that entry out
// altogether.
type0 makeType0(Value encoding, std::string toUnicode, Value cidSystemInfo, Value w) {
  type0 t;
  auto cid = Dict({{"Type", Name("Font")}, {"Subtype", Name("CIDFontType0")}, {"CIDSystemInfo", cidSystemInfo}});
  if (w.kind() == Value::Kind::Array) cid.Entries()["W"] = w;
  auto font = Dict({{"Type", Name("Font")}, {"Subtype", Name("Type0")}, {"BaseFont", Name("TestFont")},
                    {"Encoding", std::move(encoding)}, {"DescendantFonts", Array({t.doc.Add(10, cid)})}});
  if (!toUnicode.empty()) font.Entries()["ToUnicode"] = t.doc.AddStream(11, std::move(toUnicode));
  t.font = t.doc.Add(1, font);
  return t;
}

std::string decodeWith(const type0& t, std::string_view token) {
  auto encs = extractFontEncodingsFromResources(t.doc, Dict({{"Font", Dict({{"F1", t.font}})}}));
  return decodeString(token, "F1", encs ? &*encs : nullptr);
}

TEST(CompositeFontEncoding, CodesAndText) {
  const Value gb1 = Dict({{"Registry", Value::String("Adobe")}, {"Ordering", Value::String("GB1")}});
  const Value identity = Dict({{"Registry", Value::String("Adobe")}, {"Ordering", Value::String("Identity")}});
  {
    SCOPED_TRACE("embedded one-byte CMap with a one-byte ToUnicode");
    type0 t = makeType0(Value::Null(), "1 beginbfrange <20> <7e> <0020> endbfrange", identity, Value::Null());
    // The stream has to live in the font's own document, which exists only once makeType0 returns,
    // so Encoding is replaced in object 1 afterwards.
    t.doc.objects[1].Entries()["Encoding"] = t.doc.AddStream(
        12, "1 begincodespacerange <00> <FF> endcodespacerange 1 begincidrange <00> <FF> 0 endcidrange");
    EXPECT_EQ(decodeWith(t, "(Hello world)"), "Hello world");
  }
  {
    SCOPED_TRACE("predefined GBK-EUC-H without ToUnicode: the collection's table");
    type0 t = makeType0(Name("GBK-EUC-H"), "", gb1, Value::Null());
    EXPECT_EQ(decodeWith(t, "<D6D0CEC4D7D6CCE5>"), "\u4e2d\u6587\u5b57\u4f53");
  }
  {
    SCOPED_TRACE("Identity-H with a collection: codes are CIDs");
    type0 t = makeType0(Name("Identity-H"), "", gb1, Value::Null());
    // As ASCII, 0x22 would be a quotation mark; "A" can only come from looking up CID 34 in the
    // collection's table.
    EXPECT_EQ(decodeWith(t, "<0022>"), "A");
  }
  {
    SCOPED_TRACE("ToUnicode first, the collection for the codes it leaves out");
    type0 t = makeType0(Name("Identity-H"), "1 beginbfchar <0022> <0058> endbfchar", gb1, Value::Null());
    // The collection would read 0022 as "A", so the "X" shows that ToUnicode takes precedence code
    // by code.
    EXPECT_EQ(decodeWith(t, "<00220023>"), "XB");
  }
  {
    SCOPED_TRACE("nothing decodes: no text, never Latin-1");
    type0 t = makeType0(Name("Identity-H"), "", identity, Value::Null());
    auto encs = extractFontEncodingsFromResources(t.doc, Dict({{"Font", Dict({{"F1", t.font}})}}));
    ASSERT_TRUE(encs);
    // The font keeps its entry, flagged, so that decoding can tell it from an unknown font and
    // yield no text.
    EXPECT_TRUE(encs->at("F1").undecodable);
    EXPECT_EQ(encs->at("F1").baseFont, "TestFont");
    EXPECT_EQ(decodeWith(t, "<D6D0CEC4>"), "");
  }
}

TEST(CompositeFontMetrics, WidthsByCID) {
  const Value gb1 = Dict({{"Registry", Value::String("Adobe")}, {"Ordering", Value::String("GB1")}});
  // Widths by the CID the CMap gives a code: "A"'s 250, the other code's the default 1000.
  auto gbk = PredefinedCMap("GBK-EUC-H");
  ASSERT_NE(gbk, nullptr);
  const auto cidA = gbk->CIDOf(gbk->Next("A", 0));
  ASSERT_TRUE(cidA);
  // In this form of W, a CID is followed by an array of widths for consecutive CIDs starting
  // there.
  type0 t = makeType0(Name("GBK-EUC-H"), "", gb1, Array({Int(*cidA), Array({Int(250)})}));
  auto metrics = extractFontMetricsFromResources(t.doc, Dict({{"Font", Dict({{"F1", t.font}})}}));
  ASSERT_TRUE(metrics);
  TextSpacing ts;
  ts.Size = 10;
  const Measure m = measureStringToken("<41D6D0>", "F1", nullptr, &*metrics, ts);
  EXPECT_TRUE(m.Measured);
  // Widths are thousandths of the font size: 250 / 1000 * 10 = 2.5. Reading D6D0 as two one-byte
  // codes would add a second default width and give 22.5.
  EXPECT_DOUBLE_EQ(m.Advance, 2.5 + 10);  // 250 for A, the default 1000 for the other
}

}  // namespace
}  // namespace folivant::pdf
