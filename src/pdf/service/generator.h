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
// as it draws, and replays it into the document writer with its "page-N"
// destination and those links; the writer's information dictionary gets
// the Producer entry and the form round-trip record. Then the stages of
// kExportStages run in their fixed order: AcroForm fields, optimisation,
// CMYK conversion, annotations, encryption and signing. The document moves
// between staging files in the target's folder (kExportStagingPatterns,
// created exclusively with random names) owned by one base::StagingFiles:
// the drawing writes the first, and a stage writes a new one only when it
// has work, so a plain export is written once and never read back. The
// finished file stays staged until the caller puts it in place (rename or
// link), so the target holds either what it held before or the finished
// document; every other staging file is gone when the call returns.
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
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/staging_files.h"
#include "base/value.h"
#include "canvas/geom/resolution.h"
#include "canvas/pdfwriter/pdf.h"
#include "canvas/renderer.h"
#include "exportjob/export_outcome.h"
#include "exportjob/render_options.h"
#include "models/element.h"
#include "models/page.h"
#include "pdf/output/cmyk.h"
#include "pdf/output/security.h"
#include "pdf/output/signing.h"
#include "pdf/render/blend_compositing.h"
#include "pdf/service/acroform.h"
#include "pdf/service/form_metadata_writer.h"
#include "pdf/service/service.h"
#include "platform/pdf/annotations.h"

namespace folivant::pdf {

// The staging-file patterns of an export, in the target's folder.
inline constexpr std::string_view kRenderStagingPattern = ".folivant-render-*.pdf";
inline constexpr std::string_view kFormsStagingPattern = ".folivant-forms-*.pdf";
inline constexpr std::string_view kOptimizeStagingPattern = ".folivant-optimize-*.pdf";
inline constexpr std::string_view kCMYKStagingPattern = ".folivant-cmyk-*.pdf";
inline constexpr std::string_view kAnnotationsStagingPattern = ".folivant-annotations-*.pdf";
// Every pattern above, the AcroForm stage's own two (acroform.h) and those
// of encryption and signing (pdf/output/security.h, signing.h), for the
// clean-up of files a crashed export left; with the name earlier versions
// gave an export's rendered file.
inline constexpr std::array<std::string_view, 10> kExportStagingPatterns = {
    ".folivant-export-*.pdf",   kRenderStagingPattern,      kFormsStagingPattern, kFormContentStagingPattern,
    kFormPayloadStagingPattern, kOptimizeStagingPattern,    kCMYKStagingPattern,  kAnnotationsStagingPattern,
    kSecureStagingPattern,      kSignedStagingPattern};

// The start of the export warning of an optimisation that failed (the
// document goes on unoptimised); the cause follows after ": ".
inline constexpr std::string_view kOptimizeFailedWarning = "PDF optimization failed; the document is not optimized";

// ---- the stages built elsewhere (seams) ----------------------------------------

// RenderPageWithBlendModes and CompositedPage: pdf/render/blend_compositing.h;
// the AcroForm stage: pdf/service/acroform.h; CMYK conversion:
// pdf/output/cmyk.h; encryption and signing: pdf/output/security.h and
// signing.h; the form round-trip record: pdf/service/form_metadata_writer.h.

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

  // The same stages as every export, staged in a private folder of the
  // temporary directory, the finished document read back as the answer.
  [[nodiscard]] base::Result<std::string> Generate(const tmpl::Template& t, const base::Record* record,
                                                   exportjob::RenderOptions options) override;
  [[nodiscard]] base::Result<exportjob::ExportOutcome> GenerateStaged(const base::Context& ctx, base::StagingFiles& staging,
                                                                      const tmpl::Template& t, const base::Record* record,
                                                                      const exportjob::RenderOptions& options,
                                                                      const ExportRun& run) override;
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
                                                         const exportjob::RenderOptions& options) override;

  // The stages after drawing that run for the template, options and run, in
  // order: the same for every way of exporting.
  static std::vector<std::string_view> ExportStageNames(const tmpl::Template& t, const exportjob::RenderOptions& options,
                                                        const ExportRun& run = {});

  // The service's font families, base renderer and configuration.
  const GeneratorParts parts;

 private:
  struct Stage;
  struct StageCall;
  // The one ordered list of stages after drawing every export runs.
  static const std::array<Stage, 6> kExportStages;

  void notify(std::string_view stage) const {
    if (observer_) observer_(stage);
  }
  // Draws every page into a writer on `out`; the pages (from 1) drawn as
  // one composited picture are added to `composited`.
  [[nodiscard]] base::Status renderCanvasPDFContext(const base::Context& ctx, canvas::pdfwriter::Output& out,
                                                    const tmpl::Template& t, const base::Record* record,
                                                    double width, double height, const StageObserver& tell,
                                                    std::vector<int>& composited) const;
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
// The export's warning for the pages (from 1, ascending, not empty) drawn as
// one composited picture each: "page 3 is composited as one picture for its
// blend modes; its text cannot be selected", or for several "pages 2, 3 and
// 5 are composited as pictures for their blend modes; their text cannot be
// selected".
std::string compositedPagesWarning(const std::vector<int>& pages);
// The optimisation stage: the document optimised into a new staging file,
// or, when that fails, none (the document goes on as it was) and a warning
// beginning with kOptimizeFailedWarning.
std::optional<std::filesystem::path> optimizedStage(base::StagingFiles& staging, const std::filesystem::path& current,
                                                    std::vector<std::string>& warnings);

}  // namespace folivant::pdf
