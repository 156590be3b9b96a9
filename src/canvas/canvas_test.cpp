/*
 * Records drawings into a Canvas, directly or through a Context, and replays them into small
 * renderers that turn the calls they note into text, so a whole replay can be compared as a list
 * of strings. The matrices in those strings show how the view, the layer's own matrix and nested
 * group matrices compose. Other tests read the stored layers and the size after Fit, Clip,
 * Transform and Reset. The last ones pass a Writer callback to WriteFile and check which error
 * comes back.
 */
#include "canvas/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "canvas/context.h"
#include "canvas/geom/stroke.h"
#include "canvas/geom/path_test_util.h"

namespace folivant::canvas {
namespace {

using test_util::ParsePath;

// Replays into a list of (path text, matrix) for comparison.
class Lister final : public Renderer {
 public:
  std::vector<std::string> seen;
  void RenderImage(const Image& img, const Matrix& m) override {
    seen.push_back("image " + img.Bounds().String() + " " + m.String());
  }
  void RenderPath(const Path& path, const Style&, const Matrix& m) override {
    // The path text comes first, so a test can compare just a prefix of the entry and leave the
    // matrix out.
    seen.push_back(path.ToSVG() + " " + m.String());
  }
  void RenderText(const std::shared_ptr<const Text>&, const Matrix& m) override {
    seen.push_back("text " + m.String());
  }
  // Differs from the canvases' sizes on purpose of no test: the expected matrices hold no factor
  // from it, as a replay is not scaled to its target.
  std::pair<double, double> Size() const override { return {1, 1}; }
};

TEST(CanvasTest, ReplayOrderByZIndexThenDrawing) {
  Canvas c(100, 100);
  Context ctx(c);
  ctx.SetZIndex(5);
  ctx.DrawPath(0, 0, ParsePath("M0 0H1V1z"));
  ctx.DrawPath(0, 0, ParsePath("M0 0H2V2z"));
  // Drawn last but with the lowest index, so it must replay first. The two paths at 5 share an
  // index and keep their drawing order.
  ctx.SetZIndex(-1);
  ctx.DrawPath(0, 0, ParsePath("M0 0H3V3z"));
  Lister l;
  c.RenderTo(l);
  ASSERT_EQ(l.seen.size(), 3u);
  EXPECT_EQ(l.seen[0].substr(0, 9), "M0 0H3V3z");
  EXPECT_EQ(l.seen[1].substr(0, 9), "M0 0H1V1z");
  EXPECT_EQ(l.seen[2].substr(0, 9), "M0 0H2V2z");
  // Replaying again gives the same; the canvas is not consumed.
  Lister again;
  c.RenderTo(again);
  EXPECT_EQ(again.seen, l.seen);
  // The longest z-index list, what a caller drawing the next page alike
  // reserves.
  EXPECT_EQ(c.MostLayers(), 2u);
  // With nothing drawn there is no z-index list, so the longest counts as 0.
  EXPECT_EQ(Canvas(1, 1).MostLayers(), 0u);
}

// Room reserved for more or fewer layers than are drawn records and
// replays the same.
TEST(CanvasTest, ReservedRoomDoesNotChangeTheRecording) {
  // Gives both the replay and the longest list, so one comparison with the unreserved run covers
  // the two.
  const auto record = [](size_t room) {
    Canvas c(100, 100);
    c.ReserveLayers(room);
    Context ctx(c);
    for (int i = 0; i < 70; ++i) {
      ctx.SetZIndex(i % 3);
      // Each path has its own length, so a lost or swapped layer changes the list.
      ctx.DrawPath(0, 0, ParsePath("M0 0H" + std::to_string(i + 1)));
    }
    Lister l;
    c.RenderTo(l);
    return std::make_pair(l.seen, c.MostLayers());
  };
  const auto plain = record(0);
  // 70 paths over three indices: index 0 gets i = 0, 3, ... 69, which is 24 paths, and the other
  // two get 23 each.
  EXPECT_EQ(plain.second, 24u);
  // Too little room, exactly enough, and more than all 70 paths need.
  for (size_t room : {1, 24, 200}) EXPECT_EQ(record(room), plain) << room;
}

TEST(CanvasTest, RecordsCopiesOfPaths) {
  Canvas c(10, 10);
  Path p = ParsePath("M0 0H1");
  c.RenderPath(p, Style{}, Identity);
  // Changes the caller's path after it was recorded; the layer must still hold the old text.
  p.LineTo(5, 5);
  EXPECT_EQ(c.Layers().at(0)[0].path->ToSVG(), "M0 0H1");
  EXPECT_FALSE(c.Empty());
  c.SetZIndex(3);
  // Reset drops the layers but keeps the current z-index, so a caller that wants 0 again has to
  // set it.
  c.Reset();
  EXPECT_TRUE(c.Empty());
  EXPECT_EQ(c.ZIndex(), 3);
}

TEST(CanvasTest, ViewActsAfterTheLayerMatrix) {
  Canvas c(10, 10);
  c.RenderPath(ParsePath("M0 0H1"), Style{}, Identity.Scale(2, 2));
  Lister l;
  // The view is multiplied on the left of the layer matrix: x = 1 is scaled to 2, then moved to 7.
  // The other order would give (1 + 5) × 2 = 12.
  c.RenderViewTo(l, Identity.Translate(5, 0));
  ASSERT_EQ(l.seen.size(), 1u);
  EXPECT_EQ(l.seen[0], "M0 0H1 " + Identity.Translate(5, 0).Scale(2, 2).String());
  // Unlike the replay through a view, Transform changes the stored matrix. The expected value
  // holds no trace of the earlier view, so that replay left the layer alone.
  c.Transform(Identity.Translate(1, 1));
  EXPECT_TRUE(c.Layers().at(0)[0].m.Equals(Identity.Translate(1, 1).Scale(2, 2)));
}

TEST(CanvasTest, Fit) {
  Canvas c(100, 100);
  Context ctx(c);
  ctx.SetStrokeColor({0, 0, 0, 255});
  ctx.SetStrokeWidth(2);
  ctx.DrawPath(5, 5, ParsePath("M0 0H10V10H0z"));
  // The square is 10 wide and its stroke adds 1 on each side, which makes 12; the margin of 1 on
  // each side makes 14. The drawn edge moves from 4 to 1, the margin.
  c.Fit(1);
  EXPECT_DOUBLE_EQ(c.W, 14);
  EXPECT_DOUBLE_EQ(c.H, 14);
  const Layer& l = c.Layers().at(0)[0];
  // Bounds are in the layer's own coordinates, so its matrix has to be applied before comparing
  // with the canvas.
  const Rect b = l.Bounds().Transform(l.m);
  EXPECT_NEAR(b.X0, 1, 1e-12);
  EXPECT_NEAR(b.Y0, 1, 1e-12);
}

TEST(CanvasTest, FitSkipsFlatLayersAndMergesOthers) {
  Canvas c(100, 100);
  c.RenderPath(ParsePath("M0 0H10"), Style{}, Identity);  // zero height: skipped
  auto img = Image::New(4, 2);
  ASSERT_TRUE(img.has_value());
  // The 4 × 2 image reaches from (20, 30) to (24, 32) and sets the upper ends; the small square
  // below sets the lower ends at -5.
  c.RenderImage(*img, Identity.Translate(20, 30));
  c.RenderPath(ParsePath("M0 0H1V1H0z"), Style{}, Identity.Translate(-5, -5));
  c.Fit(0);
  EXPECT_DOUBLE_EQ(c.W, 29);  // -5 .. 24
  EXPECT_DOUBLE_EQ(c.H, 37);  // -5 .. 32
}

TEST(CanvasTest, FitOfNothing) {
  Canvas c(100, 100);
  // Without layers only the margins remain: 2 on each side gives 4. Paths recorded later are not
  // shifted.
  c.Fit(2);
  EXPECT_EQ(c.W, 4);
  EXPECT_EQ(c.H, 4);
  c.RenderPath(ParsePath("M0 0H1V1H0z"), Style{}, Identity);
  EXPECT_TRUE(c.Layers().at(0)[0].m.Equals(Identity));
}

TEST(CanvasTest, Clip) {
  Canvas c(100, 100);
  c.RenderPath(ParsePath("M0 0H1"), Style{}, Identity);
  // The size becomes that of the rectangle, and its lower corner moves to the origin. The path
  // lies outside the rectangle yet stays recorded: Clip removes no layer.
  c.Clip(Rect{10, 20, 40, 80});
  EXPECT_EQ(c.W, 30);
  EXPECT_EQ(c.H, 60);
  EXPECT_TRUE(c.Layers().at(0)[0].m.Equals(Identity.Translate(-10, -20)));
}

// A Lister that takes groups as mode says, noting where they begin, switch
// to their fallback and end.
class GroupLister final : public Renderer {
 public:
  explicit GroupLister(bool open) : mode_(open ? GroupMode::Composite : GroupMode::Decline) {}
  explicit GroupLister(GroupMode mode) : mode_(mode) {}
  std::vector<std::string> seen;
  std::vector<Rect> boxes;
  void RenderImage(const Image&, const Matrix&) override {}
  void RenderPath(const Path& path, const Style&, const Matrix& m) override {
    seen.push_back(path.ToSVG() + " " + m.String());
  }
  void RenderText(const std::shared_ptr<const Text>&, const Matrix&) override {}
  std::pair<double, double> Size() const override { return {1, 1}; }
  GroupMode BeginGroup(double opacity, const Rect& box) override {
    // A declined group leaves no entry in either list, so the replay shows only the paths drawn in
    // its place.
    if (mode_ == GroupMode::Decline) return mode_;
    seen.push_back("begin " + std::to_string(opacity));
    boxes.push_back(box);
    return mode_;
  }
  void GroupFallback() override { seen.push_back("fallback"); }
  void EndGroup() override { seen.push_back("end"); }

