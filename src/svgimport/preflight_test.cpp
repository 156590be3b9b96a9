/*
 * Drives the import's checking pass with small SVG texts and compares the exact refusal sentence
 * or the exact document handed back, so a changed word in a message fails here as surely as a
 * changed rule. The paint, CSS and path-data functions are also called directly, which pins their
 * edge cases without a document around them. Most tests are tables of local cases run by one loop,
 * and the document texts are built by small string helpers. Nothing is shared between tests, so
 * they can run in any order. Limits appear as literal counts rather than through the header's
 * constants; changing a constant means recomputing the sums here.
 */
#include <gtest/gtest.h>

#include <string>

#include "svgimport/svgimport.h"
#include "svgimport/svgimport_p.h"

namespace folivant::svgimport {
namespace {

// Folds both outcomes into one string so that a table row needs a single expected value: the
// refusal's sentence, or "(passed)" for an accepted document. The document returned on success is
// dropped, so tests of the rewriting call preflight themselves.
std::string refusal(std::string_view doc) {
  auto r = preflight(doc);
  if (r) return "(passed)";
  return r.error().Message();
}

// rootAttrs is pasted directly behind the closing quote of xmlns, so a non-empty value has to
// begin with a space to keep the XML well formed.
std::string svg(std::string_view body, std::string_view rootAttrs = "") {
  // With no extra attributes the opening tag is 40 characters long, and one expected message
  // depends on that. For the body "<g>" the closing root tag starts at column 44 and its name at
  // column 46, the column quoted in the mismatched-tag row. Changing this tag moves that number.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\"" + std::string(rootAttrs) + ">" + std::string(body) + "</svg>";
}

// Repeats whole byte sequences, so a multi-byte character stays intact; n of zero or less gives an
// empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Several rows fix rules that are easy to loosen by accident. Corner radii are compared as text,
// so rx='2' with ry='2.0' is refused although the numbers are equal, and a percentage is refused
// even when both match. Element names are case-sensitive, so "Path" is not "path". A later
// declaration counts as much as an earlier one: display:inline followed by display:none is
// refused. An attribute named just "on" is no event handler. Title and desc text goes through the
// CSS checks too, so ordinary prose there can refuse a document.
TEST(Preflight, Refusals) {
  // Shared tail of the element refusals; the rows put the element's name in front exactly as the
  // document spells it.
  const std::string notPath = "is not editable as a path; convert it to paths first";
  struct Case {
    std::string doc;
    std::string want;
  } cases[] = {
      // the root
      {"<svg/>", "(passed)"},
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", "(passed)"},
      {"<svg xmlns='urn:other'/>", "file does not contain an SVG root element"},
      {"<g/>", "file does not contain an SVG root element"},
      {"<!-- only a comment -->", "file does not contain an SVG root element"},
      {"   ", "file does not contain an SVG root element"},
      {svg("<g><svg/></g>"), "nested SVG viewports must be flattened before import"},
      // declarations and processing instructions
      {"<?xml version=\"1.0\"?>" + svg(""), "(passed)"},
      {"<?xml-stylesheet href=\"a.css\"?>" + svg(""),
       "SVG processing instructions are unsupported; inline external styles first"},
      {"<!DOCTYPE svg [<!ELEMENT svg ANY>]>" + svg(""), "SVG document declarations are unsupported"},
      // elements
      {svg("<image/>"), "SVG <image> " + notPath},
      {svg("<use/>"), "SVG <use> " + notPath},
      {svg("<a/>"), "SVG <a> " + notPath},
      {svg("<linearGradient/>"), "SVG <linearGradient> " + notPath},
      {svg("<clipPath/>"), "SVG <clipPath> " + notPath},
      {svg("<symbol/>"), "SVG <symbol> " + notPath},
      {svg("<Path/>"), "SVG <Path> " + notPath},
      {svg("<defs><style>rect{fill:red}</style></defs>"), "(passed)"},
      {svg("<defs><title/></defs>"),
       "SVG <defs> may contain only inline <style> for editable import; flatten other definitions first"},
      {svg("<defs><defs/></defs>"),
       "SVG <defs> may contain only inline <style> for editable import; flatten other definitions first"},
      {svg("<x:g xmlns:x='urn:x'/>"), "SVG contains an unsupported XML namespace"},
      // rect corners
      {svg("<rect rx='2' ry='2'/>"), "(passed)"},
      {svg("<rect rx='3'/>"), "(passed)"},
      {svg("<rect rx='2' ry='2.0'/>"),
       "SVG rectangles with unequal rx and ry corner radii must be converted to paths before import"},
      {svg("<rect rx='5%' ry='5%'/>"),
       "SVG rectangles with unequal rx and ry corner radii must be converted to paths before import"},
      // attributes
      {svg("<path fill-rule=' NonZero '/>"), "(passed)"},
      {svg("<path fill-rule='evenodd'/>"), "SVG fill-rule is unsupported for editable import; outline the path first"},
      {svg("<path style='fill-rule:nonzero'/>"), "(passed)"},
      {svg("<path style='fill-rule:evenodd'/>"),
       "SVG fill-rule is unsupported for editable import; outline the path first"},
      {svg("<path style='stroke-miterlimit:4'/>"),
       "SVG inline stroke-miterlimit must use a presentation attribute for editable import"},
      {svg("<path opacity='0.99'/>"), "SVG opacity is not editable as a path; remove or flatten it first"},
      {svg("<path style='fill-opacity:1;stroke-opacity:0'/>"),
       "SVG stroke-opacity is not editable as a path; remove or flatten it first"},
      {svg("<g style='display:block'/>"), "SVG display is not editable as a path; remove or flatten it first"},
      {svg("<g style='display:inline;display:none'/>"),
       "SVG display is not editable as a path; remove or flatten it first"},
      {svg("<path stroke-dasharray='none' stroke-dashoffset='1'/>"),
       "SVG stroke-dashoffset is not editable as a path; remove or flatten it first"},
      {svg("<path stroke-dasharray='1'/>"),
       "SVG stroke-dasharray is not editable as a path; remove or flatten it first"},
      {svg("<path fill='currentColor'/>"), "(passed)"},
      {svg("<path fill='url(#g)'/>"), "SVG gradient or pattern paint is not editable as a flat-color path"},
      {svg("<path style='fill:URL(#g)'/>"), "SVG gradient or pattern paint is not editable as a flat-color path"},
      {svg("<path style='stroke:notacolor'/>"),
       "SVG paint is unsupported; use a hex, rgb, or supported named color"},
      {svg("<path href='#a'/>"), "SVG links and event handlers are unsupported; embed and outline artwork first"},
      {svg("<path xmlns:xlink='http://www.w3.org/1999/xlink' xlink:href='#a'/>"),
       "SVG links and event handlers are unsupported; embed and outline artwork first"},
      {svg("<path onclick='x()'/>"), "SVG links and event handlers are unsupported; embed and outline artwork first"},
      {svg("<path on='x'/>"), "(passed)"},
      // character data anywhere
      {svg("<title>@import</title>"), "SVG external CSS imports are unsupported; inline the artwork styles first"},
      {svg("<desc>use currentColor</desc>"), "(passed)"},
      {svg("<desc>see url(x)</desc>"), "SVG gradient or pattern paint is not editable as a flat-color path"},
      {svg("<desc>display: none</desc>"), "SVG display is not editable as a path; remove or flatten it first"},
      {svg("<style>path{fill:evil}</style>"), "SVG paint is unsupported; use a hex, rgb, or supported named color"},
      {svg("<style>path{fill-rule:evenodd}</style>"),
       "SVG fill-rule is unsupported for editable import; outline the path first"},
      {svg("<style>path{stroke-miterlimit:2}</style>"),
       "SVG stylesheet stroke-miterlimit must be flattened to presentation attributes before import"},
      {svg("<style>\npath {\n  opacity: .5\n}</style>"),
       "SVG opacity is not editable as a path; remove or flatten it first"},
      {svg("<style>path{opacity:1;fill-rule:nonzero;display:inline;fill:currentColor}</style>"), "(passed)"},
      // the first refusal in document order wins
      {svg("<path fill='bad'/><image/>"), "SVG paint is unsupported; use a hex, rgb, or supported named color"},
      {svg("<image fill='bad'/>"), "SVG <image> " + notPath},
      // XML errors
      {svg("<g>"), "invalid SVG XML: line 1, column 46: mismatched tag"},
  };
  // The trace prints the document of a failing row, and EXPECT rather than ASSERT lets the
  // remaining rows still run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(refusal(c.doc), c.want);
  }
}

// Hex colours pass with 3, 6 or 8 digits, while 4 and 5 are refused. Colour components are
// comma-separated, unsigned whole numbers up to 255 or percentages up to 100, and the count must
// fit the name: three for rgb, four for rgba, whose alpha may not exceed 1 or be nan. Keywords and
// function names ignore case.
TEST(Preflight, PaintValues) {
  struct Case {
    const char* value;
    bool ok;
  } cases[] = {
      {"#abc", true},       {"#aabbcc", true},      {"#aabbccdd", true},        {"#abcd", false},
      {"#abcde", false},    {"none", true},         {" none ", true},           {"transparent", true},
      {"inherit", false},   {"red", true},          {"notacolor", false},       {"black", true},
      {"BLACK", true},      {"Red", true},          {"rgb(10%, 20%, 30%)", true}, {"rgba(0, 0, 0, 0.5)", true},
      {"RGB(1,2,3)", true}, {"rgb(256,0,0)", false}, {"rgb(-1,0,0)", false},     {"rgb(+1,0,0)", false},
      {"rgb(1.5,0,0)", false}, {"rgba(0,0,0,1.5)", false}, {"rgba(0,0,0,nan)", false}, {"rgb(0 0 0)", false},
      {"rgb(0,0,0,0)", false}, {"rgba(0,0,0)", false}, {"rgb(101%,0,0)", false},  {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto st = validatePaint(c.value);
    EXPECT_EQ(static_cast<bool>(st), c.ok);
    // An accepted value carries no error, so the message is read only after a refusal.
    if (!st) {
      EXPECT_EQ(st.error().Message(), "SVG paint is unsupported; use a hex, rgb, or supported named color");
    }
  }
  // The length test comes before every other: 128 bytes after trimming are
  // judged as a paint, 129 are not.
  auto at = validatePaint("  #" + std::string(127, 'a') + "  ");
  // The "#" and 127 letters make 128 bytes, and the four spaces around them bring the text to 132.
  // Getting the ordinary paint message instead of the length one shows that trimming happens
  // before measuring. ASSERT stops the test here because the next line reads the error.
  ASSERT_FALSE(at);
  EXPECT_EQ(at.error().Message(), "SVG paint is unsupported; use a hex, rgb, or supported named color");
  // One byte more, 1 + 128 = 129, is the first length to get the other message.
  auto over = validatePaint("#" + std::string(128, 'a'));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Message(), "SVG paint value is too long");
}

TEST(Preflight, InitialValues) {
  // Declarations restating a property's initial value state nothing the
  // import would lose; any other value of the same property does.
  struct Case {
    const char* property;
    const char* value;
    // True means the declaration may stay. Values are matched by meaning, not spelling: "1.0" and
    // "100%" equal 1, "0px" equals 0, case is ignored and "!important" is dropped, but "!bogus" is
    // not. A property without a known initial value, such as font-size here, gives false whatever
    // it is set to, so the unknown falls on the refusing side.
    bool initial;
  } cases[] = {
      {"opacity", "1", true},          {"opacity", " 1.0 ", true},       {"fill-opacity", "100%", true},
      {"stroke-opacity", "1 !important", true}, {"opacity", "0.5", false}, {"opacity", "1 !bogus", false},
      {"stroke-dashoffset", "0", true}, {"stroke-dashoffset", "0px", true}, {"stroke-dashoffset", "2", false},
      {"stroke-dasharray", "none", true}, {"stroke-dasharray", "4 2", false}, {"display", "INLINE", true},
      {"display", "none", false},       {"visibility", "visible", true},  {"visibility", "hidden", false},
      {"fill-rule", "nonzero", true},   {"fill-rule", "evenodd", false},  {"clip-path", "none", true},
      {"clip-path", "url(#c)", false},  {"mix-blend-mode", "normal", true}, {"mix-blend-mode", "screen", false},
      {"text-anchor", "start", true},   {"text-anchor", "middle", false}, {"font-size", "16px", false},
      {"no-such-property", "none", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.property) + ": " + c.value);
    EXPECT_EQ(isInitialValue(c.property, c.value), c.initial);
  }
  // "Sets" here means sets to something other than the initial value, so a plain opacity:1 does
  // not count.
  EXPECT_FALSE(cssSetsProperty("opacity:1", "opacity"));
  // The harmless value in the first rule must not hide the 0.5 in the second.
  EXPECT_TRUE(cssSetsProperty("a{opacity:1}b{opacity:0.5}", "opacity"));
  // The space and closing brace after the value must not become part of it, or "1 }" would no
  // longer be recognised as the initial value.
  EXPECT_FALSE(cssSetsProperty("a{opacity:1 }", "opacity"));
}

