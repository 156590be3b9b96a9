// SVG drawings cut at the element box. A drawing scaled to cover the box, or
// drawn at its own size, would otherwise paint over the neighbours; the
// renderers have no clip, so the geometry itself is cut: fills are
// intersected with the box, strokes are turned into their outlines first
// and intersected as fills of the stroke paint. Both happen in the layer's
// own coordinates, so gradients and dashes stay where the drawing put them.
// Texts are kept whole unless they lie entirely outside the box.
#include <algorithm>
#include <cmath>

#include "base/fault.h"
#include "canvas/geom/boolean.h"
#include "canvas/geom/dash.h"
#include "canvas/geom/path_queries.h"
#include "canvas/geom/shapes.h"
#include "canvas/geom/stroke.h"
#include "pdf/render/image_paths.h"

namespace folivant::pdf {

namespace {

class BoxClip final : public canvas::Renderer {
 public:
  BoxClip(canvas::Renderer& target, double w, double h, const canvas::Matrix& boxToPage)
      : target_(target), w_(w), h_(h), boxToPage_(boxToPage) {}

  void RenderPath(const canvas::Path& path, const canvas::Style& style, const canvas::Matrix& m) override {
    canvas::Layer l;
    l.path = path;
    l.style = style;
    canvas::Matrix local;
    if (!toBox(m, local)) return;
    // A generous margin for joins: anything near the edge takes the exact path.
    const canvas::Rect b = canvas::Bounds(path).Expand(style.HasStroke() ? style.StrokeWidth * 2 : 0).Transform(local);
    if (inside(b)) {
      target_.RenderPath(path, style, m);
      return;
    }
    if (outside(b)) return;
    canvas::Matrix inv;
    if (!invert(local, inv)) return;
    const canvas::Path box = canvas::Rectangle(w_, h_).Transform(inv);
    if (style.HasFill()) {
      canvas::Style fill = style;
      fill.Stroke = canvas::Paint{};
      fill.StrokeWidth = 0;
      fill.FillRule = canvas::NonZero;
      const canvas::Path cut = canvas::And(canvas::Settle(path, style.FillRule), box);
      if (!cut.Empty()) target_.RenderPath(cut, fill, m);
    }
    if (style.HasStroke()) {
      canvas::Path line = path;
      if (style.IsDashed()) {
        const auto [offset, dashes] = canvas::ScaleDash(style.StrokeWidth, style.DashOffset, style.Dashes);
        line = canvas::Dash(path, offset, dashes);
      }
      canvas::Style stroke = style;
      stroke.Fill = style.Stroke;
      stroke.Stroke = canvas::Paint{};
      stroke.StrokeWidth = 0;
      stroke.Dashes.clear();
      stroke.FillRule = canvas::NonZero;
      const canvas::Path outline =
          canvas::Stroke(line, style.StrokeWidth, style.StrokeCapper, style.StrokeJoiner);
      const canvas::Path cut = canvas::And(outline, box);
      if (!cut.Empty()) target_.RenderPath(cut, stroke, m);
    }
  }

  void RenderText(const std::shared_ptr<const canvas::Text>& text, const canvas::Matrix& m) override {
    canvas::Layer l;
    l.text = text;
    canvas::Matrix local;
    if (toBox(m, local) && !outside(l.Bounds().Transform(local))) target_.RenderText(text, m);
  }

  void RenderImage(const canvas::Image& img, const canvas::Matrix& m) override {
    canvas::Layer l;
    l.img = img;
    canvas::Matrix local;
    if (toBox(m, local) && !outside(l.Bounds().Transform(local))) target_.RenderImage(img, m);
  }

  std::pair<double, double> Size() const override { return target_.Size(); }
  void SetZIndex(int z) override { target_.SetZIndex(z); }

  // Groups pass on, their content and fallback cut as everything else;
  // what they draw lies within the box as well.
  canvas::GroupMode BeginGroup(double opacity, const canvas::Rect& box) override {
    const canvas::Rect b = canvas::Rect{0, 0, w_, h_}.Transform(boxToPage_);
    const canvas::Rect cut{std::max(box.X0, b.X0), std::max(box.Y0, b.Y0), std::min(box.X1, b.X1),
                           std::min(box.Y1, b.Y1)};
    return target_.BeginGroup(opacity, cut.X0 <= cut.X1 && cut.Y0 <= cut.Y1 ? cut : canvas::Rect{b.X0, b.Y0, b.X0, b.Y0});
  }
  void GroupFallback() override { target_.GroupFallback(); }
  void EndGroup() override { target_.EndGroup(); }

 private:
  static bool invert(const canvas::Matrix& m, canvas::Matrix& out) {
    auto inv = base::Guard("invert", [&] { return m.Inv(); });
    if (!inv) return false;
    out = *inv;
    return true;
  }
  // The layer matrix as seen from the box: box coordinates of layer points.
  bool toBox(const canvas::Matrix& m, canvas::Matrix& local) const {
    canvas::Matrix inv;
    if (!invert(boxToPage_, inv)) return false;
    local = inv.Mul(m);
    return true;
  }
  bool inside(const canvas::Rect& b) const {
    constexpr double e = 1e-9;
    return b.X0 >= -e && b.Y0 >= -e && b.X1 <= w_ + e && b.Y1 <= h_ + e;
  }
  bool outside(const canvas::Rect& b) const { return b.X1 <= 0 || b.Y1 <= 0 || b.X0 >= w_ || b.Y0 >= h_; }

  canvas::Renderer& target_;
  double w_, h_;
  canvas::Matrix boxToPage_;
};

}  // namespace

void renderCanvasClipped(const canvas::Canvas& c, canvas::Context& ctx, double width, double height,
                         const canvas::Matrix& boxToPage) {
  BoxClip clip(ctx, width, height, boxToPage);
  c.RenderViewTo(clip, ctx.CoordSystemView().Mul(ctx.View()));
}

}  // namespace folivant::pdf
