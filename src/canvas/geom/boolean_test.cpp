#include "canvas/geom/boolean.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/fault.h"
#include "canvas/geom/path_queries.h"
#include "canvas/geom/path_test_util.h"
#include "canvas/geom/relate.h"
#include "canvas/geom/stroke.h"

namespace folivant::canvas {
namespace {

using test_util::ParsePath;

// Shoelace area of a flat subpath.
double SignedArea(const Path& p) {
  const auto c = p.Coords();
  double a = 0;
  for (size_t i = 0; i < c.size(); ++i) {
    const Point q = c[i], r = c[(i + 1) % c.size()];
    a += q.X * r.Y - r.X * q.Y;
  }
  return a / 2;
}

const char* kA = "M0 0H2V2H0z";
const char* kB = "M1 1H3V3H1z";

TEST(Boolean, OperationsTable) {
  struct Case {
    const char* name;
    pathOp op;
    FillRule rule;
    const char* a;
    const char* b;
    const char* want;
  } cases[] = {
      {"settle evenodd nested", opSettle, EvenOdd, "M0 0H3V3H0zM1 1H2V2H1z", "", "M0 0H3V3H0zM1 1V2H2V1z"},
      {"settle nonzero nested", opSettle, NonZero, "M0 0H3V3H0zM1 1H2V2H1z", "", "M0 0H3V3H0z"},
      {"settle empty", opSettle, NonZero, "", "", ""},
      {"settle lone moveto", opSettle, NonZero, "M1 1", "", ""},
      {"and", opAND, NonZero, kA, kB, "M1 1H2V2H1z"},
      {"not", opNOT, NonZero, kA, kB, "M0 0H2V1H1V2H0z"},
      {"or", opOR, NonZero, kA, kB, "M0 0H2V1H3V3H1V2H0z"},
      {"xor", opXOR, NonZero, kA, kB, "M0 0H2V1H1V2H0zM1 2H2V1H3V3H1z"},
      {"div", opDIV, NonZero, kA, "M1 -1H3V3H1z", "M0 0H1V2H0zM1 0H2V2H1z"},
      {"and empty second", opAND, NonZero, kA, "", ""},
      {"or empty second", opOR, NonZero, kA, "", kA},
      {"xor empty second", opXOR, NonZero, kA, "", kA},
      {"not empty second", opNOT, NonZero, kA, "", kA},
      {"div empty second", opDIV, NonZero, kA, "", kA},
      {"or empty first", opOR, NonZero, "", kB, kB},
      {"xor empty first", opXOR, NonZero, "", kB, kB},
      {"and empty first", opAND, NonZero, "", kB, ""},
      {"not empty first", opNOT, NonZero, "", kB, ""},
      {"div empty first", opDIV, NonZero, "", kB, ""},
      {"polyline and", opAND, NonZero, "M-1 1H3", kA, "M0 1H2"},
      {"polyline not", opNOT, NonZero, "M-1 1H3", kA, "M-1 1H0M2 1H3"},
      {"polyline settle", opSettle, NonZero, "M-1 1H3", "", "M-1 1H3"},
      // Starting at its leftmost, interior vertex it still comes out as one polyline.
      {"polyline from interior vertex", opSettle, NonZero, "M1 1L0 0L1 -1", "", "M1 1L0 0L1-1"},
      {"shared vertex snapped", opSettle, NonZero, "M0 0H1V1H0zM1.000000001 1H2V2H1z", "",
       "M0 0H1V1H0zM1 1H2V2H1z"},
      {"hole with island", opSettle, EvenOdd, "M0 0H5V5H0zM1 1H4V4H1zM2 2H3V3H2z", "",
       "M0 0H5V5H0zM1 1V4H4V1zM2 2H3V3H2z"},
      // Clockwise input comes out counter-clockwise.
      {"clockwise settle", opSettle, NonZero, "M0 0V1H1V0z", "", "M0 0H1V1H0z"},
      {"overlapping identical", opOR, NonZero, kA, kA, kA},
      {"identical and", opAND, NonZero, kA, kA, kA},
      {"identical xor", opXOR, NonZero, kA, kA, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Paths a, b;
    for (Path& sp : ParsePath(c.a).Split()) a.push_back(sp);
    for (Path& sp : ParsePath(c.b).Split()) b.push_back(sp);
    EXPECT_EQ(bentleyOttmann(a, b, c.op, c.rule).Merge().ToSVG(), c.want);
  }
}

TEST(Boolean, FigureEightGivesTwoCounterClockwiseOutlines) {
  const Paths out = Settle(Paths{ParsePath("M0 0L2 2H0L2 0z")}, NonZero);
  ASSERT_EQ(out.size(), 2u);
  for (const auto& p : out) {
    ASSERT_TRUE(p);
    EXPECT_GT(SignedArea(*p), 0) << p->ToSVG();
  }
}

TEST(Boolean, ListFormsGroupOutlinesWithTheirHoles) {
  const Paths out = Settle(Paths{ParsePath("M0 0H5V5H0zM1 1H4V4H1zM2 2H3V3H2z")}, EvenOdd);
  ASSERT_EQ(out.size(), 2u);
  const auto rings = out[0]->Split();
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_GT(SignedArea(rings[0]), 0);
  EXPECT_LT(SignedArea(rings[1]), 0);
  EXPECT_EQ(out[1]->ToSVG(), "M2 2H3V3H2z");
}

TEST(Boolean, OutlinesTouchingThemselvesSplitIntoSimpleRings) {
  // Holes meeting the outline at one vertex (at the outline's very start in
  // the first case): every ring simple, outlines first and counter-clockwise,
  // holes after them clockwise.
  struct Case {
    const char* a;
    const char* b;
  } cases[] = {
      {"M3 5L0 3L0 1L5 6L2 0L0 1z", "M2 6L6 4L6 0L4 0L1 3L0 3z"},
      {"M2 0L2 6L4 6L3 6L1 5L5 6L4 1L3 6z", "M2 5L1 4L1 3L3 3L6 1L1 3L6 0z"},
      {"M0 0H4V4H0z", "M1 0L2 1L3 0V-1H1z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    const Paths out = Or(Paths{ParsePath(c.a)}, Paths{ParsePath(c.b)});
    ASSERT_FALSE(out.empty());
    for (const auto& p : out) {
      ASSERT_TRUE(p);
      const auto rings = p->Split();
      ASSERT_FALSE(rings.empty());
      for (size_t i = 0; i < rings.size(); ++i) {
        auto pts = rings[i].Coords();
        if (pts.size() > 1 && pts.front() == pts.back()) pts.pop_back();
        for (size_t j = 0; j < pts.size(); ++j) {
          for (size_t k = j + 1; k < pts.size(); ++k) EXPECT_NE(pts[j], pts[k]) << p->ToSVG();
        }
        if (i == 0) {
          EXPECT_GT(SignedArea(rings[i]), 0) << p->ToSVG();
        } else {
          EXPECT_LT(SignedArea(rings[i]), 0) << p->ToSVG();
        }
      }
    }
  }
}

TEST(Boolean, OperandsAreNotChanged) {
  const Path a = ParsePath("M0 0C1 1 2 1 3 0z"), b = ParsePath(kB);
  const Path a0 = a, b0 = b;
  const Paths pa{a}, pb{b};
  (void)Not(a, b);
  (void)Div(pa, pb);
  EXPECT_EQ(a, a0);
  EXPECT_EQ(b, b0);
  ASSERT_TRUE(pa[0] && pb[0]);
  EXPECT_EQ(*pa[0], a0);
  EXPECT_EQ(*pb[0], b0);
}

TEST(Boolean, CurvesAreFlattenedFirst) {
  const Path circle = ParsePath("M1 0A1 1 0 0 1 -1 0A1 1 0 0 1 1 0z");
  const Path out = And(circle, ParsePath("M0 -2H2V2H0z"));
  ASSERT_FALSE(out.Empty());
  EXPECT_TRUE(out.IsFlat());
  double area = 0;
  for (const Path& r : out.Split()) area += SignedArea(r);
  EXPECT_NEAR(area, M_PI / 2, 0.01);
}

TEST(Boolean, NonFiniteOperandFaultsUnderGuard) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Path bad = Path::FromData({MoveToCmd, 0, 0, MoveToCmd, LineToCmd, nan, 1, LineToCmd,
                                   LineToCmd, 1, 0, LineToCmd, CloseCmd, 0, 0, CloseCmd});
  for (auto op : {opSettle, opAND, opOR}) {
    SCOPED_TRACE(op.String());
    auto r = base::Guard("path operation", [&] {
      return bentleyOttmann(Paths{bad}, Paths{ParsePath(kB)}, op, NonZero).Merge();
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "path operation panicked: path has NaN or Inf");
  }
}

TEST(Boolean, PathOpString) {
  const char* want[] = {"Settle", "AND", "OR", "NOT", "XOR", "DIV"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ((pathOp{i}).String(), want[i]);
  EXPECT_EQ((pathOp{9}).String(), "pathOp(9)");
}

TEST(Boolean, ConcurrentSweepsAgree) {
  // Different paths on eight threads at once give what one thread gives.
  std::vector<Path> ps, qs;
  for (int i = 0; i < 8; ++i) {
    Path p;
    p.MoveTo(0, 0);
    for (int k = 1; k <= 12; ++k) {
      const double a = k * 2.399963 + i, r = 1 + (k % 3);
      p.LineTo(r * std::cos(a), r * std::sin(a));
    }
    p.Close();
    ps.push_back(p);
    Path q;
    q.MoveTo(-1.5 + 0.1 * i, -1);
    q.LineTo(2, -0.5);
    q.LineTo(0.5, 2);
    q.Close();
    qs.push_back(q);
  }
  std::vector<std::string> want(8), got(8);
  for (int i = 0; i < 8; ++i) {
    want[static_cast<size_t>(i)] = Settle(ps[i], NonZero).ToSVG() + "|" + And(ps[i], qs[i]).ToSVG();
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int n = 0; n < 20; ++n) {
        got[static_cast<size_t>(i)] = Settle(ps[i], NonZero).ToSVG() + "|" + And(ps[i], qs[i]).ToSVG();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(got, want);
}

TEST(Boolean, RayIntersections) {
  const Path sq = ParsePath("M0 0H2V2H0z");
  Intersections zs = RayIntersections(sq, 1, 1);
  ASSERT_EQ(zs.size(), 1u);
  EXPECT_EQ(zs[0].String(), "({2,1} t={NaN,0.5} dir={0°,90°})");
  // From a point on a LineTo: that record has T[0] exactly 0, the others NaN, by x.
  const Path zig = ParsePath("M0 0H4V2H3V-1H2V2H1z");
  zs = RayIntersections(zig, 2, 1);
  ASSERT_GE(zs.size(), 3u);
  EXPECT_EQ(zs[0].T[0], 0.0);
  EXPECT_EQ(zs[0].X, 2.0);
  for (size_t i = 1; i < zs.size(); ++i) {
    EXPECT_TRUE(std::isnan(zs[i].T[0]));
    EXPECT_LE(zs[i - 1].X, zs[i].X + Epsilon);
  }
}

// Signed area of the closed subpaths only (open polylines enclose nothing).
double ClosedArea(const Path& p) {
  double a = 0;
  for (const Path& sp : p.Split()) {
    if (sp.Closed()) a += SignedArea(sp);
  }
  return a;
}

TEST(Boolean, OpenPolylineAlongAnOutlineEdge) {
  // An open segment identical to a closed one is never folded into it (nor
  // the other way round): the outline keeps its edge and the polyline its
  // piece. Folding them made the outline impossible to close ("next node for
  // result polygon is nil").
  struct Case {
    const char* a;
    const char* settled;  // under Positive
    const char* anded;    // with the square (1,-1)-(3,3)
  } cases[] = {
      {"M0 0H2V2H0zM0 0H2", "M0 0H2V2H0zM0 0H2", "M1 0H2V2H1zM1 0H2"},
      {"M0 0H2V2H0zM2 0H0", "M0 0H2V2H0zM0 0H2", "M1 0H2V2H1zM1 0H2"},
      {"M0 0H2V2H0zM-1 0H3", "M-1 0H3M0 0H2V2H0z", "M1 0H2V2H1zM1 0H3"},
      {"M0 0H2V2H0zM0 2H2", "M0 0H2V2H0zM0 2H2", "M1 0H2V2H1zM1 2H2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a);
    auto settled = base::Guard("settle", [&] { return Settle(ParsePath(c.a), Positive); });
    ASSERT_TRUE(settled.has_value()) << settled.error().Message();
    EXPECT_EQ(settled->ToSVG(), c.settled);
    auto anded = base::Guard("and", [&] { return And(ParsePath(c.a), ParsePath("M1 -1H3V3H1z")); });
    ASSERT_TRUE(anded.has_value()) << anded.error().Message();
    EXPECT_EQ(anded->ToSVG(), c.anded);
  }
}

TEST(Boolean, EdgesExactlyBetweenTwoGridSquares) {
  // A triangle whose base runs back and forth along one line, as a stroked
  // glyph's outline does. Where that line lies exactly on the boundary
  // between two rows of snap squares (a half step of the grid, or within
  // the last bit of one), the row its ends were snapped to and the row the
  // edge tests put it in disagreed, and the outline could not be closed
  // ("next node for result polygon is nil").
  for (const char* y : {"-17.033203125", "-0.033203125", "0.033203125", "1.330755505", "2.408049035"}) {
    const std::string ys = y;
    const std::string d = "M0 6L0 " + ys + "L10 " + ys + "L-2 " + ys + "L3 " + ys + "z";
    SCOPED_TRACE(d);
    const double h = 6 - std::stod(ys);
    for (const FillRule rule : {Positive, NonZero, EvenOdd}) {
      auto r = base::Guard("settle", [&] { return Settle(ParsePath(d), rule); });
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      EXPECT_NEAR(SignedArea(*r), 3 * h / 2, 1e-6) << r->ToSVG();
    }
    auto r = base::Guard("settle", [&] { return Settle(ParsePath(d), Negative); });
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_TRUE(r->Empty()) << r->ToSVG();
  }
  // The outline met first, every digit kept: a stroked glyph's.
  const char* glyph =
      "M6.742187500000002 -10.570312500000002L6.742187500000002 -17.033203125L17.333984375 -17.033203125"
      "L-2.1582031249999996 -17.033203125L9.3359375 -17.033203125z";
  auto r = base::Guard("settle", [&] { return Settle(ParsePath(glyph), Positive); });
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_NEAR(SignedArea(*r), (9.3359375 - 6.7421875) * (17.033203125 - 10.5703125) / 2, 1e-6);
}

TEST(Boolean, SettlesTheOffsetOutlineOfAnOpenPathWithAnArc) {
  // The unsettled outline of Offset(0.2) of
  // "M-4.30346 -5.18782L0.65 6.35L2.06 0.87L-8.92 4.14A5.47 4.64 -27.1 1 1 1.62 4.1",
  // every digit kept: two rings and an open polyline that runs back along
  // a ring's rounded corner.
  const Path outline = ParsePath(
    "M -8.992618706763194 3.5095288474451936"
    "A 0.2 0.2 0 0 1 -8.9858176860066621 3.4849327950496214"
    "L -8.7832575260066612 2.9004488650496212"
    "A 0.2 0.2 0 0 1 -8.7737187949262765 2.8776040690959013"
    "L -8.4913724249262774 2.3040803090959017"
    "A 0.2 0.2 0 0 1 -8.479517923300854 2.2832515641931383"
    "L -8.1182025833008531 1.7285913141931384"
    "A 0.2 0.2 0 0 1 -8.1044018482417925 1.7098813390206415"
    "L -7.6670103782417929 1.1838832190206414"
    "A 0.2 0.2 0 0 1 -7.6515412300222669 1.1672922818764613"
    "L -7.143728720022267 0.68111630187646122"
    "A 0.2 0.2 0 0 1 -7.1267700590691083 0.66660445591616568"
    "L -6.557215649069108 0.23184872591616568"
    "A 0.2 0.2 0 0 1 -6.5388656689953031 0.21938899321748856"
    "L -5.9189345989953033 -0.15307346678251146"
    "A 0.2 0.2 0 0 1 -5.8992466349553148 -0.16345728518715827"
    "L -5.242054844955315 -0.46459440518715828"
    "A 0.2 0.2 0 0 1 -5.2210833785906745 -0.47280890856666258"
    "L -4.540193058590674 -0.6961786785666626"
    "A 0.2 0.2 0 0 1 -4.5180426255382278 -0.70206321794327153"
    "L -3.8261583655382276 -0.84399881794327147"
    "A 0.2 0.2 0 0 1 -3.8030270508370569 -0.84734989830888119"
    "L -3.111027240837057 -0.90659480830888128"
    "A 0.2 0.2 0 0 1 -3.0969521416282695 -0.9073014986943293"
    "L -2.9686135816282695 -0.90921735869432929"
    "A 0.2 0.2 0 0 1 -2.9545779890881181 -0.90893413434264037"
    "L -2.3554144990881181 -0.87577883434264037"
    "A 0.2 0.2 0 0 1 -2.1826858802752898 -0.75498498854230767"
    "L -1.0923606702752895 1.7846491214576925"
    "A 0.2 0.2 0 0 1 -1.2190544976514828 2.0552299551346742"
    "L -8.8629149176514819 4.3316801851346742"
    "A 0.2 0.2 0 0 1 -9.1157743567631933 4.0991049974451936z"
    "M -4.1196810901314942 -5.2667206482073725L -2.1826858801314941 -0.75498498820737259"
    "L -2.3554145157786395 -0.87577883526622602L -2.2919520957786395 -0.87226708526622598"
    "A 0.2 0.2 0 0 1 -2.2678159736691699 -0.86945305503716352"
    "L -1.6351423036691699 -0.75638187503716348"
    "A 0.2 0.2 0 0 1 -1.6107890563901692 -0.75043341580000811"
    "L -1.0142811263901692 -0.56442023580000811"
    "A 0.2 0.2 0 0 1 -0.99020806778840476 -0.55517179015026552"
    "L -0.43652263778840489 -0.30035988015026543"
    "A 0.2 0.2 0 0 1 -0.41326775213768446 -0.28773050854465054"
    "L 0.090755947862315597 0.03088802145534944"
    "A 0.2 0.2 0 0 1 0.11262172183605697 0.046881040690514963"
    "L 0.56032415183605699 0.42342487069051499"
    "A 0.2 0.2 0 0 1 0.58020702391854651 0.44264578067617821"
    "L 0.96550205391854649 0.87047741067617823"
    "A 0.2 0.2 0 0 1 0.98280569849151 0.89264585654036932"
    "L 1.1150662984915101 1.0891561665403695"
    "A 0.2 0.2 0 0 1 1.006231502695649 1.3925081650312936"
    "L -1.0037255737868316 1.9911019419883396L 0.60243454516593764 5.7322417378345358"
    "L 1.3903658827106726 2.6699270258965471"
    "A 0.2 0.2 0 0 1 1.7813450293990136 2.6869384068478501"
    "L 1.8427050493990136 3.0557273768478503"
    "A 0.2 0.2 0 0 1 1.8453557744299154 3.0835969709618052"
    "L 1.8597991044299156 3.6663216709618052"
    "A 0.2 0.2 0 0 1 1.8590016385720229 3.6897924735521888"
    "L 1.8191411385720229 4.1185150835521886"
    "A 0.2 0.2 0 0 1 1.8179899087322333 4.1282842012474621"
    "L 1.8179898987322334 4.1282842712474617M 2.002914917351589 0.67831981495463833"
    "A 0.2 0.2 0 0 1 2.2536912771730826 0.91983662455524196"
    "L 1.7777484371730825 2.7696002745552422"
    "A 0.2 0.2 0 0 1 1.3867692908541509 2.7525888946737309"
    "L 1.3566809368004744 2.5717504175699744L 1.1942352212656029 2.0595602455260136"
    "L 0.96070288326260989 1.5761908247646061L 0.78322653694135125 1.3124997866738617"
    "A 0.2 0.2 0 0 1 0.8920613373515891 1.0091477949546386z");
  auto settled = base::Guard("settle", [&] { return Settle(outline, Positive); });
  ASSERT_TRUE(settled.has_value()) << settled.error().Message();
  // The polyline changes no winding number: the rings alone fill the same.
  Path rings;
  for (const Path& sp : outline.Split()) {
    if (sp.Closed()) rings.Append(sp);
  }
  EXPECT_NEAR(ClosedArea(*settled), ClosedArea(Settle(rings, Positive)), 1e-9);
  EXPECT_GT(ClosedArea(*settled), 1.0);

  auto offset = base::Guard("offset", [] {
    return Offset(ParsePath("M-4.30346 -5.18782L0.65 6.35L2.06 0.87L-8.92 4.14A5.47 4.64 -27.1 1 1 1.62 4.1"),
                  0.2, Tolerance);
  });
  ASSERT_TRUE(offset.has_value()) << offset.error().Message();
  EXPECT_FALSE(offset->Empty());
}

TEST(Boolean, NearlyIdenticalSegmentsAreNotSplitOutsideThemselves) {
  // The stroke outline of a closed two-point subpath holds the same thin
  // rectangle twice (different starts); two segments, each traced there and
  // back, cross it. The ends of the rectangle's copies, split at those
  // crossings, differ in the last bit, and one was split at a point left of
  // its own left end ("right-endpoint not part of status").
  const Path p = ParsePath(
      "M-4.0430550110825205 1.35872868592737L8.1636109318922543 -9.013480749979994z"
      "M-4.9049242165031632 1.6585814839025719L8.6188855299717719 -9.8328272035394804z"
      "M5.275168073916757 9.294730263474273L-5.2537981636996607 -7.3516525680181788"
      "L-4.975259907588188 -7.5278301751397683L5.5537063300282297 9.1185526563526818z"
      "M5.5537063300282297 9.1185526563526818L5.275168073916757 9.294730263474273"
      "L-5.2537981636996607 -7.3516525680181788L-4.975259907588188 -7.5278301751397683z");
  // The rectangle runs the same way twice: winding 2 (or -2) inside it.
  const double rect = SignedArea(p.Split()[2]);
  const double ccw = rect > 0 ? rect : 0.0, cw = rect < 0 ? -rect : 0.0;
  struct Case {
    FillRule rule;
    double want;
  } cases[] = {{NonZero, std::fabs(rect)}, {Positive, ccw}, {Negative, cw}, {EvenOdd, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule.String());
    auto r = base::Guard("settle", [&] { return Settle(p, c.rule); });
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_NEAR(ClosedArea(*r), c.want, 1e-6);
  }
}

TEST(Boolean, SegmentsBrokenIntoAColumnStayAlike) {
  // A clockwise sliver triangle and an open segment starting half a grid
  // step from its sharp corner. Both sides of the corner are broken at the
  // squares of the next column; a part that steps one square diagonally
  // passes exactly through the squares' shared corner and was broken there
  // once more on one side only, leaving a loop the size of one square that
  // the winding numbers could not account for ("next node for result
  // polygon is nil").
  const Path p = ParsePath(
      "M2.6244181573725265 1.0845080661651147L3.0827281284465951 -2.9526910411074931"
      "M3.2493088942817083 0.062522695542200302L2.6730151777996474 0.99754702198848089"
      "L2.6244181528840138 1.0845080715239599z");
  const double tri = SignedArea(p.Split()[1]);
  ASSERT_LT(tri, 0);
  auto pos = base::Guard("settle", [&] { return Settle(p, Positive); });
  ASSERT_TRUE(pos.has_value()) << pos.error().Message();
  EXPECT_EQ(ClosedArea(*pos), 0.0) << pos->ToSVG();
  auto neg = base::Guard("settle", [&] { return Settle(p, Negative); });
  ASSERT_TRUE(neg.has_value()) << neg.error().Message();
  EXPECT_NEAR(ClosedArea(*neg), -tri, 1e-7);
}

TEST(Boolean, SweepLimitEndsASweepOfTooManyEventsOnItsThreadOnly) {
  // A zigzag of 40 lines back and forth across a band: every line crosses
  // the others, so its settle takes some hundreds of events.
  Path zig;
  zig.MoveTo(0, 0);
  for (int i = 1; i <= 40; ++i) zig.LineTo(i % 2 == 0 ? 0 : 10, i * 0.1);
  zig.Close();
  const Path whole = Settle(zig, NonZero);
  {
    const ScopedSweepLimit limit(50);
    EXPECT_THROW((void)Settle(zig, NonZero), SweepLimitExceeded);
    // Another thread's sweeps are not limited.
    Path other;
    std::thread([&] { other = Settle(zig, NonZero); }).join();
    EXPECT_EQ(other.ToSVG(), whole.ToSVG());
    {
      // A wide enough limit settles as without one; the narrower one
      // comes back after it.
      const ScopedSweepLimit wide(1 << 20);
      EXPECT_EQ(Settle(zig, NonZero).ToSVG(), whole.ToSVG());
    }
    EXPECT_THROW((void)Settle(zig, NonZero), SweepLimitExceeded);
  }
  EXPECT_EQ(Settle(zig, NonZero).ToSVG(), whole.ToSVG());
}

TEST(Boolean, FarCoordinatesAreSweptWithinTheGridsReach) {
  // Beyond about 4.5e7 the sweep's grid is finer than a double resolves, and
  // segments no longer met where the sweep took them to.
  struct Case {
    double scale, shift;
  };
  for (const Case c : {Case{1, 0}, Case{1e9, 0}, Case{1e20, 0}, Case{1e34, 0}, Case{1e27, 1e34}}) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " shift " << c.shift);
    Path a = ParsePath(kA), b = ParsePath(kB);
    for (Path* p : {&a, &b}) p->Scale(c.scale, c.scale).Translate(c.shift, c.shift);
    // Areas are taken back at the origin, in units of the squares.
    auto area = [&](Path p) { return ClosedArea(p.Translate(-c.shift, -c.shift).Scale(1 / c.scale, 1 / c.scale)); };
    auto both = base::Guard("or", [&] { return Or(a, b); });
    ASSERT_TRUE(both.has_value()) << both.error().Message();
    EXPECT_NEAR(area(*both), 7, 1e-6);
    auto common = base::Guard("and", [&] { return And(a, b); });
    ASSERT_TRUE(common.has_value()) << common.error().Message();
    EXPECT_NEAR(area(*common), 1, 1e-6);
    const Relation r = Relate(a, b).first;
    EXPECT_TRUE(r.Has(Relation::II));
  }
  // A stroke far thinner than its outline's coordinates resolve: an "x"
  // glyph at a font size of 1e36 stroked 4 wide. Near the baseline both
  // sides of the stroke are apart, further up they fall on the same doubles
  // (the stroke's own settling met "next node for result polygon is nil").
  const Path x = ParsePath(
      "M1.0759060329861112e+35 -3.706597222222223e+34L9.418728298611113e+34 -1.9029405381944447e+34"
      "L1.082855902777778e+35 0L1.0110405815972224e+35 0L9.031521267361112e+34 -1.4561631944444445e+34"
      "L7.952636718750001e+34 0L7.234483506944446e+34 0L8.674099392361112e+34 -1.9393446180555559e+34"
      "L7.356933593750001e+34 -3.706597222222223e+34L8.075086805555557e+34 -3.706597222222223e+34"
      "L9.057996961805557e+34 -2.386121961805556e+34L1.0040907118055557e+35 -3.706597222222223e+34z");
  auto outline = base::Guard("stroke", [&] { return Stroke(x, 4, nullptr, MiterJoin(), 0.004); });
  ASSERT_TRUE(outline.has_value()) << outline.error().Message();
  // What such a stroke covers is below what the coordinates resolve; the
  // outline only has to stay on the glyph.
  const Rect glyph = FastBounds(x), drawn = FastBounds(*outline);
  const double slack = 1e-9 * glyph.W();
  EXPECT_TRUE(drawn.X0 >= glyph.X0 - slack && drawn.X1 <= glyph.X1 + slack && drawn.Y0 >= glyph.Y0 - slack &&
              drawn.Y1 <= glyph.Y1 + slack)
      << outline->ToSVG();
}

}  // namespace
}  // namespace folivant::canvas
