// Chart elements: where the points come from, their colours, and the
// drawing of the graphics through the SVG path and of the texts in the
// element's font.
#include <cmath>
#include <memory>

#include "base/float_format.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "base/utf8.h"
#include "base/value_json.h"
#include "canvas/rich_text.h"
#include "pdf/content/color.h"
#include "pdf/render/chart.h"
#include "pdf/render/color.h"
#include "pdf/render/record_values.h"
#include "pdf/render/renderer.h"
#include "pdf/render/text_element.h"

namespace folivant::pdf {
namespace {

constexpr std::string_view kPalette[] = {"#2563EB", "#0F766E", "#D97706", "#9333EA",
                                         "#E11D48", "#0891B2", "#65A30D", "#475569"};
constexpr std::string_view kEllipsis = "\u2026";

// Keeps free text out of the SVG, as colours are pasted into attributes unescaped. Nothing is
// trimmed, so a colour with a space around it fails; the length test comes first so that s[0]
// exists.
bool isHexColor(std::string_view s) {
  if (s.size() != 7 || s[0] != '#') return false;
  for (size_t i = 1; i < 7; ++i) {
    const char c = s[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// One bound record as a point; none when its value is unusable.
std::optional<models::ChartPoint> boundPoint(const base::ValueMap& entry, const std::string& labelKey,
                                             const std::string& valueKey) {
  const auto v = entry.find(valueKey);
  if (v == entry.end()) return std::nullopt;
  const std::optional<double> value = chartNumber(v->second);
  // chartNumber has already ruled out NaN, so the comparison with 0 is enough to reject what
  // cannot be drawn.
  if (!value || *value < 0) return std::nullopt;
  const auto label = entry.find(labelKey);
  // Only the value decides whether a record counts; one without a label field still becomes a
  // point with an empty label.
  return models::ChartPoint{label == entry.end() ? std::string() : valueText(label->second), *value};
}

// The entries of a bound value, or none when it cannot hold chart data.
std::optional<base::ValueList> boundEntries(const base::Value& raw) {
  // A list is passed on whole, mixed entries included; chartPoints steps over those that are not
  // maps. JSON text is stricter and fails as a whole.
  if (raw.kind() == base::Value::Kind::List) return raw.AsList();
  if (raw.kind() != base::Value::Kind::String) return std::nullopt;
  const std::string& text = raw.AsString();
  // The length is tested before parsing, so oversized text costs no parsing work.
  if (text.size() > kMaxChartJSONBytes) return std::nullopt;
  auto parsed = base::ParseJson(text, kMaxChartJSONBytes);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  // An array of objects; a null entry reads as an empty object (its record
  // is skipped), anything else spoils the whole text.
  base::ValueList out;
  for (const base::Json& item : *parsed) {
    if (item.is_null()) {
      // The empty map keeps the place of the null entry, so it still counts towards the 256
      // entries looked at.
      out.push_back(base::ValueMap{});
    } else if (item.is_object()) {
      out.push_back(base::ValueFromJson(item));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

// The number kinds and text all meet at the finite test at the end. Text such as "NaN", or
// "1e400", which is beyond a double, therefore gives no number, just as an infinite float does.
std::optional<double> chartNumber(const base::Value& v) {
  double d = 0;
  switch (v.kind()) {
    case base::Value::Kind::String: {
      auto parsed = base::ParseFloat(base::TrimSpace(v.AsString()));
      if (!parsed) return std::nullopt;
      d = *parsed;
      break;
    }
    case base::Value::Kind::Float: d = v.AsFloat(); break;
    case base::Value::Kind::Int: d = static_cast<double>(v.AsInt()); break;
    case base::Value::Kind::Uint: d = static_cast<double>(v.AsUint()); break;
    default: return std::nullopt;
  }
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// The source is chosen once: as soon as a binding field and a record are both there, each way out
// of that branch returns without looking at the element's own points. A null record or an empty
// field name leads to the own points instead.
std::vector<models::ChartPoint> chartPoints(const models::Element& element, const base::Record* record) {
  std::vector<models::ChartPoint> points;
  if (element.Binding && !element.Binding->Field.empty() && record != nullptr) {
    const std::optional<base::Value> raw = getFieldValueRaw(record, element.Binding->Field);
    if (!raw) return points;
    const std::optional<base::ValueList> entries = boundEntries(*raw);
    if (!entries) return points;
    const std::string valueKey = element.ChartValueField.empty() ? "value" : element.ChartValueField;
    const std::string labelKey = element.ChartLabelField.empty() ? "label" : element.ChartLabelField;
    // Two separate limits: 256 entries looked at and 24 points kept. A list whose first 256
    // entries are unusable gives no points even when good ones follow, while 40 good records stop
    // after the 24th.
    for (size_t i = 0; i < entries->size() && i < kMaxChartEntries && points.size() < kMaxChartPoints; ++i) {
      const base::Value& e = (*entries)[i];
      if (e.kind() != base::Value::Kind::Map) continue;
      if (auto p = boundPoint(e.AsMap(), labelKey, valueKey)) points.push_back(std::move(*p));
    }
    return points;
  }
  for (const models::ChartPoint& p : element.ChartData) {
    if (points.size() >= kMaxChartPoints) break;
    if (std::isfinite(p.Value) && p.Value >= 0) points.push_back(p);
  }
  return points;
}

// A bad list entry falls back to the palette at the point's own index, not at its place in the
// list. With three colours of which the second is bad, point 1 gets palette entry 1 and point 4
// gets palette entry 4. Bars, slices and legend swatches share this function, which keeps their
// colours in step.
std::string chartColor(const models::Element& element, size_t index) {
  if (!element.ChartColors.empty()) {
    const std::string& c = element.ChartColors[index % element.ChartColors.size()];
    if (isHexColor(c)) return c;
  }
  return std::string(kPalette[index % std::size(kPalette)]);
}

std::string chartLabel(std::string_view label) {
  // Trimming comes before counting, so outer spaces do not use up the limit. 17 code points become
  // 15 plus the ellipsis, 16 in all.
  const std::u32string runes = base::DecodeUTF8(base::TrimSpace(label));
  if (runes.size() <= kMaxChartLabelRunes) return base::EncodeUTF8(runes);
  return base::EncodeUTF8(std::u32string_view(runes).substr(0, kMaxChartLabelRunes - 1)) +
         std::string(kEllipsis);
}

// Cuts from the end, one code point at a time, and measures each candidate together with the
// ellipsis, since that takes room too.
std::string fitChartText(const canvas::FontFace& face, std::string_view text, double width) {
  // Written as a negation so that a NaN width is refused as well.
  if (!(width > 0)) return {};
  if (face.TextWidth(text) <= width) return std::string(text);
  // This test guarantees that the loop succeeds: its last pass, with no code points left, tries
  // the ellipsis alone, which is known to fit.
  if (face.TextWidth(kEllipsis) > width) return {};
  std::u32string runes = base::DecodeUTF8(text);
  while (!runes.empty()) {
    runes.pop_back();
    std::string candidate = base::EncodeUTF8(runes) + std::string(kEllipsis);
    if (face.TextWidth(candidate) <= width) return candidate;
  }
  return std::string(kEllipsis);
}

// The viewBox has the same numbers as the size in mm, so one SVG unit is one millimetre and the
// draw functions can write box coordinates directly. A chart type other than "pie", "donut" or
// "line" is drawn as bars.
ChartDrawing buildChart(const models::Element& element, const std::vector<models::ChartPoint>& points,
                        double width, double height) {
  ChartDrawing d;
  const std::string w = base::FormatFloatV(width), h = base::FormatFloatV(height);
  d.svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "mm\" height=\"" + h +
          "mm\" viewBox=\"0 0 " + w + " " + h + "\">";
  if (element.ChartType == "pie" || element.ChartType == "donut") {
    drawPieChart(d.svg, d.texts, element, points, width, height);
  } else {
    drawCartesianChart(d.svg, d.texts, element, points, element.ChartType == "line", width, height);
  }
  d.svg += "</svg>";
  return d;
}

// Draws the graphics first and the texts over them. The early returns come before any font lookup,
// so an empty chart succeeds without a font; a font error later is returned with the graphics
// already on the canvas.
base::Status Renderer::renderChart(canvas::Context& ctx, const models::Element& element,
                                   const base::Record* record) const {
  const std::vector<models::ChartPoint> points = chartPoints(element, record);
  if (points.empty()) return base::Ok();
  const double W = element.Size.Width, H = element.Size.Height;
  if (!(W > 0) || !(H > 0)) return base::Ok();

  const ChartDrawing d = buildChart(element, points, W, H);
  const double opacity = elementOpacity(element.Style);
  FV_TRY(renderSVG(ctx, d.svg, "fill", W, H, opacity));
  // A pie or donut without a legend has no texts and ends here, with no font needed.
  if (d.texts.empty()) return base::Ok();

  FV_ASSIGN_OR_RETURN(FontFamilyPtr family, fontFor(element.Style));
  const canvas::FontStyle style = fontStyleFor(element.Style);
  std::vector<char32_t> missing;
  for (const ChartText& t : d.texts) {
    const NRGBA color = colorWithOpacity(t.color, opacity);
    // Sizes are in mm but the face wants points: 3.1 mm is about 8.79 pt. Each text gets its own
    // face because size and colour differ between label kinds.
    auto face = std::make_shared<const canvas::FontFace>(
        family->Face(t.size * kMMToPoints, {canvasColor(color), style}));
    double room = t.maxWidth;
    if (t.align == canvas::TextAlign::Center) {
      // Centred text grows to both sides, so the nearer edge sets the limit: at x = 10 in an 80 mm
      // box it may be 20 mm wide, whatever its slot allows.
      room = std::min(room, 2 * std::min(t.x, W - t.x));
    } else {
      room = std::min(room, W - t.x);
    }
    const std::string fitted = fitChartText(*face, t.text, room);
    if (fitted.empty()) continue;
    auto line = std::make_shared<const canvas::Text>(canvas::NewTextLine(face, fitted, t.align));
    // The missing characters have to be copied before the line is moved into DrawText on the next
    // statement.
    missing.insert(missing.end(), line->Missing.begin(), line->Missing.end());
    // Chart texts measure y down from the top of the box, the context measures it up from the
    // bottom, hence the flip.
    ctx.DrawText(t.x, H - t.y, std::move(line));
  }
  // Characters no installed font has, left out of the labels: one note.
  noteMissingCharacters(element, "", missing.size(), missing);
  return base::Ok();
}

}  // namespace folivant::pdf
