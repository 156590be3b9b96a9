/*
 * Holds the helpers that import stages share: progress calls handed on one at a time, JSON for
 * progress and reports, and the cleaning of ids. ReportJsonValue builds the report as a JSON value
 * and ReportToJSON prints it.
 */
#include "idml/import.h"

#include <algorithm>

#include "base/json_value.h"
#include "idml/report_json.h"

namespace folivant::idml {

void progressReporter::report(std::string_view stage, int64_t current, int64_t total) {
  if (!callback_) return;
  // The callback is set only at construction, so the test above needs no lock.
  std::lock_guard lock(mu_);
  callback_(ImportProgress{std::string(stage), current, total});
}

std::string ProgressToJSON(const ImportProgress& p) {
  base::Json o = base::Json::object();
  o["stage"] = p.Stage;
  o["current"] = p.Current;
  o["total"] = p.Total;
  return base::JsonCompact(o);
}

void appendUnique(std::vector<std::string>& list, std::string_view value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.emplace_back(value);
}

namespace {

base::Json listOrNull(const std::vector<std::string>& list) {
  if (list.empty()) return nullptr;
  base::Json a = base::Json::array();
  for (const std::string& s : list) a.push_back(s);
  return a;
}

}  // namespace

base::Json ReportJsonValue(const ImportReport& r) {
  base::Json o = base::Json::object();
  o["PagesImported"] = r.PagesImported;
  o["ObjectsCreated"] = r.ObjectsCreated;
  o["StoriesCreated"] = r.StoriesCreated;
  o["StylesImported"] = r.StylesImported;
  o["Warnings"] = listOrNull(r.Warnings);
  o["Flattened"] = listOrNull(r.Flattened);
  o["ExternalLinks"] = listOrNull(r.ExternalLinks);
  o["UnresolvedLinks"] = listOrNull(r.UnresolvedLinks);
  return o;
}

std::string ReportToJSON(const ImportReport& report) { return base::JsonCompact(ReportJsonValue(report)); }

std::string sanitizeID(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  // Removal comes before the slash replacement, which would turn "$ID/" into "$ID_" and hide it.
  // Joined text is not scanned again: "$I$ID/D/x" leaves "$ID/x", which ends as "$ID_x".
  for (std::size_t i = 0; i < id.size();) {
    if (id.substr(i, 4) == "$ID/") {
      i += 4;
      continue;
    }
    out += id[i++];
  }
  std::string result;
  result.reserve(out.size());
  for (char c : out) {
    if (c == '/' || c == ' ') {
      result += '_';
    } else if (c != '[' && c != ']') {
      result += c;
    }
  }
  return result;
}

}  // namespace folivant::idml
