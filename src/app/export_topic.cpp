// The export topic: the PDF export and the dialogs and signing tokens it is driven with
// (export_topic.h).
#include "app/export_topic.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/datamerge.h"
#include "app/internal/background_tasks.h"
#include "app/internal/export_jobs.h"
#include "app/internal/signing_tokens.h"
#include "app/job_events.h"
#include "app/open_path.h"
#include "app/paths.h"
#include "app/pdf_export.h"
#include "app/stage_emitter.h"
#include "app/templates_topic.h"
#include "base/bytes.h"
#include "base/files.h"
#include "base/fmt.h"
#include "base/json_value.h"
#include "base/utf8.h"
#include "exportjob/export_outcome.h"
#include "exportjob/render_options.h"
#include "pdf/service/generator.h"
#include "pdf/service/service.h"
#include "sequence/sequence.h"
#include "template/repository.h"

// The PDF export: one stored template merged with one record into one PDF
// that the user picks in the save dialog, synchronously (ExportPDF) or as
// the single background job (StartPDFExport / CancelPDFExport).
namespace folivant::app {

// The signing tokens and the export slot belong to this topic and start empty; the stores, the
// host and the other topic come from the caller.
ExportTopic::ExportTopic(Deps deps)
    : host_(deps.host),
      opts_(deps.options),
      templateStore_(deps.templates),
      pdf_(deps.pdf),
      sequences_(deps.sequences),
      templatesTopic_(deps.templatesTopic),
      signing_(std::make_unique<internal::SigningTokens>()),
      exportSlot_(std::make_unique<internal::PDFExportSlot>()) {}
// Defaulted here and not in the header because the unique_ptr members need the complete
// SigningTokens and PDFExportSlot types, which this file includes.
ExportTopic::~ExportTopic() = default;

namespace fs = std::filesystem;

// ---- free pieces ----------------------------------------------------------------

exportjob::RenderOptions renderOptionsFor(const ExportOptions& o) {
  exportjob::RenderOptions r;
  // Empty text means "normal"; other text is passed on as it came.
  r.Quality = o.Quality.empty() ? "normal" : o.Quality;
  r.EmbedFonts = o.EmbedFonts;
  r.Compress = o.CompressPdf;
  r.Optimize = o.OptimizePdf;
  std::string mode = o.ColorMode;
  // Lower-casing lets "CMYK" and "Cmyk" match below. The cast to unsigned char is needed because
  // std::tolower is undefined for negative values other than EOF.
  for (char& c : mode) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // With another mode, the empty one included, ColorMode and OutputIntent keep the defaults of
  // RenderOptions, and the intent options are not looked at.
  if (mode == "cmyk") {
    r.ColorMode = "cmyk";
    exportjob::OutputIntent intent = pdf::DefaultOutputIntent();
    std::string condition(base::TrimSpace(o.OutputIntentCondition));
    // One text fills the three describing fields; a blank one leaves those of the default intent.
    if (!condition.empty()) {
      intent.ConditionIdentifier = condition;
      intent.Condition = condition;
      intent.Info = condition;
    }
    // A profile chosen without naming its condition is still embedded.
    intent.ProfilePath = std::string(base::TrimSpace(o.OutputIntentProfile));
    r.OutputIntent = intent;
  }
  return r;
}

base::Status cleanupStalePDFExportStages(const fs::path& folder, std::chrono::system_clock::time_point now) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return base::Unexpected(base::PathError("open", folder, errno));
  // The names are gathered and the folder closed before anything is removed, so the listing is not
  // disturbed by the unlinks below.
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
  ::closedir(dir);
  // A file that cannot be inspected or removed does not stop the sweep; its failure is collected
  // and reported with the others at the end.
  std::vector<std::string> failures;
  for (const std::string& name : names) {
    bool staged = false;
    for (std::string_view pattern : pdf::kExportStagingPatterns) {
      // Only the part of the pattern before its '*' is compared, so a pattern "x-*.pdf" would
      // match each name starting with "x-", whatever its ending.
      if (name.starts_with(pattern.substr(0, pattern.find('*')))) {
        staged = true;
        break;
      }
    }
    if (!staged) continue;
    const fs::path path = folder / name;
    struct stat st{};
    // lstat: a link is never followed, so only the entry itself is judged.
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile (another export's own file)
      failures.push_back(base::Sprintf("inspect %s: %v", name, base::PathError("lstat", path, errno)));
      continue;
    }
    // Folders, links and other special entries stay, even under a staging name.
    if (!S_ISREG(st.st_mode)) continue;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                       std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    // A young file may belong to an export that is still running. A file exactly kStaleStagingAge
    // old is removed; one dated in the future has a negative age and stays.
    if (now - modified < kStaleStagingAge) continue;
    // ENOENT means that something else removed the file first, which is the wanted result.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      failures.push_back(base::Sprintf("remove %s: %v", name, base::PathError("remove", path, errno)));
    }
  }
  if (failures.empty()) return base::Ok();
  std::string text;
  // Joins the failures one per line, with no line break before the first.
  for (std::size_t i = 0; i < failures.size(); ++i) text += (i ? "\n" : "") + failures[i];
  return base::Unexpected(base::Error(text));
}

