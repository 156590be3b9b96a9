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
  if (hidden() || pictureThroughText()) return;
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

// A picture painted through text shown as a clip shows only inside the
// glyphs, a shape a picture frame cannot take: the picture is left out and
// counted, and the text shows in its fill colour rather than staying
// invisible under a picture that would cover everything around it. One
// outside the text's box is clipped away whole.
bool Interpreter::pictureThroughText() {
  if (!gs_.textClip) return false;
  const PDFBox area = imagePlacementBounds(gs_.ctm);
  if (gs_.textClipBox && !boxesMeet(area, *gs_.textClipBox)) return true;
  const RGBColor flat{gs_.fillR, gs_.fillG, gs_.fillB};
  fillThroughText(&flat, nullptr, area);
  ++out.PicturesThroughText;
  return true;
}

// A form drawn through text shown as a clip paints the glyphs only, which
// its shapes and pictures cannot: they are taken off, the text taking the
// colour of the first shape filled (else its own fill colour) and the
// pictures counted as above. Text the form shows stays.
void Interpreter::formThroughText(ContentRecords& sub) {
  if (sub.Images.empty() && sub.Rects.empty() && sub.Paths.empty()) return;
  RGBColor flat{gs_.fillR, gs_.fillG, gs_.fillB};
  bool found = false;
  for (const FilledRect& fr : sub.Rects) {
    if (fr.HasFill) {
      flat = RGBColor{fr.FillR, fr.FillG, fr.FillB}, found = true;
      break;
    }
  }
  for (size_t k = 0; !found && k < sub.Paths.size(); ++k) {
    const VectorPath& vp = sub.Paths[k];
    if (vp.HasFill) flat = RGBColor{vp.FillR, vp.FillG, vp.FillB}, found = true;
  }
  fillThroughText(&flat, nullptr, std::nullopt);
  out.PicturesThroughText += static_cast<int64_t>(sub.Images.size());
  sub.Images.clear();
  sub.Rects.clear();
  sub.Paths.clear();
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
  if (res_.oc && res_.oc->hiddenXObject(name)) {
    drawHiddenForm(name, res_.oc->xobjectLayer(name));
    return;
  }
  if (hidden()) {
    drawHiddenForm(name, offLayer_);
    return;
  }
  std::optional<XObjectInfo> form;
  if (res_.resolver) form = res_.resolver(name);
  if (form) {
    drawForm(name, *form);
    return;
  }
  if (res_.budget && res_.budget->exhausted) return;
  if (pictureThroughText()) return;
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

// A form on a layer that is off paints nothing; the text it shows is kept
// on that layer (images are not read at all).
void Interpreter::drawHiddenForm(const std::string& name, const std::string& layer) {
  if (!res_.resolver) return;
  std::optional<XObjectInfo> form = res_.resolver(name);
  if (!form) return;
  const size_t texts = out.Texts.size(), images = out.Images.size(), rects = out.Rects.size(),
               paths = out.Paths.size();
  const int64_t droppedMasks = out.DroppedSoftMasks, invisible = out.InvisibleCharacters,
                gradientText = out.GradientTextCharacters, picturesThroughText = out.PicturesThroughText;
  const auto lostInline = out.LostInlineImages;
  drawForm(name, *form);
  out.Images.erase(out.Images.begin() + static_cast<std::ptrdiff_t>(images), out.Images.end());
  out.Rects.erase(out.Rects.begin() + static_cast<std::ptrdiff_t>(rects), out.Rects.end());
  out.Paths.erase(out.Paths.begin() + static_cast<std::ptrdiff_t>(paths), out.Paths.end());
  out.DroppedSoftMasks = droppedMasks;
  out.InvisibleCharacters = invisible;
  out.GradientTextCharacters = gradientText;
  out.PicturesThroughText = picturesThroughText;
  out.LostInlineImages = lostInline;
  for (size_t k = texts; k < out.Texts.size(); ++k) {
    TextBlock& t = out.Texts[k];
    if (!t.OffLayer.empty()) continue;  // counted where its own section hid it
    t.OffLayer = layer;
    noteOffLayer(layer, visibleCharacterCount(t.Text));
  }
}

void Interpreter::noteOffLayer(const std::string& layer, int64_t characters) {
  if (characters <= 0) return;
  for (auto& [l, n] : out.OffLayerCharacters) {
    if (l == layer) {
      n += characters;
      return;
    }
  }
  out.OffLayerCharacters.emplace_back(layer, characters);
}

void Interpreter::drawForm(const std::string& name, const XObjectInfo& form) {
  if (depth_ + 1 > kMaxFormDepth) {
    if (out.DeepForms++ == 0) out.FirstDeepForm = name;
    return;
  }
  const PDFMatrix N = multiplyMatrix(form.Matrix, gs_.ctm);
  contentGState initial = gs_;
  initial.text = static_cast<const contentTextParams&>(ts_);
  initial.textClip = nullptr;  // its indexes are this call's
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
  if (gs_.textClip) formThroughText(sub);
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
  out.GradientTextCharacters += sub.GradientTextCharacters;
  out.PicturesThroughText += sub.PicturesThroughText;
  for (auto& [layer, n] : sub.OffLayerCharacters) noteOffLayer(layer, n);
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
