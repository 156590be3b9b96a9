// fvdev datasource: open, preview and map data sources from a shell.
#include <iostream>

#include "base/files.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "base/value_json.h"
#include "datasource/cell_values.h"
#include "datasource/database.h"
#include "datasource/datasource.h"
#include "datasource/mapping.h"
#include "fvdev.h"
#include "template/template_json.h"

namespace folivant {
namespace {

// Runs data source work from the shell: opening, streaming, previewing and testing a source, and
// mapping its columns to template fields. Operations with options go through parseOptions, load
// the configuration with readConfig, and run the call under a context from contextFor that carries
// the optional timeout. Results go to the output as JSON, while stream warnings go to standard
// error. The limit here, 64 MiB, applies to the configuration, template, mapping and record files
// read by this code.
constexpr uint64_t kInputLimit = 64 << 20;

// A Go-style duration: a number and a unit (ns, us, ms, s, m, h), e.g. "1s", "1.5s", "250ms".
base::Result<std::chrono::nanoseconds> parseDuration(const std::string& text) {
  // Scales are in nanoseconds. For "1.5s" the suffix "s" leaves "1.5", giving 1.5 × 1e9 =
  // 1500000000 ns. The two-letter units stand before "s" and "m", so "250ms" is matched as
  // milliseconds first.
  static const std::pair<const char*, double> kUnits[] = {
      {"ns", 1}, {"us", 1e3}, {"ms", 1e6}, {"s", 1e9}, {"m", 60e9}, {"h", 3600e9}};
  for (const auto& [unit, scale] : kUnits) {
    std::string_view u(unit);
    // The strict size test needs at least one character before the unit, so a bare "s" is refused.
    if (text.size() > u.size() && text.ends_with(u)) {
      std::string num = text.substr(0, text.size() - u.size());
      // A shorter unit can also match the tail of a longer one. "-5ms" is refused under "ms" for
      // its sign, and then "s" leaves "-5m", which is skipped here, so the text ends as an invalid
      // duration.
      if (num.ends_with("m") || num.ends_with("u") || num.ends_with("n")) continue;
      auto v = base::ParseFloat(num);
      if (v && *v >= 0) return std::chrono::nanoseconds(static_cast<int64_t>(*v * scale));
    }
  }
  return base::Errorf("invalid duration %q", text);
}

// The result of parseOptions, shared by several operations. Each operation reads just the options
// it needs, so one given to an operation that does not use it is accepted without effect.
struct Options {
  // Unset means no deadline; contextFor then makes a context that ends only by cancelling.
  std::optional<std::chrono::nanoseconds> timeout;
  int64_t times = 1;
  // Passed as it stands to the preview; no range is checked here.
  int64_t sample = 20;
  std::vector<std::string> rest;
};

// Options may stand before or after the other arguments, and a repeated option keeps its last
// value. Everything else lands in rest in its original order, including unknown options, which
// callers then catch by checking the size of rest.
base::Result<Options> parseOptions(const fvdev::Args& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option in last place has no value and falls through to rest. "CONFIG.json --times"
    // therefore leaves two entries there, and the caller answers with the usage error.
    if ((a == "--timeout" || a == "--times" || a == "--sample") && i + 1 < args.size()) {
      // Advancing i consumes the value, so it is not also taken as a positional argument.
      const std::string& v = args[++i];
      if (a == "--timeout") {
        FV_ASSIGN_OR_RETURN(o.timeout, parseDuration(v));
      } else {
        auto n = base::ParseInt(v);
        if (!n) return base::Errorf("invalid number %q", v);
        (a == "--times" ? o.times : o.sample) = *n;
      }
    } else {
      o.rest.push_back(a);
    }
  }
  return o;
}

base::Result<datasource::SourceConfig> readConfig(const std::string& path) {
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFileLimit(path, kInputLimit));
  return datasource::ParseSourceConfig(text);
}

// Both branches return a context paired with its cancel function, so callers can call cancel the
// same way with or without a timeout. The timeout counts from this call, so it is made just before
// the work it limits.
base::CancelableContext contextFor(const Options& o) {
  if (o.timeout) return base::WithTimeout(base::Context::Background(), *o.timeout);
  return base::WithCancel(base::Context::Background());
}

base::Result<tmpl::Template> readTemplate(const std::string& path) {
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFileLimit(path, kInputLimit));
  return tmpl::ParseTemplateJSON(text);
}

}  // namespace

