// The interpreter's image and form operators: inline images, "Do".
#include "pdf/import/interpreter_p.h"

#include "pdf/import/inline_image.h"

namespace folivant::pdf::interpreter_internal {

// --- images and forms ---

const PathCommands& Interpreter::clipPath() const {
  static const PathCommands kNone;
  return gs_.clipCommands ? *gs_.clipCommands : kNone;
}

void Interpreter::inlineImage(std::string_view token) {
  if (hidden()) return;
  auto read = readInlineImage(token, gs_.ctm, InlineFill{gs_.fillR, gs_.fillG, gs_.fillB}, res_.colorSpaces.get());
  if (!read) {
    noteLostInline(read.error().Message());
    return;
  }
  ImagePlacement& p = read->Placement;
  p.Order = order_++;
  p.Opacity = gs_.effectiveFillAlpha();
  p.BlendMode = gs_.blendMode;
  p.FillR = gs_.fillR, p.FillG = gs_.fillG, p.FillB = gs_.fillB;
  p.HasFillColor = gs_.hasFillColor;
  softMaskUse(plainSoftMask());
  const size_t before = out.Images.size();
  placeImage(out.Images, gs_.clipRect, clipPath(), gs_.clipEvenOdd, res_.pageBox, std::move(p), gs_.ctm);
  // The picture is encoded once, with the steps its placement needs.
  if (out.Images.size() > before && !finishInlineImage(out.Images.back(), read->Picture, true)) {
    out.Images.pop_back();
    noteLostInline("the picture cannot be encoded");
  }
}

void Interpreter::noteLostInline(std::string why, int64_t count) {
  for (auto& [w, n] : out.LostInlineImages) {
    if (w == why) {
      n += count;
      return;
    }
  }
  out.LostInlineImages.emplace_back(std::move(why), count);
}

void Interpreter::drawXObject(const std::string& name) {
  if (res_.oc && res_.oc->hiddenXObject(name)) return;
  if (hidden()) return;
  std::optional<XObjectInfo> form;
  if (res_.resolver) form = res_.resolver(name);
  if (form) {
    drawForm(name, *form);
    return;
  }
  if (res_.budget && res_.budget->exhausted) return;
  const ImageGeometry g = imageUnitSquareGeometry(gs_.ctm);
  ImagePlacement p;
  p.X = g.X, p.Y = g.Y, p.Width = g.Width, p.Height = g.Height;
  p.Rotation = g.Rotation;
  p.Mirrored = g.Mirrored;
  p.Order = order_++;
  p.Name = name;
  p.Opacity = gs_.effectiveFillAlpha();
  p.BlendMode = gs_.blendMode;
  p.SoftMaskObj = gs_.softMaskImageObj;
  p.FillR = gs_.fillR, p.FillG = gs_.fillG, p.FillB = gs_.fillB;
  p.HasFillColor = gs_.hasFillColor;
  softMaskUse(!gs_.softMaskLost && !gs_.softMaskGradient);
  placeImage(out.Images, gs_.clipRect, clipPath(), gs_.clipEvenOdd, res_.pageBox, std::move(p), gs_.ctm);
}

void Interpreter::drawForm(const std::string& name, const XObjectInfo& form) {
  if (depth_ + 1 > kMaxFormDepth) {
    if (out.DeepForms++ == 0) out.FirstDeepForm = name;
    return;
  }
  const PDFMatrix N = multiplyMatrix(form.Matrix, gs_.ctm);
  contentGState initial = gs_;
  initial.text = static_cast<const contentTextParams&>(ts_);
  double fa = 1, sa = 1;
  if (form.TransparencyGroup) {
    fa = gs_.effectiveFillAlpha();
    sa = gs_.effectiveStrokeAlpha();
    initial.fillAlpha = initial.strokeAlpha = initial.softMaskAlpha = 1;
    // The group takes the mask as a whole: only a constant one carries.
    softMaskUse(!gs_.softMaskLost && !gs_.softMaskGradient);
    initial.softMaskGradient = nullptr;
    initial.softMaskLost = initial.softMaskUncounted = false;
  }
  contentResources r = form.Resources;
  r.inherit(res_);
  if (!r.budget) r.budget = res_.budget;
  if (form.BBox) r.defaultClip = intersectBounds(res_.defaultClip, transformBox(*form.BBox, N));
  static const std::string kEmpty;
  ContentRecords sub =
      parseContentStreamCTM(form.Content ? *form.Content : kEmpty, &initial, order_, depth_ + 1, r, N);
  if (fa < 1 || sa < 1) {
    for (TextBlock& t : sub.Texts) t.Opacity *= fa;
    for (ImagePlacement& p : sub.Images) p.Opacity *= fa;
    for (FilledRect& fr : sub.Rects) fr.Opacity *= fr.HasFill ? fa : sa;
    for (VectorPath& vp : sub.Paths) vp.Opacity *= vp.HasFill ? fa : sa;
  }
  for (TextBlock& t : sub.Texts) {
    // Fonts the form set are named by its resources; its caller's keep
    // their names.
    if (t.FontDepth > depth_) t.FontName = name + "." + t.FontName;
    out.Texts.push_back(std::move(t));
  }
  for (ImagePlacement& p : sub.Images) {
    p.Name = name + "." + p.Name;
    out.Images.push_back(std::move(p));
  }
  for (FilledRect& fr : sub.Rects) out.Rects.push_back(std::move(fr));
  for (VectorPath& vp : sub.Paths) out.Paths.push_back(std::move(vp));
  out.DroppedSoftMasks += sub.DroppedSoftMasks;
  out.InvisibleCharacters += sub.InvisibleCharacters;
  for (std::string& f : sub.UndecodedFonts) noteUndecoded(std::move(f));
  for (auto& [f, n] : sub.LostGlyphs) noteLost(std::move(f), n);
  for (std::string& f : sub.VerticalFonts) noteOnce(out.VerticalFonts, std::move(f));
  for (auto& [why, n] : sub.LostInlineImages) noteLostInline(std::move(why), n);
  if (sub.DeepForms > 0) {
    if (out.DeepForms == 0) out.FirstDeepForm = name + "." + sub.FirstDeepForm;
    out.DeepForms += sub.DeepForms;
  }
}

}  // namespace folivant::pdf::interpreter_internal
