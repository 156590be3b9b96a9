/*
 * Runs a streamed GET on libcurl, one easy handle per request. Get loops over redirect hops; each
 * hop fills a fresh Exchange, which curl's header, body and progress callbacks share with the
 * calling code through a user pointer. The header callback decides whether a response is a
 * redirect, and the body callback relies on that decision. An error from the caller's own
 * callbacks is parked in the Exchange, because curl can only report that a callback stopped the
 * transfer.
 */
#include "update/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include "base/bytes.h"

namespace folivant::update {

namespace {

// Supplies the text when the status line has none, as in HTTP/2. An unlisted code gives "", and
// the status line is then the bare number.
std::string reasonFor(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

// 304 is left out on purpose of the loop: it names no new address, so it goes to the caller as an
// ordinary response.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool startsWithHttps(std::string_view url) { return url.starts_with("https://"); }

// The state of one exchange, shared with curl's callbacks.
struct Exchange {
  // The pointers borrow Get's arguments, so an Exchange must not outlive that call.
  const base::Context* ctx = nullptr;
  const std::function<base::Status(const HttpResponseHead&)>* on_head = nullptr;
  const std::function<base::Status(std::string_view)>* on_body = nullptr;
  HttpResponseHead head;
  bool headers_done = false;
  bool redirecting = false;
  std::optional<base::Error> failure;  // a callback's own error
};

// curl calls this once per header line, including the blank line that ends the headers. Returning
// anything other than size * n aborts the transfer.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {  // a new response (after 1xx or on a redirect)
    // Starting over drops what an interim response said, so its fields cannot mix with those of
    // the next one.
    x->head = HttpResponseHead{};
    x->headers_done = false;
    std::size_t sp = line.find(' ');
    std::string_view rest = sp == std::string_view::npos ? "" : line.substr(sp + 1);
    int status = 0;
    std::size_t i = 0;
    while (i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9') status = status * 10 + (rest[i++] - '0');
    // For "HTTP/2 404" the digits give 404 and nothing remains, so the table supplies "Not Found"
    // and the line reads "404 Not Found". A line without a code leaves status 0, which never
    // reaches on_head.
    std::string reason(base::TrimSpace(rest.substr(i)));
    if (reason.empty()) reason = reasonFor(status);
    x->head.status = status;
    x->head.status_line = reason.empty() ? std::to_string(status) : std::to_string(status) + " " + reason;
    return size * n;
  }
  std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name = base::ToLower(line.substr(0, colon));
    std::string_view value = base::TrimSpace(line.substr(colon + 1));
    if (name == "content-length") {
      int64_t v = 0;
      bool ok = !value.empty();
      for (char c : value) {
        // The bound assumes the largest digit, 9, so the multiplication below cannot overflow. It
        // is slightly strict: even 9223372036854775807 is refused and reads as -1, the same as no
        // declared length.
        if (c < '0' || c > '9' || v > (INT64_MAX - 9) / 10) {
          ok = false;
          break;
        }
        v = v * 10 + (c - '0');
      }
      x->head.content_length = ok ? v : -1;
    }
    return size * n;
  }
  // The blank line ends the headers. Interim 1xx responses are passed over, and headers_done keeps
  // a second blank line of the same response from calling on_head again.
  if (line.empty() && x->head.status >= 200 && !x->headers_done) {
    x->headers_done = true;
    x->redirecting = isRedirect(x->head.status);
    if (!x->redirecting) {
      base::Status st = (*x->on_head)(x->head);
      if (!st) {
        x->failure = st.error();
        return 0;
      }
    }
  }
  return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  if (x->redirecting) return size * n;  // the body of a redirect is dropped
  std::string_view chunk(data, size * n);
  while (!chunk.empty()) {
    // Cuts whatever curl delivers into pieces of at most kChunkBytes, the size promised to body
    // callbacks.
    std::string_view part = chunk.substr(0, kChunkBytes);
    base::Status st = (*x->on_body)(part);
    if (!st) {
      x->failure = st.error();
      return CURL_WRITEFUNC_ERROR;
    }
    chunk.remove_prefix(part.size());
  }
  return size * n;
}

// curl calls this regularly during a transfer, even when no data flows, and a non-zero result
// aborts it. This is how a cancelled context stops a stalled request.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<Exchange*>(user);
  return x->ctx->Done() ? 1 : 0;
}

