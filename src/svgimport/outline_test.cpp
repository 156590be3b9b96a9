/*
 * Checks outlineText by comparing whole output strings: with a literal or pattern, with the output
 * of an equivalent input, or with the exact sentence of a refusal. Documents go through svg(),
 * which adds the root element, and outlined(), which turns a failure into a string so that both
 * outcomes compare the same way. The shared index from dejavu() serves unless a test passes its
 * own. The expected outlines come from fonts installed on the machine, so the tests need the font
 * directories they name. The last test covers the escaping and splicing helpers directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "fontpkg/index.h"
#include "svgimport/svgimport.h"
#include "svgimport/svgimport_p.h"

namespace folivant::svgimport {
namespace {

namespace fs = std::filesystem;

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu";

// The index is built at the first call and then shared by reference, so the directory is not
// indexed again for each test.
fontpkg::FontIndex& dejavu() {
  static fontpkg::FontIndex index(std::vector<fs::path>{kDejaVu});
  return index;
}

// An error comes back as "error: " plus its message. Tests for success look for "error" in the
// result, so sample documents must not contain that word themselves.
std::string outlined(std::string_view doc, fontpkg::FontIndex& index = dejavu()) {
  auto r = outlineText(doc, &index);
  return r ? *r : "error: " + r.error().Message();
}

// The root tag is 40 bytes on one line with no line break after it, which fixes the column numbers
// quoted in XML errors.
std::string svg(std::string_view body) { return "<svg xmlns=\"http://www.w3.org/2000/svg\">" + std::string(body) + "</svg>"; }

// Starts with a space so that it can follow a tag name directly. Text is refused unless both
// attributes are known.
const std::string kFont = " font-family=\"DejaVu Sans\" font-size=\"12\"";

TEST(OutlineText, TextBecomesAGroupOfPaths) {
  // x and y vanish from the group because the path data carries the position. The text's id and
  // fill move to the group, while the tspan keeps its fill on its own path and loses its id.
  const std::string out = outlined(svg("<!-- a -->\n<text id=\"t\" x=\"10\" y=\"20\" fill=\"red\"" + kFont +
                                       ">Hi<tspan fill=\"#00f\" id=\"s\">!</tspan></text>\n<rect/>"));
  // The path data is left open after the first M, so the test fixes the structure and not the
  // glyph coordinates.
  static const std::regex shape(
      R"(<svg xmlns="http://www.w3.org/2000/svg"><!-- a -->\n<g id="t" fill="red"><path d="M[^"]+"/><path d="M[^"]+" fill="#00f"/></g>\n<rect/></svg>)");
  EXPECT_TRUE(std::regex_match(out, shape)) << out;
}

TEST(OutlineText, DocumentsWithoutTextStayByteForByte) {
  // The doubled space, single quotes, entity, tab and final line feed would be at risk if the
  // document were written out again from parsed tokens.
  const std::string doc = "<?xml version=\"1.0\"?>\n<svg  a='&lt;'><style>g{}</style><!--x--><g/>\t</svg>\n";
  EXPECT_EQ(outlined(doc), doc);
}

TEST(OutlineText, EquivalentForms) {
  struct Case {
    std::string a, b;
  } cases[] = {
      // White space collapses across runs; a boundary space goes with the earlier run.
      {"<text" + kFont + ">  one  <tspan fill=\"red\">two</tspan>  three </text>",
       "<text" + kFont + ">one <tspan fill=\"red\">two </tspan>three</text>"},
      // 12pt is 16 user units.
      {"<text font-family=\"DejaVu Sans\" font-size=\"12pt\">A</text>",
       "<text font-family=\"DejaVu Sans\" font-size=\"16\">A</text>"},
      // A tspan's x moves the pen; the following text continues after it.
      {"<text" + kFont + "><tspan x=\"50\">B</tspan>C</text>", "<text x=\"50\"" + kFont + "><tspan>B</tspan>C</text>"},
      // The family list falls back to the next installed name; quotes are trimmed.
      {"<text font-family=\"No Such Font, 'DejaVu Sans'\" font-size=\"12\">A</text>", "<text" + kFont + ">A</text>"},
      // Units of coordinates.
      {"<text x=\"1in\" y=\"-2.54cm\"" + kFont + ">A</text>", "<text x=\"96\" y=\"-96\"" + kFont + ">A</text>"},
  };
  // Comparing two inputs avoids spelling out glyph outlines. For example, 2.54cm is one inch, or
  // 96 units, so y="-2.54cm" must give the same bytes as y="-96".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    const std::string a = outlined(svg(c.a));
    EXPECT_EQ(a, outlined(svg(c.b)));
    // Two inputs refused with the same sentence would also compare equal, so success has to be
    // checked separately.
    EXPECT_EQ(a.find("error"), std::string::npos) << a;
  }
}

TEST(OutlineText, EmptyTextIsRemovedButStillCountsForTheStylesheetRule) {
  // Blank text is dropped before fonts matter: neither this element nor the next one names a
  // family or size, and neither is refused.
  EXPECT_EQ(outlined(svg("<g><text> \n </text></g>")), svg("<g></g>"));
  EXPECT_EQ(outlined(svg("<text/>")), svg(""));
  EXPECT_EQ(outlined(svg("<style>rect{}</style><text> </text>")),
            "error: SVG live text with a stylesheet must be converted to paths before editable import");
}

TEST(OutlineText, Refusals) {
  // Also expected when a tspan alone sets the size: it applies to the tspan's own run, so the "B"
  // after it still has none.
  const std::string needsFont =
      "error: SVG text needs explicit font-family and font-size to create editable outlines; set both attributes or "
      "convert it to paths";
  // Covers zero, negative, over-limit and unreadable sizes. A bad x or y gets a different sentence
  // that quotes the value.
  const std::string badSize = "error: SVG text font-size must be a positive supported length";
  const std::string plainOnly =
      "error: SVG text supports only plain content and direct <tspan> children; convert other text layout to paths";
  // The style, class and inheritance cases name no font, yet the attribute is what gets reported,
  // so those checks come ahead of the font check. The zero-width space case shows a character that
  // is not collapsed as white space but has nothing to outline.
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      {"<tspan/>", "error: SVG <tspan> must be inside <text>"},
      {"<text" + kFont + "><tspan><tspan/></tspan></text>", plainOnly},
      {"<text" + kFont + "><title/></text>", plainOnly},
      {"<text style=\"fill:red\">A</text>", "error: SVG <text> style is unsupported for editable text outlining"},
      {"<text class=\"c\">A</text>", "error: SVG <text> class is unsupported for editable text outlining"},
      {"<text xml:space=\"preserve\">A</text>", "error: SVG <text> space is unsupported for editable text outlining"},
      {"<text><tspan transform=\"scale(2)\"/></text>",
       "error: SVG <tspan> transform is unsupported for editable text outlining"},
      {"<text><tspan dx=\"1\"/></text>", "error: SVG <tspan> dx is unsupported for editable text outlining"},
      {"<g font-weight=\"bold\"><text>A</text></g>",
       "error: SVG text inherits font-weight from <g>; put supported font attributes on <text> or convert it to paths"},
      {"<g style=\"font-weight:bold\"><text>A</text></g>",
       "error: SVG text inherits font-weight from <g>; put supported font attributes on <text> or convert it to paths"},
      {"<g xml:space=\"preserve\"><text>A</text></g>", "error: SVG text inherits xml:space from <g>; convert it to paths"},
      {"<text x=\"1 2\"" + kFont + ">A</text>", "error: SVG text coordinate or font size \"1 2\" is unsupported"},
      {"<text y=\"50%\"" + kFont + ">A</text>", "error: SVG text coordinate or font size \"50%\" is unsupported"},
      {"<text x=\"1e999\"" + kFont + ">A</text>", "error: SVG text contains a non-finite coordinate or font size"},
      {"<text x=\"-1e10\"" + kFont + ">A</text>", "error: SVG text coordinate or font size exceeds the import limit"},
      {"<text font-size=\"12\">A</text>", needsFont},
      {"<text font-family=\"DejaVu Sans\"><tspan font-size=\"3\">A</tspan>B</text>", needsFont},
      {"<text font-family=\"DejaVu Sans\" font-size=\"0\">A</text>", badSize},
      {"<text font-family=\"DejaVu Sans\" font-size=\"100001\">A</text>", badSize},
      {"<text font-family=\"DejaVu Sans\" font-size=\"-3\">A</text>", badSize},
      {"<text font-family=\"DejaVu Sans\" font-size=\"big\">A</text>", badSize},
      {"<text font-family=\"No Such Font\" font-size=\"12\">A</text>",
       "error: SVG text font \"No Such Font\" is unavailable; install the requested face or convert text to paths"},
      {"<text font-family=\" , ''\" font-size=\"12\">A</text>",
       "error: SVG text font \" , ''\" is unavailable; install the requested face or convert text to paths"},
      {"<text" + kFont + ">\xe2\x80\x8b</text>",
       "error: SVG text font \"DejaVu Sans\" has no outlines for the requested glyphs"},
      {"<text" + kFont + ">" + std::string(4097, 'x') + "</text>", "error: SVG text exceeds the 4096 glyph import limit"},
      {"<text" + kFont + ">A</text></g>", "error: invalid SVG text XML: line 1, column 98: mismatched tag"},
  };
  // In the last case the text element takes 55 bytes after the 40-byte root tag, so the stray end
  // tag starts at column 96 and its name at column 98, the column reported.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(outlined(svg(c.body)), c.want);
  }
}

TEST(OutlineText, SizeAndGlyphLimitsPassAtTheLimit) {
  EXPECT_EQ(outlined(svg("<text font-family=\"DejaVu Sans\" font-size=\"100000\">.</text>")).find("error"),
            std::string::npos);
  // 4096 code points after white space collapses, over two runs.
  const std::string body = "<text" + kFont + ">   " + std::string(2048, 'x') + "   <tspan>" +
                           std::string(2047, 'y') + "</tspan></text>";
  // The leading spaces vanish and the three before the tspan become one: 2048 + 1 + 2047 = 4096.
  // Counting the raw spaces would give 4101 and a refusal.
  EXPECT_EQ(outlined(svg(body)).find("error"), std::string::npos);
}

// A family that is missing falls through to the next name, but one that is indexed and fails to
// load is an error, even with DejaVu Sans next in the list.
TEST(OutlineText, AFontFileThatDoesNotLoadEndsTheImport) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("svgimport-font-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // index is built.
  std::ofstream(dir / "Broken.ttf") << "not a font";
  fontpkg::FontIndex index(std::vector<fs::path>{dir, kDejaVu});
  EXPECT_EQ(outlined(svg("<text font-family=\"Broken, DejaVu Sans\" font-size=\"12\">A</text>"), index),
            "error: SVG text font \"Broken\" could not be loaded for outlining");
  // Reached even when the expectation fails, because EXPECT_EQ does not leave the function.
  fs::remove_all(dir);
}

TEST(OutlineText, FamiliesThroughTheReadersStandIns) {
  // The face is chosen as the drawing engine's reader chooses it: a family
  // not installed falls to its installed stand-ins (Times to a Times-metric
  // serif), generic names to the families they stand for.
  fontpkg::FontIndex index(std::vector<fs::path>{kDejaVu, "/usr/share/fonts/truetype/liberation"});
  auto with = [&](std::string_view family) {
    return outlined(svg("<text font-family=\"" + std::string(family) + "\" font-size=\"16\">Task A</text>"), index);
  };
  const std::string serif = with("DejaVu Serif"), times = with("Liberation Serif");
  // These two stop the test on failure, since the comparisons below would pass on two equal error
  // strings.
  ASSERT_EQ(serif.find("error"), std::string::npos) << serif;
  ASSERT_EQ(times.find("error"), std::string::npos) << times;
  // If both references had the same outline, the checks below could not tell which face was
  // picked.
  EXPECT_NE(serif, times);
  EXPECT_EQ(with("serif"), serif);
  EXPECT_EQ(with("Times"), times);
  EXPECT_EQ(with("Times, serif"), times);
  EXPECT_EQ(with("'Times New Roman', serif"), times);
  EXPECT_EQ(with("Arial"), with("Liberation Sans"));
  EXPECT_EQ(with("No Such Font, serif"), serif);
}

TEST(OutlineText, CharactersTheFontLacksTakeAnInstalledFaceThatHasThem) {
  // DejaVu Sans has no ideographs: they are outlined from another installed
  // face, not as its missing-glyph box, which a character no face has keeps.
  auto pathOf = [](const std::string& text) {
    const std::string out = outlined(svg("<text" + kFont + ">" + text + "</text>"));
    // The leading space keeps the search from matching the end of a longer name such as id.
    // Without a path the whole output is returned, so an error shows up in the failure message.
    const size_t d = out.find(" d=\"");
    return d == std::string::npos ? out : out.substr(d, out.find('"', d + 4) - d);
  };
  // The last two are private-use characters; equal outlines for two different ones show the shared
  // missing-glyph box.
  const std::string ideograph = pathOf("&#x65E5;"), none = pathOf("&#xF0000;"), box = pathOf("&#xF0001;");
  EXPECT_EQ(none, box);
  EXPECT_NE(ideograph, none);
  // The letter after it moves on by the ideograph's own advance (a full em).
  EXPECT_NE(pathOf("&#x65E5;A"), pathOf("&#xF0000;A"));
}

TEST(OutlineText, Escaping) {
  // The control character 0x01 and the invalid byte 0xFF each become U+FFFD, while the valid
  // two-byte character at the end passes unchanged.
  EXPECT_EQ(escapedSVGAttribute("a&<>\"'\t\n\r\x01\xffz\xc3\xa9"),
            "a&amp;&lt;&gt;&#34;&#39;&#x9;&#xA;&#xD;\xef\xbf\xbd\xef\xbf\xbdz\xc3\xa9");
  // Ranges are half-open byte offsets into the original text, in ascending order: {1, 3} replaces
  // "12", {5, 5} inserts before "5", and {8, 10} deletes "89".
  EXPECT_EQ(applySVGReplacements("0123456789", {{1, 3, "ab"}, {5, 5, "X"}, {8, 10, ""}}), "0ab34X567");
  EXPECT_EQ(applySVGReplacements("abc", {}), "abc");
}

}  // namespace
}  // namespace folivant::svgimport
