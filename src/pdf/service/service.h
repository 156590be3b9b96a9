// The PDF service: the one door through which the shell, the batch export,
// printing and the headless tool reach PDF generation, previews, page
// drawing and the operations on finished PDFs. It owns the font family
// cache the renderer draws from (FontFamilies, pdf/render/fonts.h), forwards
// generation and previews to the generator, and the post-processing to the
// operations of pdf/output.
//
//   std::unique_ptr<Service> svc = NewService();
//   canvas::Canvas page(210, 297);
//   canvas::Context ctx(page);
//   FV_TRY(svc->RenderPage(ctx, tmpl, 0, &record, {}));
//   FV_TRY(svc->ValidateExportFonts(tmpl));
//
// Generation (GeneratePDF, GeneratePDFFile, GeneratePDFFileContext,
// GeneratePreview, GeneratePagePreview) and RenderPage run under a fault
// guard: a fault inside becomes the error "<label> panicked: <what>" (labels
// below) and the service stays usable.
//
// Beside the service itself this header carries what its callers pass and
// get back from the PDF libraries: the import pipeline's document, report,
// progress and errors (pdf/import/pipeline.h), redaction's regions and
// options (pdf/output/redact.h) and the debug diagnostic of all PDF code
// (pdf/content/debug_log.h), so a module over the service includes no other
// PDF library.
//
// The generator sits below the service: the service forwards to it and
// hands it its parts (GeneratorParts), and the generator never calls the
// service.
//
// Thread safety: one service is shared by every caller. Generation, previews
// and page drawing keep their state in the call and take no lock of the
// service; only the font family cache takes its own read-write lock, always
// before the font index's own lock. Templates handed in are only
// read, so several calls may draw pages of one template object at once.
// Configure the generator before sharing the service.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/fault.h"
#include "base/staging_files.h"
#include "base/value.h"
#include "canvas/context.h"
#include "export/pdf_service.h"
#include "exportjob/export_outcome.h"
#include "exportjob/render_options.h"
#include "fontpkg/bundle.h"
#include "pdf/content/debug_log.h"
#include "pdf/import/pipeline.h"
#include "pdf/output/config.h"
#include "pdf/output/page_ops.h"
#include "pdf/output/redact.h"
#include "pdf/output/security.h"
#include "pdf/output/signing.h"
#include "pdf/output/timestamp.h"
#include "pdf/render/fonts.h"
#include "pdf/render/image_resolution.h"
#include "pdf/render/renderer.h"

namespace folivant::fontpkg {
class FontIndex;
}
namespace folivant::tmpl {
struct Template;
}

