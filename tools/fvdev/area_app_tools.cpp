// fvdev app check-archive: the archive target check of the diagnostics
// bundle.
#include <iostream>

#include "app/tool_ops.h"
#include "base/json_value.h"
#include "fvdev.h"

namespace folivant {

FVDEV_OPERATION(app, check_archive,
                "PATH [--label L]: the archive target check (label \"diagnostics bundle\" by default); prints the "
                "absolute path as a JSON string, or the reason") {
  // PATH may stand alone or be followed by both the flag and its value. Two arguments would be a
  // flag without its label or a stray word, so they get the usage error.
  if (args.size() != 1 && args.size() != 3) return fvdev::UsageError();
  std::string label = "diagnostics bundle";
  if (args.size() == 3) {
    if (args[1] != "--label") return fvdev::UsageError();
    label = args[2];
  }
  // A refusal returns from here with its reason, before anything is printed.
  FV_ASSIGN_OR_RETURN(std::string abs, app::validateArchiveOutputPath(args[0], label));
  out << base::JsonCompact(base::Json(abs)) << "\n";
  return base::Ok();
}

}  // namespace folivant