base::Status promoteExportFile(const fs::path& staging, const fs::path& target) {
  // rename replaces an existing target in one step, so a reader sees the old file or the finished
  // one. It works only within one file system, which holds because writePDFExportFile stages in
  // the target's own folder.
  if (::rename(staging.c_str(), target.c_str()) == 0) return base::Ok();
  // errno is taken at once, before another call can change it. The staging path goes into the text
  // and is also passed by itself, so that a caller can tell where the PDF was left.
  base::Error cause = base::PathError("rename", staging, errno);
  return base::Unexpected(errExportDestinationUnavailable(
      target.filename().string(),
      base::Errorf("promote completed PDF: %w; the finished PDF is kept at %s", cause, staging.string()),
      staging.string()));
}

// ---- numbering ----------------------------------------------------------------------

base::Result<base::Record> ExportTopic::withSequenceNumber(const base::Record& record, std::string_view context,
                                                       const ExportOptions& options) {
  std::string id(base::TrimSpace(options.SequenceID));
  // Without a sequence the record goes through unchanged and the sequence store is not asked for,
  // so plain exports work where it is unavailable.
  if (id.empty()) return record;
  FV_ASSIGN_OR_RETURN(sequence::Store * store, sequences_.require());
  // The number is drawn for the sequence id together with the context, which preparePDFExport
  // fills with the template's name.
  auto number = store->Next(id, context);
  if (!number) {
    return base::Unexpected(host_.boundary("allocate_document_number", base::Errorf("allocate document number: %w",
                                                                             number.error())));
  }
  return mergeSequenceData(record, sequenceData(*number));
}

// ---- preparation -------------------------------------------------------------------

base::Result<std::unique_ptr<PDFExportRequest>> ExportTopic::preparePDFExport(std::string_view templateID,
                                                                              const base::Record& data,
                                                                              const ExportOptions& options) {
  // Both services are checked before the dialog opens, so the user is not asked for a place for a
  // PDF that cannot be made.
  FV_TRY(templateStore_.require());
  FV_TRY(pdf_.require());
  auto req = std::make_unique<PDFExportRequest>();
  FV_ASSIGN_OR_RETURN(req->Template, templatesTopic_.loadTemplateForPDF(templateID));
  req->RenderOpts = renderOptionsFor(options);

  platform::shell::FileDialogOptions dialog;
  // A template named "Letter" proposes "Letter.pdf".
  dialog.DefaultFilename = req->Template.Name.empty() ? "document.pdf" : req->Template.Name + ".pdf";
  dialog.Filters = {{"PDF Files", "*.pdf"}};
  dialog.DefaultDirectory = options.ExportPath;
  FV_ASSIGN_OR_RETURN(std::string chosen, host_.saveFileDialog(std::move(dialog)));
  // An empty choice is a cancelled dialog: a successful result holding a null pointer. Callers
  // must test for it before using the request; ExportPDF and StartPDFExport turn it into an empty
  // string.
  if (chosen.empty()) return std::unique_ptr<PDFExportRequest>();

  FV_ASSIGN_OR_RETURN(req->SavePath, validatePDFOutputPath(chosen, "export"));
  // Numbering comes last among the steps that can fail, so a cancelled dialog or a refused path
  // uses up no document number.
  FV_ASSIGN_OR_RETURN(req->Data, withSequenceNumber(data, req->Template.Name, options));
  // The request holds its own copy of the options, as a background job runs on after the caller
  // has returned.
  req->ExportOpts = options;
  return req;
}

