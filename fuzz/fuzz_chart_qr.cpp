// Chart data and QR logos, the two outside inputs of charts and styled QR
// codes. The first byte picks the path, the rest is the input:
//   0: the text of a bound chart field (JSON read as chart records), drawn
//      as bar, line, pie and donut SVG with labels and legend;
//   1: logo bytes, wrapped in a PNG data URL and placed on a styled code;
//   2: a whole data URL used as the logo.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/value.h"
#include "pdf/render/chart.h"
#include "pdf/render/qr_style.h"

using namespace folivant;

namespace {

void chart(std::string_view text) {
  models::Element e = models::NewElement("chart", "c");
  e.Size = {60, 40};
  e.Binding = models::Binding{.Field = "rows"};
  e.ChartShowLegend = true;
  e.ChartShowValues = true;
  const base::Record rec{{"rows", base::Value(std::string(text))}};
  const auto points = pdf::chartPoints(e, &rec);
  if (points.empty()) return;
  for (const char* type : {"bar", "line", "pie", "donut"}) {
    e.ChartType = type;
    (void)pdf::buildChart(e, points, 60, 40);
  }
}

void logo(std::string source) {
  auto modules = platform::image::Image::New(21, 21);
  if (!modules) return;
  modules->Fill({255, 255, 255, 255});
  models::Element e = models::NewElement("barcode", "b");
  e.QRIconSource = std::move(source);
  e.QRModuleShape = "dots";
  e.QRFinderStyle = "rounded";
  (void)pdf::styleQRCode(*modules, 200, e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: chart(rest); break;
    case 1: logo("data:image/png;base64," + base::Base64Encode(rest)); break;
    default: logo(std::string(rest)); break;
  }
  return 0;
}
