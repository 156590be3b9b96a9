// fvdev sentinel: the session marker.
//
//   fvdev sentinel --file F start   -> {"previous":bool}
//   fvdev sentinel --file F stop    -> {"ok":true}
// Each call is its own session: a start without a stop leaves the marker, as
// a crashed program would.
#include <iostream>

#include "diagnostics/session_sentinel.h"
#include "fvdev.h"

namespace folivant {
namespace {

base::Status sentinelOnFile(const fvdev::Args& args, std::istream&, std::ostream& out) {
  if (args.size() != 2) return base::Unexpected(fvdev::UsageError());
  diagnostics::SessionSentinel sentinel(args[0]);
  if (args[1] == "start") {
    FV_ASSIGN_OR_RETURN(bool previous, sentinel.Start());
    out << "{\"previous\":" << (previous ? "true" : "false") << "}\n";
    return base::Ok();
  }
  if (args[1] == "stop") {
    FV_TRY(sentinel.Stop());
    out << "{\"ok\":true}\n";
    return base::Ok();
  }
  return base::Unexpected(fvdev::UsageError());
}

const fvdev::Registrar sentinelFile("sentinel", "--file",
                                    "F start|stop: begin a session (reports a marker left by an "
                                    "earlier one) or end it",
                                    &sentinelOnFile);

}  // namespace
}  // namespace folivant