namespace folivant::pdf {

// The fault guard's labels of generation and drawing (those of the
// operations on finished PDFs: pdf/output/config.h).
inline constexpr std::string_view kLabelPDFGeneration = "PDF generation";
inline constexpr std::string_view kLabelPreviewGeneration = "preview generation";
inline constexpr std::string_view kLabelPageRendering = "page rendering";

class Service;
// Redaction's records (redact.h).
struct RedactRegion;
struct RedactOptions;
struct RedactReport;

// Told the name of each step of an export as it starts: "page-N" (N from
// 1), then each stage after drawing that applies, in the order of the stage
// list ("forms", "optimize", "cmyk", "annotations", "encrypt", "sign").
// Tests use it to cancel or watch a step; it runs on the generation's own
// thread.
using StageObserver = std::function<void(std::string_view stage)>;

// What one export does beyond drawing and RenderOptions, and what it tells
// on the way. The default: no encryption, no signature.
struct ExportRun {
  // Encryption is a stage when on (SecurityOptions::enabled).
  SecurityOptions Security;
  // Signing is a stage when set: called once, when the stage starts, for
  // the signature options with the certificate.
  std::function<base::Result<SignatureOptions>()> Signature;
  // Told each step as it starts, after the generator's own observer.
  StageObserver Stages;
};

// The mode a finished export's file gets, whatever the umask and whichever
// road wrote it: readable by all like any saved document (0644), owner
// only (0600) when it is encrypted.
inline constexpr unsigned kExportFileMode = 0644;
inline constexpr unsigned kEncryptedExportFileMode = 0600;
// Sets that mode on a finished export ("chmod <path>: <cause>").
[[nodiscard]] base::Status SetExportFileMode(const std::filesystem::path& file, bool encrypted);

// The generator the service forwards to. Each operation returns its results
// unchanged through the service. Implementations are safe for concurrent
// calls (they keep their state in the call).
class Generator {
 public:
  virtual ~Generator() = default;
  [[nodiscard]] virtual base::Result<std::string> Generate(const tmpl::Template& t, const base::Record* record,
                                                           exportjob::RenderOptions options) = 0;
  // Every step of the export, from drawing to the finished document, in
  // staging files of `staging`: the staged file that holds the finished
  // document (with its export file mode, SetExportFileMode) and the
  // export's notes and warnings. It stays staged: the caller puts it in
  // place and then keeps it (StagingFiles::keep); every other file the
  // call staged is gone.
  [[nodiscard]] virtual base::Result<exportjob::ExportOutcome> GenerateStaged(const base::Context& ctx,
                                                                           base::StagingFiles& staging,
                                                                           const tmpl::Template& t,
                                                                           const base::Record* record,
                                                                           const exportjob::RenderOptions& options,
                                                                           const ExportRun& run) = 0;
  [[nodiscard]] virtual base::Result<std::string> GeneratePagePreview(const tmpl::Template& t,
                                                                      const base::Record* record, int pageIndex,
                                                                      int widthPx, int heightPx) = 0;
  // Every record of a batch into one document at `output` (see
  // batchexport::MergedPDF), or null when this generator cannot do it for
  // the template and options; the default.
  virtual std::unique_ptr<batchexport::MergedPDF> BeginMergedPDF(const std::filesystem::path& output,
                                                                 const tmpl::Template& t, std::size_t count,
                                                                 const exportjob::RenderOptions& options) {
    (void)output, (void)t, (void)count, (void)options;
    return nullptr;
  }
  // Page `pageIndex` (from 0) as a one-page PDF with only the Producer entry.
  [[nodiscard]] virtual base::Result<std::string> GenerateSinglePage(const tmpl::Template& t, int pageIndex,
                                                                     const base::Record* record) {
    (void)t, (void)pageIndex, (void)record;
    return base::Unexpected(base::Error("single-page generation is not available"));
  }
};

// What the service hands the generator it makes: the font families every
// renderer draws from, the base renderer (only its families set), the
// configuration finished PDFs are written with and the time-stamp client's
// options. They are the service's
// and outlive the generator; the generator never calls back into the
// service (calls run one way, service to generator).
struct GeneratorParts {
  FontFamilies& Fonts;
  const Renderer& BaseRenderer;
  const PDFConfig& Config;
  // The time-stamp client's options of the signing stage.
  const TimestampClientOptions& Timestamp;
};

// Makes the service's generator from the service's parts.
using GeneratorFactory = std::function<std::unique_ptr<Generator>(const GeneratorParts&)>;

// What a service is built with. Empty fields take the defaults.
struct ServiceOptions {
  // The font index families resolve against; null: the process-wide system
  // index. Must outlive the service.
  fontpkg::FontIndex* FontIndex = nullptr;
  // The generator; none: generation fails with ErrNoGenerator.
  GeneratorFactory Generator;
};

// Generation without a generator configured.
inline const base::Error ErrNoGenerator = base::NewSentinel("PDF generator is not available");

class Service final : public batchexport::PDFService {
 public:
  explicit Service(ServiceOptions options = {});
  // Tests only: the time-stamp client's trust file (in place of the
  // system's trust store) and deadline. Nothing shipped uses this form.
  Service(ServiceOptions options, TimestampClientOptions timestamp);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  ~Service() override;

