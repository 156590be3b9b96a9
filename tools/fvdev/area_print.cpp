// fvdev print: the printers and printing a file.
#include <iostream>

#include "base/context.h"
#include "fvdev.h"
#include "print/print.h"

namespace folivant {

// Lists the printers as JSON, or reads a print job from the arguments and sends one file. All
// arguments are read before the file is sent, so a usage error prints nothing. Both commands pass
// a background context, which has no deadline.
FVDEV_OPERATION(print, list, ": the printers as JSON") {
  if (!args.empty()) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::vector<printing::Printer> printers, printing::List(base::Context::Background()));
  out << printing::PrintersJson(printers) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(print, file, "PATH [--printer P] [--copies N] [--pages R] [--duplex]: print a file") {
  printing::Job job;
  std::optional<std::string> path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Advances the loop's own index, so the value is not read again as an option or path.
    auto value = [&]() -> base::Result<std::string> {
      if (i + 1 >= args.size()) return fvdev::UsageError();
      return args[++i];
    };
    if (a == "--printer") {
      FV_ASSIGN_OR_RETURN(job.Printer, value());
    } else if (a == "--copies") {
      FV_ASSIGN_OR_RETURN(std::string n, value());
      try {
        std::size_t used = 0;
        long v = std::stol(n, &used);
        // stol stops at the first character it cannot use: "3x" gives 3 with one of two characters
        // read, and is refused.
        if (used != n.size()) return fvdev::UsageError();
        // Clamping comes before the cast because long can be wider than int.
        job.Copies = v > 1000000 ? 1000000 : (v < -1000000 ? -1000000 : static_cast<int>(v));
      } catch (const std::exception&) {
        return fvdev::UsageError();
      }
    } else if (a == "--pages") {
      FV_ASSIGN_OR_RETURN(job.PageRange, value());
    } else if (a == "--duplex") {
      job.Duplex = true;
    } else if (!path) {
      path = a;
    } else {
      return fvdev::UsageError();
    }
  }
  if (!path) return fvdev::UsageError();
  FV_TRY(printing::PrintFile(base::Context::Background(), *path, job));
  out << "sent\n";
  return base::Ok();
}

}  // namespace folivant
