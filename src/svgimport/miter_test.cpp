/*
 * Runs small SVG documents through the miter-limit rewrite and compares the whole output text, so
 * attribute order and leftover spacing count as well as the chosen join. One table holds the
 * documents that succeed, including two that must come back unchanged. The refusals compare
 * complete error messages, and the style scanner is also called directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "svgimport/svgimport.h"
#include "svgimport/svgimport_p.h"

namespace folivant::svgimport {
namespace {

// Folds both outcomes into one string, so a refusal fails a rewrite case with its message shown.
std::string normalized(std::string_view doc) {
  auto r = normalizeMiterLimits(doc);
  return r ? *r : "error: " + r.error().Message();
}

TEST(MiterLimits, Rewrites) {
  // Spacing in the expected text is exact: removing a join takes the space before it, but one
  // before ">" stays, hence the two spaces after " 4 ".
  struct Case {
    std::string doc, want;
  } cases[] = {
      {R"(<svg><g stroke-linejoin="round"><path stroke-miterlimit="4"/></g></svg>)",
       R"(<svg><g stroke-linejoin="round"><path stroke-miterlimit="4" stroke-linejoin="round"/></g></svg>)"},
      {R"(<svg><path stroke-linejoin="bevel" style="stroke-linejoin: round" stroke-miterlimit="2"/></svg>)",
       R"(<svg><path style="stroke-linejoin: round" stroke-miterlimit="2" stroke-linejoin="round"/></svg>)"},
      {R"(<svg><path stroke-miterlimit="2"></path></svg>)",
       R"(<svg><path stroke-miterlimit="2" stroke-linejoin="miter"></path></svg>)"},
      // A start tag with children: the join goes before its ">", and the children inherit it.
      {R"(<svg><g stroke-miterlimit=" 4 " STROKE-LINEJOIN = 'bevel' ><path stroke-miterlimit="1000"/></g><path stroke-miterlimit="1"/></svg>)",
       R"(<svg><g stroke-miterlimit=" 4 "  stroke-linejoin="bevel"><path stroke-miterlimit="1000" stroke-linejoin="bevel"/></g><path stroke-miterlimit="1" stroke-linejoin="miter"/></svg>)"},
      // An empty limit is ignored; a join on an element without a limit stays as it is.
      {R"(<svg><path stroke-miterlimit="" stroke-linejoin="round"/></svg>)",
       R"(<svg><path stroke-miterlimit="" stroke-linejoin="round"/></svg>)"},
      // The join is written as found, escaped.
      {R"(<svg><path style="stroke-linejoin:a&quot;b" stroke-miterlimit="0x1p1"/></svg>)",
       R"(<svg><path style="stroke-linejoin:a&quot;b" stroke-miterlimit="0x1p1" stroke-linejoin="a&#34;b"/></svg>)"},
      // A lookalike inside another attribute's value is not the attribute.
      {R"(<svg><path id=" stroke-linejoin='x'" stroke-linejoin="round" stroke-miterlimit="4"/></svg>)",
       R"(<svg><path id=" stroke-linejoin='x'" stroke-miterlimit="4" stroke-linejoin="round"/></svg>)"},
      {"<svg>\n<!-- c --><path d='M0 0'/>\n</svg>", "<svg>\n<!-- c --><path d='M0 0'/>\n</svg>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(normalized(c.doc), c.want);
  }
}

TEST(MiterLimits, Refusals) {
  const std::string range = "error: SVG stroke-miterlimit must be a finite number from 1 to 1000";
  // A single space is refused because only an empty limit is skipped; it is trimmed after that
  // check and then fails to parse.
  for (const char* limit : {"0.5", "1000.5", "NaN", "Inf", "abc", " ", "0", "-4", "4px"}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(normalized(std::string("<svg><path stroke-miterlimit=\"") + limit + "\"/></svg>"), range);
  }
  // Attributes are recognised by local name, so the prefixed join counts as present, but the
  // search of the tag's text finds no match to remove.
  EXPECT_EQ(normalized(R"(<svg xmlns:s="urn:s"><path s:stroke-linejoin="round" stroke-miterlimit="4"/></svg>)"),
            "error: cannot normalize SVG stroke-linejoin");
  // Column 14 is the name in the closing tag, just after its "</".
  EXPECT_EQ(normalized("<svg><path></svg>"), "error: invalid SVG XML: line 1, column 14: mismatched tag");
  EXPECT_EQ(inlineStrokeJoin("fill:red; Stroke-LineJoin : bevel ;stroke-linejoin:round"), "bevel");
  // With no colon the piece is passed over; the empty result makes the caller fall back to the
  // attribute, then the inherited join.
  EXPECT_EQ(inlineStrokeJoin("stroke-linejoin"), "");
}

}  // namespace
}  // namespace folivant::svgimport
