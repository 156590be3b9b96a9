// Chart elements: bar, line, pie and donut charts of up to 24 labelled,
// non-negative values.
//
// A chart is drawn in two passes. The graphics (grid, bars, line, dots,
// slices, legend swatches) are written as SVG text in millimetres and drawn
// through Renderer::renderSVG stretched over the element box; the texts
// (category labels, value labels, legend entries) are collected as ChartText
// records and drawn afterwards as real text in the element's font, each
// shortened with "…" to the room it has.
//
//   std::vector<models::ChartPoint> pts = chartPoints(element, record);
//   ChartDrawing d = buildChart(element, pts, element.Size.Width, element.Size.Height);
//
// Numbers in the SVG are written in their shortest %g form (1e-05, 1.5e+06).
// The SVG is built here from numbers and fixed colour texts only (chartColor
// accepts nothing but "#" and six hex digits), so no outside text reaches it.
//
// Thread safety: pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "canvas/font.h"
#include "canvas/rich_text.h"
#include "models/element.h"

namespace folivant::pdf {

inline constexpr size_t kMaxChartPoints = 24;
// Entries of bound data looked at, at most.
inline constexpr size_t kMaxChartEntries = 256;
// Bound JSON text read as chart data, at most (bytes).
inline constexpr size_t kMaxChartJSONBytes = 65'536;
// Labels longer than this many code points are cut to one less and "…".
inline constexpr size_t kMaxChartLabelRunes = 16;
inline constexpr double kMMToPoints = 2.83465;

// One text of a chart: its baseline anchor (x, y) in mm from the box's
// top-left corner with y pointing down, its size in mm, the room it may take
// in mm, its colour text and alignment (Left or Center).
struct ChartText {
  std::string text;
  double x = 0;
  double y = 0;
  double size = 0;
  double maxWidth = 0;
  std::string color;
  canvas::TextAlign align = canvas::TextAlign::Left;
};

// The SVG document and the texts of one chart, texts in drawing order.
struct ChartDrawing {
  std::string svg;
  std::vector<ChartText> texts;
};

// The points to draw. With a binding field and a record: the bound value (a
// list of records, a list whose record entries are taken, or JSON text of at
// most 64 KiB holding an array of objects), at most the first 256 entries,
// records whose value is not a number or negative skipped; an absent or
// unusable bound value gives no points, whatever the element holds itself.
// Otherwise the element's own points that are finite and not negative. At
// most 24 points either way.
std::vector<models::ChartPoint> chartPoints(const models::Element& element, const base::Record* record);

// A finite number from a value: trimmed text parsed as a float, integers and
// floats converted; anything else (booleans, null, lists, records) none.
std::optional<double> chartNumber(const base::Value& v);

// The colour of point `index`: the element's colour list in rotation when an
// entry is "#" and six hex digits, else the default palette in rotation.
std::string chartColor(const models::Element& element, size_t index);

// The text, or the longest start of it followed by "…", that fits `width`
// mm in the face; "" when width <= 0 or not even "…" fits.
std::string fitChartText(const canvas::FontFace& face, std::string_view text, double width);

// The label shown for a point: trimmed, more than 16 code points cut to the
// first 15 and "…".
std::string chartLabel(std::string_view label);

// The whole chart drawing of the points in a W × H mm box (both above 0).
ChartDrawing buildChart(const models::Element& element, const std::vector<models::ChartPoint>& points,
                        double width, double height);

// Append the elements of a bar chart (or, with `line`, a line chart) / a
// circle chart to the SVG text and their texts to the list.
void drawCartesianChart(std::string& svg, std::vector<ChartText>& texts, const models::Element& element,
                        const std::vector<models::ChartPoint>& points, bool line, double width,
                        double height);
void drawPieChart(std::string& svg, std::vector<ChartText>& texts, const models::Element& element,
                  const std::vector<models::ChartPoint>& points, double width, double height);

// The chart points of a bound list of records: per record the field
// `chart_value_field` ("value" when empty) as a finite number not below 0
// (a number, or text that trimmed reads as one), else the record is skipped;
// the label is the field `chart_label_field` ("label") in the value text
// form, "" when missing or null. Items that are not records are skipped.
std::vector<models::ChartPoint> chartPointsFromRecords(const base::ValueList& records,
                                                       const models::Element& element);


}  // namespace folivant::pdf