namespace {

// Opens the file on a task of its own when `open`; failures are logged.
void openExportedPDF(const TopicHost& host, const std::string& path, bool open) {
  if (!open) return;
  // The task captures the logger and the path by value and not the host reference, since it may
  // run after the caller's request is gone.
  host.goBackground([log = host.logger(), path](const base::Context&) {
    if (auto r = openFile(path); !r) log.Warn(base::Sprintf("Failed to open exported file: %v", r.error()));
  });
}

}  // namespace

// ---- the staged writer ---------------------------------------------------------------

namespace {

bool blank(std::string_view s) { return base::TrimSpace(s).empty(); }

}  // namespace

// Writes the PDF into a staging file beside the target and renames it only when it is complete, so
// a failed or cancelled run leaves an existing target untouched. Returns the generator's warnings.
// The stages reported are "rendering", "securing", "signing" for a signed export, and "saving", in
// that order.
base::Result<std::vector<std::string>> ExportTopic::writePDFExportFile(const base::Context& ctx, const PDFExportRequest* req,
                                         const std::function<void(std::string_view)>& stage) {
  auto report = [&](std::string_view name) {
    // ExportPDF passes an empty function, and calling one would throw.
    if (stage) stage(name);
  };
  if (req == nullptr) return base::Unexpected(errInvalidInput("export request is required"));
  if (auto err = ctx.Err()) return base::Unexpected(*err);
  const ExportOptions& o = req->ExportOpts;
  const bool signing = !blank(o.SigningCertificateToken);
  // The token is dropped along with the refusal, so a new attempt has to select the certificate
  // again.
  if (signing && (!blank(o.UserPassword) || !blank(o.OwnerPassword))) {
    signing_->discard(base::TrimSpace(o.SigningCertificateToken));
    return base::Unexpected(errInvalidInput("PDF signing cannot be combined with PDF encryption"));
  }
  FV_ASSIGN_OR_RETURN(pdf::Service * pdf, pdf_.require());

  report("rendering");
  const fs::path target(req->SavePath);
  const fs::path folder = target.parent_path();
  // Old leftovers are no reason to refuse a new export: a failed sweep is logged and the run goes
  // on.
  if (auto st = cleanupStalePDFExportStages(folder, opts_.WallNow()); !st) {
    host_.logger().Warn("Could not remove stale PDF export staging files",
              {{"directory", folder.string()}, applog::Err(st.error())});
  }

  // One run of the export's stages: drawing, the stages after it, then
  // encryption and signing, each writing only when it has work.
  bool secured = false;
  // Reports "securing" at most once, although encryption, signing and the code after the generator
  // all call it. The last call makes the stage appear for a PDF that is neither encrypted nor
  // signed.
  auto securing = [&] {
    if (!secured) report("securing");
    secured = true;
  };
  pdf::ExportRun run;
  run.Security = pdf::SecurityOptions{.UserPassword = o.UserPassword,
                                      .OwnerPassword = o.OwnerPassword,
                                      .AllowPrint = o.AllowPrint,
                                      .AllowCopy = o.AllowCopy,
                                      .AllowEdit = o.AllowEdit};
  if (signing) {
    // The certificate is read only when the generator asks for it, and the token is used up then.
    // Capturing o by reference holds because run and the request both outlive the generator call.
    run.Signature = [this, &o]() -> base::Result<pdf::SignatureOptions> {
      FV_ASSIGN_OR_RETURN(std::string pfx, consumePDFSigningCertificate(o.SigningCertificateToken));
      return pdf::SignatureOptions{.PFXData = std::move(pfx),
                                   .Password = o.SigningPassword,
                                   .TimestampURL = o.TimestampURL,
                                   .Name = o.SignatureName,
                                   .Location = o.SignatureLocation,
                                   .Reason = o.SignatureReason,
                                   .ContactInfo = o.SignatureContactInfo};
    };
  }
  run.Stages = [&](std::string_view name) {
    if (name == "encrypt") securing();
    if (name == "sign") {
      securing();
      report("signing");
    }
  };
  // Owns the temporary files of this run: those not passed to keep are cleaned up when it goes out
  // of scope, which covers the early returns below.
  base::StagingFiles staging(folder);
  FV_ASSIGN_OR_RETURN(exportjob::ExportOutcome outcome,
                      pdf->GeneratePDFStaged(ctx, staging, req->Template, &req->Data, req->RenderOpts, run));
  const fs::path finished = outcome.File;
  std::vector<std::string> warnings = outcome.AllWarnings();
  // Logged here as well as returned, because ExportPDF has no way to hand warnings to its caller.
  for (const std::string& w : warnings) {
    host_.logger().Warn("PDF export warning", {{"path", req->SavePath}, {"warning", w}});
  }
  // The last point at which a cancellation counts. Here the target is still untouched and the
  // staging files are dropped; once the rename has worked, the export is a success.
  if (auto err = ctx.Err()) return base::Unexpected(*err);
  securing();

  report("saving");
  if (auto st = promoteExportFile(finished, target); !st) {
    // The finished document is not thrown away: the error says where it is.
    staging.keep(finished);
    return base::Unexpected(st.error());
  }
  staging.keep(finished);  // renamed: its staging name is gone
  return warnings;
}

