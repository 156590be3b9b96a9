// fvdev template: template records, migration, preview data and ids.
#include <iostream>
#include <map>
#include <thread>

#include "base/files.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "base/value_json.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "template/ids.h"
#include "template/migrate.h"
#include "template/package_values.h"
#include "template/summary.h"
#include "template/template_json.h"

namespace folivant {
namespace {

// "--name value" pairs; false on a stray argument.
bool flags(const fvdev::Args& args, std::map<std::string, std::string>& out) {
  // The step of two keeps i on a name. For "--id 7 --name" the third argument has no partner,
  // since 3 is not below the size 3, and the result is false with id already stored. Values are
  // not examined, so one may itself begin with "--". A repeated name keeps its last value, and an
  // unknown name is stored without complaint.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (args[i].rfind("--", 0) != 0 || i + 1 >= args.size()) return false;
    out[args[i].substr(2)] = args[i + 1];
  }
  return true;
}

}  // namespace

FVDEV_OPERATION(template, new, "--id I --name N --category C --locale L: a new template as JSON") {
  std::map<std::string, std::string> f;
  if (!flags(args, f)) return base::Unexpected(fvdev::UsageError());
  // Indexing the map creates an empty entry for a flag that was not given, so an omitted flag
  // reaches NewTemplateFor as an empty string and is not refused here.
  tmpl::Template t = tmpl::NewTemplateFor(f["id"], f["name"], f["category"], f["locale"]);
  out << tmpl::TemplateJSON(t, true) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(template, migrate, "FILE|-: {\"changed\":bool,\"template\":{...}} at schema 1.4.0") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(std::string text, fvdev::ReadInput(args[0], in, tmpl::kMaxTemplatePayloadBytes));
  FV_ASSIGN_OR_RETURN(tmpl::Template t, tmpl::ParseTemplateJSON(text));
  // Migrate changes the template in place and returns whether it did, so it has to run before the
  // template is turned back into JSON.
  FV_ASSIGN_OR_RETURN(bool changed, tmpl::Migrate(&t));
  // The template's writer yields text, which is parsed again so that it nests as an object and not
  // as a quoted string. The size limit holds for the migrated text too, so a template that grows
  // past it fails here.
  FV_ASSIGN_OR_RETURN(base::Json body, base::ParseJson(tmpl::TemplateJSON(t, false),
                                                       tmpl::kMaxTemplatePayloadBytes));
  base::Json o = base::Json::object();
  o["changed"] = changed;
  o["template"] = std::move(body);
  out << base::JsonIndent(o) << "\n";
  return base::Ok();
}

// The template's own writers on a file read as it is (no migration), so a
// change to the record codec can be checked byte for byte over many files.
FVDEV_OPERATION(template, roundtrip,
                "FILE: the template read and written back (two-space form), then its summary and the "
                "summary streamed from FILE, one compact line each") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  // The operation needs a path, because the file is read twice: whole here and again by
  // readSummary further down.
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFileLimit(args[0], tmpl::kMaxTemplatePayloadBytes));
  FV_ASSIGN_OR_RETURN(tmpl::Template t, tmpl::ParseTemplateJSON(text));
  // These two parts are printed before the second read, so they are already out if the streamed
  // summary fails.
  out << tmpl::TemplateJSON(t, true) << "\n" << tmpl::SummaryJSON(tmpl::summarize(t)) << "\n";
  FV_ASSIGN_OR_RETURN(tmpl::Summary streamed, tmpl::readSummary(args[0]));
  out << tmpl::SummaryJSON(streamed) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(template, preview_data, "TAG: the built-in sample merge record of a locale") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(base::Record r, tmpl::BuiltinPreviewData(args[0]));
  out << base::JsonIndent(base::JsonFromValue(base::Value(std::move(r)))) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(template, ids, "N [--threads T]: N generated ids, one per line") {
  // One argument is N alone and three are N with the flag and its value. Two would be a flag
  // without a value, so that count is refused.
  if (args.empty() || args.size() == 2 || args.size() > 3) return base::Unexpected(fvdev::UsageError());
  auto n = base::ParseInt(args[0]);
  int64_t threads = 1;
  if (args.size() == 3) {
    if (args[1] != "--threads") return base::Unexpected(fvdev::UsageError());
    auto t = base::ParseInt(args[2]);
    if (!t || *t < 1 || *t > 256) return base::Error("--threads must be 1 to 256");
    threads = *t;
  }
  // The range is tested before the cast below, where a negative N would become a huge unsigned
  // size. Zero is allowed and prints nothing.
  if (!n || *n < 0 || *n > 100000000) return base::Error("N must be 0 to 100000000");
  // The vector gets its full size before a worker starts and is not resized afterwards. Each
  // worker writes to its own slots, so no lock is needed around them.
  std::vector<std::string> lines(static_cast<std::size_t>(*n));
  std::vector<std::thread> workers;
  for (int64_t w = 0; w < threads; ++w) {
    // The worker number is captured by value because the loop goes on changing it. The vector is
    // captured by reference and must outlive the threads.
    workers.emplace_back([&lines, w, threads] {
      // Workers take interleaved slots. With N 10 and 3 threads, worker 0 fills 0, 3, 6 and 9,
      // worker 1 fills 1, 4 and 7, and worker 2 fills 2, 5 and 8. A worker whose number is not
      // below N does nothing.
      for (std::size_t i = static_cast<std::size_t>(w); i < lines.size();
           i += static_cast<std::size_t>(threads)) {
        lines[i] = tmpl::generateUUID();
      }
    });
  }
  // The lines may be read just after the joins, and destroying a thread that is still joinable
  // would end the process.
  for (auto& worker : workers) worker.join();
  for (const std::string& line : lines) out << line << '\n';
  return base::Ok();
}

}  // namespace folivant