  // ---- generation and previews (forwarded to the generator, guarded) ----
  [[nodiscard]] base::Result<std::string> GeneratePDF(const tmpl::Template& t, const base::Record* record,
                                                      exportjob::RenderOptions options);
  // batchexport::PDFService: GeneratePDFFileContext with a context that is
  // never cancelled.
  [[nodiscard]] base::Result<exportjob::ExportOutcome> GeneratePDFFile(const std::filesystem::path& path,
                                                                       const tmpl::Template& t, const base::Record& record,
                                                                       const exportjob::RenderOptions& options) override;
  // The export staged in the path's folder and renamed over the path: the
  // outcome names the path.
  [[nodiscard]] base::Result<exportjob::ExportOutcome> GeneratePDFFileContext(const base::Context& ctx,
                                                                              const std::filesystem::path& path,
                                                                              const tmpl::Template& t, const base::Record* record,
                                                                              exportjob::RenderOptions options);
  // The generator's GenerateStaged: the staged file holding the finished
  // document, which the caller puts in place (rename or link) and then
  // keeps, with the export's notes and warnings; the staging files' folder
  // is the target's.
  [[nodiscard]] base::Result<exportjob::ExportOutcome> GeneratePDFStaged(const base::Context& ctx,
                                                                      base::StagingFiles& staging,
                                                                      const tmpl::Template& t,
                                                                      const base::Record* record,
                                                                      const exportjob::RenderOptions& options,
                                                                      const ExportRun& run);
  // Page 0 as PNG bytes fitting widthPx × heightPx.
  [[nodiscard]] base::Result<std::string> GeneratePreview(const tmpl::Template& t, const base::Record* record,
                                                          int widthPx, int heightPx);
  [[nodiscard]] base::Result<std::string> GeneratePagePreview(const tmpl::Template& t, const base::Record* record,
                                                              int pageIndex, int widthPx, int heightPx);

  // Page `pageIndex` (from 0) as a one-page PDF (guarded as "PDF generation").
  [[nodiscard]] base::Result<std::string> GenerateSinglePage(const tmpl::Template& t, int pageIndex,
                                                             const base::Record* record);

  // Draws page `pageIndex` (from 0) of the template onto ctx through a
  // renderer bound to the template, the way the generator draws its pages
  // (drawTemplatePage, generator.h). "page index out of range: %d" (nothing
  // drawn) for an index outside the pages. Guarded ("page rendering").
  [[nodiscard]] base::Status RenderPage(canvas::Context& ctx, const tmpl::Template& t, int pageIndex,
                                        const base::Record* record, PageRenderOptions options);

  // ---- post-processing of finished PDFs (pdf/output, with the service's
  // configuration) ----
  // Optimised bytes with the Producer update; empty data comes back empty.
  // "optimize pdf: %w". Guarded ("PDF optimization").
  [[nodiscard]] base::Result<std::string> OptimizePDF(std::string_view data);
  // Merges in order, without outlines, ending with the Producer update. No
  // inputs: "no PDFs to merge"; one input: those very bytes. Guarded ("PDF
  // merge").
  [[nodiscard]] base::Result<std::string> MergePDFs(const std::vector<std::string>& inputs);
  // The same for files; one path: its bytes unchanged ("read %s: %w" with
  // the base name).
  [[nodiscard]] base::Result<std::string> MergePDFFiles(const std::vector<std::filesystem::path>& paths);
  // Merges the files, in order, into `output`, optimised, with one outline
  // item per input titled with its file name; no Producer update. Written
  // through a staging file in the output's folder, so a failure leaves the
  // output as it was. "no PDFs to merge", "merge PDF files: %w". Guarded.
  [[nodiscard]] base::Status MergePDFFilesToFile(const std::vector<std::filesystem::path>& inputs,
                                                 const std::filesystem::path& output) override;
  // batchexport::PDFService: the generator's merged document (null without
  // a generator, or when it declines). Guarded ("PDF generation").
  std::unique_ptr<batchexport::MergedPDF> BeginMergedPDF(const std::filesystem::path& output, const tmpl::Template& t,
                                                         std::size_t count, const exportjob::RenderOptions& options) override;

  // AES-256 with the options' passwords and permissions; encryption off:
  // the input unchanged (bytes) or a plain copy (file, mode 0600). Errors:
  // the validation's, "encrypt PDF: %w". Not guarded.
  [[nodiscard]] base::Result<std::string> EncryptPDF(std::string_view data, const SecurityOptions& options);
  [[nodiscard]] base::Status EncryptPDFFile(const std::filesystem::path& input, const std::filesystem::path& output,
                                            const SecurityOptions& options);

