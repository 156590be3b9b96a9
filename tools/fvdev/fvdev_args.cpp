/*
 * Turns the words, streams and files given to an operation into typed values, or into an error
 * that the operation can return as it is. The functions keep no state between calls, but reading
 * "-" uses up the caller's stream, so a second "-" in the same run finds nothing left. Text is
 * only fetched here; parsing JSON is up to the caller.
 */
#include "fvdev_args.h"
#include "base/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <utility>

#include "base/files.h"
#include "fvdev.h"

namespace folivant::fvdev {

namespace {

template <typename T>
bool parseWhole(const std::string& s, T& v) {
  // from_chars stops at the first character it cannot use, so the end pointer is checked too:
  // "12x" yields 12 but stops at x and fails. Empty text, a leading space or "+" and a value out
  // of range for T fail as well.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

base::Result<double> NumberArg(const std::string& s) {
  double v = 0;
  if (!parseWhole(s, v)) return base::Errorf("not a number: %q", s);
  return v;
}

base::Result<int64_t> IntegerArg(const std::string& s) {
  int64_t v = 0;
  if (!parseWhole(s, v)) return base::Errorf("not an integer: %q", s);
  return v;
}

base::Result<std::string> ReadInput(const std::string& path, std::istream& in, uint64_t limit) {
  if (path == "-") return ReadAll(in);
  return base::ReadFileLimit(path, limit);
}

base::Result<std::string> JsonArg(const std::string& arg, std::istream& in, std::size_t limit) {
  if (arg == "-") return ReadAll(in);
  if (!arg.empty() && (arg[0] == '[' || arg[0] == '{')) return arg;
  return base::ReadFileLimit(arg, limit);
}

base::Result<SplitArgs> SplitOptions(const Args& args, const std::set<std::string>& valued,
                                     const std::set<std::string>& flags) {
  SplitArgs p;
  for (size_t i = 0; i < args.size(); ++i) {
    if (valued.count(args[i])) {
      if (i + 1 >= args.size()) return base::Unexpected(UsageError());
      p.values[args[i]] = args[i + 1];
      ++i;
    } else if (flags.count(args[i])) {
      p.flags.insert(args[i]);
    } else {
      // Unknown options land here too, so the caller has to reject them. With `valued` {"--a"},
      // the words "--a 1 --b" give values {--a: 1} and plain [--b].
      p.plain.push_back(args[i]);
    }
  }
  return p;
}

base::Result<document::PathCommands> PathCommandsFromJson(const base::Json& j) {
  if (!j.is_array()) return base::Errorf("path: want a list of {\"op\",\"pts\"}");
  document::PathCommands out;
  for (const base::Json& c : j) {
    if (!c.is_object() || !c.contains("op") || !c["op"].is_string()) return base::Errorf("path: a command without op");
    document::PathCommand pc;
    pc.op = c["op"].get<std::string>();
    if (c.contains("pts")) {
      if (!c["pts"].is_array()) return base::Errorf("path: pts is not a list");
      for (const base::Json& v : c["pts"]) {
        if (!v.is_number()) return base::Errorf("path: a point is not a number");
        pc.pts.push_back(v.get<double>());
      }
    }
    out.push_back(pc);
  }
  return out;
}

base::Result<platform::pdf::Document> OpenPDF(const std::string& path) {
  FV_ASSIGN_OR_RETURN(int fd, base::OpenRegularFile(path));
  // The descriptor is closed before the result is tested, so success and failure both release it.
  auto doc = platform::pdf::Document::FromFile(fd, path);
  ::close(fd);
  if (!doc) return doc.error();
  FV_TRY(doc->Validate());
  return std::move(*doc);
}

}  // namespace folivant::fvdev