TEST(Preflight, CSSDeclarations) {
  EXPECT_TRUE(cssHasProperty("a{fill:red}", "fill"));
  EXPECT_TRUE(cssHasProperty("x { FILL : red }", "fill"));
  // The semicolon after "red" is the only difference from the next row: it ends the piece, so fill
  // becomes the first declaration of a new one.
  EXPECT_TRUE(cssHasProperty("a{stroke:red;}\nb{fill:blue}", "fill"));
  EXPECT_FALSE(cssHasProperty("a{stroke:red}\nb{fill:blue}", "fill"));  // only a piece's first declaration
  // Without a colon there is no declaration, and in the next two rows neither a value nor the
  // beginning of a longer property name counts as the property.
  EXPECT_FALSE(cssHasProperty("fill", "fill"));
  EXPECT_FALSE(cssHasProperty("stroke:fill", "fill"));
  EXPECT_FALSE(cssHasProperty("fill-rule:x", "fill"));
  EXPECT_TRUE(validateCSSPaint("a{fill:#abc}b{stroke:none}"));
  // Two hex digits are not a colour; the spaces around the value are not what refuses it.
  EXPECT_FALSE(validateCSSPaint("a{stroke: #ab }"));
}

TEST(Preflight, PathCommandCounts) {
  // Numbers beyond a command's first set count as repeated commands: six numbers at two per M make
  // 3.
  EXPECT_EQ(svgPathCommandCount("M0 0 10 10 20 20"), 3);
  // M gives 1, L with two pairs gives 2, and Z gives 1 although it takes no numbers.
  EXPECT_EQ(svgPathCommandCount("M0,0L1,1 2,2Z"), 4);
  // The closing M has no numbers and adds nothing to the 2 from "M0 0" and "z".
  EXPECT_EQ(svgPathCommandCount("M0 0zM"), 2);
  // Numbers with no command letter before them count one apiece.
  EXPECT_EQ(svgPathCommandCount("1 2 3"), 3);
  // A sign or a second decimal point starts a new number, so this reads as 1e5, -2e-3, .5 and .5:
  // four numbers, two pairs.
  EXPECT_EQ(svgPathCommandCount("M1e5-2e-3 .5.5"), 2);
  // Fourteen numbers at seven per arc.
  EXPECT_EQ(svgPathCommandCount("A1 1 0 0 1 5 5 1 1 0 0 1 6 6"), 2);
  EXPECT_EQ(svgPathCommandCount("M1e"), 1);  // "e" without digits is a letter of its own
  EXPECT_EQ(svgPathNumberCount("0,0 10,0 10,10"), 6);
  // The result is the offset just past the number, here the "x" at 7. A result equal to the start,
  // as for "+.x", means no number was found.
  EXPECT_EQ(svgPathNumberEnd("-1.5e+3x", 0), 7u);
  EXPECT_EQ(svgPathNumberEnd("+.x", 0), 0u);
  // An exponent without digits is given back, so the number ends after the "2".
  EXPECT_EQ(svgPathNumberEnd("2e+", 0), 1u);
  EXPECT_EQ(svgPathCommandArity('a'), 7);
  EXPECT_EQ(svgPathCommandArity('H'), 1);
}

