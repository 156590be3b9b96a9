// The PDF generator: one template and one merge record become a finished
// PDF (in memory or as a file), a PNG preview of one page, or a one-page
// PDF. The PDF service creates it with its parts (GeneratorParts) and
// forwards its generation to it; the generator never calls the service:
//
//   auto svc = NewService({.Generator = PipelineGeneratorFactory()});
//   FV_TRY(svc->GeneratePDFFile("out.pdf", tmpl, record, {}));
//
// An export checks the template's fonts, binds one renderer to the
// template and draws each page with it on a fresh recording canvas (a page
// using blend modes as one composited raster), collecting the page's links
// as it draws, replays it into the document writer with its "page-N"
// destination and those links, and then runs the post-processing stages in a fixed order: AcroForm
// fields, optimisation, CMYK conversion, annotations, and last the form
// round-trip metadata with the Producer entry. The file path moves the
// document between staging files in the target's folder (".folivant-
// <stage>-*.pdf", created exclusively with random names, removed on every
// way out); the last stage writes a staging file too and renames it over the
// target, so the target holds either what it held before or the finished
// document.
//
// Thread safety: the generator keeps no state between calls; every call
// owns its writer, canvases, contexts and staging files. Templates are only
// read (drawing uses the renderer's ordered view), so one template may serve
// any number of concurrent generations.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/value.h"
#include "canvas/geom/resolution.h"
#include "canvas/pdfwriter/pdf.h"
#include "canvas/renderer.h"
#include "models/element.h"
#include "models/page.h"
#include "pdf/output/cmyk.h"
#include "pdf/render/blend_compositing.h"
#include "pdf/service/acroform.h"
#include "pdf/service/form_metadata_writer.h"
#include "pdf/service/service.h"
#include "platform/pdf/annotations.h"

namespace folivant::pdf {

class StagingFiles;

// The staging-file patterns of the file path, in the target's folder.
inline constexpr std::string_view kRenderStagingPattern = ".folivant-render-*.pdf";
inline constexpr std::string_view kFormsStagingPattern = ".folivant-forms-*.pdf";
inline constexpr std::string_view kOptimizeStagingPattern = ".folivant-optimize-*.pdf";
inline constexpr std::string_view kCMYKStagingPattern = ".folivant-cmyk-*.pdf";
inline constexpr std::string_view kAnnotationsStagingPattern = ".folivant-annotations-*.pdf";

// Told the name of each step as it starts: "page-N" (N from 1), then each
// post-processing stage that applies, in the order of the stage list
// ("forms", "optimize", "cmyk", "annotations", "metadata"). Tests use it to
// cancel or watch a step; it runs on the generation's own thread.
using StageObserver = std::function<void(std::string_view stage)>;

// ---- the stages built elsewhere (seams) ----------------------------------------

// RenderPageWithBlendModes and CompositedPage: pdf/render/blend_compositing.h;
// the AcroForm stage: pdf/service/acroform.h; CMYK conversion:
// pdf/output/cmyk.h; the last stage: pdf/service/form_metadata_writer.h.

// ---- the generator ------------------------------------------------------------------

// The one road a page takes to a canvas: page `pageIndex` (in range) of `t`
// drawn element by element with `r`, a renderer bound to `t`
// (Renderer::forTemplate), under the fault guard "page rendering"; a page
// using blend modes is drawn as one composited picture instead
// (RenderPageWithBlendModes, with the same renderer), whichever caller
// draws it: export, previews, thumbnails and the one-page PDF alike.
[[nodiscard]] base::Status drawTemplatePage(const Renderer& r, canvas::Context& ctx, const tmpl::Template& t,
                                            int pageIndex, const base::Record* record, PageRenderOptions options);

class PipelineGenerator final : public Generator {
 public:
  explicit PipelineGenerator(const GeneratorParts& parts, StageObserver observer = {})
      : parts(parts), observer_(std::move(observer)) {}

  [[nodiscard]] base::Result<std::string> Generate(const tmpl::Template& t, const base::Record* record,
                                                   RenderOptions options) override;
  [[nodiscard]] base::Status GenerateFileContext(const base::Context& ctx, const std::filesystem::path& outputPath,
                                                 const tmpl::Template& t, const base::Record* record,
                                                 RenderOptions options) override;
  [[nodiscard]] base::Status GenerateFile(const std::filesystem::path& outputPath, const tmpl::Template& t,
                                          const base::Record* record, RenderOptions options);
  [[nodiscard]] base::Result<std::string> GeneratePagePreview(const tmpl::Template& t, const base::Record* record,
                                                              int pageIndex, int widthPx, int heightPx) override;
  [[nodiscard]] base::Result<std::string> GeneratePreview(const tmpl::Template& t, const base::Record* record,
                                                          int widthPx, int heightPx);
  [[nodiscard]] base::Result<std::string> GenerateSinglePage(const tmpl::Template& t, int pageIndex,
                                                             const base::Record* record) override;
  // A merged document for templates whose pages need no post-processing per
  // record (no form fields, annotations, links or blend modes; no CMYK or
  // optimisation asked): workers draw their records' pages at once, and the
  // pages are written into one document in record order (generator_merged.cpp).
  std::unique_ptr<batchexport::MergedPDF> BeginMergedPDF(const std::filesystem::path& output,
                                                         const tmpl::Template& t, std::size_t count,
                                                         const RenderOptions& options) override;

  // The post-processing stages that run for the template and options, in
  // order: the same for the in-memory and the file export.
  static std::vector<std::string_view> ExportStageNames(const tmpl::Template& t, const RenderOptions& options);

  // The service's font families, base renderer and configuration.
  const GeneratorParts parts;

 private:
  struct Stage;
  struct StageCall;
  // The one ordered list of post-processing stages both exports run.
  static const std::array<Stage, 5> kExportStages;

  void notify(std::string_view stage) const {
    if (observer_) observer_(stage);
  }
  // Draws every page into a writer on `out`.
  [[nodiscard]] base::Status renderCanvasPDFContext(const base::Context& ctx, canvas::pdfwriter::Output& out,
                                                    const tmpl::Template& t, const base::Record* record,
                                                    double width, double height) const;
  [[nodiscard]] base::Result<platform::pdf::PageAnnotations> annotationRenderers(
      const tmpl::Template& t, const base::Record* record) const;

  StageObserver observer_;
};

// A factory for ServiceOptions::Generator; the observer (may be empty) is
// handed to every generator it makes.
GeneratorFactory PipelineGeneratorFactory(StageObserver observer = {});

// ---- small pieces (tested on their own) ------------------------------------------------

// The template itself, or "template is nil" (no template given; the text the
// error has always had) / "template has no pages".
[[nodiscard]] base::Result<const tmpl::Template*> preparedTemplate(const tmpl::Template* t);
// The link rectangle (mm, origin bottom left) of an element on a page H mm high.
std::array<double, 4> linkAnnotationRect(const models::Element& e, double pageHeight);
// The same in points.
std::array<double, 4> pdfAnnotationRect(const models::Element& e, double pageHeight);
// The highlight quadrilaterals in points: (x, H − y) per point, no rotation.
std::vector<double> pdfAnnotationQuads(const models::Element& e, double pageHeight);
// "image:2,text:3": element counts per type, types in byte order.
std::string elementTypeCardinality(const std::vector<models::Element>& elements);
int64_t templateElementCount(const tmpl::Template& t);
bool isFormElement(const models::Element& e);
bool hasFormElements(const tmpl::Template& t);
bool pageUsesBlendModes(const models::Page& page);

}  // namespace folivant::pdf
