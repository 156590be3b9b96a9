/*
 * Checks the script rules against written-out tables of codes and expected answers, and then a
 * glyph's rotation and printed form. Expected scripts are built with ScriptTag from four-letter
 * codes, so the other tests rest on its packing, which the name test pins to a literal value. The
 * tests share no state and can run in any order.
 */
#include "canvas/text/script.h"

#include <gtest/gtest.h>

#include "canvas/text/glyph.h"

namespace folivant::canvas::text {
namespace {

TEST(Script, NameTable) {
  // Entry 0, the three special codes and the 148 named scripts: 1 + 3 + 148 = 152.
  EXPECT_EQ(ScriptTableSize(), 152);
  EXPECT_EQ(ScriptTag("Latn"), Script{0x4C61746E});
  struct {
    Script s;
    // "ABCD" packs to 0x41424344, which is 1094861636 in decimal, the number its fallback name
    // must show.
    std::string name;
  } cases[] = {
      {ScriptInvalid, "ScriptInvalid"},
      {ScriptInherited, "ScriptInherited"},
      {ScriptCommon, "ScriptCommon"},
      {ScriptUnknown, "ScriptUnknown"},
      {ScriptTag("Latn"), "Latin"},
      {ScriptTag("Adlm"), "Adlam"},
      {ScriptTag("Aghb"), "CaucasianAlbanian"},
      {ScriptTag("Armi"), "ImperialAramaic"},
      {ScriptTag("Phag"), "PhagsPa"},
      {ScriptTag("Nkoo"), "Nko"},
      {ScriptTag("Cans"), "CanadianSyllabics"},
      {ScriptTag("Zanb"), "ZanabazarSquare"},
      {ScriptTag("Hani"), "Han"},
      {ScriptTag("ABCD"), "Script(1094861636)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScriptString(c.s), c.name);
  }
}

TEST(Script, LookupScript) {
  struct {
    // Held as a number, so the table can include 0x110000, one past the last valid code point
    // U+10FFFF.
    char32_t r;
    const char* code;
  } cases[] = {
      {U'A', "Latn"},      {U'\u03b1', "Grek"}, {U'\u05e9', "Hebr"}, {U'\u0627', "Arab"}, {U'1', "Zyyy"},
      {U' ', "Zyyy"},      {U'\u0301', "Zinh"}, {U'\u0378', "Zzzz"}, {U'\u65e5', "Hani"}, {0x110000, "Zzzz"},
      {U'\uFFFD', "Zyyy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(LookupScript(c.r), ScriptTag(c.code));
  }
}

TEST(Script, Rules) {
  for (const char* code : {"Brah", "Hang", "Hani", "Kana", "Khmr", "Lana", "Laoo", "Mymr", "Phag", "Tale", "Talu",
                           "Tavt", "Thai", "Tibt"}) {
    EXPECT_TRUE(IsSpacelessScript(ScriptTag(code))) << code;
  }
  EXPECT_FALSE(IsSpacelessScript(ScriptTag("Latn")));
  // Hira stays upright in vertical text but is not in the spaceless set, while Kana is in both.
  EXPECT_FALSE(IsSpacelessScript(ScriptTag("Hira")));
  for (const char* code :
       {"Bopo", "Egyp", "Hang", "Hani", "Hira", "Kana", "Merc", "Mero", "Mong", "Ogam", "Orkh", "Phag", "Yiii"}) {
    EXPECT_TRUE(IsVerticalScript(ScriptTag(code))) << code;
  }
  EXPECT_FALSE(IsVerticalScript(ScriptTag("Latn")));
  EXPECT_EQ(ScriptRotation(ScriptTag("Mong")), -90);
  EXPECT_EQ(ScriptRotation(ScriptTag("Phag")), -90);
  EXPECT_EQ(ScriptRotation(ScriptTag("Ogam")), 90);
  EXPECT_EQ(ScriptRotation(ScriptTag("Orkh")), 90);
  EXPECT_EQ(ScriptRotation(ScriptTag("Latn")), 0);
  for (char32_t r : {0x0A, 0x0B, 0x0C, 0x0D, 0x85, 0x2028, 0x2029}) EXPECT_TRUE(IsParagraphSeparator(r)) << uint32_t(r);
  // 0x09, 0x0E and 0x2027 lie directly beside the accepted ranges, so an off-by-one bound fails
  // here.
  for (char32_t r : {0x09, 0x20, 0x0E, 0x2027}) EXPECT_FALSE(IsParagraphSeparator(r)) << uint32_t(r);
}

TEST(Glyph, RotationAndText) {
  Glyph g;
  g.Script = ScriptTag("Latn");
  // Latin has a ScriptRotation of 0, yet its glyph reports -90 until Vertical is set.
  EXPECT_EQ(g.Rotation(), -90);
  g.Script = ScriptTag("Ogam");
  EXPECT_EQ(g.Rotation(), 90);
  g.Vertical = true;
  EXPECT_EQ(g.Rotation(), 0);

  Glyph h;
  h.Text = "fi";
  h.ID = 12;
  h.Cluster = 3;
  h.XAdvance = 1200;
  h.YAdvance = -5;
  h.XOffset = 7;
  h.YOffset = 0;
  EXPECT_EQ(h.String(), "['fi' GID=12 Cluster=3 Adv=(1200,-5) Off=(7,0)]");
  EXPECT_EQ(h.Advance(), 0);  // no font yet
}

}  // namespace
}  // namespace folivant::canvas::text
