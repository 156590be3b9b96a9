#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "base/bytes.h"
#include "base/fault.h"
#include "base/json_value.h"
#include "base/files.h"
#include "base/regular_file.h"
#include "fvdev.h"

namespace folivant::fvdev {
namespace {

struct Operation {
  std::string usage;
  Handler handler;
};

// Operation names may contain '-' (e.g. "json-number"); the macro names use
// '_' so registration maps them back.
std::map<std::string, std::map<std::string, Operation>>& Registry() {
  static std::map<std::string, std::map<std::string, Operation>> registry;
  return registry;
}

// The exit status an error carries, below its cause.
struct exitStatus {
  int status;
};

const base::Error& UsageSentinel() {
  static const base::Error err = base::NewSentinel("usage");
  return err;
}

// `fvdev --help`: the forms of the command, then one line per area naming
// its operations; each area's arguments are behind `fvdev AREA --help`.
void PrintHelp(std::ostream& os) {
  os << "usage: fvdev <area> <operation> [args]\n";
  os << "       fvdev <area> --help   (the area's operations with their arguments)\n";
  os << "       fvdev --batch   (operations as JSON lines on standard input; see main.cpp)\n";
  std::size_t width = 0;
  for (const auto& [area, ops] : Registry()) width = std::max(width, area.size());
  os << "areas and their operations:\n";
  for (const auto& [area, ops] : Registry()) {
    os << "  " << area << std::string(width - area.size(), ' ') << " ";
    for (const auto& [name, op] : ops) os << " " << name;
    os << "\n";
  }
}

// The operations of one area with their arguments.
void PrintArea(std::ostream& os, const std::string& area, const std::map<std::string, Operation>& ops) {
  for (const auto& [name, op] : ops) os << "  fvdev " << area << " " << name << " " << op.usage << "\n";
}

// Runs one operation as Main does; its standard output goes to `out`, the
// error text to `err`. Answers the exit status.
int runOperation(const Args& words, std::istream& in, std::ostream& out, std::ostream& err) {
  auto area = words.empty() ? Registry().end() : Registry().find(words[0]);
  if (area == Registry().end()) {
    err << "unknown area or missing operation; see fvdev help\n";
    return 1;
  }
  if (words.size() < 2) {
    // An area alone: its operations, as its help lists them.
    err << "missing operation; " << words[0] << " has:\n";
    PrintArea(err, words[0], area->second);
    return 1;
  }
  if ((words[1] == "--help" || words[1] == "help") && !area->second.contains(words[1])) {
    PrintArea(out, words[0], area->second);
    return 0;
  }
  auto op = area->second.find(words[1]);
  if (op == area->second.end()) {
    err << "unknown operation " << words[0] << " " << words[1] << "; see fvdev " << words[0] << " --help\n";
    return 1;
  }
  Args args(words.begin() + 2, words.end());
  base::Status st;
  try {
    st = op->second.handler(args, in, out);
  } catch (const std::exception& e) {
    // A fault prints its message alone, like any error.
    out.flush();
    err << e.what() << "\n";
    return 1;
  }
  out.flush();
  if (!st) {
    if (base::Is(st.error(), UsageSentinel())) {
      err << "usage: fvdev " << words[0] << " " << words[1] << " " << op->second.usage << "\n";
    } else {
      err << st.error().Message() << "\n";
    }
    if (const exitStatus* e = base::As<exitStatus>(st.error())) return e->status;
    return 1;
  }
  return 0;
}

// `fvdev --batch`: many operations in one process, for tests that run
// hundreds. Each line of standard input is a request,
//   {"args": ["geom", "parse", "M0 0"], "stdin": "<base64>"}   ("stdin" optional)
// and each answer one line on standard output,
//   {"code": 0, "stdout": "<base64>", "stderr": "<text>"}
// What an operation writes to std::cout or std::cerr (from any thread) while
// it runs is captured; writes straight to the file descriptors are not.
int runBatch() {
  std::ostream answers(std::cout.rdbuf());
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    base::Json req = base::Json::parse(line, nullptr, false);
    Args words;
    std::string input;
    std::string bad;
    if (!req.is_object() || !req.contains("args") || !req["args"].is_array()) {
      bad = "a batch request is {\"args\": [...], \"stdin\": base64}";
    } else {
      for (const auto& a : req["args"]) {
        if (!a.is_string()) bad = "batch arguments are texts";
        else words.push_back(a.get<std::string>());
      }
      if (req.contains("stdin")) {
        auto decoded = req["stdin"].is_string() ? base::Base64Decode(req["stdin"].get<std::string>())
                                                : base::Result<std::string>(base::Unexpected(base::Error("")));
        if (decoded) input = std::move(*decoded);
        else bad = "batch stdin is base64 text";
      }
    }
    std::ostringstream out, err;
    int code = 1;
    if (!bad.empty()) {
      err << bad << "\n";
    } else {
      std::istringstream in(input);
      std::streambuf* oldOut = std::cout.rdbuf(out.rdbuf());
      std::streambuf* oldErr = std::cerr.rdbuf(err.rdbuf());
      code = runOperation(words, in, std::cout, std::cerr);
      std::cout.rdbuf(oldOut);
      std::cerr.rdbuf(oldErr);
    }
    base::Json answer = {{"code", code}, {"stdout", base::Base64Encode(out.str())}, {"stderr", err.str()}};
    answers << answer.dump(-1, ' ', false, base::Json::error_handler_t::replace) << "\n";
    answers.flush();
  }
  return 0;
}

}  // namespace

Registrar::Registrar(const char* area, const char* operation, const char* usage, Handler handler) {
  std::string op(operation);
  std::replace(op.begin(), op.end(), '_', '-');
  Registry()[area][op] = Operation{usage, handler};
}

base::Error UsageError() { return UsageSentinel(); }

base::Error ExitStatusError(int status, base::Error err) {
  std::string message = err.Message();
  return base::MakeTyped(exitStatus{status}, std::move(message), {std::move(err)});
}

std::string ReadAll(std::istream& in) {
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

base::Result<std::string> ReadFileHead(const std::string& path, std::size_t limit) {
  FV_ASSIGN_OR_RETURN(int fd, base::OpenRegularFile(path));
  std::string data(limit, '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return base::PathError("read", path, err);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  return data;
}

Args ArgsOrLines(const Args& args, std::istream& in) {
  if (!args.empty()) return args;
  Args lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

int Main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  if (argc < 2 || std::string_view(argv[1]) == "help" || std::string_view(argv[1]) == "--help") {
    PrintHelp(std::cout);
    return argc < 2 ? 1 : 0;
  }
  if (std::string_view(argv[1]) == "--batch") return runBatch();
  return runOperation(Args(argv + 1, argv + argc), std::cin, std::cout, std::cerr);
}

}  // namespace folivant::fvdev

int main(int argc, char** argv) { return folivant::fvdev::Main(argc, argv); }
