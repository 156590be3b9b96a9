/*
 * Runs the middleware around small handlers and checks what reaches a recording writer: status,
 * headers, body and number of writes. The recorder copies the headers when the status is fixed, so
 * the tests see what a client would receive and not what was set too late. The number of writes
 * tells the two routes apart, because the usual test handler writes its body in two halves: two
 * writes mean it was streamed, one that it was buffered.
 */
#include "websecurity/csp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "websecurity/captured_response.h"
#include "websecurity/inline_scripts.h"

namespace folivant::websecurity {
namespace {

// Spelled out in full instead of being built from the directive list, so that a changed, missing
// or reordered directive fails the tests.
constexpr std::string_view kPolicy =
    "default-src 'none'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self'; media-src 'self' data: blob:; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-src 'none'; worker-src 'none'; manifest-src 'self'; "
    "frame-ancestors 'none'; script-src 'self'";

// A response writer that records what reaches the transport, in order.
class RecordingWriter : public ResponseWriter {
 public:
  Header& header() override { return header_; }
  void WriteHeader(int status) override {
    // Zero means that no status has gone out. Later calls change nothing, and headers set after
    // the first call appear in header_ but not in sent_header_.
    if (status_ == 0) {
      status_ = status;
      sent_header_ = header_;
    }
  }
  std::size_t Write(std::string_view bytes) override {
    // A write without a status sends 200 first; once a status is fixed, this call has no effect.
    WriteHeader(200);
    body_.append(bytes);
    ++writes_;
    return bytes.size();
  }
  Header header_;
  Header sent_header_;  // the headers as they were when the status went out
  int status_ = 0;
  std::string body_;
  int writes_ = 0;
};

// The handler copies its arguments, since it runs after this function has returned. It sets a
// loose policy of its own to show whose policy wins on each route. A status of 0 leaves out the
// explicit WriteHeader call.
Handler serving(std::string content_type, std::string body, int status = 0) {
  return [=](ResponseWriter& w, const Request&) {
    if (!content_type.empty()) w.header().Set("Content-Type", content_type);
    w.header().Set("Content-Security-Policy", "default-src *");
    w.header().Add("X-Extra", "a");
    if (status != 0) w.WriteHeader(status);
    // Two writes: a streamed response passes both through.
    w.Write(std::string_view(body).substr(0, body.size() / 2));
    w.Write(std::string_view(body).substr(body.size() / 2));
  };
}

TEST(CSPTest, PolicyText) {
  EXPECT_EQ(scriptPolicy(false), kPolicy);
  EXPECT_EQ(scriptPolicy(true), std::string(kPolicy) + " 'unsafe-eval'");
}

TEST(CSPTest, RequiresHTMLInspection) {
  struct Case {
    std::string_view path;
    bool want;
  };
  // A backslash ends a path element just as a slash does, so "/a.b\\c" has no extension. Only
  // ".html" counts as a page extension, so "/page.htm" is streamed.
  const Case cases[] = {
      {"/", true},           {"/editor", true},          {"/index.html", true},
      {"/INDEX.HTML", true}, {"/app.js", false},         {"/style.css", false},
      {"/img/a.png", false}, {"/v1.2/editor", true},     {"/a.b\\c", true},
      {"/page.htm", false},  {"/data.json", false},      {"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(requiresHTMLInspection(c.path), c.want);
  }
}

TEST(CSPTest, StreamedFilesGetFixedPolicyAndKeepTheirOwn) {
  RecordingWriter w;
  Handler h = CSP(serving("text/javascript", "console.log(1);"));
  h(w, Request{"GET", "/assets/app.js"});
  EXPECT_EQ(w.status_, 200);
  EXPECT_EQ(w.body_, "console.log(1);");
  EXPECT_EQ(w.writes_, 2);  // streamed, not buffered
  // The wrapped handler set its own policy after the middleware: it stays.
  EXPECT_EQ(w.sent_header_.Get("Content-Security-Policy"), "default-src *");
  EXPECT_EQ(w.sent_header_.Get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(w.sent_header_.Get("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(w.sent_header_.Get("Cross-Origin-Opener-Policy"), "same-origin");

  RecordingWriter plain;
  // This handler sets no policy, so the one that the middleware set beforehand goes out.
  CSP([](ResponseWriter& w, const Request&) { w.Write("body{}"); })(plain, Request{"GET", "/a.css"});
  EXPECT_EQ(plain.sent_header_.Get("Content-Security-Policy"), kPolicy);
}

TEST(CSPTest, HTMLPageGetsSortedHashesAndUnchangedBody) {
  const std::string page =
      "<!DOCTYPE html><html><head><script>document.title='a'</script>"
      "<script src=\"/app.js\"></script></head><body><script>document.title+='b'</script>"
      "<script>document.title='a'</script></body></html>";
  for (const char* path : {"/", "/editor", "/index.html"}) {
    SCOPED_TRACE(path);
    RecordingWriter w;
    CSP(serving("text/html; charset=utf-8", page))(w, Request{"GET", path});
    std::vector<std::string> hashes = inlineScriptHashes(page);
    // The page has three inline scripts, but the first and third have the same text, and the one
    // with a src attribute adds no hash. That leaves two, listed in the order of their hashes and
    // not of the page.
    ASSERT_EQ(hashes.size(), 2u);
    ASSERT_LT(hashes[0], hashes[1]);
    EXPECT_EQ(w.sent_header_.Get("Content-Security-Policy"),
              std::string(kPolicy) + " 'sha256-" + hashes[0] + "' 'sha256-" + hashes[1] + "'");
    // A single value shows that the handler's own policy was replaced and not joined by a second
    // one.
    EXPECT_EQ(w.sent_header_.Values("Content-Security-Policy").size(), 1u);
    EXPECT_EQ(w.sent_header_.Values("X-Extra"), std::vector<std::string>{"a"});
    EXPECT_EQ(w.status_, 200);
    EXPECT_EQ(w.body_, page);
    EXPECT_EQ(w.writes_, 1);
  }
}

TEST(CSPTest, DevelopmentVariantPutsUnsafeEvalBeforeHashes) {
  RecordingWriter w;
  CSPDev(serving("text/html", "<script></script>"))(w, Request{"GET", "/"});
  EXPECT_EQ(w.sent_header_.Get("Content-Security-Policy"),
            std::string(kPolicy) + " 'unsafe-eval' 'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  RecordingWriter js;
  CSPDev(serving("text/javascript", "x"))(js, Request{"GET", "/a.js"});
  // On a streamed path the handler's own policy stays in the development variant too.
  EXPECT_EQ(js.header_.Get("Content-Security-Policy"), "default-src *");
}

TEST(CSPTest, NonHTMLWithoutExtensionIsBufferedWithoutHashes) {
  RecordingWriter w;
  // The body contains a script tag, but hashes are added by content type, and JSON gets none.
  CSP(serving("application/json", "{\"a\":\"<script>x</script>\"}"))(w, Request{"GET", "/api"});
  EXPECT_EQ(w.sent_header_.Get("Content-Security-Policy"), kPolicy);
  EXPECT_EQ(w.writes_, 1);
}

TEST(CSPTest, SniffsContentTypeWhenUnset) {
  RecordingWriter w;
  // The handler sets no type and writes 17 of the 34 bytes first, so "<html><script>go(" must be
  // enough to recognise a page.
  CSP(serving("", "<html><script>go()</script></html>"))(w, Request{"GET", "/"});
  EXPECT_EQ(w.sent_header_.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(w.sent_header_.Get("Content-Security-Policy"), kPolicy);  // hashes added
}

TEST(CSPTest, FirstStatusWins) {
  RecordingWriter w;
  CSP([](ResponseWriter& w, const Request&) {
    // The path has no extension, so the response is captured, and the second status is dropped
    // before the recorder sees anything.
    w.WriteHeader(404);
    w.WriteHeader(200);
    w.Write("missing");
  })(w, Request{"GET", "/nothing"});
  EXPECT_EQ(w.status_, 404);
  EXPECT_EQ(w.body_, "missing");
}

TEST(CSPTest, CapturedResponseDefaults) {
  CapturedResponse c = newCapturedResponse();
  EXPECT_EQ(c.status(), 200);
  EXPECT_FALSE(c.wrote());
  EXPECT_TRUE(c.header().empty());
  c.header().Set("Content-Type", "text/plain");
  EXPECT_EQ(c.Write("<html>"), 6u);
  EXPECT_TRUE(c.wrote());
  EXPECT_EQ(c.header().Get("content-type"), "text/plain");  // not replaced by sniffing
}

TEST(CSPTest, DevServerVariableNeedsADevelopmentBuild) {
  ASSERT_EQ(setenv("FRONTEND_DEVSERVER_URL", "http://127.0.0.1:5173", 1), 0);
  RecordingWriter w;
  ForEnvironment(serving("text/html", "<p>"))(w, Request{"GET", "/"});
  // The handler was already built with the variable set, and the second half of the test needs it
  // gone.
  unsetenv("FRONTEND_DEVSERVER_URL");
  std::string want(kPolicy);
  // The expected policy follows the build, so the test holds in development and release builds
  // alike. The page has no script, so no hash is added.
  if (DevServerAllowed()) want += " 'unsafe-eval'";
  EXPECT_EQ(w.sent_header_.Get("Content-Security-Policy"), want);

  RecordingWriter unset;
  ForEnvironment(serving("text/html", "<p>"))(unset, Request{"GET", "/"});
  EXPECT_EQ(unset.sent_header_.Get("Content-Security-Policy"), kPolicy);
}

TEST(HeaderTest, CanonicalKeys) {
  EXPECT_EQ(CanonicalHeaderKey("content-security-policy"), "Content-Security-Policy");
  EXPECT_EQ(CanonicalHeaderKey("X-CONTENT-type-OPTIONS"), "X-Content-Type-Options");
  // A space is not allowed in a header name, so the key comes back unchanged.
  EXPECT_EQ(CanonicalHeaderKey("bad key"), "bad key");
  Header h;
  // Both spellings reach the same entry, and its values keep the order in which they were added.
  // Set then replaces the two with one.
  h.Add("x-a", "1");
  h.Add("X-A", "2");
  EXPECT_EQ(h.Values("X-a"), (std::vector<std::string>{"1", "2"}));
  h.Set("x-a", "3");
  EXPECT_EQ(h.Values("X-A"), std::vector<std::string>{"3"});
  h.Del("X-A");
  EXPECT_FALSE(h.Has("x-a"));
}

}  // namespace
}  // namespace folivant::websecurity
