// The interpreter's graphics state, colour, path and shading operators.
#include "pdf/import/interpreter_p.h"

#include <cmath>

namespace folivant::pdf::interpreter_internal {

// --- graphics state ---

void Interpreter::save() {
  // Saves nest, so the ones refused here are the innermost, and restore() uses up overflow_ before
  // it touches the stack. With 4096 states saved, "q q Q Q" takes overflow_ to 2 and back to 0 and
  // leaves the stack as it was.
  if (saved_.size() >= static_cast<size_t>(kMaxSavedStates)) {
    ++overflow_;
    return;
  }
  saved_.push_back(gs_);
  // The cast copies only the text parameters, so the text matrices and the open text object stay
  // outside "q" and "Q". saved_ and savedText_ must grow and shrink together, because restore()
  // checks only saved_ for emptiness.
  savedText_.push_back(static_cast<const contentTextParams&>(ts_));
}

void Interpreter::restore() {
  if (overflow_ > 0) {
    --overflow_;
    return;
  }
  // A "Q" with no matching "q" keeps the current state.
  if (saved_.empty()) return;
  gs_ = std::move(saved_.back());
  saved_.pop_back();
  static_cast<contentTextParams&>(ts_) = std::move(savedText_.back());
  savedText_.pop_back();
}

void Interpreter::setColor(bool fill, RGBColor c) {
  if (fill) {
    gs_.fillR = c[0], gs_.fillG = c[1], gs_.fillB = c[2];
    gs_.hasFillColor = true;
    // Forgetting the space makes a later "sc" read its operands by count again, until another
    // space is selected.
    gs_.fillCS = nullptr;
    gs_.fillPattern = nullptr;
  } else {
    gs_.strokeR = c[0], gs_.strokeG = c[1], gs_.strokeB = c[2];
    gs_.hasStrokeColor = true;
    gs_.strokeCS = nullptr;
  }
}

void Interpreter::colorOperator(bool fill, size_t i) {
  // The old pattern goes before the operands are read, so it ends even when they give no colour.
  if (fill) gs_.fillPattern = nullptr;
  if (res_.patterns && !res_.patterns->empty() && i >= 1) {
    const std::string_view t = toks_[i - 1];
    if (t.size() > 1 && t[0] == '/') {
      auto it = res_.patterns->find(t.substr(1));
      if (it != res_.patterns->end()) {
        const patternInfo& p = it->second;
        if (fill) {
          // Points into the resources' pattern table, which must outlive every state holding it. A
          // pattern without a colour of its own leaves the previous fill colour in place.
          gs_.fillPattern = &p;
          if (p.HasColor) {
            gs_.fillR = p.Color[0], gs_.fillG = p.Color[1], gs_.fillB = p.Color[2];
            gs_.hasFillColor = true;
          }
        } else if (p.HasColor) {
          gs_.strokeR = p.Color[0], gs_.strokeG = p.Color[1], gs_.strokeB = p.Color[2];
          gs_.hasStrokeColor = true;
        }
        // A known pattern name settles the operator, and numbers standing before the name are not
        // read.
        return;
      }
    }
  }
  auto c = colorFromOperandsCSOf(toks_, i, fill ? gs_.fillCS : gs_.strokeCS);
  if (!c) return;
  if (fill) {
    gs_.fillR = (*c)[0], gs_.fillG = (*c)[1], gs_.fillB = (*c)[2];
    gs_.hasFillColor = true;
  } else {
    gs_.strokeR = (*c)[0], gs_.strokeG = (*c)[1], gs_.strokeB = (*c)[2];
    gs_.hasStrokeColor = true;
  }
}

void Interpreter::applyExtGState(std::string_view name) {
  if (!res_.extGStates) return;
  auto it = res_.extGStates->find(name);
  if (it == res_.extGStates->end()) return;
  const extGStateInfo& e = it->second;
  if (e.HasFillAlpha) gs_.fillAlpha = e.FillAlpha;
  if (e.HasStrokeAlpha) gs_.strokeAlpha = e.StrokeAlpha;
  if (e.HasBlendMode) gs_.blendMode = e.BlendMode;
  if (e.HasSoftMask) gs_.softMaskAlpha = clamp01(e.SoftMaskAlpha);
  if (e.HasSoftMaskEntry) {
    gs_.softMaskImageObj = e.SoftMaskImageObj;
    // Transformed with the matrix in force at this "gs", so a later "cm" does not move the mask.
    // An entry without a gradient clears the one set earlier.
    gs_.softMaskGradient =
        e.SoftMaskGradient ? std::make_shared<const VectorGradient>(transformGradient(*e.SoftMaskGradient, gs_.ctm))
                           : nullptr;
    gs_.softMaskLost = e.SoftMaskLost;
    gs_.softMaskUncounted = true;
  } else if (e.SoftMaskLost) {
    gs_.softMaskLost = true;
    gs_.softMaskUncounted = true;
  }
}

// Counts the current soft mask as discarded, once per "gs", when what is
// being painted cannot carry it.
void Interpreter::softMaskUse(bool carried) {
  // A paint that carries the mask leaves the flag set, so a later one under the same mask that
  // cannot carry it is still counted.
  if (carried || !gs_.softMaskUncounted) return;
  ++out.DroppedSoftMasks;
  gs_.softMaskUncounted = false;
}

// A fill under a gradient soft mask: the fill's gradient (or its one
// colour) with the mask's values in the stops' alpha, and the opacity
// without the mask's average; false when the two cannot be combined.
bool Interpreter::carryGradientMask(document::Boxed<VectorGradient>& fill, double& opacity) {
  // The caller must have checked that softMaskGradient is set. When the two cannot be combined,
  // fill and opacity keep their values.
  auto g = maskedGradient(*gs_.softMaskGradient, fill ? &*fill : nullptr, gs_.fillR, gs_.fillG, gs_.fillB);
  if (!g) return false;
  fill = std::move(*g);
  // The stops now hold the mask's values, so leaving its average in the opacity would apply the
  // mask twice.
  opacity = clamp01(gs_.fillAlpha);
  return true;
}

// --- paths ---

void Interpreter::closePath() {
  if (path_.empty()) return;
  path_.push_back("Z", {});
  cur_ = start_;
}

void Interpreter::rect(double x, double y, double w, double h) {
  // Both forms are kept because paint() chooses between them later: rects_ holds the operands in
  // user space, path_ the corners in page space.
  rects_.push_back({x, y, w, h});
  auto [x0, y0] = user(x, y);
  auto [x1, y1] = user(x + w, y);
  auto [x2, y2] = user(x + w, y + h);
  auto [x3, y3] = user(x, y + h);
  path_.push_back("M", {x0, y0});
  path_.push_back("L", {x1, y1});
  path_.push_back("L", {x2, y2});
  path_.push_back("L", {x3, y3});
  path_.push_back("Z", {});
  cur_ = start_ = {x0, y0};
  const auto& m = gs_.ctm;
  // Only a matrix that keeps rectangles axis-aligned leaves a simple rectangle.
  const bool aligned = (std::abs(m[1]) < 1e-9 && std::abs(m[2]) < 1e-9) ||
                       (std::abs(m[0]) < 1e-9 && std::abs(m[3]) < 1e-9);
  // A quarter turn (0, 1, −1, 0) still counts as aligned, while a 45 degree turn sets the flag. It
  // stays set until endPath(), so one such rectangle makes the whole path general.
  if (!aligned) notOnlyRects_ = true;
}

void Interpreter::applyPendingClip() {
  if (pendingClip_ && !pendingClip_->empty()) {
    // The newest clip path replaces the one before, while clipRect narrows with each clip and so
    // covers what they have in common.
    gs_.clipCommands = pendingClip_;
    gs_.clipEvenOdd = pendingEvenOdd_;
    if (auto b = pathBounds(*pendingClip_)) gs_.clipRect = intersectBounds(gs_.clipRect, *b);
  }
  pendingClip_.reset();
}

void Interpreter::endPath() {
  applyPendingClip();
  path_.clear();
  rects_.clear();
  notOnlyRects_ = false;
}

double Interpreter::strokeScale() const {
  const auto& m = gs_.ctm;
  // The square root of the determinant is the mean scale of both axes: a matrix scaling by 2 and 8
  // gives 4, so a line width of 1 becomes 4. A matrix that flattens the plane would give 0, and
  // the width is then left unscaled.
  const double s = std::sqrt(std::abs(m[0] * m[3] - m[1] * m[2]));
  return s < 1e-9 ? 1 : s;
}

bool Interpreter::clipAllows(const PDFBox& c, double x0, double y0, double x1, double y1) {
  // One unit of slack on each side keeps lines that lie on the clip's edge: with a clip starting
  // at x = 100, a path ending at 99 passes and one ending at 98.9 does not.
  return x0 <= c[2] + 1 && x1 >= c[0] - 1 && y0 <= c[3] + 1 && y1 >= c[1] - 1;
}

template <class R>
void Interpreter::fillStrokeFields(R& r, bool fill, bool stroke) {
  if (fill) {
    r.HasFill = true;
    r.FillR = gs_.fillR, r.FillG = gs_.fillG, r.FillB = gs_.fillB;
  }
  if (stroke) {
    r.HasStroke = true;
    r.StrokeR = gs_.strokeR, r.StrokeG = gs_.strokeG, r.StrokeB = gs_.strokeB;
    r.StrokeWidth = strokeScale() * gs_.lineWidth;
    r.StrokeCap = gs_.lineCap;
    r.StrokeJoin = gs_.lineJoin;
    r.MiterLimit = gs_.miterLimit;
  }
  // A record has a single opacity, so the fill's wins when both are painted.
  r.Opacity = fill ? gs_.effectiveFillAlpha() : gs_.effectiveStrokeAlpha();
  r.BlendMode = gs_.blendMode;
}

void Interpreter::paint(bool fill, bool stroke, bool evenOdd, bool closeFirst) {
  if (closeFirst) closePath();
  // A rectangle under a gradient mask is drawn as a path, which can take
  // the mask as its gradient's opacity.
  const bool general = notOnlyRects_ || rects_.size() > 1 || (fill && gs_.fillPattern && gs_.fillPattern->Shading) ||
                       (fill && gs_.softMaskGradient);
  // Several rectangles go out as one path, so the fill rule and the opacity apply to them
  // together.
  if (!general) {
    if (rects_.size() == 1 && !hidden()) paintRect(rects_[0], fill, stroke);
  } else {
    paintPath(fill, stroke, evenOdd);
  }
  // Runs even if nothing was recorded, so a clip pending on a hidden or cut path still takes
  // effect, after the paint it came with.
  endPath();
}

void Interpreter::paintRect(const std::array<double, 4>& r, bool fill, bool stroke) {
  const auto [x, y, w, h] = r;
  const std::pair<double, double> c[4] = {user(x, y), user(x + w, y), user(x + w, y + h), user(x, y + h)};
  // Taking the extremes copes with negative widths or heights and with matrices that flip or turn
  // the rectangle.
  double x0 = c[0].first, x1 = x0, y0 = c[0].second, y1 = y0;
  for (const auto& [px, py] : c) {
    x0 = std::min(x0, px), x1 = std::max(x1, px);
    y0 = std::min(y0, py), y1 = std::max(y1, py);
  }
  const ClippedBox b = clipBox(gs_.clipRect, x0, y0, x1 - x0, y1 - y0);
  if (!b.Visible) return;
  if (fill) {
    const RGBColor flat{gs_.fillR, gs_.fillG, gs_.fillB};
    if (fillThroughText(&flat, nullptr, PDFBox{b.X, b.Y, b.X + b.W, b.Y + b.H})) return;
  }
  FilledRect fr;
  fr.Order = order_++;
  fr.X = b.X, fr.Y = b.Y, fr.W = b.W, fr.H = b.H;
  fillStrokeFields(fr, fill, stroke);
  // Only a stroke can meet a gradient mask here, since paint() sends such fills to paintPath();
  // the mask is then counted as dropped.
  softMaskUse(plainSoftMask());
  out.Rects.push_back(std::move(fr));
}

void Interpreter::paintPath(bool fill, bool stroke, bool evenOdd) {
  if (path_.empty() || hidden()) return;
  if (fill && gs_.textClip) {
    if (gs_.fillPattern && gs_.fillPattern->Shading) {
      const shadingInfo& s = *gs_.fillPattern->Shading;
      // Pattern space hangs on the content's starting matrix, not the current one, so a "cm" does
      // not move the gradient.
      const VectorGradient g =
          transformVectorGradient(s.Type, s.Coords, s.Stops, s.Bounds, multiplyMatrix(gs_.fillPattern->Matrix, base_));
      fillThroughText(nullptr, &g, pathBounds(path_));
    } else {
      const RGBColor flat{gs_.fillR, gs_.fillG, gs_.fillB};
      fillThroughText(&flat, nullptr, pathBounds(path_));
    }
    return;
  }
  if (gs_.clipRect) {
    auto pb = pathBounds(path_);
    if (!pb || !clipAllows(*gs_.clipRect, (*pb)[0], (*pb)[1], (*pb)[2], (*pb)[3])) return;
  }
  VectorPath vp;
  vp.Order = order_++;
  if (gs_.clipRect) {
    const PDFBox& c = *gs_.clipRect;
    vp.Commands = clipVectorPathToBox(path_, fill, stroke, c[0], c[1], c[2], c[3]);
    // The order number is already taken here, so numbers rise but may have gaps.
    if (vp.Commands.empty()) return;
  } else {
    // Copied at its size; the path under construction keeps its room for
    // the next one, so a page of many paths grows it only a few times.
    vp.Commands = path_;
    path_.clear();
  }
  fillStrokeFields(vp, fill, stroke);
  if (fill && gs_.fillPattern && gs_.fillPattern->Shading) {
    const shadingInfo& s = *gs_.fillPattern->Shading;
    // Must be set before the mask is handled, because carryGradientMask() merges the mask into
    // this gradient.
    vp.Gradient =
        transformVectorGradient(s.Type, s.Coords, s.Stops, s.Bounds, multiplyMatrix(gs_.fillPattern->Matrix, base_));
  }
  bool carried = plainSoftMask();
  // The mask travels in the fill's gradient, which a stroke does not use, so painting both counts
  // the mask as dropped.
  if (gs_.softMaskGradient && !gs_.softMaskLost && gs_.softMaskImageObj == 0 && fill && !stroke) {
    carried = carryGradientMask(vp.Gradient, vp.Opacity);
  }
  softMaskUse(carried);
  vp.EvenOdd = evenOdd;
  out.Paths.push_back(std::move(vp));
}

void Interpreter::shading(std::string_view name) {
  if (!res_.shadings || hidden()) return;
  auto it = res_.shadings->find(name);
  if (it == res_.shadings->end()) return;
  const shadingInfo& s = it->second;
  if (gs_.textClip) {
    // Unlike a pattern, "sh" places its gradient with the current matrix.
    const VectorGradient g = transformVectorGradient(s.Type, s.Coords, s.Stops, s.Bounds, gs_.ctm);
    fillThroughText(nullptr, &g, std::nullopt);
    return;
  }
  VectorPath vp;
  if (gs_.clipCommands && !gs_.clipCommands->empty()) {
    vp.Commands = *gs_.clipCommands;
    vp.EvenOdd = gs_.clipEvenOdd;
  } else {
    auto area = intersectBounds(gs_.clipRect, res_.defaultClip);
    if (s.Bounds) area = intersectBounds(area, transformBox(*s.Bounds, gs_.ctm));
    // Written as negated comparisons so that an area with a NaN edge is refused along with an
    // empty one, before an order number is taken.
    if (!area || !((*area)[0] < (*area)[2]) || !((*area)[1] < (*area)[3])) return;
    const auto [x0, y0, x1, y1] = *area;
    vp.Commands = {{"M", {x0, y0}}, {"L", {x1, y0}}, {"L", {x1, y1}}, {"L", {x0, y1}}, {"Z", {}}};
  }
  vp.Order = order_++;
  vp.HasFill = true;
  vp.Gradient = transformVectorGradient(s.Type, s.Coords, s.Stops, s.Bounds, gs_.ctm);
  vp.Opacity = clamp01(gs_.softMaskAlpha * gs_.fillAlpha);
  vp.BlendMode = gs_.blendMode;
  bool carried = plainSoftMask();
  if (gs_.softMaskGradient && !gs_.softMaskLost && gs_.softMaskImageObj == 0) {
    // On success this replaces the opacity set above, which includes the mask's average.
    carried = carryGradientMask(vp.Gradient, vp.Opacity);
  }
  softMaskUse(carried);
  out.Paths.push_back(std::move(vp));
}

}  // namespace folivant::pdf::interpreter_internal
