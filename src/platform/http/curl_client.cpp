// The libcurl implementation of Client, with the TLS facts read through
// OpenSSL while the transfer is alive (curl frees the session with it).
// Calls go through the table below, so curl's option-checking macros (which
// name the functions directly) stay off.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>

#include "base/fmt.h"
#include "base/utf8.h"
#include "platform/http/client.h"
#include "platform/os/system_library.h"

namespace folivant::platform::http {

namespace {

// curl is opened by the first request, and OpenSSL's session calls by the
// first HTTPS answer, so a process that never goes on the network never maps
// them (nor the protocol and name libraries curl needs).
#define FOLIVANT_CURL_FUNCTIONS(F) \
  F(curl_easy_cleanup)             \
  F(curl_easy_getinfo)             \
  F(curl_easy_init)                \
  F(curl_easy_perform)             \
  F(curl_easy_setopt)              \
  F(curl_easy_strerror)            \
  F(curl_free)                     \
  F(curl_global_init)              \
  F(curl_slist_append)             \
  F(curl_slist_free_all)           \
  F(curl_url)                      \
  F(curl_url_cleanup)              \
  F(curl_url_get)                  \
  F(curl_url_set)
// A curl function that is newly called below needs its name in the list above, because callers
// reach it as a member of this table.
FOLIVANT_SYSTEM_API(Curl, FOLIVANT_CURL_FUNCTIONS);

// The function-local static makes the load run once, even when first requests race, and later
// calls get the same outcome, good or bad. `cu()` dereferences that outcome untested, so `Do`
// checks this result before anything touches the table.
base::Result<const Curl*> loadCurl() {
  static const auto api = os::LoadSystemApi<Curl>("HTTP client library", "libcurl.so.4");
  return os::ApiOf(api);
}

// The table, once a request has loaded it.
const Curl& cu() { return **loadCurl(); }

#define FOLIVANT_SSL_FUNCTIONS(F) \
  F(SSL_CIPHER_standard_name)     \
  F(SSL_get1_peer_certificate)    \
  F(SSL_get_current_cipher)       \
  F(SSL_get_servername)           \
  F(SSL_get_verify_result)        \
  F(SSL_version)
// The X509, ASN1 and BIO functions used below are called by name and don't belong to this table.
FOLIVANT_SYSTEM_API(Ssl, FOLIVANT_SSL_FUNCTIONS);

// Works like `loadCurl`, but a failure here doesn't fail the request: `tlsState` then returns
// nothing and the reply is delivered without TLS facts.
base::Result<const Ssl*> loadSsl() {
  static const auto api = os::LoadSystemApi<Ssl>("TLS library", "libssl.so.3");
  return os::ApiOf(api);
}

// Fills in the phrase when a status line has none, as HTTP/2 replies do: "HTTP/2 404" becomes "404
// Not Found". An unlisted status gives "", and `onHeader` then writes the bare number.
std::string reasonFor(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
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
    case 409: return "Conflict";
    case 410: return "Gone";
    case 412: return "Precondition Failed";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

// Decides which replies get a resolved `location` and can be refused. A 304, or a 201 that carries
// a Location header, counts as an ordinary reply and keeps `location` empty.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "GET" -> "Get", as the transport's messages name a method.
std::string methodWord(std::string_view method) {
  std::string s = base::ToLower(method);
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// Prints into a memory BIO. The data pointer belongs to the BIO, so the text is copied out before
// the BIO is freed.
std::string nameText(X509_NAME* name) {
  if (name == nullptr) return "";
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return "";
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(std::max(0L, n)));
  BIO_free(bio);
  return out;
}

// The fields are UTC, hence `timegm` and not `mktime`, which would apply the local zone. Null is
// tested first because OpenSSL reads a null time as the current one. A missing or unreadable time
// gives 0.
int64_t unixSeconds(const ASN1_TIME* t) {
  std::tm tm{};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
  return static_cast<int64_t>(timegm(&tm));
}

// Borrows `cert`, which the caller still has to free. The names and times are pointers into the
// certificate and must not be freed here.
PeerCertificate peerCertificate(X509* cert) {
  PeerCertificate p;
  p.subject = nameText(X509_get_subject_name(cert));
  p.issuer = nameText(X509_get_issuer_name(cert));
  p.not_before = unixSeconds(X509_get0_notBefore(cert));
  p.not_after = unixSeconds(X509_get0_notAfter(cert));
  // Unlike the getters above, this returns a newly decoded list that must be freed, or null when
  // the certificate lacks a usable extension.
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  if (names != nullptr) {
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
      const GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
      if (g->type != GEN_DNS) continue;
      // The bytes carry their own length and need not end in a zero, so the string is built from
      // pointer and length.
      const unsigned char* d = ASN1_STRING_get0_data(g->d.dNSName);
      p.dns_names.emplace_back(reinterpret_cast<const char*>(d), ASN1_STRING_length(g->d.dNSName));
    }
    GENERAL_NAMES_free(names);
  }
  // The first call, with no buffer, measures the encoding; the second writes it. `i2d_X509`
  // advances the pointer it is given, which is why it gets the separate variable `out`.
  int len = i2d_X509(cert, nullptr);
  if (len > 0) {
    p.der.resize(static_cast<std::size_t>(len));
    auto* out = reinterpret_cast<unsigned char*>(p.der.data());
    i2d_X509(cert, &out);
  }
  return p;
}

// Must run while the transfer is alive, so `onHeader` calls it on the status line. Each early
// return means "no facts", not an error.
std::optional<TLSState> tlsState(CURL* curl) {
  curl_tlssessioninfo* info = nullptr;
  if (cu().curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr) return std::nullopt;
  // `internals` has a type that depends on curl's TLS backend; the cast to `SSL*` below holds for
  // OpenSSL alone.
  if (info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) return std::nullopt;
  auto api = loadSsl();
  if (!api) return std::nullopt;
  const Ssl& ssl = **api;
  SSL* session = static_cast<SSL*>(info->internals);
  TLSState s;
  s.version = ssl.SSL_version(session);
  if (const SSL_CIPHER* c = ssl.SSL_get_current_cipher(session)) {
    if (const char* name = ssl.SSL_CIPHER_standard_name(c)) s.cipher_suite = name;
  }
  if (const char* sni = ssl.SSL_get_servername(session, TLSEXT_NAMETYPE_host_name)) s.server_name = sni;
  // The "get1" form adds a reference, which `X509_free` below gives back. After that `cert` is
  // merely compared with null.
  X509* cert = ssl.SSL_get1_peer_certificate(session);
  if (cert != nullptr) {
    s.peer = peerCertificate(cert);
    X509_free(cert);
  }
  // curl verifies every peer; a session that got this far with a clean
  // verify result had its chain verified.
  s.verified = cert != nullptr && ssl.SSL_get_verify_result(session) == X509_V_OK;
  return s;
}

// A Location value resolved against the address it came from.
std::string resolve(const std::string& base, const std::string& ref) {
  if (ref.empty()) return "";
  CURLU* u = cu().curl_url();
  if (u == nullptr) return "";
  std::string out;
  // Setting a URL on a handle that already holds one resolves the new one against it: "b" set over
  // a path "/x/a" gives "/x/b". The flag lets a target with a scheme curl can't fetch be reported
  // too. If either step fails, the result is empty.
  if (cu().curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      cu().curl_url_set(u, CURLUPART_URL, ref.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* text = nullptr;
    if (cu().curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK && text != nullptr) {
      out = text;
      cu().curl_free(text);
    }
  }
  cu().curl_url_cleanup(u);
  return out;
}

// The state of one exchange, shared with curl's callbacks.
struct Exchange {
  CURL* curl = nullptr;
  // These pointers borrow the arguments of `Do`; they stay valid because `curl_easy_perform`
  // finishes before `Do` returns.
  const base::Context* ctx = nullptr;
  const Request* request = nullptr;
  const HeadFunc* on_head = nullptr;
  const BodyFunc* on_body = nullptr;
  ResponseHead head;
  bool headers_done = false;
  std::optional<base::Error> failure;  // a callback's own error
};

// curl calls this once for each header line. A status line starts a fresh head, "Name: value"
// lines fill it, and the blank line hands it to `on_head`. Returning anything but `size * n` makes
// curl stop, so the failure paths store their error in `failure` and return 0.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {  // a new response (after 1xx)
    // Starting over keeps the headers of an interim 100 reply out of the final one.
    x->head = ResponseHead{};
    x->headers_done = false;
    std::size_t sp = line.find(' ');
    // For "HTTP/1.1 404 Not Found" this is "404 Not Found"; the loop below takes at most three
    // digits, giving 404, and the trimmed remainder is the phrase.
    std::string_view rest = sp == std::string_view::npos ? "" : line.substr(sp + 1);
    int status = 0;
    std::size_t i = 0;
    while (i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9') status = status * 10 + (rest[i++] - '0');
    std::string reason(base::TrimSpace(rest.substr(i)));
    if (reason.empty()) reason = reasonFor(status);
    x->head.status = status;
    x->head.status_line = reason.empty() ? std::to_string(status) : std::to_string(status) + " " + reason;
    // The session's facts are only reachable while the transfer lives.
    if (x->request->url.starts_with("https://")) x->head.tls = tlsState(x->curl);
    return size * n;
  }
  std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name(base::TrimSpace(line.substr(0, colon)));
    std::string_view value = base::TrimSpace(line.substr(colon + 1));
    // Accepts plain digits only. The bound is tested before each multiplication, so `v * 10 + 9`
    // still fits in 64 bits. An empty, signed or oversized value leaves the length at -1, while
    // the header itself is still recorded as received.
    if (base::ToLower(name) == "content-length") {
      int64_t v = 0;
      bool ok = !value.empty();
      for (char c : value) {
        if (c < '0' || c > '9' || v > (INT64_MAX - 9) / 10) {
          ok = false;
          break;
        }
        v = v * 10 + (c - '0');
      }
      x->head.content_length = ok ? v : -1;
    }
    x->head.headers.emplace_back(std::move(name), std::string(value));
    return size * n;
  }
  // The status test skips the blank line after a 1xx reply, and `headers_done` keeps a blank line
  // after trailers from delivering the head twice.
  if (line.empty() && x->head.status >= 200 && !x->headers_done) {
    x->headers_done = true;
    if (isRedirect(x->head.status)) {
      x->head.location = resolve(x->request->url, x->head.Header("Location").value_or(""));
      // The refusal comes before `on_head`, so the callback never sees a refused redirect.
      if (x->request->refuse_redirects) {
        x->failure = base::Error(base::Sprintf("%s %q: %s", methodWord(x->request->method), x->request->url,
                                               ErrRedirectRefused.Message()),
                                 {ErrRedirectRefused});
        return 0;
      }
    }
    base::Status st = (*x->on_head)(x->head);
    if (!st) {
      x->failure = st.error();
      return 0;
    }
  }
  return size * n;
}

// Passes curl's data on in pieces of at most `kChunkBytes`: 600 KiB would go out as 256, 256 and
// 88 KiB. Each piece is a view into curl's buffer, so a callback that needs the bytes later must
// copy them.
size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::string_view chunk(data, size * n);
  while (!chunk.empty()) {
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

// A non-zero result makes curl abort the transfer; `Do` then finds the reason in the context's
// error.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<Exchange*>(user);
  return x->ctx->Done() ? 1 : 0;
}

// Goes through `cu()`, so `loadCurl` must have succeeded first. `call_once` makes concurrent first
// requests wait until curl's global set-up is finished.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { cu().curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool hasHeader(const Headers& headers, std::string_view name) {
  std::string want = base::ToLower(name);
  for (const auto& h : headers) {
    if (base::ToLower(h.first) == want) return true;
  }
  return false;
}

