// Image elements and the two image drawing paths (raster and SVG) that the
// barcode and chart drawers reuse; see image_paths.h.
#include <algorithm>
#include <cmath>
#include <functional>

#include "base/fault.h"
#include "base/fmt.h"
#include "base/record_notes.h"
#include "base/utf8.h"
#include "colorprofile/colorprofile.h"
#include "canvas/geom/shapes.h"
#include "canvas/svg/svg_reader.h"
#include "pdf/content/debug_log.h"
#include "pdf/render/color.h"
#include "pdf/render/decoded_images.h"
#include "pdf/render/image_opacity.h"
#include "pdf/render/image_paths.h"
#include "pdf/render/record_values.h"
#include "pdf/render/renderer.h"
#include "pdf/render/text_element.h"
#include "platform/image/decode.h"
#include "platform/image/png_encoder.h"

namespace folivant::pdf {

namespace pi = platform::image;

namespace {

// Overhangs smaller than this (mm) are rounding, not a picture past its box.
constexpr double kClipTolerance = 1e-6;

bool startsWith(std::string_view b, std::string_view s) { return b.size() >= 4 && b.substr(0, s.size()) == s; }

double uniformScale(std::string_view fit, double sx, double sy) {
  if (fit == "none") return 1;
  if (fit == "cover") return std::max(sx, sy);
  return std::min(sx, sy);
}

// The picture's pixels in sRGB through the colour profile its file embeds
// (the same pixels when it has none, or sRGB's own). A profile that cannot
// be used leaves them as stored; what went wrong is answered.
std::string inProfileColours(std::string_view bytes, pi::Image& img) {
  auto profile = colorprofile::ExtractImageProfile(bytes);
  if (!profile) return profile.error().Message();
  if (profile->empty()) return {};
  // A CMYK picture's inks go through its profile as stored: the decoded
  // pixels are already a guess at them in RGB.
  if (profile->size() >= 20 && profile->substr(16, 4) == "CMYK" && pi::SniffFormat(bytes) == pi::Format::JPEG) {
    auto inks = pi::DecodeJPEGInks(bytes);
    if (!inks) return inks.error().Message();
    auto converted = colorprofile::ConvertCMYKToSRGB(*inks, *profile);
    if (!converted) return converted.error().Message();
    img = std::move(*converted);
    return {};
  }
  auto converted = colorprofile::ConvertPictureToSRGB(img, *profile);
  if (!converted) return converted.error().Message();
  img = std::move(*converted);
  return {};
}

// A picture drawn with the colours as stored because its profile could not
// be used is named in the record's notes, once per element.
void noteProfile(const models::Element& element, std::string_view problem) {
  if (problem.empty() || !base::NotingRecord()) return;
  const std::string& name = element.Name.empty() ? element.ID : element.Name;
  base::NoteRecord("image-profile/" + element.ID,
                   base::Sprintf("image %q: its colour profile cannot be used (%s); its colours are drawn as stored",
                                 name, problem));
}

// What an SVG picture's drawing could not do as its document asks, named
// in the record's notes, once per element and text.
void noteDrawing(const models::Element& element, const std::vector<std::string>& warnings) {
  if (warnings.empty() || !base::NotingRecord()) return;
  const std::string& name = element.Name.empty() ? element.ID : element.Name;
  for (const std::string& w : warnings) {
    base::NoteRecord("image-drawing/" + element.ID + "/" + w, base::Sprintf("image %q: %s", name, w));
  }
}

// Whether a layer, or one in a group, blends with what lies beneath it.
bool anyBlends(const std::vector<canvas::Layer>& layers) {
  for (const canvas::Layer& l : layers) {
    if (l.path && l.style.Blend != canvas::BlendMode::Normal) return true;
    if (l.group && (anyBlends(l.group->content) || anyBlends(l.group->fallback))) return true;
  }
  return false;
}

// Draws an SVG drawing through draw, as a group of its own when its
// elements blend: an SVG document composites as one isolated group, so
// its elements blend with what the drawing holds beneath them, never with
// the page or the elements under the picture. Renderers without groups
// draw it as it is.
void drawIsolated(const canvas::Canvas& drawing, canvas::Context& ctx, const std::function<void()>& draw) {
  bool blends = false;
  for (const auto& [z, layers] : drawing.Layers()) blends = blends || anyBlends(layers);
  if (!blends) {
    draw();
    return;
  }
  const canvas::Matrix view = ctx.CoordSystemView().Mul(ctx.View());
  canvas::Rect box;
  bool first = true;
  for (const auto& [z, layers] : drawing.Layers()) {
    const canvas::Rect b = canvas::DrawnBounds(layers, view);
    box = first ? b : canvas::Rect{std::min(box.X0, b.X0), std::min(box.Y0, b.Y0), std::max(box.X1, b.X1),
                                   std::max(box.Y1, b.Y1)};
    first = false;
  }
  switch (ctx.BeginGroup(1, box)) {
    case canvas::GroupMode::Decline:
      draw();
      break;
    case canvas::GroupMode::Composite:
      draw();
      ctx.EndGroup();
      break;
    case canvas::GroupMode::Record:
      draw();
      ctx.GroupFallback();
      draw();
      ctx.EndGroup();
      break;
  }
}

}  // namespace

void drawImagePlaceholder(canvas::Context& ctx, double width, double height) {
  ctx.SetFillColor(canvasColor({kPlaceholderGrey, kPlaceholderGrey, kPlaceholderGrey, 255}));
  ctx.DrawPath(0, 0, canvas::Rectangle(width, height));
}

void renderCanvasThroughContext(const canvas::Canvas& c, canvas::Context& ctx) {
  c.RenderViewTo(ctx, ctx.CoordSystemView().Mul(ctx.View()));
}

base::Status checkRasterImageDimensions(std::string_view bytes) {
  int64_t w = 0, h = 0;
  if (auto cfg = pi::DecodeConfig(bytes)) {
    w = cfg->Width, h = cfg->Height;
  } else if (startsWith(bytes, "II") || startsWith(bytes, "MM")) {
    if (auto t = pi::DecodeTIFFConfig(bytes)) w = t->Width, h = t->Height;
  } else if (startsWith(bytes, "8BPS")) {
    if (auto p = pi::DecodePSDConfig(bytes)) w = p->Width, h = p->Height;
  }
  if (w == 0 && h == 0) return base::Ok();
  if (w < 1 || h < 1 || w > kMaxRasterSide || h > kMaxRasterSide || w * h > kMaxRasterPixels) {
    return base::Unexpected(base::Errorf("image dimensions %dx%d exceed the %d megapixel render limit", w, h,
                                         kMaxRasterPixels >> 20));
  }
  return base::Ok();
}

pi::Image opacityImage(const pi::Image& img, double opacity) {
  pi::Image out = img.Copy();
  const pi::ImageRect b = out.Bounds();
  for (int y = b.Min.Y; y < b.Max.Y; ++y) {
    uint8_t* p = out.MutableRow(y);
    for (int x = 0; x < b.Dx(); ++x, p += 4) {
      if (p[3] == 0) continue;
      const pi::Pixel n = pi::Unpremultiply({p[0], p[1], p[2], p[3]});
      const auto a = static_cast<uint8_t>(std::trunc(n.A * opacity + 0.5));
      const pi::Pixel q = pi::Premultiply(n.R, n.G, n.B, a);
      p[0] = q.R, p[1] = q.G, p[2] = q.B, p[3] = q.A;
    }
  }
  return out;
}

base::Status Renderer::renderImage(canvas::Context& ctx, const models::Element& element,
                                   const base::Record* record) const {
  std::string_view source = element.Source;
  std::optional<base::Value> bound;
  if (element.Binding && !element.Binding->Field.empty()) {
    bound = getFieldValueRaw(record, element.Binding->Field);
    if (bound && !bound->IsNull()) {
      if (bound->kind() != base::Value::Kind::String) {
        return base::Unexpected(
            base::Errorf("image binding %q must contain an image data URL string", element.Binding->Field));
      }
      if (!base::TrimSpace(bound->AsString()).empty()) source = bound->AsString();
    }
  }
  if (source.empty()) return base::Ok();
  const std::string fit = element.Style.ObjectFit.empty() ? "contain" : element.Style.ObjectFit;
  const double opacity = elementOpacity(element.Style);
  const double w = element.Size.Width, h = element.Size.Height;
  std::string profileNote;
  if (std::optional<pi::Image> cached = findDecodedDataURL(source, &profileNote)) {
    noteProfile(element, profileNote);
    return drawRasterImage(ctx, std::move(*cached), fit, w, h, opacity);
  }
  auto url = parseDataURL(source);
  if (!url) {
    drawImagePlaceholder(ctx, w, h);
    return base::Unexpected(base::Errorf("failed to parse image data URL: %w", url.error()));
  }
  if (url->mediaType == kSVGMediaType) {
    std::vector<std::string> warnings;
    base::Status drawn = renderSVG(ctx, url->bytes, fit, w, h, opacity, &warnings, &element);
    noteDrawing(element, warnings);
    return drawn;
  }
  FV_TRY(renderRasterImage(ctx, url->bytes, fit, w, h, opacity, &profileNote));
  noteProfile(element, profileNote);
  if (std::optional<pi::Image> drawn = findDecodedImage(url->bytes)) keepDecodedDataURL(source, *drawn, profileNote);
  return base::Ok();
}

base::Status Renderer::renderSVG(canvas::Context& ctx, std::string_view svg, std::string_view fit, double width,
                                 double height, double opacity, std::vector<std::string>* warnings,
                                 const models::Element* element) const {
  auto text = svgWithOpacity(svg, opacity);
  if (!text) return base::Unexpected(base::Errorf("apply SVG opacity: %w", text.error()));
  canvas::SVGResult parsed;
  if (auto guarded = base::Guard("parse SVG", [&] { parsed = canvas::ParseSVG(*text); }); !guarded) {
    parsed.err = guarded.error();
  }
  if (parsed.err || !parsed.canvas) {
    drawImagePlaceholder(ctx, width, height);
    const base::Error cause = parsed.err ? *parsed.err : base::Error("expected SVG tag");
    return base::Unexpected(base::Errorf("failed to parse SVG: %w", cause));
  }
  if (warnings != nullptr) *warnings = parsed.warnings;
  if (element != nullptr) noteMissingCharacters(*element, "", parsed.missingCount, parsed.missing);
  const canvas::Canvas& drawing = *parsed.canvas;
  const double W = drawing.W, H = drawing.H;
  const double sx = width / W, sy = height / H;
  // A drawing without extent has nothing to place (and no finite scale).
  if (!(W > 0) || !(H > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return base::Ok();
  const canvas::Matrix boxToPage = ctx.CoordSystemView().Mul(ctx.View());
  ctx.Push();
  std::function<void()> draw;
  if (fit == "fill") {
    ctx.Scale(sx, sy);
    draw = [&] { renderCanvasThroughContext(drawing, ctx); };
  } else {
    const double s = uniformScale(fit, sx, sy);
    const double ox = (width - W * s) / 2, oy = (height - H * s) / 2;
    ctx.Translate(ox, oy);
    ctx.Scale(s, s);
    // "cover", and "none" with a drawing larger than the box, are cut at the box.
    const bool overhangs = ox < -kClipTolerance || oy < -kClipTolerance;
    if (overhangs) {
      draw = [&] { renderCanvasClipped(drawing, ctx, width, height, boxToPage); };
    } else {
      draw = [&] { renderCanvasThroughContext(drawing, ctx); };
    }
  }
  drawIsolated(drawing, ctx, draw);
  ctx.Pop();
  return base::Ok();
}

base::Status Renderer::renderRasterImage(canvas::Context& ctx, std::string_view bytes, std::string_view fit,
                                         double width, double height, double opacity, std::string* profileNote) const {
  // A picture drawn again (a logo on every page of a batch) is decoded once
  // per process.
  if (std::optional<pi::Image> cached = findDecodedImage(bytes, profileNote)) {
    return drawRasterImage(ctx, std::move(*cached), fit, width, height, opacity);
  }
  FV_TRY(checkRasterImageDimensions(bytes));
  auto decoded = pi::Decode(bytes);
  if (!decoded) {
    if (startsWith(bytes, "II") || startsWith(bytes, "MM")) {
      auto tiff = pi::DecodeTIFF(bytes);
      if (!tiff) {
        drawImagePlaceholder(ctx, width, height);
        return base::Unexpected(base::Errorf("failed to decode image (TIFF fallback): %w (original: %v)",
                                             tiff.error(), decoded.error()));
      }
      decoded = std::move(tiff);
    } else if (startsWith(bytes, "8BPS")) {
      auto psd = decodePSDComposite(bytes);
      if (!psd) {
        drawImagePlaceholder(ctx, width, height);
        return base::Unexpected(base::Errorf("failed to decode image (PSD fallback): %w (original: %v)",
                                             psd.error(), decoded.error()));
      }
      decoded = std::move(psd);
    } else {
      drawImagePlaceholder(ctx, width, height);
      return base::Unexpected(base::Errorf("failed to decode image: %w", decoded.error()));
    }
  }
  pi::Image img = std::move(*decoded);
  const int64_t pw = img.Width(), ph = img.Height();
  if (pw < 1 || ph < 1 || pw > kMaxRasterSide || ph > kMaxRasterSide || pw * ph > kMaxRasterPixels) {
    return base::Unexpected(base::Errorf("decoded image dimensions %dx%d exceed the %d megapixel render limit", pw,
                                         ph, kMaxRasterPixels >> 20));
  }
  std::string problem = inProfileColours(bytes, img);
  img = normalizeImageOrientation(bytes, img);
  keepDecodedImage(bytes, img, problem);
  if (profileNote != nullptr) *profileNote = std::move(problem);
  return drawRasterImage(ctx, std::move(img), fit, width, height, opacity);
}

base::Status Renderer::drawRasterImage(canvas::Context& ctx, pi::Image img, std::string_view fit, double width,
                                       double height, double opacity) const {
  const double natW = img.Width() / kNaturalPixelsPerMM, natH = img.Height() / kNaturalPixelsPerMM;
  const double sx = width / natW, sy = height / natH;
  // Asked once: each asking takes the process logger's lock and count,
  // which every worker drawing a picture would otherwise take five times.
  if (DebugLogEnabled()) {
    DebugLog("renderRasterImage: Image pixels: %dx%d", img.Width(), img.Height());
    DebugLog("  Target size (mm): width=%.2f, height=%.2f", width, height);
    DebugLog("  Image natural size at 96 DPI (mm): %.2f x %.2f", natW, natH);
    DebugLog("  objectFit: %s", fit);
    DebugLog("  scaleX=%.4f, scaleY=%.4f", sx, sy);
  }
  if (fit == "fill") {
    if (opacity < 1) img = opacityImage(img, opacity);
    ctx.Push();
    ctx.Scale(sx, sy);
    drawImageAndRestoreOpacity(ctx, img, kNaturalPixelsPerMM);
    ctx.Pop();
    return base::Ok();
  }
  const double s = uniformScale(fit, sx, sy);
  const double ox = (width - natW * s) / 2, oy = (height - natH * s) / 2;
  DebugLog("  scale=%.4f, scaledSize=%.2fx%.2f mm, offset=(%.2f, %.2f)", s, natW * s, natH * s, ox, oy);

  // The part of the picture inside the box. "cover", and "none" with a
  // picture larger than the box, would otherwise paint over the neighbours:
  // the pixels outside are cut away and the kept ones stretched by at most
  // half a pixel so the picture ends exactly on the box's edges.
  const double mmPerPixel = s / kNaturalPixelsPerMM;
  const double x0 = std::max(0.0, ox), x1 = std::min(width, ox + natW * s);
  const double y0 = std::max(0.0, oy), y1 = std::min(height, oy + natH * s);
  const bool overhangs = ox < -kClipTolerance || oy < -kClipTolerance || ox + natW * s > width + kClipTolerance ||
                         oy + natH * s > height + kClipTolerance;
  ctx.Push();
  if (!overhangs || !(mmPerPixel > 0) || x1 <= x0 || y1 <= y0) {
    if (opacity < 1) img = opacityImage(img, opacity);
    ctx.Translate(ox, oy);
    ctx.Scale(s, s);
    if (!overhangs || (x1 > x0 && y1 > y0)) drawImageAndRestoreOpacity(ctx, img, kNaturalPixelsPerMM);
    ctx.Pop();
    return base::Ok();
  }
  const double top = oy + natH * s;
  auto px = [&](double v) { return static_cast<int>(std::lround(v / mmPerPixel)); };
  int c0 = std::clamp(px(x0 - ox), 0, img.Width() - 1), c1 = std::clamp(px(x1 - ox), 1, img.Width());
  int r0 = std::clamp(px(top - y1), 0, img.Height() - 1), r1 = std::clamp(px(top - y0), 1, img.Height());
  if (c1 <= c0) c1 = c0 + 1;
  if (r1 <= r0) r1 = r0 + 1;
  const pi::ImagePoint min = img.Bounds().Min;
  pi::Image part = img.SubImage({{min.X + c0, min.Y + r0}, {min.X + c1, min.Y + r1}});
  if (opacity < 1) part = opacityImage(part, opacity);
  ctx.Translate(x0, y0);
  ctx.Scale((x1 - x0) / ((c1 - c0) / kNaturalPixelsPerMM), (y1 - y0) / ((r1 - r0) / kNaturalPixelsPerMM));
  drawImageAndRestoreOpacity(ctx, part, kNaturalPixelsPerMM);
  ctx.Pop();
  return base::Ok();
}

}  // namespace folivant::pdf
