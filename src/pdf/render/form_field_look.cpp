// The on-page look of form-field elements (previews): a filled and outlined
// box, the field's current or default text, a tick for a checked checkbox, a
// chevron for a drop-down and a signature line. Exported PDFs carry real
// interactive fields instead; the page renderer skips these there.
#include <memory>
#include <string>

#include "canvas/geom/shapes.h"
#include "canvas/rich_text.h"
#include "canvas/text.h"
#include "pdf/content/debug_log.h"
#include "pdf/render/color.h"
#include "pdf/render/record_values.h"
#include "pdf/render/renderer.h"
#include "pdf/render/text_element.h"

namespace folivant::pdf {

namespace {

constexpr double kDefaultOutlineWidth = 0.4;
constexpr double kDefaultTextSize = 10;
constexpr std::string_view kDefaultBoxFill = "#ffffff";
constexpr std::string_view kDefaultOutline = "#94a3b8";
constexpr std::string_view kDefaultText = "#111827";
constexpr std::string_view kTickColor = "#1d4ed8";
constexpr std::string_view kSignatureLineColor = "#94a3b8";
constexpr double kSignatureLineWidth = 0.3;

std::string_view orDefault(std::string_view v, std::string_view def) { return v.empty() ? def : v; }

// The text a field shows: its bound value, else its default value, else its
// placeholder (a radio group falls back to its first option last).
std::string fieldText(const models::Element& e, const base::Record* record) {
  if (e.Binding && !e.Binding->Field.empty()) {
    std::string v = getFieldValue(record, e.Binding->Field);
    if (!v.empty()) return v;
  }
  if (!e.DefaultValue.empty()) return e.DefaultValue;
  if (!e.Placeholder.empty()) return e.Placeholder;
  if (e.Type == models::kElementRadioGroup && !e.Options.empty()) return e.Options.front();
  return {};
}

// Only a boolean in the record overrides `checked`; the text "true" does not.
bool isChecked(const models::Element& e, const base::Record* record) {
  if (e.Binding && !e.Binding->Field.empty()) {
    const std::optional<base::Value> v = getFieldValueRaw(record, e.Binding->Field);
    if (v && v->kind() == base::Value::Kind::Bool) return v->AsBool();
  }
  return e.Checked;
}

// An open polyline stroked without fill.
void strokePolyline(canvas::Context& ctx, std::initializer_list<canvas::Point> points, canvas::RGBA color,
                    double width) {
  canvas::Path p;
  bool first = true;
  for (const canvas::Point& pt : points) {
    if (first) {
      p.MoveTo(pt.X, pt.Y);
      first = false;
    } else {
      p.LineTo(pt.X, pt.Y);
    }
  }
  ctx.SetFill(canvas::Paint{});
  ctx.SetStrokeColor(color);
  ctx.SetStrokeWidth(width);
  ctx.DrawPath(0, 0, p);
}

}  // namespace

base::Status Renderer::renderFormElement(canvas::Context& ctx, const models::Element& element,
                                         const base::Record* record) const {
  const models::Style& style = element.Style;
  const double w = element.Size.Width, h = element.Size.Height;
  const double opacity = elementOpacity(style);
  const auto color = [opacity](std::string_view text) { return canvasColor(colorWithOpacity(text, opacity)); };

  const canvas::RGBA outline = color(orDefault(style.StrokeColor, kDefaultOutline));
  const double outlineWidth = style.StrokeWidth == 0 ? kDefaultOutlineWidth : style.StrokeWidth;

  ctx.SetFillColor(color(orDefault(style.FillColor, kDefaultBoxFill)));
  ctx.SetStrokeColor(outline);
  ctx.SetStrokeWidth(outlineWidth);
  ctx.DrawPath(0, 0, canvas::Rectangle(w, h));

  const std::string& type = element.Type;
  if (type == models::kElementCheckboxField) {
    if (isChecked(element, record)) {
      strokePolyline(ctx, {{0.2 * w, 0.5 * h}, {0.45 * w, 0.2 * h}, {0.8 * w, 0.8 * h}}, color(kTickColor),
                     outlineWidth + 0.2);
    }
    return base::Ok();
  }
  if (type == models::kElementDropdownField) {
    strokePolyline(ctx, {{w - 5.8, h / 2 + 0.8}, {w - 4, h / 2 - 0.8}, {w - 2.2, h / 2 + 0.8}}, outline,
                   outlineWidth);
  } else if (type == models::kElementSignatureField) {
    strokePolyline(ctx, {{2, 3}, {w - 2, 3}}, color(kSignatureLineColor), kSignatureLineWidth);
  }

  // Text: a field whose default family cannot be loaded keeps its box and
  // decorations and shows no text.
  const std::string text = fieldText(element, record);
  auto family = defaultFont();
  if (!family) {
    DebugLog("[Render] form field %s font: %v", element.ID, family.error());
    return base::Ok();
  }
  const double size = style.FontSize == 0 ? kDefaultTextSize : style.FontSize;
  auto face = std::make_shared<const canvas::FontFace>((*family)->Face(size, {color(orDefault(style.Color, kDefaultText))}));
  if (type == models::kElementRadioGroup) {
    auto box = std::make_shared<const canvas::Text>(
        canvas::NewTextBox(face, text, w - 2, h, canvas::Left, canvas::Center, nullptr));
    noteMissingGlyphs(element, "", *box);
    ctx.DrawText(1, h, box);
    return base::Ok();
  }
  auto box = std::make_shared<const canvas::Text>(
      canvas::NewTextBox(face, text, w - 3, h - 2, canvas::Left, canvas::Center, nullptr));
  noteMissingGlyphs(element, "", *box);
  ctx.DrawText(1.5, h - 1, box);
  return base::Ok();
}

}  // namespace folivant::pdf
