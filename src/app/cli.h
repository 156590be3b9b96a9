// The headless command line: the same executable, started as folivant-cli
// (or with a command as its first argument), validates a portable template
// package or renders it with one JSON record into a new PDF file. Every run
// writes one JSON line (stdout on success, stderr on failure) and ends with
// a status naming the kind of failure. It never touches the data directory,
// settings or logging, and never replaces an existing file.
// Thread safety: a run takes over the process's signals (SIGINT, SIGTERM), so
// one runs at a time; the helpers are pure functions.
#pragma once

#include <cstdio>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/value.h"

namespace folivant::tmpl {
struct Template;
}

namespace folivant::app {

// The failure of a command: exit status, code and message (its text).
struct cliFailure {
  int exit = 6;
  std::string code;
  std::string message;
  std::string Error() const { return message; }
};

struct cliError {
  std::string Code;
  std::string Message;
};

struct cliResult {
  int Version = 1;
  bool OK = false;
  std::string Command;
  std::string TemplateID;
  std::string TemplateName;
  std::string TemplateSchema;
  int Pages = 0;
  std::string Output;
  // What the user must know about the written file (text cut at its box, a
  // page composited as a picture, ...); "warnings" when not empty.
  std::vector<std::string> Warnings;
  std::optional<cliError> Error;
};

bool isFolivantCLIInvocation(const std::string& programPath, const std::vector<std::string>& args);
int runFolivantCLI(const std::vector<std::string>& args, std::FILE* in, std::ostream& out, std::ostream& err);
base::Result<cliResult> validateFolivantCLI(const std::vector<std::string>& args);
base::Result<cliResult> renderFolivantCLI(const std::vector<std::string>& args, std::FILE* in);
base::Result<std::map<std::string, std::string>> cliFlags(const std::string& command,
                                                          const std::vector<std::string>& args,
                                                          const std::vector<std::string>& required);
base::Result<base::Record> readCLIData(const std::string& path, std::FILE* in);
base::Result<std::string> cliOutputPath(const std::string& path);
void writeCLIResult(std::ostream& w, const cliResult& r);

}  // namespace folivant::app
