/*
 * Checks links, named destinations and outlines in two ways: some tests call destinationFor and
 * buildOutlineTree directly, the others write a whole document and compare its objects by number.
 * In a document of one page, the page is object 5, and what is written at Close follows from 6, so
 * writing one more object earlier shifts the expected numbers. Expected dictionaries list Type and
 * Subtype first and the other keys alphabetically, whatever order the writer set them in.
 */
#include <gtest/gtest.h>

#include "canvas/pdfwriter/file_writer.h"
#include "canvas/pdfwriter/pdf_test_util.h"

namespace folivant::canvas::pdfwriter {
namespace {

using testing::Document;
using testing::Object;

std::string text(Value v) {
  std::string s;
  appendVal(s, v);
  return s;
}

// The all-zero rectangle also meets the FitH and FitV conditions, so destinationFor must test for
// Fit first. Lengths go from millimetres to points: 100 * 72 / 25.4 = 283.46457. XYZ keeps only X0
// and Y0, so the 80 in the fourth case is dropped.
TEST(Navigation, DestinationViews) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Rect r;
    std::string want;
  } cases[] = {
      {{0, 0, 0, 0}, "[5 0 R /Fit]"},
      {{0, 100, 0, 100}, "[5 0 R /FitH 283.46457]"},
      {{50, 0, 50, 0}, "[5 0 R /FitV 141.73228]"},
      {{10, 20, 10, 80}, "[5 0 R /XYZ 28.346457 56.692913 0]"},
      {{10, 20, 60, 80}, "[5 0 R /FitR 28.346457 56.692913 170.07874 226.77165]"},
      // NaN compares unequal to everything (Y0 = Y1 still holds); written as 0.
      {{nan, 0, 0, 0}, "[5 0 R /XYZ 0 0 0]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(text(destinationFor(5, c.r)), c.want);
  }
}

// The anchors are added in reverse because sorting comes before writing: object numbers follow
// name order too, not only the name tree.
TEST(Navigation, AnchorsSortedByNameInTheNameTree) {
  const std::string f = Document([](PDF& p) {
    p.AddAnchor("page-2", {0, 0, 0, 0});
    p.AddAnchor("page-1", {10, 20, 60, 80});
  });
  // Page 4/5, then destinations 6 (page-1) and 7 (page-2).
  EXPECT_EQ(Object(f, 6), "<</D[5 0 R /FitR 28.346457 56.692913 170.07874 226.77165]>>");
  EXPECT_EQ(Object(f, 7), "<</D[5 0 R /Fit]>>");
  EXPECT_EQ(Object(f, 1),
            "<</Type/Catalog/Names<</Dests<</Names[(page-1) 6 0 R (page-2) 7 0 R]>>>>/Pages 3 0 R>>");
}

// An anchor stores the count of pages finished so far as its page index, here 0 for "b" and 1 for
// "a", so sorting cannot detach it from its page.
TEST(Navigation, AnchorsPointAtTheirOwnPage) {
  const std::string f = Document([](PDF& p) {
    p.AddAnchor("b", {});
    p.NewPage(100, 100);
    p.AddAnchor("a", {});
  });
  // Pages 5 and 7; "a" sorts first and is on page 7.
  EXPECT_EQ(Object(f, 8), "<</D[7 0 R /Fit]>>");
  EXPECT_EQ(Object(f, 9), "<</D[5 0 R /Fit]>>");
}

TEST(Navigation, Links) {
  const std::string f = Document([](PDF& p) {
    p.AddLink("#page-2", {10, 20, 30, 40});
    // A lone "#" is still an internal link, with an empty name, while the empty target below has
    // no first character to test and becomes a URI action.
    p.AddLink("#", {0, 0, 1, 1});
    p.AddLink("https://example.org/a(b)>>/x", {0, 0, 1, 1});
    p.AddLink("", {0, 0, 1, 1});
  });
  const std::string page = Object(f, 5);
  EXPECT_NE(page.find("/Annots[<</Type/Annot/Subtype/Link/Border[0 0 0]/Dest(page-2)"
                      "/Rect[28.346457 56.692913 85.03937 113.38583]>> "
                      "<</Type/Annot/Subtype/Link/Border[0 0 0]/Dest()/Rect[0 0 2.8346457 2.8346457]>> "
                      "<</Type/Annot/Subtype/Link/A<</S/URI/URI(https://example.org/a\\(b\\)>>/x)>>"
                      "/Border[0 0 0]/Contents(https://example.org/a\\(b\\)>>/x)"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<</Type/Annot/Subtype/Link/A<</S/URI/URI()>>/Border[0 0 0]/Contents()"),
            std::string::npos);
}

// Sets levels only, as buildOutlineTree reads nothing else of an entry.
std::deque<pdfOutline> outlines(std::initializer_list<int> levels) {
  std::deque<pdfOutline> out;
  for (int l : levels) {
    pdfOutline o;
    o.level = l;
    out.push_back(o);
  }
  return out;
}

TEST(Navigation, OutlineTreeFromLevels) {
  auto e = outlines({0, 1, 2, 0});
  const OutlineTree t = buildOutlineTree(e);
  EXPECT_EQ(t.first, 0);
  EXPECT_EQ(t.last, 3);
  EXPECT_EQ(t.count, 4);
  // Counts cover descendants at every depth: closing the stack adds entry 1's count of 1 to entry
  // 0's own single child, giving 2.
  EXPECT_EQ(t.links[0].count, 2);
  EXPECT_EQ(t.links[1].count, 1);
  EXPECT_EQ(t.links[2].count, 0);
  EXPECT_EQ(t.links[3].count, 0);
  EXPECT_EQ(t.links[0].first, 1);
  EXPECT_EQ(t.links[0].last, 1);
  EXPECT_EQ(t.links[1].parent, 0);
  EXPECT_EQ(t.links[2].parent, 1);
  EXPECT_EQ(t.links[0].next, 3);
  EXPECT_EQ(t.links[3].prev, 0);
  EXPECT_EQ(t.links[3].parent, -1);
}

TEST(Navigation, OutlineEntriesOutsideTheTreeAreNotCounted) {
  // Level 2 straight after level 0 skips a step; a negative level has no place.
  auto e = outlines({0, 2, 1, 1, -1});
  // Entry 1 is skipped without going on the stack, so entry 2 still finds entry 0 as its parent.
  const OutlineTree t = buildOutlineTree(e);
  EXPECT_EQ(t.count, 3);
  EXPECT_EQ(t.links[0].count, 2);
  EXPECT_EQ(t.links[1].parent, -1);
  EXPECT_EQ(t.links[1].prev, -1);
  EXPECT_EQ(t.links[2].next, 3);
  EXPECT_EQ(t.links[3].prev, 2);
  EXPECT_EQ(t.links[4].parent, -1);
}

TEST(Navigation, OutlineObjects) {
  const std::string f = Document([](PDF& p) {
    p.AddOutline("e1", 0, 0);
    p.AddOutline("e2", 1, 100);
    p.AddOutline("e3", 2, 0);
    p.AddOutline("e4", 0, 10);
  });
  // Entry 6 names 9 before that is written, which works only while entries take consecutive
  // numbers.
  EXPECT_EQ(Object(f, 6), "<</Count 2/Dest[5 0 R /Fit]/First 7 0 R/Last 7 0 R/Next 9 0 R/Title(e1)>>");
  EXPECT_EQ(Object(f, 7),
            "<</Count 1/Dest[5 0 R /FitH 283.46457]/First 8 0 R/Last 8 0 R/Parent 6 0 R/Title(e2)>>");
  EXPECT_EQ(Object(f, 8), "<</Dest[5 0 R /Fit]/Parent 7 0 R/Title(e3)>>");
  EXPECT_EQ(Object(f, 9), "<</Dest[5 0 R /FitH 28.346457]/Prev 6 0 R/Title(e4)>>");
  EXPECT_EQ(Object(f, 10), "<</Type/Outlines/Count 4/First 6 0 R/Last 9 0 R>>");
  EXPECT_NE(Object(f, 1).find("/Outlines 10 0 R"), std::string::npos);
}

TEST(Navigation, OutlineStartingBelowTheTopGetsARootAtItsFirstTopEntry) {
  const std::string f = Document([](PDF& p) {
    p.AddOutline("stray", 1, 0);
    p.AddOutline("top", 0, 0);
  });
  // An entry outside the tree is still written, without links, to keep the numbering in step.
  EXPECT_EQ(Object(f, 6), "<</Dest[5 0 R /Fit]/Title(stray)>>");
  EXPECT_EQ(Object(f, 8), "<</Type/Outlines/Count 1/First 7 0 R/Last 7 0 R>>");
}

TEST(Navigation, NonAsciiOutlineTitlesAreUtf16) {
  const std::string f = Document([](PDF& p) { p.AddOutline("\xC3\xA4", 0, 0); });
  // The length is explicit because the UTF-16 title holds a zero byte, which would end the literal
  // early.
  EXPECT_EQ(Object(f, 6), std::string("<</Dest[5 0 R /Fit]/Title(\xFE\xFF\x00\xE4)>>", 33));
}

TEST(Navigation, OutlineWithoutTopEntryHasNoRoot) {
  const std::string f = Document([](PDF& p) { p.AddOutline("x", 1, 0); });
  EXPECT_EQ(Object(f, 1).find("Outlines"), std::string::npos);
}

}  // namespace
}  // namespace folivant::canvas::pdfwriter
