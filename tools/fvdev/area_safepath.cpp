// fvdev safepath: containment, size-limited reading and writing beneath a base.
#include <iostream>

#include "base/float_parse.h"
#include "fvdev.h"
#include "safepath/safepath.h"

namespace folivant {
namespace {

// Exposes the safepath checks one by one, so each can be tried alone from a shell. The two
// operations with a size limit share parseLimit, which turns the text into a number and leaves its
// range to safepath. Writing chains two steps, as the target must first pass validation.
base::Result<int64_t> parseLimit(const std::string& text) {
  auto n = base::ParseInt(text);
  if (!n) return base::Errorf("invalid limit %q", text);
  return *n;
}

}  // namespace

FVDEV_OPERATION(safepath, validate, "BASE TARGET: the resolved target, or why it is refused") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string resolved, safepath::Validate(args[0], args[1]));
  out << resolved << "\n";
  return base::Ok();
}

FVDEV_OPERATION(safepath, read, "FILE LIMIT: {\"size\":n} when FILE holds at most LIMIT bytes") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(int64_t limit, parseLimit(args[1]));
  FV_ASSIGN_OR_RETURN(std::string data, safepath::ReadFileLimit(args[0], limit));
  // Only the size is printed; the contents are read to exercise the limit and then dropped.
  out << "{\"size\":" << data.size() << "}\n";
  return base::Ok();
}

FVDEV_OPERATION(safepath, check_size, "FILE LIMIT: {\"ok\":true} when FILE is within LIMIT bytes") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(int64_t limit, parseLimit(args[1]));
  FV_TRY(safepath::CheckSize(args[0], limit));
  out << "{\"ok\":true}\n";
  return base::Ok();
}

FVDEV_OPERATION(safepath, write,
                "BASE TARGET < DATA: validate TARGET, then write standard input there without "
                "following links; prints the path written") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string resolved, safepath::Validate(args[0], args[1]));
  // Standard input is read after validation, so a refused target ends the command before any data
  // is consumed.
  std::string data = fvdev::ReadAll(in);
  // The write gets the resolved path, not the raw argument, together with the base it must stay
  // beneath.
  FV_ASSIGN_OR_RETURN(std::string written, safepath::WriteFileBeneath(args[0], resolved, data));
  out << written << "\n";
  return base::Ok();
}

}  // namespace folivant
