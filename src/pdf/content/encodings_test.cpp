/*
 * Checks the font-encoding functions on small inputs built in memory: CMap programs as string
 * literals, and font dictionaries and streams held by a FakeReader. The parser tests look at both
 * the text a code gives and the form it is stored in, single entries or ranges. The resource tests
 * run whole fonts through extraction, where the ToUnicode map, the Encoding and the
 * control-character replacement meet. The tests of shared ToUnicode streams count stream reads to
 * tell a reused map from a second parse. The last test compares the output of eight threads with a
 * run made after they have finished.
 */
#include "pdf/content/encodings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/fmt.h"
#include "pdf/content/fake_reader_test.h"

namespace folivant::pdf {
namespace {

using namespace testing;

std::string at(const fontEncoding& e, uint32_t code) {
  auto it = e.m.find(code);
  return it == e.m.end() ? "<none>" : it->second;
}

// A code's text as string decoding reads it: `m` first, then the ranges.
std::string textOf(const fontEncoding& e, uint32_t code) {
  if (auto it = e.m.find(code); it != e.m.end()) return it->second;
  std::string out;
  // appendRangeText replaces control characters as it appends, so a code in a range reads as a
  // space or U+FFFD here even straight after parsing, while an entry of `m` still holds the raw
  // character.
  return e.appendRangeText(out, code) ? out : "<none>";
}

TEST(ParseToUnicodeCMap, LongRangesKeptAsRanges) {
  // `ranges` and `entries` are the expected sizes of the two stores. The texts alone could not
  // show whether a mapping was kept as a range or entered code by code.
  struct Case {
    const char* name;
    const char* cmap;
    std::vector<std::pair<uint32_t, std::string>> texts;
    size_t ranges, entries;
  };
  // Traced for the third case: 0x40 lies in the first range and reads 0x100 + 0x40 = U+0140. The
  // array line puts 0x41 and 0x42 into `m`, where they win over the range without splitting it,
  // hence two entries. 0x300 to 0x3FF is exactly 256 codes and becomes the second range. In the
  // fourth case the later line shares 0x100 to 0x1FF with the first, and ranges may not overlap,
  // so all its 512 codes go into `m`; 0x2FF reads 0x41 + 0x1FF = U+0240.
  const Case cases[] = {
      {"the whole two-byte space in one line",
       "beginbfrange <0000> <FFFF> <0000> endbfrange",
       {{0x41, "A"}, {0x4E2D, "\u4e2d"}, {0xFFFF, "\uffff"}, {0x0A, " "}, {0x01, "\ufffd"}, {0xD800, "\ufffd"}},
       1, 0},
      {"a range over bfchar entries wins over them",
       "beginbfchar <0041> <0058> <1000> <0059> endbfchar beginbfrange <0000> <00FF> <0000> endbfrange",
       {{0x41, "A"}, {0x1000, "Y"}}, 1, 1},
      {"a later line over a kept range wins where it maps",
       "beginbfrange <0000> <01FF> <0100> <0041> <0042> [<0058> <0059>] <0300> <03FF> <0030> endbfrange",
       {{0x40, "\u0140"}, {0x41, "X"}, {0x42, "Y"}, {0x43, "\u0143"}, {0x300, "0"}, {0x400, "<none>"}}, 2, 2},
      {"two kept ranges that overlap: the later one's codes in the map",
       "beginbfrange <0000> <01FF> <0100> <0100> <02FF> <0041> endbfrange",
       {{0x00, "\u0100"}, {0x100, "A"}, {0x2FF, "\u0240"}}, 1, 512},
      {"the last unit counts on after a surrogate pair",
       "beginbfrange <0000> <00FF> <D83D DE00> endbfrange",
       {{0x00, "\U0001F600"}, {0x01, "\U0001F601"}}, 1, 0},
      {"a short range is one entry a code",
       "beginbfrange <0000> <00FE> <0041> endbfrange", {{0x02, "C"}}, 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fontEncoding e = parseToUnicodeCMap(c.cmap);
    EXPECT_EQ(e.ranges.size(), c.ranges);
    // In the second case this shows that the range dropped the bfchar entry for 0x41. Left in `m`
    // it would win over the range and read "X"; only 0x1000 remains.
    EXPECT_EQ(e.m.size(), c.entries);
    for (const auto& [code, text] : c.texts) EXPECT_EQ(textOf(e, code), text) << code;
    // Expanded for the font converters, every code reads the same.
    fontEncoding expanded = e;
    // Expansion must leave existing entries alone, since they win over ranges, and must write
    // range texts with control characters already replaced: 0x0A has to read as a space afterwards
    // too, now from `m`.
    expanded.expandRanges();
    EXPECT_TRUE(expanded.ranges.empty());
    for (const auto& [code, text] : c.texts) EXPECT_EQ(textOf(expanded, code), text) << code;
  }
}

TEST(ParseToUnicodeCMap, RunsOfSingleMappingsKeptAsRanges) {
  // 300 codes from 0x100 counting on from "A"; one code in the middle out
  // of step (a run of 150 and one of 149 are too short), then 256 more.
  std::string cmap = "beginbfchar";
  // Four digits for every code keep all the codes two bytes long.
  const auto add = [&](uint32_t code, uint32_t unit) {
    cmap += base::Sprintf(" <%04X> <%04X>", int64_t{code}, int64_t{unit});
  };
  for (uint32_t c = 0; c < 300; ++c) add(0x100 + c, 0x41 + c);
  // Code 0x1096 gets a space where the run would have 0x41 + 150 = U+00D7. That leaves 0x1000 to
  // 0x1095 (150 codes) and 0x1097 to 0x112B (149 codes), both below kKeptRangeCodes.
  for (uint32_t c = 0; c < 300; ++c) add(0x1000 + c, c == 150 ? 0x20 : 0x41 + c);
  // Exactly kKeptRangeCodes codes, the shortest run that is still kept as a range.
  for (uint32_t c = 0; c < 256; ++c) add(0x2000 + c, 0x4E00 + c);
  cmap += " endbfchar";
  fontEncoding e = parseToUnicodeCMap(cmap);
  ASSERT_EQ(e.ranges.size(), 2u);
  // The 300 entries are those of the broken run; the other two runs leave nothing in `m`.
  EXPECT_EQ(e.m.size(), 300u);
  EXPECT_EQ(textOf(e, 0x100), "A");
  // The 27th code of the first run: 0x41 + 26 = 0x5B.
  EXPECT_EQ(textOf(e, 0x101 + 25), "[");
  EXPECT_EQ(textOf(e, 0x1000 + 150), " ");
  // The code after the gap still has its own value, 0x41 + 151 = 0xD8.
  EXPECT_EQ(textOf(e, 0x1000 + 151), "\u00d8");
  EXPECT_EQ(textOf(e, 0x20FF), "\u4eff");
  // One past the last run, so a range's high end is inclusive and goes no further.
  EXPECT_EQ(textOf(e, 0x2100), "<none>");
}

// The ranges here are mostly short, so `at` is enough: their codes are entries of `m`. The texts
// are the parser's own, before any control characters are replaced.
TEST(ParseToUnicodeCMap, Mappings) {
  {
    SCOPED_TRACE("bfrange with one target");
    fontEncoding e = parseToUnicodeCMap("1 beginbfrange <20> <22> <0041> endbfrange");
    EXPECT_EQ(e.codeLen, 1);
    EXPECT_EQ(e.m.size(), 3u);
    EXPECT_EQ(at(e, 32) + at(e, 33) + at(e, 34), "ABC");
  }
  {
    SCOPED_TRACE("6 digits raise to 3; 10 digits leave it");
    EXPECT_EQ(parseToUnicodeCMap("beginbfchar <000041> <0041> endbfchar").codeLen, 3);
    fontEncoding ten = parseToUnicodeCMap("beginbfchar <0000000041> <0042> endbfchar");
    // Ten digits are five bytes, over the limit of 4, so the length stays at 1. The code itself is
    // still read, as its value 0x41 is small.
    EXPECT_EQ(ten.codeLen, 1);
    EXPECT_EQ(at(ten, 0x41), "B");
  }
  {
    SCOPED_TRACE("range of 65,536 codes or more is skipped");
    // What counts is high minus low: 0x10000 is skipped, while 0xFFFF in the line below is kept.
    EXPECT_TRUE(parseToUnicodeCMap("beginbfrange <0000> <10000> <0041> endbfrange").m.empty());
    // Length 0 marks the empty record; a skipped line must not raise the length either.
    EXPECT_EQ(parseToUnicodeCMap("beginbfrange <0000> <10000> <0041> endbfrange").codeLen, 0);
    // One short of it: kept as one range, not 65,536 entries.
    fontEncoding all = parseToUnicodeCMap("beginbfrange <0000> <FFFF> <0041> endbfrange");
    EXPECT_TRUE(all.m.empty());
    ASSERT_EQ(all.ranges.size(), 1u);
    EXPECT_EQ(all.codeLen, 2);
    // A range whose high code is below its low code maps nothing.
    EXPECT_TRUE(parseToUnicodeCMap("beginbfrange <22> <20> <0041> endbfrange").m.empty());
  }
  {
    SCOPED_TRACE("two hex digits padded to one unit");
    EXPECT_EQ(at(parseToUnicodeCMap("beginbfchar <01> <41> endbfchar"), 1), "A");
  }
  {
    SCOPED_TRACE("ranges after every bfchar; later wins within a kind");
    // The range stands first in the text yet wins for code 5, because ranges are applied after all
    // single mappings. Code 6 is given twice by bfchar, and the second one stays.
    fontEncoding e = parseToUnicodeCMap(
        "beginbfrange <05> <05> <0058> endbfrange\n"
        "beginbfchar <05> <0041> <06> <0042> <06> <0043> endbfchar");
    EXPECT_EQ(at(e, 5), "X");
    EXPECT_EQ(at(e, 6), "C");
  }
  {
    SCOPED_TRACE("an empty destination maps to nothing; later entries still apply; several characters kept whole");
    fontEncoding e = parseToUnicodeCMap(
        "beginbfchar <0003> <0041> <0004> <> <0005> <0045> <0006> <0066 0069> endbfchar\n"
        "beginbfrange <0010> <0011> <> <0020> <0021> [<> <0047>] endbfrange");
    EXPECT_EQ(at(e, 3), "A");
    EXPECT_EQ(at(e, 4), "");
    EXPECT_EQ(at(e, 5), "E");
    EXPECT_EQ(at(e, 6), "fi");
    EXPECT_EQ(at(e, 0x10) + at(e, 0x11) + at(e, 0x20), "");
    EXPECT_EQ(at(e, 0x21), "G");
  }
  {
    SCOPED_TRACE("array targets");
    // "<4>" is too short to be a unit and leaves 0x11 without an entry, unlike "<>", which maps
    // its code to nothing. The fourth element lies beyond the range's three codes and is ignored.
    fontEncoding e = parseToUnicodeCMap("beginbfrange <10> <12> [<0061> <4> <0063> <0064>] endbfrange");
    EXPECT_EQ(at(e, 0x10), "a");
    EXPECT_EQ(at(e, 0x11), "<none>");
    EXPECT_EQ(at(e, 0x12), "c");
    EXPECT_EQ(e.m.size(), 2u);
  }
  {
    SCOPED_TRACE("last unit wraps; surrogate pair target; spaces inside hex");
    fontEncoding e = parseToUnicodeCMap(
        "beginbfrange <00 01> <0002> <FFFF> endbfrange beginbfchar <0009> <D83D DE00> endbfchar");
    EXPECT_EQ(e.codeLen, 2);
    EXPECT_EQ(at(e, 1), "\xef\xbf\xbf");
    // Code 2 is 0xFFFF + 1, which wraps to 0 within the 16-bit unit. The string is built with a
    // length because a "\0" literal would compare as an empty string.
    EXPECT_EQ(at(e, 2), std::string(1, '\0'));
    EXPECT_EQ(at(e, 9), "\xf0\x9f\x98\x80");
  }
  {
    SCOPED_TRACE("malformed pieces map nothing");
    EXPECT_TRUE(parseToUnicodeCMap("beginbfchar <0041> endbfchar").m.empty());
    EXPECT_TRUE(parseToUnicodeCMap("beginbfchar <zz> <0041> endbfchar").m.empty());
    // 0x123456789 needs 33 bits, more than a uint32_t code holds.
    EXPECT_TRUE(parseToUnicodeCMap("beginbfchar <123456789> <0041> endbfchar").m.empty());
    EXPECT_TRUE(parseToUnicodeCMap("beginbfchar <41> <4G> endbfchar").m.empty());
    // Without endbfchar the section is not read at all, even though its one pair is complete.
    EXPECT_TRUE(parseToUnicodeCMap("beginbfchar <41> <0041>").m.empty());
    EXPECT_TRUE(parseToUnicodeCMap("").m.empty());
  }
}

TEST(HexToUTF16Units, Groups) {
  EXPECT_TRUE(hexToUTF16Units("4").empty());
  EXPECT_EQ(hexToUTF16Units("41"), std::vector<uint16_t>{0x41});
  // Six digits are padded on the left to 00100041 and then split into 0010 and 0041.
  EXPECT_EQ(hexToUTF16Units("100041"), (std::vector<uint16_t>{0x10, 0x41}));
  // One bad digit voids the whole string.
  EXPECT_TRUE(hexToUTF16Units("00g1").empty());
  EXPECT_EQ(utf16HexToString("D800"), "\xef\xbf\xbd");
  // The white space includes U+00A0 and U+3000 in UTF-8. The literal is split because a following
  // "1" would otherwise be taken as part of the \xa0 escape.
  EXPECT_EQ(compactHex("0 0\t4\xc2\xa0" "1\xe3\x80\x80"), "0041");
}

TEST(FontEncodings, WinAnsiUnusedCodesAndUnicodeCMaps) {
  fontEncoding enc;
  populateBaseEncoding(enc, "WinAnsiEncoding");
  // 0x95 is the code page's real bullet; the other six are unused codes that read as one.
  for (uint32_t code : {0x7Fu, 0x81u, 0x8Du, 0x8Fu, 0x90u, 0x9Du, 0x95u}) EXPECT_EQ(enc.m.at(code), "\xe2\x80\xa2");
  EXPECT_EQ(enc.m.at(0x80), "\xe2\x82\xac");
  // The form must follow the "Uni" prefix's collection and the name must end in a writing mode:
  // "UniJIS-UCS2-HW-H" passes with a part in between, "UniJIS-UCS2" has no mode and gives none.
  struct Case {
    const char* name;
    unicodeCodes want;
  } cases[] = {
      {"UniJIS-UCS2-H", unicodeCodes::utf16},  {"UniGB-UCS2-V", unicodeCodes::utf16},
      {"UniJIS-UCS2-HW-H", unicodeCodes::utf16}, {"UniKS-UTF16-H", unicodeCodes::utf16},
      {"UniCNS-UTF32-V", unicodeCodes::utf32}, {"UniJIS-UTF8-H", unicodeCodes::utf8},
      {"Identity-H", unicodeCodes::none},      {"90ms-RKSJ-H", unicodeCodes::none},
      {"UniJIS-UCS2", unicodeCodes::none},
  };
  for (const Case& c : cases) EXPECT_EQ(predefinedUnicodeCMap(c.name), c.want) << c.name;
}

TEST(GlyphNameToText, Names) {
  struct Case {
    const char* name;
    const char* want;  // nullptr: no text
  };
  // "uniD83DDE00" is read as two UTF-16 units that join to U+1F600, whereas "u1F600" gives the
  // code point directly. "u110000" lies just past the last code point, U+10FFFF. The two bytes of
  // "\xc3\x9f" are one character and stand for themselves; "\x01" is also one character but not
  // printable.
  const Case cases[] = {
      {"f_f_i", "ffi"},
      {"uni0041", "A"},
      {"u1F600", "\xf0\x9f\x98\x80"},
      {"one.sc", "1"},
      {".notdef", nullptr},
      {"g123", nullptr},
      {"", nullptr},
      {"A", "A"},
      {"\xc3\x9f", "\xc3\x9f"},
      {"Euro", "\xe2\x82\xac"},
      {"quoteright", "\xe2\x80\x99"},
      {"uni00410042", "AB"},
      {"uniD83DDE00", "\xf0\x9f\x98\x80"},
      {"uni004G", nullptr},
      {"u110000", nullptr},
      {"a_", nullptr},
      {"a_.notdef", nullptr},  // the suffix goes first, leaving "a_" with an empty part
      {"A.swash_alt", "A"},
      {"\x01", nullptr},
      // Ligatures read as their letters; the rest of the Adobe Glyph List.
      {"ff", "ff"},
      {"fi", "fi"},
      {"ffi", "ffi"},
      {"ffl", "ffl"},
      {"fl.alt", "fl"},
      {"Alpha", "\xce\x91"},
      {"afii57409", "\xd8\xa1"},
      {"arrowright", "\xe2\x86\x92"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = glyphNameToText(c.name);
    if (c.want == nullptr) {
      // The message is evaluated only when the expectation fails, that is when `got` holds a
      // value, so it never dereferences an empty optional.
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(FontEncodings, FromResources) {
  FakeReader doc;
  const Value winAnsi = doc.Add(10, Dict({{"Type", Name("Font")}, {"Subtype", Name("Type1")},
                                          {"Encoding", Name("WinAnsiEncoding")},
                                          {"ToUnicode", doc.AddStream(11, "nothing here")}}));
  const Value diffs = doc.Add(20, Dict({{"Subtype", Name("Type1")},
                                        {"Encoding", Dict({{"Differences", Array({Int(32), Name("space"), Name("A"),
                                                                                  Name("B"), Int(40), Name("C")})}})}}));
  const Value standard = doc.Add(30, Dict({{"Subtype", Name("Type1")}, {"Encoding", Name("StandardEncoding")}}));
  const Value type0 = doc.Add(40, Dict({{"Subtype", Name("Type0")},
                                        {"ToUnicode", doc.AddStream(41, "beginbfchar <41> <0042> endbfchar")}}));
  const Value trueType = doc.Add(50, Dict({{"Subtype", Name("TrueType")},
                                           {"ToUnicode", doc.AddStream(51, "beginbfchar <0041> <0042> endbfchar")}}));
  // Names count on from 65: "g1" gives no text and removes the "A" of the base encoding, then "B"
  // lands on 66, where it already was. So 255 of the 256 texts remain.
  const Value removes = doc.Add(60, Dict({{"Encoding", Dict({{"BaseEncoding", Name("WinAnsiEncoding")},
                                                            {"Differences", Array({Int(65), Name("g1"), Name("B")})}})}}));
  const Value broken = Value::Reference({70, 0});
  doc.broken[70] = true;
  // The mapping stands at the very start, so the test tells a stream that is dropped whole from
  // one merely cut at the limit.
  const Value big = doc.Add(80, Dict({{"Subtype", Name("TrueType")},
                                      {"ToUnicode", doc.AddStream(81, "beginbfchar <41> <0042> endbfchar" +
                                                                          std::string(kMaxToUnicodeBytes, ' '))}}));
  // A standard Latin font drawn from the reader's copy, without /Encoding:
  // its built-in standard encoding, not Latin-1.
  const Value helvetica = doc.Add(90, Dict({{"Subtype", Name("Type1")}, {"BaseFont", Name("Helvetica")}}));
  const Value resources =
      Dict({{"Font", Dict({{"W", winAnsi}, {"D", diffs}, {"S", standard}, {"T0", type0}, {"TT", trueType},
                           {"R", removes}, {"X", broken}, {"Big", big}, {"H", helvetica}})}});

  auto encs = extractFontEncodingsFromResources(doc, resources);
  ASSERT_TRUE(encs.has_value());
  // Nine fonts are listed; only "X", whose object cannot be read, is left out.
  EXPECT_EQ(encs->size(), 8u);
  EXPECT_FALSE(encs->count("X"));
  // A ToUnicode stream past the limit gives no mappings: the font is kept
  // with none, to report its strings that give no text.
  ASSERT_TRUE(encs->count("Big"));
  EXPECT_TRUE(encs->at("Big").m.empty());
  EXPECT_TRUE(encs->at("Big").reportEmptyText);

  const fontEncoding& w = encs->at("W");
  EXPECT_EQ(w.codeLen, 1);
  // The ToUnicode stream of this font holds no mappings, so all the texts come from the Encoding.
  EXPECT_EQ(w.m.size(), 256u);
  EXPECT_EQ(at(w, 128), "\xe2\x82\xac");

  const fontEncoding& d = encs->at("D");
  EXPECT_EQ(d.m.size(), 4u);
  EXPECT_EQ(at(d, 32) + at(d, 33) + at(d, 34) + at(d, 40), " ABC");

  // The map's own code <41> is one byte long; a Type0 font raises that to 2, and a simple font
  // below lowers 2 to 1.
  EXPECT_EQ(encs->at("T0").codeLen, 2);
  EXPECT_EQ(encs->at("TT").codeLen, 1);

  // Quotes, a ligature and an accented capital where Latin-1 differs.
  for (const char* font : {"S", "H"}) {
    SCOPED_TRACE(font);
    const fontEncoding& s = encs->at(font);
    EXPECT_EQ(s.codeLen, 1);
    // Latin-1 would read these codes as A, a straight quote, a grave accent and an accented small
    // a.
    EXPECT_EQ(at(s, 0x41) + at(s, 0x27) + at(s, 0x60) + at(s, 0xE1), "A\u2019\u2018\u00c6");
    EXPECT_EQ(at(s, 0xAE), "fi");
    EXPECT_EQ(at(s, 0x80), "<none>") << "a code the encoding leaves empty";
  }

  const fontEncoding& r = encs->at("R");
  EXPECT_EQ(at(r, 65), "<none>") << "a name without text removes the base text";
  EXPECT_EQ(at(r, 66), "B");
  EXPECT_EQ(r.m.size(), 255u);

  // A font without a Subtype keeps its CMap's code length.
  FakeReader doc2;
  const Value plain = doc2.Add(1, Dict({{"ToUnicode", doc2.AddStream(2, "beginbfchar <0041> <0042> endbfchar")}}));
  auto e2 = extractFontEncodingsFromResources(doc2, Dict({{"Font", Dict({{"P", plain}})}}));
  ASSERT_TRUE(e2.has_value());
  EXPECT_EQ(e2->at("P").codeLen, 2);

  EXPECT_FALSE(extractFontEncodingsFromResources(doc, Dict({{"Font", Dict({{"X", broken}})}})).has_value());
  EXPECT_FALSE(extractFontEncodingsFromResources(doc, Value::Null()).has_value());
  EXPECT_FALSE(extractFontEncodingsFromResources(doc, Dict({{"Font", Int(3)}})).has_value());
}

TEST(FontEncodings, PartialToUnicodeFallsBackToTheEncoding) {
  FakeReader doc;
  // ToUnicode maps the ligature and code 65; the Differences name three codes.
  const Value font = doc.Add(1, Dict({{"Subtype", Name("Type1")},
                                      {"Encoding", Dict({{"Differences", Array({Int(65), Name("Z"), Int(139),
                                                                                Name("ff"), Int(153),
                                                                                Name("quotedblleft")})}})},
                                      {"ToUnicode", doc.AddStream(2, "1 beginbfchar <8b> <FB00> endbfchar "
                                                                     "1 beginbfchar <41> <0041> endbfchar")}}));
  auto encs = extractFontEncodingsFromResources(doc, Dict({{"Font", Dict({{"F", font}})}}));
  ASSERT_TRUE(encs.has_value());
  const fontEncoding& e = encs->at("F");
  // The map gives the single character U+FB00, while the glyph name "ff" would give two letters,
  // so the text shows which source was used.
  EXPECT_EQ(at(e, 139), "\xef\xac\x80") << "the map wins where both give text";
  EXPECT_EQ(at(e, 65), "A");
  EXPECT_EQ(at(e, 153), "\xe2\x80\x9c") << "the encoding reads what the map leaves out";
  // Codes 65, 139 and 153; with no BaseEncoding and no embedded program nothing else is added.
  EXPECT_EQ(e.m.size(), 3u);
  EXPECT_TRUE(e.controlFree);

  // Control characters a map gives are replaced once, when the table is read.
  const Value controls = doc.Add(3, Dict({{"Subtype", Name("Type1")},
                                          {"ToUnicode", doc.AddStream(4, "3 beginbfchar <01> <0000> <02> <0009> "
                                                                         "<03> <00410085> endbfchar")}}));
  // Read through the resources on purpose: the parser alone keeps control characters, and
  // extraction replaces them. The third text shows that only U+0085 is replaced and the "A" before
  // it stays.
  auto c = extractFontEncodingsFromResources(doc, Dict({{"Font", Dict({{"C", controls}})}}));
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(at(c->at("C"), 1), "\xef\xbf\xbd");
  EXPECT_EQ(at(c->at("C"), 2), " ");
  EXPECT_EQ(at(c->at("C"), 3), "A\xef\xbf\xbd");
}

TEST(FontEncodings, ToUnicodeParsedOncePerStream) {
  FakeReader doc;
  ToUnicodeMaps maps;
  doc.maps = &maps;
  // The FontFile2 entry is what marks a font as having an embedded program, and so a second reader
  // to come.
  const Value program = Dict({{"FontDescriptor", Dict({{"FontFile2", doc.AddStream(3, "program")}})}});
  const Value embedded = Dict({{"Subtype", Name("Type0")},
                               {"ToUnicode", doc.AddStream(2, "beginbfchar <0041> <0042> endbfchar")},
                               {"DescendantFonts", Array({program})}});
  const Value bare = Dict({{"Subtype", Name("Type0")}, {"ToUnicode", doc.AddStream(4, "beginbfchar <0041> <0043> endbfchar")}});
  // `font` is a reference, so the Values above must outlive the table.
  struct {
    const char* name;
    const Value& font;
    toUnicodeReader first, second;
    int reads;
  } cases[] = {
      // A page's font: its text first, then its program's conversion.
      {"text then program", embedded, toUnicodeReader::text, toUnicodeReader::program, 1},
      // A form's font: converted when the page is walked, decoded when drawn.
      {"program then text", bare, toUnicodeReader::program, toUnicodeReader::text, 1},
      // No program to convert: nothing is handed over; the small map is
      // remembered, as for another font sharing the stream.
      {"text only", bare, toUnicodeReader::text, toUnicodeReader::text, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh cache for each case: the last two share stream 4, and a map remembered from the one
    // before would bring the reads down to 0. Assigning in place keeps the pointer in doc.maps
    // valid.
    maps = ToUnicodeMaps();
    doc.streamReads = 0;
    const fontEncoding a = toUnicodeEncoding(doc, c.font, c.first);
    const fontEncoding b = toUnicodeEncoding(doc, c.font, c.second);
    EXPECT_EQ(doc.streamReads, c.reads);
    EXPECT_EQ(a.m, b.m);
    EXPECT_EQ(a.codeLen, b.codeLen);
    // Without this, two empty maps would pass the comparisons above.
    EXPECT_EQ(a.m.size(), 1u);
    // Handed over once: nothing stays held.
    EXPECT_FALSE(maps.take(platform::pdf::Ref{2, 0}));
    EXPECT_FALSE(maps.take(platform::pdf::Ref{4, 0}));
  }
}

TEST(FontEncodings, ToUnicodeSharedByFontsParsedOnceUpToTheBudget) {
  // Maps of the budget's size and one over it, each shared by two fonts
  // (no programs), then the first map again after the large one.
  auto cmapOf = [](size_t codes) {
    std::string cmap = "beginbfchar\n";
    char line[32];
    for (size_t c = 0; c < codes; ++c) {
      std::snprintf(line, sizeof line, "<%04X> <0041>\n", static_cast<unsigned>(c));
      cmap += line;
    }
    return cmap + "endbfchar";
  };
  FakeReader doc;
  ToUnicodeMaps maps;
  doc.maps = &maps;
  const Value atBudget = doc.AddStream(2, cmapOf(kRecentToUnicodeCodes));
  const Value overBudget = doc.AddStream(3, cmapOf(kRecentToUnicodeCodes + 1));
  const Value small = doc.AddStream(4, cmapOf(3));
  // The order matters, as the cache lives through all the cases. The first map fills the budget
  // exactly; one code more is never remembered, so both fonts parse it. Three further codes exceed
  // the budget and push out the first map, which therefore costs one read again at the end; had it
  // stayed, the count would be 0.
  struct {
    const char* name;
    const Value& stream;
    int reads;
  } cases[] = {
      {"a map of the budget's size", atBudget, 1},
      {"a map over the budget", overBudget, 2},
      {"a small map, pushing the first one out", small, 1},
      {"the first map again", atBudget, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doc.streamReads = 0;
    const Value a = Dict({{"Subtype", Name("Type0")}, {"ToUnicode", c.stream}});
    // A different BaseFont makes this another font; only the stream is shared.
    const Value b = Dict({{"Subtype", Name("Type0")}, {"BaseFont", Name("Other")}, {"ToUnicode", c.stream}});
    const fontEncoding first = toUnicodeEncoding(doc, a), second = toUnicodeEncoding(doc, b);
    EXPECT_EQ(doc.streamReads, c.reads);
    EXPECT_EQ(first.m, second.m);
    EXPECT_EQ(first.codeLen, second.codeLen);
  }
}

TEST(FontEncodings, ToUnicodeAtTheLimit) {
  FakeReader doc;
  std::string cmap = "beginbfchar <41> <0042> endbfchar";
  // Pads to exactly the limit. Only a stream that decodes to more is dropped.
  cmap.resize(kMaxToUnicodeBytes, ' ');
  const Value font = Dict({{"ToUnicode", doc.AddStream(1, cmap)}});
  EXPECT_EQ(at(toUnicodeEncoding(doc, font), 0x41), "B");
}

TEST(DifferencesGlyphNames, Walk) {
  FakeReader doc;
  const Value font = Dict({{"Encoding", Dict({{"Differences", Array({Int(254), Name("a"), Name("b"), Name("c"),
                                                                     Value::Real(9.9), Name("x.sc")})}})}});
  auto names = differencesGlyphNames(doc, font);
  ASSERT_TRUE(names.has_value());
  // "c" would fall on 256 and is dropped. The number 9.9 sets the code to 9, and the name keeps
  // its ".sc" suffix, since names are returned here and not texts.
  EXPECT_EQ(*names, (std::map<uint32_t, std::string>{{254, "a"}, {255, "b"}, {9, "x.sc"}}));
  EXPECT_FALSE(differencesGlyphNames(doc, Dict({{"Encoding", Name("WinAnsiEncoding")}})).has_value());
  // The only name lies at 300, outside 0 to 255, and a walk that finds nothing gives none rather
  // than an empty map.
  EXPECT_FALSE(differencesGlyphNames(doc, Dict({{"Encoding", Dict({{"Differences", Array({Int(300), Name("a")})}})}}))
                   .has_value());
}

}  // namespace
}  // namespace folivant::pdf

namespace folivant::pdf {
namespace {

// The glyph table, code pages and CMap patterns are built on first use and
// shared: threads released together on a fresh process must all see them
// whole.
TEST(FontEncodings, SharedTablesAcrossThreads) {
  // The range covers 95 codes, 0x41 among them, so each parse gives 95 entries and code length 2.
  const std::string cmap = "beginbfchar <0041> <0042> endbfchar beginbfrange <20> <7E> <0020> endbfrange";
  auto work = [&] {
    std::string out;
    for (int i = 0; i < 50; ++i) {
      fontEncoding e = parseToUnicodeCMap(cmap);
      out += std::to_string(e.codeLen) + ":" + std::to_string(e.m.size()) + ";";
      out += glyphNameToText("Euro").value_or("?") + glyphNameToText("f_i.sc").value_or("?");
      fontEncoding w;
      // Alternates so that each thread uses both code pages within its first two rounds.
      populateBaseEncoding(w, i % 2 ? "MacRomanEncoding" : "WinAnsiEncoding");
      out += w.m.at(0x80);
    }
    return out;
  };
  // Holds the threads until all have been started; otherwise the first could finish building the
  // tables before the last begins.
  std::atomic<bool> go{false};
  // Sized before the threads start and never resized, so each thread writes its own element
  // without a lock.
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    // `t` is captured by value because the loop changes it; the rest is shared by reference and
    // lives until the joins.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      results[t] = work();
    });
  }
  go = true;
  for (std::thread& th : threads) th.join();
  // Computed only after the joins, as an earlier call would build the shared tables on this thread
  // before the others reach them.
  const std::string want = work();
  for (const std::string& r : results) EXPECT_EQ(r, want);
}

}  // namespace
}  // namespace folivant::pdf
