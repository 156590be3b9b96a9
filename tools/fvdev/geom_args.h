// Argument helpers shared by the fvdev geom operations (area_geom*.cpp).
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "canvas/geom/matrix.h"
#include "canvas/geom/path.h"
#include "fvdev.h"

namespace folivant::fvgeom {

// A number in the strict float syntax; a clear error otherwise.
base::Result<double> Number(const std::string& s);
// "true"/"1" or "false"/"0".
base::Result<bool> Flag(const std::string& s);
// Whitespace-separated fields.
std::vector<std::string> Fields(const std::string& s);
// Matrix steps from args[i] on (translate X Y, rotate DEG, rotate-about DEG X Y,
// scale SX SY, scale-about SX SY X Y, shear SX SY, reflect-x, reflect-y),
// applied to the identity; stops at the first word that is not a step and
// leaves i there.
base::Result<canvas::Matrix> MatrixSteps(const fvdev::Args& args, size_t& i);
// Runs builder calls ("LineTo 1 2", "Close", ...) on a new path.
base::Result<canvas::Path> BuildPath(const fvdev::Args& calls);
// The float list as compact JSON.
std::string DataJson(const canvas::Path& p);

}  // namespace folivant::fvgeom
