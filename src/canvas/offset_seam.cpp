// SEAM: stand-in until the geometry's offsetting exists (see offset_seam.h).
#include "canvas/offset_seam.h"

namespace folivant::canvas::seam {

bool OffsetWired() { return false; }

Path OffsetUnsettled(const Path& p, double w, double tolerance) {
  // Wire: p.Offset(w, tolerance) with settling skipped for this call
  // (the offset's no-settle parameter, or its per-thread flag under a
  // scoped guard).
  (void)w, (void)tolerance;
  return p;
}

}  // namespace folivant::canvas::seam