FVDEV_OPERATION(datasource, open,
                "[--timeout DUR] [--times N] CONFIG.json: {\"columns\":[...],\"rows\":[...]} "
                "(N opens in one process)") {
  FV_ASSIGN_OR_RETURN(Options o, parseOptions(args));
  // At least one open is required, because src stays null until the loop has run and is
  // dereferenced when printing.
  if (o.rest.size() != 1 || o.times < 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(datasource::SourceConfig config, readConfig(o.rest[0]));
  datasource::DataSourcePtr src;
  for (int64_t i = 0; i < o.times; ++i) {
    // A new context for each round gives every open the full timeout instead of a share of one.
    // Only the source from the last round is printed; a failing round ends the operation at once.
    auto cc = contextFor(o);
    FV_ASSIGN_OR_RETURN(src, datasource::OpenContext(cc.ctx, config));
    cc.cancel();
  }
  out << datasource::SourceJSON(*src) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(datasource, stream,
                "[--timeout DUR] CONFIG.json: the records as a batch reads them, one JSON object a line, "
                "written as each is read; a reading error after some records ends the list and fails") {
  FV_ASSIGN_OR_RETURN(Options o, parseOptions(args));
  if (o.rest.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(datasource::SourceConfig config, readConfig(o.rest[0]));
  auto cc = contextFor(o);
  FV_ASSIGN_OR_RETURN(std::unique_ptr<datasource::RecordStream> stream, datasource::OpenStream(cc.ctx, config));
  base::Record r;
  for (;;) {
    FV_ASSIGN_OR_RETURN(bool more, stream->Next(r));
    if (!more) break;
    // std::endl flushes after each record, so a reader at the other end of a pipe sees it at once,
    // and records already read stay visible if a later one fails.
    out << base::JsonCompact(base::JsonFromValue(base::Value(r))) << std::endl;
  }
  // Read after the last record and sent to standard error, which keeps the output to one JSON
  // object a line.
  for (const std::string& w : stream->Warnings()) std::cerr << "warning: " << w << "\n";
  cc.cancel();
  return base::Ok();
}

FVDEV_OPERATION(datasource, summarize, "[--sample N] [--timeout DUR] CONFIG.json: the preview (Info)") {
  FV_ASSIGN_OR_RETURN(Options o, parseOptions(args));
  if (o.rest.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(datasource::SourceConfig config, readConfig(o.rest[0]));
  auto cc = contextFor(o);
  FV_ASSIGN_OR_RETURN(datasource::Info info, datasource::SummarizeContext(cc.ctx, o.sample, config));
  cc.cancel();
  out << datasource::InfoJSON(info) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(datasource, sheets, "FILE.xlsx: the sheet names in workbook order") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::vector<std::string> names, datasource::SheetNames(args[0]));
  out << base::JsonCompact(base::Json(names)) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(datasource, test, "[--timeout DUR] CONFIG.json: {\"ok\":true} when the database answers") {
  FV_ASSIGN_OR_RETURN(Options o, parseOptions(args));
  if (o.rest.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(datasource::SourceConfig config, readConfig(o.rest[0]));
  auto cc = contextFor(o);
  // The status is kept in a variable so that the context is cancelled on failure too, before
  // FV_TRY returns the error.
  auto st = datasource::TestConnectionContext(cc.ctx, config);
  cc.cancel();
  FV_TRY(st);
  out << "{\"ok\":true}\n";
  return base::Ok();
}

FVDEV_OPERATION(datasource, config, "CONFIG.json: the configuration written back as JSON") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(datasource::SourceConfig config, readConfig(args[0]));
  out << datasource::SourceConfigJSON(config) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(datasource, parse_number, "TEXT: {\"ok\":bool,\"value\":n}") {
  if (args.size() != 1) return fvdev::UsageError();
  auto n = datasource::parseNumber(args[0]);
  base::Json j = base::Json::object();
  j["ok"] = n.has_value();
  // Text that is no number also prints 0 here, so "ok" is what tells it apart from a real zero.
  // The operation itself succeeds in both cases.
  j["value"] = n.value_or(0);
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(datasource, map, "MAPPING.json RECORD.json: the merge record") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string mtext, base::ReadFileLimit(args[0], kInputLimit));
  FV_ASSIGN_OR_RETURN(datasource::FieldMapping mapping, datasource::ParseFieldMapping(mtext));
  FV_ASSIGN_OR_RETURN(std::string rtext, base::ReadFileLimit(args[1], kInputLimit));
  FV_ASSIGN_OR_RETURN(base::Value record, base::ReadRecordJson(rtext, kInputLimit));
  // AsMap below needs a map, and a JSON array or plain value would parse without being one.
  if (record.kind() != base::Value::Kind::Map) return base::Unexpected(base::Error("record must be a JSON object"));
  out << base::JsonCompact(base::JsonFromValue(base::Value(datasource::ApplyMapping(record.AsMap(), mapping))))
      << "\n";
  return base::Ok();
}

FVDEV_OPERATION(datasource, fields, "TEMPLATE.json: the template's field paths") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(tmpl::Template t, readTemplate(args[0]));
  out << base::JsonCompact(base::Json(datasource::TemplateFields(t))) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(datasource, automap, "TEMPLATE.json COLUMN...: the proposed mapping") {
  // The template and at least one column are needed; everything after the first argument is a
  // column name.
  if (args.size() < 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(tmpl::Template t, readTemplate(args[0]));
  std::vector<std::string> columns(args.begin() + 1, args.end());
  base::Json j = base::Json::object();
  for (const auto& [c, f] : datasource::AutoMap(columns, t)) j[c] = f;
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

}  // namespace folivant