// ---- the operations -----------------------------------------------------------------

base::Result<std::string> ExportTopic::ExportPDF(std::string_view templateID, const base::Record& data,
                                         const ExportOptions& options) {
  // The whole export runs inside this call, with a background context and no stage reports;
  // StartPDFExport is the form that can be cancelled.
  auto req = preparePDFExport(templateID, data, options);
  if (!req) return base::Unexpected(host_.boundary("export_pdf", req.error()));
  // The user closed the dialog: an empty path and no error.
  if (!*req) return std::string();
  if (auto st = writePDFExportFile(base::Context::Background(), req->get(), {}); !st) {
    return base::Unexpected(host_.boundary("export_pdf", st.error()));
  }
  openExportedPDF(host_, (*req)->SavePath, options.OpenAfterExport);
  return (*req)->SavePath;
}

base::Result<std::string> ExportTopic::StartPDFExport(std::string_view templateID, const base::Record& data,
                                              const ExportOptions& options) {
  // The dialog runs here, before the slot is claimed, so an open dialog does not block another
  // export. The price is that a running job is noticed only after the user has picked a file.
  auto req = preparePDFExport(templateID, data, options);
  if (!req) return base::Unexpected(host_.boundary("export_pdf", req.error()));
  if (!*req) return std::string();

  // Derived from the background tasks' context, so ending that context ends the job too, while the
  // job's own cancel leaves other tasks alone.
  base::CancelableContext jobCtx = base::WithCancel(host_.background().contextOrBackground());
  const std::string jobID = base::NewUUID();
  if (!exportSlot_->claimPDFExport(jobID, jobCtx.cancel)) {
    // The job will not run, so its context is ended here and does not linger under its parent.
    jobCtx.cancel();
    return base::Unexpected(host_.boundary("start_pdf_export", errInvalidInput("a PDF export is already running")));
  }
  // A lambda holding the unique_ptr itself could not be copied. The shared holder keeps the task
  // copyable, and the task moves the request out when it runs.
  auto owned = std::make_shared<std::unique_ptr<PDFExportRequest>>(std::move(*req));
  // The context handed to the task is ignored in favour of the job's own, which is the one the
  // slot's cancel ends.
  host_.goBackground([this, ctx = jobCtx.ctx, jobID, owned](const base::Context&) {
    runPDFExportJob(ctx, jobID, std::move(*owned));
  });
  // Returned while the job is still to run; its outcome arrives in the "pdf-export:completed"
  // event with the same id.
  return jobID;
}

