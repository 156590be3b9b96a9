/*
 * Runs the base library's version, quoting, number formatting and SHA-256 code on arguments or
 * standard input and writes the text to `out`. The operations share no state and need no order
 * between them. Those that take several values write each result as soon as it is ready, so when a
 * later value fails, the lines before it have already been written.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "base/bytes.h"
#include "base/float_format.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "base/quote.h"
#include "base/version.h"
#include "fvdev.h"

namespace folivant {

FVDEV_OPERATION(base, version, ": the program version") {
  out << base::Version() << "\n";
  return base::Ok();
}

FVDEV_OPERATION(base, quote, "[TEXT...]: Go's %q form of each TEXT, or of all standard input") {
  // Standard input is quoted as one string, while each TEXT gets its own line.
  if (args.empty()) {
    out << base::Quote(fvdev::ReadAll(in)) << "\n";
    return base::Ok();
  }
  for (const std::string& a : args) out << base::Quote(a) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(base, float, "[V...]: the %v form of each number (or of each line of standard input)") {
  for (const std::string& a : fvdev::ArgsOrLines(args, in)) {
    FV_ASSIGN_OR_RETURN(double v, base::ParseFloat(a));
    out << base::FormatFloatV(v) << "\n";
  }
  return base::Ok();
}

FVDEV_OPERATION(base, json_number, "[V...]: the JSON text of each number (or of each line of standard input)") {
  for (const std::string& a : fvdev::ArgsOrLines(args, in)) {
    FV_ASSIGN_OR_RETURN(double v, base::ParseFloat(a));
    out << base::JsonNumber(v) << "\n";
  }
  return base::Ok();
}

FVDEV_OPERATION(base, sha256, "FILE...: SHA-256 of each file, in sha256sum's form") {
  if (args.empty()) return fvdev::UsageError();
  for (const std::string& path : args) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return base::Error("open " + path + ": " + std::strerror(errno));
    base::Sha256Hasher h;
    std::string buf(1 << 16, '\0');
    // The last read usually comes up short and ends the loop, so gcount gives the bytes to hash: a
    // 70000-byte file is hashed as 65536 and then 4464. An empty file adds zero bytes.
    while (f) {
      f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      h.Update(std::string_view(buf.data(), static_cast<std::size_t>(f.gcount())));
    }
    // Reaching the end also sets the fail bit, so only bad() tells a read error from a normal
    // finish.
    if (f.bad()) return base::Error("read " + path + ": " + std::strerror(errno));
    base::Sha256Digest d = h.Finish();
    out << base::HexEncode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())) << "  " << path
        << "\n";
  }
  return base::Ok();
}

}  // namespace folivant
