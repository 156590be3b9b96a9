/*
 * Lists print queues and submits files by exchanging IPP messages with the CUPS server. Both
 * public functions begin with connect(), which loads the client library; the cups() table may be
 * used only after that has succeeded. The default queue, when needed, is asked for on the same
 * connection as the main request. The caller's context is handed to the library as a raw pointer
 * for its timeout callback, so it has to outlive the connection.
 */
#include "platform/os/cups.h"

#include <cups/cups.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "base/files.h"
#include "platform/os/system_library.h"

namespace folivant::platform::os {

namespace {

// The client library is opened by the first connection to the print
// server, so a process that never prints never maps it (nor Avahi, D-Bus,
// Kerberos and GnuTLS, which it needs).
#define FOLIVANT_CUPS_FUNCTIONS(F) \
  F(cupsAddOption)                 \
  F(cupsDoFileRequest)             \
  F(cupsDoRequest)                 \
  F(cupsEncodeOptions2)            \
  F(cupsEncryption)                \
  F(cupsFreeOptions)               \
  F(cupsLastError)                 \
  F(cupsLastErrorString)           \
  F(cupsServer)                    \
  F(cupsSetServer)                 \
  F(cupsUser)                      \
  F(httpAssembleURIf)              \
  F(httpClose)                     \
  F(httpConnect2)                  \
  F(httpSetTimeout)                \
  F(ippAddString)                  \
  F(ippAddStrings)                 \
  F(ippDelete)                     \
  F(ippFindAttribute)              \
  F(ippFirstAttribute)             \
  F(ippGetGroupTag)                \
  F(ippGetInteger)                 \
  F(ippGetName)                    \
  F(ippGetStatusCode)              \
  F(ippGetString)                  \
  F(ippGetValueTag)                \
  F(ippNewRequest)                 \
  F(ippNextAttribute)              \
  F(ippPort)
FOLIVANT_SYSTEM_API(Cups, FOLIVANT_CUPS_FUNCTIONS);

// The static is initialised once, so the outcome of the first attempt, a failure included, is what
// later calls get.
base::Result<const Cups*> loadCups() {
  static const auto api = LoadSystemApi<Cups>("print client library", "libcups.so.2");
  return ApiOf(api);
}

// The table, once a connection has loaded it.
const Cups& cups() { return **loadCups(); }

// Closes through the loaded table, which is there by then because an http_t comes only from
// connect().
struct HttpCloser {
  void operator()(http_t* h) const { cups().httpClose(h); }
};
using HttpPtr = std::unique_ptr<http_t, HttpCloser>;

// Used for responses only. Requests stay raw pointers because cupsDoRequest and cupsDoFileRequest
// free them, and owning them here would free them twice.
struct IppDeleter {
  void operator()(ipp_t* p) const { cups().ippDelete(p); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// Called by the CUPS library whenever the server has been silent for the
// poll interval: 1 keeps waiting, 0 gives up.
int keepWaiting(http_t*, void* user) {
  // The pointer is the context that connect() registered.
  const auto* ctx = static_cast<const base::Context*>(user);
  return ctx->Done() ? 0 : 1;
}

// While the server is silent, this is roughly how long a cancelled context can go unnoticed.
constexpr double kPollSeconds = 0.2;

// The error of a failed exchange: the context's when it ended, else the
// library's last message.
base::Error lastError(const base::Context& ctx, std::string_view what) {
  // The context comes first: when keepWaiting gives up, the library reports a failure of its own
  // that would hide the real cause. %w keeps the context's error wrapped.
  if (auto err = ctx.Err()) return base::Errorf("%s: %w", what, *err);
  const char* msg = cups().cupsLastErrorString();
  return base::Errorf("%s: %s", what, msg != nullptr && *msg != '\0' ? msg : "unknown CUPS error");
}

// The returned connection keeps a pointer to ctx, so ctx must stay alive until the connection is
// closed.
base::Result<HttpPtr> connect(const base::Context& ctx) {
  if (auto err = ctx.Err()) return base::Errorf("connect to the print server: %w", *err);
  if (auto api = loadCups(); !api) return base::Errorf("connect to the print server: %w", api.error());
  // The upper limit for connecting, in milliseconds, shortened by a nearer deadline. With 90 s
  // left it stays 30000, with 5 s left it becomes 5000, and a deadline already past gives 1.
  int msec = 30000;
  if (auto deadline = ctx.Deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - base::Context::Clock::now());
    msec = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(left.count(), msec)));
  }
  cups().cupsSetServer(nullptr);  // read CUPS_SERVER and the client configuration afresh
  // Stays 0, so the connection attempt is limited by msec alone; keepWaiting takes over once
  // connected.
  int cancel = 0;
  http_t* http = cups().httpConnect2(cups().cupsServer(), cups().ippPort(), nullptr, AF_UNSPEC, cups().cupsEncryption(), 1, msec, &cancel);
  if (http == nullptr) return lastError(ctx, "connect to the print server");
  // The const_cast only fits the void* parameter; keepWaiting casts back to const and does not
  // modify the context.
  cups().httpSetTimeout(http, kPollSeconds, keepWaiting, const_cast<base::Context*>(&ctx));
  return HttpPtr(http);
}

PrinterState stateOf(int ipp_state) {
  switch (ipp_state) {
    case IPP_PSTATE_IDLE:
      return PrinterState::Idle;
    case IPP_PSTATE_PROCESSING:
      return PrinterState::Processing;
    case IPP_PSTATE_STOPPED:
      return PrinterState::Stopped;
    default:
      return PrinterState::Unknown;
  }
}

// The server's default queue ("" when it has none), asked on `http` so that
// the context's limit applies.
base::Result<std::string> serverDefault(const base::Context& ctx, http_t* http) {
  ipp_t* request = cups().ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
  static const char* const kAttrs[] = {"printer-name"};
  cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, kAttrs);
  IppPtr response(cups().cupsDoRequest(http, request, "/"));
  if (!response) {
    // Not found means the server has no default queue, which is a normal answer, unless the
    // context has ended; then its error is returned.
    if (cups().cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND && !ctx.Done()) return std::string();
    return lastError(ctx, "default printer");
  }
  // IPP numbers its success codes below the others and this is the last of them, so success with
  // ignored attributes passes too.
  if (cups().ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
    if (cups().ippGetStatusCode(response.get()) == IPP_STATUS_ERROR_NOT_FOUND) return std::string();
    return lastError(ctx, "default printer");
  }
  ipp_attribute_t* a = cups().ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME);
  const char* name = a != nullptr ? cups().ippGetString(a, 0, nullptr) : nullptr;
  // Copies the name while the response that owns it is still alive.
  return std::string(name != nullptr ? name : "");
}

}  // namespace

