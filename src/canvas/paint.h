// Paint: what fills or strokes a path — a colour, a gradient or a pattern.
//
// A paint holds an 8-bit premultiplied colour and optional shared references
// to a Gradient and a Pattern. The pattern wins over the gradient and the
// gradient over the colour; a paint with alpha 0 and neither reference
// paints nothing. Gradients and patterns are shared, never copied: a paint
// is a cheap value.
//
// Gradient and Pattern are the two extension points of paints. Their
// implementations in this module are the linear and radial gradients
// (gradient.h) and the hatch pattern (hatch.h).
//
// Thread safety: a Paint is a value; the gradient or pattern it refers to is
// shared and must not be changed (Add, SetColorSpace) while another thread
// reads it.
#pragma once

#include <memory>

#include "canvas/color.h"
#include "canvas/geom/matrix.h"
#include "canvas/geom/numeric.h"

namespace folivant::canvas {

class Path;
class Renderer;

// A colour that varies over the plane.
class Gradient : public std::enable_shared_from_this<Gradient> {
 public:
  virtual ~Gradient() = default;
  // The premultiplied colour at (x, y).
  virtual RGBA At(double x, double y) const = 0;
  // The gradient to use under colour space cs: this same gradient, its stop
  // colours converted in place unless cs is linear.
  virtual std::shared_ptr<Gradient> SetColorSpace(const ColorSpace& cs) = 0;
  // Same concrete kind with equal fields.
  virtual bool Equals(const Gradient& other) const = 0;
};

// A fill built from geometry of its own (a hatch).
class Pattern : public std::enable_shared_from_this<Pattern> {
 public:
  virtual ~Pattern() = default;
  // Fills path with the pattern on the renderer (path in the renderer's space).
  virtual void RenderTo(Renderer& r, const Path& path) const = 0;
  // The pattern to use under colour space cs (see Gradient::SetColorSpace).
  virtual std::shared_ptr<Pattern> SetColorSpace(const ColorSpace& cs) = 0;
  // The pattern to use when the path is drawn through m.
  virtual std::shared_ptr<Pattern> Transform(const Matrix& m) = 0;
  // The same object, or the same concrete kind with equal fields.
  virtual bool Equals(const Pattern& other) const = 0;
};

struct Paint {
  RGBA Color;
  std::shared_ptr<canvas::Gradient> Gradient;
  std::shared_ptr<canvas::Pattern> Pattern;

  // A colour paint; the colour channels are limited to the alpha.
  static Paint FromColor(RGBA c) { return {Premultiplied(c), nullptr, nullptr}; }
  static Paint FromGradient(std::shared_ptr<canvas::Gradient> g) { return {{}, std::move(g), nullptr}; }
  static Paint FromPattern(std::shared_ptr<canvas::Pattern> p) { return {{}, nullptr, std::move(p)}; }

  // Something visible: alpha above 0, or a gradient, or a pattern.
  bool Has() const { return Color.A != 0 || Gradient || Pattern; }
  bool IsColor() const { return Color.A != 0 && !Gradient && !Pattern; }
  bool IsGradient() const { return Gradient && !Pattern; }
  bool IsPattern() const { return static_cast<bool>(Pattern); }
  // Both visible colours with the same channels, or both gradients, or both
  // patterns, structurally equal. Two transparent paints are not equal.
  bool Equal(const Paint& q) const;

  // Asks the gradient; requires IsGradient.
  RGBA At(double x, double y) const { return Gradient->At(x, y); }
  // Ask the pattern; require IsPattern.
  void RenderTo(Renderer& r, const Path& path) const;
  std::shared_ptr<canvas::Pattern> Transform(const Matrix& m) const { return Pattern->Transform(m); }
};

}  // namespace folivant::canvas
