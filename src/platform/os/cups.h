// Printing through CUPS: the print queues the CUPS server knows, and sending
// a file to one of them.
//
// The server is the one the CUPS client library chooses (CUPS_SERVER, the
// client configuration, else the local scheduler). Every call talks to it
// over one connection of its own and gives up as soon as `ctx` is done,
// returning an error that wraps the context's error. Names and options go
// into IPP attributes as they are; nothing is ever run through a shell.
//
// Thread safety: safe from any thread; calls share nothing.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace folivant::platform::os {

// Queue states as CUPS reports them.
enum class PrinterState { Unknown, Idle, Processing, Stopped };

struct CupsPrinter {
  std::string name;
  bool is_default = false;
  PrinterState state = PrinterState::Unknown;
};

// The server's queues in its order; an empty server gives an empty list.
base::Result<std::vector<CupsPrinter>> CupsListPrinters(const base::Context& ctx);

struct CupsJob {
  std::string printer;      // empty: the server's default queue
  int copies = 1;
  std::string page_ranges;  // IPP page-ranges text ("1-3,5"); empty: every page
  bool duplex = false;      // sides=two-sided-long-edge
  std::string title;        // job name
};

// Submits `file` as one job; returns once the server accepted it. A server
// refusal fails with the server's message.
base::Status CupsPrintFile(const base::Context& ctx, const std::filesystem::path& file, const CupsJob& job);

}  // namespace folivant::platform::os
