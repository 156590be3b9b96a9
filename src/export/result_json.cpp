// The JSON forms of a batch's result and progress reports.
#include "base/json_value.h"
#include "export/batch.h"

namespace folivant::batchexport {

base::Json ResultToJson(const Result& r) {
  base::Json j = base::Json::object();
  if (r.Files.empty()) {
    j["files"] = nullptr;
  } else {
    j["files"] = r.Files;
  }
  base::SetIfNotEmpty(j, "mergedFile", r.MergedFile);
  j["succeeded"] = r.Succeeded;
  j["failed"] = r.Failed;
  if (!r.Errors.empty()) j["errors"] = r.Errors;
  if (!r.Warnings.empty()) j["warnings"] = r.Warnings;
  j["cancelled"] = r.Cancelled;
  base::SetIfNotEmpty(j, "error", r.Error);
  return j;
}

std::string ResultJSON(const Result& r) { return base::JsonCompact(ResultToJson(r)); }

std::string ProgressJSON(const Progress& p) {
  base::Json j = base::Json::object();
  j["current"] = p.current;
  j["total"] = p.total;
  j["file"] = p.file;
  return base::JsonCompact(j);
}

}  // namespace folivant::batchexport
