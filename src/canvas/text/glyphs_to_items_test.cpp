/*
 * Checks how glyph runs become line-breaking items, how characters are classed and how wide the
 * glue of a space is. Glyphs are built by hand on a real font rather than shaped, so their
 * advances are round numbers while the hyphen's width still comes from the font. Item lists are
 * flattened to one string and compared whole, so a wrong kind, order, width or glyph count shows
 * up in the same comparison.
 */
#include "canvas/text/glyphs_to_items.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/files.h"
#include "base/fmt.h"
#include "platform/font/text_test_fonts.h"

namespace folivant::canvas::text {
namespace {

namespace tf = platform::font::testing;

// Loaded on first use and held by a static pointer for the rest of the run, because glyphs keep
// only a bare pointer to their font.
const platform::font::SfntFont& dejaVu() {
  static const std::shared_ptr<const platform::font::SfntFont> font = [] {
    auto data = base::ReadFile(tf::kDejaVuSans);
    EXPECT_TRUE(data.has_value());
    auto f = platform::font::SfntFont::FromSfnt(data.value_or(""));
    EXPECT_TRUE(f.has_value());
    return f.value_or(nullptr);
  }();
  return *font;
}

// A glyph of the text with an advance of `adv` font units in a 1000-unit
// em of 10 mm (so adv / 100 mm), in DejaVu Sans.
Glyph glyph(std::string text, int adv, Script script = ScriptTag("Latn")) {
  Glyph g;
  g.SFNT = &dejaVu();
  g.Size = 10;
  g.Script = script;
  // Stored in whole font units, so the division drops any fraction. At 2048 units per em, 500
  // becomes 1024 and Advance() gives exactly 10 × 1024 / 2048 = 5 mm.
  g.XAdvance = adv * dejaVu().UnitsPerEm() / 1000;
  g.Text = std::move(text);
  return g;
}

// All glyphs get the Latin script, even spaces and punctuation, so no break comes from the script
// alone.
std::vector<Glyph> glyphs(std::initializer_list<const char*> texts, int adv = 500) {
  std::vector<Glyph> out;
  for (const char* t : texts) out.push_back(glyph(t, adv));
  return out;
}

// Adds what the rows need beyond the item's own text: "f" for a flagged penalty, "w" with its
// width when that is not zero, and "n" with the number of glyphs counted on the item.
std::string dump(const std::vector<Item>& items) {
  std::string s;
  for (const Item& it : items) {
    s += it.String();
    if (it.Type == PenaltyType && it.Flagged) s += "f";
    if (it.Type == PenaltyType && it.Width != 0) s += base::Sprintf("w%.6g", it.Width);
    s += base::Sprintf("n%d ", it.Size);
  }
  return s;
}

TEST(GlyphsToItems, Sequences) {
  // The same sum the code under test makes for a horizontal glyph of size 10, printed with the
  // format dump uses so that the strings match.
  const double hy = dejaVu().GlyphAdvance(dejaVu().GlyphIndex(U'-')) * 10.0 / dejaVu().UnitsPerEm();
  const std::string hyw = base::Sprintf("w%.6g", hy);
  struct row {
    const char* name;
    std::vector<Glyph> in;
    int align;
    bool hanging;
    double indent;
    std::string want;
  };
  const std::string end = "Glue[w=0 y=1000 z=0]n0 Penalty[p=-1000]n0 ";
  // Each glyph is 5 mm wide, and a plain space has stretch 2.5 and shrink 5/3. In the ragged row
  // the glue after the penalty takes back the 15 given before it, 2.5 - 15 = -12.5, so an unbroken
  // line keeps just the 2.5. After a full stop the factor 3 gives 2.5 × 3 = 7.5 and 1.66667 / 3 =
  // 0.555556. In the hanging row the comma has a box of its own, whose 5 mm moves into the glue, 5
  // + 5 = 10; the emptied box still counts its glyph.
  const std::vector<row> rows = {
      {"word", glyphs({"a", "b"}), 0, false, 0, "Box[w=0]n0 Box[w=10]n2 " + end},
      {"indent", glyphs({"a"}), 0, false, 4, "Box[w=4]n0 Box[w=5]n1 " + end},
      {"ragged space", glyphs({"a", " ", "b"}), 0, false, 0,
       "Box[w=0]n0 Box[w=5]n1 Glue[w=0 y=15 z=0]n0 Penalty[p=0]n0 Glue[w=5 y=-12.5 z=1.66667]n1 Box[w=5]n1 " + end},
      {"justified sentence end", glyphs({"a", ".", " ", "b"}), 3, false, 0,
       "Box[w=0]n0 Box[w=10]n2 Glue[w=5 y=7.5 z=0.555556]n1 Box[w=5]n1 " + end},
      {"justified after a quote", glyphs({"a", "!", "\"", " ", "b"}), 3, false, 0,
       "Box[w=0]n0 Box[w=15]n3 Glue[w=5 y=7.5 z=0.555556]n1 Box[w=5]n1 " + end},
      {"justified comma", glyphs({"a", ",", " ", "b"}), 3, false, 0,
       "Box[w=0]n0 Box[w=10]n2 Glue[w=5 y=3.125 z=1.33333]n1 Box[w=5]n1 " + end},
      {"crlf", glyphs({"a", "\r", "\n", "b"}), 0, false, 0,
       "Box[w=0]n0 Box[w=5]n1 Glue[w=0 y=1000 z=0]n0 Penalty[p=-1000]n2 Glue[w=0 y=-1000 z=0]n0 Box[w=5]n1 " +
           end},
      {"paragraph indent", glyphs({"a", "\u2029", "b"}), 0, false, 2,
       "Box[w=2]n0 Box[w=5]n1 Glue[w=0 y=1000 z=0]n0 Penalty[p=-1000]n1 Glue[w=0 y=-1000 z=0]n0 Box[w=2]n0 "
       "Box[w=5]n1 " +
           end},
      {"soft hyphen ragged", glyphs({"a", "\u00AD", "b"}), 0, false, 0,
       "Box[w=0]n0 Box[w=5]n1 Penalty[p=1000]n0 Glue[w=0 y=15 z=0]n0 Penalty[p=500]f" + hyw +
           "n1 Glue[w=0 y=-15 z=0]n0 Box[w=5]n1 " + end},
      {"soft hyphen justified", glyphs({"a", "\u00AD", "b"}), 3, false, 0,
       "Box[w=0]n0 Box[w=5]n1 Penalty[p=50]f" + hyw + "n1 Box[w=5]n1 " + end},
      {"zero-width space", glyphs({"a", "\u200B", "b"}), 3, false, 0,
       "Box[w=0]n0 Box[w=5]n1 Penalty[p=50]fn1 Box[w=5]n1 " + end},
      {"hyphen ragged", glyphs({"a", "-", "b"}), 0, false, 0,
       "Box[w=0]n0 Box[w=10]n2 Penalty[p=1000]n0 Glue[w=0 y=15 z=0]n0 Penalty[p=50]fn0 Glue[w=0 y=-15 z=0]n0 "
       "Box[w=5]n1 " +
           end},
      // A "-" that begins a word is a minus sign: no break after it.
      {"minus first", glyphs({"-", "1"}), 0, false, 0, "Box[w=0]n0 Box[w=10]n2 " + end},
      {"minus after a no-break space", glyphs({"€", "\u00A0", "-", "1"}), 0, false, 0,
       "Box[w=0]n0 Box[w=20]n4 " + end},
      {"minus after a bracket", glyphs({"(", "-", "1", ")"}), 3, false, 0, "Box[w=0]n0 Box[w=20]n4 " + end},
      {"minus after a space", glyphs({"a", " ", "-", "1"}), 3, false, 0,
       "Box[w=0]n0 Box[w=5]n1 Glue[w=5 y=2.5 z=1.66667]n1 Box[w=10]n2 " + end},
      {"hanging comma", glyphs({"a", ",", " ", "b"}), 3, true, 0,
       "Box[w=0]n0 Box[w=5]n1 Box[w=0]n1 Glue[w=10 y=3.125 z=1.33333]n1 Box[w=5]n1 " + end},
      // A glyph without text is one of a cluster's several glyphs (a
      // ligature's, a decomposed accent's): no space and no break inside it.
      {"empty text joins the word", glyphs({"a", ""}), 3, false, 0, "Box[w=0]n0 Box[w=10]n2 " + end},
      {"empty text joins the word, ragged", glyphs({"o", "", "e"}), 0, false, 0, "Box[w=0]n0 Box[w=15]n3 " + end},
      // ASCII at the edges of the printable range: control characters
      // break or space, "~" and DEL join the word.
      {"tab is a space", glyphs({"a", "\t", "b"}), 3, false, 0,
       "Box[w=0]n0 Box[w=5]n1 Glue[w=5 y=2.5 z=1.66667]n1 Box[w=5]n1 " + end},
      {"vertical tab ends a paragraph", glyphs({"a", "\v", "b"}), 0, false, 0,
       "Box[w=0]n0 Box[w=5]n1 Glue[w=0 y=1000 z=0]n0 Penalty[p=-1000]n1 Glue[w=0 y=-1000 z=0]n0 Box[w=5]n1 " + end},
      {"form feed ends a paragraph", glyphs({"a", "\f", "b"}), 0, false, 0,
       "Box[w=0]n0 Box[w=5]n1 Glue[w=0 y=1000 z=0]n0 Penalty[p=-1000]n1 Glue[w=0 y=-1000 z=0]n0 Box[w=5]n1 " + end},
      {"tilde and delete join the word", glyphs({"a", "~", "\x7F", "b"}), 0, false, 0,
       "Box[w=0]n0 Box[w=20]n4 " + end},
  };
  // The form that writes over a list gives the same items, one list reused
  // from row to row.
  std::vector<Item> reused;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(dump(GlyphsToItems(r.in, r.align, r.hanging, r.indent)), r.want);
    GlyphsToItems(r.in, r.align, r.hanging, r.indent, reused);
    EXPECT_EQ(dump(reused), r.want);
  }
  EXPECT_TRUE(GlyphsToItems({}, 0, false, 5).empty());
  // The list still holds the last row's items here, so it ends up empty only if it is cleared
  // before the early return for no glyphs.
  GlyphsToItems({}, 0, false, 5, reused);
  EXPECT_TRUE(reused.empty());
}

TEST(GlyphsToItems, SpacelessScriptsBreakBetweenCharacters) {
  const Script hani = ScriptTag("Hani");
  // A break is allowed when either neighbour is of a spaceless script, so one falls between the
  // two Han characters and another between "本" and "a". "b" follows a Latin glyph and joins its
  // box, 5 + 5 = 10 with two glyphs. The first character gets no break, since just the indent box
  // stands before it.
  const std::vector<Glyph> in = {glyph("日", 1000, hani), glyph("本", 1000, hani), glyph("a", 500), glyph("b", 500)};
  EXPECT_EQ(dump(GlyphsToItems(in, 0, false, 0)),
            "Box[w=0]n0 Box[w=10]n1 Glue[w=0 y=15 z=0]n0 Penalty[p=0]n0 Glue[w=0 y=-15 z=0]n0 Box[w=10]n1 "
            "Glue[w=0 y=15 z=0]n0 Penalty[p=0]n0 Glue[w=0 y=-15 z=0]n0 Box[w=10]n2 Glue[w=0 y=1000 z=0]n0 "
            "Penalty[p=-1000]n0 ");
}

TEST(GlyphsToItems, EveryGlyphCountedOnce) {
  // Goes through each branch that counts a glyph: words, spaces, a soft hyphen, a hyphen and a
  // line end. The carriage return and line feed share one penalty of size 2, while the indent box
  // and the helper glue count 0. Hanging punctuation moves widths between items but must leave the
  // counts alone.
  const std::vector<Glyph> in = glyphs({"a", " ", "b", "\u00AD", "c", "-", "d", "\r", "\n", "e", ",", " ", "f"});
  for (int align : {0, 3}) {
    for (bool hanging : {false, true}) {
      int n = 0;
      for (const Item& it : GlyphsToItems(in, align, hanging, 1)) n += it.Size;
      EXPECT_EQ(n, static_cast<int>(in.size())) << align << hanging;
    }
  }
}

TEST(CharacterClasses, Table) {
  struct row {
    const char* text;
    bool space, newline, paragraph, punct;
  };
  // Empty text is in every class because no code point fails the test, which is why GlyphsToItems
  // checks for it before asking. One character outside the class is enough to fail, as in "a.";
  // "$" is a currency symbol, not punctuation.
  const std::vector<row> rows = {
      {"", true, true, true, true},          {" \t", true, false, false, false},
      {"\u00A0", false, false, false, false}, {"\u3000\u2009", true, false, false, false},
      {"\r\n\u0085\u2028", false, true, false, false}, {"\f\v\u2029", false, false, true, false},
      {".,;!?-()\u00AB_", false, false, false, true},  {"a.", false, false, false, false},
      {"$", false, false, false, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(IsSpace(r.text), r.space);
    EXPECT_EQ(IsNewline(r.text), r.newline);
    EXPECT_EQ(IsParagraph(r.text), r.paragraph);
    EXPECT_EQ(IsPunctuation(r.text), r.punct);
  }
}

TEST(SpaceGlue, LooksPastOneClosingMark) {
  // The spaces tested are at 2, 4 and 6. The first looks past ")" to "?" and gets factor 3, so 2.5
  // × 3 = 7.5; the last follows ";" directly and gets 2.5 × 1.5 = 3.75.
  const std::vector<Glyph> in = glyphs({"?", ")", " ", "]", " ", ";", " "});
  auto [w, y, z] = SpaceGlue(in, 2);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(y, 7.5);
  EXPECT_NEAR(z, 5.0 / 9, 1e-12);
  // "]" with " " before it: only a closing mark right before is skipped.
  EXPECT_EQ(std::get<1>(SpaceGlue(in, 4)), 2.5);
  EXPECT_NEAR(std::get<2>(SpaceGlue(in, 4)), 5.0 / 3, 1e-12);
  EXPECT_EQ(std::get<1>(SpaceGlue(in, 6)), 3.75);
  // With nothing before the closing mark there is no character to look at, so the factor stays 1.
  const std::vector<Glyph> lone = glyphs({")", " "});
  EXPECT_EQ(std::get<1>(SpaceGlue(lone, 1)), 2.5);
}

}  // namespace
}  // namespace folivant::canvas::text
