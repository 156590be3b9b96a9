// Table elements: a header row, then one row per stored or bound record in
// alternating fills, with optional grid lines. Rows are never cut off: a
// table longer than its box runs on below it; the box height only places the
// header.
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/fmt.h"
#include "base/record_notes.h"
#include "canvas/geom/shapes.h"
#include "canvas/rich_text.h"
#include "canvas/text.h"
#include "expr/expr.h"
#include "pdf/content/color.h"
#include "pdf/content/debug_log.h"
#include "pdf/render/text_element.h"
#include "pdf/render/color.h"
#include "pdf/render/record_values.h"
#include "pdf/render/renderer.h"

namespace folivant::pdf {

namespace {

using Row = std::map<std::string, std::string>;

// One data row: the record a column whose field holds placeholders is
// evaluated against (the bound item itself, or a record of its own), and,
// for a stored row, the texts its plain columns show. A bound row's plain
// columns show its item's fields, made texts of as they are drawn.
struct DataRow {
  Row texts;
  const base::Record* item = nullptr;
  std::optional<base::Record> own;
  const base::Record& record() const { return own ? *own : *item; }
  // The text a column showing `field` as it is gets: none for a field the
  // row does not have.
  std::string plainText(const std::string& field) const {
    if (own) {
      auto it = texts.find(field);
      return it != texts.end() ? it->second : std::string();
    }
    auto it = item->find(field);
    return it != item->end() ? valueText(it->second) : std::string();
  }
};

// Table font sizes and padding are points; the box is millimetres.
constexpr double kMMPerPoint = 0.352778;
constexpr double kDefaultPadding = 1.4;

std::string bindingText(const models::Binding* b) {
  if (b == nullptr) return "<nil>";
  return base::Sprintf("&{%s %s %s}", b->Field, b->Type, b->Fallback);
}

std::string rowText(const Row& row) {
  std::string s = "map[";
  bool first = true;
  for (const auto& [k, v] : row) {
    if (!first) s += ' ';
    first = false;
    s += k + ":" + v;
  }
  return s + "]";
}

// The records of a bound list; items that are not records are skipped. `v`
// receives the list and holds the items the rows point to.
std::vector<DataRow> boundRows(const models::Element& e, const base::Record* record,
                               std::optional<base::Value>& v) {
  std::vector<DataRow> rows;
  if (!e.Binding || e.Binding->Field.empty()) return rows;
  v = getFieldValueRaw(record, e.Binding->Field);
  if (!v || v->kind() != base::Value::Kind::List) return rows;
  rows.reserve(v->AsList().size());
  for (const base::Value& item : v->AsList()) {
    if (item.kind() != base::Value::Kind::Map) continue;
    DataRow row;
    row.item = &item.AsMap();
    rows.push_back(std::move(row));
  }
  return rows;
}

// Stored rows hold texts only; their records are those texts.
std::vector<DataRow> storedRows(const models::Element& e) {
  std::vector<DataRow> rows;
  for (const Row& r : e.Rows) {
    DataRow row{r, nullptr, base::Record{}};
    for (const auto& [k, text] : r) row.own->emplace(k, base::Value(text));
    rows.push_back(std::move(row));
  }
  return rows;
}

void fillRect(canvas::Context& ctx, NRGBA color, double x, double y, const canvas::Path& rect) {
  ctx.SetFillColor(canvasColor(color));
  ctx.DrawPath(x, y, rect);
}

}  // namespace

base::Status Renderer::renderTable(canvas::Context& ctx, const models::Element& element,
                                   const base::Record* record) const {
  const models::Style& style = element.Style;
  const models::Binding* binding = element.Binding ? &*element.Binding : nullptr;
  DebugLog("renderTable: columns=%d, rows=%d, binding=%v", static_cast<int>(element.Columns.size()),
           static_cast<int>(element.Rows.size()), bindingText(binding));
  for (size_t i = 0; i < element.Columns.size(); ++i) {
    const models::TableColumn& c = element.Columns[i];
    DebugLog("  col[%d]: header=%q field=%q width=%.1f", static_cast<int>(i), c.Header, c.Field, c.Width);
  }
  for (size_t i = 0; i < element.Rows.size(); ++i) {
    DebugLog("  row[%d]: %v", static_cast<int>(i), rowText(element.Rows[i]));
  }
  if (element.Columns.empty()) return base::Ok();

  std::optional<base::Value> boundList;
  std::vector<DataRow> rows = boundRows(element, record, boundList);
  if (rows.empty()) rows = storedRows(element);
  DebugLog("renderTable: effective rows=%d", static_cast<int>(rows.size()));

  auto family = fontFor(style);
  DebugLog("renderTable: font=%q err=%v fontFamily=%v", style.FontFamily,
           family ? std::string("<nil>") : family.error().Message(), family && *family != nullptr);
  if (!family) return base::Unexpected(family.error());

  const double W = element.Size.Width, H = element.Size.Height;
  const double size = style.FontSize == 0 ? 10 : style.FontSize;
  double pad = style.CellPadding * kMMPerPoint;
  if (!(pad > 0)) pad = kDefaultPadding;
  // The batch export warns of rows beyond the box by the same measure.
  const double h = models::TableRowHeight(style);
  double sum = 0;
  for (const models::TableColumn& c : element.Columns) sum += c.Width;
  if (sum == 0) sum = 1;
  std::vector<double> colW, colX;
  double x = 0;
  for (const models::TableColumn& c : element.Columns) {
    colX.push_back(x);
    colW.push_back(c.Width / sum * W);
    x += colW.back();
  }
  DebugLog("renderTable: fontSizeMm=%.3f cellPadding=%.3f rowHeight=%.3f elemH=%.3f tableWidth=%.3f",
           size * kMMPerPoint, pad, h, H, W);
  for (size_t i = 0; i < colW.size(); ++i) DebugLog("  colWidth[%d]=%.3f", static_cast<int>(i), colW[i]);

  const double opacity = elementOpacity(style);
  ctx.SetStroke(canvas::Paint{});

  std::vector<char32_t> missing;  // left out of every cell, no font having them: one note
  // Lays a cell text out in its box; a text whose first line does not fit
  // the row height becomes one unbroken line on the row's top edge.
  // The note is made only when it is logged: this runs for every cell.
  auto drawCell = [&](const canvas::FaceRef& face, const std::string& text, size_t col, double top,
                      bool fallbackForEmpty, auto fallbackNote) {
    std::shared_ptr<const canvas::Text> t =
        canvas::NewSharedTextBox(face, text, colW[col] - 2 * pad, h, canvas::Left, canvas::Middle);
    const int64_t row = fallbackForEmpty ? 0 : std::lround((H - top) / h);  // 1 for the first row under the header
    const auto where = [&] {
      if (fallbackForEmpty) return base::Sprintf("header of column %q", element.Columns[col].Header);
      return base::Sprintf("row %d, column %q", row, element.Columns[col].Header);
    };
    // Every cell that does not fit is its own note: a table names each one.
    const auto part = [&] { return base::Sprintf("%d/%d", row, static_cast<int64_t>(col)); };
    if (t->Empty() && (fallbackForEmpty || !text.empty())) {
      DebugLog("%s", fallbackNote());
      t = std::make_shared<const canvas::Text>(canvas::NewTextLine(face, text, canvas::Left));
    } else if (t->OverflowsY) {
      // A cell holds one row's height: the lines below it are lost, in a
      // header as in a row.
      if (base::NotingRecord()) noteCutText(element, where(), text, t->Content.size(), part());
    }
    // An amount or a header wider than its column runs into the next one.
    // The cell's name is formatted only for a note: this runs for every cell.
    if (base::NotingRecord() && wideText(*t, colW[col] - 2 * pad)) {
      noteWideText(element, where(), *t, colW[col] - 2 * pad, part());
    }
    missing.insert(missing.end(), t->Missing.begin(), t->Missing.end());
    holdText(t);
    ctx.DrawText(colX[col] + pad, top, std::move(t));
  };

  // The header and every row fill the same rectangle, placed at their tops.
  const canvas::Path rowRect = canvas::Rectangle(W, h);
  fillRect(ctx, colorWithOpacity(style.HeaderBackground, opacity), 0, H - h, rowRect);
  DebugLog("renderTable: headerBg=%q headerColor=%q", style.HeaderBackground, style.HeaderColor);
  // Headers are bold whatever the element's weight.
  // The renderer's faces: the same ones on every page of this thread, so the
  // cells laid out on the last page are shared, not copied.
  const canvas::FaceRef headerFace =
      faceOf(*family, size, canvas::FontBold, canvasColor(colorWithOpacity(style.HeaderColor, opacity)));
  DebugLog("renderTable: headerFace=%v", headerFace != nullptr);
  for (size_t i = 0; i < element.Columns.size(); ++i) {
    drawCell(headerFace, element.Columns[i].Header, i, H, true, [&] {
      return base::Sprintf("renderTable: header[%d] NewTextBox empty, falling back to NewTextLine",
                           static_cast<int>(i));
    });
  }

  const std::string textColor = style.Color.empty() ? "#333333" : style.Color;
  const canvas::FaceRef rowFace =
      faceOf(*family, size, canvas::FontRegular, canvasColor(colorWithOpacity(textColor, opacity)));
  const NRGBA rowBg = colorWithOpacity(style.RowBackground, opacity);
  const NRGBA altBg = colorWithOpacity(style.AlternateRowBackground, opacity);
  for (size_t k = 0; k < rows.size(); ++k) {
    const double top = H - static_cast<double>(k + 1) * h;
    fillRect(ctx, k % 2 == 0 ? rowBg : altBg, 0, top - h, rowRect);
    for (size_t i = 0; i < element.Columns.size(); ++i) {
      // A field with placeholders ("{{number(price, 2)}}") is an expression
      // over the row's record; any other field is a key into the row.
      const std::string& field = element.Columns[i].Field;
      std::string text;
      if (expr::HasPlaceholder(field)) {
        text = resolveBindings(field, nullptr, &rows[k].record());
      } else {
        text = rows[k].plainText(field);
      }
      drawCell(rowFace, text, i, top, false, [&] {
        return base::Sprintf("renderTable: row[%d] col[%d] NewTextBox empty, falling back to NewTextLine",
                             static_cast<int>(k), static_cast<int>(i));
      });
    }
  }

  noteMissingCharacters(element, "", missing.size(), missing);
  if (!style.BorderColor.empty() && style.BorderColor != "transparent") {
    const double n = static_cast<double>(rows.size());
    const double bottom = H - (n + 1) * h;
    ctx.SetFill(canvas::Paint{});
    ctx.SetStrokeColor(canvasColor(colorWithOpacity(style.BorderColor, opacity)));
    ctx.SetStrokeWidth(0.2);
    ctx.DrawPath(0, bottom, canvas::Rectangle(W, (n + 1) * h));
    canvas::Path p;  // every line in turn, in the room of the first
    auto line = [&](double x0, double y0, double x1, double y1) {
      p.Reset();
      p.MoveTo(x0, y0);
      p.LineTo(x1, y1);
      ctx.DrawPath(0, 0, p);
    };
    for (size_t k = 1; k <= rows.size(); ++k) {
      const double y = H - static_cast<double>(k) * h;
      line(0, y, W, y);
    }
    for (size_t i = 0; i + 1 < colX.size(); ++i) {
      const double xb = colX[i] + colW[i];
      line(xb, bottom, xb, H);
    }
  }
  return base::Ok();
}

}  // namespace folivant::pdf
