// fvdev log: the structured logger from a shell.
//
// RECORDS.json is a list of {"level":int,"msg":text,"group":text (optional),
// "attrs":[{"key":text,"value":JSON value}]}; a value {"error":"text"} stands
// for an error value.
#include <iostream>

#include "applog/applog.h"
#include "base/files.h"
#include "base/json_value.h"
#include "fvdev.h"

namespace folivant {
namespace {

// Feeds records from a JSON file to a logger and shows what comes out. logRecords logs them in
// file order; attrValueOf gives text, booleans, numbers and errors their own attribute type and
// leaves the rest to dynamicOf, which rebuilds lists and objects recursively. The emit operation
// sends the lines to the output, while ring discards them and prints the remembered errors. The
// timing operation uses no file and redirects the shared logger instead.
base::Value dynamicOf(const base::Json& j) {
  if (j.is_string()) return base::Value(j.get<std::string>());
  if (j.is_boolean()) return base::Value(j.get<bool>());
  if (j.is_number()) return base::Value(j.get<double>());
  if (j.is_array()) {
    base::ValueList list;
    for (const auto& item : j) list.push_back(dynamicOf(item));
    return base::Value(std::move(list));
  }
  if (j.is_object()) {
    base::ValueMap map;
    for (const auto& [k, item] : j.items()) map.emplace(k, dynamicOf(item));
    return base::Value(std::move(map));
  }
  // JSON null matches none of the tests above and ends here as a default-constructed value.
  return base::Value();
}

applog::AttrValue attrValueOf(const base::Json& j) {
  if (j.is_string()) return applog::AttrValue(j.get<std::string>());
  if (j.is_boolean()) return applog::AttrValue(j.get<bool>());
  if (j.is_number()) return applog::AttrValue(j.get<double>());  // JSON numbers are float64
  // Only an object with this single text member counts as an error: {"error":"x"} becomes an error
  // value, but {"error":"x","code":1} and {"error":5} stay ordinary maps.
  if (j.is_object() && j.size() == 1 && j.contains("error") && j["error"].is_string()) {
    return applog::AttrValue(base::Error(j["error"].get<std::string>()));
  }
  return applog::AttrValue::Any(dynamicOf(j));
}

base::Status logRecords(const std::string& file, const applog::Logger& logger) {
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFileLimit(file, 64 << 20));
  FV_ASSIGN_OR_RETURN(base::Json records, base::ParseJson(text, 64 << 20));
  if (!records.is_array()) return base::Unexpected(base::Error("records: expected a JSON list"));
  for (const base::Json& r : records) {
    // Records are checked one at a time, so those ahead of a malformed one have already been
    // logged when the error is returned.
    if (!r.is_object()) return base::Unexpected(base::Error("records: expected objects"));
    // A fresh copy for each record keeps its group from carrying over to the next one.
    applog::Logger l = logger;
    if (r.contains("group") && r["group"].is_string()) l = l.WithGroup(r["group"].get<std::string>());
    applog::Attrs attrs;
    if (r.contains("attrs") && r["attrs"].is_array()) {
      for (const base::Json& a : r["attrs"]) {
        if (!a.is_object() || !a.contains("key") || !a["key"].is_string()) {
          return base::Unexpected(base::Error("records: an attribute needs a text \"key\""));
        }
        attrs.push_back(applog::Attr{a["key"].get<std::string>(),
                                     attrValueOf(a.contains("value") ? a["value"] : base::Json())});
      }
    }
    // A missing or non-numeric level counts as 0, and a missing or non-text message below as
    // empty; neither is an error.
    int level = r.contains("level") && r["level"].is_number() ? r["level"].get<int>() : 0;
    std::string msg = r.contains("msg") && r["msg"].is_string() ? r["msg"].get<std::string>() : "";
    l.Log(level, msg, std::move(attrs));
  }
  return base::Ok();
}

}  // namespace

FVDEV_OPERATION(log, emit, "RECORDS.json: the JSON lines a logger writes for the records") {
  if (args.size() != 1) return fvdev::UsageError();
  applog::Logger logger = applog::New(out, applog::DebugEnabled(), 100);
  return logRecords(args[0], logger);
}

FVDEV_OPERATION(log, ring, "RECORDS.json: the remembered error records after logging the records") {
  if (args.size() != 1) return fvdev::UsageError();
  applog::Logger logger = applog::New(applog::DiscardWriter(), applog::DebugEnabled(), 100);
  // The remembered errors are read only after this call, since logging the records is what fills
  // them.
  FV_TRY(logRecords(args[0], logger));
  out << applog::DiagnosticRecordsJson(applog::RecentErrors()) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(log, timing, "NAME: start and end one debug timing; lines on standard output") {
  if (args.size() != 1) return fvdev::UsageError();
  applog::Configure(out);
  applog::DebugDone done = applog::StartDebug(args[0]);
  done();
  // Points the logger away from this operation's stream, so that later lines do not go to it after
  // the operation has returned.
  applog::Configure(applog::FdWriter(2));
  return base::Ok();
}

}  // namespace folivant
