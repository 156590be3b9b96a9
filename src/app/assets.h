// The interface's files as the window shell serves them: the folder
// frontend/out built into the executable, answered through the security
// headers (websecurity::CSP, or CSPDev for a development server in a
// development build) and `headProbes`, which answers "HEAD" requests with
// the headers and status of the "GET" answer and no body.
//
// The shell serves these files under its own address scheme, so "/" is
// folivant://app/ and "/index.html" folivant://app/index.html.
//
// Example:
//   websecurity::Handler h = assetMiddleware()(embeddedFrontendHandler());
//
// Thread safety: the handlers keep no state; serve requests concurrently.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/shell/shell.h"
#include "websecurity/http.h"

namespace folivant::app {

// The embedded interface files ("frontend/" in the embedded tree). "/" and
// a folder path answer the folder's "index.html"; a missing file answers
// 404. Every method is answered like "GET".
websecurity::Handler embeddedFrontendHandler();

// The media type of a served file, from its extension.
std::string contentTypeFor(std::string_view path);

// Wraps the real writer: headers and status are forwarded, body bytes are
// dropped and reported as written.
class headerOnlyWriter final : public websecurity::ResponseWriter {
 public:
  explicit headerOnlyWriter(websecurity::ResponseWriter& real) : real_(real) {}
  websecurity::Header& header() override { return real_.header(); }
  void WriteHeader(int status) override { real_.WriteHeader(status); }
  std::size_t Write(std::string_view bytes) override { return bytes.size(); }

 private:
  websecurity::ResponseWriter& real_;
};

// A request whose method is exactly "HEAD" is served as "GET" through a
// headerOnlyWriter; every other request goes to `next` unchanged.
websecurity::Handler headProbes(websecurity::Handler next);

// The middleware the shell puts in front of its assets: the security
// headers (development policy when FRONTEND_DEVSERVER_URL is non-empty and
// this is a development build), then headProbes.
using Middleware = std::function<websecurity::Handler(websecurity::Handler)>;
Middleware assetMiddleware();

// Answers one request of the shell through `handler`, into memory.
platform::shell::AssetResponse serveAsset(const websecurity::Handler& handler,
                                          const platform::shell::AssetRequest& request);

}  // namespace folivant::app
