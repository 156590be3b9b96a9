/*
 * Picks a shared cap, a join or a fill rule by exact, case-sensitive word, with a default for
 * everything else.
 */
#include "pdf/render/shape_style.h"

namespace folivant::pdf {

std::shared_ptr<const canvas::Capper> canvasStrokeCap(std::string_view cap) {
  if (cap == "round") return canvas::RoundCap();
  if (cap == "square") return canvas::SquareCap();
  return canvas::ButtCap();
}

std::shared_ptr<const canvas::Joiner> canvasStrokeJoin(std::string_view join, double miterLimit) {
  if (join == "bevel") return canvas::BevelJoin();
  if (join == "round") return canvas::RoundJoin();
  // A NaN limit fails the comparison too and becomes 4.
  return std::make_shared<const canvas::MiterJoiner>(canvas::BevelJoin(), miterLimit > 0 ? miterLimit : 4.0);
}

canvas::FillRule elementFillRule(std::string_view fillRule) {
  return fillRule == "even_odd" ? canvas::EvenOdd : canvas::NonZero;
}

}  // namespace folivant::pdf
