// fvdev app: the path validators of the interface and the command line.
#include <iostream>

#include "app/paths.h"
#include "base/float_parse.h"
#include "fvdev.h"

namespace folivant {

// Options are read in full before the kind is looked at, so a bad option is reported ahead of an
// unknown kind. The extensions and the limit reach only the input validator, and image ignores the
// label too.
FVDEV_OPERATION(app, validate_path,
                "KIND PATH [--label L] [--ext .a,.b] [--limit N]: KIND input, image, certificate, pdf-output, "
                "template-output or output-dir; prints the absolute path, or the reason") {
  if (args.size() < 2) return fvdev::UsageError();
  std::string kind = args[0], path = args[1], label = "path";
  std::vector<std::string> exts;
  int64_t limit = app::kMaxTemplateBytes;
  // Options come in name and value pairs. A repeated --ext adds to the list, while a repeated
  // --label or --limit replaces the earlier value.
  for (size_t i = 2; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return fvdev::UsageError();
    if (args[i] == "--label") label = args[i + 1];
    else if (args[i] == "--ext") {
      std::string list = args[i + 1];
      size_t start = 0;
      // The bound includes list.size() so that a trailing comma leads to one last empty piece.
      // Empty pieces are dropped: ".a,,.b," gives ".a" and ".b".
      while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string e = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!e.empty()) exts.push_back(e);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (args[i] == "--limit") {
      auto n = base::ParseInt(args[i + 1]);
      if (!n) return base::Unexpected(base::Errorf("invalid limit %q", args[i + 1]));
      limit = *n;
    } else {
      return fvdev::UsageError();
    }
  }
  app::initImageExtensions();
  // Starts as the error, which stays in place when no branch below matches the kind.
  base::Result<std::string> r = base::Unexpected(base::Errorf("unknown kind %q", kind));
  if (kind == "input") r = app::validateInputPath(path, exts, limit, label);
  else if (kind == "image") r = app::validateImageInputPath(path);
  else if (kind == "certificate") r = app::validateSigningCertificatePath(path, label);
  else if (kind == "pdf-output") r = app::validatePDFOutputPath(path, label);
  else if (kind == "template-output") r = app::validateTemplateOutputPath(path, label);
  else if (kind == "output-dir") r = app::resolveOutputDirectory(path, label);
  // A refused path returns the validator's own reason, and nothing is written to out.
  if (!r) return base::Unexpected(r.error());
  out << *r << "\n";
  return base::Ok();
}

}  // namespace folivant
