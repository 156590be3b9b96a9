// SEAM (to be wired to the geometry's offsetting): the one call faux bold
// makes into `Offset`, with settling skipped for that call only.
//
// Faux bold grows a glyph outline by a stroke width and must not settle the
// result (overlapping contours of a glyph stay as drawn). Settling is
// skipped for this call alone, as a parameter of the offset or a per-thread
// flag held by a scoped guard, never as a process-wide switch, so faux-bold
// outlines may run on any thread beside other stroking.
//
// Until the offsetter exists, the stand-in in offset_seam.cpp returns the
// path unchanged (faux bold draws the plain outline). Wiring replaces its
// body with p.Offset(w, tolerance) under the no-settle option, and
// OffsetWired() with true.
// Thread safety: pure functions.
#pragma once

#include "canvas/path.h"

namespace folivant::canvas::seam {

// True once OffsetUnsettled forwards to the offsetter.
bool OffsetWired();

// The filled path p grown outward by w mm (shrunk for negative w), curves
// flattened within tolerance, without settling input or result.
Path OffsetUnsettled(const Path& p, double w, double tolerance);

}  // namespace folivant::canvas::seam
