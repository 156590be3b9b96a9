// The developer tool: `fvdev <area> <operation> [args]` runs one operation of
// one module. Each area lives in its own file (area_<name>.cpp) and registers
// its operations with a static FVDEV_OPERATION block:
//
//   FVDEV_OPERATION(base, quote, "TEXT: Go %q form of TEXT") {
//     if (args.size() != 1) return UsageError();
//     out << base::Quote(args[0]) << "\n";
//     return base::Ok();
//   }
//
// A handler reads its arguments (and standard input where it says so) and
// writes its result to `out`; a failing Status prints its message alone on
// standard error and exits with status 1 (or the one ExitStatusError
// carries). A Fault escaping a handler prints
// its message the same way.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folivant::fvdev {

using Args = std::vector<std::string>;
using Handler = base::Status (*)(const Args& args, std::istream& in, std::ostream& out);

struct Registrar {
  Registrar(const char* area, const char* operation, const char* usage, Handler handler);
};

// The error for wrong arguments: "usage: fvdev AREA OP USAGE" is printed by
// the dispatcher, so the handler only signals it.
base::Error UsageError();

// An error that makes the tool exit with `status` instead of 1 (a run ended
// by a signal: 128 + its number).
base::Error ExitStatusError(int status, base::Error err);

// Reads all of standard input (or `in`) as bytes.
std::string ReadAll(std::istream& in);
// The first `limit` bytes (or fewer) of a regular file, opened without
// blocking (base::OpenRegularFile): a FIFO or device is refused at once.
base::Result<std::string> ReadFileHead(const std::string& path, std::size_t limit);

// Arguments if there are any, else the non-empty lines of `in`.
Args ArgsOrLines(const Args& args, std::istream& in);

}  // namespace folivant::fvdev

#define FVDEV_OPERATION(area, op, usage)                                                          \
  static ::folivant::base::Status fvdev_##area##_##op(const ::folivant::fvdev::Args& args,         \
                                                       std::istream& in, std::ostream& out);       \
  static const ::folivant::fvdev::Registrar fvdev_registrar_##area##_##op(#area, #op, usage,       \
                                                                          &fvdev_##area##_##op);   \
  static ::folivant::base::Status fvdev_##area##_##op(                                             \
      [[maybe_unused]] const ::folivant::fvdev::Args& args, [[maybe_unused]] std::istream& in,     \
      [[maybe_unused]] std::ostream& out)
