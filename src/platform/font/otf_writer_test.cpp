/*
 * Pins the writer's output to exact bytes, offsets and checksums, mostly worked out by hand. Small
 * readers decode big-endian fields from the produced strings, and a hex dump lets whole tables be
 * compared as text. One test assembles a nine-table font, checks its directory and sums, and
 * parses it again with the module's reader; the others call single builders. Limits are probed
 * from both sides, above all the segment count at which the format 4 subtable is dropped.
 */
#include "platform/font/otf_writer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/font/sfnt_reader.h"

namespace folivant::platform::font {
namespace {

// The casts to uint8_t matter where char is signed: 0xFF would otherwise extend to 0xFFFFFFFF and
// spoil the high bits. There is no bounds check, so the string must reach past at + 1.
uint32_t u16(std::string_view b, std::size_t at) {
  return (uint32_t{static_cast<uint8_t>(b[at])} << 8) | static_cast<uint8_t>(b[at + 1]);
}
uint32_t u32(std::string_view b, std::size_t at) { return (u16(b, at) << 16) | u16(b, at + 2); }

// The sfnt checksum: big-endian 32-bit words added modulo 2^32, with a short last word filled up
// with zeros. A lone trailing byte 0x74 counts as 0x74000000.
uint32_t wordSum(std::string_view b) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i < b.size(); i += 4) {
    uint32_t w = 0;
    for (std::size_t k = 0; k < 4; ++k) w = (w << 8) | (i + k < b.size() ? static_cast<uint8_t>(b[i + k]) : 0);
    sum += w;
  }
  return sum;
}

std::string hex(std::string_view b) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (char c : b) {
    out += d[static_cast<uint8_t>(c) >> 4];
    out += d[static_cast<uint8_t>(c) & 15];
  }
  return out;
}

// A set with consistent counts: three advances and three glyphs. The optional results can be
// dereferenced because the names are non-empty and both letters map to a glyph other than 0.
otfTableSet fullSet() {
  const std::vector<uint16_t> adv = {500, 722, 556};
  otfTableSet t;
  // The explicit length is needed because the literal contains a zero byte, at which a plain C
  // string would end.
  t["CFF "] = std::string("\x01\x00\x04\x01", 4);
  t["head"] = buildHeadTable(1000, 0, 0, 0, -200, 1000, 900);
  t["hhea"] = buildHheaTable(adv);
  t["hmtx"] = buildHmtxTable(adv);
  t["maxp"] = buildMaxpTable(3);
  t["post"] = buildPostTable(0);
  t["OS/2"] = buildOS2Table({});
  t["name"] = *buildNameTable({{1, "Fam"}, {2, "Regular"}, {6, "Fam-R"}});
  t["cmap"] = *buildCmapTable({{'A', 1}, {'B', 2}});
  return t;
}

