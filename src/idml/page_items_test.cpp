/*
 * Feeds small hand-written XML fragments, and whole zip packages built in memory, to the page
 * item, spread and import functions, and compares the resulting nodes, bounds and warnings with
 * values worked out by hand. The helpers nest: point text goes into a path geometry, that into an
 * item, the item into a spread part, and the part into a package for the driver tests. Spread
 * tests run in the importer's own order, masters first and then the spreads whose pages apply
 * them, sharing one document, report and master map between the calls. Two box types occur
 * throughout: `idmlBounds` is top, left, bottom, right, while `document::Rect` is x, y, width,
 * height.
 */
#include "idml/page_items.h"
#include "idml/spreads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "base/fault.h"
#include "document/json.h"
#include "idml/importer.h"
#include "idml/page_items_p.h"
#include "idml/test_images_p.h"

namespace folivant::idml {
namespace {

using document::PathCommand;
using document::PathCommands;
using document::PathCommandView;

// Declares the `idPkg` prefix. It has to be pasted into the root element of a part, or the
// prefixed names in that part would be unbound for the XML parser.
const std::string kPkg = R"(xmlns:idPkg="http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging")";

// A spread part around `body`.
std::string spreadXML(const std::string& body) {
  // `body` goes in unescaped, so it has to be well-formed XML by itself. The Spread element's Self
  // is fixed as "s".
  return "<idPkg:Spread " + kPkg + "><Spread Self=\"s\">" + body + "</Spread></idPkg:Spread>";
}

// The item record of one element of a spread body.
idmlSpread decodeSpread(const std::string& body) {
  // A failed decode is recorded with EXPECT and the function still returns, with an empty spread
  // when there is nothing to hand back. That is why the table loops below assert the item count
  // before they index into the result.
  idmlSpreadRoot root;
  auto st = decodeXML(spreadXML(body), &root);
  EXPECT_TRUE(st.has_value()) << (st ? "" : st.error().Message());
  if (root.Spreads.empty()) return {};
  return root.Spreads.front();
}

// Builds one path from point elements in the given order. It is closed unless `open` is set, which
// matters to the callers: a closed path gains a segment from its last point back to its first.
std::string geometry(const std::vector<std::string>& points, bool open = false) {
  std::string pts;
  for (const std::string& p : points) pts += p;
  return std::string("<Properties><PathGeometry><GeometryPathType PathOpen=\"") + (open ? "true" : "false") +
         "\"><PathPointArray>" + pts + "</PathPointArray></GeometryPathType></PathGeometry></Properties>";
}
// An anchor is written "x y". A handle left empty is placed on the anchor itself, which is a
// retracted handle: `pt("10 0", "8 2")` has its left handle out at (8, 2) and its right one at
// (10, 0).
std::string pt(const std::string& a, const std::string& l = "", const std::string& r = "") {
  return "<PathPointType Anchor=\"" + a + "\" LeftDirection=\"" + (l.empty() ? a : l) + "\" RightDirection=\"" +
         (r.empty() ? a : r) + "\"/>";
}

// Keeps the command letters and drops the coordinates, so that a test can check the structure of a
// path apart from its numbers.
std::vector<std::string> ops(const PathCommands& cmds) {
  std::vector<std::string> out;
  for (const PathCommandView c : cmds) out.emplace_back(c.op);
  return out;
}

// Number lists in attributes are read by position. In bounds, a field that is missing or
// unreadable becomes 0 while the others keep their places, and fields after the fourth are
// ignored.
TEST(IdmlPageItems, BoundsAndTransforms) {
  EXPECT_EQ(parseBounds("1 2 3 4 5"), (idmlBounds{1, 2, 3, 4}));
  EXPECT_EQ(parseBounds(" 10\t20 "), (idmlBounds{10, 20, 0, 0}));
  EXPECT_EQ(parseBounds("x 2 1e3 -4"), (idmlBounds{0, 2, 1000, -4}));
  // An infinite field would make the document unwritable: it reads as 0.
  EXPECT_EQ(parseBounds("1e999 -1e999 NaN Inf"), (idmlBounds{0, 0, 0, 0}));
  using T = std::array<double, 6>;
  // A transform is stricter about length than bounds are. With fewer than six numbers the whole
  // attribute counts as the identity, so the 5 of "1 0 0 1 5" is not used as a translation. With
  // six or more, an unreadable field becomes 0 in its place and the surplus is dropped.
  EXPECT_EQ(parseTransform(""), (T{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(parseTransform("1 0 0 1 5"), (T{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(parseTransform("2 0 0 2 10 20 99"), (T{2, 0, 0, 2, 10, 20}));
  EXPECT_EQ(parseTransform("2 x 0 2 10 20"), (T{2, 0, 0, 2, 10, 20}));
}

// How an item's box in spread space is found: from GeometricBounds as written when present,
// otherwise from the outline after ItemTransform. Anchors (0, 0) and (30, 40) moved by (10, 20)
// span x 10 to 40 and y 20 to 60, which reads {20, 10, 60, 40}. With the 45 degree turn, (10, 10)
// lands on (0, 14.14), so the box has no width; turning the corners of the anchors' box would have
// made it about 14.14 wide.
TEST(IdmlPageItems, SpreadBounds) {
  struct Case {
    const char* what;
    std::string body;
    // Expected sides in the order top, left, bottom, right. For curves the box follows the curve
    // and not its handles: with both handles 56 away, the middle of the segment is at 2 x 3/8 x 56
    // = 42. In the open lens the segment on the positive side is missing, so bottom drops from 42
    // to 0.
    idmlBounds want;
  } cases[] = {
      {"GeometricBounds win over a transform", R"(<Rectangle GeometricBounds="1 2 3 4" ItemTransform="0 1 -1 0 50 60"/>)",
       {1, 2, 3, 4}},
      {"anchors through the transform",
       "<Rectangle ItemTransform=\"1 0 0 1 10 20\">" + geometry({pt("0 0"), pt("30 40")}) + "</Rectangle>",
       {20, 10, 60, 40}},
      {"rotated by 90 degrees: the box of the turned outline",
       "<Rectangle ItemTransform=\"0 1 -1 0 0 0\">" + geometry({pt("0 0"), pt("30 10")}) + "</Rectangle>",
       {0, -10, 30, 0}},
      {"rotated by 45 degrees: the outline, not the turned box of the anchors",
       "<Rectangle ItemTransform=\"0.7071067811865476 0.7071067811865476 -0.7071067811865476 0.7071067811865476 0 0\">" +
           geometry({pt("0 0"), pt("10 10")}) + "</Rectangle>",
       {0, 0, 14.142135623730951, 0}},
      // Two anchors on one line, each curve bulging 3/4 of its handles' 56.
      {"a lens whose anchors share a y", "<Polygon>" + geometry({pt("0 0", "0 56", "0 -56"), pt("120 0", "120 -56", "120 56")}) + "</Polygon>",
       {-42, 0, 42, 120}},
      {"the lens turned upright", "<Polygon ItemTransform=\"0 1 -1 0 0 0\">" +
           geometry({pt("0 0", "0 56", "0 -56"), pt("120 0", "120 -56", "120 56")}) + "</Polygon>",
       {0, -42, 120, 42}},
      {"an open path leaves out the closing curve",
       "<Polygon>" + geometry({pt("0 0", "0 56", "0 -56"), pt("120 0", "120 -56", "120 56")}, true) + "</Polygon>",
       {-42, 0, 0, 120}},
      {"a control point beyond the anchors widens x", "<Polygon>" + geometry({pt("0 0", "", "-20 10"), pt("0 40", "-20 30")}, true) + "</Polygon>",
       {0, -15, 40, 0}},
      {"anchors with one number are ignored",
       "<Rectangle>" + geometry({pt("5"), pt("1 2"), pt("3 x 4")}) + "</Rectangle>", {2, 1, 4, 3}},
      {"no anchor that qualifies", "<Rectangle>" + geometry({pt("5")}) + "</Rectangle>", {0, 0, 0, 0}},
      {"neither", "<Rectangle/>", {0, 0, 0, 0}},
      {"a side that overflows is no box", R"(<Rectangle GeometricBounds="0 -1e308 1 1e308"/>)", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    idmlSpread s = decodeSpread(c.body);
    // The table mixes rectangles and polygons, so the sum of both lists has to be one; the next
    // line then measures whichever list holds the item.
    ASSERT_EQ(s.Rectangles.size() + s.Polygons.size(), 1u) << c.what;
    idmlBounds got = s.Rectangles.empty() ? spreadBounds(s.Polygons[0]) : spreadBounds(s.Rectangles[0]);
    // Compared with a tolerance because the 45 degree sines and the curve extremes are not exact
    // in floating point.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-9) << c.what << " side " << i;
  }
}

// `composeTransform` takes the outer matrix first and the inner one second, and swapping them
// gives a different result unless one of them is the identity.
TEST(IdmlPageItems, ComposedTransforms) {
  // The six numbers {a, b, c, d, e, f} send (x, y) to (ax + cy + e, bx + dy + f). So `turn` sends
  // (x, y) to (-y, x), a quarter turn about the origin.
  const idmlMatrix translate{1, 0, 0, 1, 100, 50}, scale{2, 0, 0, 2, 10, 10}, turn{0, 1, -1, 0, 0, 0};
  EXPECT_EQ(composeTransform(kIdentityMatrix, scale), scale);
  EXPECT_EQ(composeTransform(scale, kIdentityMatrix), scale);
  // Inner first, then outer: (1, 0) scaled to (12, 10), then moved to (112, 60).
  EXPECT_EQ(composeTransform(translate, scale), (idmlMatrix{2, 0, 0, 2, 110, 60}));
  // The other way round the translation is scaled too.
  EXPECT_EQ(composeTransform(scale, translate), (idmlMatrix{2, 0, 0, 2, 210, 110}));
  // Turning then moving: (1, 0) -> (0, 1) -> (100, 51).
  EXPECT_EQ(composeTransform(translate, turn), (idmlMatrix{0, 1, -1, 0, 100, 50}));

  // A group's children are measured through every transform around them,
  // and the group's box is the union of theirs.
  idmlSpread s = decodeSpread(
      "<Group ItemTransform=\"1 0 0 1 100 50\">"
      "<Rectangle ItemTransform=\"2 0 0 2 10 10\">" + geometry({pt("0 0"), pt("10 20")}) + "</Rectangle>"
      "<Group ItemTransform=\"0 1 -1 0 0 0\"><Rectangle ItemTransform=\"1 0 0 1 5 0\">" +
      geometry({pt("0 0"), pt("30 10")}) + "</Rectangle></Group></Group>");
  ASSERT_EQ(s.Groups.size(), 1u);
  // The second argument is the transform around the item. The anchors (0, 0) and (10, 20) become
  // (10, 10) and (30, 50) through the rectangle's own matrix, then (110, 60) and (130, 100)
  // through `translate`, which gives top 60, left 110, bottom 100, right 130.
  EXPECT_EQ(spreadBounds(s.Groups[0].Rectangles[0], translate), (idmlBounds{60, 110, 100, 130}));
  ImportReport report;
  // No document is passed. The group holds only rectangles and another group, with no image whose
  // asset would have to be stored.
  document::Node g = groupFromIDML("l", nullptr, {}, report, s.Groups[0], ImportOptions{});
  const auto& kids = *g.group->children;
  ASSERT_EQ(kids.size(), 2u);
  // The same box as measured above, now as x, y, width and height.
  EXPECT_EQ(kids[0].bounds, (document::Rect{110, 60, 20, 40}));
  // Moved by (5, 0), turned ((x, y) to (-y, x)), then moved by (100, 50).
  EXPECT_EQ((*kids[1].group->children)[0].bounds, (document::Rect{90, 55, 10, 30}));
  // The inner group has a single child, so its union is that child's box.
  EXPECT_EQ(kids[1].bounds, (document::Rect{90, 55, 10, 30}));
  // The children span x 90 to 110 - 10 = 100 and 110 to 130, and y 55 to 85 and 60 to 100. The
  // union is therefore x 90 to 130 and y 55 to 100, that is 40 wide and 45 high.
  EXPECT_EQ(g.bounds, (document::Rect{90, 55, 40, 45}));
  // The nodes keep their own matrices.
  EXPECT_EQ(kids[0].transform.m(), scale);
}

// Turning anchors and handles into path commands. A closed path has as many segments as anchors,
// because the way back to the start is written out before the Z: three anchors give M, three
// segments and Z. An unreadable first point costs the whole subpath since there is nothing to
// start from; a later one is left out and its neighbours are joined.
TEST(IdmlPageItems, PolygonPaths) {
  struct Case {
    const char* what;
    std::string geometry;
    std::vector<std::string> ops;
    // `closed` is set when at least one subpath is closed, as the mixed case shows. `usable` needs
    // a segment beyond the M: a lone open anchor is not usable, while a lone closed one is,
    // through its closing segment.
    bool closed, usable;
  } cases[] = {
      {"closed triangle, retracted handles", geometry({pt("0 0"), pt("10 0"), pt("5 10")}),
       {"M", "L", "L", "L", "Z"}, true, true},
      {"open, two anchors", geometry({pt("0 0"), pt("10 0")}, true), {"M", "L"}, false, true},
      {"open, one anchor", geometry({pt("0 0")}, true), {"M"}, false, false},
      {"closed, one anchor", geometry({pt("0 0")}), {"M", "L", "Z"}, true, true},
      {"left handle out makes the segment into it cubic", geometry({pt("0 0"), pt("10 0", "8 2")}, true),
       {"M", "C"}, false, true},
      {"right handle out makes the segment out of it cubic", geometry({pt("0 0", "", "1 1"), pt("10 0")}, true),
       {"M", "C"}, false, true},
      {"first point invalid drops the subpath", geometry({pt("7"), pt("0 0"), pt("10 0")}, true), {}, false, false},
      {"an invalid middle point is left out", geometry({pt("0 0"), pt("x"), pt("10 0")}, true), {"M", "L"}, false,
       true},
      {"PathOpen compared without case", "<Properties><PathGeometry><GeometryPathType PathOpen=\"TRUE\"><PathPointArray>" +
                                             pt("0 0") + pt("1 1") + "</PathPointArray></GeometryPathType></PathGeometry></Properties>",
       {"M", "L"}, false, true},
      {"one open and one closed path",
       "<Properties><PathGeometry><GeometryPathType PathOpen=\"true\"><PathPointArray>" + pt("0 0") + pt("1 1") +
           "</PathPointArray></GeometryPathType><GeometryPathType PathOpen=\"false\"><PathPointArray>" + pt("5 5") +
           pt("6 5") + pt("6 6") + "</PathPointArray></GeometryPathType></PathGeometry></Properties>",
       {"M", "L", "M", "L", "L", "L", "Z"}, true, true},
  };
  for (const Case& c : cases) {
    // The geometry text already contains the surrounding Properties element, so it can go straight
    // into the polygon.
    idmlSpread s = decodeSpread("<Polygon Self=\"p\">" + c.geometry + "</Polygon>");
    ASSERT_EQ(s.Polygons.size(), 1u) << c.what;
    polygonPath p = polygonPathFromIDML(s.Polygons[0]);
    EXPECT_EQ(ops(p.commands), c.ops) << c.what;
    EXPECT_EQ(p.closed, c.closed) << c.what;
    EXPECT_EQ(p.usable, c.usable) << c.what;
  }
  // Points are relative to the smallest anchor; handles may lie beyond it.
  idmlSpread s = decodeSpread("<Polygon>" + geometry({pt("10 20", "5 20", "10 20"), pt("30 40")}, true) + "</Polygon>");
  // The smallest anchor (10, 20) becomes the origin, so (30, 40) turns into (20, 20). The left
  // handle at (5, 20) shapes the segment coming into the first point, and an open path has no such
  // segment; it therefore neither appears in a command nor shifts the origin.
  polygonPath p = polygonPathFromIDML(s.Polygons[0]);
  ASSERT_EQ(p.commands.size(), 2u);
  EXPECT_EQ(p.commands[0].Owned(), (PathCommand{"M", {0, 0}}));
  EXPECT_EQ(p.commands[1].Owned(), (PathCommand{"L", {20, 20}}));
  // The closing segment is cubic when the last point's right handle is out.
  s = decodeSpread("<Polygon>" + geometry({pt("0 0"), pt("10 0", "", "12 3")}) + "</Polygon>");
  p = polygonPathFromIDML(s.Polygons[0]);
  // M, one line, the closing curve and Z. The curve at index 2 takes the last point's right handle
  // (12, 3) as its first control point, then the first point's left handle and its anchor, both
  // (0, 0).
  ASSERT_EQ(p.commands.size(), 4u);
  EXPECT_EQ(p.commands[2].Owned(), (PathCommand{"C", {12, 3, 0, 0, 0, 0}}));
}

// Opacity is a percentage that becomes a fraction. Values outside 0 to 100 make the item opaque,
// so -1 gives 1 and not 0, and a missing attribute gives 1 as well, but an attribute that is
// present and empty reads as 0. Blend modes are matched without regard to case, and ColorDodge
// falls back to normal.
TEST(IdmlPageItems, Appearance) {
  struct Case {
    std::string blending;  // BlendingSetting attributes; "-" for no TransparencySetting
    double opacity;
    const char* mode;
  } cases[] = {
      {R"(Opacity="50")", 0.5, "normal"},  {R"(Opacity="0")", 0, "normal"},
      {R"(Opacity="150")", 1, "normal"},   {R"(Opacity="-1")", 1, "normal"},
      {R"(Opacity="")", 0, "normal"},      {R"(BlendMode="Multiply")", 1, "multiply"},
      {R"(BlendMode="ColorDodge")", 1, "normal"}, {R"(BlendMode="SCREEN")", 1, "screen"},
  };
  for (const Case& c : cases) {
    idmlSpread s = decodeSpread(R"(<Rectangle GeometricBounds="0 0 1 1"><Properties><TransparencySetting><BlendingSetting )" +
                                c.blending + "/></TransparencySetting></Properties></Rectangle>");
    ImportReport report;
    // The item goes through the full shape builder and not just the blending code, so the test
    // also covers that the values reach the node.
    document::Node n = rectShapeFromIDML("l", report, s.Rectangles[0]);
    EXPECT_EQ(n.opacity, c.opacity) << c.blending;
    EXPECT_EQ(n.blend_mode, c.mode) << c.blending;
  }
  // A negative weight is replaced by a width of 1, and the other stroke properties come out at
  // their defaults.
  document::Stroke st = parseStroke("Color/Black", -3);
  EXPECT_EQ(st.width, 1);
  EXPECT_EQ(st.cap, "butt");
  EXPECT_EQ(st.join, "miter");
  EXPECT_EQ(st.miter_limit, 4);
  // The None swatch is no paint, for fills and strokes alike.
  idmlSpread s = decodeSpread(R"(<Rectangle GeometricBounds="0 0 1 1" FillColor="Swatch/None" StrokeColor="Swatch/None"/><Rectangle GeometricBounds="0 0 1 1" FillColor="None"/>)");
  ImportReport report;
  // Both spellings count as no paint: "Swatch/None" on the first rectangle and the bare "None" on
  // the second.
  EXPECT_FALSE(rectShapeFromIDML("l", report, s.Rectangles[0]).shape->fill.has_value());
  EXPECT_FALSE(rectShapeFromIDML("l", report, s.Rectangles[0]).shape->stroke.has_value());
  EXPECT_FALSE(rectShapeFromIDML("l", report, s.Rectangles[1]).shape->fill.has_value());
}

// A line's path is relative to the top-left corner of its bounds, while the bounds are in spread
// space. Moving the line by (10, 20) therefore shifts the bounds and leaves the path at (0, 100)
// to (100, 0).
TEST(IdmlPageItems, GraphicLines) {
  struct Case {
    const char* what;
    std::string body;
    // When GeometricBounds is present the anchors are taken as already being in the same space. If
    // they were mapped there as well, the second case's move would be applied to the path and the
    // start would come out at (10, 120). Without anchors the line runs from the box's top-left to
    // its bottom-right, here (0, 0) to (150, 0) for a box without height.
    document::Rect bounds;
    std::vector<double> from, to;
  } cases[] = {
      {"rising line from its anchors", "<GraphicLine>" + geometry({pt("0 100"), pt("100 0")}, true) + "</GraphicLine>",
       {0, 0, 100, 100}, {0, 100}, {100, 0}},
      {"anchors mapped through the transform when the bounds come from them",
       "<GraphicLine ItemTransform=\"1 0 0 1 10 20\">" + geometry({pt("0 100"), pt("100 0")}, true) + "</GraphicLine>",
       {10, 20, 100, 100}, {0, 100}, {100, 0}},
      {"with GeometricBounds the anchors are not mapped",
       "<GraphicLine GeometricBounds=\"0 0 100 100\" ItemTransform=\"1 0 0 1 10 20\">" +
           geometry({pt("0 100"), pt("100 0")}, true) + "</GraphicLine>",
       {0, 0, 100, 100}, {0, 100}, {100, 0}},
      {"no geometry: the diagonal", R"(<GraphicLine GeometricBounds="100 50 100 200"/>)", {50, 100, 150, 0}, {0, 0},
       {150, 0}},
  };
  for (const Case& c : cases) {
    idmlSpread s = decodeSpread(c.body);
    ImportReport report;
    document::Node n = graphicLineFromIDML("l", report, s.GraphicLines[0]);
    EXPECT_EQ(n.bounds, c.bounds) << c.what;
    // Both the line and its command list are optional, so they are checked before the next line
    // dereferences them.
    ASSERT_TRUE(n.line && n.line->path.commands) << c.what;
    EXPECT_EQ(*n.line->path.commands, (PathCommands{{"M", c.from}, {"L", c.to}})) << c.what;
    // None of these elements names a stroke colour, and the builder does not invent a stroke.
    EXPECT_FALSE(n.line->stroke.has_value()) << c.what;
  }
}

// The page with the largest overlap wins, and on a tie the one listed first. The result is the
// number stored in the region (3 or 4 here), not its index in the list, and -1 when nothing
// overlaps.
TEST(IdmlPageItems, FindPageForObject) {
  // Two letter pages side by side in spread space.
  std::vector<pageRegion> regions{{3, {0, 0, 792, 612}}, {4, {0, 612, 792, 1224}}};
  struct Case {
    const char* what;
    // Boxes with an area are compared by shared area, so touching an edge counts for nothing. A
    // box without height or width would share no area with anything, so it is compared by shared
    // length, and there lying on an edge does count. The rule from x 500 to 800 has 112 on the
    // first page and 188 on the second. A point has neither area nor length.
    idmlBounds box;
    int64_t want;
  } cases[] = {
      {"inside the first", {10, 10, 20, 20}, 3},
      {"larger share on the second", {100, 572, 200, 672}, 4},
      {"equal shares: the first", {100, 562, 200, 662}, 3},
      {"touching an edge only", {792, 10, 800, 20}, -1},
      {"outside", {900, 0, 950, 50}, -1},
      {"a horizontal rule inside", {100, 50, 100, 200}, 3},
      {"a horizontal rule on the top edge", {0, 50, 0, 200}, 3},
      {"a horizontal rule on the bottom edge", {792, 50, 792, 200}, 3},
      {"a horizontal rule below the page", {793, 50, 793, 200}, -1},
      {"a horizontal rule across both: longer part", {100, 500, 100, 800}, 4},
      {"a vertical rule on the shared edge: first", {100, 612, 200, 612}, 3},
      {"a vertical rule that only touches a corner", {792, 10, 800, 10}, -1},
      {"a point overlaps nothing", {10, 10, 10, 10}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(findPageForObject(regions, c.box), c.want) << c.what;
}

TEST(IdmlPageItems, TranslateMovesBoundsAndFramesOnly) {
  idmlSpread s = decodeSpread(
      R"(<Group GeometricBounds="10 10 50 50" ItemTransform="1 0 0 1 7 8"><TextFrame Self="t" GeometricBounds="10 10 20 20"/>)"
      R"(<Rectangle GeometricBounds="10 10 20 20"><Image Self="i"/></Rectangle><Oval GeometricBounds="10 10 30 30"/></Group>)");
  ImportReport report;
  document::Node g = groupFromIDML("l", nullptr, {}, report, s.Groups[0], ImportOptions{});
  // The shift goes through the whole group: the group's box, the children's boxes, and the
  // geometry that text and image frames hold besides their bounds.
  translateNode(g, -5, -10);
  // The group's box is its children's union, not its own bounds.
  EXPECT_EQ(g.bounds, (document::Rect{5, 0, 20, 20}));
  // The matrix keeps its 7 and 8. GeometricBounds were given, so these numbers did not enter the
  // boxes either.
  EXPECT_EQ(g.transform.m(), (std::array<double, 6>{1, 0, 0, 1, 7, 8}));
  const auto& kids = *g.group->children;
  // Children keep the order in which they were written.
  ASSERT_EQ(kids.size(), 3u);
  // A frame's geometry is a field of its own, separate from the node's bounds, and would stay
  // behind at (10, 10) if only the bounds were moved.
  EXPECT_EQ(kids[0].text_frame->geometry, (document::Rect{5, 0, 10, 10}));
  EXPECT_EQ(kids[1].image_frame->geometry, (document::Rect{5, 0, 10, 10}));
  // The oval is 20 x 20. Its path starts at (20, 10), the middle of the right side, both before
  // and after the move, because path points are relative to the bounds.
  EXPECT_EQ(kids[2].bounds, (document::Rect{5, 0, 20, 20}));
  EXPECT_EQ((*kids[2].shape->path.commands)[0].Owned(), (PathCommand{"M", {20, 10}}));
  // An image without Link: empty AssetRef and no warning; the one warning is
  // the frame's, which names no story.
  EXPECT_EQ(kids[1].image_frame->asset_ref, "");
  EXPECT_EQ(report.Warnings, (std::vector<std::string>{"story  not found for text frame t"}));
}

// One document, report and master map are carried through the whole test, so the later counts
// include whatever the earlier imports added.
TEST(IdmlPageItems, MasterSpreadsAndPages) {
  document::Document doc = document::NewDocument("t");
  ImportReport report;
  masterMap masters;
  layerMap layers{{"la", "A"}};
  ImportOptions options;
  // Self is "m" in each part built here, which is the key in the master map; that is how the
  // second import comes to replace the first.
  auto master = [&](const std::string& body) {
    return "<idPkg:MasterSpread " + kPkg + "><MasterSpread Self=\"m\">" + body + "</MasterSpread></idPkg:MasterSpread>";
  };
  importMasterSpread(doc, master(R"(<Rectangle Name="old" GeometricBounds="0 0 5 5"/>)"), layers, "D", {}, masters,
                     options, report);
  // A later master spread with the same Self replaces the earlier.
  importMasterSpread(doc, master(R"(<Oval Name="new" ItemLayer="la" GeometricBounds="0 0 5 5"/><Polygon Self="np"/>)"),
                     layers, "D", {}, masters, options, report);
  // Without pages the master spread is one A4 page at the origin.
  ASSERT_EQ(masters["m"].size(), 1u);
  // The polygon has no path at all and adds no node, so the oval is alone on the master page.
  ASSERT_EQ(masters["m"][0].nodes.size(), 1u);
  EXPECT_EQ(masters["m"][0].nodes[0].name, "new");
  // In the master map the item still has the layer it was mapped to, "A" for "la". It is replaced
  // when the item is placed on a page, as checked further down.
  EXPECT_EQ(masters["m"][0].nodes[0].layer_id, "A");
  EXPECT_EQ(report.Flattened.size(), 0u);
  // The first seven characters are "<idPkg:", so the root opens as SpreadMasterSpread and closes
  // as idPkg:MasterSpread. The mismatch is a parse error that becomes a warning, and the entry "m"
  // from before stays usable for the pages below.
  importMasterSpread(doc, master("").replace(0, 7, "<Spread"), layers, "D", {}, masters, options, report);
  ASSERT_EQ(report.Warnings.size(), 1u);
  EXPECT_TRUE(report.Warnings[0].starts_with("failed to parse master spread XML: ")) << report.Warnings[0];

  // Drops whatever pages the new document has, so that the page counts below are those of the
  // import.
  doc.pages.reset();
  const std::string twoPages =
      spreadXML(R"(<Page Self="$ID/p 1" GeometricBounds="0 0 100 100" AppliedMaster="m"><MarginPreference Top="3"/></Page>)"
                R"(<Page Self="p2" AppliedMaster="m"/>)"
                R"(<Rectangle Name="a" GeometricBounds="10 10 20 20"/>)");
  // A page without GeometricBounds and no page size to give it: nothing is
  // added and the failure names the page.
  spreadSupport none;
  none.pageSize = [] { return std::optional<std::array<double, 2>>(); };
  importSpread(doc, twoPages, layers, "D", "M", {}, masters, options, report, nullptr, &none);
  EXPECT_FALSE(doc.pages && !doc.pages->empty());
  EXPECT_EQ(none.failure, "page $ID/p 1 has no GeometricBounds and the document preferences give no page size");
  spreadSupport sized;
  // The size is given as width, height. It is asked for through a callback, and used here for the
  // page that has no bounds of its own.
  sized.pageSize = [] { return std::optional<std::array<double, 2>>({200, 300}); };
  importSpread(doc, twoPages, layers, "D", "M", {}, masters, options, report, nullptr, &sized);
  EXPECT_EQ(sized.failure, "");
  ASSERT_TRUE(doc.pages);
  ASSERT_EQ(doc.pages->size(), 2u);
  const document::Page& p1 = (*doc.pages)[0];
  // A page's id is derived from its Self: the "$ID/" prefix is removed and the space becomes an
  // underscore.
  EXPECT_EQ(p1.id, "p_1");
  // Top is the first of the four margins; the sides that the element does not name are 0.
  EXPECT_EQ(p1.margins, (document::Margins{3, 0, 0, 0}));
  // The master's item comes first, so it is drawn behind the page's own content.
  ASSERT_EQ(p1.nodes->size(), 2u);
  // The node had layer "A" in the master map. On the page it is moved to the layer passed in for
  // master items, "M".
  EXPECT_EQ((*p1.nodes)[0].layer_id, "M");
  EXPECT_EQ((*p1.nodes)[0].Extras().provenance, "master spread: m");
  EXPECT_EQ((*p1.nodes)[1].name, "a");
  // A page without GeometricBounds takes the document's page size; it is the
  // right page of the spread (the spine in the middle), so the rectangle
  // overlaps both pages alike: the first wins, and the second shows it too,
  // as a copy in its own coordinates.
  const document::Page& p2 = (*doc.pages)[1];
  EXPECT_EQ(p2.width, 200);
  EXPECT_EQ(p2.height, 300);
  EXPECT_EQ(p2.order, 1);
  ASSERT_EQ(p2.nodes->size(), 2u);
  EXPECT_EQ((*p2.nodes)[1].name, "a");
  EXPECT_EQ((*p2.nodes)[1].Extras().provenance, "crosses onto this page from page p_1");
  // The copy needs an id of its own, or two nodes of the document would share one.
  EXPECT_NE((*p2.nodes)[1].id, (*p1.nodes)[1].id);
  EXPECT_EQ(report.PagesImported, 2);
  // The count is two although the two pages hold four nodes between them.
  EXPECT_EQ(report.ObjectsCreated, 2);
}

// Letter pages as a layout program writes them: the same GeometricBounds,
// placed in the spread by their own transforms around the spine at x 0.
const std::string kLeftPage = R"(GeometricBounds="0 0 792 612" ItemTransform="1 0 0 1 -612 -396")";
// Half of 792 is 396, so both pages reach from y -396 to 396 and spread y 0 is at mid-height. This
// page starts at the spine and covers x 0 to 612; the left one covers x -612 to 0.
const std::string kRightPage = R"(GeometricBounds="0 0 792 612" ItemTransform="1 0 0 1 0 -396")";

// The text begins inside a start tag and ends that tag with ">", so a caller writes "<Rectangle"
// and its other attributes before it and the end tag after it. The outline is w by h with its
// top-left corner at the origin, so the transform alone says where the item lies.
std::string box(const std::string& transform, double w, double h) {
  return " ItemTransform=\"" + transform + "\">" +
         geometry({pt("0 0"), pt("0 " + std::to_string(h)), pt(std::to_string(w) + " " + std::to_string(h)),
                   pt(std::to_string(w) + " 0")});
}

TEST(IdmlPageItems, PagesPlacedByTheirTransforms) {
  // A page's region is its bounds after its transform: left 0 - 612 = -612 and top 0 - 396 = -396.
  // An empty transform leaves the bounds as they are.
  EXPECT_EQ(pageRegionBounds("0 0 792 612", "1 0 0 1 -612 -396"), (idmlBounds{-396, -612, 396, 0}));
  EXPECT_EQ(pageRegionBounds("0 0 792 612", ""), (idmlBounds{0, 0, 792, 612}));
  // The page covers x 20 to 220 and y 10 to 110. The quarter turn sends (x, y) to (-y, x), so it
  // then covers x -110 to -10 and y 20 to 220.
  EXPECT_EQ(pageRegionBounds("10 20 110 220", "0 1 -1 0 0 0"), (idmlBounds{20, -110, 220, -10}));

  document::Document doc = document::NewDocument("t");
  doc.pages.reset();
  ImportReport report;
  importSpread(doc,
               spreadXML("<Page Self=\"l\" " + kLeftPage + "/><Page Self=\"r\" " + kRightPage + "/>" +
                         "<Rectangle Name=\"OnRight\"" + box("1 0 0 1 100 -300", 50, 20) + "</Rectangle>" +
                         "<Rectangle Name=\"OnLeft\"" + box("1 0 0 1 -500 200", 40, 10) + "</Rectangle>" +
                         "<Rectangle Name=\"Pasteboard\"" + box("1 0 0 1 700 0", 40, 10) + "</Rectangle>" +
                         "<Group Name=\"G\" ItemTransform=\"1 0 0 1 -10 -396\"><Rectangle" +
                         box("1 0 0 1 20 10", 30, 30) + "</Rectangle></Group>"),
               {}, "D", "M", {}, {}, ImportOptions{}, report);
  // Pages keep the order in which the spread lists them, here the left one first.
  ASSERT_EQ(doc.pages->size(), 2u);
  const auto& left = *(*doc.pages)[0].nodes;
  const auto& right = *(*doc.pages)[1].nodes;
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "OnLeft");
  // Spread coordinates become page coordinates by subtracting the page's corner: -500 + 612 = 112
  // and 200 + 396 = 596.
  EXPECT_EQ(left[0].bounds, (document::Rect{112, 596, 40, 10}));
  ASSERT_EQ(right.size(), 2u);
  EXPECT_EQ(right[0].name, "OnRight");
  // On the right page the x stays at 100, and y is -300 + 396 = 96.
  EXPECT_EQ(right[0].bounds, (document::Rect{100, 96, 50, 20}));
  // The group lies mostly on the right page: it and its child in that
  // page's coordinates.
  EXPECT_EQ(right[1].name, "G");
  // The group's origin, x -10, is on the left page, but the page is chosen by its box. The child
  // starts at (-10 + 20, -396 + 10) = (10, -386) in the spread, which is (10, 10) on the right
  // page.
  EXPECT_EQ(right[1].bounds, (document::Rect{10, 10, 30, 30}));
  EXPECT_EQ((*right[1].group->children)[0].bounds, (document::Rect{10, 10, 30, 30}));
  EXPECT_EQ(report.Warnings, (std::vector<std::string>{"item \"Pasteboard\" is outside all pages and was skipped"}));
  // The item at x 700 lies beyond the right page's edge at 612; it is reported and not counted.
  // The group counts once, without its child.
  EXPECT_EQ(report.ObjectsCreated, 3);
}

// A document page takes the items of the master page on its own side of the spine, not of the one
// at the same position in the list.
TEST(IdmlPageItems, TwoPageMasterOnFacingPages) {
  document::Document doc = document::NewDocument("t");
  doc.pages.reset();
  ImportReport report;
  masterMap masters;
  importMasterSpread(doc,
                     "<idPkg:MasterSpread " + kPkg + "><MasterSpread Self=\"uA\">" +
                         "<Page Self=\"ml\" " + kLeftPage + "/><Page Self=\"mr\" " + kRightPage + "/>" +
                         "<Rectangle Name=\"LeftFolio\"" + box("1 0 0 1 -580 350", 30, 12) + "</Rectangle>" +
                         "<Rectangle Name=\"RightFolio\"" + box("1 0 0 1 550 350", 30, 12) + "</Rectangle>" +
                         "<Rectangle Name=\"Off\"" + box("1 0 0 1 900 0", 30, 12) + "</Rectangle>" +
                         "</MasterSpread></idPkg:MasterSpread>",
                     {}, "D", {}, masters, ImportOptions{}, report);
  // The map holds an entry for each page of the master spread, in order, with that page's items in
  // its own coordinates.
  ASSERT_EQ(masters["uA"].size(), 2u);
  EXPECT_EQ(report.Warnings, (std::vector<std::string>{"master item \"Off\" is outside all master pages and was skipped"}));
  // A single right page, then a facing spread.
  importSpread(doc, spreadXML("<Page Self=\"p1\" AppliedMaster=\"uA\" " + kRightPage + "/>"), {}, "D", "M", {},
               masters, ImportOptions{}, report);
  // Both pages of this spread apply the same master, so its two pages are shared out between them
  // by side.
  importSpread(doc,
               spreadXML("<Page Self=\"p2\" AppliedMaster=\"uA\" " + kLeftPage + "/><Page Self=\"p3\" AppliedMaster=\"uA\" " +
                         kRightPage + "/>"),
               {}, "D", "M", {}, masters, ImportOptions{}, report);
  ASSERT_EQ(doc.pages->size(), 3u);
  // The first page is the first and only one of its spread, yet it gets RightFolio because it lies
  // right of the spine. LeftFolio is at -580 + 612 = 32 across, and both are at 350 + 396 = 746
  // down.
  struct Want {
    const char* name;
    document::Rect bounds;
  } want[] = {{"RightFolio", {550, 746, 30, 12}}, {"LeftFolio", {32, 746, 30, 12}}, {"RightFolio", {550, 746, 30, 12}}};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& nodes = *(*doc.pages)[i].nodes;
    ASSERT_EQ(nodes.size(), 1u) << i;
    EXPECT_EQ(nodes[0].name, want[i].name) << i;
    // The bounds are compared per page, which shows that placing the master on the first page did
    // not shift the stored items used again for the third.
    EXPECT_EQ(nodes[0].bounds, want[i].bounds) << i;
    EXPECT_EQ(nodes[0].layer_id, "M");
    EXPECT_EQ(nodes[0].Extras().provenance, "master spread: uA");
  }
}

// Corners shaped as the options say; the points listed for a 100 x 50
// rectangle with corners of 10 (20 asked of a side 50 long is cut to 25).
TEST(IdmlPageItems, CornerPaths) {
  // The corners run clockwise from the top left, and the list of corner options follows the same
  // order.
  const std::vector<std::array<double, 2>> rect = {{{0, 0}}, {{100, 0}}, {{100, 50}}, {{0, 50}}};
  auto all = [](const char* option, double size) {
    return std::vector<std::pair<std::string, double>>(4, {option, size});
  };
  // The path starts just after the top-left corner and ends with that corner. With corners of 10
  // it starts at (10, 0), runs along the top to (90, 0), and comes back to (10, 0) before the Z. A
  // corner adds one command for a curve or bevel and two for an inset, after the line that leads
  // to it.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, double>> corners;
    std::vector<std::string> ops;
    // A corner of 40 is cut to 25, half of the shorter side 50, so the top line ends at 100 - 25 =
    // 75 and the path at 25. A plain corner ignores its size and the line goes right into it,
    // hence (100, 0).
    std::vector<double> first, last;  // the second command's point and the end of the last one before Z
  } cases[] = {
      {"rounded", all("RoundedCorner", 10), {"M", "L", "C", "L", "C", "L", "C", "L", "C", "Z"}, {90, 0}, {10, 0}},
      {"bevelled", all("BevelCorner", 10), {"M", "L", "L", "L", "L", "L", "L", "L", "L", "Z"}, {90, 0}, {10, 0}},
      {"inset", all("InsetCorner", 10), {"M", "L", "L", "L", "L", "L", "L", "L", "L", "L", "L", "L", "L", "Z"},
       {90, 0}, {10, 0}},
      {"size cut to half the shorter side", all("BevelCorner", 40), {"M", "L", "L", "L", "L", "L", "L", "L", "L", "Z"},
       {75, 0}, {25, 0}},
      {"one corner, the others plain",
       {{"RoundedCorner", 10}, {"None", 10}, {"None", 10}, {"None", 10}},
       {"M", "L", "L", "L", "L", "C", "Z"},
       {100, 0},
       {10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    document::Path path = cornerPath(rect, c.corners);
    EXPECT_TRUE(path.closed);
    ASSERT_TRUE(path.commands);
    EXPECT_EQ(ops(*path.commands), c.ops);
    const std::vector<double> second = (*path.commands)[1].Owned().pts;
    // The last command is Z and has no points, so the one before it is taken.
    const std::vector<double> last = (*path.commands)[path.commands->size() - 2].Owned().pts;
    EXPECT_EQ(second, c.first);
    ASSERT_GE(last.size(), 2u);
    // A curve has six numbers and a line two; in both the last pair is the end point.
    EXPECT_EQ(std::vector<double>(last.end() - 2, last.end()), c.last);
  }
  // An inverse rounded corner bulges in: its handles lie inside the rectangle.
  document::Path inv = cornerPath(rect, all("InverseRoundedCorner", 10));
  // Index 0 is the M and index 1 the line along the top. For an ordinary rounded corner from (90,
  // 0) to (100, 10), the first handle would lie on y 0 and the second on x 100; here both have to
  // be off those sides, towards the inside.
  const std::vector<double> curve = (*inv.commands)[2].Owned().pts;  // the top-right corner
  ASSERT_EQ(curve.size(), 6u);
  EXPECT_GT(curve[1], 0);
  EXPECT_LT(curve[2], 100);
}

// A master page applying another master shows that master's items first;
// masters applying each other stop at the first repeat. Items of a hidden
// layer keep it on the pages.
TEST(IdmlPageItems, MastersBasedOnMasters) {
  document::Document doc = document::NewDocument("t");
  doc.pages.reset();
  ImportReport report;
  masterMap masters;
  // The applied master is named on the page inside the master spread, the same way as on a
  // document page.
  auto masterPart = [](const std::string& self, const std::string& applies, const std::string& item) {
    return "<idPkg:MasterSpread " + kPkg + "><MasterSpread Self=\"" + self + "\"><Page Self=\"" + self +
           "p\" GeometricBounds=\"0 0 100 100\" AppliedMaster=\"" + applies + "\"/>" + item +
           "</MasterSpread></idPkg:MasterSpread>";
  };
  layerMap layers{{"hid", "H"}};
  // A names B before B has been imported, so the reference can be followed only later, when a page
  // applies A.
  importMasterSpread(doc, masterPart("A", "B", R"(<Rectangle Name="a" GeometricBounds="1 1 5 5"/>)"), layers, "D", {},
                     masters, ImportOptions{}, report);
  importMasterSpread(doc, masterPart("B", "A", R"(<Rectangle Name="b" ItemLayer="hid" GeometricBounds="1 1 5 5"/>)"),
                     layers, "D", {}, masters, ImportOptions{}, report);
  spreadSupport support;
  // Marks the layer that "hid" maps to as one that master items keep, in place of being moved to
  // the master layer.
  support.quietLayers["H"] = true;
  importSpread(doc, spreadXML(R"(<Page Self="p" GeometricBounds="0 0 100 100" AppliedMaster="A"/>)"), layers, "D",
               "M", {}, masters, ImportOptions{}, report, nullptr, &support);
  const auto& nodes = *(*doc.pages)[0].nodes;
  // Two nodes mean that each master contributed once: from A to B, and B's reference back to A
  // ended the chain.
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].name, "b");
  EXPECT_EQ(nodes[0].Extras().provenance, "master spread: B");
  EXPECT_EQ(nodes[0].layer_id, "H");
  EXPECT_EQ(nodes[1].name, "a");
  EXPECT_EQ(nodes[1].Extras().provenance, "master spread: A");
  // This item names no layer, so it gets the master layer "M" as usual, and not the default "D" it
  // was imported with.
  EXPECT_EQ(nodes[1].layer_id, "M");
  // The page has no Name attribute, and the name recorded for it is its number, "1".
  EXPECT_EQ(support.pageNames, (std::vector<std::pair<std::string, std::string>>{{"p", "1"}}));
}

// Input at or beyond the limits must either import or fail with a warning, and what was imported
// must still serialise.
TEST(IdmlPageItems, HostileSpreadsStayWritable) {
  // n groups around a single rectangle, so that the depth is the number of groups.
  auto nested = [](int n) {
    std::string open, close;
    for (int i = 0; i < n; ++i) {
      open += R"(<Group GeometricBounds="0 0 10 10">)";
      close += "</Group>";
    }
    return open + R"(<Rectangle GeometricBounds="1 1 2 2"/>)" + close;
  };
  const std::string page = R"(<Page Self="p" GeometricBounds="0 0 100 100"/>)";
  // Groups as deep as allowed import; one level more fails the part whole
  // (each level costs stack while decoding, building and writing).
  for (int depth : {kMaxGroupDepth, kMaxGroupDepth + 1}) {
    // A fresh document for each depth, so that the page check for the failing part does not see
    // the page of the one that imported.
    document::Document doc = document::NewDocument("t");
    ImportReport report;
    importSpread(doc, spreadXML(page + nested(depth)), {}, "D", "M", {}, {}, ImportOptions{}, report);
    if (depth == kMaxGroupDepth) {
      // The whole nest counts as one object, since only its outermost group is placed on the page.
      EXPECT_EQ(report.ObjectsCreated, 1);
      EXPECT_TRUE(document::ToJSON(doc).has_value());
    } else {
      ASSERT_EQ(report.Warnings.size(), 1u);
      // The number in the message is `kMaxGroupDepth` written out, so raising that limit means
      // changing this text too.
      EXPECT_EQ(report.Warnings[0], "failed to parse spread XML: idml: groups nested deeper than 256");
      // The page is valid by itself, but a part that fails to parse adds nothing at all.
      EXPECT_FALSE(doc.pages.has_value() && !doc.pages->empty());
    }
  }
  // Extreme numbers never put an infinity into the document.
  document::Document doc = document::NewDocument("t");
  ImportReport report;
  ImportOptions options;
  // Lets the polygon reach the flattening code as well, in case its path turns out not to be
  // usable.
  options.FlattenUnsupported = true;
  importSpread(doc,
               spreadXML(R"(<Page Self="p" GeometricBounds="-1e308 -1e308 1e308 1e308"/>)"
                         R"(<Page Self="q" GeometricBounds="0 0 100 100"/>)"
                         R"(<GraphicLine GeometricBounds="-1e308 -1e308 1e308 1e308"/>)"
                         R"(<Group GeometricBounds="1 1 5 5"><Rectangle GeometricBounds="-1.7e308 -1.7e308 0 0"/></Group>)"
                         "<Polygon>" + geometry({pt("-1e308 -1e308"), pt("1e308 1e308"), pt("0 1e308")}) + "</Polygon>"
                         R"(<Oval ItemTransform="1e300 0 0 1e300 0 0">)" + geometry({pt("-1e10 0"), pt("1e10 5")}) + "</Oval>"),
               {}, "D", "M", {}, {}, options, report);
  // Serialising is the check: each coordinate above is finite, but the results need not be. A page
  // from -1e308 to 1e308 would be 2e308 wide, beyond the largest double at about 1.8e308, and the
  // oval's 1e10 times 1e300 overflows too.
  auto json = document::ToJSON(doc);
  EXPECT_TRUE(json.has_value()) << (json ? "" : json.error().Message());
}

// Three items are written and three nodes come out, but not one for one: the hidden oval gives
// none, the rectangle gives one group, and the line gives two nodes.
TEST(IdmlPageItems, PastedHiddenAndPathTextInAGroup) {
  idmlSpread s = decodeSpread(
      R"(<Group Self="g"><Oval Self="hid" Name="Gone" Visible="false" GeometricBounds="0 0 5 5"/>)"
      R"(<Rectangle Self="frame" GeometricBounds="10 10 30 40" FillColor="Swatch/None">)"
      R"(<Polygon Self="inside" ItemTransform="1 0 0 1 5 5">)" + geometry({pt("0 0"), pt("100 0"), pt("0 100")}) +
      R"(</Polygon></Rectangle>)"
      R"(<GraphicLine Self="curve" GeometricBounds="50 0 60 80"><TextPath Self="tp" ParentStory="st"/></GraphicLine>)"
      R"(</Group>)");
  ImportReport report;
  // Without this entry the text path's story would not be found and there would be no text for a
  // frame.
  storyMap stories{{"st", "st"}};
  document::Node g = groupFromIDML("l", nullptr, stories, report, s.Groups[0], ImportOptions{});
  const auto& kids = *g.group->children;
  ASSERT_EQ(kids.size(), 3u);
  // The pasted polygon goes inside a group with the frame's box, clipped to
  // the frame, behind it the frame itself; the polygon keeps its own box
  // through the frame's transform (none here) and its own.
  ASSERT_TRUE(kids[0].group);
  // The group takes the frame's box, not the union of its children, because the pasted polygon
  // reaches outside the frame and is cut by the clip path.
  EXPECT_EQ(kids[0].bounds, (document::Rect{10, 10, 30, 20}));
  ASSERT_TRUE(kids[0].Extras().clip_path);
  EXPECT_EQ(ops(*kids[0].Extras().clip_path->commands), (std::vector<std::string>{"M", "L", "L", "L", "Z"}));
  const auto& inner = *kids[0].group->children;
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_EQ(inner[0].type, "shape");
  EXPECT_EQ(inner[0].bounds, (document::Rect{10, 10, 30, 20}));
  // The polygon keeps its full 100 x 100 size. Clipping is left to the group's clip path and does
  // not change the child's box.
  EXPECT_EQ(inner[1].bounds, (document::Rect{5, 5, 100, 100}));
  // The line, then its story in a text frame at the line's box.
  EXPECT_EQ(kids[1].type, "line");
  ASSERT_TRUE(kids[2].text_frame);
  // The frame's id comes from the TextPath element, so it differs from that of the line it
  // follows.
  EXPECT_EQ(kids[2].id, "tp");
  EXPECT_EQ(kids[2].text_frame->story_ref, "st");
  EXPECT_EQ(kids[2].bounds, (document::Rect{0, 50, 80, 10}));
  EXPECT_EQ(report.Warnings,
            (std::vector<std::string>{
                "hidden item \"Gone\" (hid) was skipped",
                "the text of story st follows the path of curve; it is shown in a text frame at the path's bounds"}));
}

TEST(IdmlPageItems, CustomAnchorPosition) {
  // A right page 200 x 300 at the spine, a left one beside it; a frame on the
  // right page; an item of 20 x 10.
  const idmlBounds right{0, 0, 300, 200}, left{0, -200, 300, 0};
  // The order is top, right, bottom, left, as the second case shows: the item's left is 200 - 20 -
  // 20 = 160 and its top 300 - 30 - 10 = 260.
  const document::Margins margins{10, 20, 30, 40};
  const document::Rect frame{50, 60, 100, 80};
  using attrs = std::map<std::string, std::string>;
  // The reference point and alignment select a spot on the page, margins or frame; the anchor
  // point says which spot of the item is put there; the offsets are added last.
  auto custom = [](std::string h, std::string hAlign, std::string v, std::string vAlign, std::string point,
                   std::string dx = "0", std::string dy = "0") {
    return attrs{{"AnchoredPosition", "Anchored"}, {"HorizontalReferencePoint", h}, {"HorizontalAlignment", hAlign},
                 {"VerticalReferencePoint", v},    {"VerticalAlignment", vAlign},   {"AnchorPoint", point},
                 {"AnchorXoffset", dx},            {"AnchorYoffset", dy}};
  };
  struct Case {
    const char* what;
    attrs anchoring;
    idmlBounds page;
    int64_t columns;
    // The item's top-left corner, or nullopt when it cannot be known without setting the text. For
    // the frame's centre, x is 50 + 100 / 2 - 20 / 2 = 90 and y is 60 + 80 / 2 - 10 / 2 = 95. With
    // the item's top centre on the left edge of the frame, x is 50 - 10 = 40.
    std::optional<std::array<double, 2>> want;
  } cases[] = {
      {"page edges, top left, offsets", custom("PageEdge", "LeftAlign", "PageEdge", "TopAlign", "TopLeftAnchor", "5", "6"),
       right, 1, std::array<double, 2>{5, 6}},
      {"margins, bottom right", custom("PageMargins", "RightAlign", "PageMargins", "BottomAlign", "BottomRightAnchor"),
       right, 1, std::array<double, 2>{160, 260}},
      {"frame centre", custom("TextFrame", "CenterAlign", "TextFrame", "CenterAlign", "CenterAnchor"), right, 1,
       std::array<double, 2>{90, 95}},
      {"a one-column frame's column edge is the frame's",
       custom("ColumnEdge", "LeftAlign", "ColumnEdge", "TopAlign", "TopCenterAnchor"), right, 1,
       std::array<double, 2>{40, 60}},
      {"the column of a frame with two depends on the text",
       custom("ColumnEdge", "LeftAlign", "ColumnEdge", "TopAlign", "TopLeftAnchor"), right, 2, std::nullopt},
      {"a line reference depends on the text",
       custom("PageEdge", "LeftAlign", "LineBaseline", "TopAlign", "TopLeftAnchor"), right, 1, std::nullopt},
      {"so does the anchor's place", custom("AnchorLocation", "LeftAlign", "PageEdge", "TopAlign", "TopLeftAnchor"),
       right, 1, std::nullopt},
      {"inline", attrs{{"AnchoredPosition", "InlinePosition"}}, right, 1, std::nullopt},
      {"nothing known", attrs{}, right, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(customAnchorPosition(c.anchoring, 20, 10, frame, c.columns, c.page, margins), c.want) << c.what;
  }
  // Relative to the spine, a left page mirrors sides and the offset: 5 pt
  // from the spine on either page.
  attrs spine = custom("PageEdge", "LeftAlign", "PageEdge", "TopAlign", "TopLeftAnchor", "5");
  spine["SpineRelative"] = "true";
  EXPECT_EQ(customAnchorPosition(spine, 20, 10, frame, 1, right, margins), (std::array<double, 2>{5, 0}));
  // The left page ends at the spine, x 0. An item 20 wide that stays 5 away from it covers x -25
  // to -5; the result is in spread coordinates, so it is negative here.
  EXPECT_EQ(customAnchorPosition(spine, 20, 10, frame, 1, left, margins), (std::array<double, 2>{-25, 0}));
}

// ---- the driver -----------------------------------------------------------------

std::string onePagePackage() {
  // Two items on one page, so that a fault can be raised with one item already built.
  std::string dm = "<Document " + kPkg + R"(><idPkg:Spread src="Spreads/s.xml"/></Document>)";
  return testimages::ZipOf({{"designmap.xml", dm},
                  {"Spreads/s.xml", spreadXML(R"(<Page Self="p" GeometricBounds="0 0 100 100"/>)"
                                              R"(<Rectangle GeometricBounds="1 1 9 9"/><Oval GeometricBounds="1 1 9 9"/>)")}});
}

// A panic in the middle of an import must come back as an error value and leave nothing behind
// that spoils the next import.
TEST(IdmlDriver, FaultInAnItemIsContained) {
  int built = 0;
  itemBuiltHookForTest = [&](const document::Node& n) {
    // The hook runs after an item is built, so the second call is the oval. Its node type is
    // "shape", which is the word that ends up in the message.
    if (++built == 2) base::Panic("boom in " + n.type);
  };
  auto r = importBytes(onePagePackage(), ImportOptions{});
  // Cleared before the first ASSERT, which may return from the test. The hook refers to the local
  // `built` and is thread-local, so left in place it would outlive that variable and run in later
  // imports on this thread.
  itemBuiltHookForTest = nullptr;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "invalid IDML file: import panicked: boom in shape");
  EXPECT_TRUE(base::Is(r.error(), ErrInvalidIDMLFile));
  // The error answers to both questions: it is an invalid-file error for callers, and still
  // recognisable as a contained fault.
  EXPECT_TRUE(base::IsFault(r.error()));
  // The same package imports once the fault is gone.
  auto ok = importBytes(onePagePackage(), ImportOptions{});
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  EXPECT_EQ(ok->report.ObjectsCreated, 2);
}

// Callers can tell three kinds of failure apart: the file could not be opened, the content is not
// a usable package, or the import itself faulted.
TEST(IdmlDriver, ErrorContract) {
  auto missing = ImportFile("/nonexistent/dir/x.idml", ImportOptions{});
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Message().starts_with("idml: open file: ")) << missing.error().Message();
  // A file that cannot be opened says nothing about its content, so this error does not carry the
  // invalid-file mark.
  EXPECT_FALSE(base::Is(missing.error(), ErrInvalidIDMLFile));

  auto noDesignmap = importBytes(testimages::ZipOf({{"a.xml", "<a/>"}}), ImportOptions{});
  ASSERT_FALSE(noDesignmap.has_value());
  EXPECT_EQ(noDesignmap.error().Message(),
            "invalid IDML file: idml: parse designmap: idml: file not found in archive: designmap.xml");
  EXPECT_TRUE(base::Is(noDesignmap.error(), ErrInvalidIDMLFile));
  // A missing part is an ordinary error of the input, unlike the panic in the test above.
  EXPECT_FALSE(base::IsFault(noDesignmap.error()));

  // Bytes that are not a zip archive fail before any part is looked up.
  auto text = importBytes("plain text", ImportOptions{});
  ASSERT_FALSE(text.has_value());
  EXPECT_TRUE(text.error().Message().starts_with("invalid IDML file: idml: open zip: ")) << text.error().Message();

  // The archive limits pass through the same wrapping.
  std::vector<std::pair<std::string, std::string>> dup{{"designmap.xml", "<a/>"}, {"designmap.xml", "<a/>"}};
  auto d = importBytes(testimages::ZipOf(dup), ImportOptions{});
  ASSERT_FALSE(d.has_value());
  // Two entries of the same name are refused outright, and neither of them is picked.
  EXPECT_EQ(d.error().Message(), "invalid IDML file: idml: duplicate archive entry \"designmap.xml\"");
}

TEST(IdmlDriver, NoProgressCallbackAndNoSpreads) {
  // The flags are written as "1" and "t" to show that these forms read as true, not just the word
  // "true".
  std::string dm = "<Document " + kPkg + R"(><Layer Self="x" Name="X" Visible="1" Printable="t"/></Document>)";
  auto r = importBytes(testimages::ZipOf({{"designmap.xml", dm}}), ImportOptions{});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  // An import without spreads succeeds, and the page list stays unset, which is different from an
  // empty list.
  EXPECT_FALSE(r->document.pages.has_value());
  ASSERT_EQ(r->document.layers->size(), 2u);
  EXPECT_TRUE((*r->document.layers)[0].visible);
  EXPECT_TRUE((*r->document.layers)[0].printable);
  // The layer for master items is appended after the package's own layers, even though there is no
  // master here.
  EXPECT_EQ((*r->document.layers)[1].name, "Master Items");
  // One style is counted although the package names none.
  EXPECT_EQ(r->report.StylesImported, 1);
}

// A package whose pages carry no bounds (as an early version of the layout
// program writes them) and a story with an inline frame.
std::string unboundPackage(bool withPreferences) {
  std::string dm = "<Document " + kPkg + ">" +
                   (withPreferences ? R"(<idPkg:Preferences src="Resources/Preferences.xml"/>)" : "") +
                   R"(<idPkg:Story src="Stories/s.xml"/><idPkg:Spread src="Spreads/s.xml"/></Document>)";
  // Two pages, one on each side of the spine. The frame starts at x 10, so it is on the second
  // page, and its y from -100 to -50 is measured from the middle of the pages.
  std::string spread = "<idPkg:Spread " + kPkg + R"(><Spread Self="sp" BindingLocation="1">)"
                       R"(<Page Self="p1"/><Page Self="p2"/>)"
                       R"(<TextFrame Self="tf" ParentStory="s" PreviousTextFrame="n" NextTextFrame="n" )"
                       R"(GeometricBounds="-100 10 -50 110"/></Spread></idPkg:Spread>)";
  // Story "s" holds one item that flows with the text and one pinned to the page edges. The story
  // "lost" has an item as well, but no text frame shows it.
  std::string story = "<idPkg:Story " + kPkg + R"(><Story Self="s"><ParagraphStyleRange><CharacterStyleRange>)"
                      R"(<Content>a</Content><Rectangle Self="in" GeometricBounds="-30 0 0 20"/><Content>b</Content>)"
                      R"(<Oval Self="pinned" GeometricBounds="0 0 10 10"><AnchoredObjectSetting AnchoredPosition="Anchored" )"
                      R"(HorizontalReferencePoint="PageEdge" HorizontalAlignment="LeftAlign" VerticalReferencePoint="PageEdge" )"
                      R"(VerticalAlignment="TopAlign" AnchorPoint="TopLeftAnchor" AnchorXoffset="5" AnchorYoffset="6"/></Oval>)"
                      R"(</CharacterStyleRange></ParagraphStyleRange></Story>)"
                      R"(<Story Self="lost"><ParagraphStyleRange><CharacterStyleRange><Oval Self="o" GeometricBounds="0 0 1 1"/>)"
                      R"(</CharacterStyleRange></ParagraphStyleRange></Story></idPkg:Story>)";
  std::vector<std::pair<std::string, std::string>> entries{
      {"designmap.xml", dm}, {"Spreads/s.xml", spread}, {"Stories/s.xml", story}};
  // The part has to be added under the same condition as its reference in the designmap above, so
  // that the two agree.
  if (withPreferences) {
    entries.push_back({"Resources/Preferences.xml", "<idPkg:Preferences " + kPkg +
                                                        R"(><DocumentPreference PageWidth="200" PageHeight="300"/>)"
                                                        R"(</idPkg:Preferences>)"});
  }
  return testimages::ZipOf(entries);
}

TEST(IdmlDriver, PagesWithoutBoundsAndAnchoredItems) {
  auto r = importBytes(unboundPackage(true), ImportOptions{});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  const auto& pages = *r->document.pages;
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].width, 200);
  EXPECT_EQ(pages[1].height, 300);
  // The right page of the spread holds the frame (its y 0 is the middle of
  // the page), and after it the inline rectangle at the frame's corner and
  // the oval anchored to the page's edges where its offsets put it.
  ASSERT_TRUE(pages[0].nodes->empty());
  const auto& nodes = *pages[1].nodes;
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].bounds, (document::Rect{10, 50, 100, 50}));
  // The value "n" stands for no neighbouring frame and must not come through as a reference to a
  // frame of that name.
  EXPECT_EQ(nodes[0].text_frame->PrevFrameRef(), "");
  EXPECT_EQ(nodes[0].text_frame->NextFrameRef(), "");
  // The rectangle's own bounds, -30 to 0 down and 0 to 20 across, give only its size of 20 x 30;
  // its place is the frame's corner (10, 50).
  EXPECT_EQ(nodes[1].bounds, (document::Rect{10, 50, 20, 30}));
  EXPECT_EQ(nodes[1].z_index, 1);
  // The left and top page edges plus the offsets 5 and 6.
  EXPECT_EQ(nodes[2].bounds, (document::Rect{5, 6, 10, 10}));
  EXPECT_EQ(nodes[2].z_index, 2);
  EXPECT_EQ(r->report.ObjectsCreated, 3);
  // The pinned oval is in neither warning, since its place could be worked out. The inline
  // rectangle is counted in the first and the oval of the story without a frame in the second,
  // which is also missing from the three objects above.
  EXPECT_EQ(r->report.Warnings,
            (std::vector<std::string>{
                "items anchored in text are placed at the top-left corner of their text frame: their place in the "
                "text is not known without composing the text (items: 1)",
                "items anchored in stories that no text frame starts on a page were left out (items: 1)"}));

  // With no preferences there is no size to fall back on, and the import as a whole fails; compare
  // the spread tests, where the same condition is handed back in `failure`.
  auto bad = importBytes(unboundPackage(false), ImportOptions{});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(),
            "invalid IDML file: idml: page p1 has no GeometricBounds and the document preferences give no page size");
}

// An item anchored in text is placed after the top-level node that contains its frame, even when
// the frame is inside a group.
TEST(IdmlDriver, ItemsAnchoredInAGroupedFrame) {
  std::string dm = "<Document " + kPkg + R"(><idPkg:Story src="Stories/s.xml"/><idPkg:Spread src="Spreads/s.xml"/></Document>)";
  std::string spread = spreadXML(R"(<Page Self="p" GeometricBounds="0 0 100 100"/>)"
                                 R"(<Group Self="g" ItemTransform="1 0 0 1 10 20">)"
                                 R"(<TextFrame Self="tf" ParentStory="s" PreviousTextFrame="n" GeometricBounds="30 40 60 90"/>)"
                                 R"(</Group><Rectangle Self="top" GeometricBounds="0 0 5 5"/>)");
  std::string story = "<idPkg:Story " + kPkg + R"(><Story Self="s"><ParagraphStyleRange><CharacterStyleRange>)"
                      R"(<Oval Self="o" GeometricBounds="-4 0 0 8"/></CharacterStyleRange></ParagraphStyleRange></Story>)"
                      R"(</idPkg:Story>)";
  auto r = importBytes(testimages::ZipOf({{"designmap.xml", dm}, {"Spreads/s.xml", spread}, {"Stories/s.xml", story}}),
                       ImportOptions{});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  // The oval follows the group that holds its story's frame, at the frame's
  // corner, and comes before the rectangle written after the group.
  const auto& nodes = *(*r->document.pages)[0].nodes;
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_TRUE(nodes[0].group);
  // The frame's GeometricBounds put its corner at (40, 30). The group's (10, 20) is not added,
  // since bounds given this way are used as they are. The oval brings its size, 8 x 4.
  EXPECT_EQ(nodes[1].bounds, (document::Rect{40, 30, 8, 4}));
  EXPECT_EQ(nodes[2].bounds, (document::Rect{0, 0, 5, 5}));
  // The rectangle was the second item written, and its index is 2, not 1, because the oval was put
  // in before it.
  EXPECT_EQ(nodes[2].z_index, 2);
  EXPECT_EQ(r->report.Warnings.size(), 1u);
}

}  // namespace
}  // namespace folivant::idml
