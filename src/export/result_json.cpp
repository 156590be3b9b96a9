// The JSON forms of a batch's result and progress reports.
#include <sstream>

#include "base/json_value.h"
#include "export/batch.h"

namespace folivant::batchexport {

namespace {

// Every member of a result but its files, in their order after "files".
void addMembersAfterFiles(base::Json& j, const Result& r) {
  base::SetIfNotEmpty(j, "mergedFile", r.MergedFile);
  if (!r.Replaced.empty()) j["replaced"] = r.Replaced;
  j["succeeded"] = r.Succeeded;
  j["failed"] = r.Failed;
  if (!r.Errors.empty()) j["errors"] = r.Errors;
  if (!r.Warnings.empty()) j["warnings"] = r.Warnings;
  if (r.TextsCut > 0) j["textsCut"] = r.TextsCut;
  if (r.LinesLeftOut > 0) j["linesLeftOut"] = r.LinesLeftOut;
  j["cancelled"] = r.Cancelled;
  base::SetIfNotEmpty(j, "interrupted", r.Interrupted);
  base::SetIfNotEmpty(j, "error", r.Error);
}

}  // namespace

base::Json ResultToJson(const Result& r) {
  base::Json j = base::Json::object();
  if (r.Files.empty()) {
    j["files"] = nullptr;
  } else {
    j["files"] = r.Files;
  }
  addMembersAfterFiles(j, r);
  return j;
}

void WriteResultJSON(std::ostream& out, const Result& r) {
  // The files, the first member, written one by one in front; the others
  // as ResultToJson orders them.
  base::Json j = base::Json::object();
  addMembersAfterFiles(j, r);
  out << "{\"files\":";
  if (r.Files.empty()) {
    out << "null";
  } else {
    out << '[';
    for (std::size_t i = 0; i < r.Files.size(); ++i) {
      if (i > 0) out << ',';
      out << base::JsonCompact(base::Json(r.Files[i]));
    }
    out << ']';
  }
  const std::string tail = base::JsonCompact(j);  // "{...}", never empty: "succeeded" is always there
  out << ',' << std::string_view(tail).substr(1);
}

std::string ResultJSON(const Result& r) {
  std::ostringstream out;
  WriteResultJSON(out, r);
  return std::move(out).str();
}

std::string ProgressJSON(const Progress& p) {
  base::Json j = base::Json::object();
  j["current"] = p.current;
  j["total"] = p.total;
  j["file"] = p.file;
  return base::JsonCompact(j);
}

}  // namespace folivant::batchexport
