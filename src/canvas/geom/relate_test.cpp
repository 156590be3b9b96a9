/*
 * Checks the path relation sweep end to end, from parsed path strings to the nine-letter matrix,
 * the yes/no questions and the contact points. The predicates are first tested on hand-made bit
 * sets, so a later matrix mismatch points to the sweep and not to the reading of its bits. The
 * last tests cover absent or empty operands and a coordinate that is not finite.
 */
#include "canvas/geom/relate.h"

#include <gtest/gtest.h>

#include <string>

#include "base/fault.h"
#include "canvas/geom/path_test_util.h"

namespace folivant::canvas {
namespace {

using test_util::ParsePath;

std::string rel(const std::string& a, const std::string& b) {
  return Relate(ParsePath(a), ParsePath(b)).first.String();
}

TEST(Relation, StringAndPredicates) {
  EXPECT_EQ(Relation{}.String(), "FFFFFFFFT");
  // 255 sets all eight stored cells; the ninth letter is T even for the empty relation above.
  EXPECT_EQ(Relation{255}.String(), "TTTTTTTTT");
  // II is bit 0 and BE is bit 5, so the letters at positions 0 and 5 turn to T.
  EXPECT_EQ(Relation{Relation::II | Relation::BE}.String(), "TFFFFTFFT");

  using R = Relation;
  // The flags in each row follow the order of the member names. The last row has no II, so
  // contains and within fail, yet covers and coveredBy hold because they accept any contact.
  const struct {
    uint8_t v;
    bool disjoint, intersects, equals, touches, contains, within, covers, coveredBy, overlaps;
  } cases[] = {
      {0, true, false, false, false, false, false, false, false, false},
      {R::II | R::BB, false, true, true, false, true, true, true, true, false},
      {R::II | R::IB | R::IE | R::BE, false, true, false, false, true, false, true, false, false},
      {R::II | R::BI | R::EI | R::EB, false, true, false, false, false, true, false, true, false},
      {R::BB | R::IE | R::BE | R::EI | R::EB, false, true, false, true, false, false, false, false, false},
      {R::II | R::IE | R::EI, false, true, false, false, false, false, false, false, true},
      {R::BI | R::BB, false, true, false, true, false, false, true, true, false},
  };
  for (const auto& c : cases) {
    const Relation r{c.v};
    SCOPED_TRACE(r.String());
    EXPECT_EQ(r.Disjoint(), c.disjoint);
    EXPECT_EQ(r.Intersects(), c.intersects);
    EXPECT_EQ(r.Equals(), c.equals);
    EXPECT_EQ(r.Touches(), c.touches);
    EXPECT_EQ(r.Contains(), c.contains);
    EXPECT_EQ(r.Within(), c.within);
    EXPECT_EQ(r.Covers(), c.covers);
    EXPECT_EQ(r.CoveredBy(), c.coveredBy);
    EXPECT_EQ(r.Overlaps(), c.overlaps);
  }
}

// Letters run II IB IE BI BB BE EI EB EE. Swapping the operands transposes the matrix: the nested
// squares give TTTFFTFFT one way and TFFTFFTTT the other, as IB trades with BI, IE with EI and BE
// with EB.
TEST(Relate, MatrixOfPathPairs) {
  const struct {
    const char *a, *b, *want;
  } cases[] = {
      {"M0 0H1V1H0z", "M0 0H1V1H0z", "TFFFTFFFT"},
      {"M0 0H3V3H0z", "M1 1H2V2H1z", "TTTFFTFFT"},
      {"M1 1H2V2H1z", "M0 0H3V3H0z", "TFFTFFTTT"},
      {"M0 0H1V1H0z", "M1 0H2V1H1z", "FFTFTTTTT"},
      {"M0 0H1V1H0z", "", "FFFFFFFFT"},
      {"", "M0 0H1V1H0z", "FFFFFFFFT"},
      {"M0 0H1V1H0z", "M5 5H6V6H5z", "FFTFFTTTT"},
      {"M0 0H2V2H0z", "M1 1H3V3H1z", "TTTTTTTTT"},
      // Corner contact only.
      {"M0 0H1V1H0z", "M1 1H2V2H1z", "FFTFTTTTT"},
      // A hole: the inner square lies in A's exterior.
      {"M0 0H3V3H0zM1 1V2H2V1z", "M1.2 1.2H1.8V1.8H1.2z", "FFTFFTTTT"},
      // A line crossing a square: interior through interior and exterior.
      {"M-1 .5H2", "M0 0H1V1H0z", "TTTFFTTTT"},
      // A line inside a square; a line with one end on its outline.
      {"M.2 .5H.8", "M0 0H1V1H0z", "TFFTFFTTT"},
      {"M0 .5H.8", "M0 0H1V1H0z", "TFFTTFTTT"},
      // A line along part of the square's outline, square first.
      {"M0 0H1V1H0z", "M.2 0H.8", "FFTTTTFFT"},
      // Two crossing lines; two lines sharing an end.
      {"M0 0L1 1", "M0 1L1 0", "TFTFFTTTT"},
      {"M0 0L1 1", "M1 1L2 0", "FFTFTTTTT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(rel(c.a, c.b), c.want);
  }
}

// The squares a and b share only the edge x = 1, which sets BB but not II: they touch without
// overlapping.
TEST(Relate, PathOperations) {
  const Path a = ParsePath("M0 0H1V1H0z"), b = ParsePath("M1 0H2V1H1z");
  EXPECT_FALSE(Overlaps(a, b));
  EXPECT_TRUE(Touches(a, b));
  EXPECT_FALSE(Contains(a, b));
  EXPECT_TRUE(Relate(a, b).first.Touches());

  const Path big = ParsePath("M0 0H3V3H0z"), small = ParsePath("M1 1H2V2H1z");
  EXPECT_TRUE(Contains(big, small));
  EXPECT_FALSE(Contains(small, big));
  EXPECT_TRUE(Relate(small, big).first.Within());
  // The free function asks only for II, so nesting counts. Relation's own Overlaps would be false
  // here, since EI is not set when the small square lies inside the big one.
  EXPECT_TRUE(Overlaps(big, small));

  // Covers holds for a line on the outline while Relation's Contains does not.
  const Path line = ParsePath("M.2 0H.8");
  // The line's interior meets only the square's boundary, so II stays unset. Covers needs just
  // some contact with EI and EB clear, whereas Relation's Contains insists on II.
  EXPECT_TRUE(Contains(a, line));
  EXPECT_FALSE(Relate(a, line).first.Contains());

  EXPECT_FALSE(Touches(a, ParsePath("M5 5H6V6H5z")));
  EXPECT_EQ(Relate(a, Path{}).second.size(), 0u);
}

TEST(Relate, PointsWhereOutlinesMeet) {
  const std::vector<Point> zs = IntersectionPoints(ParsePath("M0 0H2V2H0z"), ParsePath("M1 1H3V3H1z"));
  ASSERT_EQ(zs.size(), 2u);
  // The order is part of the check: points come by ascending x, so (1,2) precedes (2,1).
  EXPECT_EQ(zs[0], (Point{1, 2}));
  EXPECT_EQ(zs[1], (Point{2, 1}));
  // Touches does not collect points but still answers.
  EXPECT_TRUE(Touches(ParsePath("M0 0H2V2H0z"), ParsePath("M1 1H3V3H1z")));
}

// An absent second list still runs the sweep, with B's windings at zero, so A's interior and
// boundary both meet B's exterior (IE and BE). A list that is present but empty returns early with
// no cells set.
TEST(Relate, MissingSecondListRelatesToNothing) {
  Paths ps;
  ps.push_back(ParsePath("M0 0H1V1H0z"));
  EXPECT_EQ(relate(ps, std::nullopt, false).first.String(), "FFTFFTFFT");
  EXPECT_EQ(relate(ps, Paths{}, false).first.String(), "FFFFFFFFT");
  EXPECT_EQ(relate(Paths{}, ps, false).first.String(), "FFFFFFFFT");
}

TEST(Relate, NonFiniteCoordinateFaults) {
  Path p;
  p.MoveTo(0, 0);
  p.LineTo(NAN, 1);
  p.LineTo(1, 1);
  p.Close();
  try {
    (void)Relate(p, ParsePath("M0 0H1V1H0z"));
    // Reached only if Relate returns normally, since a throw jumps straight to the handler.
    FAIL() << "no fault";
  } catch (const base::Fault& f) {
    EXPECT_EQ(f.Message(), "path has NaN or Inf");
  }
}

}  // namespace
}  // namespace folivant::canvas
