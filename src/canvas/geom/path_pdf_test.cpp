/*
 * Checks the PDF and PostScript text of paths parsed from SVG-style strings. Line and Bézier
 * output is compared in full; arcs in PDF are checked by their prefix and ending, since the cubics
 * in between are an approximation. The last test feeds in coordinates beyond the range of a double
 * and looks for non-finite words in the output, SVG included.
 */
#include <gtest/gtest.h>

#include "canvas/geom/path.h"
#include "canvas/geom/path_test_util.h"

namespace folivant::canvas {
namespace {

using test_util::ParsePath;

TEST(PathPDF, Operators) {
  struct Case {
    const char* in;
    const char* pdf;
    const char* ps;
  } cases[] = {
      {"M0 0Q3 3 6 0", "0 0 m 2 2 4 2 6 0 c", "0 0 moveto 2 2 4 2 6 0 curveto"},
      {"M0 0L1 0L0 1z", "0 0 m 1 0 l 0 1 l h", "0 0 moveto 1 0 lineto 0 1 lineto closepath"},
      {"M0 0C1 1 2 1 3 0", "0 0 m 1 1 2 1 3 0 c", "0 0 moveto 1 1 2 1 3 0 curveto"},
      {"M.5 -.25L3e9 1", ".5 -.25 m 3000000000.0 1 l", ".5 -.25 moveto 3000000000.0 1 lineto"},
      {"", "", ""},
      {"M1 1", "", ""},
      {"M0 0A5 5 0 0 1 10 0", nullptr, "0 0 moveto 5 0 5 5 180 360 0 ellipse"},
      {"M0 0A5 5 0 0 0 10 0", nullptr, "0 0 moveto 5 0 5 5 180 0 0 ellipsen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const Path p = ParsePath(c.in);
    // A null pdf marks the arc rows, whose cubics are covered by the next test; ToPS is compared
    // in every row.
    if (c.pdf) {
      EXPECT_EQ(p.ToPDF(), c.pdf);
      // Appended after what is there, each operator led by a space.
      std::string appended = "q";
      p.AppendPDF(appended);
      // An empty expectation means that nothing is appended, so the q stays without a trailing
      // space.
      EXPECT_EQ(appended, *c.pdf ? "q " + std::string(c.pdf) : "q");
    }
    EXPECT_EQ(p.ToPS(), c.ps);
  }
}

TEST(PathPDF, ArcsBecomeCubicsWithoutChangingThePath) {
  const Path p = ParsePath("M0 0A5 5 0 0 1 10 0z");
  const Path before = p;
  const std::string pdf = p.ToPDF();
  EXPECT_EQ(p, before);
  // rfind with position 0 can match just at the front, which makes it a prefix test.
  EXPECT_EQ(pdf.rfind("0 0 m ", 0), 0u);
  EXPECT_NE(pdf.find(" c "), std::string::npos);
  // The last cubic must land exactly on the arc's end point, and the closing h must survive the
  // replacement.
  EXPECT_EQ(pdf.substr(pdf.size() - 8), "10 0 c h");
  EXPECT_EQ(pdf.find("NaN"), std::string::npos);
  // An arc after other segments is found as well.
  const std::string later = ParsePath("M0 0L10 0A5 5 0 0 1 20 0").ToPDF();
  EXPECT_EQ(later.rfind("0 0 m 10 0 l ", 0), 0u);
  EXPECT_EQ(later.substr(later.size() - 6), "20 0 c");
}

TEST(PathPDF, NonFiniteNeverWritten) {
  const Path p = ParsePath("M0 0L1e999 -1e999Q1e999 1 2 2");
  for (const std::string& s : {p.ToPDF(), p.ToPS(), p.ToSVG()}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(s.find("Inf"), std::string::npos);
    EXPECT_EQ(s.find("inf"), std::string::npos);
    EXPECT_EQ(s.find("NaN"), std::string::npos);
    EXPECT_EQ(s.find("nan"), std::string::npos);
  }
}

}  // namespace
}  // namespace folivant::canvas
