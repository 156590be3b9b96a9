// fvdev render (table and grid operations): the grid colour reading, beside
// the page drawing of the render area.
#include <iostream>

#include "base/json_value.h"
#include "fvdev.h"
#include "pdf/content/color.h"
#include "pdf/render/grid_element.h"

namespace folivant {

FVDEV_OPERATION(render, grid_color, "TEXT: a grid colour text read as [R,G,B,A] (not premultiplied)") {
  if (args.size() != 1) return fvdev::UsageError();
  const pdf::NRGBA c = pdf::parseGridColor(args[0]);
  out << base::JsonCompact(base::Json::array({c.R, c.G, c.B, c.A})) << "\n";
  return base::Ok();
}

}  // namespace folivant
