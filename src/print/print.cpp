/*
 * Checks print settings and passes them to CUPS, and turns printer lists and jobs to and from
 * JSON. PrintFile puts defaults in place and refuses bad settings before printPlatform is called,
 * while List goes straight to listPlatform. Both platform calls run under a context with a time
 * limit, and underLimit chooses between the timeout message and the wrapped error. Jobs read from
 * JSON are checked here for shape and type; the limits on copies and page ranges are applied
 * later, in PrintFile.
 */
#include "print/print.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "base/bytes.h"
#include "base/files.h"
#include "base/json_value.h"
#include "base/utf8.h"
#include "platform/os/cups.h"

namespace folivant::printing {

namespace {

// "30s", "250ms": the limit as the timeout message prints it.
std::string formatLimit(std::chrono::milliseconds limit) {
  // Whole seconds are shortened and anything else stays in milliseconds, so 30000 gives "30s" and
  // 1500 gives "1500ms".
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + "s";
  return std::to_string(limit.count()) + "ms";
}

// The error of a call under the limit: the limit's own message when it
// expired, whatever else happened; otherwise `err` wrapped as given.
base::Error underLimit(const base::CancelableContext& limited, std::chrono::milliseconds limit,
                       std::string_view wrap, const base::Error& err) {
  // The context is asked first because a call cut off by the limit may report some other error of
  // its own.
  if (auto e = limited.ctx.Err(); e && base::Is(*e, base::ErrDeadlineExceeded)) {
    return base::Errorf("the print system did not respond within %s: %w", formatLimit(limit), *e);
  }
  // The wrap text becomes part of the format string, so it must not contain a percent sign.
  return base::Errorf(std::string(wrap) + ": %w", err);
}

std::string statusText(platform::os::PrinterState s) {
  switch (s) {
    case platform::os::PrinterState::Idle:
      return "idle";
    case platform::os::PrinterState::Processing:
      return "printing";
    case platform::os::PrinterState::Stopped:
      return "stopped";
    // An empty text makes PrintersToJson leave the status out.
    default:
      return "";
  }
}

}  // namespace

// Checks the characters, not the meaning. Space at the ends is ignored, so " 1-3,5 " passes, while
// "1 - 3" is refused for its inner spaces. An empty range passes.
base::Status validatePageRange(std::string_view range) {
  for (char c : base::TrimSpace(range)) {
    if (!((c >= '0' && c <= '9') || c == ',' || c == '-')) {
      return base::Errorf("%w: page range may only contain digits, commas and hyphens", ErrInvalidPrintInput);
    }
  }
  return base::Ok();
}

base::Status PrintFile(const base::Context& ctx, std::string_view path, const Job& job) {
  if (base::TrimSpace(path).empty()) return base::Errorf("%w: no file to print", ErrInvalidPrintInput);
  // Trimming served the emptiness test alone; the path is used exactly as given, since file names
  // may begin or end with spaces.
  std::string p(path);
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) {
    return base::Errorf("cannot read the file to print: %w", base::PathError("stat", p, errno));
  }
  // Works on a copy, as the caller's job is const and the number of copies may need its default.
  Job checked = job;
  if (checked.Copies <= 0) checked.Copies = 1;
  if (checked.Copies > kMaxCopies) {
    return base::Errorf("%w: copies must be between 1 and 999", ErrInvalidPrintInput);
  }
  FV_TRY(validatePageRange(checked.PageRange));
  return printPlatform(ctx, p, checked);
}

// Sends the job as it stands: the default for copies and the checks on the settings are in
// PrintFile, so a direct caller must supply valid values. Page ranges are trimmed here because
// validatePageRange accepts space at the ends without removing it.
base::Status printPlatform(const base::Context& ctx, const std::string& path, const Job& job,
                           std::chrono::milliseconds limit) {
  base::CancelableContext limited = base::WithTimeout(ctx, limit);
  platform::os::CupsJob cj;
  cj.printer = job.Printer;
  cj.copies = job.Copies;
  cj.page_ranges = std::string(base::TrimSpace(job.PageRange));
  cj.duplex = job.Duplex;
  base::Status st = platform::os::CupsPrintFile(limited.ctx, path, cj);
  // The error is worked out before cancel, while the context still shows whether the limit ended
  // the call.
  base::Status out = st ? base::Ok() : base::Status(underLimit(limited, limit, "print", st.error()));
  limited.cancel();
  return out;
}

