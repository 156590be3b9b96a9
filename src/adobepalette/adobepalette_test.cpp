/*
 * Builds small .ase and .aco files in memory, passes them to Parse and compares the swatch names,
 * colour texts, counters and error identities. The byte builders stack up: integers and floats
 * feed names and colour bodies, those feed blocks or sections, and ase and acoSection put the file
 * header in front. The tests share no state, so they can run in any order. Damaged input is made
 * by building a valid file first and then cutting or overwriting bytes at offsets that follow from
 * the builders' layouts.
 */
#include "adobepalette/adobepalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace folivant::adobepalette {
namespace {

// ---- byte builders (big-endian) ------------------------------------------------

void put16(std::string& b, uint32_t v) {
  // High byte first. The masks keep the low 16 bits, so a larger value is cut and not reported:
  // 0x12345 is written as 23 45.
  b += static_cast<char>((v >> 8) & 0xFF);
  b += static_cast<char>(v & 0xFF);
}
void put32(std::string& b, uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}
// Copies the float's bit pattern unchanged, so NaN and infinity reach the parser as such. The
// Errors test needs that.
void putF32(std::string& b, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  put32(b, bits);
}
// UTF-16 units of an ASCII text plus the terminating zero.
std::string utf16z(std::string_view s) {
  std::string b;
  for (char c : s) put16(b, static_cast<uint8_t>(c));
  put16(b, 0);
  return b;
}

// The name's length prefix counts UTF-16 units with the terminating zero, so "Red" is written as
// 4. This holds for ASCII names, where one byte is one unit. The model must be passed with its
// full four bytes, padding space included ("RGB "), because no length is stored for it.
std::string aseColorBody(std::string_view name, std::string_view model, std::vector<float> values) {
  std::string b;
  put16(b, static_cast<uint32_t>(name.size() + 1));
  b += utf16z(name);
  b += model;
  for (float v : values) putF32(b, v);
  put16(b, 2);  // colour type: normal
  return b;
}
// A block is a 2-byte type, a 4-byte body length and the body. The length leaves out the 6 bytes
// in front of the body, so a group end with an empty body takes 6 bytes and says 0.
std::string block(uint16_t type, const std::string& body) {
  std::string b;
  put16(b, type);
  put32(b, static_cast<uint32_t>(body.size()));
  return b + body;
}
std::string groupBody(std::string_view name) {
  std::string b;
  put16(b, static_cast<uint32_t>(name.size() + 1));
  return b + utf16z(name);
}
// The header takes 12 bytes: 4 of signature, 2 for each version number and 4 for the block count.
// The first block therefore starts at offset 12, which the tests that damage a file rely on.
std::string ase(const std::vector<std::string>& blocks, uint16_t major = 1, uint16_t minor = 0) {
  std::string b = "ASEF";
  put16(b, major);
  put16(b, minor);
  put32(b, static_cast<uint32_t>(blocks.size()));
  for (const std::string& x : blocks) b += x;
  return b;
}
std::string aseRGB(std::string_view name, float r, float g, float bl) {
  return block(0x0001, aseColorBody(name, "RGB ", {r, g, bl}));
}

// The channels are raw 16-bit values whose scale depends on the space: 65535 is full for RGB
// (space 0), while gray (space 8) reaches white at 10000.
struct acoRecord {
  uint16_t space;
  uint16_t w, x, y, z;
  std::string name;  // version 2 only
};
// The section header takes 4 bytes and a version 1 record 10. Version 2 adds a 4-byte unit count
// and the name, so "Red" adds 4 + 8 bytes. Names in the records are ignored for version 1, which
// lets one list build both sections of a file.
std::string acoSection(uint16_t version, const std::vector<acoRecord>& recs) {
  std::string b;
  put16(b, version);
  put16(b, static_cast<uint32_t>(recs.size()));
  for (const acoRecord& r : recs) {
    put16(b, r.space);
    put16(b, r.w);
    put16(b, r.x);
    put16(b, r.y);
    put16(b, r.z);
    if (version == 2) {
      put32(b, static_cast<uint32_t>(r.name.size() + 1));
      b += utf16z(r.name);
    }
  }
  return b;
}

// A failed parse is recorded but does not stop the test, and the caller gets an empty result.
// Callers that index Swatches in a loop therefore assert the size first.
Result mustParse(std::string_view file, std::string_view content) {
  auto r = Parse(file, content);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return r ? *r : Result{};
}

// With a swatch count other than one the returned text can't equal a colour, so the caller's
// comparison fails and shows the count.
std::string onlyColor(std::string_view file, std::string_view content) {
  Result r = mustParse(file, content);
  return r.Swatches.size() == 1 ? r.Swatches[0].Color : "<" + std::to_string(r.Swatches.size()) + " swatches>";
}

// ---- ASE ---------------------------------------------------------------------------

TEST(AdobePaletteASE, ModelsConvertWithFixedFormulas) {
  // Channels are fractions, clamped to 0..1 and scaled to 255: 0.5 gives 127.5, which rounds to
  // 128, or 80 in hexadecimal. LAB lightness is a fraction here too, so 0.5 stands for L 50. The
  // last column is 0 for RGB alone, since Converted counts swatches stored in another model.
  struct Case {
    const char* label;
    std::string model;
    std::vector<float> values;
    std::string want;
    int64_t converted;
  } cases[] = {
      {"rgb", "RGB ", {1, 0.5f, 0}, "#ff8000", 0},
      {"rgb clamped", "RGB ", {2, -1, 0.5f}, "#ff0080", 0},
      {"cmyk", "CMYK", {0, 1, 1, 0}, "#ff0000", 1},
      {"cmyk black", "CMYK", {0, 0, 0, 1}, "#000000", 1},
      {"lab fraction", "LAB ", {0.5f, 0, 0}, "#777777", 1},
      {"lab white", "LAB ", {1, 0, 0}, "#ffffff", 1},
      {"gray", "Gray", {0.5f}, "#808080", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Result r = mustParse("p.ase", ase({block(0x0001, aseColorBody("X", c.model, c.values))}));
    ASSERT_EQ(r.Swatches.size(), 1u);
    EXPECT_EQ(r.Swatches[0].Color, c.want);
    EXPECT_EQ(r.Converted, c.converted);
    EXPECT_EQ(r.Skipped, 0);
  }
}

// Fallback names use the block's position among all blocks, group marks and unknown types
// included, so the blue swatch after the group end is "Color 5" and not "Color 3". Inside a group
// an empty name still yields "Brand / ", which is not empty and so gets no fallback.
TEST(AdobePaletteASE, GroupsAndFallbackNames) {
  std::string file = ase({
      block(0xC001, groupBody("Brand")),
      aseRGB("Red", 1, 0, 0),
      aseRGB("", 0, 1, 0),  // unnamed inside the group keeps "Brand / "
      block(0xC002, ""),
      aseRGB("", 0, 0, 1),      // fifth block overall
      block(0x0042, "xyz"),     // passed over, still counted
      aseRGB("  Teal  ", 0, 0.5f, 0.5f),
      aseRGB("", 1, 1, 1),      // eighth block
  });
  // The upper-case extension also checks that the reader is chosen without regard to case.
  Result r = mustParse("Palette.ASE", file);
  std::vector<std::pair<std::string, std::string>> got;
  for (const Swatch& s : r.Swatches) got.emplace_back(s.Name, s.Color);
  std::vector<std::pair<std::string, std::string>> want = {
      {"Brand / Red", "#ff0000"}, {"Brand / ", "#00ff00"}, {"Color 5", "#0000ff"},
      {"Teal", "#008080"},         {"Color 8", "#ffffff"},
  };
  EXPECT_EQ(got, want);
  EXPECT_TRUE(ToJSON(r).starts_with(R"({"swatches":[{"name":"Brand / Red","color":"#ff0000"},)"));
  EXPECT_TRUE(ToJSON(r).ends_with(R"(],"skipped":0,"converted":0})"));
}

// With 130 valid colours the first 128 are kept, c0 to c127, and the last two are counted as
// skipped. Reaching the cap is not an error.
TEST(AdobePaletteASE, CapSkipsAndUnknownModels) {
  std::vector<std::string> blocks;
  for (int i = 0; i < 130; ++i) blocks.push_back(aseRGB("c" + std::to_string(i), 0, 0, 0));
  Result r = mustParse("a.ase", ase(blocks));
  EXPECT_EQ(r.Swatches.size(), 128u);
  EXPECT_EQ(r.Skipped, 2);
  EXPECT_EQ(r.Swatches.back().Name, "c127");

  // "RGB" followed by a zero byte is not "RGB ": skipped, no error, even with
  // no channel bytes behind it.
  std::string odd = aseColorBody("Odd", std::string("RGB\0", 4), {});
  // The valid colour after the odd one shows that the parser moves on by the block's length, not
  // by what it could read of the body.
  r = mustParse("a.ase", ase({block(0x0001, odd), aseRGB("ok", 0, 0, 0)}));
  EXPECT_EQ(r.Swatches.size(), 1u);
  EXPECT_EQ(r.Skipped, 1);

  // Minor versions are not read; bytes after the counted blocks are ignored.
  EXPECT_EQ(onlyColor("a.ase", ase({aseRGB("x", 1, 1, 1)}, 1, 7) + "trailing"), "#ffffff");
}

// The first two units form one code point of four UTF-8 bytes. The lone low surrogate becomes
// U+FFFD, which is EF BF BD in UTF-8, and the terminating zero is not part of the name.
TEST(AdobePaletteASE, NamesDecodeUTF16) {
  std::string body;
  put16(body, 4);
  put16(body, 0xD83D);  // U+1F600 as a surrogate pair
  put16(body, 0xDE00);
  put16(body, 0xDC00);  // unpaired low surrogate
  put16(body, 0);
  body += "Gray";
  putF32(body, 0);
  put16(body, 2);
  Result r = mustParse("a.ase", ase({block(0x0001, body)}));
  ASSERT_EQ(r.Swatches.size(), 1u);
  EXPECT_EQ(r.Swatches[0].Name, "\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

TEST(AdobePaletteASE, Errors) {
  std::string name512(511, 'n');  // 511 letters and the zero: 512 units
  std::string name513(512, 'n');
  std::vector<std::string> many(4097, aseRGB("x", 0, 0, 0));
  std::string nan = block(0x0001, aseColorBody("x", "RGB ", {std::numeric_limits<float>::quiet_NaN(), 0, 0}));
  std::string inf = block(0x0001, aseColorBody("x", "Gray", {std::numeric_limits<float>::infinity()}));
  std::string longGroup = block(0xC001, groupBody(name513));
  std::string badLength = ase({aseRGB("x", 0, 0, 0)});
  // Offset 12 skips the file header and 2 more the block type, so this overwrites the top byte of
  // the 4-byte body length and makes it more than two billion.
  badLength[12 + 2] = 0x7F;  // body length far past the end
  struct Case {
    const char* label;
    std::string content;
    base::Error want;
  } cases[] = {
      {"short header", "ASEF\0\1\0\0\0\0\0", ErrTruncated},
      {"signature", ase({aseRGB("x", 0, 0, 0)}).replace(0, 4, "ASEG"), ErrUnsupportedASE},
      {"major 2", ase({aseRGB("x", 0, 0, 0)}, 2, 0), ErrUnsupportedASE},
      {"4097 blocks", ase(many), ErrTooManyEntries},
      {"name 513 units", ase({block(0x0001, aseColorBody(name513, "RGB ", {0, 0, 0}))}), ErrNameTooLong},
      {"group name 513 units", ase({longGroup}), ErrNameTooLong},
      {"nan channel", ase({nan}), ErrInvalidColor},
      {"infinite channel", ase({inf}), ErrInvalidColor},
      {"only unsupported", ase({block(0x0001, aseColorBody("x", "HSB ", {}))}), ErrNoColors},
      {"no blocks", ase({}), ErrNoColors},
      {"body length past end", badLength, ErrTruncated},
      {"block count past end", ase({aseRGB("x", 0, 0, 0)}).substr(0, 12), ErrTruncated},
  };
  // Identity is tested with base::Is, so the wording of an error may gain context without breaking
  // these cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = Parse("x.ase", c.content);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(base::Is(r.error(), c.want)) << r.error().Message();
  }
  // The counterpart of the 513-unit case: 511 letters and the zero are exactly kMaxNameUnits and
  // must still be accepted.
  EXPECT_EQ(onlyColor("x.ase", ase({block(0x0001, aseColorBody(name512, "RGB ", {0, 0, 0}))})), "#000000");
}

// Every cut of a valid file fails with the truncation error (or, for a cut
// that removes every counted colour block's bytes, still names truncation):
// no length field ever reads past the end.
TEST(AdobePaletteASE, EveryCutIsTruncated) {
  std::string file = ase({block(0xC001, groupBody("G")), aseRGB("Red", 1, 0, 0),
                          block(0x0001, aseColorBody("C", "CMYK", {0, 0, 0, 1})), block(0xC002, "")});
  // Cuts below 12 bytes matter as well: a partial signature has to be reported as truncation and
  // not as an unsupported file, so the length check must come before the signature check.
  for (std::size_t n = 0; n < file.size(); ++n) {
    SCOPED_TRACE(n);
    auto r = Parse("x.ase", file.substr(0, n));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(base::Is(r.error(), ErrTruncated)) << r.error().Message();
  }
}

// ---- ACO -----------------------------------------------------------------------------

TEST(AdobePaletteACO, ColourSpaces) {
  // RGB and HSB channels run to 65535: 32896 / 65535 * 255 is exactly 128, and hue 21845 is a
  // third of the circle, pure green. CMYK is stored inverted, so all channels at 65535 mean no ink
  // and give white. Lab lightness is in hundredths, so 5000 is L 50 and gives the same gray as 0.5
  // in an ASE file.
  struct Case {
    const char* label;
    acoRecord rec;
    std::string want;
    int64_t converted;
  } cases[] = {
      {"rgb", {0, 65535, 32896, 0, 0, ""}, "#ff8000", 0},
      {"hsb red", {1, 0, 65535, 65535, 0, ""}, "#ff0000", 1},
      {"hsb hue 1/3", {1, 21845, 65535, 65535, 0, ""}, "#00ff00", 1},
      {"hsb hue 1 wraps", {1, 65535, 65535, 65535, 0, ""}, "#ff0000", 1},
      {"cmyk all max", {2, 65535, 65535, 65535, 65535, ""}, "#ffffff", 1},
      {"cmyk all zero", {2, 0, 0, 0, 0, ""}, "#000000", 1},
      {"gray 10000", {8, 10000, 0, 0, 0, ""}, "#ffffff", 1},
      {"gray 0", {8, 0, 0, 0, 0, ""}, "#000000", 1},
      {"lab L 50", {7, 5000, 0, 0, 0, ""}, "#777777", 1},
      // ACO stores L in 0..100: w = 100 is L 1, a near black, not a fraction.
      {"lab L 1", {7, 100, 0, 0, 0, ""}, "#040404", 1},
      {"lab negative a b", {7, 5000, static_cast<uint16_t>(-2000), static_cast<uint16_t>(-3000), 0, ""}, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Result r = mustParse("p.aco", acoSection(1, {c.rec}));
    ASSERT_EQ(r.Swatches.size(), 1u);
    // An empty expected text leaves the colour unchecked. The negative a and b case then tests
    // that the file parses and that its counter and name are right.
    if (!c.want.empty()) {
      EXPECT_EQ(r.Swatches[0].Color, c.want);
    }
    EXPECT_EQ(r.Swatches[0].Name, "Color 1");
    EXPECT_EQ(r.Converted, c.converted);
  }
}

// The second section replaces the first instead of adding to it: two swatches and one skip are
// expected, not four and two. Skipped records keep their place in the numbering, so the third
// record is "Color 3" in both versions.
TEST(AdobePaletteACO, VersionTwoSectionReplacesVersionOne) {
  std::vector<acoRecord> recs = {{0, 65535, 0, 0, 0, "Red"}, {3, 0, 0, 0, 0, "Pantone"}, {0, 0, 0, 65535, 0, ""}};
  std::string v1 = acoSection(1, recs);
  Result r = mustParse("p.aco", v1);
  ASSERT_EQ(r.Swatches.size(), 2u);
  EXPECT_EQ(r.Swatches[0].Name, "Color 1");
  EXPECT_EQ(r.Swatches[1].Name, "Color 3");
  EXPECT_EQ(r.Skipped, 1);

  std::string both = v1 + acoSection(2, recs);
  r = mustParse("p.aco", both + "junk");
  ASSERT_EQ(r.Swatches.size(), 2u);
  EXPECT_EQ(r.Swatches[0].Name, "Red");
  EXPECT_EQ(r.Swatches[1].Name, "Color 3");
  EXPECT_EQ(r.Skipped, 1);

  // A damaged second section fails the file though the first was whole.
  for (std::size_t cut = v1.size() + 4; cut < both.size(); ++cut) {
    SCOPED_TRACE(cut);
    auto bad = Parse("p.aco", both.substr(0, cut));
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(base::Is(bad.error(), ErrTruncated)) << bad.error().Message();
  }
  // Fewer than 4 bytes after the first section, or a version other than 2
  // there: the first section is the answer.
  EXPECT_EQ(mustParse("p.aco", v1 + std::string("\0\2\0", 3)).Swatches[0].Name, "Color 1");
  EXPECT_EQ(mustParse("p.aco", v1 + std::string("\0\1\0\0", 4)).Swatches[0].Name, "Color 1");
}

TEST(AdobePaletteACO, Errors) {
  std::vector<acoRecord> many(4097, acoRecord{0, 0, 0, 0, 0, ""});
  std::string longName = acoSection(2, {{0, 0, 0, 0, 0, std::string(512, 'n')}});
  std::string badVersion = acoSection(1, {{0, 0, 0, 0, 0, ""}});
  // Overwrites the low byte of the big-endian version number, turning version 1 into 3.
  badVersion[1] = 3;
  struct Case {
    const char* label;
    std::string content;
    base::Error want;
  } cases[] = {
      {"empty", "", ErrTruncated},
      {"version 3", badVersion, ErrUnsupportedACO},
      {"4097 colours", acoSection(1, many), ErrTooManyEntries},
      {"name 513 units", longName, ErrNameTooLong},
      {"only unsupported", acoSection(1, {{9, 0, 0, 0, 0, ""}}), ErrNoColors},
      {"cut record", acoSection(1, {{0, 0, 0, 0, 0, ""}}).substr(0, 13), ErrTruncated},
      {"cut name length", acoSection(2, {{0, 0, 0, 0, 0, "x"}}).substr(0, 16), ErrTruncated},
      {"cut name", acoSection(2, {{0, 0, 0, 0, 0, "xy"}}).substr(0, 20), ErrTruncated},
  };
  // The cut cases follow from the layout: the first record ends at byte 14, its name length at 18
  // and the name "xy" with its zero at 24. Cutting at 13, 16 and 20 lands inside each of these in
  // turn.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = Parse("x.aco", c.content);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(base::Is(r.error(), c.want)) << r.error().Message();
  }
  EXPECT_EQ(mustParse("x.aco", acoSection(2, {{0, 0, 0, 0, 0, std::string(511, 'n')}})).Swatches[0].Name,
            std::string(511, 'n'));
}

// ---- entry -------------------------------------------------------------------------

TEST(AdobePaletteParse, SizeAndExtension) {
  std::string good = ase({aseRGB("x", 0, 0, 0)});
  // Zero padding brings the file to exactly the limit. It comes after the counted blocks and is
  // ignored, so one more byte is all that separates success from ErrTooLarge.
  std::string atLimit = good + std::string(kMaxFileBytes - good.size(), '\0');
  EXPECT_EQ(onlyColor("x.ase", atLimit), "#000000");
  // The names without a usable extension must give the size error too, which fixes the order of
  // the two checks.
  for (const char* name : {"x.ase", "x.txt", ""}) {
    SCOPED_TRACE(name);
    auto r = Parse(name, atLimit + "!");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(base::Is(r.error(), ErrTooLarge));
  }
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"x.ase", true},      {"X.ASE", true},          {"dir/x.Ase", true},    {"x.ase.bak", false},
      {"x", false},         {"ase", false},           {"dir.ase/x", false},   {"dir.ase\\x", false},
      {".ase", true},       {"x.aco", false /* ASE bytes read as ACO */},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Parse(c.name, good);
    EXPECT_EQ(r.has_value(), c.ok);
    // The .aco name is a valid extension, so there the failure comes from the content and
    // ErrExtension is not expected.
    if (!r && std::string_view(c.name).find("aco") == std::string_view::npos) {
      EXPECT_TRUE(base::Is(r.error(), ErrExtension)) << r.error().Message();
    }
  }
}

}  // namespace
}  // namespace folivant::adobepalette
