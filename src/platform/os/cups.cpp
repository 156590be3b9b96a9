#include "platform/os/cups.h"

#include <cups/cups.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "base/files.h"

namespace folivant::platform::os {

namespace {

struct HttpCloser {
  void operator()(http_t* h) const { httpClose(h); }
};
using HttpPtr = std::unique_ptr<http_t, HttpCloser>;

struct IppDeleter {
  void operator()(ipp_t* p) const { ippDelete(p); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// Called by the CUPS library whenever the server has been silent for the
// poll interval: 1 keeps waiting, 0 gives up.
int keepWaiting(http_t*, void* user) {
  const auto* ctx = static_cast<const base::Context*>(user);
  return ctx->Done() ? 0 : 1;
}

constexpr double kPollSeconds = 0.2;

// The error of a failed exchange: the context's when it ended, else the
// library's last message.
base::Error lastError(const base::Context& ctx, std::string_view what) {
  if (auto err = ctx.Err()) return base::Errorf("%s: %w", what, *err);
  const char* msg = cupsLastErrorString();
  return base::Errorf("%s: %s", what, msg != nullptr && *msg != '\0' ? msg : "unknown CUPS error");
}

base::Result<HttpPtr> connect(const base::Context& ctx) {
  if (auto err = ctx.Err()) return base::Errorf("connect to the print server: %w", *err);
  int msec = 30000;
  if (auto deadline = ctx.Deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - base::Context::Clock::now());
    msec = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(left.count(), msec)));
  }
  cupsSetServer(nullptr);  // read CUPS_SERVER and the client configuration afresh
  int cancel = 0;
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, msec, &cancel);
  if (http == nullptr) return lastError(ctx, "connect to the print server");
  httpSetTimeout(http, kPollSeconds, keepWaiting, const_cast<base::Context*>(&ctx));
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
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
  static const char* const kAttrs[] = {"printer-name"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, kAttrs);
  IppPtr response(cupsDoRequest(http, request, "/"));
  if (!response) {
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND && !ctx.Done()) return std::string();
    return lastError(ctx, "default printer");
  }
  if (ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
    if (ippGetStatusCode(response.get()) == IPP_STATUS_ERROR_NOT_FOUND) return std::string();
    return lastError(ctx, "default printer");
  }
  ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME);
  const char* name = a != nullptr ? ippGetString(a, 0, nullptr) : nullptr;
  return std::string(name != nullptr ? name : "");
}

}  // namespace

base::Result<std::vector<CupsPrinter>> CupsListPrinters(const base::Context& ctx) {
  FV_ASSIGN_OR_RETURN(HttpPtr http, connect(ctx));
  FV_ASSIGN_OR_RETURN(std::string default_name, serverDefault(ctx, http.get()));

  static const char* const kAttrs[] = {"printer-name", "printer-state"};
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kAttrs)), nullptr, kAttrs);
  IppPtr response(cupsDoRequest(http.get(), request, "/"));
  std::vector<CupsPrinter> out;
  if (!response) {
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND && !ctx.Done()) return out;  // no queues
    return lastError(ctx, "list printers");
  }
  if (ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
    if (ippGetStatusCode(response.get()) == IPP_STATUS_ERROR_NOT_FOUND) return out;
    return lastError(ctx, "list printers");
  }
  CupsPrinter current;
  bool have = false;
  auto flush = [&] {
    if (have && !current.name.empty()) {
      current.is_default = current.name == default_name;
      out.push_back(current);
    }
    current = CupsPrinter{};
    have = false;
  };
  for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a != nullptr; a = ippNextAttribute(response.get())) {
    if (ippGetName(a) == nullptr) {  // a group separator ends one printer
      flush();
      continue;
    }
    if (ippGetGroupTag(a) != IPP_TAG_PRINTER) continue;
    have = true;
    std::string_view name = ippGetName(a);
    if (name == "printer-name" && ippGetValueTag(a) == IPP_TAG_NAME) {
      if (const char* v = ippGetString(a, 0, nullptr)) current.name = v;
    } else if (name == "printer-state" && ippGetValueTag(a) == IPP_TAG_ENUM) {
      current.state = stateOf(ippGetInteger(a, 0));
    }
  }
  flush();
  return out;
}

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
  if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                       "/printers/%s", printer.c_str()) != HTTP_URI_STATUS_OK) {
    return base::Errorf("print: invalid printer name %q", printer);
  }
  cups_option_t* options = nullptr;
  int n = 0;
  n = cupsAddOption("copies", std::to_string(job.copies < 1 ? 1 : job.copies).c_str(), n, &options);
  if (!job.page_ranges.empty()) n = cupsAddOption("page-ranges", job.page_ranges.c_str(), n, &options);
  if (job.duplex) n = cupsAddOption("sides", "two-sided-long-edge", n, &options);
  std::string title = job.title.empty() ? file.filename().string() : job.title;

  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
  cupsEncodeOptions2(request, n, options, IPP_TAG_OPERATION);
  cupsEncodeOptions2(request, n, options, IPP_TAG_JOB);
  cupsFreeOptions(n, options);
  const char* encoded = std::strrchr(uri, '/');  // the encoded name ends the address
  std::string resource = std::string("/printers/") + (encoded != nullptr ? encoded + 1 : "");
  IppPtr response(cupsDoFileRequest(http.get(), request, resource.c_str(), file.c_str()));
  if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) return lastError(ctx, "print");
  return base::Ok();
}

}  // namespace folivant::platform::os
