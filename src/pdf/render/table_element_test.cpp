#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/record_notes.h"
#include "canvas/canvas.h"
#include "canvas/text.h"
#include "fontpkg/index.h"
#include "pdf/render/color.h"
#include "pdf/render/fonts.h"
#include "pdf/render/render_test_util.h"
#include "pdf/render/renderer.h"
#include "template/template.h"

namespace folivant::pdf {
namespace {

class TableElementTest : public ::testing::Test {
 protected:
  fontpkg::FontIndex index{{"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation"}};
  FontFamilies svc{&index};
  Renderer r = Renderer(&svc).forTemplate(tmpl::Template{});

  struct Drawn {
    std::vector<canvas::Layer> fills, strokes, texts;
  };
  Drawn draw(const models::Element& e, const base::Record* record = nullptr) {
    Drawn d;
    for (const canvas::Layer& l : testing::drawElement(r, e, record)) {
      if (l.text) {
        d.texts.push_back(l);
      } else if (l.path && l.style.HasStroke()) {
        d.strokes.push_back(l);
      } else if (l.path && l.style.HasFill()) {
        d.fills.push_back(l);
      }
    }
    return d;
  }
};

// 100 × 30 mm at (10, 20): columns of widths 1, 1 and 2.
models::Element table() {
  models::Element e = models::NewElement("table", "t1");
  e.Position = {10, 20};
  e.Size = {100, 30};
  e.Columns = {{"Item", "item", 1, ""}, {"Qty", "qty", 1, ""}, {"Price", "price", 2, ""}};
  e.Rows = {{{"item", "a"}, {"qty", "1"}}, {{"item", "b"}}, {{"item", "c"}}, {{"item", "d"}}, {{"item", "e"}}};
  e.Style.HeaderBackground = "#eeeeee";
  e.Style.RowBackground = "#ffffff";
  e.Style.AlternateRowBackground = "#f0f0f0";
  e.Style.FontFamily = "DejaVu Sans";
  e.Style.FontSize = 0;  // 10 pt
  e.Style.CellPadding = 0;  // 1.4 mm
  return e;
}

std::vector<std::string> contents(const std::vector<canvas::Layer>& texts) {
  std::vector<std::string> out;
  for (const canvas::Layer& l : texts) out.push_back(l.text->Content);
  return out;
}

TEST_F(TableElementTest, ColumnsRowsAndBackgrounds) {
  const Drawn d = draw(table());
  // Header then five stored rows: six fills of W × h, h = 0.352778 × 10 + 2.8.
  const double h = 0.352778 * 10 + 2.8;
  ASSERT_EQ(d.fills.size(), 6u);
  const double top = testing::kA4Height - 20;  // the box's top edge on the page
  for (size_t k = 0; k < d.fills.size(); ++k) {
    const canvas::Rect b = testing::pageBounds(d.fills[k]);
    EXPECT_NEAR(b.X0, 10, 1e-9);
    EXPECT_NEAR(b.X1, 110, 1e-9);
    EXPECT_NEAR(b.Y1, top - static_cast<double>(k) * h, 1e-9) << k;
    EXPECT_NEAR(b.Y0, top - static_cast<double>(k + 1) * h, 1e-9) << k;
  }
  EXPECT_EQ(d.fills[0].style.Fill.Color, canvasColor({0xee, 0xee, 0xee, 255}));
  EXPECT_EQ(d.fills[1].style.Fill.Color, canvasColor({255, 255, 255, 255}));
  EXPECT_EQ(d.fills[2].style.Fill.Color, canvasColor({0xf0, 0xf0, 0xf0, 255}));
  // Header texts start one padding inside their columns of 25, 25 and 50 mm.
  ASSERT_GE(d.texts.size(), 3u);
  EXPECT_NEAR(d.texts[0].m.Dot({0, 0}).X, 11.4, 1e-9);
  EXPECT_NEAR(d.texts[1].m.Dot({0, 0}).X, 36.4, 1e-9);
  EXPECT_NEAR(d.texts[2].m.Dot({0, 0}).X, 61.4, 1e-9);
  EXPECT_NEAR(d.texts[0].m.Dot({0, 0}).Y, top, 1e-9);
  EXPECT_TRUE(d.strokes.empty());
}

TEST_F(TableElementTest, BoundRowsInValueTextForm) {
  base::ValueList items;
  items.push_back(base::Value(base::ValueMap{{"item", "x"}, {"qty", 1500000.0}, {"price", nullptr}}));
  items.push_back(base::Value(base::ValueMap{{"item", "y"}, {"qty", int64_t{7}}}));
  items.push_back(base::Value("not a record"));
  items.push_back(base::Value(base::ValueMap{{"price", base::ValueMap{{"b", 2}, {"a", true}}}}));
  base::Record rec{{"order", base::ValueMap{{"lines", items}}}};
  models::Element e = table();
  e.Binding = models::Binding{"order.lines", "array", ""};
  const Drawn d = draw(e, &rec);
  EXPECT_EQ(d.fills.size(), 1u + 3u);
  const std::vector<std::string> got = contents(d.texts);
  for (const char* want : {"x", "1500000", "y", "7", "map[a:true b:2]"}) {
    EXPECT_NE(std::find(got.begin(), got.end(), want), got.end()) << want << " in " << ::testing::PrintToString(got);
  }
  EXPECT_EQ(std::find(got.begin(), got.end(), "a"), got.end());

  // A bound empty list, a value that is no list, or no such field: the
  // stored rows.
  for (base::Value v : {base::Value(base::ValueList{}), base::Value("text")}) {
    base::Record other{{"order", base::ValueMap{{"lines", v}}}};
    EXPECT_EQ(draw(e, &other).fills.size(), 6u);
  }
  EXPECT_EQ(draw(e, nullptr).fills.size(), 6u);
}

// Each bound row's cells come from its own item, in column order: a field
// one item lacks is an empty cell there (never another row's value or a
// stored row's), and a placeholder column is evaluated over the same item.
// A list of nothing but non-records is no rows: the stored ones are drawn.
TEST_F(TableElementTest, BoundCellsComeFromTheirOwnItem) {
  base::ValueList items;
  items.push_back(base::Value(base::ValueMap{{"item", "x"}, {"qty", int64_t{2}}, {"extra", "hidden"}}));
  items.push_back(base::Value(base::ValueMap{{"qty", 2.5}}));
  items.push_back(base::Value(base::ValueMap{{"item", "z"}, {"qty", "3"}}));
  base::Record rec{{"lines", items}};
  models::Element e = table();
  e.Columns[2].Field = "{{qty}}!";
  e.Binding = models::Binding{"lines", "array", ""};
  EXPECT_EQ(contents(draw(e, &rec).texts),
            (std::vector<std::string>{"Item", "Qty", "Price", "x", "2", "2!", "2.5", "2.5!", "z", "3", "3!"}));

  base::Record none{{"lines", base::ValueList{base::Value("a"), base::Value(int64_t{1})}}};
  EXPECT_EQ(draw(e, &none).fills.size(), 6u);
}

TEST_F(TableElementTest, GridLinesAndOpacity) {
  models::Element e = table();
  e.Rows.resize(2);
  e.Style.BorderColor = "#000";
  e.Style.Opacity = 0.5;
  const Drawn d = draw(e);
  // Outline, one line under the header and one per row, two inner columns.
  ASSERT_EQ(d.strokes.size(), 1u + 2u + 2u);
  const double h = 0.352778 * 10 + 2.8;
  const canvas::Rect outline = testing::pageBounds(d.strokes[0]);
  EXPECT_NEAR(outline.Y0, testing::kA4Height - 20 - 3 * h, 1e-9);
  EXPECT_NEAR(d.strokes[0].style.StrokeWidth, 0.2, 1e-12);
  EXPECT_EQ(d.strokes[0].style.Stroke.Color, canvasColor({0, 0, 0, 128}));
  EXPECT_EQ(d.fills[0].style.Fill.Color, canvasColor({0xee, 0xee, 0xee, 128}));
  const canvas::Rect inner = testing::pageBounds(d.strokes[3]);
  EXPECT_NEAR(inner.X0, 35, 1e-9);

  for (const char* none : {"", "transparent"}) {
    e.Style.BorderColor = none;
    EXPECT_TRUE(draw(e).strokes.empty());
  }
  // Rows run on below a box two rows high.
  e = table();
  e.Size.Height = 10;
  e.Rows.resize(10);
  EXPECT_EQ(draw(e).fills.size(), 11u);
}

TEST_F(TableElementTest, CellsKeepTheirFirstLineAndTallTextFallsBack) {
  models::Element e = table();
  e.Rows = {{{"item", "alpha beta gamma delta epsilon zeta"}}};
  const Drawn d = draw(e);
  // Empty cells leave no text.
  ASSERT_EQ(d.texts.size(), 3u + 1u);
  const canvas::Text& cell = *d.texts[3].text;
  EXPECT_EQ(cell.Lines(), 1);
  EXPECT_LT(cell.Content.size(), std::string("alpha beta gamma delta epsilon zeta").size());
  EXPECT_GT(cell.lines[0].y, 0);

  // A 40 pt header in a row with almost no padding: one line whose baseline
  // lies on the row's top edge.
  e.Style.FontSize = 40;
  e.Style.CellPadding = 0.1;
  const Drawn big = draw(e);
  ASSERT_GE(big.texts.size(), 1u);
  EXPECT_EQ(big.texts[0].text->Content, "Item");
  EXPECT_EQ(big.texts[0].text->lines.at(0).y, 0);
  EXPECT_NEAR(big.texts[0].m.Dot({0, 0}).Y, testing::kA4Height - 20, 1e-9);
}

// Every cell that does not fit is named, one note each with its row and
// column, in a row as in the header; a negative amount too wide for its
// column is drawn whole and runs past it, never cut to its sign.
TEST_F(TableElementTest, EveryCellThatDoesNotFitIsNamed) {
  models::Element e = table();
  e.Name = "items";
  e.Columns[0].Header = "Item description in full";  // 25 mm at 10 pt bold: cut
  const std::string negative = "-£7,000,000,000,000,000,000.00";
  e.Rows = {{{"item", "alpha beta gamma delta epsilon zeta eta theta"}, {"qty", "123456789012345"}, {"price", "1.00"}},
            {{"item", "a"}, {"price", negative}}};
  std::vector<base::RecordNote> notes;
  Drawn d;
  {
    base::RecordNotes scope(&notes);
    d = draw(e);
  }
  std::vector<std::string> texts;
  for (const base::RecordNote& n : notes) {
    EXPECT_EQ(n.kind(), "text-cut");
    texts.push_back(n.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "table \"items\" (header of column \"Item description in full\"): the text does not fit its "
                       "box and is cut before \"in full\"",
                       "table \"items\" (row 1, column \"Item description in full\"): the text does not fit its box "
                       "and is cut before \"gamma delta epsilon zeta eta theta\"",
                       "table \"items\" (row 1, column \"Qty\"): the text is wider than its box and runs past it: "
                       "\"123456789012345\"",
                       "table \"items\" (row 2, column \"Price\"): the text is wider than its box and runs past it: "
                       "\"-£7,000,000,000,000,000,000.00\"",
                   }));
  const std::vector<std::string> drawn = contents(d.texts);
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), negative), drawn.end());
  EXPECT_EQ(std::find(drawn.begin(), drawn.end(), "-"), drawn.end());
}

TEST_F(TableElementTest, NoColumnsOrNoFont) {
  models::Element e = table();
  e.Columns.clear();
  EXPECT_TRUE(draw(e).fills.empty());

  // Without a font source the family cannot be loaded: fontFor's error and
  // nothing drawn.
  canvas::Canvas page(210, 297);
  canvas::Context ctx(page);
  auto st = Renderer{}.RenderElement(ctx, table(), 297, nullptr);
  ASSERT_FALSE(st);
  auto want = Renderer{}.fontFor(table().Style);
  ASSERT_FALSE(want);
  EXPECT_EQ(st.error().Message(), want.error().Message());
  EXPECT_TRUE(page.Empty());
}

}  // namespace
}  // namespace folivant::pdf