// Each `Do` creates its own curl handle and `Exchange` and changes no member, which is what lets
// threads share one client. It also means that connections aren't reused between calls.
class CurlClient final : public Client {
 public:
  explicit CurlClient(ClientOptions o) : options_(std::move(o)) {}

  base::Status Do(const base::Context& ctx, const Request& req, const HeadFunc& on_head,
                  const BodyFunc& on_body) const override {
    const std::string word = methodWord(req.method);
    // Tested first, so a context that has already ended costs neither a library load nor a
    // connection.
    if (auto err = ctx.Err()) return base::Errorf("%s %q: %w", word, req.url, *err);
    if (auto api = loadCurl(); !api) return base::Errorf("%s %q: %w", word, req.url, api.error());
    initCurlOnce();
    CURL* curl = cu().curl_easy_init();
    if (curl == nullptr) return base::Errorf("%s %q: cannot start a transfer", word, req.url);
    curl_slist* list = nullptr;
    for (const auto& [name, value] : req.headers) {
      // curl drops "Name:" with nothing after it; "Name;" sends it empty.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      // curl copies the string, so `line` may die with the loop pass. The returned pointer is the
      // list's head and has to be kept.
      list = cu().curl_slist_append(list, line.c_str());
    }
    const bool sends_body = req.body.has_value() || req.method == "POST" || req.method == "PUT";
    if (sends_body) {
      // A name with a colon and no value tells curl to leave out a header it would add itself. The
      // same form below stops curl from labelling the body as form data when the caller named no
      // type.
      list = cu().curl_slist_append(list, "Expect:");  // no 100-continue round trip
      if (!hasHeader(req.headers, "Content-Type")) list = cu().curl_slist_append(list, "Content-Type:");
    }
    Exchange x;
    x.curl = curl;
    x.ctx = &ctx;
    x.request = &req;
    x.on_head = &on_head;
    x.on_body = &on_body;
    char errbuf[CURL_ERROR_SIZE] = {0};
    cu().curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
    cu().curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, options_.allow_http ? "http,https" : "https");
    // With curl's own following off, redirect replies reach `onHeader` as final replies.
    cu().curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    if (options_.min_tls12) cu().curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (req.method == "POST") {
      cu().curl_easy_setopt(curl, CURLOPT_POST, 1L);
    } else if (req.method == "HEAD") {
      // Besides sending HEAD, this tells curl not to wait for a body. `CURLOPT_CUSTOMREQUEST`
      // below changes just the method word.
      cu().curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (req.method != "GET") {
      cu().curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    if (sends_body) {
      // curl keeps the pointer without copying, so the body must outlive the transfer; hence a
      // reference to the request's string or to the member `empty_`. The explicit size lets a body
      // contain zero bytes.
      const std::string& body = req.body ? *req.body : empty_;
      cu().curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      cu().curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    }
    cu().curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    cu().curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps curl from using signals for its time-outs, which would be unsound with several
    // threads.
    cu().curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    cu().curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kChunkBytes));
    cu().curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    cu().curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
    cu().curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    cu().curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
    // Without this curl never calls `onProgress`, and cancelling the context would go unnoticed
    // during a transfer.
    cu().curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    cu().curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    cu().curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &x);
    if (!options_.ca_file.empty()) cu().curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ca_file.c_str());
    if (auto deadline = ctx.Deadline()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - base::Context::Clock::now());
      // curl reads 0 as "no time limit", so a deadline that has just passed, say -5 ms left,
      // becomes 1 ms.
      cu().curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, left.count())));
    }
    CURLcode rc = cu().curl_easy_perform(curl);
    // The header list is freed after the handle that refers to it.
    cu().curl_easy_cleanup(curl);
    cu().curl_slist_free_all(list);
    // The order of these tests picks the error reported. A callback's own error comes first, since
    // curl would describe it just as a failed write; the context's error comes next, ahead of
    // curl's time-out.
    if (x.failure) return *x.failure;
    if (rc == CURLE_OK) return base::Ok();
    if (auto err = ctx.Err()) return base::Errorf("%s %q: %w", word, req.url, *err);
    if (rc == CURLE_OPERATION_TIMEDOUT) return base::Errorf("%s %q: %w", word, req.url, base::ErrDeadlineExceeded);
    // curl's buffer has the more specific text; it was zeroed above, so an empty one means curl
    // wrote nothing and the generic text for the code is used.
    std::string reason = errbuf[0] != '\0' ? std::string(base::TrimSpace(errbuf)) : cu().curl_easy_strerror(rc);
    std::string message = base::Sprintf("%s %q: %s", word, req.url, reason);
    if (rc == CURLE_PEER_FAILED_VERIFICATION) return base::Error(std::move(message), {ErrCertificate});
    return base::Error(std::move(message));
  }

 private:
  ClientOptions options_;
  std::string empty_;
};

}  // namespace

std::shared_ptr<const Client> NewClient(ClientOptions options) {
  return std::make_shared<CurlClient>(std::move(options));
}

}  // namespace folivant::platform::http