TEST(OtfWriter, FileLayoutChecksumsAndAdjustment) {
  otfTableSet set = fullSet();
  set["head"].replace(8, 4, "\xDE\xAD\xBE\xEF");  // ignored: the writer recomputes it
  const std::string file = writeSFNT(set);
  EXPECT_EQ(u32(file, 0), 0x4F54544Fu);
  EXPECT_EQ(u16(file, 4), 9u);
  // Nine records of 16 bytes: the largest power of two within 9 is 8, so the search range is 8 x
  // 16 = 128, the selector is 3 and the shift is 144 - 128 = 16.
  EXPECT_EQ(u16(file, 6), 128u);
  EXPECT_EQ(u16(file, 8), 3u);
  EXPECT_EQ(u16(file, 10), 16u);
  // The adjustment is this constant minus the sum of the file with the field at 0, so the finished
  // file must add up to the constant itself.
  EXPECT_EQ(wordSum(file), 0xB1B0AFBAu);

  // Tags sort by byte value, which puts capitals first: OS/2 comes before cmap.
  const char* order[] = {"CFF ", "OS/2", "cmap", "head", "hhea", "hmtx", "maxp", "name", "post"};
  // The first table follows the 12-byte header and nine 16-byte records, at byte 156.
  std::size_t expect_at = 12 + 16 * 9;
  for (int i = 0; i < 9; ++i) {
    const std::size_t rec = 12 + 16 * i;
    ASSERT_EQ(file.substr(rec, 4), order[i]);
    std::string table = set[order[i]];
    // The set still holds the junk bytes put in above, so they are zeroed here to match what the
    // recorded checksum covers.
    if (table.size() >= 12 && std::string_view(order[i]) == "head") table.replace(8, 4, 4, '\0');
    EXPECT_EQ(u32(file, rec + 8), expect_at) << order[i];
    EXPECT_EQ(u32(file, rec + 12), table.size()) << order[i];
    EXPECT_EQ(u32(file, rec + 4), wordSum(table)) << order[i];  // head's taken with the field at 0
    // Padding to 4 bytes is zero and not counted in the length.
    const std::size_t padded = (table.size() + 3) & ~std::size_t{3};
    EXPECT_EQ(file.substr(expect_at + table.size(), padded - table.size()), std::string(padded - table.size(), '\0'));
    // The next table starts after the padding, although the recorded length leaves the padding
    // out.
    expect_at += padded;
  }
  EXPECT_EQ(file.size(), expect_at);

  // Read back by the module's own reader.
  auto c = SfntCollection::Parse(file);
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  auto face = c->OpenFace(0);
  ASSERT_TRUE(face.has_value()) << face.error().Message();
  EXPECT_EQ(*face->Name(kNameFamily), "Fam");

  set.erase("cmap");
  const std::string eight = writeSFNT(set);
  // Eight tables are an exact power of two, so the search range stays 128 and the range shift
  // drops to 0.
  EXPECT_EQ(u16(eight, 4), 8u);
  EXPECT_EQ(u16(eight, 6), 128u);
  EXPECT_EQ(u16(eight, 8), 3u);
  EXPECT_EQ(u16(eight, 10), 0u);
  EXPECT_EQ(wordSum(eight), 0xB1B0AFBAu);

  // Without a usable head nothing is adjusted, and nothing fails.
  const std::string tiny = writeSFNT({{"head", "short"}});
  // With a single record the table data begins at 12 + 16 = 28.
  EXPECT_EQ(tiny.substr(12 + 16 + 0, 5), "short");
  EXPECT_EQ(u32(writeSFNT({}), 0), 0x4F54544Fu);
}

TEST(OtfWriter, Clamping) {
  struct Case {
    double x;
    int i16;
    int u16;
  };
  // Halves move away from zero in both directions (2.5 to 3, -2.5 to -3). 32767.4 and 65535.4 lie
  // just past a limit and must come out as the limit, and NaN must give 0.
  const Case cases[] = {
      {-200.5, -201, 0},  {-0.4, 0, 0},        {0.5, 1, 1},          {70000, 32767, 65535},
      {-1e9, -32768, 0},  {32767.4, 32767, 32767}, {65535.4, 32767, 65535}, {NAN, 0, 0},
      {2.5, 3, 3},        {-2.5, -3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clampInt16(c.x), c.i16) << c.x;
    EXPECT_EQ(clampUint16(c.x), c.u16) << c.x;
  }
}

TEST(OtfWriter, FixedTables) {
  // The box covers each path through the clamp: -200.5 rounds to -201 (FF37), -200 is FF38, 1000
  // is 03E8, and 70000 is cut to 7FFF.
  const std::string head = buildHeadTable(1000, 0, 0, -200.5, -200, 1000, 70000);
  EXPECT_EQ(hex(head),
            "00010000"
            "00010000"
            "00000000"
            "5F0F3CF5"
            "0003"
            "03E8"
            "00000000000000000000000000000000"
            "FF37FF3803E87FFF"
            "0000"
            "0008"
            "0002"
            "0000"
            "0000");
  EXPECT_EQ(hex(buildMaxpTable(3)), "000050000003");
  const std::string post = buildPostTable(-12.5);
  ASSERT_EQ(post.size(), 32u);
  EXPECT_EQ(hex(post.substr(0, 8)), "00030000FFF38000");
  EXPECT_EQ(post.substr(8), std::string(24, '\0'));
  // Far beyond the 16.16 range; the table must still come out complete.
  EXPECT_EQ(buildPostTable(1e12).size(), 32u);

  // The largest advance sits in the middle, so taking the first or last entry would fail: 722 is
  // 02D2.
  const std::string hhea = buildHheaTable({250, 722, 0});
  ASSERT_EQ(hhea.size(), 36u);
  EXPECT_EQ(hex(hhea.substr(0, 12)), "000100000320FF38000002D2");
  EXPECT_EQ(hhea.substr(12, 22), std::string(22, '\0'));
  EXPECT_EQ(u16(hhea, 34), 3u);
  EXPECT_EQ(hex(buildHmtxTable({250, 722})), "00FA000002D20000");
}

