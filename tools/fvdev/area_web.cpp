// fvdev web: a folder served through the interface's security headers on
// 127.0.0.1, and the inline-script hashes of a page.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <sstream>

#include "base/files.h"
#include "base/json_value.h"
#include "fvdev.h"
#include "websecurity/csp.h"
#include "websecurity/inline_scripts.h"

namespace folivant {
namespace {

namespace fs = std::filesystem;

// Collects a handler's answer, then hands it to the server's response.
class BufferedWriter : public websecurity::ResponseWriter {
 public:
  websecurity::Header& header() override { return header_; }
  void WriteHeader(int status) override {
    // Only the first status counts; 0 means none is set yet.
    if (status_ == 0) status_ = status;
  }
  std::size_t Write(std::string_view bytes) override {
    // Gives 200 to an answer whose handler set no status; after WriteHeader(404) this call changes
    // nothing.
    WriteHeader(200);
    body_.append(bytes);
    return bytes.size();
  }
  // The whole answer as HTTP/1.1 bytes (the connection closes after it).
  std::string Bytes(bool head_only) const {
    std::ostringstream os;
    int status = status_ == 0 ? 200 : status_;
    os << "HTTP/1.1 " << status << (status == 200 ? " OK" : status == 404 ? " Not Found" : "") << "\r\n";
    for (const auto& [name, values] : header_.All()) {
      for (const std::string& v : values) os << name << ": " << v << "\r\n";
    }
    // The length is that of the body even when head_only leaves the body out, so HEAD reports the
    // same length as GET.
    os << "Content-Length: " << body_.size() << "\r\nConnection: close\r\n\r\n";
    if (!head_only) os << body_;
    return os.str();
  }

 private:
  websecurity::Header header_;
  int status_ = 0;
  std::string body_;
};

std::string typeOf(const fs::path& p) {
  std::string ext = p.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  return "";  // sniffed where the middleware inspects, else left unset
}

// The folder's files; "/" is index.html. Paths that leave the folder are
// not found.
websecurity::Handler folderHandler(fs::path root) {
  return [root = std::move(root)](websecurity::ResponseWriter& w, const websecurity::Request& r) {
    // The leading slash goes because joining an absolute path would replace root: root / "/a.js"
    // is "/a.js". The empty check keeps substr(1) from throwing on an empty path.
    std::string rel = r.path == "/" ? "index.html" : r.path.substr(r.path.empty() ? 0 : 1);
    fs::path target = (root / rel).lexically_normal();
    // Compares whole path components after ".." has been folded. With root /srv/site,
    // "/../site2/a" becomes /srv/site2/a, which differs at site2 although the text /srv/site is a
    // prefix of it; the walk stops before root.end() and the answer is 404 without a read.
    auto [end, _] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    auto data = end == root.end() ? base::ReadFileLimit(target, 64 << 20) : base::Result<std::string>(base::ErrNotExist);
    if (!data) {
      w.header().Set("Content-Type", "text/plain; charset=utf-8");
      w.WriteHeader(404);
      w.Write("404 page not found\n");
      return;
    }
    if (std::string t = typeOf(target); !t.empty()) w.header().Set("Content-Type", t);
    w.Write(*data);
  };
}

// A minimal HTTP server on 127.0.0.1: one request per connection, GET and
// HEAD, connections handled one after another. Enough for curl and a
// headless browser; it runs until the process is stopped.
base::Status serveLoopback(int port, const websecurity::Handler& handler) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Error("web serve: cannot open a socket");
  // Lets a restarted server bind the port while connections of the previous run are still in
  // TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return base::Errorf("web serve: cannot listen on 127.0.0.1:%d", port);
  }
  for (;;) {
    int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    // Connections are served one at a time, so a client that sends nothing would hold up the
    // others; after 5 seconds without data recv fails and the read loop ends.
    timeval tv{5, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string req;
    char buf[4096];
    // Reads up to the blank line that ends the headers; a request body is not waited for. The size
    // is tested before each read of at most 4096 bytes, so req stays below 65536 + 4096 bytes.
    while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.append(buf, static_cast<std::size_t>(n));
    }
    // Without a line end, find gives npos and substr takes all of req. "GET /a.js?v=1 HTTP/1.1"
    // gives method GET and path /a.js; an empty request gives an empty method and so 405.
    std::istringstream line(req.substr(0, req.find("\r\n")));
    std::string method, target;
    line >> method >> target;
    std::string path = target.substr(0, target.find('?'));
    BufferedWriter w;
    if ((method == "GET" || method == "HEAD") && path.starts_with("/")) {
      handler(w, websecurity::Request{method, path});
    } else {
      w.WriteHeader(405);
    }
    std::string bytes = w.Bytes(method == "HEAD");
    for (std::size_t off = 0; off < bytes.size();) {
      // send may take only part of the bytes, hence the offset. MSG_NOSIGNAL turns a client that
      // has gone away into an error return; otherwise SIGPIPE would end the process.
      ssize_t n = ::send(c, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    ::shutdown(c, SHUT_WR);
    ::close(c);
  }
}

}  // namespace

FVDEV_OPERATION(web, serve, "--root DIR --port P [--dev]: serve DIR on 127.0.0.1 through the security headers") {
  std::string root, port;
  bool dev = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--root" && i + 1 < args.size()) {
      root = args[++i];
    } else if (args[i] == "--port" && i + 1 < args.size()) {
      port = args[++i];
    } else if (args[i] == "--dev") {
      dev = true;
    } else {
      return fvdev::UsageError();
    }
  }
  if (root.empty() || port.empty()) return fvdev::UsageError();
  int port_number = 0;
  try {
    port_number = std::stoi(port);
  } catch (const std::exception&) {
    return fvdev::UsageError();
  }
  fs::path abs_root = fs::absolute(root).lexically_normal();
  websecurity::Handler files = folderHandler(abs_root);
  websecurity::Handler served = dev ? websecurity::CSPDev(files) : websecurity::ForEnvironment(files);
  // Returns only when the socket cannot be set up, so a status that comes back is an error.
  return serveLoopback(port_number, served);
}

FVDEV_OPERATION(web, hashes, "FILE: the sorted SHA-256 sources of FILE's inline scripts as JSON") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string html, base::ReadFileLimit(args[0], 64 << 20));
  // Starts as an array so that a page without inline scripts prints [] and not null.
  base::Json arr = base::Json::array();
  for (const std::string& h : websecurity::inlineScriptHashes(html)) arr.push_back(h);
  out << base::JsonCompact(arr) << "\n";
  return base::Ok();
}

}  // namespace folivant