base::Result<std::vector<CupsPrinter>> CupsListPrinters(const base::Context& ctx) {
  FV_ASSIGN_OR_RETURN(HttpPtr http, connect(ctx));
  // Asked first so that each printer can be compared with it below. An error here fails the whole
  // listing, but an empty name merely marks no printer as default.
  FV_ASSIGN_OR_RETURN(std::string default_name, serverDefault(ctx, http.get()));

  static const char* const kAttrs[] = {"printer-name", "printer-state"};
  ipp_t* request = cups().ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kAttrs)), nullptr, kAttrs);
  IppPtr response(cups().cupsDoRequest(http.get(), request, "/"));
  std::vector<CupsPrinter> out;
  if (!response) {
    if (cups().cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND && !ctx.Done()) return out;  // no queues
    return lastError(ctx, "list printers");
  }
  if (cups().ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
    if (cups().ippGetStatusCode(response.get()) == IPP_STATUS_ERROR_NOT_FOUND) return out;
    return lastError(ctx, "list printers");
  }
  CupsPrinter current;
  bool have = false;
  // Ends the printer being collected. A group without a name is dropped, and resetting current
  // keeps one printer's state from leaking into the next that lacks one.
  auto flush = [&] {
    if (have && !current.name.empty()) {
      current.is_default = current.name == default_name;
      out.push_back(current);
    }
    current = CupsPrinter{};
    have = false;
  };
  for (ipp_attribute_t* a = cups().ippFirstAttribute(response.get()); a != nullptr; a = cups().ippNextAttribute(response.get())) {
    if (cups().ippGetName(a) == nullptr) {  // a group separator ends one printer
      flush();
      continue;
    }
    // Skips the attributes of other groups, such as the operation attributes that open a response.
    if (cups().ippGetGroupTag(a) != IPP_TAG_PRINTER) continue;
    have = true;
    std::string_view name = cups().ippGetName(a);
    // The value tag is checked as well as the name, so a value of another type leaves the field at
    // its default.
    if (name == "printer-name" && cups().ippGetValueTag(a) == IPP_TAG_NAME) {
      if (const char* v = cups().ippGetString(a, 0, nullptr)) current.name = v;
    } else if (name == "printer-state" && cups().ippGetValueTag(a) == IPP_TAG_ENUM) {
      current.state = stateOf(cups().ippGetInteger(a, 0));
    }
  }
  // The last group has no separator after it, so without this call the last printer would be lost.
  flush();
  return out;
}