  // Signs `input` into `output` (see signing.h); signing off: a plain copy
  // (copyPDFFile). Errors in order: the validation's, "decode signing
  // certificate: %w", "signing certificate contains an unsupported private
  // key", "signing certificate private key does not match its certificate"
  // (all before the output is touched), then "sign PDF: %w" (the output
  // left as it was). Not guarded.
  [[nodiscard]] base::Status SignPDFFile(const std::filesystem::path& input, const std::filesystem::path& output,
                                         const SignatureOptions& options);

  // Page sizes, rotations and crop boxes. Guarded ("PDF page info").
  [[nodiscard]] base::Result<std::vector<PDFPageInfo>> PageInfo(std::string_view data);
  [[nodiscard]] base::Result<std::vector<PDFPageInfo>> PageInfoFile(const std::filesystem::path& path);
  // Applies the operations in order; the report says what each did. Guarded
  // ("PDF page operations"). The file form reads at most kMaxPageOpsBytes
  // and writes through a staging file (".folivant-pageops-*.pdf", 0600) in
  // the output's folder that is renamed into place: on failure the output
  // is untouched, and a source is never rewritten in place.
  [[nodiscard]] base::Result<std::pair<std::string, PageOpsReport>> ApplyPageOperations(
      std::string_view data, const std::vector<PageOperation>& operations);
  [[nodiscard]] base::Result<PageOpsReport> ApplyPageOperationsFile(const std::filesystem::path& input,
                                                                    const std::filesystem::path& output,
                                                                    const std::vector<PageOperation>& operations);

  // True redaction (redact.h). Guarded ("PDF redaction"). The file form reads
  // at most 256 MiB and writes the output (0600) only on success.
  [[nodiscard]] base::Result<std::pair<std::string, RedactReport>> RedactPDF(
      std::string_view data, const std::vector<RedactRegion>& regions, const RedactOptions& options);
  [[nodiscard]] base::Result<RedactReport> RedactPDFFile(const std::filesystem::path& input,
                                                                const std::filesystem::path& output,
                                                                const std::vector<RedactRegion>& regions,
                                                                const RedactOptions& options);

  // ---- font family cache and template font check (FontFamilies) ----
  [[nodiscard]] base::Result<FontFamilyPtr> GetFontFamily(std::string_view name) {
    return fonts_.GetFontFamily(name);
  }
  [[nodiscard]] base::Result<FontFamilyPtr> packagedFontFamily(const fontpkg::BundlePtr& bundle,
                                                               std::string_view ref) {
    return fonts_.packagedFontFamily(bundle, ref);
  }
  std::vector<std::string> RefreshSystemFonts() { return fonts_.RefreshSystemFonts(); }
  std::vector<FontSubstitution> FontSubstitutions() const { return fonts_.FontSubstitutions(); }
  std::vector<FontSubstitution> CheckTemplateFonts(const tmpl::Template* t) { return fonts_.CheckTemplateFonts(t); }
  std::vector<FontSubstitution> CheckPortableTemplateFonts(const tmpl::Template* t) {
    return fonts_.CheckPortableTemplateFonts(t);
  }
  [[nodiscard]] base::Status ValidateExportFonts(const tmpl::Template& t) { return fonts_.ValidateExportFonts(t); }

  // The font family cache every renderer of this service draws from.
  FontFamilies& Fonts() { return fonts_; }
  // The shared base renderer (only its font families set).
  const Renderer& BaseRenderer() const { return renderer_; }
  const PDFConfig& Config() const { return pdfConfig_; }
  // The parts together, as the generator receives them.
  GeneratorParts Parts() { return {fonts_, renderer_, pdfConfig_, timestamp_}; }
  fontpkg::FontIndex& FontIndex() const { return fonts_.FontIndex(); }

 private:
  Generator* generator() const { return generator_.get(); }

  FontFamilies fonts_;
  PDFConfig pdfConfig_;
  Renderer renderer_;
  std::unique_ptr<Generator> generator_;
  TimestampClientOptions timestamp_;
};

// A new service over the system font index (NewService).
std::unique_ptr<Service> NewService(ServiceOptions options = {});

}  // namespace folivant::pdf
