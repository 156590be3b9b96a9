#include "models/element.h"

#include <cmath>

#include "base/utf8.h"

namespace folivant::models {

const std::vector<std::string>& ElementTypes() {
  static const std::vector<std::string> types = {
      std::string(kElementText),          std::string(kElementImage),
      std::string(kElementShape),         std::string(kElementTable),
      std::string(kElementGrid),          std::string(kElementBarcode),
      std::string(kElementChart),         std::string(kElementTextField),
      std::string(kElementTextareaField), std::string(kElementCheckboxField),
      std::string(kElementRadioGroup),    std::string(kElementDropdownField),
      std::string(kElementDateField),     std::string(kElementSignatureField),
  };
  return types;
}

Style DefaultStyle() {
  Style s;
  s.FontFamily = "Helvetica";
  s.FontSize = 12;
  s.FontWeight = "normal";
  s.FontStyle = "normal";
  s.Color = "#333333";
  s.Alignment = "left";
  s.LineHeight = 1.2;
  s.FillColor = "#ffffff";
  s.StrokeColor = "transparent";
  s.ObjectFit = "contain";
  s.Opacity = 1;
  return s;
}

Style DefaultShapeStyle() {
  Style s = DefaultStyle();
  s.FillColor = "#e5e7eb";
  s.StrokeColor = "#9ca3af";
  s.StrokeWidth = 1;
  return s;
}

Element NewElement(std::string_view element_type, std::string_view id) {
  Element e;
  e.ID = std::string(id);
  e.Type = std::string(element_type);
  e.Name = std::string(element_type);
  e.Size = {100, 50};
  e.Visible = true;
  e.Style = DefaultStyle();
  if (element_type == kElementGrid) {
    e.GridRows = 4;
    e.GridColumns = 4;
    e.GridInnerStrokeColor = "#94a3b8";
    e.GridInnerStrokeWidth = 0.3;
    e.GridOuterStrokeColor = "#334155";
    e.GridOuterStrokeWidth = 0.6;
  }
  return e;
}

// Every list, map and optional of Element is held by value, so the member-wise
// copy is already deep: nothing of the copy reaches back into the source.
Element Element::Clone(std::string_view new_id) const {
  Element c = *this;
  c.ID = std::string(new_id);
  return c;
}

int FontWeightValue(std::string_view weight) {
  std::string w = base::ToLower(base::TrimSpace(weight));
  if (w == "thin" || w == "100") return 100;
  if (w == "extralight" || w == "extra-light" || w == "200") return 200;
  if (w == "light" || w == "300") return 300;
  if (w == "medium" || w == "500") return 500;
  if (w == "semibold" || w == "semi-bold" || w == "600") return 600;
  if (w == "bold" || w == "700") return 700;
  if (w == "extrabold" || w == "extra-bold" || w == "800") return 800;
  if (w == "black" || w == "heavy" || w == "900") return 900;
  return 400;
}

namespace {
// Table font sizes and padding are points; the box is millimetres.
constexpr double kMMPerPoint = 0.352778;
constexpr double kDefaultTablePadding = 1.4;
}  // namespace

double TableRowHeight(const Style& style) {
  const double size = style.FontSize == 0 ? 10 : style.FontSize;
  double pad = style.CellPadding * kMMPerPoint;
  if (!(pad > 0)) pad = kDefaultTablePadding;
  return kMMPerPoint * size + 2 * pad;
}

int64_t TableRowCapacity(const Element& e) {
  const double h = TableRowHeight(e.Style);
  if (!(h > 0) || !(e.Size.Height > 0)) return 0;
  // A box made for n rows holds them; the tolerance (a hundredth of a row)
  // keeps a box rounded to a tenth of a millimetre from losing one.
  const double rows = std::floor(e.Size.Height / h + 0.01);
  if (!(rows >= 1)) return 0;
  if (rows > 1e9) return 1000000000;
  return static_cast<int64_t>(rows) - 1;
}

}  // namespace folivant::models
