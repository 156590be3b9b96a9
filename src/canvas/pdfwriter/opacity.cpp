// Opacity states: one ExtGState resource per distinct opacity on a page,
// carrying the same value for stroking (CA) and non-stroking (ca) paint.
// Because one state serves both, a path whose fill and stroke differ in
// alpha is painted in two operations.
//
// Blend states: one ExtGState per blend mode a page uses ("B<i>", only /BM),
// set before a path whose style blends and back to /Normal before anything
// else is painted. A page that never blends writes none of them.
#include "canvas/pdfwriter/page_writer.h"

namespace folivant::canvas::pdfwriter {

std::string_view pdfBlendModeName(BlendMode mode) {
  switch (mode) {
    case BlendMode::Multiply: return "Multiply";
    case BlendMode::Screen: return "Screen";
    case BlendMode::Overlay: return "Overlay";
    case BlendMode::Darken: return "Darken";
    case BlendMode::Lighten: return "Lighten";
    case BlendMode::ColorDodge: return "ColorDodge";
    case BlendMode::ColorBurn: return "ColorBurn";
    case BlendMode::HardLight: return "HardLight";
    case BlendMode::SoftLight: return "SoftLight";
    case BlendMode::Difference: return "Difference";
    case BlendMode::Exclusion: return "Exclusion";
    case BlendMode::Hue: return "Hue";
    case BlendMode::Saturation: return "Saturation";
    case BlendMode::Color: return "Color";
    case BlendMode::Luminosity: return "Luminosity";
    case BlendMode::Normal: break;
  }
  return "Normal";
}

void pdfPageWriter::SetBlend(BlendMode mode) {
  if (mode == blend) return;
  std::string name;
  for (const auto& [m, n] : blendStates) {
    if (m == mode) name = n;
  }
  if (name.empty()) {
    name = "B" + std::to_string(blendStates.size());
    blendStates.emplace_back(mode, name);
    if (resources.Find("ExtGState") == nullptr) resources.Set("ExtGState", Dict{});
    Dict state;
    state.Set("BM", Name{std::string(pdfBlendModeName(mode))});
    resources.Find("ExtGState")->As<Dict>()->Set(name, std::move(state));
  }
  put(" /");
  put(name);
  put(" gs");
  blend = mode;
}

void pdfPageWriter::SetAlpha(double a) {
  clearMask();
  setAlphaOnly(a);
}

void pdfPageWriter::setAlphaOnly(double a) {
  // Exact comparison; NaN is never equal, so it is always written.
  if (a == alpha) return;
  const std::string name = getOpacityGS(a);
  put(" /");
  put(name);
  put(" gs");
  alpha = a;
}

std::string pdfPageWriter::getOpacityGS(double a) {
  for (const auto& [value, name] : graphicsStates) {
    if (value == a) return name;
  }
  std::string name = "A" + std::to_string(graphicsStates.size());
  graphicsStates.emplace_back(a, name);
  if (resources.Find("ExtGState") == nullptr) resources.Set("ExtGState", Dict{});
  Dict state;
  state.Set("CA", a);
  state.Set("ca", a);
  resources.Find("ExtGState")->As<Dict>()->Set(name, std::move(state));
  return name;
}

}  // namespace folivant::canvas::pdfwriter
