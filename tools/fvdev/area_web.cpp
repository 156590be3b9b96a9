// fvdev web: a folder served through the interface's security headers on
// 127.0.0.1, and the inline-script hashes of a page.
#include <httplib.h>

#include <filesystem>
#include <iostream>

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
    if (status_ == 0) status_ = status;
  }
  std::size_t Write(std::string_view bytes) override {
    WriteHeader(200);
    body_.append(bytes);
    return bytes.size();
  }
  void Into(httplib::Response& res) const {
    res.status = status_ == 0 ? 200 : status_;
    for (const auto& [name, values] : header_.All()) {
      for (const std::string& v : values) res.headers.emplace(name, v);
    }
    res.body = body_;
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
    std::string rel = r.path == "/" ? "index.html" : r.path.substr(r.path.empty() ? 0 : 1);
    fs::path target = (root / rel).lexically_normal();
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
  httplib::Server server;
  server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    BufferedWriter w;
    served(w, websecurity::Request{req.method, req.path});
    w.Into(res);
  });
  if (!server.listen("127.0.0.1", port_number)) return base::Errorf("web serve: cannot listen on 127.0.0.1:%s", port);
  return base::Ok();
}

FVDEV_OPERATION(web, hashes, "FILE: the sorted SHA-256 sources of FILE's inline scripts as JSON") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string html, base::ReadFileLimit(args[0], 64 << 20));
  base::Json arr = base::Json::array();
  for (const std::string& h : websecurity::inlineScriptHashes(html)) arr.push_back(h);
  out << base::JsonCompact(arr) << "\n";
  return base::Ok();
}

}  // namespace folivant
