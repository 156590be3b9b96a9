// Argument and input helpers shared by the fvdev area files.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_value.h"
#include "document/geometry.h"
#include "fvdev.h"
#include "platform/pdf/document.h"

namespace folivant::fvdev {

// The whole argument as a number in std::from_chars syntax; "not a number: %q" otherwise.
base::Result<double> NumberArg(const std::string& s);

// The whole argument as a decimal integer; "not an integer: %q" otherwise.
base::Result<int64_t> IntegerArg(const std::string& s);

// The bytes of the file PATH, or of `in` for "-"; a file over `limit` bytes is an error.
base::Result<std::string> ReadInput(const std::string& path, std::istream& in,
                                    uint64_t limit = std::numeric_limits<uint64_t>::max());

// A JSON argument: "-" for `in`, the JSON itself when it starts with [ or {, else a file of at most `limit` bytes.
base::Result<std::string> JsonArg(const std::string& arg, std::istream& in, std::size_t limit);

// Arguments split into "--name VALUE" options (names in `valued`), bare flags
// (names in `flags`) and the rest in order.
struct SplitArgs {
  std::vector<std::string> plain;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
};
base::Result<SplitArgs> SplitOptions(const Args& args, const std::set<std::string>& valued,
                                     const std::set<std::string>& flags = {});

// Path commands from a JSON list of {"op","pts"}.
base::Result<document::PathCommands> PathCommandsFromJson(const base::Json& j);

// The PDF file at PATH, read and validated.
base::Result<platform::pdf::Document> OpenPDF(const std::string& path);

}  // namespace folivant::fvdev
