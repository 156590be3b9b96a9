// The graphics and texts of bar, line, pie and donut charts, as SVG elements
// in millimetres of the chart box (y pointing down).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/bytes.h"
#include "base/float_format.h"
#include "pdf/render/chart.h"

namespace folivant::pdf {
namespace {

constexpr std::string_view kCategoryColor = "#475569";
constexpr std::string_view kValueColor = "#334155";
constexpr std::string_view kGridColor = "#E2E8F0";

std::string g(double v) { return base::FormatFloatV(v); }

// A value as a label: plain decimal, the fewest digits that read back.
std::string valueLabel(double v) { return base::FormatFloatF(v, -1); }

}  // namespace

// Margins of the box hold the texts, the rest is the plot; each point is turned into graphics and
// label records in the same pass. No points leaves both outputs untouched.
void drawCartesianChart(std::string& svg, std::vector<ChartText>& texts, const models::Element& element,
                        const std::vector<models::ChartPoint>& points, bool line, double W, double H) {
  const size_t n = points.size();
  if (n == 0) return;
  // Margins are shares of the box: 7 % left, 3.5 % right, 9 % above, 21 % below for the category
  // labels. An 80 × 50 mm box gives left 5.6, top 4.5, PW 71.6, PH 35 and the baseline B at 39.5.
  const double left = 0.07 * W, top = 0.09 * H;
  const double PW = W - 0.07 * W - 0.035 * W;
  const double PH = H - 0.09 * H - 0.21 * H;
  const double B = top + PH;

  double M = 0;
  for (const auto& p : points) M = std::max(M, p.Value);
  // With only zeros the scale becomes 1, so yOf divides by a non-zero number and the points lie on
  // the baseline.
  if (M == 0) M = 1;
  const auto yOf = [&](double v) { return (1 - v / M) * PH + top; };

  for (int k = 0; k <= 4; ++k) {
    const double y = top + k * PH * 0.25;
    svg += "<line x1=\"" + g(left) + "\" y1=\"" + g(y) + "\" x2=\"" + g(left + PW) + "\" y2=\"" + g(y) +
           "\" stroke=\"#E2E8F0\" stroke-width=\"0.25\"/>";
  }
  // Text size follows the height between 1.5 and 3.1 mm: H = 50 would give 3.25 and is held at
  // 3.1.
  const double F = std::max(1.5, std::min(0.065 * H, 3.1));

  // Line points run from edge to edge of the plot; a single one sits in the middle, as n - 1 would
  // be a zero divisor.
  const auto lineX = [&](size_t i) {
    return n == 1 ? left + 0.5 * PW : left + static_cast<double>(i) * PW / static_cast<double>(n - 1);
  };
  const std::string color0 = chartColor(element, 0);
  if (line) {
    std::string d;
    for (size_t i = 0; i < n; ++i) {
      d += (i == 0 ? "M " : " L ") + g(lineX(i)) + " " + g(yOf(points[i].Value));
    }
    svg += "<path d=\"" + d + "\" fill=\"none\" stroke=\"" + color0 +
           "\" stroke-width=\"0.85\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>";
  }

  const double S = PW / static_cast<double>(n);
  // A chart so wide that its label count passes size_t labels every point.
  const size_t K = std::max<size_t>(2, base::FloatToInt<size_t>(W / 12 > 0 ? std::floor(W / 12) : 0).value_or(n));
  const size_t step = std::max<size_t>(1, (n + K - 1) / K);
  const double labelWidth = static_cast<double>(step) * S * 0.9;

  for (size_t i = 0; i < n; ++i) {
    const double v = points[i].Value;
    // Bars stand in the middle of their slot, so the outer ones stay inside the plot; the dots of
    // a line must use lineX to lie on the path.
    const double x = (line && n > 1) ? lineX(i) : left + (static_cast<double>(i) + 0.5) * S;
    const double y = yOf(v);
    if (line) {
      svg += "<circle cx=\"" + g(x) + "\" cy=\"" + g(y) + "\" r=\"1.15\" fill=\"" + color0 +
             "\" stroke=\"#FFFFFF\" stroke-width=\"0.35\"/>";
    } else {
      const double bw = 0.62 * S;
      svg += "<rect x=\"" + g(x - bw / 2) + "\" y=\"" + g(y) + "\" width=\"" + g(bw) + "\" height=\"" +
             g(B - y) + "\" rx=\"0.5\" fill=\"" + chartColor(element, i) + "\"/>";
    }
    // The last point is labelled whatever the step, so both ends of the axis can be read.
    if (i % step == 0 || i == n - 1) {
      texts.push_back({chartLabel(points[i].Label), x, B + 1.7 * F, F, labelWidth, std::string(kCategoryColor),
                       canvas::TextAlign::Center});
      if (element.ChartShowValues) {
        // The baseline is kept at least F below the top of the box. At H = 50 the tallest point
        // has y = 4.5, and 4.5 - 1.705 = 2.795 is raised to 3.1.
        texts.push_back({valueLabel(v), x, std::max(F, y - 0.55 * F), 0.9 * F, labelWidth,
                         std::string(kValueColor), canvas::TextAlign::Center});
      }
    }
  }
}

// Slices, then the donut hole, then the legend: SVG paints in document order, so the hole has to
// follow the slices it covers.
void drawPieChart(std::string& svg, std::vector<ChartText>& texts, const models::Element& element,
                  const std::vector<models::ChartPoint>& points, double W, double H) {
  const size_t n = points.size();
  if (n == 0) return;
  double M = 0;
  for (const auto& p : points) M = std::max(M, p.Value);
  double T = 0;
  // Values are divided by the largest before they are summed: two values of 1e308 would add up to
  // infinity, while their ratios add up to 2.
  if (M > 0) {
    for (const auto& p : points) T += p.Value / M;
  }
  const bool legend = element.ChartShowLegend;
  // With a legend the circle moves left and reaches at most 0.36 + 0.27 = 0.63 of the width, clear
  // of the legend that starts at 0.68.
  const double cx = legend ? 0.36 * W : 0.5 * W, cy = 0.5 * H;
  double R = std::min(0.31 * W, 0.43 * H);
  if (legend) R = std::min(R, 0.27 * W);

  if (T <= 0) {
    svg += "<circle cx=\"" + g(cx) + "\" cy=\"" + g(cy) + "\" r=\"" + g(R) + "\" fill=\"" +
           std::string(kGridColor) + "\"/>";
  } else {
    // The first slice starts at twelve o'clock; with y pointing down, growing angles run
    // clockwise.
    double a = -std::numbers::pi / 2;
    for (size_t i = 0; i < n; ++i) {
      const double v = points[i].Value;
      // Zero values take no slice but keep their index, so the colours still agree with the legend
      // swatches.
      if (!(v > 0)) continue;
      const double sweep = (v / M) / T * 2 * std::numbers::pi;
      const std::string color = chartColor(element, i);
      // An SVG arc whose start and end coincide draws nothing, so a slice that fills the whole
      // turn is written as a circle.
      if (sweep >= 2 * std::numbers::pi - 1e-9) {
        svg += "<circle cx=\"" + g(cx) + "\" cy=\"" + g(cy) + "\" r=\"" + g(R) + "\" fill=\"" + color + "\"/>";
      } else {
        const double b = a + sweep;
        // The large-arc flag is needed above half a turn, else the shorter way round would be
        // drawn.
        svg += "<path d=\"M " + g(cx) + " " + g(cy) + " L " + g(cx + R * std::cos(a)) + " " +
               g(cy + R * std::sin(a)) + " A " + g(R) + " " + g(R) + " 0 " + (sweep > std::numbers::pi ? "1" : "0") +
               " 1 " + g(cx + R * std::cos(b)) + " " + g(cy + R * std::sin(b)) + " Z\" fill=\"" + color + "\"/>";
      }
      a += sweep;
    }
  }
  if (element.ChartType == "donut") {
    svg += "<circle cx=\"" + g(cx) + "\" cy=\"" + g(cy) + "\" r=\"" + g(0.53 * R) + "\" fill=\"#FFFFFF\"/>";
  }
  if (!legend) return;

  const double dn = static_cast<double>(n);
  const double s = std::max(1.4, std::min(0.5 * H / (dn + 3), 2.9));
  // Row distance, limited so that n rows fit the height. H = 50 and n = 4 give s = 2.9, p = 7.54
  // and a first row at 13.69, which centres the rows.
  const double p = std::min(H / (dn + 1), 2.6 * s);
  for (size_t i = 0; i < n; ++i) {
    const double row = static_cast<double>(i) * p + (H - (dn - 1) * p) * 0.5;
    svg += "<rect x=\"" + g(0.68 * W) + "\" y=\"" + g(row - 0.8 * s) + "\" width=\"" + g(s) + "\" height=\"" + g(s) +
           "\" rx=\"0.35\" fill=\"" + chartColor(element, i) + "\"/>";
    // The value is added after the label is cut, so the 16 code point limit does not count it;
    // fitChartText may still shorten the whole entry.
    std::string entry = chartLabel(points[i].Label);
    if (element.ChartShowValues) entry += "  " + valueLabel(points[i].Value);
    texts.push_back({std::move(entry), 0.68 * W + 1.5 * s, row, s, 0.32 * W - 1.5 * s, std::string(kValueColor),
                     canvas::TextAlign::Left});
  }
}

}  // namespace folivant::pdf
