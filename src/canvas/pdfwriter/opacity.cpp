// Opacity states: one ExtGState resource per distinct opacity on a page,
// carrying the same value for stroking (CA) and non-stroking (ca) paint.
// Because one state serves both, a path whose fill and stroke differ in
// alpha is painted in two operations.
#include "canvas/pdfwriter/page_writer.h"

namespace folivant::canvas::pdfwriter {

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