TEST(OtfWriter, OS2) {
  const std::string t = buildOS2Table({});
  ASSERT_EQ(t.size(), 96u);
  EXPECT_EQ(u16(t, 0), 4u);
  EXPECT_EQ(u16(t, 2), 500u);
  EXPECT_EQ(u16(t, 4), 400u);
  EXPECT_EQ(u16(t, 6), 5u);
  // Strikeout thickness and position, derived from the em: 1000 / 20 and 1000 x 0.25.
  EXPECT_EQ(u16(t, 26), 50u);
  EXPECT_EQ(u16(t, 28), 250u);
  EXPECT_EQ(t.substr(58, 4), "FOLV");
  EXPECT_EQ(u16(t, 62), 0x00C0u);
  EXPECT_EQ(u16(t, 64), 32u);
  EXPECT_EQ(u16(t, 66), 255u);
  EXPECT_EQ(u16(t, 68), 800u);
  EXPECT_EQ(u16(t, 70), 0xFF38u);
  EXPECT_EQ(u16(t, 74), 800u);
  // The same descender as at byte 70, with its sign turned: -200 there, 200 here.
  EXPECT_EQ(u16(t, 76), 200u);
  EXPECT_EQ(u16(t, 88), 700u);
  EXPECT_EQ(u16(t, 92), 32u);
  EXPECT_EQ(u16(t, 94), 1u);

  struct Case {
    int weight;
    uint8_t sel;
    bool bold;
    uint32_t weightOut, selOut;
  };
  // Weights 0 and 1001 fall just outside the range and become 400, while 1 and 1000 are kept.
  // Regular (0x40) appears only when neither a selection bit nor bold is set: 0x01 gives 0x81, and
  // with bold 0x01 | 0x20 | 0x80 = 0xA1.
  const Case cases[] = {{0, 0, false, 400, 0xC0}, {1001, 0, false, 400, 0xC0}, {1, 0, true, 1, 0xA0},
                        {1000, 0x01, false, 1000, 0x81}, {700, 0x01, true, 700, 0xA1}};
  for (const Case& c : cases) {
    os2Params p;
    p.weightClass = c.weight;
    p.selection = c.sel;
    p.bold = c.bold;
    const std::string o = buildOS2Table(p);
    EXPECT_EQ(u16(o, 4), c.weightOut) << c.weight;
    EXPECT_EQ(u16(o, 62), c.selOut) << c.weight;
  }
}

TEST(OtfWriter, NameTable) {
  // The empty text takes no record, so two remain: storage starts at 6 + 2 x 12 = 30 (001E), and B
  // sits at offset 2, after the two bytes of A.
  auto t = buildNameTable({{1, "A"}, {2, ""}, {6, "B"}});
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(hex(*t),
            "0000"
            "0002"
            "001E"
            "000300010409000100020000"
            "000300010409000600020002"
            "00410042");
  EXPECT_FALSE(buildNameTable({{1, ""}}).has_value());
  EXPECT_FALSE(buildNameTable({}).has_value());
  // Non-BMP text as a surrogate pair; invalid UTF-8 as U+FFFD.
  EXPECT_EQ(hex(utf16BE("a\xF0\x9F\x98\x80")), "0061D83DDE00");
  EXPECT_EQ(hex(utf16BE("\xFF")), "FFFD");
}

TEST(OtfWriter, CmapThreeLetters) {
  auto t = buildCmapTable({{0x41, 1}, {0x42, 2}, {0x43, 3}});
  ASSERT_TRUE(t.has_value());
  // The first subtable starts at 4 + 2 x 8 = 20 (0x14) and is 16 + 8 x 2 = 32 bytes long, so the
  // second starts at 52 (0x34). The delta FFC0 is 1 - 0x41 = -64.
  EXPECT_EQ(hex(*t),
            "0000" "0002"
            "0003" "0001" "00000014"
            "0003" "000A" "00000034"
            // format 4, two segments
            "0004" "0020" "0000" "0004" "0004" "0001" "0000"
            "0043FFFF" "0000" "0041FFFF" "FFC00001" "00000000"
            // format 12, one group
            "000C" "0000" "0000001C" "00000000" "00000001"
            "00000041" "00000043" "00000001");
}

