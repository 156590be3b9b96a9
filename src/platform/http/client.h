// The program's one HTTP client layer (libcurl underneath).
//
// `Client::Do` runs one exchange: the request's method, address, headers and
// optional body go out; the reply's head (status, headers, and for HTTPS the
// TLS facts of the connection) reaches `on_head` before any body byte, and the
// body then reaches `on_body` in chunks. A failing callback stops the transfer
// and its error is returned as is. `Do` never follows a redirect: a redirect
// reply is handed over like any other, with its target in `location`, unless
// the request refuses redirects, which makes it fail with ErrRedirectRefused.
//
// `Get` is the update service's form: a GET that follows redirects by hand, at
// most kMaxRedirects of them and only to "https://" addresses.
//
// Time limits come from the context: its deadline bounds the whole exchange
// (connecting to the last body byte), and a cancelled context stops it within
// about a second (curl's progress callback). Transport failures read
// `<Method> "<url>": <reason>` and wrap the context's error when it ended the
// exchange, ErrDeadlineExceeded on curl's own time-out, ErrCertificate when
// the peer's certificate failed verification. Header values never appear in
// error texts, so a bearer token cannot leak through them.
//
// Thread safety: a client is immutable and may serve concurrent requests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace folivant::platform::http {

inline constexpr int kMaxRedirects = 10;
// Largest body chunk handed to a body callback.
inline constexpr std::size_t kChunkBytes = 256 * 1024;

// The peer's certificate failed verification (unknown authority, wrong name,
// expired): wrapped by the transport error.
inline const base::Error ErrCertificate = base::NewSentinel("certificate verification failed");
// A redirect reply to a request that refuses redirects.
inline const base::Error ErrRedirectRefused = base::NewSentinel("redirect refused");

using Headers = std::vector<std::pair<std::string, std::string>>;

// The server's first certificate, as presented.
struct PeerCertificate {
  std::string subject;     // RFC 2253 text
  std::string issuer;      // RFC 2253 text
  int64_t not_before = 0;  // Unix seconds
  int64_t not_after = 0;
  std::vector<std::string> dns_names;  // subjectAltName DNS entries, in order
  std::string der;                     // the DER bytes
};

// Facts of the TLS session a reply came over, read while the transfer lives.
struct TLSState {
  int version = 0;           // 0x0303 for TLS 1.2, 0x0304 for TLS 1.3
  std::string cipher_suite;  // the standard (IANA) name
  std::string server_name;   // the name sent in SNI; empty for an address
  bool verified = false;     // a chain to a trusted root was verified
  std::optional<PeerCertificate> peer;  // none when the server sent none
};

struct ResponseHead {
  int status = 0;
  std::string status_line;      // "200 OK", "404 Not Found"
  int64_t content_length = -1;  // -1 when the server declared none
  Headers headers;              // as received, names in their own case
  std::string location;         // a redirect's target, resolved; else empty
  std::optional<TLSState> tls;  // none for plain HTTP

  // The first value of a header (names compared without regard to case).
  std::optional<std::string> Header(std::string_view name) const;
};

struct Request {
  std::string method = "GET";
  std::string url;
  // Sent in order. An empty value is sent as an empty header ("Name:"),
  // never dropped.
  Headers headers;
  // A body, sent with its exact length; none sends no body (a POST or PUT
  // without one sends "Content-Length: 0").
  std::optional<std::string> body;
  // A redirect reply fails the exchange with ErrRedirectRefused.
  bool refuse_redirects = false;
};

using HeadFunc = std::function<base::Status(const ResponseHead&)>;
using BodyFunc = std::function<base::Status(std::string_view)>;

class Client {
 public:
  virtual ~Client() = default;
  virtual base::Status Do(const base::Context& ctx, const Request& request, const HeadFunc& on_head,
                          const BodyFunc& on_body) const = 0;

  // GETs `url` following redirects to "https://" addresses only. `on_head`
  // sees the final response; redirect replies and their bodies are dropped.
  base::Status Get(const base::Context& ctx, const std::string& url, const Headers& headers,
                   const HeadFunc& on_head, const BodyFunc& on_body) const;
};

// A whole reply read into memory, its body bounded.
struct Response {
  ResponseHead head;
  std::string body;         // at most limit + 1 bytes
  bool over_limit = false;  // the body had more than `limit` bytes (reading stopped there)
  // The transfer failed after the head had arrived (the body is partial).
  std::optional<base::Error> read_error;
};
// Runs `request`; `check_head` (optional) may refuse the reply before any
// body byte is read, and its error is returned as is. The body is read to at
// most `limit` + 1 bytes. Fails only when no head arrived (or check_head
// refused it); a failure while reading the body is `read_error`.
base::Result<Response> Fetch(const Client& client, const base::Context& ctx, const Request& request,
                             std::size_t limit, const HeadFunc& check_head = nullptr);

struct ClientOptions {
  // PEM file of the authorities trusted for TLS; empty: the system's.
  std::string ca_file;
  // Plain "http://" addresses are allowed too (the caller decides when).
  bool allow_http = false;
  // TLS 1.2 at least (else curl's own floor).
  bool min_tls12 = false;
};

// The libcurl-backed client.
std::shared_ptr<const Client> NewClient(ClientOptions options = {});

}  // namespace folivant::platform::http