// Runs the job to its end and turns success, failure or cancellation into a single
// "pdf-export:completed" event. Progress goes out through the stage emitter while
// writePDFExportFile works.
void ExportTopic::runPDFExportJob(const base::Context& ctx, const std::string& jobID,
                              std::unique_ptr<PDFExportRequest> req) {
  throttledStageEmitter emitter([this](const std::string& payload) { host_.emitEvent("pdf-export:progress", payload); },
                                "completed", opts_.Now);
  auto progress = pdfExportStageEmitter(emitter, jobID);

  std::optional<base::Error> failure;
  std::vector<std::string> warnings;
  // An exception becomes an ordinary failure, so the slot is still released and the completed
  // event still sent. Without this the interface would wait for an end that does not come.
  try {
    if (auto st = writePDFExportFile(ctx, req.get(), progress); !st) {
      failure = st.error();
    } else {
      warnings = std::move(*st);
    }
  } catch (const std::exception& e) {
    failure = base::Errorf("PDF export panicked: %s", e.what());
  }
  // No check of the context after a success: writePDFExportFile succeeds
  // only once the file is in place, and a cancellation arriving after that
  // must not report a file that exists as cancelled.

  PDFExportCompleted done{.JobID = jobID};
  if (failure) {
    // A cancellation is what the user asked for: it is neither logged nor given error fields.
    if (base::Is(*failure, base::ErrCanceled)) {
      done.Cancelled = true;
    } else {
      // The destination error's own text is short: the log also says where
      // the finished file was left.
      if (const auto* d = base::As<ExportDestinationUnavailable>(*failure); d != nullptr && !d->keptAt.empty()) {
        host_.logger().Error("PDF export failed", {{"job_id", jobID}, applog::Err(*failure), {"kept_at", d->keptAt}});
      } else {
        host_.logger().Error("PDF export failed", {{"job_id", jobID}, applog::Err(*failure)});
      }
      // The interface gets the classified message, code, category and details, and not the raw
      // error chain that went to the log.
      BoundaryErrorPayload p = classifyBoundaryError(*failure);
      done.Error = p.Message;
      done.ErrorCode = p.Code;
      done.ErrorCategory = p.Category;
      for (const auto& [k, v] : p.Details) done.ErrorDetails[k] = v;
    }
  } else {
    done.Path = req->SavePath;
    done.Warnings = std::move(warnings);
    // Sent only on success; a failed or cancelled job ends with the completed event alone.
    progress("completed");
    openExportedPDF(host_, req->SavePath, req->ExportOpts.OpenAfterExport);
  }
  // Released before the event, so a listener that starts the next export on hearing it finds the
  // slot free.
  exportSlot_->releasePDFExport(jobID);
  host_.emitEvent("pdf-export:completed", ToJSON(done));
}

base::Status ExportTopic::CancelPDFExport(std::string_view jobID) {
  // Only asks the job to stop and returns at once. The job itself notices, releases the slot and
  // reports Cancelled; if the file was already in place it reports success. An id that is not the
  // running job's is refused.
  if (!exportSlot_->cancelPDFExport(jobID)) {
    return base::Unexpected(host_.boundary("cancel_pdf_export", errInvalidInput("no matching PDF export is running")));
  }
  return base::Ok();
}

}  // namespace folivant::app

// The bound file dialogs and the signing-certificate tokens. The native
// dialogs themselves (one at a time, one retry) are openFileDialog and
// saveFileDialog in app.cpp.
namespace folivant::app {

namespace {

using platform::shell::FileDialogOptions;
using platform::shell::FileFilter;

// An error whose text names the certificate's path gets the path replaced:
// where the certificate lives stays out of events and the log.
base::Error withoutPath(const base::Error& err, const std::string& path) {
  std::string text = err.Message();
  // The empty test also protects the loop below: an empty path is found at each position, and
  // replacing it would go on without end.
  if (path.empty() || text.find(path) == std::string::npos) return err;
  for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at)) {
    text.replace(at, path.size(), "<signing certificate>");
    // Moves past the inserted text. Otherwise a path such as "certificate" would be found inside
    // its own replacement again and again.
    at += std::string_view("<signing certificate>").size();
  }
  // The kind InvalidInput is kept so that the error is still classified the same way. Others
  // become a plain error without their cause, which might name the path itself.
  if (base::As<InvalidInput>(err) != nullptr) return errInvalidInput(text);
  return base::Error(text);
}

}  // namespace

base::Result<std::string> ExportTopic::OpenFileDialog(const std::vector<std::string>& extensions) {
  FileDialogOptions o;
  for (const std::string& ext : extensions) {
    std::string_view e = ext;
    // Extensions may come with or without the dot: ".png" and "png" both give the filter "png"
    // with the pattern "*.png".
    if (e.starts_with('.')) e.remove_prefix(1);
    std::string name(base::TrimSpace(e));
    o.Filters.push_back(FileFilter{name, "*." + name});
  }
  auto r = host_.openFileDialog(std::move(o));
  if (!r) return base::Unexpected(host_.boundary("open_file_dialog", r.error()));
  return r;
}

base::Result<std::string> ExportTopic::SaveFileDialog(std::string_view filename) {
  FileDialogOptions o;
  o.DefaultFilename = std::string(filename);
  auto r = host_.saveFileDialog(std::move(o));
  if (!r) return base::Unexpected(host_.boundary("save_file_dialog", r.error()));
  return r;
}

