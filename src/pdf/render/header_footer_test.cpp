/*
 * Draws a header and footer on an A4 canvas and looks for their placement matrices in the replayed
 * JSON, then checks that skipped blocks leave a canvas empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "canvas/canvas.h"
#include "canvas/scene.h"
#include "fontpkg/index.h"
#include "pdf/render/fonts.h"
#include "pdf/render/renderer.h"
#include "template/template.h"

namespace folivant::pdf {
namespace {

TEST(HeaderFooterTest, BoxesOnTheMargins) {
  fontpkg::FontIndex index({"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation"});
  FontFamilies svc{&index};
  tmpl::Template t;
  const Renderer r = Renderer(&svc).forTemplate(t);
  models::PageSettings s;
  s.PageSize = "A4";
  // Top 12, right 15, bottom 9, left 20: the matrices below rest on 297 - 12 = 285 and x = 20.
  s.Margins = {12, 15, 9, 20};
  s.HeaderFooter.Header = {true, "Head", "right", 12, "#ff0000"};
  // Size 0 takes the 10 pt fallback, on which the footer's expected height depends.
  s.HeaderFooter.Footer = {true, "Foot", "center", 0, ""};
  canvas::Canvas c(210, 297);
  canvas::Context ctx(c);
  ASSERT_TRUE(r.renderHeaderFooter(ctx, 1, 3, "T", s));
  const std::string json = canvas::ReplayJson(c);
  // Header: top-left corner at (L, H - T); footer ending on the bottom
  // margin, 2 × 10 pt × 0.352778 mm high.
  EXPECT_NE(json.find(R"("m":[1,0,20,0,1,285])"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("m":[1,0,20,0,1,16.05556])"), std::string::npos) << json;
  EXPECT_EQ(ctx.StackDepth(), 0u);

  // Disabled or blank blocks draw nothing.
  s.HeaderFooter.Header.Enabled = false;
  // The footer stays enabled, so its blank content alone must suppress it.
  s.HeaderFooter.Footer.Content = " \t ";
  canvas::Canvas empty(210, 297);
  canvas::Context ectx(empty);
  ASSERT_TRUE(r.renderHeaderFooter(ectx, 0, 1, "T", s));
  EXPECT_TRUE(empty.Empty());
}

}  // namespace
}  // namespace folivant::pdf
