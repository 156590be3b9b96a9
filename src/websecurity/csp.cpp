/*
 * Wraps a handler so that its responses carry the security headers, by one of two routes chosen
 * from the request path. A possible page is first written into a CapturedResponse, because the
 * hashes of its inline scripts must stand in a header that goes out before the body. Other paths
 * stream directly. Both routes start from scriptPolicy, which puts the script directive last and
 * leaves it open, so that further sources can simply be appended.
 */
#include "websecurity/csp.h"

#include <cstdlib>
#include <utility>

#include "base/utf8.h"
#include "websecurity/captured_response.h"
#include "websecurity/inline_scripts.h"
#include "websecurity/sniff.h"

namespace folivant::websecurity {

namespace {

// Every directive but the script one, in the order they are sent.
constexpr std::string_view kFixedDirectives[] = {
    "default-src 'none'",
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: blob:",
    "font-src 'self' data:",
    "connect-src 'self'",
    "media-src 'self' data: blob:",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
    "frame-src 'none'",
    "worker-src 'none'",
    "manifest-src 'self'",
    "frame-ancestors 'none'",
};

Handler csp(Handler next, bool development) {
  return [next = std::move(next), development](ResponseWriter& w, const Request& r) {
    if (!requiresHTMLInspection(r.path)) {
      // The headers must be in place before the handler runs, since its first write may already
      // send them.
      setSecurityHeaders(w.header(), scriptPolicy(development));
      next(w, r);
      return;
    }
    CapturedResponse captured = newCapturedResponse();
    next(captured, r);
    // This has to come before setSecurityHeaders: copying appends values, and the later Set then
    // replaces the handler's own policy instead of sending two.
    copyHeaders(w.header(), captured.header());
    std::string policy = scriptPolicy(development);
    if (isHTML(captured.header())) {
      for (const std::string& hash : inlineScriptHashes(captured.body())) {
        policy += " 'sha256-" + hash + "'";
      }
    }
    setSecurityHeaders(w.header(), policy);
    w.WriteHeader(captured.status());
    w.Write(captured.body());
  };
}

}  // namespace

void CapturedResponse::WriteHeader(int status) {
  if (wrote_) return;
  status_ = status;
  wrote_ = true;
}

std::size_t CapturedResponse::Write(std::string_view bytes) {
  if (!wrote_) WriteHeader(200);
  // The first write settles the type for the whole body, since later writes find the header set.
  if (!header_.Has("Content-Type")) header_.Set("Content-Type", DetectContentType(bytes));
  body_.append(bytes);
  return bytes.size();
}

Handler CSP(Handler next) { return csp(std::move(next), false); }
Handler CSPDev(Handler next) { return csp(std::move(next), true); }

bool DevServerAllowed() {
#ifdef FOLIVANT_DEVELOPMENT_BUILD
  return true;
#else
  return false;
#endif
}

Handler ForEnvironment(Handler next) {
  // The variable is read once, when the handler is wrapped, and not per request.
  const char* dev = std::getenv("FRONTEND_DEVSERVER_URL");
  if (DevServerAllowed() && dev != nullptr && *dev != '\0') return CSPDev(std::move(next));
  return CSP(std::move(next));
}

std::string scriptPolicy(bool development) {
  std::string policy;
  for (std::string_view d : kFixedDirectives) {
    policy += d;
    policy += "; ";
  }
  policy += "script-src 'self'";
  if (development) policy += " 'unsafe-eval'";
  return policy;
}

bool requiresHTMLInspection(std::string_view path) {
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return true;
  // A separator after the last dot means that the dot belongs to a folder: "/v1.2/editor" has no
  // extension.
  if (path.find_first_of("/\\", dot) != std::string_view::npos) return true;
  std::string ext = base::ToLower(path.substr(dot));
  return ext == ".html";
}

void setSecurityHeaders(Header& h, const std::string& policy) {
  h.Set("Content-Security-Policy", policy);
  h.Set("X-Content-Type-Options", "nosniff");
  h.Set("Referrer-Policy", "no-referrer");
  h.Set("Cross-Origin-Opener-Policy", "same-origin");
}

bool isHTML(const Header& h) { return base::ToLower(h.Get("Content-Type")).starts_with("text/html"); }

void copyHeaders(Header& dst, const Header& src) {
  for (const auto& [name, values] : src.All()) {
    for (const std::string& v : values) dst.Add(name, v);
  }
}

}  // namespace folivant::websecurity
