/*
 * Turns job and import progress into compact JSON and feeds it to a throttled emitter. The
 * adapters return callbacks that build a record for each report and pass it to Emit with the stage
 * beside it, so the emitter can judge by stage without reading the JSON. The job's adapters add
 * its id to the record, the others leave it out.
 */
#include "app/job_events.h"

#include "base/json_value.h"

namespace folivant::app {

namespace {

std::string stageRecord(std::string_view stage, int64_t current, int64_t total) {
  // Keys appear in the text in the order they are assigned here.
  base::Json j = base::Json::object();
  j["stage"] = std::string(stage);
  j["current"] = current;
  j["total"] = total;
  return base::JsonCompact(j);
}

// Export and import report their progress in the same shape.
template <class Progress>
std::string progressJSON(const Progress& p) {
  // Fields are read by name, so a type without JobID, Stage, Current or Total does not compile.
  base::Json j = base::Json::object();
  j["job_id"] = p.JobID;
  j["stage"] = p.Stage;
  j["current"] = p.Current;
  j["total"] = p.Total;
  return base::JsonCompact(j);
}

}  // namespace

std::string ToJSON(const PDFExportProgress& p) { return progressJSON(p); }

std::string ToJSON(const PDFExportCompleted& c) {
  base::Json j = base::Json::object();
  j["job_id"] = c.JobID;
  base::SetIfNotEmpty(j, "path", c.Path);
  if (!c.Warnings.empty()) j["warnings"] = c.Warnings;
  base::SetIfNotEmpty(j, "error", c.Error);
  base::SetIfNotEmpty(j, "error_code", c.ErrorCode);
  base::SetIfNotEmpty(j, "error_category", c.ErrorCategory);
  // With no details the key is missing altogether, not an empty object; otherwise the map yields
  // them sorted by name.
  if (!c.ErrorDetails.empty()) {
    base::Json d = base::Json::object();
    for (const auto& [k, v] : c.ErrorDetails) d[k] = v;
    j["error_details"] = std::move(d);
  }
  if (c.Cancelled) j["cancelled"] = true;
  return base::JsonCompact(j);
}

std::string ToJSON(const PDFImportProgress& p) { return progressJSON(p); }

std::string ToJSON(const PDFImportCompleted& c) {
  base::Json j = base::Json::object();
  j["job_id"] = c.JobID;
  base::SetIfNotEmpty(j, "error", c.Error);
  base::SetIfNotEmpty(j, "error_code", c.ErrorCode);
  base::SetIfNotEmpty(j, "error_category", c.ErrorCategory);
  if (c.Cancelled) j["cancelled"] = true;
  return base::JsonCompact(j);
}

tmpl::progressFn templateProgressEmitter(throttledStageEmitter& emitter) {
  // The record is built before Emit decides, so a report that is held back still costs its JSON.
  return [&emitter](const tmpl::ImportProgress& p) {
    emitter.Emit(p.Stage, stageRecord(p.Stage, p.Current, p.Total));
  };
}

idml::ProgressFunc idmlProgressEmitter(throttledStageEmitter& emitter) {
  return [&emitter](const idml::ImportProgress& p) {
    emitter.Emit(p.Stage, stageRecord(p.Stage, p.Current, p.Total));
  };
}

pdf::ImportProgressFunc pdfProgressEmitter(throttledStageEmitter& emitter) {
  return [&emitter](const pdf::ImportProgress& p) {
    emitter.Emit(p.Stage, stageRecord(p.Stage, p.Current, p.Total));
  };
}

pdf::ImportProgressFunc pdfProgressEmitterForJob(throttledStageEmitter& emitter, std::string jobID) {
  // The id is moved into the callback, which outlives this call; only the emitter is held by
  // reference.
  return [&emitter, id = std::move(jobID)](const pdf::ImportProgress& p) {
    emitter.Emit(p.Stage, ToJSON(PDFImportProgress{id, p.Stage, p.Current, p.Total}));
  };
}

std::function<void(std::string_view)> pdfExportStageEmitter(throttledStageEmitter& emitter, std::string jobID) {
  return [&emitter, id = std::move(jobID)](std::string_view stage) {
    // So "rendering" reads 0 of 1 and "completed" 1 of 1.
    const int64_t current = stage == "completed" ? 1 : 0;
    emitter.Emit(stage, ToJSON(PDFExportProgress{id, std::string(stage), current, 1}));
  };
}

}  // namespace folivant::app
