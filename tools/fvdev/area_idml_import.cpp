// fvdev idml import: a whole IDML package through the importer's entry point.
#include <iostream>
#include <string>

#include "base/json_value.h"
#include "document/json.h"
#include "document/json_value.h"
#include "fvdev.h"
#include "idml/importer.h"
#include "idml/report_json.h"

namespace folivant {

// Parses the options and one package path, runs the importer on it and prints the document and its
// report as a single JSON line. Options and path may come in any order.
FVDEV_OPERATION(idml, import,
                "FILE [--flatten-unsupported] [--resolve-links] [--base DIR] [--allow-external-links] [--progress]: "
                "{\"document\",\"report\"}; with --progress one {\"stage\",\"current\",\"total\"} line per report "
                "on stderr") {
  idml::ImportOptions options;
  std::string file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--flatten-unsupported") {
      options.FlattenUnsupported = true;
    } else if (args[i] == "--resolve-links") {
      options.ResolveLinks = true;
    } else if (args[i] == "--base" && i + 1 < args.size()) {
      // The index steps past the directory here. When --base is the last argument there is no
      // value to take, and it ends in the usage error because a path may not start with two
      // dashes.
      options.BasePath = args[++i];
    } else if (args[i] == "--allow-external-links") {
      options.AllowExternalLinks = true;
    } else if (args[i] == "--progress") {
      // Progress goes to standard error so that standard output stays one JSON value, and endl
      // flushes each line while the import is still running.
      options.Progress = [](const idml::ImportProgress& p) { std::cerr << idml::ProgressToJSON(p) << std::endl; };
    } else if (file.empty() && !args[i].starts_with("--")) {
      file = args[i];
    } else {
      return fvdev::UsageError();
    }
  }
  if (file.empty()) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(idml::ImportResult r, idml::ImportFile(file, std::move(options)));
  base::Json o = base::Json::object();
  o["document"] = document::ToJsonValue(r.document);
  o["report"] = idml::ReportJsonValue(r.report);
  FV_TRY(document::CheckFinite(o));
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

}  // namespace folivant
