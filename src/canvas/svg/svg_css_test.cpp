/*
 * Feeds sheets, style attributes and raw CSS text to the reader and compares the resulting rules,
 * properties, match results and token kinds with expected values. Selector cases reach the matcher
 * through a parsed one-rule sheet, so a parsing mistake can fail them as well as a matching one.
 * Element stacks are built by hand, outermost first, and the last element is the one being
 * matched.
 */
#include "canvas/svg/svg_css.h"

#include <gtest/gtest.h>

namespace folivant::canvas {
namespace {

TEST(SVGCSSTest, StyleSheetRules) {
  std::vector<cssRule> rules;
  ParseStyleSheet(R"(/* c */ rect , g>circle{ FILL : red ; stroke:rgb( 1 , 2 ,3 )}
    @import "x.css";
    @media print { .a { fill: blue !important } }
    @font-face { font-family: x }
    text { font-family: 'DejaVu Sans', serif; bad; fill: 1px  2px }
    } rect{fill:green})", rules);
  // The three are the "rect , g>circle" set, ".a" lifted out of the @media block, and "text";
  // @import and @font-face add none. The count is asserted because the lines below index into it.
  ASSERT_EQ(rules.size(), 3u);
  ASSERT_EQ(rules[0].selectors.size(), 2u);
  EXPECT_EQ(rules[0].selectors[1].nodes.size(), 2u);
  EXPECT_EQ(rules[0].selectors[1].nodes[1].op, '>');
  EXPECT_EQ(rules[0].selectors[1].nodes[1].typ, "circle");
  ASSERT_EQ(rules[0].props.size(), 2u);
  EXPECT_EQ(rules[0].props[0].key, "fill");
  EXPECT_EQ(rules[0].props[0].val, "red");
  EXPECT_EQ(rules[0].props[1].val, "rgb( 1,2,3 )");  // no space kept beside ","
  EXPECT_EQ(rules[1].props[0].val, "blue!important");
  // "bad" has no colon, so it is skipped up to its ";" and the fill after it is still read.
  ASSERT_EQ(rules[2].props.size(), 2u);
  EXPECT_EQ(rules[2].props[0].val, "'DejaVu Sans',serif");
  EXPECT_EQ(rules[2].props[1].val, "1px 2px");
  // The stray "}" ended the sheet: the last rule was lost.
}

TEST(SVGCSSTest, StyleAttribute) {
  const std::vector<cssProperty> p = ParseStyleAttribute("fill:red;;stroke : blue; junk; stroke-width:2");
  // Neither the empty slot in ";;" nor "junk" yields a property, which puts stroke at index 1.
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[1].key, "stroke");
  EXPECT_EQ(p[1].val, "blue");
  EXPECT_EQ(p[2].val, "2");
}

// Builds the selector from a sheet "SEL{}".
cssSelector selector(const std::string& text) {
  std::vector<cssRule> rules;
  ParseStyleSheet(text + "{}", rules);
  EXPECT_EQ(rules.size(), 1u);
  // The empty selector keeps a failed parse from indexing an empty vector.
  return rules.empty() ? cssSelector{} : rules[0].selectors.back();
}

svgElem elem(std::string tag, std::map<std::string, std::string, std::less<>> attrs = {}) {
  svgElem e;
  e.tag = std::move(tag);
  e.attrs = std::move(attrs);
  if (auto it = e.attrs.find("id"); it != e.attrs.end()) e.id = it->second;
  return e;
}

TEST(SVGCSSTest, Matching) {
  // The double space in "x  y" makes ".y" depend on splitting at runs of white space.
  const std::vector<svgElem> stack = {elem("svg"), elem("g", {{"id", "top"}, {"class", "x  y"}}),
                                      elem("a"), elem("rect", {{"class", "b a"}, {"lang", "en-GB"}})};
  struct Case {
    const char* sel;
    bool applies;
  } cases[] = {
      {"rect", true},         {"*", true},           {"circle", false},       {".a", true},
      {".ab", false},         {"#top", false},       {"#top rect", true},     {"g > rect", false},
      {"g > a > rect", true}, {"svg a rect", true},  {"svg > g a rect", true}, {"a > g rect", false},
      {".y rect", true},      {"[lang]", true},      {"[lang|=en]", true},    {"[lang|=e]", false},
      {"[lang=en-GB]", true}, {"[class~=b]", true},  {"[class~=x]", false},   {"[title]", false},
      {"rect:hover", false},  {"a + rect", false},   {"a ~ rect", false},     {"[lang=\"en-GB\"]", false},
      {"svg rect.a.b", true}, {"g rect#x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sel);
    uint64_t work = 0;
    EXPECT_EQ(AppliesTo(selector(c.sel), stack, &work), c.applies);
  }
  // Any choice of ancestors will do: the nearest "g" fails the child
  // combinator, a farther one passes.
  const std::vector<svgElem> deep = {elem("svg"), elem("g"), elem("x"), elem("g"), elem("rect")};
  // The "g" at index 3 has parent "x", the one at index 1 has parent "svg", so matching must go on
  // past the nearest.
  EXPECT_TRUE(AppliesTo(selector("svg > g rect"), deep));
}

TEST(SVGCSSTest, Tokens) {
  // The escaped quote stays inside its string, and "1e3" is one number, not a dimension with unit
  // "e3".
  CSSTokenizer t(R"(#a .5em 10% url(x.png) f( "s\"" @m -x <!-- --> 1e3 ~)");
  std::vector<CSSTokenKind> kinds;
  for (CSSToken k = t.Next(); k.kind != CSSTokenKind::EOF_; k = t.Next()) {
    if (k.kind != CSSTokenKind::Whitespace) kinds.push_back(k.kind);
  }
  const std::vector<CSSTokenKind> want = {
      CSSTokenKind::Hash,   CSSTokenKind::Dimension, CSSTokenKind::Percentage, CSSTokenKind::URL,
      CSSTokenKind::Function, CSSTokenKind::String,  CSSTokenKind::AtKeyword, CSSTokenKind::Ident,
      CSSTokenKind::CDO,    CSSTokenKind::CDC,       CSSTokenKind::Number,    CSSTokenKind::Delim};
  EXPECT_EQ(kinds, want);
}

}  // namespace
}  // namespace folivant::canvas
