// Print guides of page previews: trim line, margin box and fold lines.
//
// The dash patterns are millimetres in the guide table below; the engine
// counts dash lengths in stroke widths, so each is divided by the guides'
// 0.25 mm width when it is set.
#include <vector>

#include "canvas/geom/shapes.h"
#include "pdf/content/color.h"
#include "pdf/render/color.h"
#include "pdf/render/renderer.h"

namespace folivant::pdf {

namespace {

constexpr double kGuideWidth = 0.25;

struct GuideStyle {
  NRGBA color;
  std::vector<double> dashesMM;
};

const GuideStyle& trimGuide() {
  static const GuideStyle s{{229, 0, 126, 204}, {3, 2}};
  return s;
}
const GuideStyle& marginGuide() {
  static const GuideStyle s{{0, 160, 198, 170}, {2, 2}};
  return s;
}
const GuideStyle& foldGuide() {
  static const GuideStyle s{{68, 68, 68, 187}, {4, 1.5, 1, 1.5}};
  return s;
}

void applyGuide(canvas::Context& ctx, const GuideStyle& s) {
  ctx.SetStrokeColor(canvasColor(s.color));
  std::vector<double> dashes;
  dashes.reserve(s.dashesMM.size());
  for (double d : s.dashesMM) dashes.push_back(d / kGuideWidth);
  ctx.SetDashes(0, std::move(dashes));
}

}  // namespace

void Renderer::drawPageGuides(canvas::Context& ctx, const models::PageSettings& settings) const {
  const auto [W, H] = settings.GetDimensions();
  if (!(W > 0) || !(H > 0)) return;
  ctx.Push();
  ctx.SetFill(canvas::Paint{});
  ctx.SetStrokeWidth(kGuideWidth);

  if (settings.HasBleed()) {
    applyGuide(ctx, trimGuide());
    ctx.DrawPath(0, 0, canvas::Rectangle(W, H));
  }

  const models::Margins& m = settings.Margins;
  const double mw = W - m.Left - m.Right, mh = H - m.Top - m.Bottom;
  if (mw > 0 && mh > 0) {
    applyGuide(ctx, marginGuide());
    ctx.DrawPath(m.Left, m.Bottom, canvas::Rectangle(mw, mh));
  }

  const std::vector<double> folds = settings.FoldPositions();
  if (!folds.empty()) {
    applyGuide(ctx, foldGuide());
    const bool horizontal = settings.Folds.Axis == "horizontal";
    for (double p : folds) {
      canvas::Path line;
      if (horizontal) {
        line.MoveTo(0, H - p);
        line.LineTo(W, H - p);
      } else {
        line.MoveTo(p, 0);
        line.LineTo(p, H);
      }
      ctx.DrawPath(0, 0, line);
    }
  }
  ctx.Pop();
}

}  // namespace folivant::pdf
