// Colours of IDML: Graphic part colour definitions, colour references of
// page items and text, and the number lists they are written in.
#include "idml/resources.h"

#include <cmath>
#include <optional>

#include "base/bytes.h"
#include "base/fields.h"
#include "base/gotext.h"

namespace folivant::idml {
namespace {

// A finite number or nothing: colour values feed the document's JSON, which
// cannot carry NaN or an infinity.
std::optional<double> finiteNumber(std::string_view field) {
  auto v = base::ParseFloat(field);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return *v;
}

}  // namespace

std::vector<double> parseFloatList(std::string_view text) {
  std::vector<double> out;
  for (std::string_view f : base::Fields(text)) {
    if (auto v = finiteNumber(f)) out.push_back(*v);
  }
  return out;
}

document::Color parseCMYKString(std::string_view text) {
  double c = 0, m = 0, y = 0, k = 0;
  for (std::string_view f : base::Fields(text)) {
    std::size_t eq = f.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = f.substr(0, eq);
    double v = finiteNumber(f.substr(eq + 1)).value_or(0) / 100;
    if (key == "C") {
      c = v;
    } else if (key == "M") {
      m = v;
    } else if (key == "Y") {
      y = v;
    } else if (key == "K") {
      k = v;
    }
  }
  return document::ColorCMYK(c, m, y, k);
}

document::Color parseIDMLColorRef(std::string_view ref) {
  if (ref.starts_with("Color/")) ref.remove_prefix(6);
  if (ref == "None") {
    document::Color none;
    none.space = std::string(document::kSpaceRGB);
    return none;
  }
  if (ref == "Black") return document::ColorBlack();
  if (ref == "Paper" || ref == "White") return document::ColorWhite();
  if (ref == "Registration") return document::ColorCMYK(1, 1, 1, 1);
  if (ref.starts_with("C=")) return parseCMYKString(ref);
  return document::ColorSpotColor(std::string(ref), document::ColorBlack());
}

namespace {

// The process colour of `space` from `values`, or nothing when the space is
// not LAB, RGB or CMYK or there are too few values.
std::optional<document::Color> processColor(std::string_view space, const std::vector<double>& v) {
  if (space == "LAB" && v.size() >= 3) return document::ColorLab(v[0], v[1], v[2]);
  if (space == "RGB" && v.size() >= 3) return document::ColorRGB(v[0] / 255, v[1] / 255, v[2] / 255);
  if (space == "CMYK" && v.size() >= 4) return document::ColorCMYK(v[0] / 100, v[1] / 100, v[2] / 100, v[3] / 100);
  return std::nullopt;
}

}  // namespace

document::Color parseGraphicColor(ImportReport& report, std::string_view name, std::string_view model,
                                  std::string_view space, std::string_view value) {
  std::vector<double> values = parseFloatList(value);
  std::optional<document::Color> process = processColor(space, values);
  if (model == "Spot") {
    document::Color alternate;
    if (process) {
      alternate = *process;
    } else if (space != "LAB" && space != "RGB" && space != "CMYK") {
      alternate = document::ColorBlack();
    }
    return document::ColorSpotColor(std::string(name), alternate);
  }
  if (process) return *process;
  report.warn("unparseable color %q (space=%s, values=%q)", name, space, value);
  return document::ColorBlack();
}

xmlKeep xmlKeepFor(idmlGraphicRoot*) {
  return [](std::span<const std::string> path) { return path.size() == 2 && path[1] == "Color"; };
}

base::Status decodeXMLRecord(const xmlElement& root, idmlGraphicRoot* out) {
  FV_TRY(expectRoot(root, "Graphic", kPackagingNS));
  for (const xmlElement* e : root.childrenNamed("Color")) {
    idmlColorDef& c = out->Colors.emplace_back();
    FV_TRY(attrReader(*e)
               .text("Name", &c.Name)
               .text("Model", &c.Model)
               .text("Space", &c.Space)
               .text("ColorValue", &c.ColorValue)
               .status());
  }
  return base::Ok();
}

void importGraphicSwatches(document::Document& doc, std::string_view part, ImportReport& report) {
  idmlGraphicRoot root;
  if (auto st = decodeXML(part, &root); !st) {
    report.warn("failed to parse graphic XML: %v", st.error());
    return;
  }
  for (const idmlColorDef& c : root.Colors) {
    if (c.Name.empty()) continue;
    document::Swatch swatch;
    swatch.name = c.Name;
    swatch.color = parseGraphicColor(report, c.Name, c.Model, c.Space, c.ColorValue);
    swatch.tint = 1;
    doc.swatches[c.Name] = std::move(swatch);
  }
}

}  // namespace folivant::idml
