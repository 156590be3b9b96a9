// The drawing core's only calls into the geometry's dashing and stroking
// (dash.h, stroke.h): `checkDash`, `Stroke` and the cap and join values.
// Thread safety: pure functions.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "canvas/geom/path.h"

namespace folivant::canvas {

class Capper;
class Joiner;

namespace seam {

// True once the functions below forward to the stroker.
bool StrokerWired();

// The dash check of a path: the canonical pattern and offset (in the path's
// units) and whether the dashed outline shows anything. An empty pattern
// means a solid stroke.
struct DashCheck {
  std::vector<double> pattern;
  double offset = 0.0;
  bool draw = true;
};
DashCheck CheckDash(const Path& p, double offset, const std::vector<double>& dashes);

// The outline of the stroked path (fill it with NonZero).
Path StrokePath(const Path& p, double width, const std::shared_ptr<const Capper>& capper,
                const std::shared_ptr<const Joiner>& joiner, double tolerance);

// The package values ButtCap and MiterJoin.
std::shared_ptr<const Capper> DefaultCapper();
std::shared_ptr<const Joiner> DefaultJoiner();
// "butt", "round", "square" -> ButtCap, RoundCap, SquareCap;
// "miter", "bevel", "round", "arcs" -> MiterJoin, BevelJoin, RoundJoin, ArcsJoin.
// Callers check the name first; an unknown one gives nullptr.
std::shared_ptr<const Capper> CapperByName(std::string_view name);
std::shared_ptr<const Joiner> JoinerByName(std::string_view name);

}  // namespace seam
}  // namespace folivant::canvas
