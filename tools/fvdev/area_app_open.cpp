// fvdev app check-url / check-open / throttle: the opening checks and the
// progress throttle, on their own.
#include <chrono>
#include <iostream>
#include <string>

#include "app/open_path.h"
#include "app/stage_emitter.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "fvdev.h"

namespace folivant {

FVDEV_OPERATION(app, check_url, "LABEL ADDRESS: {\"ok\":true} when the address may go to the browser, else the reason") {
  if (args.size() != 2) return fvdev::UsageError();
  // The arguments change places: the command line has the label first, the function wants the
  // address first. A refusal returns from here as the operation's error, so the line below is
  // reached only for an accepted address.
  FV_TRY(app::validateExternalURL(args[1], args[0]));
  out << "{\"ok\":true}\n";
  return base::Ok();
}

FVDEV_OPERATION(app, check_open, "PATH: the absolute path (a JSON text) when it may be opened, else the reason") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string abs, app::validateOpenPath(args[0]));
  // Going through Json quotes and escapes the path, so one with quotes or backslashes in it still
  // prints as a valid JSON text.
  out << base::JsonCompact(base::Json(abs)) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(app, throttle,
                "STAGE@MS...: the progress throttle on a fake clock (terminal stage \"completed\"); prints the "
                "calls that pass as a JSON list") {
  if (args.empty()) return fvdev::UsageError();
  using Clock = app::throttledStageEmitter::Clock;
  Clock::time_point now{};
  base::Json passed = base::Json::array();
  std::string current;
  // The callback ignores the payload it is given and records the call being made at that moment,
  // so the output shows the full STAGE@MS text of each call that got through.
  app::throttledStageEmitter em([&](const std::string&) { passed.push_back(current); }, "completed",
                                [&now] { return now; });
  for (const std::string& call : args) {
    // Searches from the end, so a stage may itself contain "@": "a@b@5" is stage "a@b" at 5 ms. An
    // empty stage is refused.
    std::size_t at = call.rfind('@');
    if (at == std::string::npos || at == 0) return base::Unexpected(base::Errorf("invalid call %q (STAGE@MS)", call));
    auto ms = base::ParseInt(call.substr(at + 1));
    if (!ms || *ms < 0) return base::Unexpected(base::Errorf("invalid call %q (STAGE@MS)", call));
    // MS is a point on the clock, not a step from the previous call: "x@0 x@50" are 50 ms apart.
    // The order isn't checked, and a smaller value sets the clock back.
    now = Clock::time_point{} + std::chrono::milliseconds(*ms);
    current = call;
    em.Emit(call.substr(0, at), "{}");
  }
  out << base::JsonCompact(passed) << "\n";
  return base::Ok();
}

}  // namespace folivant
