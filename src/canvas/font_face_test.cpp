/*
 * Checks the measurements and outlines of faces built from real font files. Most expected values
 * are font units multiplied by the face's MmPerEm, so they state what the font tables hold and the
 * code must scale. Outlines are compared through their bounding boxes, which shows offsets, shear
 * and growth without fixing each point. The last test takes serial results first and then repeats
 * the same work on many threads against them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "canvas/font.h"
#include "canvas/geom/path_queries.h"
#include "canvas/geom/stroke.h"
#include "platform/font/text_test_fonts.h"

namespace folivant::canvas {
namespace {

namespace tf = platform::font::testing;

// The font is registered as Regular whatever the file holds, so bold and italic requests on this
// family are synthesized. EXPECT is used because ASSERT cannot return from a function with a
// result; after a failed load the family is empty and Face panics.
std::shared_ptr<FontFamily> familyOf(const std::string& path) {
  auto fam = NewFontFamily("F");
  EXPECT_TRUE(fam->LoadFontFile(path, FontRegular).has_value());
  return fam;
}

TEST(FontFace, Metrics) {
  const FontFace dv = familyOf(tf::kDejaVuSans)->Face(12);
  // One point is 25.4 / 72 mm, and this font has 2048 units per em.
  const double mpe = 12 * 0.3527777777777778 / 2048;
  EXPECT_DOUBLE_EQ(dv.MmPerEm, mpe);
  const FontMetrics m = dv.Metrics();
  EXPECT_DOUBLE_EQ(m.Ascent, 1901 * mpe);
  EXPECT_DOUBLE_EQ(m.Descent, 483 * mpe);
  EXPECT_EQ(m.LineGap, 0);
  EXPECT_DOUBLE_EQ(m.LineHeight, (1901 + 483) * mpe);
  EXPECT_DOUBLE_EQ(m.XMin, -2090 * mpe);
  EXPECT_DOUBLE_EQ(m.YMax, 2524 * mpe);

  const FontFace lib = familyOf(tf::kLiberationSans)->Face(12);
  const FontMetrics lm = lib.Metrics();
  EXPECT_DOUBLE_EQ(lm.LineGap, 67 * lib.MmPerEm);
  EXPECT_DOUBLE_EQ(lib.LineHeight(), lm.Ascent + lm.Descent);
  // The gap is added in font units on one side and subtracted in millimetres on the other, so the
  // two agree only up to rounding.
  EXPECT_NEAR(lib.LineHeight(), lm.LineHeight - lm.LineGap, 1e-12);
  EXPECT_DOUBLE_EQ(lm.XHeight, 1082 * lib.MmPerEm);

  // String prints these six fields and leaves the bounding box out.
  FontMetrics small{1, 0.75, 0.25, 0, 0.5, 0.7};
  EXPECT_EQ(small.String(), "{LineHeight: 1, Ascent: 0.75, Descent: 0.25, LineGap: 0, XHeight: 0.5, CapHeight: 0.7}");
}

TEST(FontFace, Heights) {
  const FontFace lib = familyOf(tf::kLiberationSans)->Face(10);
  const FontMetrics m = lib.Metrics();
  const double h = m.XHeight / 2;
  // Mode 7 stands for an unknown mode and must match mode 1. Mode 2 has the same numbers with the
  // two sides exchanged.
  struct {
    int mode;
    LineExtents want;
  } cases[] = {
      {0, {m.Ascent + m.LineGap, m.Ascent, m.Descent, m.Descent + m.LineGap}},
      {1, {m.Ascent - h + m.LineGap, m.Ascent - h, m.Descent + h, m.Descent + h + m.LineGap}},
      {7, {m.Ascent - h + m.LineGap, m.Ascent - h, m.Descent + h, m.Descent + h + m.LineGap}},
      {2, {m.Descent + h + m.LineGap, m.Descent + h, m.Ascent - h, m.Ascent - h + m.LineGap}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const LineExtents got = lib.heights(c.mode);
    EXPECT_DOUBLE_EQ(got.Top, c.want.Top);
    EXPECT_DOUBLE_EQ(got.Ascent, c.want.Ascent);
    EXPECT_DOUBLE_EQ(got.Descent, c.want.Descent);
    EXPECT_DOUBLE_EQ(got.Bottom, c.want.Bottom);
  }
}

TEST(FontFace, WidthAndPPEM) {
  const FontFace dv = familyOf(tf::kDejaVuSans)->Face(12);
  EXPECT_EQ(dv.PPEM(ShapingDotsPerMm), 16);  // 12 pt at 96 dpi
  const auto glyphs = dv.Glyphs("Hello");
  int32_t sum = 0;
  for (const auto& g : glyphs) sum += g.XAdvance;
  EXPECT_DOUBLE_EQ(dv.TextWidth("Hello"), sum * dv.MmPerEm);
  EXPECT_EQ(dv.TextWidth(""), 0);

  // Upright glyphs of vertical text advance by their negated y advance.
  auto vertical = glyphs;
  for (auto& g : vertical) {
    g.Vertical = true;
    g.YAdvance = -1000;
  }
  // Each glyph now also moves the pen down 1000 units, and outlining must still succeed.
  const TextPath vp = dv.toPath(vertical, 16);
  EXPECT_FALSE(vp.Err.has_value());
}

TEST(FontFace, ToPath) {
  auto fam = familyOf(tf::kDejaVuSans);
  const FontFace dv = fam->Face(12);
  const TextPath tp = dv.ToPath("Hi");
  ASSERT_FALSE(tp.Err.has_value());
  // The two agree because this face has no x offset; toPath starts its pen at XOffset, while
  // TextWidth sums advances alone.
  EXPECT_DOUBLE_EQ(tp.Advance, dv.TextWidth("Hi"));
  const Rect b = Bounds(tp.Path);
  EXPECT_GT(b.X0, -0.01);
  EXPECT_LT(b.X1, tp.Advance);
  EXPECT_NEAR(b.Y0, 0, 1e-9);                             // H and i sit on the baseline
  EXPECT_NEAR(Bounds(dv.ToPath("H").Path).Y1, 1493 * dv.MmPerEm, 1e-9);  // the capital height

  // Faux italic shears the outline: x grows with y.
  const FontFace it = fam->Face(12, {FontItalic});
  ASSERT_EQ(it.FauxItalic, 0.3);
  const Rect ib = Bounds(it.ToPath("Hi").Path);
  // The sheared edge lands exactly here because the outline has a point at the top right corner of
  // its box, where both x and y are largest.
  EXPECT_NEAR(ib.X1, b.X1 + 0.3 * b.Y1, 1e-9);

  // Sub- and superscript faces start from their offsets.
  const FontFace sup = familyOf(tf::TextTestFont("zero-os2.ttf"))->Face(12, {FontSuperscript});
  const TextPath sp = sup.ToPath("A");
  // Superscript asks for SemiBold, made from Regular by faux bold 0.01.
  ASSERT_EQ(sup.FauxBold, 0.01);
  // The fallback rise is 330 of 1000 units, and 330 / 0.583 truncates to 566 units of the smaller
  // face. Faux bold then pushes the bottom edge down by 0.01 of the size.
  EXPECT_NEAR(Bounds(sp.Path).Y0, 566 * sup.MmPerEm - 0.01 * sup.Size, 1e-9);
  EXPECT_DOUBLE_EQ(sp.Advance, 600 * sup.MmPerEm);

  // A glyph the font lacks ends the outline with an error and no advance.
  std::vector<text::Glyph> glyphs = dv.Glyphs("HH");
  // The id is changed after shaping, so the first H is outlined normally and the second glyph
  // fails.
  glyphs[1].ID = 60000;
  const TextPath bad = dv.toPath(glyphs, 16);
  ASSERT_TRUE(bad.Err.has_value());
  EXPECT_EQ(bad.Advance, 0);
  // The path keeps what was outlined before the failure, here a single H.
  EXPECT_TRUE(Bounds(bad.Path) == Bounds(dv.ToPath("H").Path));
}

TEST(FontFace, FauxBoldGrowsTheOutline) {
  auto fam = familyOf(tf::kDejaVuSans);
  const FontFace bold = fam->Face(12, {FontBold});
  ASSERT_EQ(bold.FauxBold, 0.02);
  const Rect plain = Bounds(fam->Face(12).ToPath("H").Path);
  const Rect grown = Bounds(bold.ToPath("H").Path);
  const double d = 0.02 * bold.Size;
  // Growth moves each edge outwards by the full d, so the left edge goes left and the top goes up.
  EXPECT_NEAR(grown.X0, plain.X0 - d, 1e-6);
  EXPECT_NEAR(grown.Y1, plain.Y1 + d, 1e-6);
  // CFF contours run the other way: the same sign rule grows them too.
  auto cjk = NewFontFamily("CJK");
  ASSERT_TRUE(cjk->LoadFontCollection(tf::kNotoSansCJK, 0, FontRegular).has_value());
  const Rect cplain = Bounds(cjk->Face(12).ToPath("H").Path);
  const Rect cgrown = Bounds(cjk->Face(12, {FontBold}).ToPath("H").Path);
  // The same d applies since both faces are 12 pt and the size is in millimetres, whatever the
  // units per em.
  EXPECT_NEAR(cgrown.X0, cplain.X0 - d, 1e-6);
}

// One shared font outlined with faux bold on many threads, beside threads
// that stroke paths and load unnamed fonts: every outline equals the serial
// one, every unnamed font gets its own name. Run under the tsan preset.
TEST(FontFace, SharedFontAcrossThreads) {
  auto fam = familyOf(tf::kDejaVuSans);
  const FontFace face = fam->Face(11, {FontBold});
  // The text mixes Latin, Hebrew and an fi pair, so shaping meets both directions and a possible
  // ligature.
  const std::string text = "Faux bold \u05e9\u05dc\u05d5\u05dd fi";
  // The references are made before any thread starts, so they cannot be affected by concurrent
  // work.
  const std::string serial = face.ToPath(text).Path.ToSVG();
  Path square;
  square.MoveTo(0, 0);
  square.LineTo(10, 0);
  square.LineTo(10, 10);
  square.Close();
  const std::string serialStroke = Stroke(square, 1).ToSVG();

  // Threads spin on this flag until the whole set exists, which makes their work overlap.
  std::atomic<bool> go{false};
  std::atomic<int> mismatches{0};
  // Each loader writes its own slots, so no lock is needed: thread 2 at i = 3 writes slot 11.
  std::vector<std::string> names(8 * 4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 5; ++i) {
        if (face.ToPath(text).Path.ToSVG() != serial) ++mismatches;
      }
    });
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 20; ++i) {
        if (Stroke(square, 1).ToSVG() != serialStroke) ++mismatches;
      }
    });
    // The index is captured by value because the loop changes t while the thread runs.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 4; ++i) {
        auto f = LoadFontFile(tf::TextTestFont("nameless.ttf"), FontRegular);
        // A failed load leaves an empty name, which the last check reports.
        names[t * 4 + i] = f ? (*f)->Name() : "";
      }
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  const std::set<std::string> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), names.size());
  EXPECT_EQ(unique.count(""), 0u);
}

}  // namespace
}  // namespace folivant::canvas