// Lets the user pick an image and returns its content as a data URL, so the interface needs no
// file access of its own. A closed dialog gives empty text.
base::Result<std::string> ExportTopic::OpenImageDialog() {
  auto fail = [this](const base::Error& e) { return base::Unexpected(host_.boundary("open_image_dialog", e)); };
  FileDialogOptions o;
  o.Title = "Select Image";
  o.Filters = {{"Image Files", "*.png;*.jpg;*.jpeg;*.gif;*.bmp;*.webp;*.svg"},
               {"PNG Files", "*.png"},
               {"JPEG Files", "*.jpg;*.jpeg"},
               {"All Files", "*.*"}};
  auto chosen = host_.openFileDialog(std::move(o));
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return std::string();
  pdf::DebugLog("OpenImageDialog: Selected file: %s", *chosen);
  initImageExtensions();
  // The path is checked before the file is read, and the checked form is the one used from here
  // on.
  auto abs = validateImageInputPath(*chosen);
  if (!abs) return fail(abs.error());
  // The limit bounds memory use, since the bytes, their Base64 form and the final string exist
  // side by side.
  auto data = base::ReadFileLimit(*abs, static_cast<uint64_t>(kMaxImageBytes));
  if (!data) return fail(base::Errorf("failed to read image: %w", data.error()));
  pdf::DebugLog("OpenImageDialog: File size: %d bytes", static_cast<int64_t>(data->size()));
  const std::string ext = pathExtension(*abs);
  // An extension not named here is labelled SVG, so a further image type accepted by
  // validateImageInputPath needs its own arm.
  std::string media = ext == ".jpg" || ext == ".jpeg" ? "image/jpeg"
                      : ext == ".png"                 ? "image/png"
                      : ext == ".gif"                 ? "image/gif"
                      : ext == ".bmp"                 ? "image/bmp"
                      : ext == ".webp"                ? "image/webp"
                                                      : "image/svg+xml";
  // Base64 turns each 3 bytes into 4 characters, so 300 bytes become 400.
  std::string encoded = base::Base64Encode(*data);
  pdf::DebugLog("OpenImageDialog: Base64 length: %d chars", static_cast<int64_t>(encoded.size()));
  return "data:" + media + ";base64," + encoded;
}

// The interface gets a token in place of the certificate's path. It sends the token back as
// SigningCertificateToken, and consumePDFSigningCertificate turns it into the file's bytes during
// the export.
base::Result<std::string> ExportTopic::SelectPDFSigningCertificate() {
  FileDialogOptions o;
  o.Title = "Select Signing Certificate";
  o.Filters = {{"PKCS#12 Certificates", "*.p12;*.pfx"}};
  auto chosen = host_.openFileDialog(std::move(o));
  if (!chosen) return base::Unexpected(host_.boundary("select_pdf_signing_certificate", chosen.error()));
  if (chosen->empty()) return std::string();
  auto abs = validateSigningCertificatePath(*chosen, "signing certificate");
  if (!abs) {
    // The error may quote the path as chosen or with its white space trimmed, so both forms are
    // replaced.
    return base::Unexpected(host_.boundary("select_pdf_signing_certificate",
                                     withoutPath(withoutPath(abs.error(), *chosen), std::string(base::TrimSpace(*chosen)))));
  }
  return signing_->issue(*abs);
}

// For a selection that will not be used. The token is trimmed as in consumePDFSigningCertificate,
// so both look up the same key.
void ExportTopic::DiscardPDFSigningCertificate(std::string_view token) {
  signing_->discard(base::TrimSpace(token));
}

// Exchanges a token for the certificate's bytes. The path is known only inside this method, and
// the errors from checking and reading the file pass through withoutPath before they leave it.
base::Result<std::string> ExportTopic::consumePDFSigningCertificate(std::string_view token) {
  std::string key(base::TrimSpace(token));
  if (key.empty()) return base::Unexpected(errInvalidInput("a signing certificate must be selected"));
  const std::string path = signing_->take(key);
  // An empty path from take means that the token stands for no certificate any more; the user has
  // to select it again.
  if (path.empty()) return base::Unexpected(errInvalidInput("the selected signing certificate is no longer available"));
  // Checked a second time because the file may have been moved or replaced between the selection
  // and the signing.
  if (auto abs = validateSigningCertificatePath(path, "signing certificate"); !abs) {
    return base::Unexpected(withoutPath(abs.error(), path));
  }
  auto data = pdf::ReadSigningCertificate(path);
  if (!data) return base::Unexpected(withoutPath(data.error(), path));
  return data;
}

}  // namespace folivant::app