TEST(Preflight, Limits) {
  // Shapes: text and tspan count too.
  EXPECT_EQ(refusal(svg(repeat("<rect/>", 998) + "<text><tspan/></text>")), "(passed)");
  // The row above sits exactly on the limit: 998 rects, one text and one tspan make 1000.
  EXPECT_EQ(refusal(svg(repeat("<rect/>", 1001))), "SVG exceeds the 1000 shape limit");
  // Path commands: M0 0 then 24999 implicit lines is 25000 per path.
  const std::string d = "M0 0" + repeat(" 1 1", 24999);
  // The count runs across the whole document: 25000 + 25000 is exactly the limit of 50000.
  EXPECT_EQ(refusal(svg("<path d='" + d + "'/><path d='" + d + "'/>")), "(passed)");
  // A single extra pair in the second path makes 50001.
  EXPECT_EQ(refusal(svg("<path d='" + d + "'/><path d='" + d + " 1 1'/>")),
            "SVG exceeds the 50000 path-command limit");
  // Points: 3 pairs count 3 for a polyline and 4 for a polygon.
  EXPECT_EQ(refusal(svg("<path d='" + d + "'/><path d='M0 0" + repeat(" 1 1", 24996) + "'/>" +
                        "<polyline points='0,0 10,0 10,10'/>")),
            "(passed)");
  // The paths hold 25000 + 24997 = 49997 commands. The polyline's 3 reached exactly 50000, and the
  // polygon's 4 make 50001.
  EXPECT_EQ(refusal(svg("<path d='" + d + "'/><path d='M0 0" + repeat(" 1 1", 24996) + "'/>" +
                        "<polygon points='0,0 10,0 10,10'/>")),
            "SVG exceeds the 50000 path-command limit");
  // Text characters count inside text only, in code points.
  EXPECT_EQ(refusal(svg("<text>" + repeat("é", 4000) + "<tspan>" + repeat("x", 96) + "</tspan></text>")), "(passed)");
  // 4000 + 97 = 4097, with the nested tspan adding to its text's total. The passing row before it
  // has 4096 code points but 8096 bytes, so counting bytes would fail it.
  EXPECT_EQ(refusal(svg("<text>" + repeat("é", 4000) + "<tspan>" + repeat("x", 97) + "</tspan></text>")),
            "SVG exceeds the 4096 text-character limit");
  // More characters than the limit pass here because desc lies outside text.
  EXPECT_EQ(refusal(svg("<desc>" + repeat("x", 5000) + "</desc>")), "(passed)");
}

