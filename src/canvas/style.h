// Style: how a path is drawn — fill and stroke paints, stroke geometry, the
// dash pattern and the fill rule — with the default style and the dash
// scaling every renderer applies.
//
// Dash lengths and the dash offset count in stroke widths: a renderer
// multiplies them by the stroke width (ScaleDash) before dashing, so a
// pattern keeps its look when the line gets thicker.
//
// The cap and join are the geometry's `Capper` and `Joiner` (the stroker's
// closed sets, shared immutable values); a missing one means the stroker's
// default (butt cap, miter join with limit 4 and bevel beyond).
//
// Thread safety: a value type; the paints it holds share their gradients
// and patterns (see paint.h). DefaultDrawingStyle() is built once and
// read-only: safe from any thread.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "canvas/paint.h"
#include "canvas/geom/path.h"

namespace folivant::canvas {

class Capper;
class Joiner;

// How a path's paint meets what lies beneath it in the raster renderer:
// source-over, or one of the blend modes of SVG's mix-blend-mode (the
// separable ones channel by channel, the last four on the colour as a
// whole). The PDF writer writes each as the path's /BM, which has them all.
enum class BlendMode {
  Normal,
  Multiply,
  Screen,
  Overlay,
  Darken,
  Lighten,
  ColorDodge,
  ColorBurn,
  HardLight,
  SoftLight,
  Difference,
  Exclusion,
  Hue,
  Saturation,
  Color,
  Luminosity,
};

struct Style {
  Paint Fill;
  Paint Stroke;
  double StrokeWidth = 0.0;
  std::shared_ptr<const Capper> StrokeCapper;
  std::shared_ptr<const Joiner> StrokeJoiner;
  double DashOffset = 0.0;       // in stroke widths
  std::vector<double> Dashes;    // dash, gap, dash, ... in stroke widths; empty: solid
  canvas::FillRule FillRule = NonZero;
  BlendMode Blend = BlendMode::Normal;
  // Crisp edges: the raster renderer draws the path without anti-aliasing,
  // its outline on whole pixels, so abutting shapes leave no seam; the PDF
  // writer outlines an opaque crisp fill in its own colour, reaching under
  // its neighbours, as viewers smooth every edge.
  bool Crisp = false;
  // Own units: the PDF writer writes the path in its own coordinates under
  // its matrix (q <matrix> cm <path> f Q) rather than every point placed on
  // the page, so a path of many small whole numbers (a code's modules)
  // stays short. Only a path filled with a colour and not stroked, under
  // an invertible matrix, is written so; other renderers draw it as any
  // other.
  bool OwnUnits = false;

  bool HasFill() const { return Fill.Has(); }
  bool HasStroke() const { return Stroke.Has() && StrokeWidth > 0.0; }
  bool IsDashed() const { return !Dashes.empty(); }
  // The fill rule's answers.
  bool Fills(int winding) const { return FillRule.Fills(winding); }
  std::string String() const { return FillRule.String(); }
};

// Opaque black fill, no stroke paint, stroke width 1, butt cap, miter join,
// no dashes, NonZero. Built on first use.
const Style& DefaultDrawingStyle();

// (offset·scale, every dash·scale): a pattern in stroke widths to one in
// drawing units.
std::pair<double, std::vector<double>> ScaleDash(double scale, double offset,
                                                 const std::vector<double>& dashes);

}  // namespace folivant::canvas
