// The imports topic: SVG, IDML and PDF imports and the system fonts (imports_topic.h).
#include "app/imports_topic.h"

#include <filesystem>

#include "app/app_imports.h"
#include "app/boundary.h"
#include "app/internal/background_tasks.h"
#include "app/internal/import_jobs.h"
#include "app/internal/imported_fonts.h"
#include "app/job_events.h"
#include "app/paths.h"
#include "app/settings_topic.h"
#include "app/stage_emitter.h"
#include "base/bytes.h"
#include "base/files.h"
#include "base/fmt.h"
#include "base/json_value.h"
#include "base/utf8.h"
#include "document/json.h"
#include "fontpkg/builder.h"
#include "idml/importer.h"
#include "models/models_json.h"
#include "pdf/service/service.h"
#include "svgimport/svgimport.h"

namespace folivant::app {

// The options, the settings topic and the imported fonts are kept as references, so they must
// outlive this topic. The table of import jobs is the topic's own.
ImportsTopic::ImportsTopic(Deps deps)
    : host_(deps.host),
      opts_(deps.options),
      pdf_(deps.pdf),
      settingsTopic_(deps.settings),
      fonts_(deps.fonts),
      jobs_(std::make_unique<internal::ImportJobs>()) {}
// Defaulted here and not in the header, which only forward-declares ImportJobs: the unique_ptr
// needs the complete type to delete it.
ImportsTopic::~ImportsTopic() = default;

namespace {

constexpr int64_t kMaxImportBytes = 268435456;  // IDML and PDF: 256 MiB
// Stands in for whatever reason validateInputPath gives, so a wrong extension and an oversized
// file read the same to the user.
constexpr std::string_view kSVGPathReason = "Choose a regular .svg file no larger than 8 MiB";
constexpr std::string_view kSVGNotDataURL = "SVG must be a base64 image data URL";
constexpr std::string_view kPDFJobFailed = "PDF import failed. Check the file and try again.";

// Touches only A to Z, so the result does not depend on the locale and UTF-8 bytes above 0x7F pass
// through unchanged.
std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string baseName(std::string_view path) { return std::filesystem::path(std::string(path)).filename().string(); }

// The elements as one JSON array value, written once by the binding table.
base::Json elementsValue(const std::vector<models::Element>& elements) {
  // Starts as an array, so an import without elements answers [] and not null.
  base::Json out = base::Json::array();
  for (const models::Element& e : elements) out.push_back(models::ElementToJson(e));
  return out;
}

// A passed deadline counts as a cancellation too, so runPDFImportJob reports it as cancelled and
// does not log it as a failure.
bool isCancellation(const base::Error& e) { return base::Is(e, base::ErrCanceled) || base::Is(e, base::ErrDeadlineExceeded); }

}  // namespace

// Splits the URL at its first comma, checks the header without regard to case and decodes the
// rest. The bytes are not checked to be SVG here; that is left to svgimport::Import.
base::Result<std::string> decodeSVGDataURL(std::string_view dataURL) {
  std::size_t comma = dataURL.find(',');
  if (comma == std::string_view::npos) return base::Unexpected(base::Error(std::string(kSVGNotDataURL)));
  std::string header = asciiLower(dataURL.substr(0, comma));
  constexpr std::string_view prefix = "data:image/svg+xml;";
  constexpr std::string_view suffix = ";base64";
  // "data:image/svg+xml;base64" shares its ';' between the two.
  if (!header.starts_with(prefix) || !header.ends_with(suffix) || header.size() < prefix.size() + suffix.size() - 1) {
    return base::Unexpected(base::Error(std::string(kSVGNotDataURL)));
  }
  std::string_view payload = dataURL.substr(comma + 1);
  // The limit counts encoded characters and is tested before decoding, so an oversized payload is
  // turned away without being decoded.
  if (payload.size() > kMaxSVGDataURLBase64) {
    return base::Unexpected(base::Error("SVG exceeds the 8 MiB import limit"));
  }
  base::Result<std::string> bytes = base::Base64Decode(payload);
  if (!bytes) return base::Unexpected(base::Error("SVG data URL contains invalid base64"));
  return std::move(*bytes);
}

// Counts code points and not bytes, so the cut never splits a multi-byte character. Were the limit
// 3, "abcd" would become "abc" plus the ellipsis, while "abc" would come back whole; a clipped
// reason is thus one character longer than the limit.
std::string clipSVGReason(std::string_view reason) {
  std::size_t i = 0, runes = 0;
  while (i < reason.size() && runes < kMaxSVGReasonRunes) {
    i += base::DecodeRune(reason, i).size;
    ++runes;
  }
  if (i >= reason.size()) return std::string(reason);
  return std::string(reason.substr(0, i)) + "\u2026";
}

namespace {

// Both SVG routes, file and data URL, report import failures through here, so the interface gets
// the same kind of error with a bounded reason from either.
base::Error svgImportError(const TopicHost& app, const base::Error& err) {
  return app.boundary("import_svg", errSVGImport(clipSVGReason(err.Message())));
}

// The SVG file's elements as a JSON array; failures are errSVGImport.
base::Result<base::Json> importSVGAtPath(const TopicHost& app, std::string_view path) {
  auto abs = validateInputPath(path, {".svg"}, kMaxSVGBytes, "SVG");
  if (!abs) return base::Unexpected(svgImportError(app, base::Error(std::string(kSVGPathReason))));
  // The limit is applied again at the read, since the file can change after its path was
  // validated.
  auto data = base::ReadFileLimit(*abs, static_cast<uint64_t>(kMaxSVGBytes));
  if (!data) return base::Unexpected(svgImportError(app, base::Error("Could not read the selected SVG file")));
  auto elements = svgimport::Import(*data);
  // The importer's own message reaches the user here, clipped by svgImportError, unlike the fixed
  // texts of the two checks above.
  if (!elements) return base::Unexpected(svgImportError(app, elements.error()));
  return elementsValue(*elements);
}

}  // namespace

// ---- SVG --------------------------------------------------------------------

base::Result<std::optional<base::Json>> ImportsTopic::ImportSVG() {
  platform::shell::FileDialogOptions o;
  o.Title = "Import SVG as Editable Shapes";
  o.Filters = {{"SVG Files", "*.svg"}};
  auto chosen = host_.openFileDialog(std::move(o));
  if (!chosen) return base::Unexpected(host_.boundary("import_svg", chosen.error()));
  // A cancelled dialog is a success without a value, which the caller can tell from the empty
  // array of a file without elements.
  if (chosen->empty()) return std::optional<base::Json>();
  // The error has already been through the boundary in importSVGAtPath, so it is passed on as it
  // is.
  FV_ASSIGN_OR_RETURN(base::Json elements, importSVGAtPath(host_, *chosen));
  return std::optional<base::Json>(std::move(elements));
}

base::Result<base::Json> ImportsTopic::ImportSVGData(std::string_view dataURL) {
  auto bytes = decodeSVGDataURL(dataURL);
  if (!bytes) return base::Unexpected(svgImportError(host_, bytes.error()));
  auto elements = svgimport::Import(*bytes);
  if (!elements) return base::Unexpected(svgImportError(host_, elements.error()));
  return elementsValue(*elements);
}

// ---- IDML -------------------------------------------------------------------

base::Result<std::optional<ImportIDMLResult>> ImportsTopic::ImportIDML() {
  platform::shell::FileDialogOptions o;
  o.Title = "Import IDML File";
  o.Filters = {{"IDML Files", "*.idml"}, {"All Files", "*.*"}};
  auto chosen = host_.openFileDialog(std::move(o));
  if (!chosen) return base::Unexpected(host_.boundary("import_idml", chosen.error()));
  if (chosen->empty()) return std::optional<ImportIDMLResult>();
  FV_ASSIGN_OR_RETURN(ImportIDMLResult r, ImportIDMLAtPath(*chosen));
  return std::optional<ImportIDMLResult>(std::move(r));
}

// Imports in one or two passes. The first leaves out linked files outside the document's folder
// and lists them in its report; only if there are such files and the user agrees does the whole
// import run again with them allowed. Logging and the recent files wait until the final result is
// known.
base::Result<ImportIDMLResult> ImportsTopic::ImportIDMLAtPath(std::string_view path) {
  auto fail = [this](const base::Error& e) { return base::Unexpected(host_.boundary("import_idml", e)); };
  auto abs = validateInputPath(path, {".idml"}, kMaxImportBytes, "IDML");
  if (!abs) return fail(abs.error());

  // Holds abs by reference, which is sound because run is only called within this function.
  auto run = [this, &abs](bool allowExternal) {
    // Each run reports through an emitter of its own, so the second run's
    // first stages are not swallowed by the first run's throttle.
    auto emitter = std::make_shared<throttledStageEmitter>(
        [this](const std::string& payload) { host_.emitEvent("idml:progress", payload); }, "completed", opts_.Now);
    idml::ImportOptions options;
    options.FlattenUnsupported = true;
    options.ResolveLinks = true;
    options.AllowExternalLinks = allowExternal;
    // The callback shares ownership of the emitter, because the options are moved into the
    // importer and the report function was built on that emitter.
    options.Progress = [emitter, report = idmlProgressEmitter(*emitter)](const idml::ImportProgress& p) { report(p); };
    return idml::ImportFile(*abs, std::move(options));
  };

  base::Result<idml::ImportResult> result = run(false);
  if (!result) return fail(base::Errorf("IDML import failed: %w", result.error()));
  if (std::size_t outside = result->report.ExternalLinks.size(); outside > 0) {
    auto answer = host_.questionDialog(
        "Load Linked IDML Assets?",
        base::Sprintf("This IDML references %d image file(s) outside its folder. Load and embed those local files?",
                      static_cast<int64_t>(outside)),
        {"Yes", "No"}, "No");
    // A dialog that fails ends the import with an error, even though the first pass succeeded;
    // only an actual answer lets it go on.
    if (!answer) return fail(base::Errorf("IDML linked asset confirmation failed: %w", answer.error()));
    // Any answer but "Yes" keeps the first result, whose report still lists the external links.
    if (*answer == "Yes") {
      base::Result<idml::ImportResult> second = run(true);
      // A failed second pass fails the whole import; it does not fall back on the first result.
      if (!second) return fail(base::Errorf("IDML import with linked assets failed: %w", second.error()));
      result = std::move(second);
    }
  }
  // Bound only now, after the second pass may have replaced result, so the log describes the
  // import that is returned.
  const idml::ImportReport& report = result->report;
  host_.logger().Info(base::Sprintf("IDML imported: %d pages, %d objects, %d stories, %d warnings", report.PagesImported,
                          report.ObjectsCreated, report.StoriesCreated, static_cast<int64_t>(report.Warnings.size())));
  for (const std::string& w : report.Warnings) host_.logger().Warn("IDML warning: " + w);
  settingsTopic_.rememberRecentFile(*abs, baseName(*abs), "idml");
  return ImportIDMLResult{std::move(result->document), std::move(result->report)};
}

// ---- PDF within the call ----------------------------------------------------

namespace {

// Shared by ImportPDF and StartPDFImport, so both offer the same title and filters.
platform::shell::FileDialogOptions pdfDialog() {
  platform::shell::FileDialogOptions o;
  o.Title = "Import PDF File";
  o.Filters = {{"PDF Files", "*.pdf"}, {"All Files", "*.*"}};
  return o;
}

}  // namespace

base::Result<std::optional<ImportPDFResult>> ImportsTopic::ImportPDF() {
  auto chosen = host_.openFileDialog(pdfDialog());
  if (!chosen) return base::Unexpected(host_.boundary("import_pdf", chosen.error()));
  if (chosen->empty()) return std::optional<ImportPDFResult>();
  FV_ASSIGN_OR_RETURN(ImportPDFResult r, ImportPDFAtPath(*chosen));
  return std::optional<ImportPDFResult>(std::move(r));
}

// Parses on the calling thread and returns the document directly. It claims no job slot, so it
// neither waits for a background import nor blocks one.
base::Result<ImportPDFResult> ImportsTopic::ImportPDFAtPath(std::string_view path) {
  auto fail = [this](const base::Error& e) { return base::Unexpected(host_.boundary("import_pdf", e)); };
  auto abs = validateInputPath(path, {".pdf"}, kMaxImportBytes, "PDF");
  if (!abs) return fail(abs.error());
  throttledStageEmitter emitter([this](const std::string& payload) { host_.emitEvent("pdf:progress", payload); },
                                "completed", opts_.Now);
  // Without a context the parse cannot be stopped by CancelPDFImport. The emitter can live on the
  // stack, as the parse ends before this function does.
  pdf::PDFImportResult r = pdf::ParsePDFWithContext(nullptr, *abs, pdfProgressEmitter(emitter));
  if (r.Err) return fail(base::Errorf("PDF import failed: %w", *r.Err));
  // Ensures there is a document before it is dereferenced below, even if the parser reported no
  // error.
  if (!r.Document) return fail(base::Error("PDF import failed: no document"));
  // Must come before the return, which moves the document out of r.
  cacheImportedFonts(&*r.Document);
  host_.logger().Info(base::Sprintf("PDF imported: %d pages, %d images, %d warnings", r.Report.PagesImported,
                          r.Report.ImagesExtracted, static_cast<int64_t>(r.Report.Warnings.size())));
  for (const std::string& w : r.Report.Warnings) host_.logger().Warn("PDF import warning: " + w);
  settingsTopic_.rememberRecentFile(*abs, baseName(*abs), "pdf");
  return ImportPDFResult{std::move(*r.Document), std::move(r.Report)};
}

// ---- PDF as the background job ----------------------------------------------

base::Result<std::string> ImportsTopic::StartPDFImport() {
  auto chosen = host_.openFileDialog(pdfDialog());
  if (!chosen) return base::Unexpected(host_.boundary("import_pdf", chosen.error()));
  // The empty string means that no job was started, so callers must not wait for a completion
  // event.
  if (chosen->empty()) return std::string();
  return StartPDFImportAtPath(*chosen);
}

// Checks the path and claims the slot on the calling thread, so those errors are returned at once.
// Whatever happens later is told by "pdf:completed", which carries the returned ID.
base::Result<std::string> ImportsTopic::StartPDFImportAtPath(std::string_view path) {
  auto abs = validateInputPath(path, {".pdf"}, kMaxImportBytes, "PDF");
  if (!abs) return base::Unexpected(host_.boundary("import_pdf", abs.error()));
  // Derived from the application's background context, so cancelling that one also stops the
  // import, while the job's own cancel function stops this job alone.
  base::CancelableContext jobCtx = base::WithCancel(host_.background().contextOrBackground());
  const std::string jobID = base::NewUUID();
  // Claimed before the task is queued, so two concurrent starts cannot both run. The loser cancels
  // its unused context and reports invalid input.
  if (!jobs_->claim(jobID, jobCtx.cancel)) {
    jobCtx.cancel();
    return base::Unexpected(host_.boundary("import_pdf", errInvalidInput("a PDF import is already running")));
  }
  // The context handed to the task is ignored in favour of the job's own, the one CancelPDFImport
  // can cancel. ID and path are captured by value because this call returns before the job is
  // done.
  host_.goBackground(
      [this, ctx = jobCtx.ctx, jobID, file = *abs](const base::Context&) { runPDFImportJob(ctx, jobID, file); });
  return jobID;
}

// Every outcome is first gathered into failure: a parser error, an exception, a missing document
// or a late cancellation. The code after that only turns it into one completion event, and keeps a
// result only if there was no failure.
void ImportsTopic::runPDFImportJob(const base::Context& ctx, const std::string& jobID, const std::string& path) {
  throttledStageEmitter emitter([this](const std::string& payload) { host_.emitEvent("pdf:progress", payload); },
                                "completed", opts_.Now);
  auto progress = pdfProgressEmitterForJob(emitter, jobID);
  pdf::PDFImportResult r;
  std::optional<base::Error> failure;
  // A fault must not leave the slot taken for the rest of the run: it ends
  // the job as a failure like any other.
  try {
    r = pdf::ParsePDFWithContext(&ctx, path, progress);
    failure = r.Err;
  } catch (const std::exception& e) {
    failure = base::Errorf("PDF import panicked: %s", e.what());
  }
  if (!failure && !r.Document) failure = base::Error("no document");
  if (!failure) {
    // A cancellation that arrives as the parse succeeds still wins, so a cancelled job never
    // leaves a result behind.
    if (auto err = ctx.Err()) failure = *err;
  }

  PDFImportCompleted done{.JobID = jobID};
  if (failure) {
    // A cancellation is an expected end, so it sets only the flag and is not logged as an error.
    if (isCancellation(*failure)) {
      done.Cancelled = true;
    } else {
      host_.logger().Error("PDF import failed", {{"job_id", jobID}, {"error", failure->Message()}});
      // A password-protected file gets its own message, code and category, so the interface can
      // tell it apart. For other failures the detail goes to the log and the event carries a fixed
      // text.
      if (base::Is(*failure, pdf::ErrPasswordProtected)) {
        BoundaryErrorPayload p = classifyBoundaryError(*failure);
        done.Error = p.Message;
        done.ErrorCode = p.Code;
        done.ErrorCategory = p.Category;
      } else {
        done.Error = std::string(kPDFJobFailed);
      }
    }
  } else {
    // The fonts, the log lines and the report are all read before the document and report are
    // moved into the kept result.
    cacheImportedFonts(&*r.Document);
    host_.logger().Info(base::Sprintf("PDF imported: %d pages, %d images, %d warnings", r.Report.PagesImported,
                            r.Report.ImagesExtracted, static_cast<int64_t>(r.Report.Warnings.size())),
              {{"job_id", jobID}});
    for (const std::string& w : r.Report.Warnings) host_.logger().Warn("PDF import warning: " + w, {{"job_id", jobID}});
    settingsTopic_.rememberRecentFile(path, baseName(path), "pdf");
    auto kept = std::make_shared<ImportPDFResult>(ImportPDFResult{std::move(*r.Document), std::move(r.Report)});
    jobs_->keep(jobID, std::move(kept));
  }
  // The result is kept before the slot frees and before the event, so an
  // interface reacting to the event always finds it.
  jobs_->release(jobID);
  host_.emitEvent("pdf:completed", ToJSON(done));
}

// Moves the document and report out of the kept result and does not copy them, so a job's result
// is meant to be fetched once. Running, failed and cancelled jobs have kept nothing and give the
// error.
base::Result<ImportPDFResult> ImportsTopic::GetPDFImportResult(std::string_view jobID) {
  std::shared_ptr<ImportPDFResult> kept = jobs_->take(jobID);
  if (!kept) {
    return base::Unexpected(
        host_.boundary("get_pdf_import_result", errInvalidInput("no completed PDF import result is available")));
  }
  return std::move(*kept);
}

void ImportsTopic::DiscardPDFImportResult(std::string_view jobID) { jobs_->discard(jobID); }

// Success means that a matching job was told to stop, not that it has ended. The slot stays taken
// until runPDFImportJob releases it and emits "pdf:completed".
base::Status ImportsTopic::CancelPDFImport(std::string_view jobID) {
  if (!jobs_->cancel(jobID)) {
    return base::Unexpected(host_.boundary("cancel_pdf_import", errInvalidInput("no matching PDF import is running")));
  }
  return base::Ok();
}

// ---- system fonts -----------------------------------------------------------

std::vector<std::string> ImportsTopic::GetSystemFonts() const { return fontpkg::PortableSystemFamilies(); }

base::Result<std::vector<std::string>> ImportsTopic::RefreshSystemFonts() {
  // Needs the PDF service and fails if it cannot be had, unlike GetSystemFonts, which does not use
  // it.
  FV_ASSIGN_OR_RETURN(pdf::Service * service, pdf_.require());
  return service->RefreshSystemFonts();
}

// Keeps the "FolivantPDF-" font programs the importer named, for the run
// (internal/imported_fonts.h).
void ImportsTopic::cacheImportedFonts(const document::Document* doc) { fonts_.cache(doc); }

}  // namespace folivant::app
