// Printing an existing file (in practice a PDF) and listing the printers,
// through the system's print service (CUPS).
//
// Every refusal of the job's settings wraps ErrInvalidPrintInput, so its
// message begins "invalid print input: ". Page ranges go to the print
// service as its page-ranges option and duplex as two-sided long-edge
// printing; landscape and media are accepted and not used. A print service
// that does not answer within 30 s is given up with
// "the print system did not respond within 30s: context deadline exceeded".
//
// Example:
//   printing::Job job;
//   job.Copies = 2;
//   job.PageRange = "1-3,5";
//   if (auto st = printing::PrintFile(ctx, "/tmp/a.pdf", job); !st) ...
//
// Thread safety: stateless; calls may come from several threads at once.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/context.h"
#include "base/error.h"

namespace folivant::printing {

inline const base::Error ErrInvalidPrintInput = base::NewSentinel("invalid print input");
// Answered where the system offers no printing; the shell shows it as an
// unavailable service.
inline const base::Error ErrPrintingUnsupported = base::NewSentinel("printing is not supported on this platform");

inline constexpr int kMaxCopies = 999;
// How long the print service may take to answer one call.
inline constexpr auto kPrintSystemTimeout = std::chrono::seconds(30);

// The print settings as the interface sends them (camelCase JSON keys).
struct Job {
  std::string Printer;    // "printer": empty means the default printer
  int Copies = 0;         // "copies": 0 or less means 1; at most 999
  std::string PageRange;  // "pageRange": digits, commas and hyphens
  bool Duplex = false;    // "duplex"
  bool Landscape = false; // "landscape": accepted, not used
  std::string Media;      // "media": accepted, not used
};

// One installed printer.
struct Printer {
  std::string Name;      // "name"
  bool IsDefault = false;  // "isDefault"
  std::string Status;    // "status": "idle", "printing", "stopped" or "" (omitted)
};

// Validates the job and sends `path` to the printer. Failures:
// "invalid print input: no file to print", "cannot read the file to print: ...",
// "invalid print input: copies must be between 1 and 999",
// "invalid print input: page range may only contain digits, commas and hyphens",
// "print: <the print service's message>", or the 30 s message.
base::Status PrintFile(const base::Context& ctx, std::string_view path, const Job& job);

// The installed printers in the print service's order; none is an empty list.
// Failures: "list printers: ..." or the 30 s message.
base::Result<std::vector<Printer>> List(const base::Context& ctx);

// JSON forms: a compact array of printers; a job read from an object.
std::string PrintersJson(const std::vector<Printer>& printers);
nlohmann::ordered_json PrintersToJson(const std::vector<Printer>& printers);
base::Result<Job> ParseJobJson(std::string_view text);
// The same from a JSON value already read (its compact text held to the
// same size).
base::Result<Job> ReadJobJson(const nlohmann::ordered_json& v);

// ---- internals, exposed for tests ----------------------------------------------
base::Status validatePageRange(std::string_view range);
// The platform's printing and listing with a chosen limit.
base::Status printPlatform(const base::Context& ctx, const std::string& path, const Job& job,
                           std::chrono::milliseconds limit = kPrintSystemTimeout);
base::Result<std::vector<Printer>> listPlatform(const base::Context& ctx,
                                                std::chrono::milliseconds limit = kPrintSystemTimeout);

}  // namespace folivant::printing