TEST(OtfWriter, CmapRunsAndFilter) {
  struct Case {
    otfCharMap map;
    std::vector<std::pair<int32_t, int32_t>> runs;  // start, end
  };
  // The first case splits on a jump in glyphs, the second on a gap in codes, and the last merges
  // three neighbours before a gap.
  const Case cases[] = {
      {{{0x41, 1}, {0x42, 3}}, {{0x41, 0x41}, {0x42, 0x42}}},
      {{{0x41, 1}, {0x43, 2}}, {{0x41, 0x41}, {0x43, 0x43}}},
      {{{0x41, 65535}, {0x42, 0}}, {{0x41, 0x41}, {0x42, 0x42}}},  // no wrap at 65536
      {{{0x41, 7}, {0x42, 8}, {0x43, 9}, {0x45, 11}}, {{0x41, 0x43}, {0x45, 0x45}}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> codes;
    for (const auto& [cp, g] : c.map) codes.push_back(cp);
    // Called directly, past the filter in buildCmapTable, so an entry for glyph 0 still forms a
    // run here.
    const std::vector<cmapRun> runs = cmapRuns(codes, c.map);
    ASSERT_EQ(runs.size(), c.runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].start, c.runs[i].first);
      EXPECT_EQ(runs[i].end, c.runs[i].second);
    }
  }

  // Code point 0, glyph 0 and code points past 0x10FFFF never map.
  EXPECT_FALSE(buildCmapTable({{0, 5}, {0x41, 0}, {0x110000, 3}, {-5, 2}}).has_value());
  // Only 0x41 survives, yet both subtables are written; format 4 has two segments and takes 32
  // bytes, which the offset below steps over.
  auto only = buildCmapTable({{0, 5}, {0x41, 2}, {0x110000, 3}});
  ASSERT_TRUE(only.has_value());
  EXPECT_EQ(u16(*only, 2), 2u);
  EXPECT_EQ(u32(*only, 4 + 16 + 32 + 12), 1u);  // one format 12 group

  // Only code points at or above 0xFFFF: one (3,10) record; 0xFFFF is not in format 4.
  auto high = buildCmapTable({{0xFFFF, 4}, {0x1F600, 5}});
  ASSERT_TRUE(high.has_value());
  EXPECT_EQ(u16(*high, 2), 1u);
  EXPECT_EQ(u16(*high, 4), 3u);
  EXPECT_EQ(u16(*high, 6), 10u);
  EXPECT_EQ(u32(*high, 8), 12u);
  EXPECT_EQ(u16(*high, 12), 12u);
  // The group count lies 12 bytes into the subtable, which itself starts at 12. The two codes are
  // not adjacent, so each has its own group.
  EXPECT_EQ(u32(*high, 12 + 12), 2u);
}

// Every other code point: each its own run.
otfCharMap sparse(int runs) {
  otfCharMap m;
  // Codes 1, 3, 5 and so on, all to glyph 1; the gaps prevent merging. Even 8189 runs end at code
  // 16377, so it is the segment limit and not the 0xFFFF bound that decides.
  for (int i = 0; i < runs; ++i) m[1 + 2 * i] = 1;
  return m;
}

TEST(OtfWriter, CmapFormat4SegmentLimit) {
  // 8188 runs plus the closing segment make 8189, the most the 16-bit length can describe.
  auto at_limit = buildCmapTable(sparse(8188));
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_EQ(u16(*at_limit, 2), 2u);
  EXPECT_EQ(u16(*at_limit, 6), 1u);
  EXPECT_EQ(u16(*at_limit, 20), 4u);
  EXPECT_EQ(u16(*at_limit, 22), 16u + 8u * 8189u);  // 65528
  EXPECT_EQ(u16(*at_limit, 14), 10u);               // (3,10) record
  // This offset, 65548, no longer fits 16 bits, so it also checks that record offsets are written
  // as 32 bits.
  EXPECT_EQ(u32(*at_limit, 16), 20u + 65528u);

  // One run more would need 16 + 8 x 8190 = 65536 bytes. Format 4 disappears, and format 12 alone
  // holds all 8189 groups.
  auto past = buildCmapTable(sparse(8189));
  ASSERT_TRUE(past.has_value());
  EXPECT_EQ(u16(*past, 2), 1u);
  EXPECT_EQ(u16(*past, 6), 10u);
  EXPECT_EQ(u32(*past, 12 + 12), 8189u);
}

TEST(OtfWriter, MinimalCmap) {
  // With one segment the length is 16 + 8 = 24 (0018), and the search fields are 2, 0 and 0, as
  // the formulas in buildCmapFormat4 give for a count of 1.
  EXPECT_EQ(hex(buildMinimalCmapTable()),
            "0000" "0001" "0003" "0001" "0000000C"
            "0004" "0018" "0000" "0002" "0002" "0000" "0000"
            "FFFF" "0000" "FFFF" "0001" "0000");
}

}  // namespace
}  // namespace folivant::platform::font
