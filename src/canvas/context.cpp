#include "canvas/context.h"

#include <algorithm>
#include <cmath>

#include "canvas/stroke_seam.h"
#include "canvas/text.h"

namespace folivant::canvas {

Context::Context(Renderer& r) : target_(&r) {
  static_cast<Style&>(state_) = DefaultDrawingStyle();
}

void Context::Pop() {
  if (stack_.empty()) return;
  state_ = std::move(stack_.back());
  stack_.pop_back();
}

void Context::ResetStyle() { static_cast<Style&>(state_) = DefaultDrawingStyle(); }

void Context::SetCoordRect(const Rect& rect, double width, double height) {
  state_.coordView = Identity.Translate(rect.X0, rect.Y0).Scale(rect.W() / width, rect.H() / height);
}

Matrix Context::CoordSystemView() const {
  const auto [w, h] = Size();
  switch (state_.coordSystem) {
    case OriginBottomRight:
      return Identity.ReflectXAbout(w / 2.0);
    case OriginTopRight:
      return Identity.ReflectYAbout(h / 2.0).ReflectXAbout(w / 2.0);
    case OriginTopLeft:
      return Identity.ReflectYAbout(h / 2.0);
    default:
      return Identity;
  }
}

Matrix Context::DrawMatrix(double x, double y) const {
  const Point p = state_.coordView.Dot({x, y});
  return CoordSystemView().Mul(state_.view).Translate(p.X, p.Y);
}

Matrix Context::unmirror(Matrix m, double cx, double cy) const {
  const int cs = state_.coordSystem;
  if (cs == OriginTopRight || cs == OriginTopLeft) m = m.ReflectYAbout(cy);
  if (cs == OriginBottomRight || cs == OriginTopRight) m = m.ReflectXAbout(cx);
  return m;
}

void Context::Fill() {
  if (path_.Data().empty()) return;
  Paint stroke = std::move(state_.Stroke);
  state_.Stroke = Paint{};
  DrawPath(0, 0, path_);
  state_.Stroke = std::move(stroke);
  path_ = Path();
}

void Context::Stroke() {
  if (path_.Data().empty()) return;
  Paint fill = std::move(state_.Fill);
  state_.Fill = Paint{};
  DrawPath(0, 0, path_);
  state_.Fill = std::move(fill);
  path_ = Path();
}

void Context::FillStroke() {
  if (path_.Data().empty()) return;
  DrawPath(0, 0, path_);
  path_ = Path();
}

void Context::DrawPath(double x, double y, const Path& path) {
  // One path is drawn as it is: a list of one would copy it first.
  DrawPath(x, y, std::span<const Path>(&path, 1));
}

void Context::DrawPath(double x, double y, const std::vector<Path>& paths) {
  DrawPath(x, y, std::span<const Path>(paths));
}

void Context::DrawPath(double x, double y, std::span<const Path> paths) {
  const Style& current = state_;
  if (!current.HasFill() && !current.HasStroke()) return;
  const Matrix m = DrawMatrix(x, y);
  for (const Path& path : paths) {
    Style style = current;
    // The check sees the pattern in drawing units, as the renderers dash it;
    // the recorded pattern stays in stroke widths.
    if (style.HasStroke() && style.IsDashed()) {
      const double w = style.StrokeWidth;
      auto [offset, dashes] = ScaleDash(w, style.DashOffset, style.Dashes);
      seam::DashCheck check = seam::CheckDash(path, offset, dashes);
      if (!check.draw) {
        style.Stroke = Paint{};
      } else {
        // Divided back (not multiplied by 1/w) so a pattern that was not
        // changed returns to the very values stored.
        for (double& d : check.pattern) d /= w;
        style.DashOffset = check.pattern.empty() ? 0.0 : check.offset / w;
        style.Dashes = std::move(check.pattern);
      }
    }
    target_->RenderPath(path, style, m);
  }
}

void Context::DrawText(double x, double y, const std::shared_ptr<const Text>& text) {
  if (!text || text->Empty()) return;
  target_->RenderText(text, unmirror(DrawMatrix(x, y), 0.0, 0.0));
}

void Context::DrawImage(double x, double y, const Image& img, Resolution resolution) {
  const auto b = img.Bounds();
  if (b.Min == b.Max) return;
  const double r = resolution.DPMM();
  Matrix m = DrawMatrix(x, y).Scale(1.0 / r, 1.0 / r);
  m = unmirror(m, b.Dx() / 2.0, b.Dy() / 2.0);
  target_->RenderImage(img, m);
}

// The pixels cut from each side: the integer part of v, kept within
// [0, (size − 1)/2] (NaN counts as 0) before it becomes an int.
static int cropCount(double v, int size) {
  const double hi = static_cast<double>((size - 1) / 2);
  if (!(v > 0.0)) return 0;
  return static_cast<int>(std::min(std::trunc(v), hi));
}

Rect Context::FitImage(const Image& img, const Rect& rectIn, int fit) {
  Rect rect = rectIn;
  const double W = rect.W(), H = rect.H();
  const auto b = img.Bounds();
  if (b.Min == b.Max || std::fabs(W) <= Epsilon || std::fabs(H) <= Epsilon) return {};
  double iw = b.Dx(), ih = b.Dy();
  double sx = iw / W, sy = ih / H;
  Image drawn = img;
  if (fit == ImageContain) {
    if (sy > sx) {
      const double mg = (W - iw / sy) / 2.0;
      rect.X0 += mg;
      rect.X1 -= mg;
      sx = sy;
    } else {
      const double mg = (H - ih / sx) / 2.0;
      rect.Y0 += mg;
      rect.Y1 -= mg;
      sy = sx;
    }
  } else if (fit == ImageCover) {
    int cx = 0, cy = 0;
    // At least one pixel row or column stays: rounding the cut up could
    // otherwise crop a thin image away entirely and scale by infinity.
    if (sy > sx) {
      cy = cropCount(0.5 + (ih - H * sx) / 2.0, b.Dy());
      sy = (ih - 2.0 * cy) / H;
    } else {
      cx = cropCount(0.5 + (iw - W * sy) / 2.0, b.Dx());
      sx = (iw - 2.0 * cx) / W;
    }
    drawn = img.SubImage({{b.Min.X + cx, b.Min.Y + cy}, {b.Max.X - cx, b.Max.Y - cy}});
    iw = drawn.Bounds().Dx();
    ih = drawn.Bounds().Dy();
  }
  Matrix m = DrawMatrix(rect.X0, rect.Y0).Scale(1.0 / sx, 1.0 / sy);
  m = unmirror(m, iw / 2.0, ih / 2.0);
  target_->RenderImage(drawn, m);
  return rect;
}

}  // namespace folivant::canvas
