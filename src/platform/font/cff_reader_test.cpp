/*
 * Tests the CFF reader on programs put together byte by byte. The helpers build on one another,
 * from a single big-endian number through an INDEX and a DICT integer up to a complete program
 * described by a Spec. The first tests hand single tables to the low-level readers and compare
 * values or exact error texts; the later ones mainly run parseCFF on whole programs, some of them
 * damaged on purpose. Because the messages are compared literally, a change of wording in the
 * reader has to be made here as well.
 */
#include "platform/font/cff_reader.h"

#include <gtest/gtest.h>

namespace folivant::platform::font {
namespace {

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

// Writes the low n bytes of v with the highest first, as CFF stores its numbers: putN(s, 391, 2)
// adds 01 87.
void putN(std::string& s, uint32_t v, int n) {
  for (int k = n - 1; k >= 0; --k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// Offsets count from 1, and one more is written than there are items: "ab" and "c" give 1, 3 and
// 4. off_size must be wide enough for the total length plus 1, since putN drops the higher bytes.
std::string index(const std::vector<std::string>& items, int off_size = 4) {
  std::string s;
  putN(s, static_cast<uint32_t>(items.size()), 2);
  if (items.empty()) return s;
  s.push_back(static_cast<char>(off_size));
  uint32_t off = 1;
  putN(s, off, off_size);
  for (const auto& it : items) {
    off += static_cast<uint32_t>(it.size());
    putN(s, off, off_size);
  }
  for (const auto& it : items) s += it;
  return s;
}

// A 5-byte DICT integer, so a DICT keeps its size whatever the offsets are.
std::string num(int32_t v) {
  std::string s = bytes({29});
  putN(s, static_cast<uint32_t>(v), 4);
  return s;
}

struct Spec {
  int glyphs = 3;
  bool cid = false;
  std::vector<std::string> strings;
  std::string charset;   // bytes at the charset offset (empty: no charset operator)
  std::string encoding;  // bytes at the encoding offset (empty: no encoding operator)
  std::string topExtra;  // more top DICT bytes
  std::string stringIndex;  // replaces the String INDEX when not empty
};

// header, Name INDEX, Top DICT INDEX, String INDEX, Global Subr INDEX,
// charset, encoding, CharStrings INDEX.
std::string makeCFF(const Spec& s) {
  auto top = [&](int32_t charset_at, int32_t enc_at, int32_t cs_at) {
    // These bytes go first in the DICT, so they have to end with an operator; numbers left over
    // would join the operands of the next one.
    std::string d = s.topExtra;
    if (s.cid) d += num(391) + num(392) + num(0) + bytes({12, 30});
    if (!s.charset.empty()) d += num(charset_at) + bytes({15});
    if (!s.encoding.empty()) d += num(enc_at) + bytes({16});
    d += num(cs_at) + bytes({17});
    return d;
  };
  const std::string head = bytes({1, 0, 4, 1}) + index({"Test"});
  const std::string strings = s.stringIndex.empty() ? index(s.strings) : s.stringIndex;
  const std::string gsubrs = index({});
  // The Top DICT holds offsets that depend on its own length. A first build with zeros gives that
  // length, and the second build keeps it because num writes five bytes for any value.
  const std::size_t top_size = index({top(0, 0, 0)}).size();
  // Each offset is the start of the block before plus that block's length, so this order must
  // match the one in which the return statement joins the blocks.
  const auto charset_at = static_cast<int32_t>(head.size() + top_size + strings.size() + gsubrs.size());
  const auto enc_at = static_cast<int32_t>(charset_at + s.charset.size());
  const auto cs_at = static_cast<int32_t>(enc_at + s.encoding.size());
  // One byte per glyph is enough, as the reader counts the CharStrings entries and does not look
  // inside them.
  std::vector<std::string> glyphs(static_cast<std::size_t>(s.glyphs), "\x0e");
  return head + index({top(charset_at, enc_at, cs_at)}) + strings + gsubrs + s.charset + s.encoding + index(glyphs);
}

std::string errorOf(std::string_view program) {
  auto r = parseCFF(program);
  return r ? std::string("ok") : r.error().Message();
}

TEST(CffReader, Index) {
  // An empty INDEX is two bytes; the next structure follows.
  const std::string empty_then = bytes({0, 0}) + index({"ab", "c"}, 1);
  auto e = readCFFIndex(empty_then, 0);
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(e->items.empty());
  EXPECT_EQ(e->end, 2u);
  // Reading goes on at 2, where the empty INDEX ended, the way readFontStart chains its tables.
  // This one takes nine bytes, a count, an offset size, three offsets and three bytes of data, and
  // so ends at 11.
  auto two = readCFFIndex(empty_then, 2);
  ASSERT_TRUE(two.has_value()) << two.error().Message();
  ASSERT_EQ(two->items.size(), 2u);
  EXPECT_EQ(two->items[0], "ab");
  EXPECT_EQ(two->items[1], "c");
  EXPECT_EQ(two->end, empty_then.size());

  struct Case {
    std::string data;
    int64_t at;
    const char* error;
  };
  // The rows follow the order of the checks in readCFFIndex. In the truncated row, two entries
  // need three offsets and there are bytes for two. The last three rows have a first offset of 0,
  // an offset that goes back from 3 to 2, and a final offset of 3 that needs two data bytes where
  // there is one.
  const Case cases[] = {
      {bytes({0}), 0, "index starts past the end of the program"},
      {bytes({0, 0}), -1, "index starts past the end of the program"},
      {bytes({0, 0}), 1, "index starts past the end of the program"},
      {bytes({0, 2}), 0, "index declares 2 entries"},
      {bytes({0, 1, 5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 9}), 0, "index offset size is 5"},
      {bytes({0, 1, 0, 1, 2, 9}), 0, "index offset size is 0"},
      {bytes({0, 2, 1, 1, 2}), 0, "index offsets are truncated"},
      {bytes({0, 1, 1, 0, 2, 9, 9}), 0, "index entry 0 is out of range"},
      {bytes({0, 2, 1, 1, 3, 2, 9, 9}), 0, "index entry 1 is out of range"},
      {bytes({0, 1, 1, 1, 3, 9}), 0, "index entry 0 is out of range"},
  };
  for (const Case& c : cases) {
    auto r = readCFFIndex(c.data, c.at);
    ASSERT_FALSE(r.has_value()) << c.error;
    EXPECT_EQ(r.error().Message(), c.error);
  }
}

TEST(CffReader, Dict) {
  struct Case {
    std::string data;
    cffDict want;
  };
  // Several rows take a number form to its limit, such as F7 00 for 108 and FE FF for -1131. 1E E2
  // A2 5F spells -2.25 nibble by nibble, 1E 1C 3F spells 1E-3, and 0C 07 after two numbers is the
  // operator 1200 + 7.
  const Case cases[] = {
      {bytes({0x8B, 0x05}), {{5, {0}}}},
      {bytes({0xF7, 0x00, 0x05}), {{5, {108}}}},
      {bytes({0xFA, 0xFF, 0x05}), {{5, {1131}}}},
      {bytes({0xFB, 0x00, 0x05}), {{5, {-108}}}},
      {bytes({0xFE, 0xFF, 0x05}), {{5, {-1131}}}},
      {bytes({0x1C, 0x80, 0x00, 0x05}), {{5, {-32768}}}},
      {bytes({0x1D, 0xFF, 0xFF, 0xFF, 0xFE, 0x11}), {{17, {-2}}}},
      {bytes({0x1E, 0xE2, 0xA2, 0x5F, 0x05}), {{5, {-2.25}}}},
      {bytes({0x1E, 0x1C, 0x3F, 0x05}), {{5, {0.001}}}},
      {bytes({0x20, 0xF6, 0x0C, 0x07}), {{1207, {-107, 107}}}},
      {bytes({0x8C, 0x0F, 0x8D, 0x0F}), {{15, {2}}}},  // a later occurrence replaces
      {bytes({0x8C, 0x0F, 0x8D}), {{15, {1}}}},        // trailing operands dropped
      {bytes({0x11}), {{17, {}}}},
  };
  for (const Case& c : cases) {
    auto r = parseCFFDict(c.data);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(*r, c.want);
  }

  // Byte 8B is the number 0, so this is 48 operands and an operator. The bad list has the same
  // with 49, which fails at the extra number, before the operator is reached.
  const std::string forty_eight = std::string(48, '\x8B') + "\x05";
  EXPECT_TRUE(parseCFFDict(forty_eight).has_value());
  struct Bad {
    std::string data;
    const char* error;
  };
  const Bad bad[] = {
      {bytes({0x16}), "dict uses reserved byte 22"},
      {bytes({0x1F}), "dict uses reserved byte 31"},
      {bytes({0xFF}), "dict uses reserved byte 255"},
      {bytes({0x0C}), "dict ends inside an operator"},
      {bytes({0x1C, 0x80}), "dict ends inside a number"},
      {bytes({0x1D, 0, 0, 0}), "dict ends inside a number"},
      {bytes({0xF7}), "dict ends inside a number"},
      {bytes({0xFB}), "dict ends inside a number"},
      {bytes({0x1E, 0xE2}), "dict ends inside a real number"},
      {std::string(49, '\x8B') + "\x05", "dict operator takes more than 48 operands"},
  };
  for (const Bad& b : bad) {
    auto r = parseCFFDict(b.data);
    ASSERT_FALSE(r.has_value()) << b.error;
    EXPECT_EQ(r.error().Message(), b.error);
  }
}

TEST(CffReader, Real) {
  // A low nibble after an end in the high nibble is ignored.
  auto r = parseCFFReal(bytes({0x1E, 0x1F, 0x99}), 1);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->value, 1);
  EXPECT_EQ(r->next, 2u);
  auto d = parseCFFReal(bytes({0x1D, 0x2F}), 0);  // reserved nibble skipped
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->value, 12);
  // The nibbles 1, C, 9, 9, 9, F spell 1E-999, too small for a double, which reads as 0. With B in
  // place of C, as in the bad list, they spell 1E999 and give an error.
  auto tiny = parseCFFReal(bytes({0x1C, 0x99, 0x9F}), 0);
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ(tiny->value, 0);

  struct Bad {
    std::string data;
    const char* error;
  };
  // 1B FF spells "1E" without an exponent, EE 1F spells "--1" and A0 A0 FF spells ".0.0";
  // from_chars cannot use the whole of such a text. Fifteen bytes of 11 make thirty digits, so the
  // 1 in 1F is the thirty-first and fails before the F is seen.
  const Bad bad[] = {
      {bytes({0xFF}), "dict holds an unreadable real number"},
      {bytes({0x1B, 0xFF}), "dict holds an unreadable real number"},
      {bytes({0xEE, 0x1F}), "dict holds an unreadable real number"},
      {bytes({0xA0, 0xA0, 0xFF}), "dict holds an unreadable real number"},
      {bytes({0x1B, 0x99, 0x9F}), "dict holds an unreadable real number"},  // out of range
      {std::string(15, '\x11') + "\x1F", "dict holds an over-long real number"},
      {std::string(16, '\x11'), "dict holds an over-long real number"},
      {std::string(5, '\x11'), "dict ends inside a real number"},
  };
  for (const Bad& b : bad) {
    auto e = parseCFFReal(b.data, 0);
    ASSERT_FALSE(e.has_value()) << b.error;
    EXPECT_EQ(e.error().Message(), b.error);
  }
  EXPECT_TRUE(parseCFFReal(std::string(15, '\x11') + "\xFF", 0).has_value());  // exactly 30 digits
}

TEST(CffReader, Charset) {
  // Four bytes of padding put the data at offset 4, since offsets up to 2 are not followed into
  // the program.
  const std::string pad = "xxxx";
  struct Case {
    std::string data;  // at offset 4
    int glyphs;
    std::vector<uint16_t> want;
  };
  // In the second row the range at 10 with 1 more fills glyphs 1 and 2, and the range at 20 with
  // none more fills glyph 3. The last row needs nothing after the format byte, because glyph 0 is
  // not stored.
  const Case cases[] = {
      {bytes({0, 0, 5, 1, 0}), 3, {0, 5, 256}},
      {bytes({1, 0, 10, 1, 0, 20, 0}), 4, {0, 10, 11, 20}},
      {bytes({1, 0, 10, 9}), 3, {0, 10, 11}},       // stops when filled
      {bytes({2, 0, 7, 0, 0, 0, 9, 0, 1}), 4, {0, 7, 9, 10}},  // a count of 0 gives one glyph
      {bytes({0}), 1, {0}},
  };
  for (const Case& c : cases) {
    auto r = parseCFFCharset(pad + c.data, 4, c.glyphs);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(*r, c.want);
  }
  // Predefined charsets and offsets past the end: identity.
  for (int64_t at : {0, 1, 2, 9, 100}) {
    auto r = parseCFFCharset(pad + bytes({0, 0, 5}), at, 3);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (std::vector<uint16_t>{0, 1, 2})) << at;
  }
  struct Bad {
    std::string data;
    int glyphs;
    const char* error;
  };
  // The first row runs out inside its second SID. The second row has one whole range, which covers
  // glyph 1 alone, and nothing for glyph 2. The third lacks one byte of its two-byte count.
  const Bad bad[] = {
      {bytes({0, 0, 5, 1}), 3, "cff charset is truncated"},
      {bytes({1, 0, 10, 0}), 3, "cff charset is truncated"},
      {bytes({2, 0, 10, 0}), 3, "cff charset is truncated"},
      {bytes({3, 0, 0}), 3, "cff charset format 3 is not defined"},
  };
  for (const Bad& b : bad) {
    auto r = parseCFFCharset(pad + b.data, 4, b.glyphs);
    ASSERT_FALSE(r.has_value()) << b.error;
    EXPECT_EQ(r.error().Message(), b.error);
  }
}

TEST(CffReader, Encoding) {
  using Map = std::map<uint32_t, uint16_t>;
  const std::string pad = "xxxx";
  struct Case {
    std::string data;
    std::optional<Map> want;
  };
  const Case cases[] = {
      {bytes({0, 2, 65, 66}), Map{{65, 1}, {66, 2}}},
      {bytes({0x80, 2, 65, 65}), Map{{65, 2}}},     // no supplement count left; later mapping wins
      // Supplements: code 0xAF to the glyph of SID 109, code 66 to SID 300 (glyph 3); SID 7 is no glyph's.
      {bytes({0x80, 1, 65, 3, 0xAF, 0, 109, 66, 1, 44, 67, 0, 7}), Map{{65, 1}, {0xAF, 2}, {66, 3}}},
      {bytes({0x80, 0, 2, 0xAF, 0, 109, 66}), Map{{0xAF, 2}}},  // every code a supplement; a cut one ends
      {bytes({0, 5, 65}), Map{{65, 1}}},            // stops at the end of the program
      {bytes({1, 2, 65, 1, 250, 6}), Map{{65, 1}, {66, 2}, {250, 3}, {251, 4}, {252, 5}, {253, 6}, {254, 7}, {255, 8}, {256, 9}}},
      {bytes({1, 2, 65, 0, 70}), Map{{65, 1}}},     // a range that does not fit ends the reading
      {bytes({0, 0}), std::nullopt},                // maps nothing
      {bytes({2, 1, 65}), std::nullopt},
      {bytes({0}), std::nullopt},                   // no count byte
  };
  // Glyphs 1, 2 and 3 have the SIDs 5, 109 and 300. A supplement stores its SID in two bytes, so
  // 1, 44 in the rows above is 256 + 44 = 300.
  const std::vector<uint16_t> charset = {0, 5, 109, 300};
  for (const Case& c : cases) EXPECT_EQ(parseCFFEncoding(pad + c.data, 4, charset), c.want);
  EXPECT_EQ(parseCFFEncoding(pad, 4), std::nullopt);
  EXPECT_EQ(parseCFFEncoding(pad, -1), std::nullopt);
}

TEST(CffReader, ProgramErrors) {
  Spec ok;
  const std::string good = makeCFF(ok);
  ASSERT_EQ(errorOf(good), "ok");

  std::string off5 = good;
  off5[6] = 5;  // Name INDEX offset size
  std::string hdr = good;
  hdr[2] = 3;
  Spec no_glyphs;
  no_glyphs.glyphs = 0;
  struct Case {
    std::string data;
    std::string error;
  };
  // Four of the rows vary the CharStrings offset: no operator at all, 0, 107 in a program of 13
  // bytes, and 2. The last points into the header, where 04 01 reads as a count and the 00 after
  // it as the offset size.
  const Case cases[] = {
      {bytes({1, 0, 4}), "cff program is 3 bytes"},
      {hdr, "cff header size is 3"},
      {bytes({1, 0, 9, 1}), "cff header size is 9"},
      {off5, "cff name index: index offset size is 5"},
      {bytes({1, 0, 4, 1}), "cff name index: index starts past the end of the program"},
      {bytes({1, 0, 4, 1, 0, 0, 0, 0}), "cff publishes no top dict"},
      {bytes({1, 0, 4, 1, 0, 0, 0, 1, 1, 1, 2, 0x16}), "cff top dict: dict uses reserved byte 22"},
      {bytes({1, 0, 4, 1, 0, 0, 0, 1, 1, 1, 2, 0x8B}), "cff top dict names no charstrings"},
      {bytes({1, 0, 4, 1, 0, 0, 0, 1, 1, 1, 3, 0x8B, 0x11}), "cff top dict names no charstrings"},
      {bytes({1, 0, 4, 1, 0, 0, 0, 1, 1, 1, 3, 0xF6, 0x11}), "cff top dict names no charstrings"},
      {bytes({1, 0, 4, 1, 0, 0, 0, 1, 1, 1, 3, 0x8D, 0x11}), "cff charstrings: index offset size is 0"},
      {makeCFF(no_glyphs), "cff declares 0 glyphs"},
      {good.substr(0, good.size() - 1), "cff charstrings: index entry 2 is out of range"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.data), c.error);
}

TEST(CffReader, NameKeyedProgram) {
  Spec s;
  s.glyphs = 4;
  s.strings = {"Alpha.alt", "beta"};
  s.charset = bytes({0, 0, 34, 1, 0x87, 1, 0x88});  // A, SID 391, SID 392
  s.encoding = bytes({0, 2, 65, 66});
  s.topExtra = num(-10) + num(-20) + num(1000) + num(900) + bytes({5});
  auto r = parseCFF(makeCFF(s));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->numGlyphs, 4);
  EXPECT_FALSE(r->isCID);
  EXPECT_EQ(r->charset, (std::vector<uint16_t>{0, 34, 391, 392}));
  EXPECT_EQ(r->names, (std::vector<std::string>{".notdef", "A", "Alpha.alt", "beta"}));
  ASSERT_TRUE(r->encoding.has_value());
  EXPECT_EQ(*r->encoding, (std::map<uint32_t, uint16_t>{{65, 1}, {66, 2}}));
  EXPECT_EQ(r->fontBBox, (std::array<double, 4>{-10, -20, 1000, 900}));

