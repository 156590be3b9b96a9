#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "base/fault.h"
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

const base::Error& UsageSentinel() {
  static const base::Error err = base::NewSentinel("usage");
  return err;
}

void PrintHelp(std::ostream& os) {
  os << "usage: fvdev <area> <operation> [args]\n";
  for (const auto& [area, ops] : Registry()) {
    for (const auto& [name, op] : ops) {
      os << "  fvdev " << area << " " << name << " " << op.usage << "\n";
    }
  }
}

}  // namespace

Registrar::Registrar(const char* area, const char* operation, const char* usage, Handler handler) {
  std::string op(operation);
  std::replace(op.begin(), op.end(), '_', '-');
  Registry()[area][op] = Operation{usage, handler};
}

base::Error UsageError() { return UsageSentinel(); }

std::string ReadAll(std::istream& in) {
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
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
  auto area = Registry().find(argv[1]);
  if (area == Registry().end() || argc < 3) {
    std::cerr << "unknown area or missing operation; see fvdev help\n";
    return 1;
  }
  auto op = area->second.find(argv[2]);
  if (op == area->second.end()) {
    std::cerr << "unknown operation " << argv[1] << " " << argv[2] << "; see fvdev help\n";
    return 1;
  }
  Args args(argv + 3, argv + argc);
  base::Status st;
  try {
    st = op->second.handler(args, std::cin, std::cout);
  } catch (const std::exception& e) {
    // A fault prints its message alone, like any error.
    std::cout.flush();
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cout.flush();
  if (!st) {
    if (base::Is(st.error(), UsageSentinel())) {
      std::cerr << "usage: fvdev " << argv[1] << " " << argv[2] << " " << op->second.usage << "\n";
    } else {
      std::cerr << st.error().Message() << "\n";
    }
    return 1;
  }
  return 0;
}

}  // namespace folivant::fvdev

int main(int argc, char** argv) { return folivant::fvdev::Main(argc, argv); }
