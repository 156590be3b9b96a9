/*
 * Builds the PDF service and carries its generation, preview and page drawing calls. Construction
 * links a font cache to a base renderer and lets an optional factory make the generator from
 * references to the service's own parts. Generation and previews then run inside a fault guard,
 * which checks for a generator before forwarding to it. File export adds a second half: the
 * generator leaves a finished document in staging, and only then is it renamed to its target. Page
 * drawing bypasses the generator and uses the shared renderer directly.
 */
#include "pdf/service/service.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "base/fault.h"
#include "exportjob/export_outcome.h"
#include "exportjob/render_options.h"
#include "fontpkg/index.h"
#include "pdf/service/generator.h"
#include "template/template.h"

namespace folivant::pdf {

// The renderer is given the address of fonts_, so fonts_ must stay declared before renderer_ to be
// constructed first. Copying is deleted, which keeps that address valid.
Service::Service(ServiceOptions options) : fonts_(options.FontIndex), renderer_(&fonts_) {
  // Runs in the body, when the fields that Parts() refers to are all constructed. An empty factory
  // is skipped, as calling it would throw, and generator_ stays null.
  if (options.Generator) generator_ = options.Generator(Parts());
}

Service::Service(ServiceOptions options, TimestampClientOptions timestamp) : Service(std::move(options)) {
  // The delegated constructor has already run the factory, which saw default time-stamp options.
  // Assigning in place lets a generator that kept the reference see these values; one that copied
  // them would keep the defaults.
  timestamp_ = std::move(timestamp);
}

Service::~Service() = default;

std::unique_ptr<Service> NewService(ServiceOptions options) { return std::make_unique<Service>(std::move(options)); }

base::Result<std::string> Service::GeneratePDF(const tmpl::Template& t, const base::Record* record,
                                               exportjob::RenderOptions options) {
  return recoverPanic(kLabelPDFGeneration, [&]() -> base::Result<std::string> {
    if (generator() == nullptr) return base::Unexpected(ErrNoGenerator);
    return generator()->Generate(t, record, std::move(options));
  });
}

base::Result<exportjob::ExportOutcome> Service::GeneratePDFFile(const std::filesystem::path& path, const tmpl::Template& t,
                                                                const base::Record& record, const exportjob::RenderOptions& options) {
  return GeneratePDFFileContext(base::Context::Background(), path, t, &record, options);
}

base::Result<exportjob::ExportOutcome> Service::GeneratePDFFileContext(const base::Context& ctx, const std::filesystem::path& path,
                                                                       const tmpl::Template& t, const base::Record* record,
                                                                       exportjob::RenderOptions options) {
  // Staging beside the target keeps the final rename within one folder: for /a/b/out.pdf the
  // staged files go in /a/b.
  base::StagingFiles staging(path.parent_path());
  // The empty ExportRun means no encryption, no signature and no observer. A failure returns here,
  // before the target is touched.
  FV_ASSIGN_OR_RETURN(exportjob::ExportOutcome finished, GeneratePDFStaged(ctx, staging, t, record, options, {}));
  // Renamed over the target only now that it is complete: the target never
  // holds a partial file.
  FV_TRY(base::PublishStaged(finished.File, path));
  staging.keep(finished.File);  // it is the target now
  // Changed last, because publishing and keep() both need the staged name.
  finished.File = path;
  return finished;
}

base::Result<exportjob::ExportOutcome> Service::GeneratePDFStaged(const base::Context& ctx, base::StagingFiles& staging,
                                                                  const tmpl::Template& t, const base::Record* record,
                                                                  const exportjob::RenderOptions& options, const ExportRun& run) {
  return recoverPanic(kLabelPDFGeneration, [&]() -> base::Result<exportjob::ExportOutcome> {
    if (generator() == nullptr) return base::Unexpected(ErrNoGenerator);
    return generator()->GenerateStaged(ctx, staging, t, record, options, run);
  });
}

std::unique_ptr<batchexport::MergedPDF> Service::BeginMergedPDF(const std::filesystem::path& output,
                                                                const tmpl::Template& t, std::size_t count,
                                                                const exportjob::RenderOptions& options) {
  // The guard covers only the start of the merge; later calls on the returned object run outside
  // it.
  auto begun = recoverPanic(kLabelPDFGeneration, [&]() -> std::unique_ptr<batchexport::MergedPDF> {
    if (generator() == nullptr) return nullptr;
    return generator()->BeginMergedPDF(output, t, count, options);
  });
  // A fault is reduced to null here, so the caller cannot tell it from a missing generator or one
  // that declined.
  return begun ? std::move(*begun) : nullptr;
}

base::Result<std::string> Service::GeneratePreview(const tmpl::Template& t, const base::Record* record,
                                                   int widthPx, int heightPx) {
  return recoverPanic(kLabelPreviewGeneration, [&]() -> base::Result<std::string> {
    if (generator() == nullptr) return base::Unexpected(ErrNoGenerator);
    return generator()->GeneratePagePreview(t, record, 0, widthPx, heightPx);
  });
}

base::Result<std::string> Service::GeneratePagePreview(const tmpl::Template& t, const base::Record* record,
                                                       int pageIndex, int widthPx, int heightPx) {
  return recoverPanic(kLabelPreviewGeneration, [&]() -> base::Result<std::string> {
    if (generator() == nullptr) return base::Unexpected(ErrNoGenerator);
    // The index goes on unchecked; unlike RenderPage, this method leaves the range to the
    // generator.
    return generator()->GeneratePagePreview(t, record, pageIndex, widthPx, heightPx);
  });
}

base::Result<std::string> Service::GenerateSinglePage(const tmpl::Template& t, int pageIndex,
                                                      const base::Record* record) {
  return recoverPanic(kLabelPDFGeneration, [&]() -> base::Result<std::string> {
    if (generator() == nullptr) return base::Unexpected(ErrNoGenerator);
    return generator()->GenerateSinglePage(t, pageIndex, record);
  });
}

base::Status Service::RenderPage(canvas::Context& ctx, const tmpl::Template& t, int pageIndex,
                                 const base::Record* record, PageRenderOptions options) {
  // With three pages, 0 to 2 pass and 3 is refused; a template without pages refuses every index.
  if (pageIndex < 0 || pageIndex >= t.PageCount()) {
    return base::Unexpected(base::Errorf("page index out of range: %d", pageIndex));
  }
  // Needs no generator, so drawing works even where generation returns ErrNoGenerator.
  return drawTemplatePage(renderer_.forTemplate(t), ctx, t, pageIndex, record, options);
}

}  // namespace folivant::pdf
