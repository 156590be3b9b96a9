/*
 * Sends the client's JSON calls over HTTP and turns their failures into typed errors with a code,
 * a kind and a message. A management call checks address and token, sets a deadline and hands over
 * to requestJSONBody, which builds the request, lets internal::exchange collect a bounded reply
 * and gives the body to the caller's decoder. A failure before any reply head is classified by its
 * cause, a failing status by its number or, where the caller reads error bodies, by the server's
 * own code and message. The calls are const and leave the client unchanged.
 */
#include "orvaneclient/client.h"

#include "base/bytes.h"
#include "base/json_value.h"
#include "base/utf8.h"
#include "orvaneclient/codec.h"
#include "orvaneclient/internal.h"

namespace folivant::orvaneclient {

namespace http = platform::http;

// ---- errors ------------------------------------------------------------------------
base::Error newError(std::string code, std::string kind, std::string message, int status,
                     std::optional<base::Error> cause) {
  // The message is copied here, not moved, because it is needed again below as the text of the
  // error.
  Error e{std::move(code), std::move(kind), message, status, cause};
  std::vector<base::Error> causes;
  if (cause) causes.push_back(*cause);
  return base::MakeTyped(std::move(e), std::move(message), std::move(causes));
}

// The cause is left out of the JSON; only the four plain fields are written.
std::optional<std::string> ErrorJSON(const base::Error& err) {
  const Error* e = base::As<Error>(err);
  if (e == nullptr) return std::nullopt;
  base::Json j = base::Json::object();
  j["code"] = e->Code;
  j["kind"] = e->Kind;
  j["message"] = e->Message;
  j["http_status"] = e->HTTPStatus;
  return base::JsonCompact(j);
}

// The first match wins, so a failure that is both a cancellation and a timeout is reported as
// cancelled. The status is 0 because no reply came, and the failure is kept as the cause.
base::Error classifyRequestError(const base::Error& failure) {
  if (base::Is(failure, base::ErrCanceled)) {
    return newError("orvane_request_cancelled", "cancelled", "The Orvane connection check was cancelled.", 0, failure);
  }
  if (base::Is(failure, base::ErrDeadlineExceeded)) {
    return newError("orvane_request_timeout", "unreachable", "The Orvane instance did not respond before the timeout.",
                    0, failure);
  }
  if (base::Is(failure, http::ErrCertificate)) {
    return newError("orvane_tls_trust_failed", "tls_trust", "The Orvane TLS certificate could not be trusted.", 0,
                    failure);
  }
  return newError("orvane_unreachable", "unreachable", "The Orvane instance could not be reached.", 0, failure);
}

base::Error classifyHTTPError(int status) {
  if (status == 401) {
    return newError("orvane_authentication_required", "authentication",
                    "Orvane requires authentication for this request.", status);
  }
  if (status == 403) {
    return newError("orvane_forbidden", "authorization", "Your Orvane account is not authorized for this request.",
                    status);
  }
  if (status == 404) {
    return newError("orvane_api_not_found", "incompatible", "The compatible Orvane management API was not found.",
                    status);
  }
  // Must come after the three tests above, which it would otherwise swallow. A 409 or 429 ends up
  // here as rejected, a 503 below as a server error.
  if (status < 500) return newError("orvane_request_rejected", "server", "Orvane rejected the connection check.", status);
  return newError("orvane_server_error", "server", "Orvane reported a temporary server error.", status);
}

// The code and message come from the body, the kind only from the status. For example, 409 with
// code "busy" and a blank message gives "busy", kind "conflict" and the standard message. A body
// that does not fit the expected shape falls back to the status alone.
base::Error decodeTemplateLibraryError(int status, std::string_view body) {
  base::Error fallback = classifyHTTPError(status);
  if (body.size() > kMaxErrorBodyBytes) return fallback;
  base::Result<base::Json> j = codec::parse(body);
  if (!j || !j->is_object()) return fallback;
  const base::Json* inner = codec::member(*j, "error");
  if (inner == nullptr || !inner->is_object()) return fallback;
  const base::Json* code = codec::member(*inner, "code");
  const base::Json* message = codec::member(*inner, "message");
  // A field of the wrong type fails the whole decode.
  if ((code != nullptr && !code->is_null() && !code->is_string()) ||
      (message != nullptr && !message->is_null() && !message->is_string())) {
    return fallback;
  }
  // A null code is treated like a missing one, and both lead to the fallback. A missing message
  // only gets the standard text.
  std::string c = code != nullptr && code->is_string() ? code->get<std::string>() : "";
  if (base::TrimSpace(c).empty()) return fallback;
  std::string m(base::TrimSpace(message != nullptr && message->is_string() ? message->get<std::string>() : ""));
  if (m.empty()) m = "Orvane rejected the template library request.";
  std::string kind = "server";
  // Statuses not listed, the 5xx ones included, keep the kind "server".
  switch (status) {
    case 400: case 422: case 428: kind = "invalid_input"; break;
    case 401: kind = "authentication"; break;
    case 403: kind = "authorization"; break;
    case 404: kind = "not_found"; break;
    case 409: case 412: kind = "conflict"; break;
    default: break;
  }
  return newError(c, kind, m, status);
}

// ---- small rules -------------------------------------------------------------------
std::string formatBearerToken(std::string_view token) {
  std::string_view t = base::TrimSpace(token);
  if (t.empty()) return "";
  // A token that brings its own scheme keeps its spelling: "bearer abc" is returned as it is,
  // while "abc" becomes "Bearer abc".
  if (t.size() >= 7 && base::ToLower(t.substr(0, 7)) == "bearer ") return std::string(t);
  return "Bearer " + std::string(t);
}

// Works on bytes, so a UTF-8 character of two bytes becomes two escapes. "a/b" gives "a%2Fb", and
// since "%" is not kept, "a%2Fb" would give "a%252Fb": escape an id only once.
std::string escapePathSegment(std::string_view id) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned matters: a negative char would make the shift below index outside the hex table.
  for (unsigned char c : id) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("-_.~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

namespace internal {

base::Error invalidURL(const base::Error& cause) {
  return newError("orvane_invalid_url", "invalid_url", "The Orvane instance URL is invalid.", 0, cause);
}

bool success(int status) { return status >= 200 && status <= 299; }

// Returns an error only when no head arrived or check_head refused the reply. In the other cases
// the caller gets a reply and must look at failing, read_error and over_limit before using the
// body.
base::Result<Exchanged> exchange(const http::Client& client, const base::Context& ctx, const http::Request& req,
                                 std::size_t limit, const http::HeadFunc& check_head) {
  Exchanged out;
  http::Response& r = out.response;
  bool have_head = false;
  // Starts as the limit for a successful body; the head callback lowers or raises it to the
  // error-body bound when the status is a failing one.
  std::size_t cap = limit;
  // Marks a stop made by the body callback itself, so that it can be told apart from a transport
  // failure afterwards.
  const base::Error stop = base::NewSentinel("body over limit");
  std::optional<base::Error> refused;
  base::Status st = client.Do(
      ctx, req,
      [&](const http::ResponseHead& h) -> base::Status {
        r.head = h;
        have_head = true;
        // A failing reply skips check_head, so its error body can still be read.
        if (!success(h.status)) {
          out.failing = true;
          cap = kMaxErrorBodyBytes;
          return base::Ok();
        }
        if (check_head) {
          base::Status ok = check_head(h);
          // Kept aside so that the caller gets the checker's own error, whatever the transport
          // returns for it.
          if (!ok) refused = ok.error();
          return ok;
        }
        return base::Ok();
      },
      [&](std::string_view chunk) -> base::Status {
        // Reading stops one byte past the bound: enough to know it was passed.
        r.body.append(chunk.substr(0, cap + 1 - std::min(r.body.size(), cap + 1)));
        // At most cap + 1 bytes are held: with a cap of 10 and 8 bytes held, a chunk of 20 adds 3,
        // and 11 is over. A body of exactly cap bytes passes.
        if (r.body.size() > cap) {
          r.over_limit = true;
          return base::Unexpected(stop);
        }
        return base::Ok();
      });
  // Comes first, because a refusal also ends the transfer after the head has arrived and would
  // otherwise be recorded as a read error.
  if (refused) return *refused;
  if (!st && !st.error().SameAs(stop)) {
    // Without a head there is no status to go by. With one, the status stays usable, so the
    // failure is only noted beside the partial body.
    if (!have_head) return classifyRequestError(st.error());
    r.read_error = st.error();
  }
  return out;
}

// An error body that was cut short is not parsed; the status alone then decides.
base::Error failingReply(const http::Response& r) {
  if (r.read_error || r.over_limit) return classifyHTTPError(r.head.status);
  return decodeTemplateLibraryError(r.head.status, r.body);
}

}  // namespace internal

// ---- the client ----------------------------------------------------------------------
Client::Client(ClientOptions options) : timeout_(options.timeout), now_(std::move(options.now)) {
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
  http_ = options.http;
  // The CA file and the TLS minimum reach only a transport built here; one passed in the options
  // keeps its own settings.
  if (!http_) {
    http::ClientOptions o;
    o.ca_file = options.ca_file;
    o.allow_http = true;  // only a profile's loopback development address passes NormalizeBaseURL
    o.min_tls12 = true;
    http_ = http::NewClient(o);
  }
}

// With the default 8 s this gives 30 s, and a timeout of 45 s stays 45 s. The type is spelled out
// because the two values are held in different duration units.
std::chrono::milliseconds Client::RenderTimeout() const {
  return std::max<std::chrono::milliseconds>(timeout_, kRenderTimeoutFloor);
}

// Sets no deadline of its own: the context must carry it, which lets a connection check spread one
// deadline over three requests.
base::Result<http::ResponseHead> Client::requestJSONBody(const base::Context& ctx, std::string_view method,
                                                         const std::string& url, std::string_view token,
                                                         const std::optional<std::string>& body,
                                                         const Decoder& decode) const {
  http::Request req;
  req.method = std::string(method);
  req.url = url;
  // A redirect fails the exchange instead of sending the headers, the token among them, to another
  // address.
  req.refuse_redirects = true;
  req.body = body;
  req.headers.emplace_back("Accept", "application/json");
  if (body) req.headers.emplace_back("Content-Type", "application/json");
  req.headers.emplace_back("X-Correlation-ID", base::NewUUID());
  if (!token.empty()) req.headers.emplace_back("Authorization", formatBearerToken(token));
  FV_ASSIGN_OR_RETURN(internal::Exchanged x, internal::exchange(*http_, ctx, req, kMaxJSONReplyBytes));
  // The plain status mapping; the error body is not read.
  if (x.failing) return classifyHTTPError(x.response.head.status);
  http::Response* r = &x.response;
  int status = r->head.status;
  // Broken and oversized replies are sorted out before decoding, so the decoder only sees a
  // complete body.
  if (r->read_error) {
    return newError("orvane_invalid_response", "invalid_response", "Orvane returned an unreadable response.", status,
                    r->read_error);
  }
  if (r->over_limit) {
    return newError("orvane_response_too_large", "invalid_response",
                    "Orvane returned a response larger than the Folivant safety limit.", status);
  }
  // Runs for every successful status, so a reply with an empty body, such as a 204, reaches the
  // decoder too.
  if (base::Status st = decode(r->body); !st) {
    return newError("orvane_invalid_response", "invalid_response", "Orvane returned malformed discovery data.",
                    status, st.error());
  }
  return r->head;
}

base::Status Client::managementJSONBody(const base::Context& ctx, std::string_view token, std::string_view method,
                                        std::string_view path, const Profile& profile,
                                        const std::optional<std::string>& body, const Decoder& decode) const {
  // Address and token are checked before the deadline starts, and a failure in either sends
  // nothing. The path is appended directly after "/api/v1" and so must begin with a slash.
  base::Result<std::string> base_url = NormalizeBaseURL(profile.base_url, profile.allow_insecure_local_http);
  if (!base_url) return base::Unexpected(internal::invalidURL(base_url.error()));
  if (base::TrimSpace(token).empty()) {
    return base::Unexpected(newError("orvane_authentication_required", "authentication",
                                     "Orvane management requires authentication.", 0));
  }
  base::CancelableContext limited = base::WithTimeout(ctx, timeout_);
  auto r = requestJSONBody(limited.ctx, method, *base_url + "/api/v1" + std::string(path), token, body, decode);
  // Cancelled before the result is looked at, so success and failure both release the deadline.
  limited.cancel();
  if (!r) return base::Unexpected(r.error());
  return base::Ok();
}

base::Status Client::getManagementPage(const base::Context& ctx, std::string_view token, std::string_view path,
                                       uint64_t after, int limit, const Profile& profile,
                                       const Decoder& decode) const {
  // A limit out of range is refused, not clamped, and no request is made.
  if (limit < 1 || limit > kMaxPageLimit) {
    return base::Unexpected(newError("orvane_invalid_page_limit", "invalid_input",
                                     "The Orvane page limit must be between 1 and 200.", 0));
  }
  // The path must not hold a query yet, as this adds the "?" itself: "/items" after 40 with limit
  // 50 gives "/items?after=40&limit=50".
  std::string full = std::string(path) + "?after=" + std::to_string(after) + "&limit=" + std::to_string(limit);
  return managementJSONBody(ctx, token, "GET", full, profile, std::nullopt, decode);
}

}  // namespace folivant::orvaneclient