 private:
  GroupMode mode_;
};

// A group layer of one path as content (stroked 2 wide, with a miter
// limit of 4) and another as fallback, placed by m.
Layer groupOf(const std::string& content, const std::string& fallback, double opacity, const Matrix& m) {
  LayerGroup g;
  g.opacity = opacity;
  Layer c;
  c.path = ParsePath(content);
  c.style.Stroke = Paint::FromColor({0, 0, 0, 255});
  c.style.StrokeWidth = 2;
  c.style.StrokeJoiner = std::make_shared<MiterJoiner>(nullptr, 4);
  g.content.push_back(c);
  Layer f;
  f.path = ParsePath(fallback);
  g.fallback.push_back(f);
  Layer l;
  // Layers share the group as const, so it is filled completely before it is moved in here.
  l.group = std::make_shared<const LayerGroup>(std::move(g));
  l.m = m;
  return l;
}

// A group of opacity .5 scaled by 2: a nested group of opacity .25 moved
// by 1 (see groupOf) and, when line is set, the line "M0 0H2" as content;
// that line as fallback.
Layer nestedGroups(bool line) {
  LayerGroup outer;
  outer.opacity = 0.5;
  outer.content.push_back(groupOf("M0 0H10V10H0z", "M0 0H1V1H0z", 0.25, Identity.Translate(1, 0)));
  Layer plain;
  plain.path = ParsePath("M0 0H2");
  if (line) outer.content.push_back(plain);
  outer.fallback.push_back(plain);
  Layer l;
  l.group = std::make_shared<const LayerGroup>(std::move(outer));
  l.m = Identity.Scale(2, 2);
  return l;
}

TEST(CanvasTest, GroupsReplayTheirContentOrTheirFallback) {
  Canvas c(100, 100);
  c.Add(nestedGroups(false));

  // A renderer without groups sees the outer fallback alone.
  GroupLister flat(false);
  c.RenderViewTo(flat, Identity.Translate(5, 0));
  EXPECT_EQ(flat.seen, (std::vector<std::string>{"M0 0H2 " + Identity.Translate(5, 0).Scale(2, 2).String()}));

  // One with groups: both nested groups, their matrices composed, and boxes
  // holding the stroke with its miters (half width × limit 4 = 4).
  GroupLister open(true);
  c.RenderViewTo(open, Identity.Translate(5, 0));
  // Outermost first: the view, the outer group's scale, then the nested group's shift.
  const Matrix inner = Identity.Translate(5, 0).Scale(2, 2).Translate(1, 0);
  EXPECT_EQ(open.seen, (std::vector<std::string>{"begin 0.500000", "begin 0.250000", "M0 0H10V10H0z " + inner.String(),
                                                 "end", "end"}));
  ASSERT_EQ(open.boxes.size(), 2u);
  // The outer group holds only the nested one, so both boxes are the same: -4 .. 14 in path units,
  // which becomes x from -1 to 35 and y from -8 to 28.
  for (const Rect& b : open.boxes) EXPECT_TRUE(b.Equals(Rect{-4, -4, 14, 14}.Transform(inner))) << b.String();

  // Transform and Clip move content and fallback together; Fit and Bounds
  // go by the fallback, as renderers without groups draw it.
  c.Clip(Rect{5, 5, 50, 50});
  GroupLister moved(true);
  c.RenderTo(moved);
  EXPECT_EQ(moved.seen[2], "M0 0H10V10H0z " + Identity.Translate(-5, -5).Scale(2, 2).Translate(1, 0).String());
  EXPECT_TRUE(c.Layers().at(0)[0].m.Equals(Identity.Translate(-5, -5).Scale(2, 2)));
  Canvas fit(100, 100);
  // The fallback is a square of side 1 and the content one of side 10, so a width of 1 shows which
  // of them Fit measured.
  fit.Add(groupOf("M0 0H10V10H0z", "M0 0H1V1H0z", 0.5, Identity.Translate(20, 30)));
  fit.Fit(0);
  EXPECT_DOUBLE_EQ(fit.W, 1);
  EXPECT_DOUBLE_EQ(fit.H, 1);
  EXPECT_TRUE(fit.Layers().at(0)[0].m.Equals(Identity));
}

TEST(CanvasTest, RecordingKeepsGroupsWhole) {
  // Nested groups beside a plain layer, replayed through a view into a
  // recording canvas (at z-index 3), then from that onto every kind of
  // renderer: each sees what the original canvas gives it.
  Canvas c(100, 100);
  c.Add(nestedGroups(true));
  Layer plain;
  plain.path = ParsePath("M0 0H2");
  c.Add(plain);
  const Matrix view = Identity.Translate(5, 0);

  Canvas rec(100, 100);
  rec.SetZIndex(3);
  c.RenderViewTo(rec, view);
  // Paths inside the groups add no layers of their own: only the outer group and the plain path
  // are listed, both at index 3.
  ASSERT_EQ(rec.Layers().size(), 1u);
  const std::vector<Layer>& top = rec.Layers().at(3);
  ASSERT_EQ(top.size(), 2u);
  ASSERT_TRUE(top[0].group);
  // The replay hands over matrices that are already composed, so the recorded group keeps the
  // identity and its innermost path carries the whole product. Keeping the group's matrix as well
  // would apply the scale twice.
  EXPECT_TRUE(top[0].m.Equals(Identity));
  EXPECT_EQ(top[0].group->opacity, 0.5);
  ASSERT_EQ(top[0].group->content.size(), 2u);
  ASSERT_TRUE(top[0].group->content[0].group);
  EXPECT_EQ(top[0].group->content[0].group->opacity, 0.25);
  EXPECT_TRUE(top[0].group->content[0].group->content[0].m.Equals(view.Scale(2, 2).Translate(1, 0)));
  EXPECT_TRUE(top[1].path);

  for (GroupMode mode : {GroupMode::Decline, GroupMode::Composite, GroupMode::Record}) {
    GroupLister want(mode), got(mode);
    // The direct replay is the reference; the recorded canvas needs no view, as its matrices
    // already contain it.
    c.RenderViewTo(want, view);
    rec.RenderTo(got);
    EXPECT_EQ(got.seen, want.seen) << static_cast<int>(mode);
    ASSERT_EQ(got.boxes.size(), want.boxes.size());
    for (size_t i = 0; i < got.boxes.size(); ++i) EXPECT_TRUE(got.boxes[i].Equals(want.boxes[i]));
  }
  GroupLister order(GroupMode::Record);
  rec.RenderTo(order);
  const Matrix outerM = view.Scale(2, 2), innerM = outerM.Translate(1, 0);
  // In Record mode a group sends its content, then its fallback, before it ends, and the nested
  // group does so within the outer group's content.
  EXPECT_EQ(order.seen,
            (std::vector<std::string>{"begin 0.500000", "begin 0.250000", "M0 0H10V10H0z " + innerM.String(), "fallback",
                                      "M0 0H1V1H0z " + innerM.String(), "end", "M0 0H2 " + outerM.String(), "fallback",
                                      "M0 0H2 " + outerM.String(), "end", "M0 0H2 " + view.String()}));

  // A group left open is no layer yet; Reset forgets it.
  Canvas open(10, 10);
  EXPECT_EQ(open.BeginGroup(0.5, Rect{0, 0, 1, 1}), GroupMode::Record);
  open.RenderPath(ParsePath("M0 0H1"), Style{}, Identity);
  EXPECT_TRUE(open.Empty());
  open.Reset();
  // The group was forgotten, so this end adds no layer, and the next path goes straight to the
  // canvas.
  open.EndGroup();
  open.RenderPath(ParsePath("M0 0H1"), Style{}, Identity);
  ASSERT_EQ(open.Layers().at(0).size(), 1u);
  EXPECT_TRUE(open.Layers().at(0)[0].path);
}

TEST(CanvasTest, DrawnBoundsOfWhatCannotBeBounded) {
  std::vector<Layer> layers{groupOf("M0 0L10 0L0 1", "M0 0H1", 1, Identity)};
  Layer never = layers[0].group->content[0];
  // A NaN miter limit gives no usable reach for the corners, so the box becomes infinite instead
  // of too small.
  never.style.StrokeJoiner = std::make_shared<MiterJoiner>(nullptr, std::nan(""));
  layers.push_back(never);
  const Rect b = DrawnBounds(layers, Identity);
  EXPECT_TRUE(std::isinf(b.X0) && b.X0 < 0 && std::isinf(b.X1) && b.X1 > 0);
  EXPECT_TRUE(DrawnBounds({}, Identity).Zero());
}

class WriteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::MakeTempDir(std::filesystem::temp_directory_path(), "canvas-write-*");
    // Stops here on failure, before the result is dereferenced; the test body is then skipped.
    ASSERT_TRUE(dir.has_value());
    dir_ = *dir;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(WriteFileTest, WritesThroughTheWriter) {
  Canvas c(12, 34);
  Writer w = [](std::ostream& out, const Canvas& cv) -> base::Status {
    out << cv.W << "x" << cv.H;
    return base::Ok();
  };
  const auto path = dir_ / "out.txt";
  {
    // The inner scope closes this stream, so the old text is on disk before WriteFile opens the
    // same path. It is longer than the new text, so any remainder would show.
    std::ofstream pre(path);
    pre << "old content that is longer";
  }
  ASSERT_TRUE(c.WriteFile(path, w).has_value());
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "12x34");  // truncated, then written
  std::ostringstream mem;
  ASSERT_TRUE(c.Write(mem, w).has_value());
  EXPECT_EQ(mem.str(), "12x34");
}

TEST_F(WriteFileTest, Errors) {
  Canvas c(1, 1);
  bool called = false;
  Writer ok = [&](std::ostream&, const Canvas&) -> base::Status {
    called = true;
    return base::Ok();
  };
  // A folder path: the open error, the writer never runs.
  auto st = c.WriteFile(dir_, ok);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "open " + dir_.string() + ": is a directory");
  EXPECT_FALSE(called);
  // The writer's error wins.
  Writer bad = [](std::ostream& out, const Canvas&) -> base::Status {
    out << "partial";
    return base::Unexpected(base::Error("writer failed"));
  };
  // The writer has already put out some bytes when it fails; its own message must still be the one
  // returned.
  st = c.WriteFile(dir_ / "x", bad);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "writer failed");
}

TEST_F(WriteFileTest, WriteErrorOfBufferedBytes) {
  // Writes to this Linux device fail as if the disk were full; other systems lack it.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Canvas c(1, 1);
  Writer w = [](std::ostream& out, const Canvas&) -> base::Status {
    out << "bytes";
    return base::Ok();
  };
  // The writer reports success while its five bytes may still sit in the stream's buffer, so the
  // failure appears only when they are flushed. WriteFile has to check the stream after the writer
  // returns.
  auto st = c.WriteFile("/dev/full", w);
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().Message().find("no space left on device"), std::string::npos)
      << st.error().Message();
}

}  // namespace
}  // namespace folivant::canvas
