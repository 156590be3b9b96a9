/*
 * Turns a request path into a file of the embedded tree and answers it with status, media type,
 * length and bytes. Paths are checked element by element first, and a refused path gets the same
 * 404 as a missing file. Around that handler, assetMiddleware puts the security headers and,
 * outermost, the rewriting of HEAD to GET. serveAsset joins this to the shell: it runs a handler
 * against a writer in memory and copies the result into the shell's response.
 */
#include "app/assets.h"

#include <array>
#include <cctype>
#include <utility>

#include "base/embed.h"
#include "websecurity/csp.h"

namespace folivant::app {

namespace {

constexpr std::string_view kTreePrefix = "frontend/";

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 127 can be in a plain char.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The embedded path for a URL path, or "" when the path may not name a file
// of the tree (".." elements, empty elements in the middle, NUL bytes).
std::string treePath(std::string_view urlPath) {
  std::string_view p = urlPath;
  // The query and fragment go first, so "/index.html?x=1" finds index.html and a "/" inside a
  // query is not taken for a folder.
  if (std::size_t q = p.find_first_of("?#"); q != std::string_view::npos) p = p.substr(0, q);
  while (p.starts_with('/')) p.remove_prefix(1);
  std::string out;
  std::size_t start = 0;
  // With "<=" the loop also runs for an empty last element: "a/" gives "a", then an empty part at
  // the end of the string.
  while (start <= p.size()) {
    std::size_t slash = p.find('/', start);
    std::string_view part = p.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == ".." || part == "." || part.find('\0') != std::string_view::npos) return {};
    if (slash == std::string_view::npos) {
      out += part;
      break;
    }
    // Only an empty element followed by another slash gets here, as in "a//b"; an empty last one
    // has already left the loop above.
    if (part.empty()) return {};
    out += part;
    out += '/';
    start = slash + 1;
  }
  // "/" becomes "frontend/index.html" and "/docs/" becomes "frontend/docs/index.html". A folder
  // named without its closing slash is looked up as a file.
  if (out.empty() || out.ends_with('/')) out += "index.html";
  return std::string(kTreePrefix) + out;
}

}  // namespace

std::string contentTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
  }};
  std::size_t slash = path.rfind('/');
  // Only the last element counts, so the dot in "/dir.v/file" is not taken for an extension.
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext = lower(name.substr(dot));
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return std::string(type);
  }
  return "application/octet-stream";
}

websecurity::Handler embeddedFrontendHandler() {
  return [](websecurity::ResponseWriter& w, const websecurity::Request& r) {
    std::string path = treePath(r.path);
    std::optional<std::span<const uint8_t>> data;
    if (!path.empty()) data = base::embed::ReadFile(path);
    // Empty both for a refused path and for a file that is not in the tree.
    if (!data) {
      w.header().Set("Content-Type", "text/plain; charset=utf-8");
      w.header().Set("X-Content-Type-Options", "nosniff");
      w.WriteHeader(404);
      w.Write("404 page not found\n");
      return;
    }
    w.header().Set("Content-Type", contentTypeFor(path));
    w.header().Set("Content-Length", std::to_string(data->size()));
    w.WriteHeader(200);
    w.Write(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  };
}

websecurity::Handler headProbes(websecurity::Handler next) {
  return [next = std::move(next)](websecurity::ResponseWriter& w, const websecurity::Request& r) {
    if (r.method != "HEAD") {
      next(w, r);
      return;
    }
    // The request is const, so a copy carries the changed method. The inner handlers do all the
    // work of a GET, which makes status and headers, Content-Length included, match.
    websecurity::Request get = r;
    get.method = "GET";
    headerOnlyWriter hw(w);
    next(hw, get);
  };
}

namespace {

// Keeps a whole response in memory. The first status wins, and a Write without one fixes it at
// 200.
class MemoryWriter final : public websecurity::ResponseWriter {
 public:
  websecurity::Header& header() override { return header_; }
  void WriteHeader(int status) override {
    if (fixed_) return;
    fixed_ = true;
    status_ = status;
  }
  std::size_t Write(std::string_view bytes) override {
    WriteHeader(200);
    body_ += bytes;
    return bytes.size();
  }
  websecurity::Header header_;
  bool fixed_ = false;
  int status_ = 200;
  std::string body_;
};

}  // namespace

platform::shell::AssetResponse serveAsset(const websecurity::Handler& handler,
                                          const platform::shell::AssetRequest& request) {
  MemoryWriter w;
  handler(w, websecurity::Request{request.Method, request.Path});
  platform::shell::AssetResponse out;
  out.Status = w.status_;
  for (const auto& [name, values] : w.header_.All()) {
    // A header with several values becomes several pairs of the same name, so none is lost.
    for (const std::string& v : values) out.Headers.emplace_back(name, v);
  }
  out.Body = std::move(w.body_);
  return out;
}

Middleware assetMiddleware() {
  // headProbes must stay outside: the security layer then sees a GET, and its headers on a HEAD
  // answer equal those on the page itself.
  return [](websecurity::Handler next) { return headProbes(websecurity::ForEnvironment(std::move(next))); };
}

}  // namespace folivant::app
