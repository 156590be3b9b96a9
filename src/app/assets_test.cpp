/*
 * Checks the asset handlers through a small recording writer, without a shell or a network. The
 * first test sends requests through the full chain and compares them with the embedded start page;
 * the others take headProbes, the path rules and the media types one at a time.
 */
#include "app/assets.h"

#include <gtest/gtest.h>

#include "base/embed.h"

namespace folivant::app {
namespace {

// Follows the same rule as a real response: the first status is kept, and a body without one means
// 200.
class Recorder final : public websecurity::ResponseWriter {
 public:
  websecurity::Header& header() override { return header_; }
  void WriteHeader(int status) override {
    if (!fixed_) status_ = status;
    fixed_ = true;
  }
  std::size_t Write(std::string_view b) override {
    if (!fixed_) WriteHeader(200);
    body_ += b;
    return b.size();
  }
  websecurity::Header header_;
  int status_ = 200;
  bool fixed_ = false;
  std::string body_;
};

Recorder serve(const websecurity::Handler& h, std::string method, std::string path) {
  Recorder w;
  h(w, websecurity::Request{std::move(method), std::move(path)});
  return w;
}

TEST(Assets, StartPageThroughTheMiddleware) {
  websecurity::Handler h = assetMiddleware()(embeddedFrontendHandler());
  // The expected body comes from the embedded tree itself, so the test does not depend on the
  // page's wording.
  auto index = base::embed::ReadText("frontend/index.html");
  ASSERT_TRUE(index.has_value());
  Recorder get = serve(h, "GET", "/");
  EXPECT_EQ(get.status_, 200);
  EXPECT_EQ(get.body_, *index);
  EXPECT_EQ(get.header_.Get("Content-Type"), "text/html; charset=utf-8");
  const std::string csp = get.header_.Get("Content-Security-Policy");
  EXPECT_NE(csp.find("script-src 'self' 'sha256-"), std::string::npos) << "the page's inline script is allowed: " << csp;

  Recorder head = serve(h, "HEAD", "/");
  EXPECT_EQ(head.status_, 200);
  EXPECT_EQ(head.body_, "");
  EXPECT_EQ(head.header_.All(), get.header_.All()) << "a probe sees the GET answer's headers";

  // "head" is passed on unchanged, and the embedded handler answers every method with the body.
  Recorder lowerHead = serve(h, "head", "/");
  EXPECT_EQ(lowerHead.body_, *index) << "only the exact method is a probe";
}

TEST(Assets, HeadProbesForwardsOtherMethodsUnchanged) {
  std::string seen;
  websecurity::Handler h = headProbes([&](websecurity::ResponseWriter& w, const websecurity::Request& r) {
    seen = r.method + " " + r.path;
    w.header().Set("X-Test", "1");
    // A status other than the default 200 shows that it was forwarded and not filled in.
    w.WriteHeader(201);
    // Runs on every call, HEAD too, where the three bytes are dropped but must still be reported
    // as written.
    EXPECT_EQ(w.Write("abc"), 3u) << "a probe's writer reports the bytes written";
  });
  for (const char* m : {"GET", "POST", "head", "Head"}) {
    Recorder w = serve(h, m, "/x");
    EXPECT_EQ(seen, std::string(m) + " /x");
    EXPECT_EQ(w.body_, "abc");
  }
  Recorder w = serve(h, "HEAD", "/x");
  EXPECT_EQ(seen, "GET /x");
  EXPECT_EQ(w.status_, 201);
  EXPECT_EQ(w.header_.Get("X-Test"), "1");
  EXPECT_EQ(w.body_, "");
}

TEST(Assets, PathsOutsideTheTreeAreNotFound) {
  websecurity::Handler h = embeddedFrontendHandler();
  // These fail for different reasons. "/missing.js" is a valid path without a file; the two with
  // ".." are refused, not resolved, although resolving the second would give the start page.
  // "//index.html/" turns into index.html inside a folder index.html, and "/a//b" has an empty
  // element in the middle.
  for (const char* p : {"/missing.js", "/../frontend/index.html", "/a/../index.html", "//index.html/", "/a//b"}) {
    EXPECT_EQ(serve(h, "GET", p).status_, 404) << p;
  }
  EXPECT_EQ(serve(h, "GET", "/index.html?x=1").status_, 200);
  // The leading slash is optional.
  EXPECT_EQ(serve(h, "GET", "index.html").status_, 200);
}

TEST(Assets, ContentTypes) {
  // ".JS" shows that case is ignored, and "/dir.v/file" that a dot in a folder's name does not
  // count.
  const std::pair<const char*, const char*> cases[] = {
      {"/a.JS", "text/javascript; charset=utf-8"}, {"/x/y.css", "text/css; charset=utf-8"},
      {"/f.woff2", "font/woff2"},                  {"/noext", "application/octet-stream"},
      {"/dir.v/file", "application/octet-stream"}, {"/i.svg", "image/svg+xml"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(contentTypeFor(path), type) << path;
}

}  // namespace
}  // namespace folivant::app
