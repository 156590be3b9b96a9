// Page previews (PNG) and the one-page PDF.
#include <algorithm>

#include "canvas/canvas.h"
#include "canvas/context.h"
#include "canvas/pdfwriter/pdf.h"
#include "canvas/raster/rasterizer.h"
#include "pdf/content/debug_log.h"
#include "pdf/output/producer.h"
#include "pdf/service/generator.h"
#include "platform/image/png_encoder.h"
#include "template/template.h"

namespace folivant::pdf {

// Draws one template page onto a canvas and returns it as bytes, either a PNG fitted into a pixel
// box or a one-page PDF. Both roads go through drawTemplatePage and differ in what surrounds it:
// the preview prepares the template, adds the bleed and may show guides, then rasterizes and
// encodes, while the PDF checks fonts first, keeps to the bare page size and draws with Strict on.
// The plain preview is the page preview of index 0.
base::Result<std::string> PipelineGenerator::GeneratePreview(const tmpl::Template& t, const base::Record* record,
                                                             int widthPx, int heightPx) {
  return GeneratePagePreview(t, record, 0, widthPx, heightPx);
}

base::Result<std::string> PipelineGenerator::GeneratePagePreview(const tmpl::Template& tin,
                                                                 const base::Record* record, int pageIndex,
                                                                 int widthPx, int heightPx) {
  FV_ASSIGN_OR_RETURN(const tmpl::Template* t, preparedTemplate(&tin));
  if (pageIndex < 0 || pageIndex >= t->PageCount()) {
    return base::Unexpected(base::Errorf("page index out of range: %d", pageIndex));
  }
  // A negative box would turn into a negative scale; refuse it before drawing.
  if (widthPx < 0 || heightPx < 0) {
    return base::Unexpected(base::Errorf("invalid preview size: %dx%d", widthPx, heightPx));
  }
  const models::Page& page = t->Pages[static_cast<size_t>(pageIndex)];
  const auto [w, h] = t->Settings.GetDimensions();
  const auto [bw, bh] = t->Settings.GetBleedDimensions();
  const bool guides = t->Settings.HasGuides();
  DebugLog("[Preview] Generating preview: requested %dx%d pixels, page %d at %.1fx%.1f mm, elements: %d", widthPx,
           heightPx, pageIndex + 1, w, h, page.Elements.size());

  canvas::Canvas c(bw, bh);
  canvas::Context dc(c);
  const models::Margins bleed = t->Settings.NormalizedBleed();
  // The canvas includes the bleed, so the origin moves in by the left and bottom bleed and the
  // page's own coordinates stay as they are; 3 mm on both sides moves it to (3, 3).
  dc.Translate(std::clamp(bleed.Left, 0.0, 50.0), std::clamp(bleed.Bottom, 0.0, 50.0));
  const PageRenderOptions opts{.SkipFormFields = false, .DrawGuides = guides, .Strict = false};
  if (base::Status st = drawTemplatePage(parts.BaseRenderer.forTemplate(*t), dc, *t, pageIndex, record, opts); !st) {
    return base::Unexpected(base::Errorf("failed to render preview: %w", st.error()));
  }

  const double scaleX = widthPx / bw, scaleY = heightPx / bh;
  // The smaller scale keeps the whole canvas inside the box: A4 without bleed in 800x600 gives
  // 3.81 and 2.02 px per mm, so 2.02 wins and the image is 424x600.
  const double scale = std::min(scaleX, scaleY);
  const double dpi = 25.4 * scale;
  DebugLog("[Preview] DPI calculation: scaleX=%.4f, scaleY=%.4f, scale=%.4f, dpi=%.2f", scaleX, scaleY, scale, dpi);
  // The factor is 1/25.4 and turns the dpi back into the pixels per millimetre held in scale.
  FV_ASSIGN_OR_RETURN(canvas::Image img,
                      canvas::raster::Draw(c, canvas::Resolution{dpi * 0.03937007874015748}));
  DebugLog("[Preview] Rasterized image size: %dx%d", img.Width(), img.Height());
  auto png = platform::image::EncodePNG(img);
  if (!png) return base::Unexpected(base::Errorf("failed to create PNG: %w", png.error()));
  DebugLog("[Preview] PNG size: %d bytes", png->size());
  return std::move(*png);
}

base::Result<std::string> PipelineGenerator::GenerateSinglePage(const tmpl::Template& t, int pageIndex,
                                                                const base::Record* record) {
  if (pageIndex < 0 || pageIndex >= t.PageCount()) {
    return base::Unexpected(base::Error("page index out of range"));
  }
  // The font check gets a copy holding this page alone, so fonts used only on other pages do not
  // come into it. Drawing keeps to t, because pageIndex counts in the full page list and fits the
  // copy only when it is 0.
  tmpl::Template one = t;
  one.Pages = {t.Pages[static_cast<size_t>(pageIndex)]};
  FV_TRY(parts.Fonts.ValidateExportFonts(one));

  const auto [width, height] = t.Settings.GetDimensions();
  canvas::Canvas c(width, height);
  canvas::Context dc(c);
  const PageRenderOptions opts{.SkipFormFields = false, .DrawGuides = false, .Strict = true};
  if (base::Status st = drawTemplatePage(parts.BaseRenderer.forTemplate(t), dc, t, pageIndex, record, opts); !st) {
    return base::Unexpected(base::Errorf("failed to render page: %w", st.error()));
  }
  canvas::pdfwriter::StringOutput sink;
  std::unique_ptr<canvas::pdfwriter::PDF> pdf = canvas::pdfwriter::New(sink, nullptr, width, height);
  pdf->SetInfo("", "", "", "", "Folivant");
  pdf->SetProducer(producerMetadata());
  c.RenderTo(*pdf);
  // Close must come before Take, so that the document is finished when its bytes are taken out.
  FV_TRY(pdf->Close());
  return sink.Take();
}

}  // namespace folivant::pdf