base::Result<std::vector<Printer>> List(const base::Context& ctx) { return listPlatform(ctx); }

base::Result<std::vector<Printer>> listPlatform(const base::Context& ctx, std::chrono::milliseconds limit) {
  base::CancelableContext limited = base::WithTimeout(ctx, limit);
  auto got = platform::os::CupsListPrinters(limited.ctx);
  if (!got) {
    // Built before cancel for the same reason as in printPlatform; both ways out release the
    // context.
    base::Error err = underLimit(limited, limit, "list printers", got.error());
    limited.cancel();
    return err;
  }
  limited.cancel();
  std::vector<Printer> out;
  for (const platform::os::CupsPrinter& p : *got) out.push_back(Printer{p.name, p.is_default, statusText(p.state)});
  return out;
}

std::string PrintersJson(const std::vector<Printer>& printers) { return base::JsonCompact(PrintersToJson(printers)); }

base::Json PrintersToJson(const std::vector<Printer>& printers) {
  // Starting from an explicit array makes an empty list print as [] and not as null.
  base::Json arr = base::Json::array();
  for (const Printer& p : printers) {
    base::Json o = base::Json::object();
    // The object keeps its keys in the order they are added, so an idle default printer gives
    // {"name":"Office","isDefault":true,"status":"idle"}.
    o["name"] = p.Name;
    o["isDefault"] = p.IsDefault;
    base::SetIfNotEmpty(o, "status", p.Status);
    arr.push_back(std::move(o));
  }
  return arr;
}

// Both ways of reading a job share this limit of 65536 bytes.
constexpr std::size_t kMaxJobJsonBytes = 1 << 16;
static base::Result<Job> readJob(const base::Json& j);

base::Result<Job> ParseJobJson(std::string_view text) {
  auto parsed = base::ParseJson(text, kMaxJobJsonBytes);
  // Wraps both errors, so callers can test for ErrInvalidPrintInput and the message still carries
  // the parser's reason.
  if (!parsed) return base::Errorf("%w: %w", ErrInvalidPrintInput, parsed.error());
  return readJob(*parsed);
}

base::Result<Job> ReadJobJson(const base::Json& v) {
  if (auto st = base::JsonWithinLimit(v, kMaxJobJsonBytes); !st) {
    return base::Errorf("%w: %w", ErrInvalidPrintInput, st.error());
  }
  return readJob(v);
}

// Reads the known keys and ignores others. A key that is missing or null keeps the default from
// Job, while a value of the wrong type refuses the whole job.
static base::Result<Job> readJob(const base::Json& j) {
  if (!j.is_object()) return base::Errorf("%w: print settings must be a JSON object", ErrInvalidPrintInput);
  Job job;
  auto str = [&](const char* key, std::string& out) -> base::Status {
    // The contains test has to come first, because indexing a const JSON object with a missing key
    // is not allowed.
    if (!j.contains(key) || j[key].is_null()) return base::Ok();
    if (!j[key].is_string()) return base::Errorf("%w: %s must be text", ErrInvalidPrintInput, key);
    out = j[key].get<std::string>();
    return base::Ok();
  };
  auto flag = [&](const char* key, bool& out) -> base::Status {
    if (!j.contains(key) || j[key].is_null()) return base::Ok();
    if (!j[key].is_boolean()) return base::Errorf("%w: %s must be true or false", ErrInvalidPrintInput, key);
    out = j[key].get<bool>();
    return base::Ok();
  };
  FV_TRY(str("printer", job.Printer));
  FV_TRY(str("pageRange", job.PageRange));
  FV_TRY(str("media", job.Media));
  FV_TRY(flag("duplex", job.Duplex));
  FV_TRY(flag("landscape", job.Landscape));
  if (j.contains("copies") && !j["copies"].is_null()) {
    if (!j["copies"].is_number()) return base::Errorf("%w: copies must be a whole number", ErrInvalidPrintInput);
    // Read as a double so that 2.0 counts as 2, while 2.5 is refused.
    double c = j["copies"].get<double>();
    if (!std::isfinite(c) || c != std::trunc(c)) {
      return base::Errorf("%w: copies must be a whole number", ErrInvalidPrintInput);
    }
    // Any count, however large, is kept within a million either way.
    job.Copies = base::FloatToInt<int>(std::clamp(c, -1e6, 1e6)).value_or(0);
  }
  return job;
}

}  // namespace folivant::printing