  // A SID past the String INDEX gives an empty name.
  Spec missing = s;
  missing.strings = {"Alpha.alt"};
  auto m = parseCFF(makeCFF(missing));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->names[3], "");

  // Three FontBBox operands leave the box at zero; an Encoding offset of 0
  // or 1 gives no encoding; no charset operator gives the identity charset.
  Spec plain;
  // 8C is the number 1 and 10 is the operator 16, so the second part is an encoding offset of 1.
  plain.topExtra = num(1) + num(2) + num(3) + bytes({5}) + bytes({0x8C, 0x10});
  auto p = parseCFF(makeCFF(plain));
  ASSERT_TRUE(p.has_value()) << p.error().Message();
  EXPECT_EQ(p->fontBBox, (std::array<double, 4>{0, 0, 0, 0}));
  EXPECT_FALSE(p->encoding.has_value());
  EXPECT_EQ(p->charset, (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(p->names, (std::vector<std::string>{".notdef", "space", "exclam"}));

  // A charset fault is the charset's error, unwrapped.
  Spec bad_charset = s;
  bad_charset.charset = bytes({7});
  EXPECT_EQ(errorOf(makeCFF(bad_charset)), "cff charset format 7 is not defined");
}

TEST(CffReader, BrokenStringIndex) {
  Spec s;
  s.stringIndex = bytes({0, 1, 1, 0, 9});  // first offset 0
  // The message carries two prefixes, one from CFFGlyphNames for the table and one from parseCFF
  // for the names. With the CID-keyed font below, the same damage is no error.
  EXPECT_EQ(errorOf(makeCFF(s)), "cff glyph names: cff string index: index entry 0 is out of range");
  s.cid = true;
  auto r = parseCFF(makeCFF(s));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_TRUE(r->isCID);
  EXPECT_TRUE(r->names.empty());
  EXPECT_FALSE(r->encoding.has_value());
}

TEST(CffReader, CIDKeyedProgram) {
  Spec s;
  s.cid = true;
  s.glyphs = 3;
  // Format 2 with a first CID of 4E FC, which is 78 * 256 + 252 = 20220, and a two-byte count of 1
  // more.
  s.charset = bytes({2, 0x4E, 0xFC, 0, 1});  // CIDs 20220, 20221
  s.encoding = bytes({0, 1, 65});            // ignored for CID-keyed fonts
  auto r = parseCFF(makeCFF(s));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_TRUE(r->isCID);
  EXPECT_EQ(r->charset, (std::vector<uint16_t>{0, 20220, 20221}));
  EXPECT_TRUE(r->names.empty());
  EXPECT_FALSE(r->encoding.has_value());
}

TEST(CffReader, GlyphCountLimit) {
  Spec s;
  // This is the largest count that the two-byte field of an INDEX can hold. The identity charset
  // runs up to SID 65534 here, and glyphs past the standard strings get empty names, so `names`
  // still has one entry per glyph.
  s.glyphs = 65535;
  auto r = parseCFF(makeCFF(s));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->numGlyphs, 65535);
  EXPECT_EQ(r->names.size(), 65535u);
}

TEST(CffReader, StandardStrings) {
  EXPECT_EQ(CFFStandardString(0), ".notdef");
  EXPECT_EQ(CFFStandardString(34), "A");
  EXPECT_EQ(CFFStandardString(390), "Semibold");
  // The table ends at 390, so 391 and -1 are the nearest values outside it on either side.
  EXPECT_EQ(CFFStandardString(391), "");
  EXPECT_EQ(CFFStandardString(-1), "");
}

}  // namespace
}  // namespace folivant::platform::font