void initCurlOnce() {
  static std::once_flag once;
  // The global setup has to precede the first handle; call_once makes that hold when several
  // threads create clients together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(HttpClientOptions o) : options_(std::move(o)) { initCurlOnce(); }

  base::Status Get(const base::Context& ctx, const std::string& url, const HttpHeaders& headers,
                   const std::function<base::Status(const HttpResponseHead&)>& on_head,
                   const std::function<base::Status(std::string_view)>& on_body) const override {
    std::string current = url;
    for (int hop = 0;; ++hop) {
      // Tested at the top of each pass, so a redirect target is checked before any connection to
      // it is opened.
      if (!startsWithHttps(current)) {
        return base::Errorf("Get %q: redirect to a non-HTTPS address refused", current);
      }
      // A new Exchange per hop, since a leftover redirecting flag would make onBody discard the
      // real body.
      Exchange x;
      x.ctx = &ctx;
      x.on_head = &on_head;
      x.on_body = &on_body;
      std::string next;
      FV_TRY(once(ctx, current, headers, x, next));
      if (!x.redirecting) return base::Ok();
      // The redirect itself triggers no callback, so success alone does not prove that a response
      // was delivered; callers have to note whether on_head ran.
      if (next.empty()) return base::Ok();  // a redirect without a target: nothing more to fetch
      if (hop + 1 >= kMaxRedirects) return base::Errorf("Get %q: stopped after %d redirects", next, kMaxRedirects);
      current = next;
    }
  }

 private:
  base::Status once(const base::Context& ctx, const std::string& url, const HttpHeaders& headers, Exchange& x,
                    std::string& redirect_to) const {
    if (auto err = ctx.Err()) return base::Errorf("Get %q: %w", url, *err);
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return base::Errorf("Get %q: cannot start a transfer", url);
    curl_slist* list = nullptr;
    // curl copies each string, so the temporary may go away; the list itself must last until the
    // transfer is over.
    for (const auto& [name, value] : headers) list = curl_slist_append(list, (name + ": " + value).c_str());
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // curl must not follow redirects itself, or the HTTPS test and hop limit in Get would be
    // bypassed.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps curl from using signals for timeouts, which is unsafe in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kChunkBytes));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
    // Progress calls are off by default; without this line onProgress would never run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &x);
    if (!options_.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ca_file.c_str());
    if (auto deadline = ctx.Deadline()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - base::Context::Clock::now());
      // curl takes 0 as "no limit", so 0.4 ms left, which truncates to 0, or a deadline already
      // passed becomes 1 ms.
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, left.count())));
    }
    CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK && x.redirecting) {
      char* target = nullptr;
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target);
      // The target, made absolute by curl, belongs to the handle and has to be copied before the
      // cleanup below.
      if (target != nullptr) redirect_to = target;
    }
    curl_easy_cleanup(curl);
    curl_slist_free_all(list);
    // The order matters: the callback's error comes first, because rc would only show a generic
    // write error. The context follows, because a cancellation reaches curl as a mere aborted
    // callback.
    if (x.failure) return *x.failure;
    if (rc == CURLE_OK) return base::Ok();
    if (auto err = ctx.Err()) return base::Errorf("Get %q: %w", url, *err);
    // curl's timer can fire just before the context sees its own deadline, so the timeout is
    // mapped to the same error.
    if (rc == CURLE_OPERATION_TIMEDOUT) return base::Errorf("Get %q: %w", url, base::ErrDeadlineExceeded);
    std::string reason = errbuf[0] != '\0' ? std::string(base::TrimSpace(errbuf)) : curl_easy_strerror(rc);
    return base::Errorf("Get %q: %s", url, reason);
  }

  HttpClientOptions options_;
};

}  // namespace

std::shared_ptr<const HttpClient> NewHttpClient(HttpClientOptions options) {
  return std::make_shared<CurlClient>(std::move(options));
}

}  // namespace folivant::update
