// Security headers for the responses that serve the embedded interface.
//
// Every response gets a strict Content-Security-Policy and three further
// headers (X-Content-Type-Options "nosniff", Referrer-Policy "no-referrer",
// Cross-Origin-Opener-Policy "same-origin"). The policy's script directive is
// "script-src 'self'" ("script-src 'self' 'unsafe-eval'" in the development
// variant) followed, for an HTML page, by one 'sha256-...' source per
// distinct inline script of that page, so exactly those inline scripts run.
//
// Pages are recognised by their path: a path whose last element has no
// extension, or ends ".html" (any case), is answered into memory first, then
// inspected and sent; every other file (scripts, styles, images, fonts)
// streams straight through with the policy without hashes, and keeps any
// policy the wrapped handler sets itself. On inspected responses these four
// headers always replace the wrapped handler's.
//
// Example:
//   websecurity::Handler served = websecurity::ForEnvironment(std::move(assets));
//
// Thread safety: the returned handlers hold only the wrapped handler and the
// development flag; they may serve any number of requests concurrently when
// the wrapped handler can.
#pragma once

#include <string>
#include <string_view>

#include "websecurity/http.h"

namespace folivant::websecurity {

// The middleware with the normal policy.
Handler CSP(Handler next);
// The middleware whose script directive also allows 'unsafe-eval', for an
// interface served by a development server.
Handler CSPDev(Handler next);

// Whether this build honours FRONTEND_DEVSERVER_URL (a development build,
// chosen when the program is built; off in release builds).
bool DevServerAllowed();
// The program's choice: CSPDev when this is a development build and the
// environment variable FRONTEND_DEVSERVER_URL is non-empty, CSP otherwise.
Handler ForEnvironment(Handler next);

// ---- the pieces, exposed for tests and the developer tool -----------------

// The policy text without hash sources.
std::string scriptPolicy(bool development);
// True when the response to `path` is buffered and inspected: no extension
// in the last path element, or the extension ".html" in any case.
bool requiresHTMLInspection(std::string_view path);
// Sets the four security headers on `h`, replacing earlier values.
void setSecurityHeaders(Header& h, const std::string& policy);
// True when the header's Content-Type, lower-cased, begins "text/html".
bool isHTML(const Header& h);
// Appends every value of `src` under its name in `dst`.
void copyHeaders(Header& dst, const Header& src);

}  // namespace folivant::websecurity
