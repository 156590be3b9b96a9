// The update package's HTTPS client: one GET at a time, streamed.
//
// Only "https://" addresses are fetched. Redirects are followed by hand, at
// most kMaxRedirects of them, and only to "https://" addresses: a redirect
// that leaves HTTPS fails before anything is sent to its target. Time limits
// come from the context (its deadline bounds the whole exchange, and a
// cancelled context stops it within about a second).
//
// Thread safety: a client is immutable and may serve concurrent requests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace folivant::update {

inline constexpr int kMaxRedirects = 10;
// Largest body chunk handed to a body callback.
inline constexpr std::size_t kChunkBytes = 256 * 1024;

struct HttpResponseHead {
  int status = 0;
  std::string status_line;     // "200 OK", "404 Not Found"
  int64_t content_length = -1;  // -1 when the server declared none
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // GETs `url` with `headers`. `on_head` sees the final response's head
  // before any body byte; `on_body` then receives the body in chunks. A
  // failing callback stops the transfer and its error is returned as is.
  // Transport failures read `Get "<url>": <reason>` (wrapping the context's
  // error when it ended the exchange).
  virtual base::Status Get(const base::Context& ctx, const std::string& url, const HttpHeaders& headers,
                           const std::function<base::Status(const HttpResponseHead&)>& on_head,
                           const std::function<base::Status(std::string_view)>& on_body) const = 0;
};

struct HttpClientOptions {
  // PEM file of the authorities trusted for TLS; empty: the system's.
  std::string ca_file;
};

// The libcurl-backed client.
std::shared_ptr<const HttpClient> NewHttpClient(HttpClientOptions options = {});

}  // namespace folivant::update
