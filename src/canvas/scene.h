// Scenes: a drawing written as JSON, replayed through a Context onto a
// recording Canvas. The developer tool and the renderers' tests use scenes
// to draw the same thing onto every renderer.
//
//   {"width": W, "height": H, "ops": [[NAME, ARGS...], ...], "fit": MARGIN}
//
// NAME is a Context operation with its arguments in order:
//   Push, Pop, ResetStyle, ReflectX, ReflectY, ResetView      (none)
//   SetZIndex Z, SetCoordSystem CS, SetFillRule 0..3           (integers)
//   Translate X Y, Scale SX SY, Rotate DEG, RotateAbout DEG X Y, Shear SX SY,
//   ReflectXAbout X, ReflectYAbout Y, ScaleAbout SX SY X Y, ShearAbout SX SY X Y,
//   SetStrokeWidth W                                            (numbers)
//   ComposeView, SetView      M: six numbers m00 m01 m02 m10 m11 m12, or one array of them
//   SetFillColor, SetStrokeColor "hex"
//   SetFillGradient, SetStrokeGradient GRAD
//   SetFillPattern, SetStrokePattern HATCH
//   SetStrokeCapper "butt"|"round"|"square"
//   SetStrokeJoiner "miter"|"bevel"|"round"|"arcs"
//   SetDashes OFFSET [D1, D2, ...]
//   DrawPath X Y PATHDATA...  (SVG path data texts)
//   DrawImage X Y IMG RES     (RES pixels per millimetre, > 0)
//   FitImage IMG [X0,Y0,X1,Y1] "fill"|"contain"|"cover"
//   DrawText X Y SPEC          (a text spec, canvas/text_box_json.h: a text box,
//                               or without "width" one line of the first run)
// with GRAD  = {"linear":[X0,Y0,X1,Y1] | "radial":[CX0,CY0,R0,CX1,CY1,R1],
//               "stops":[[OFFSET,"hex"], ...]},
//      HATCH = {"angle","distance","thickness","fill": "hex" | GRAD | HATCH},
//      IMG   = {"w","h","fill":"hex","pixels":[[X,Y,"hex"], ...]}.
// Colours are read with Hex. "fit", when present, fits the canvas to its
// content with that margin after the operations.
//
// Limits (checked before parsing or allocating): kMaxSceneBytes of text and
// kMaxScenePixels image pixels in all. Bad input — malformed JSON, an
// unknown operation, wrong argument counts or kinds, bad path data — is an
// error naming the operation ("scene: ops[3] DrawPath: bad path: ...").
// Faults of the drawing engine (a hatch whose fill is a hatch: "hatch paint
// cannot be pattern") escape as base::Fault: run under base::Guard when the
// scene comes from outside.
//
// Thread safety: pure functions; each call draws onto its own canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "canvas/canvas.h"
#include "canvas/gradient.h"

namespace folivant::canvas {

inline constexpr size_t kMaxSceneBytes = size_t{64} << 20;
inline constexpr int64_t kMaxScenePixels = int64_t{1} << 24;

// Draws the scene onto a new canvas of its size.
[[nodiscard]] base::Result<Canvas> ReadScene(std::string_view json);

// A stop list [[OFFSET, "hex"], ...], stops added in the order given.
[[nodiscard]] base::Result<Grad> ReadStops(std::string_view json);

// The canvas as the layers a replay visits, in replay order:
// {"W","H","layers":[{"z","kind":"path"|"text"|"image"|"group","m":[m00,m01,m02,m10,m11,m12], ...}]}
// A path layer adds "bounds" (the path's own exact bounds), "d" (SVG path
// data), "fill", "stroke", "width", "dashes", "offset" and "rule"; a text
// layer "bounds", "text" (the laid-out content) and "size" (the em size in
// millimetres of its first span, null without one); an image layer "size"
// [w, h]; a group layer "opacity", "content" and "fallback" (lists of
// layers in this form, their matrices before the group's). A paint prints as null (paints
// nothing), [R,G,B,A], {"linear"|"radial":[...],"stops":[[OFFSET,[R,G,B,A]]...]}
// or {"hatch":{"cell":[6 numbers],"thickness":T,"fill":PAINT}}. Compact JSON.
std::string ReplayJson(const Canvas& c);

// A paint in the form above, compact JSON.
std::string PaintJson(const Paint& p);

}  // namespace folivant::canvas
