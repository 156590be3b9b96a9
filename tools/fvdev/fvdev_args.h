// Argument and input helpers shared by the fvdev area files.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <string>

#include "base/error.h"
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

// The PDF file at PATH, read and validated.
base::Result<platform::pdf::Document> OpenPDF(const std::string& path);

}  // namespace folivant::fvdev
