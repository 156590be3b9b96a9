// The progress adapters and the event payloads of the background PDF jobs
// and the synchronous imports.
//
// Every importer reports (stage, current, total); the adapters wrap those
// into the record the interface expects and pass them through a throttled
// emitter, so page-by-page progress cannot flood the interface while a
// new stage and "completed" always get through.
//
//   throttledStageEmitter em(sink, "completed");
//   auto cb = pdfProgressEmitterForJob(em, jobID);   // "pdf:progress"
//   pdf::ParsePDFWithContext(&ctx, path, cb);
//
// Thread safety: the callbacks may run on any thread (the emitter locks);
// they hold a reference to the emitter, which must outlive them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>
#include <string_view>

#include "app/stage_emitter.h"
#include "idml/import.h"
#include "pdf/service/service.h"
#include "template/repository.h"

namespace folivant::app {

// "pdf-export:progress": current is 1 only for "completed"; total is 1.
struct PDFExportProgress {
  std::string JobID;
  std::string Stage;
  int64_t Current = 0;
  int64_t Total = 1;
};

// "pdf-export:completed": exactly one of a path, an error (the boundary's
// classification, never the cause's own text) or cancelled; with the path,
// the export's warnings; empty fields and a false "cancelled" are left out.
struct PDFExportCompleted {
  std::string JobID;
  std::string Path;
  std::vector<std::string> Warnings;
  std::string Error;
  std::string ErrorCode;
  std::string ErrorCategory;
  std::map<std::string, std::string> ErrorDetails;
  bool Cancelled = false;
};

// "pdf:progress" of the background import.
struct PDFImportProgress {
  std::string JobID;
  std::string Stage;
  int64_t Current = 0;
  int64_t Total = 0;
};

// "pdf:completed": the error is the fixed failure text, but for a file
// that needs a password, which says so and carries its code and category
// as the export's event does: the user can act on that one.
struct PDFImportCompleted {
  std::string JobID;
  std::string Error;
  std::string ErrorCode;
  std::string ErrorCategory;
  bool Cancelled = false;
};

[[nodiscard]] std::string ToJSON(const PDFExportProgress& p);
[[nodiscard]] std::string ToJSON(const PDFExportCompleted& c);
[[nodiscard]] std::string ToJSON(const PDFImportProgress& p);
[[nodiscard]] std::string ToJSON(const PDFImportCompleted& c);

// The synchronous imports' adapters: the importer's own record
// {"stage","current","total"} under its stage.
[[nodiscard]] tmpl::progressFn templateProgressEmitter(throttledStageEmitter& emitter);
[[nodiscard]] idml::ProgressFunc idmlProgressEmitter(throttledStageEmitter& emitter);
[[nodiscard]] pdf::ImportProgressFunc pdfProgressEmitter(throttledStageEmitter& emitter);

// The background import's adapter: a PDFImportProgress carrying the job id.
[[nodiscard]] pdf::ImportProgressFunc pdfProgressEmitterForJob(throttledStageEmitter& emitter, std::string jobID);

// The export job's stage callback: PDFExportProgress for the stage.
[[nodiscard]] std::function<void(std::string_view)> pdfExportStageEmitter(throttledStageEmitter& emitter,
                                                                         std::string jobID);

}  // namespace folivant::app
