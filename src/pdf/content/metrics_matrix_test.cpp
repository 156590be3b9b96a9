/*
 * Checks how widths and vertical advances are read out of font dictionaries built in memory, and
 * the matrix product and inverse. The font tests pass dictionaries through a fake reader to the
 * extraction functions, then look either at the raw maps or at the lookups with their fallbacks,
 * because a fallback can hide whether an entry was stored. The last test uses numbers whose
 * results are exact in binary, so it compares whole matrices with plain equality.
 */
#include "pdf/content/metrics.h"

#include <gtest/gtest.h>

#include "pdf/content/fake_reader_test.h"
#include "pdf/content/matrix.h"

namespace folivant::pdf {
namespace {

using namespace testing;

TEST(SimpleFontMetrics, WidthsAndDefault) {
  FakeReader doc;
  auto fm = simpleFontMetrics(doc, Dict({{"FirstChar", Int(32)}, {"Widths", Array({Int(250), Value::Real(333.5)})}}));
  ASSERT_TRUE(fm.has_value());
  EXPECT_EQ(fm->codeLen, 1);
  EXPECT_DOUBLE_EQ(fm->widthOf(32), 250);
  EXPECT_DOUBLE_EQ(fm->widthOf(33), 333.5);
  EXPECT_DOUBLE_EQ(fm->widthOf(34), 500) << "no FontDescriptor: default 0, so 500";

  // Object 9 now fails to resolve, which the reading loop skips, while the name beside it is
  // stored as a width of 0.
  doc.broken[9] = true;
  auto withDefault = simpleFontMetrics(
      doc, Dict({{"Widths", Array({Int(0), Name("x"), Value::Reference({9, 0})})},
                 {"FontDescriptor", doc.Add(5, Dict({{"MissingWidth", Int(321)}}))}}));
  ASSERT_TRUE(withDefault.has_value());
  EXPECT_DOUBLE_EQ(withDefault->widthOf(0), 321) << "a width of 0 falls back";
  EXPECT_DOUBLE_EQ(withDefault->widthOf(1), 321) << "a non-number counts 0";
  // The map is inspected directly because widthOf(2) would give 321 whether the entry were missing
  // or 0.
  EXPECT_FALSE(withDefault->widths.count(2)) << "an unreadable element makes no entry";

  // Both cases turn to the standard metrics, which have nothing to offer for a font that names no
  // standard font.
  EXPECT_FALSE(simpleFontMetrics(doc, Dict({{"Widths", Array({})}})).has_value());
  EXPECT_FALSE(simpleFontMetrics(doc, Dict({})).has_value());
}

TEST(CompositeFontMetrics, WArray) {
  FakeReader doc;
  // Without DescendantFonts the function returns early, leaving the defaults it set beforehand.
  const fontMetrics none = compositeFontMetrics(doc, Dict({{"Subtype", Name("Type0")}}));
  EXPECT_EQ(none.codeLen, 2);
  EXPECT_TRUE(none.widths.empty());
  EXPECT_DOUBLE_EQ(none.defaultWidth, 1000);

  // A DW replaces 1000 only when it is above 0, and a name reads as 0.
  for (Value dw : {Int(0), Int(-5), Name("x")}) {
    const Value font = Dict({{"DescendantFonts", Array({Dict({{"DW", dw}})})}});
    EXPECT_DOUBLE_EQ(compositeFontMetrics(doc, font).defaultWidth, 1000);
  }

  // Read in steps: 1 with an array gives CIDs 1 and 2; 10 to 12 share 700; 20 to 70000 spans more
  // than 65,536 CIDs; 30 to 25 runs backwards; the last 40 has no partner, which ends the loop.
  const Value w = Array({Int(1), Array({Int(500), Int(600)}), Int(10), Int(12), Int(700), Int(20), Int(70000),
                         Int(1), Int(30), Int(25), Int(2), Int(40)});
  const fontMetrics fm =
      compositeFontMetrics(doc, Dict({{"DescendantFonts", Array({Dict({{"DW", Int(900)}, {"W", w}})})}}));
  EXPECT_DOUBLE_EQ(fm.defaultWidth, 900);
  const std::unordered_map<uint32_t, double> want{{1, 500}, {2, 600}, {10, 700}, {11, 700}, {12, 700}};
  EXPECT_EQ(fm.widths, want) << "a too-long range and a reversed one set nothing; the odd tail is dropped";
}

TEST(CompositeFontMetrics, VerticalW2) {
  FakeReader doc;
  const fontMetrics none = compositeFontMetrics(doc, Dict({{"DescendantFonts", Array({Dict({})})}}));
  EXPECT_DOUBLE_EQ(none.verticalAdvanceOf(7), 1000) << "one em down without DW2";

  // c [w1y vx vy ...] gives one advance a triplet; first last w1y vx vy a range; a reversed range and a short
  // tail set nothing.
  const Value w2 = Array({Int(1), Array({Int(-500), Int(250), Int(880), Int(-1200), Int(500), Int(880)}), Int(10),
                          Int(11), Int(-800), Int(500), Int(880), Int(20), Int(15), Int(-300), Int(0), Int(0),
                          Int(30), Int(31), Int(-100)});
  // DW2's second number, -1100, is negated into the default advance of 1100; its first is not
  // used.
  const fontMetrics fm = compositeFontMetrics(
      doc, Dict({{"DescendantFonts",
                  Array({Dict({{"DW2", Array({Int(900), Int(-1100)})}, {"W2", w2}})})}}));
  const std::unordered_map<uint32_t, double> want{{1, 500}, {2, 1200}, {10, 800}, {11, 800}};
  EXPECT_EQ(fm.verticalAdvances, want);
  EXPECT_DOUBLE_EQ(fm.verticalAdvanceOf(3), 1100) << "DW2's advance for the rest";
  // The range 30 to 31 lacks two of its three numbers, so reading stops there and CID 30 gets the
  // default.
  EXPECT_DOUBLE_EQ(fm.verticalAdvanceOf(30), 1100);
}

TEST(ExtractFontMetrics, ByResourceName) {
  FakeReader doc;
  // F1 has widths and F3 is composite, which yields metrics even when bare; F2 has neither widths
  // nor a standard font's name and is left out, hence two entries.
  const Value resources =
      Dict({{"Font", Dict({{"F1", doc.Add(1, Dict({{"Subtype", Name("Type1")}, {"Widths", Array({Int(1)})}}))},
                           {"F2", doc.Add(2, Dict({{"Subtype", Name("Type1")}}))},
                           {"F3", doc.Add(3, Dict({{"Subtype", Name("Type0")}}))}})}});
  auto m = extractFontMetricsFromResources(doc, resources);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->size(), 2u);
  EXPECT_EQ(m->at("F3").codeLen, 2);
  EXPECT_FALSE(extractFontMetricsFromResources(doc, Dict({{"Font", Dict({})}})).has_value());
  EXPECT_FALSE(extractFontMetricsFromResources(doc, Value::Null()).has_value());
}

TEST(PDFMatrix, MultiplyAndInvert) {
  const PDFMatrix scale{2, 0, 0, 4, 10, 20};
  const PDFMatrix rot{0, 1, -1, 0, 0, 0};
  // scale first, then rotate: (1, 0) -> (12, 20) -> (-20, 12)
  const PDFMatrix m = multiplyMatrix(scale, rot);
  EXPECT_EQ(m, (PDFMatrix{0, 2, -4, 0, -20, 10}));
  // The determinant is 8, so the quotients are exact. The off-diagonal zeros come out as -0.0,
  // which still compares equal to 0.
  const InvertedMatrix inv = invertMatrix(scale);
  ASSERT_TRUE(inv.OK);
  EXPECT_EQ(inv.M, (PDFMatrix{0.5, 0, 0, 0.25, -5, -5}));
  EXPECT_EQ(multiplyMatrix(scale, inv.M), (PDFMatrix{1, 0, 0, 1, 0, 0}));
  // The determinant is 1e-13, below the 1e-12 threshold though not zero.
  const InvertedMatrix singular = invertMatrix({1, 0, 0, 1e-13, 0, 0});
  EXPECT_FALSE(singular.OK);
  EXPECT_EQ(singular.M, (PDFMatrix{}));
}

}  // namespace
}  // namespace folivant::pdf
