// The drawing core's calls into the geometry's dashing and stroking.
#include "canvas/stroke_seam.h"

#include "canvas/geom/dash.h"
#include "canvas/geom/stroke.h"

namespace folivant::canvas::seam {

bool StrokerWired() { return true; }

// Two types share the name DashCheck: the geometry's, written with canvas:: because the plain name
// here means the seam's, and the seam's own, which is returned. The fields are carried over one by
// one, the pattern by move.
DashCheck CheckDash(const Path& p, double offset, const std::vector<double>& dashes) {
  canvas::DashCheck c = checkDash(p, offset, dashes);
  return {std::move(c.Pattern), c.Offset, c.Draw};
}

Path StrokePath(const Path& p, double width, const std::shared_ptr<const Capper>& capper,
                const std::shared_ptr<const Joiner>& joiner, double tolerance) {
  return Stroke(p, width, capper, joiner, tolerance);
}

std::shared_ptr<const Capper> DefaultCapper() { return ButtCap(); }
std::shared_ptr<const Joiner> DefaultJoiner() { return MiterJoin(); }

// Names match exactly, including case, so "Round" gives nullptr just as an unknown word does.
std::shared_ptr<const Capper> CapperByName(std::string_view name) {
  if (name == "butt") return ButtCap();
  if (name == "round") return RoundCap();
  if (name == "square") return SquareCap();
  return nullptr;
}

std::shared_ptr<const Joiner> JoinerByName(std::string_view name) {
  if (name == "miter") return MiterJoin();
  if (name == "bevel") return BevelJoin();
  if (name == "round") return RoundJoin();
  if (name == "arcs") return ArcsJoin();
  return nullptr;
}

}  // namespace folivant::canvas::seam
