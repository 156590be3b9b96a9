// fvdev diagnostics: write a diagnostics bundle.
//
//   fvdev diagnostics write OUT [SNAPSHOT.json|-]
// SNAPSHOT.json holds the record's fields, each optional:
//   {"build":{"version","buildNumber","buildDate","gitCommit"},
//    "settings":{...settings document...},
//    "stats":{"gpu":{"enabled","reason","profile_recovered"},"services":{"pdf":true,...}},
//    "recent_errors":[{"time","level","message","operation","attributes":{...}}],
//    "created_at":"2026-03-01T09:30:16Z"}
// Absent fields are empty (settings: the defaults); an absent or zero
// created_at becomes now. Prints the path written.
#include <iostream>

#include "base/files.h"
#include "base/json_value.h"
#include "base/rfc3339.h"
#include "diagnostics/bundle.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "template/timestamp.h"

namespace folivant {
namespace {

// Builds a diagnostics snapshot from an optional JSON document and writes it as a bundle to the
// given path. The small helpers read fields leniently: a missing field or one of the wrong type
// counts as an empty string, false or an empty object. readSnapshot uses them to fill the snapshot
// part by part, but settings that cannot be merged and a malformed creation time are errors. The
// path is printed only after the bundle has been written.
std::string text(const base::Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts; 1 or "true" gives false.
bool flag(const base::Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

// Returns a reference into obj, or to one shared empty object that lives until the program ends.
// Lookups can therefore be chained without null checks, but obj must outlive the result.
const base::Json& member(const base::Json& obj, const char* key) {
  static const base::Json empty = base::Json::object();
  auto it = obj.find(key);
  return it != obj.end() && it->is_object() ? *it : empty;
}

base::Result<diagnostics::Snapshot> readSnapshot(const base::Json& doc) {
  diagnostics::Snapshot s;
  const base::Json& build = member(doc, "build");
  s.Build = {text(build, "version"), text(build, "buildNumber"), text(build, "buildDate"),
             text(build, "gitCommit")};
  if (auto it = doc.find("settings"); it != doc.end()) {
    // Merged into the settings the new snapshot already holds, so keys left out of the document
    // keep their defaults.
    FV_TRY(storage::MergeSettingsJSON(base::JsonCompact(*it), &s.Settings));
  }
  const base::Json& stats = member(doc, "stats");
  const base::Json& gpu = member(stats, "gpu");
  s.Stats.Gpu = {flag(gpu, "enabled"), text(gpu, "reason"), flag(gpu, "profile_recovered")};
  for (const auto& [name, up] : member(stats, "services").items()) {
    s.Stats.Services[name] = up.is_boolean() && up.get<bool>();
  }
  if (auto it = doc.find("recent_errors"); it != doc.end() && it->is_array()) {
    for (const base::Json& r : *it) {
      applog::DiagnosticRecord rec;
      // An unreadable time leaves the record's default in place and does not drop the record,
      // unlike created_at below.
      if (auto t = base::ParseRFC3339(text(r, "time")); t) rec.Time = *t;
      rec.Level = text(r, "level");
      rec.Message = text(r, "message");
      rec.Operation = text(r, "operation");
      for (const auto& [k, v] : member(r, "attributes").items()) {
        // Strings are stored without JSON quotes and other values as compact JSON, so "a" becomes
        // a and [1, 2] becomes [1,2].
        rec.Attrs[k] = v.is_string() ? v.get<std::string>() : base::JsonCompact(v);
      }
      s.RecentErrors.push_back(std::move(rec));
    }
  }
  if (std::string created = text(doc, "created_at"); !created.empty()) {
    FV_ASSIGN_OR_RETURN(tmpl::Timestamp ts, tmpl::ParseTimestamp(created));
    if (!ts.IsZero()) s.CreatedAt = ts.ToTimePoint();
  }
  return s;
}

}  // namespace

FVDEV_OPERATION(diagnostics, write, "OUT [SNAPSHOT.json|-]: write the diagnostics bundle to OUT") {
  if (args.empty() || args.size() > 2) return base::Unexpected(fvdev::UsageError());
  // With OUT alone this empty object is what readSnapshot sees, giving a snapshot of defaults.
  base::Json doc = base::Json::object();
  if (args.size() == 2) {
    FV_ASSIGN_OR_RETURN(std::string data, fvdev::ReadInput(args[1], in, 64 << 20));
    // ReadInput has already enforced the 64 MiB limit, so the parser is given the data's own size.
    FV_ASSIGN_OR_RETURN(doc, base::ParseJson(data, data.size()));
    if (!doc.is_object()) return base::Error("snapshot: expected a JSON object");
  }
  FV_ASSIGN_OR_RETURN(diagnostics::Snapshot snapshot, readSnapshot(doc));
  FV_TRY(diagnostics::Write(args[0], snapshot));
  out << args[0] << "\n";
  return base::Ok();
}

}  // namespace folivant
