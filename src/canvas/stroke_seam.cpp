// SEAM: stand-ins until the geometry's dashing and stroking exist. Replace
// each body with the call named in its comment; nothing else changes.
#include "canvas/stroke_seam.h"

namespace folivant::canvas::seam {

bool StrokerWired() { return false; }

DashCheck CheckDash(const Path& p, double offset, const std::vector<double>& dashes) {
  // Wire: p.checkDash(offset, dashes) -> canonical pattern, canonical offset, drawn.
  (void)p;
  return {dashes, offset, true};
}

Path StrokePath(const Path& p, double width, const std::shared_ptr<const Capper>& capper,
                const std::shared_ptr<const Joiner>& joiner, double tolerance) {
  // Wire: p.Stroke(width, capper, joiner, tolerance).
  (void)p, (void)width, (void)capper, (void)joiner, (void)tolerance;
  return {};
}

std::shared_ptr<const Capper> DefaultCapper() { return nullptr; }  // Wire: ButtCap.
std::shared_ptr<const Joiner> DefaultJoiner() { return nullptr; }  // Wire: MiterJoin.

std::shared_ptr<const Capper> CapperByName(std::string_view name) {
  // Wire: ButtCap, RoundCap, SquareCap by name.
  (void)name;
  return nullptr;
}

std::shared_ptr<const Joiner> JoinerByName(std::string_view name) {
  // Wire: MiterJoin, BevelJoin, RoundJoin, ArcsJoin by name.
  (void)name;
  return nullptr;
}

}  // namespace folivant::canvas::seam