// Success means that the server accepted the job, not that it has been printed.
base::Status CupsPrintFile(const base::Context& ctx, const std::filesystem::path& file, const CupsJob& job) {
  FV_ASSIGN_OR_RETURN(HttpPtr http, connect(ctx));
  std::string printer = job.printer;
  if (printer.empty()) {
    FV_ASSIGN_OR_RETURN(printer, serverDefault(ctx, http.get()));
    if (printer.empty()) return base::Error("print: no default printer");
  }
  // The queue's address: the name is percent-encoded into it, never
  // interpreted.
  char uri[HTTP_MAX_URI];
  // A queue called "Office 2" becomes /printers/Office%202. localhost appears only in this
  // address; the request itself travels over http, to whichever server connect() reached.
  if (cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", cups().ippPort(),
                       "/printers/%s", printer.c_str()) != HTTP_URI_STATUS_OK) {
    return base::Errorf("print: invalid printer name %q", printer);
  }
  // cupsAddOption may move the array and returns the new count, so options and n must be carried
  // together from call to call.
  cups_option_t* options = nullptr;
  int n = 0;
  n = cups().cupsAddOption("copies", std::to_string(job.copies < 1 ? 1 : job.copies).c_str(), n, &options);
  if (!job.page_ranges.empty()) n = cups().cupsAddOption("page-ranges", job.page_ranges.c_str(), n, &options);
  if (job.duplex) n = cups().cupsAddOption("sides", "two-sided-long-edge", n, &options);
  // Without a title, /tmp/report.pdf is queued as report.pdf.
  std::string title = job.title.empty() ? file.filename().string() : job.title;

  ipp_t* request = cups().ippNewRequest(IPP_OP_PRINT_JOB);
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cups().cupsUser());
  cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
  // Each call encodes only the options that belong to its group; copies, for example, goes into
  // the job group. The operation group has to come first in an IPP request.
  cups().cupsEncodeOptions2(request, n, options, IPP_TAG_OPERATION);
  cups().cupsEncodeOptions2(request, n, options, IPP_TAG_JOB);
  // The request holds its own copies by now, so the options can go before it is sent.
  cups().cupsFreeOptions(n, options);
  // Reuses the encoded name, so that the HTTP path and printer-uri agree: for the queue above,
  // Office%202.
  const char* encoded = std::strrchr(uri, '/');  // the encoded name ends the address
  std::string resource = std::string("/printers/") + (encoded != nullptr ? encoded + 1 : "");
  IppPtr response(cups().cupsDoFileRequest(http.get(), request, resource.c_str(), file.c_str()));
  // Covers both a failed exchange, which has no response, and a job that the server refused.
  if (!response || cups().ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) return lastError(ctx, "print");
  return base::Ok();
}

}  // namespace folivant::platform::os
