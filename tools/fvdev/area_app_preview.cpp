// fvdev app preview-box: the pixel box of a page preview.
#include <cstdint>
#include <iostream>

#include "app/template_ops.h"
#include "base/float_parse.h"
#include "fvdev.h"

namespace folivant {

FVDEV_OPERATION(app, preview_box,
                "LONG W H: the pixel box [width,height] of a page of W × H mm whose long side gets LONG pixels") {
  if (args.size() != 3) return fvdev::UsageError();
  auto longSide = base::ParseInt(args[0]);
  // The range is checked before the cast to int below, which would otherwise change a larger
  // number without notice. Zero and negative values pass and are left to previewBox.
  if (!longSide || *longSide < INT32_MIN || *longSide > INT32_MAX) {
    return base::Unexpected(base::Errorf("invalid long side %q", args[0]));
  }
  auto w = base::ParseFloat(args[1]);
  if (!w) return base::Unexpected(base::Errorf("invalid width %q", args[1]));
  auto h = base::ParseFloat(args[2]);
  if (!h) return base::Unexpected(base::Errorf("invalid height %q", args[2]));
  const auto [pw, ph] = app::previewBox(static_cast<int>(*longSide), *w, *h);
  // Printed as a JSON array: width first, then height, both as previewBox returns them.
  out << "[" << pw << "," << ph << "]\n";
  return base::Ok();
}

}  // namespace folivant
