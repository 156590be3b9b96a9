/*
 * Checks when SharedPaints hands out the same block for two values, that this still holds after
 * its table has grown, and that shapes built by importPageNodes share their paints without
 * affecting one another. Sharing is observed through SharesWith, which tells one block from two
 * equal ones. The small builders solid and line give values that differ only in what a test
 * varies.
 */
#include "pdf/import/shared_paints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "document/json.h"
#include "pdf/import/page_nodes.h"

namespace folivant::pdf {
namespace {

// Callers often give only r, so two calls with the same arguments must produce the same bits
// throughout for the sharing tests to mean anything.
document::Paint solid(double r, double g = 0, double b = 0) {
  document::Paint p;
  p.type = std::string(document::kPaintSolid);
  p.color = document::ColorRGB(r, g, b);
  return p;
}

document::Stroke line(double width) {
  document::Stroke s;
  s.paint = solid(0);
  s.width = width;
  s.cap = std::string(document::kCapButt);
  s.join = std::string(document::kJoinMiter);
  s.miter_limit = 10;
  return s;
}

// Values are shared exactly when they would be written alike.
TEST(SharedPaints, SharedOnlyWhenTheBitsMatch) {
  // NaN never equals itself under ==, yet the same bits are written the same way, so it is
  // expected to be shared. Zero and minus zero are the reverse: equal under ==, different in bits.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  document::Paint spot = solid(0);
  spot.color = document::ColorSpotColor("Gold", document::ColorCMYK(0, 0.2, 0.8, 0));
  document::Paint gradient = solid(0);
  gradient.gradient = document::Gradient{};
  struct Case {
    const char* name;
    document::Paint a, b;
    bool shared;
  };
  const std::vector<Case> fills = {
      {"same colour", solid(0.25, 0.5, 1), solid(0.25, 0.5, 1), true},
      {"other colour", solid(0.25), solid(0.5), false},
      {"zero and minus zero", solid(0), solid(-0.0), false},
      {"the same NaN", solid(nan), solid(nan), true},
      {"spot colours are kept apart", spot, spot, false},
      {"gradients are kept apart", gradient, gradient, false},
  };
  for (const Case& c : fills) {
    // A new table per case, so a value from an earlier case cannot be the one found.
    SharedPaints shared;
    const auto a = shared.Fill(c.a);
    const auto b = shared.Fill(c.b);
    EXPECT_EQ(a.SharesWith(b), c.shared) << c.name;
  }

  SharedPaints shared;
  const auto thin = shared.Stroke(line(0.5));
  document::Stroke dashed = line(0.5);
  dashed.dash_array = {2, 1};
  document::Stroke round = line(0.5);
  round.cap = std::string(document::kCapRound);
  EXPECT_TRUE(thin.SharesWith(shared.Stroke(line(0.5))));
  EXPECT_FALSE(thin.SharesWith(shared.Stroke(line(0.6))));
  EXPECT_FALSE(thin.SharesWith(shared.Stroke(dashed)));
  EXPECT_FALSE(thin.SharesWith(shared.Stroke(round)));
  EXPECT_TRUE(shared.Stroke(dashed).SharesWith(shared.Stroke(dashed)));
}

// Many distinct values (the table grows) and the same ones asked again.
TEST(SharedPaints, ManyValues) {
  SharedPaints shared;
  std::vector<document::CowBoxed<document::Paint>> first;
  // The table starts with 64 slots and doubles once more than half are used, first at the 33rd
  // value. 5000 distinct fills take it to 16384 slots and stay below the cap of 32768, past which
  // new values are no longer kept.
  for (int i = 0; i < 5000; ++i) first.push_back(shared.Fill(solid(i / 5000.0, 1 - i / 5000.0, 0.5)));
  for (int i = 0; i < 5000; ++i) {
    const auto again = shared.Fill(solid(i / 5000.0, 1 - i / 5000.0, 0.5));
    ASSERT_TRUE(again.SharesWith(first[i])) << i;
  }
}

// The page's shapes share the fills and strokes they have in common, and
// changing one shape's leaves the others as they were.
TEST(SharedPaints, PageShapesShareTheirPaints) {
  document::Document doc = document::NewDocument("t");
  document::Page& page = doc.AddPage(600, 800);
  ContentRecords rec;
  for (int i = 0; i < 6; ++i) {
    FilledRect r;
    // Rectangles take the even orders and paths the odd ones, so the 12 nodes alternate: node 2i
    // is a rectangle, node 2i + 1 a path.
    r.Order = 2 * i, r.X = 10 + 20 * i, r.Y = 10, r.W = r.H = 8;
    r.HasFill = true, r.FillR = i % 2 ? 0.5 : 0.25, r.Opacity = 1;
    rec.Rects.push_back(r);
    VectorPath vp;
    vp.Order = 2 * i + 1;
    vp.HasFill = true, vp.FillR = 0.25;
    vp.HasStroke = true, vp.StrokeWidth = 0.5, vp.StrokeCap = "butt", vp.StrokeJoin = "miter";
    const double x = 10 + 20 * i;
    vp.Commands = {{"M", {x, 300}}, {"L", {x + 9, 300}}, {"L", {x, 309}}, {"Z", {}}};
    rec.Paths.push_back(std::move(vp));
  }
  PDFImportReport report;
  PageNodeInputs in;
  in.pageNumber = 1, in.width = 600, in.height = 800;
  importPageNodes(in, rec, doc, report, page);
  const std::vector<document::Node>& nodes = *page.nodes;
  ASSERT_EQ(nodes.size(), 12u);
  const document::ShapeData& firstRect = *nodes[0].shape;
  const document::ShapeData& firstPath = *nodes[1].shape;
  for (size_t k = 0; k < nodes.size(); ++k) {
    const document::ShapeData& s = *nodes[k].shape;
    const bool path = k % 2 == 1;
    // Rectangle i is node 2i and has red 0.25 when i is even, so the quarter-red nodes are those
    // with k % 4 == 0, plus the paths. Node 2 is rectangle 1 with 0.5; node 4 is rectangle 2 with
    // 0.25 again.
    const bool quarter = path || k % 4 == 0;
    EXPECT_EQ(s.fill.SharesWith(firstRect.fill), quarter) << k;
    EXPECT_EQ(s.fill->color.r, quarter ? 0.25 : 0.5) << k;
    if (path) EXPECT_TRUE(s.stroke.SharesWith(firstPath.stroke)) << k;
  }

  // The JSON is taken before the edits, so a write that reached a block shared with the original
  // would show as a difference.
  const std::string before = *document::ToJSON(doc);
  document::Document copy = doc;
  (*copy.pages)[0].nodes->at(3).shape->stroke->width = 4;
  (*copy.pages)[0].nodes->at(2).shape->fill->color.r = 1;
  EXPECT_EQ(*document::ToJSON(doc), before);
  // Node 1 shared its stroke with node 3, which was set to 4 in this same copy. It must still read
  // 0.5, so the write gave node 3 a block of its own.
  EXPECT_EQ((*copy.pages)[0].nodes->at(1).shape->stroke->width, 0.5);
  EXPECT_EQ((*copy.pages)[0].nodes->at(0).shape->fill->color.r, 0.25);
}

}  // namespace
}  // namespace folivant::pdf