// Only the characters between the root viewBox's quotes may change; quote style, spacing around
// "=" and everything else must survive byte for byte. Numbers are written anew, so 1000000 becomes
// 1e+06 and 0.00001 becomes 1e-05. A root without a viewBox passes unchanged, but the misspelt
// "viewbox" is refused rather than ignored. Tag-like text in a comment and a viewBox on an inner
// element must not be taken for the root's.
TEST(Preflight, ViewBoxRewrite) {
  struct Case {
    std::string root;
    std::string want;  // the document after, or the refusal
  } cases[] = {
      {"<svg viewBox=\"0,0,100,50\" width='1'/>", "<svg viewBox=\"0 0 100 50\" width='1'/>"},
      {"<svg\tviewBox = '0 0 1000000 2'>x</svg>", "<svg\tviewBox = '0 0 1e+06 2'>x</svg>"},
      {"<svg viewBox=' 0.00001,\n-0 1.5 2 '/>", "<svg viewBox='1e-05 -0 1.5 2'/>"},
      {"<svg viewBox='0 0 10'/>", "SVG viewBox must contain four numbers"},
      {"<svg viewBox='0 0 ten 10'/>", "SVG viewBox contains an invalid number"},
      {"<svg viewBox='0 0 inf 10'/>", "SVG viewBox contains an invalid number"},
      {"<svg viewBox='0 0 0 10'/>", "SVG viewBox width and height must be positive"},
      {"<svg viewBox='0 0 10 -1'/>", "SVG viewBox width and height must be positive"},
      {"<svg viewbox='0 0 10 10'/>", "cannot read SVG viewBox"},
      {"<svg width='5'/>", "<svg width='5'/>"},
      // Another attribute's value that looks like a viewBox is left alone.
      {"<svg data-x=\" viewBox='9,9,9,9'\" viewBox='0,0,1,1'/>", "<svg data-x=\" viewBox='9,9,9,9'\" viewBox='0 0 1 1'/>"},
      {"<?xml version='1.0'?>\n<!-- <x> -->\n<svg viewBox='0,0,1,1'><g viewBox='1,1,1,1'/></svg>",
       "<?xml version='1.0'?>\n<!-- <x> -->\n<svg viewBox='0 0 1 1'><g viewBox='1,1,1,1'/></svg>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    auto r = preflight(c.root);
    // One column can hold both outcomes without confusion, since the expected documents begin with
    // "<" and the refusals do not.
    EXPECT_EQ(r ? *r : r.error().Message(), c.want);
  }
}

}  // namespace
}  // namespace folivant::svgimport
