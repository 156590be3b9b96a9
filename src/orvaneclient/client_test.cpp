/*
 * Checks the client for the Orvane management and render API without touching a network. Pure
 * rules such as token formatting, error mapping, header parsing and compatibility are called
 * directly. The fixture tests instead hand the client an in-memory transport: a test stores a
 * canned reply under method and full address, calls a client method, then inspects both the
 * decoded result and the recorded request. Replies must therefore be stored before the call that
 * needs them, and recorded requests are read by position in call order.
 */
#include "orvaneclient/client.h"

#include <gtest/gtest.h>

#include <map>

#include "base/json_value.h"
#include "base/utf8.h"
#include "update/compare.h"

namespace folivant::orvaneclient {
namespace {

namespace http = platform::http;

// A transport answering canned replies by address; records every request.
class FakeDoer : public http::Client {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    http::Headers headers;
  };
  // Records the request and deadline before looking up a reply, so even a call that ends in an
  // error leaves a trace. The head is delivered before the body; FV_TRY leaves early when either
  // callback fails.
  base::Status Do(const base::Context& ctx, const http::Request& req, const http::HeadFunc& on_head,
                  const http::BodyFunc& on_body) const override {
    requests.push_back(req);
    deadlines.push_back(ctx.Deadline());
    auto it = replies.find(req.method + " " + req.url);
    // The key is method, one space and the exact URL including the query. Anything without a
    // canned reply gets status 599 and an empty body, so a mistyped address shows up as a failed
    // call, not a crash.
    Reply r = it == replies.end() ? Reply{599, "", {}} : it->second;
    http::ResponseHead head;
    head.status = r.status;
    head.headers = r.headers;
    FV_TRY(on_head(head));
    // Hands the body over in pieces of at most 4096 bytes, so the receiver has to add up sizes
    // itself. A body of 1048577 bytes arrives as 256 full pieces and one single byte; an empty
    // body never calls on_body.
    for (std::size_t i = 0; i < r.body.size(); i += 4096) FV_TRY(on_body(std::string_view(r.body).substr(i, 4096)));
    return base::Ok();
  }
  std::map<std::string, Reply> replies;
  // Mutable because Do is const in the interface yet has to record.
  mutable std::vector<http::Request> requests;
  // Runs parallel to requests: entry i is the deadline of request i, or nullopt if the context had
  // none.
  mutable std::vector<std::optional<base::Context::Clock::time_point>> deadlines;
};

// Finds the client's own Error inside a general error. If there is none, it fails the test but
// returns a blank Error, so the caller's comparisons go on without dereferencing null.
Error errorOf(const base::Error& e) {
  const Error* o = base::As<Error>(e);
  EXPECT_NE(o, nullptr) << e.Message();
  return o != nullptr ? *o : Error{};
}

// Returns the first header whose name matches regardless of case. Nullopt means absent, which the
// tests distinguish from a header that is present with an empty value.
std::optional<std::string> header(const http::Request& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (base::ToLower(n) == base::ToLower(name)) return v;
  }
  return std::nullopt;
}

class ClientTest : public ::testing::Test {
 protected:
  // doer_ already exists here because default member initialisers run before the constructor body.
  // The client and the fixture share it, so replies can still be added or replaced after the
  // client is built.
  ClientTest() {
    profile_.base_url = "https://orvane.test";
    ClientOptions o;
    o.http = doer_;
    client_ = std::make_unique<Client>(o);
  }
  std::shared_ptr<FakeDoer> doer_ = std::make_shared<FakeDoer>();
  std::unique_ptr<Client> client_;
  Profile profile_;
  base::Context ctx_ = base::Context::Background();
};

TEST(ClientDefaultsTest, Timeouts) {
  Client c;
  EXPECT_EQ(c.Timeout(), std::chrono::seconds(8));
  EXPECT_EQ(c.RenderTimeout(), std::chrono::seconds(30));
  // Render calls use the longer of the two limits: 45 s exceeds the 30 s render default, so it
  // applies to them too.
  ClientOptions o;
  o.timeout = std::chrono::seconds(45);
  EXPECT_EQ(Client(o).RenderTimeout(), std::chrono::seconds(45));
}

TEST(ClientRulesTest, BearerTokens) {
  // Outer blanks are trimmed, then the scheme is added unless the text already starts with it, in
  // either case, followed by a space. Hence "bearertok" and a bare "Bearer" count as tokens and
  // get the prefix, while blank input stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"tok", "Bearer tok"},       {"  tok  ", "Bearer tok"},     {"bearer tok", "bearer tok"},
      {"BEARER tok", "BEARER tok"}, {"bearertok", "Bearer bearertok"}, {"   ", ""},
      {"", ""},                    {"Bearer", "Bearer Bearer"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(formatBearerToken(in), want) << in;
}

TEST(ClientRulesTest, PathSegments) {
  EXPECT_EQ(escapePathSegment("a/b"), "a%2Fb");
  EXPECT_EQ(escapePathSegment("j;1,?#%"), "j%3B1%2C%3F%23%25");
  // These characters pass through unescaped; the separators in the two cases above do not.
  EXPECT_EQ(escapePathSegment("A-z_0.~$&+:=@"), "A-z_0.~$&+:=@");
  // Escaping works on bytes: é is two bytes in UTF-8 and becomes %C3%A9.
  EXPECT_EQ(escapePathSegment("é "), "%C3%A9%20");
}

TEST(ClientRulesTest, StatusMapping) {
  struct Case {
    int status;
    const char* code;
    const char* kind;
  };
  // With only a status to go on, 404 means the API itself is absent and so counts as incompatible.
  // Statuses without a rule of their own, such as 418 and 302, end up as a rejected request.
  const Case cases[] = {{401, "orvane_authentication_required", "authentication"},
                        {403, "orvane_forbidden", "authorization"},
                        {404, "orvane_api_not_found", "incompatible"},
                        {418, "orvane_request_rejected", "server"},
                        {302, "orvane_request_rejected", "server"},
                        {500, "orvane_server_error", "server"},
                        {503, "orvane_server_error", "server"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const Error e = errorOf(classifyHTTPError(c.status));
    EXPECT_EQ(e.Code, c.code);
    EXPECT_EQ(e.Kind, c.kind);
    EXPECT_EQ(e.HTTPStatus, c.status);
    EXPECT_FALSE(e.Cause.has_value());
  }
}

TEST(ClientRulesTest, ErrorBodies) {
  struct Case {
    int status;
    std::string body;
    const char* code;
    const char* kind;
    const char* message;
  };
  // Valid JSON with a usable code, but more than 70000 bytes long. Its case below expects the
  // fallback, which shows that size alone makes an error body unusable.
  const std::string big = R"({"error":{"code":"c","message":"m"},"pad":")" + std::string(70000, ' ') + "\"}";
  // When the body supplies a usable code, the code comes from the body and the kind from the
  // status, so 404 is not_found here rather than incompatible. A missing message gets a default
  // text. A blank code, a code of the wrong type or text that is not JSON falls back to the plain
  // status mapping. Key case is ignored, as "ERROR" and "Code" show.
  const Case cases[] = {
      {412, R"({"error":{"code":"template_revision_conflict","message":"  stale  "}})", "template_revision_conflict",
       "conflict", "stale"},
      {409, R"({"error":{"code":"dup"}})", "dup", "conflict", "Orvane rejected the template library request."},
      {400, R"({"error":{"code":"bad","message":"m"}})", "bad", "invalid_input", "m"},
      {422, R"({"ERROR":{"Code":"bad","message":"m"}})", "bad", "invalid_input", "m"},
      {404, R"({"error":{"code":"nf","message":"m"}})", "nf", "not_found", "m"},
      {401, R"({"error":{"code":"a","message":"m"}})", "a", "authentication", "m"},
      {403, R"({"error":{"code":"a","message":"m"}})", "a", "authorization", "m"},
      {500, R"({"error":{"code":"a","message":"m"}})", "a", "server", "m"},
      {412, R"({"error":{"code":"  ","message":"m"}})", "orvane_request_rejected", "server",
       "Orvane rejected the connection check."},
      {412, "not json", "orvane_request_rejected", "server", "Orvane rejected the connection check."},
      {412, big, "orvane_request_rejected", "server", "Orvane rejected the connection check."},
      {404, R"({"error":{"code":1}})", "orvane_api_not_found", "incompatible",
       "The compatible Orvane management API was not found."},
  };
  for (const Case& c : cases) {
    // Cut to 60 characters so that the oversized body does not flood a failure report.
    SCOPED_TRACE(c.body.substr(0, 60));
    const Error e = errorOf(decodeTemplateLibraryError(c.status, c.body));
    EXPECT_EQ(e.Code, c.code);
    EXPECT_EQ(e.Kind, c.kind);
    EXPECT_EQ(e.Message, c.message);
    EXPECT_EQ(e.HTTPStatus, c.status);
  }
}

TEST(ClientRulesTest, RequestFailures) {
  // Classification follows the wrapped cause, not the text: %w keeps ErrCanceled reachable below
  // the formatted message.
  auto cancelled = classifyRequestError(base::Errorf("Get %q: %w", "https://x", base::ErrCanceled));
  EXPECT_EQ(errorOf(cancelled).Code, "orvane_request_cancelled");
  EXPECT_EQ(cancelled.Message(), "The Orvane connection check was cancelled.");
  EXPECT_TRUE(base::Is(cancelled, base::ErrCanceled));  // the cause stays testable
  EXPECT_EQ(errorOf(classifyRequestError(base::Errorf("x: %w", base::ErrDeadlineExceeded))).Code,
            "orvane_request_timeout");
  EXPECT_EQ(errorOf(classifyRequestError(base::Error("x", {http::ErrCertificate}))).Kind, "tls_trust");
  // A refused redirect has no code of its own and is reported as unreachable.
  EXPECT_EQ(errorOf(classifyRequestError(base::Error("x", {http::ErrRedirectRefused}))).Code, "orvane_unreachable");
  EXPECT_EQ(*ErrorJSON(classifyHTTPError(503)),
            R"({"code":"orvane_server_error","kind":"server","message":"Orvane reported a temporary server error.","http_status":503})");
  // An error that carries no client Error yields no JSON at all.
  EXPECT_FALSE(ErrorJSON(base::Error("plain")));
}

TEST(ClientRulesTest, CheckPieces) {
  EXPECT_EQ(tlsVersion(0x0303), "TLS 1.2");
  EXPECT_EQ(tlsVersion(0x0304), "TLS 1.3");
  // Versions without a known name are shown as four hex digits instead of failing.
  EXPECT_EQ(tlsVersion(0x0305), "TLS 0x0305");
  // Empty input gives an empty string, not the digest of zero bytes.
  EXPECT_EQ(certificateSHA256(""), "");
  EXPECT_EQ(certificateSHA256("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  // Entries are trimmed and blank ones dropped, so stray commas add no empty names.
  EXPECT_EQ(parseCSVHeader(" a, ,b "), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(parseCSVHeader("").empty());
  http::PeerCertificate none;
  OrvanePeerCertificate p = toOrvanePeerCertificate(&none);
  EXPECT_FALSE(p.dns_names.has_value());  // written as null
  // A null certificate gives a blank record with the same JSON shape, so readers find every key
  // present.
  EXPECT_EQ(ToJSON(toOrvanePeerCertificate(nullptr)),
            R"({"subject":"","issuer":"","not_before":"","not_after":"","dns_names":null,"sha256":""})");

  http::ResponseHead h;
  h.status = 200;
  h.headers = {{"x-orvane-user-name", "Ann"}, {"X-Orvane-Token-Type", "pat"}};
  // A name and token type with status 200 do not yet make a session.
  EXPECT_FALSE(extractSessionMetadata(&h));
  h.headers.emplace_back("X-Orvane-Roles", "admin, ");
  h.status = 203;
  // With the roles header added and status 203 a session is returned, but it is marked as not
  // authenticated. The lower-case user name header is still found, and "admin, " gives a single
  // role.
  auto s = extractSessionMetadata(&h);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->roles, std::vector<std::string>{"admin"});
  EXPECT_FALSE(s->authenticated);
  EXPECT_EQ(ToJSON(*s),
            R"({"user_id":"","user_name":"Ann","token_type":"pat","permissions":[],"roles":["admin"],"expires_at":"","issued_at":"","session_id":"","authenticated":false})");
}

// Baseline that passes the rules, so each case's reasons come from its own edit alone. The schema
// range ends exactly at 1.4.0, the version Folivant writes, which shows that the upper bound is
// inclusive.
Discovery goodDiscovery() {
  Discovery d;
  d.instance.id = "i1";
  d.instance.name = "n";
  d.api_version = "v1";
  d.renderer_version = "r1";
  d.renderer_api_version = "v1";
  d.folv_package_formats = std::vector<std::string>{"folv-envelope-v3"};
  d.capabilities = std::vector<std::string>{"operations.health", "management.discovery"};
  d.folv_schema = {"1.0.0", "1.4.0"};
  return d;
}

TEST(CompatibilityTest, Rules) {
  struct Case {
    const char* name;
    std::function<void(Discovery&)> edit;
    std::vector<std::string> reasons;
  };
  // The reasons are compared as an ordered list, so changing the order of the checks breaks these
  // cases. The API version is matched exactly, which is why " v1" fails and leaves two spaces in
  // the message, while the renderer API version is trimmed first.
  const std::vector<Case> cases = {
      {"good", [](Discovery&) {}, {}},
      {"api with a space", [](Discovery& d) { d.api_version = " v1"; },
       {"Folivant requires Orvane API v1; server advertises  v1."}},
      {"renderer api with a space", [](Discovery& d) { d.renderer_api_version = " v1 "; }, {}},
      {"renderer api v2", [](Discovery& d) { d.renderer_api_version = "v2"; },
       {"Folivant requires Orvane renderer API v1; server advertises v2."}},
      {"everything missing",
       [](Discovery& d) {
         // A blank discovery collects all seven reasons, so evaluation does not stop at the first
         // problem.
         d = Discovery{};
       },
       {"Folivant requires Orvane API v1; server advertises .", "Required capability is missing: management.discovery",
        "Required capability is missing: operations.health", "Orvane did not advertise a renderer version.",
        "Orvane did not advertise the required renderer compatibility contract.",
        "Orvane does not advertise support for the .folv package format written by this Folivant version "
        "(folv-envelope-v3).",
        "Orvane did not advertise the required .folv template-schema range."}},
      {"format case counts", [](Discovery& d) { d.folv_package_formats = std::vector<std::string>{"FOLV-envelope-v3"}; },
       {"Orvane does not advertise support for the .folv package format written by this Folivant version "
        "(folv-envelope-v3)."}},
      {"half a range", [](Discovery& d) { d.folv_schema.maximum_template_schema = " "; },
       {"Orvane advertised an incomplete .folv template-schema range."}},
      {"inverted range", [](Discovery& d) { d.folv_schema = {"2.0", "1.0"}; },
       {"Orvane advertised an invalid .folv template-schema range."}},
      {"range above", [](Discovery& d) { d.folv_schema = {"1.5.0", "2.0.0"}; },
       {"Folivant writes .folv template schema 1.4.0; Orvane supports 1.5.0 through 2.0.0."}},
      {"range below", [](Discovery& d) { d.folv_schema = {"1.0", "1.3.9"}; },
       {"Folivant writes .folv template schema 1.4.0; Orvane supports 1.0 through 1.3.9."}},
      {"v prefix and missing parts", [](Discovery& d) { d.folv_schema = {"v1.4", "1.4.0"}; }, {}},
      {"suffixed maximum comes before 1.4.0", [](Discovery& d) { d.folv_schema = {"1.0", "1.4.0-rc1"}; },
       {"Folivant writes .folv template schema 1.4.0; Orvane supports 1.0 through 1.4.0-rc1."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps one edit from leaking into the next.
    Discovery d = goodDiscovery();
    c.edit(d);
    Compatibility got = evaluateCompatibility(d);
    EXPECT_EQ(got.reasons, c.reasons);
    // Compatible means exactly that there are no reasons.
    EXPECT_EQ(got.compatible, c.reasons.empty());
    EXPECT_TRUE(got.warnings.empty());
  }
}

// The schema-range rule leans on the shared version comparison; these are the
// properties it relies on.
TEST(CompatibilityTest, VersionComparisonContract) {
  EXPECT_EQ(update::Compare("v1.4", "1.4.0"), 0);
  EXPECT_EQ(update::Compare(" 1.4 ", "1.4.0"), 0);
  // Parts compare as numbers: as text, "10" would sort before "9".
  EXPECT_EQ(update::Compare("1.10.0", "1.9.0"), 1);
  // A suffixed version sorts before the plain one, so a maximum of 1.4.0-rc1 does not cover 1.4.0.
  EXPECT_EQ(update::Compare("1.4.0-rc1", "1.4.0"), -1);
  // Build suffixes count here, unlike in semantic versioning, where they do not affect precedence.
  EXPECT_EQ(update::Compare("1.4.0+b1", "1.4.0+b2"), -1);
  EXPECT_EQ(update::Compare("1.x", "1.0"), 0);  // the list ends at the first part that is not a number
  EXPECT_EQ(update::Compare("V1.4", "1.4"), -1);  // only a lower-case v is dropped
}

TEST_F(ClientTest, RequestsCarryTheirHeadersAndDeadlines) {
  // The sequence is the largest unsigned 64-bit value. Read through a double it would round up to
  // 18446744073709551616, so it exposes any lossy number handling.
  doer_->replies["GET https://orvane.test/api/v1/management/jobs?after=0&limit=200"] = {
      200, R"({"items":[{"id":"j1","sequence":18446744073709551615}],"next_after":18446744073709551615})", {}};
  // The deadline is bracketed by the clock read just before and just after the
  // call, so how long the call takes on a busy machine does not matter.
  auto before = base::Context::Clock::now();
  auto page = client_->ListJobs(ctx_, profile_, "tok", 0, 200);
  auto after = base::Context::Clock::now();
  ASSERT_TRUE(page) << page.error().Message();
  EXPECT_EQ(page->next_after, 18446744073709551615u);  // cursors stay exact
  EXPECT_EQ((*page->items)[0].sequence, 18446744073709551615u);
  // Must be an ASSERT: the lines below index into the vector.
  ASSERT_EQ(doer_->requests.size(), 1u);
  const http::Request& r = doer_->requests[0];
  EXPECT_EQ(header(r, "Authorization"), "Bearer tok");
  EXPECT_EQ(header(r, "Accept"), "application/json");
  // A GET carries no body, so it announces no content type.
  EXPECT_FALSE(header(r, "Content-Type"));
  EXPECT_TRUE(r.refuse_redirects);
  ASSERT_TRUE(doer_->deadlines[0]);
  EXPECT_GE(*doer_->deadlines[0], before + std::chrono::seconds(8));
  EXPECT_LE(*doer_->deadlines[0], after + std::chrono::seconds(8));

  doer_->replies["GET https://orvane.test/api/v1/render-jobs/j1"] = {200, R"({"id":"j1"})", {}};
  before = base::Context::Clock::now();
  // The id is trimmed before it enters the path; otherwise the canned address would not match.
  ASSERT_TRUE(client_->GetRenderJob(ctx_, profile_, "tok", " j1 "));
  EXPECT_GE(*doer_->deadlines[1], before + std::chrono::seconds(30));  // render calls get at least 30 s
}

// Several cases break more than one argument at once to pin the order of checks: page limit, then
// address, then token.
TEST_F(ClientTest, LocalRefusalsSendNothing) {
  Profile bad;
  bad.base_url = "https://orvane.test/api";
  struct Case {
    const char* name;
    std::function<base::Error()> call;
    const char* code;
  };
  // One character over the longest accepted key.
  std::string key129(129, 'k');
  const base::Json empty = base::Json::object();
  const base::Json list = base::Json::array({1});
  // The calls are wrapped in lambdas so that each runs under its own trace in the loop. They
  // capture locals by reference, which is fine only while this test body is running.
  const std::vector<Case> cases = {
      {"limit 0 before the address", [&] { return client_->ListJobs(ctx_, bad, "", 0, 0).error(); },
       "orvane_invalid_page_limit"},
      {"limit 201", [&] { return client_->ListTemplateVersions(ctx_, profile_, "t", "x", 0, 201).error(); },
       "orvane_invalid_page_limit"},
      {"bad address before token", [&] { return client_->QueueSummary(ctx_, bad, "").error(); }, "orvane_invalid_url"},
      {"library bad address", [&] { return client_->GetTemplatePublication(ctx_, bad, "", "t").error(); },
       "orvane_invalid_url"},
      {"blank token", [&] { return client_->QueueSummary(ctx_, profile_, "  ").error(); },
       "orvane_authentication_required"},
      {"library blank token", [&] { return client_->PublishTemplateDraft(ctx_, profile_, " ", "d", "r").error(); },
       "orvane_authentication_required"},
      {"render blank token", [&] { return client_->GetRenderJob(ctx_, profile_, "", "j").error(); },
       "orvane_authentication_required"},
      {"job id", [&] { return client_->CancelJob(ctx_, profile_, "t", "  ").error(); }, "orvane_invalid_job_id"},
      {"api client id", [&] { return client_->RevokeAPIClient(ctx_, profile_, "t", " ").error(); },
       "orvane_invalid_api_client"},
      {"no data", [&] { return client_->SubmitRenderJob(ctx_, profile_, "t", "T1", nullptr, "").error(); },
       "orvane_invalid_render_request"},
      {"data not an object", [&] { return client_->SubmitRenderJob(ctx_, profile_, "t", "T1", &list, "").error(); },
       "orvane_invalid_render_request"},
      {"blank template", [&] { return client_->SubmitRenderJob(ctx_, profile_, "t", " ", &empty, "").error(); },
       "orvane_invalid_render_request"},
      {"key too long", [&] { return client_->SubmitRenderJob(ctx_, profile_, "t", "T1", &empty, key129).error(); },
       "orvane_invalid_idempotency_key"},
      {"key with a line feed", [&] { return client_->SubmitRenderJob(ctx_, profile_, "t", "T1", &empty, "a\nb").error(); },
       "orvane_invalid_idempotency_key"},
      {"empty package", [&] { return client_->UpdateTemplateDraft(ctx_, profile_, "t", "d", "r", "").error(); },
       "orvane_invalid_template_package"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf(c.call()).Code, c.code);
  }
  // Checked once after the loop: not a single case may have reached the transport.
  EXPECT_TRUE(doer_->requests.empty());
}

TEST_F(ClientTest, RenderSubmission) {
  const std::string job = R"({"id":"j1","template_id":"T1","created_at":"2025-01-01T00:00:00Z"})";
  doer_->replies["POST https://orvane.test/api/v1/render-jobs"] = {201, job, {}};
  // The keys are deliberately out of order and 1e21 needs an exponent, to pin down how the body is
  // serialised.
  const base::Json data = *base::ParseJson(R"({"z":1e21,"a":{"d":0.1,"c":[true,null]}})", 1024);
  const base::Json empty = base::Json::object();
  auto r = client_->SubmitRenderJob(ctx_, profile_, "tok", " T1 ", &data, " key ");
  ASSERT_TRUE(r) << r.error().Message();
  const http::Request& req = doer_->requests[0];
  // Object keys come out sorted at each level while arrays keep their order, and 1e21 is written
  // as 1e+21. The template id is trimmed, unlike the idempotency key.
  EXPECT_EQ(*req.body, R"({"data":{"a":{"c":[true,null],"d":0.1},"z":1e+21},"template_id":"T1"})");
  EXPECT_EQ(header(req, "Idempotency-Key"), " key ");  // sent as given
  EXPECT_EQ(header(req, "Content-Type"), "application/json");
  // Fields absent from the reply are still written with zero values; a missing time becomes year
  // 1.
  EXPECT_EQ(ToJSON(*r),
            R"({"sequence":0,"id":"j1","status":"","template_id":"T1","template_version":0,"renderer_version":"","created_at":"2025-01-01T00:00:00Z","updated_at":"0001-01-01T00:00:00Z"})");
  // An empty object is valid data, whereas a null pointer is refused. An empty key means the
  // header is left out.
  ASSERT_TRUE(client_->SubmitRenderJob(ctx_, profile_, "tok", "T1", &empty, ""));
  EXPECT_FALSE(header(doer_->requests[1], "Idempotency-Key"));

  // The next three replies fail at different stages: decoded but without an id, one byte over 1
  // MiB, and an id of the wrong type. Each has its own message, and each assignment replaces the
  // previous reply for the same address.
  doer_->replies["POST https://orvane.test/api/v1/render-jobs"] = {200, R"({"template_id":"T1"})", {}};
  EXPECT_EQ(client_->SubmitRenderJob(ctx_, profile_, "tok", "T1", &empty, "").error().Message(),
            "Orvane returned an invalid render job.");
  doer_->replies["POST https://orvane.test/api/v1/render-jobs"] = {200, std::string(1048577, ' '), {}};
  EXPECT_EQ(client_->SubmitRenderJob(ctx_, profile_, "tok", "T1", &empty, "").error().Message(),
            "Orvane returned an unreadable or oversized render job.");
  doer_->replies["POST https://orvane.test/api/v1/render-jobs"] = {200, R"({"id":5})", {}};
  EXPECT_EQ(client_->SubmitRenderJob(ctx_, profile_, "tok", "T1", &empty, "").error().Message(),
            "Orvane returned malformed render job data.");
}

TEST_F(ClientTest, LibraryReplies) {
  const std::string url = "https://orvane.test/api/v1/management/templates/t1/publication";
  struct Case {
    FakeDoer::Reply reply;
    const char* code;
    const char* message;
  };
  // The JSON around the padding takes 29 bytes, 27 before it and 2 after, so the whole body is
  // exactly 1048576 bytes, the largest accepted size.
  const std::string exact = R"({"template_id":"t1","pad":")" + std::string(1048576 - 29, ' ') + "\"}";
  ASSERT_EQ(exact.size(), 1048576u);
  // One trailing space keeps the JSON valid, so the second case fails on size alone. An empty body
  // is malformed with status 200, but with 404 or 409 it falls back to the plain status mapping.
  const Case cases[] = {
      {{200, exact, {}}, "", ""},
      {{200, exact + " ", {}}, "orvane_response_too_large",
       "Orvane returned a response larger than the Folivant safety limit."},
      {{200, "", {}}, "orvane_invalid_response", "Orvane returned malformed template library data."},
      {{204, "null", {}}, "", ""},
      {{404, "", {}}, "orvane_api_not_found", "The compatible Orvane management API was not found."},
      {{409, "", {}}, "orvane_request_rejected", "Orvane rejected the connection check."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.body.substr(0, 40));
    doer_->replies["GET " + url] = c.reply;
    auto r = client_->GetTemplatePublication(ctx_, profile_, "tok", " t1 ");
    // An empty code marks a case that is expected to succeed.
    if (*c.code == 0) {
      EXPECT_TRUE(r) << r.error().Message();
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(errorOf(r.error()).Code, c.code);
    EXPECT_EQ(r.error().Message(), c.message);
    // The error keeps the status that was received, so an oversized reply still reports 200.
    EXPECT_EQ(errorOf(r.error()).HTTPStatus, c.reply.status);
  }
  // Version header forms.
  const std::string content = "https://orvane.test/api/v1/management/template-versions/v1/content";
  // The header is trimmed, and text that is not an unsigned 64-bit number gives version 0 without
  // failing the download. The last value is above the maximum of 18446744073709551615.
  const std::pair<const char*, uint64_t> versions[] = {{"12", 12}, {" 12 ", 12}, {"x12", 0}, {"-1", 0},
                                                       {"99999999999999999999", 0}};
  for (const auto& [text, want] : versions) {
    // The mixed-case content type is accepted, so the media type is compared without regard to
    // case.
    doer_->replies["GET " + content] = {200, "PK", {{"Content-Type", "Application/Vnd.Folivant.Template"},
                                                    {"X-Folivant-Template-Version", text},
                                                    {"ETag", "r-7"}}};
    auto c = client_->DownloadTemplateVersion(ctx_, profile_, "tok", "v1");
    ASSERT_TRUE(c) << c.error().Message();
    EXPECT_EQ(c->version, want) << text;
    EXPECT_EQ(c->revision, "r-7");
    EXPECT_EQ(header(doer_->requests.back(), "Accept"), "application/vnd.folivant.template");
  }
  EXPECT_FALSE(header(doer_->requests.back(), "If-Match"));
  doer_->replies["POST https://orvane.test/api/v1/management/templates/t1/unpublish"] = {200, "{}", {}};
  // Blanks and all outer quotes are stripped first, leaving a"b. The rest is then quoted once and
  // the inner quote escaped, so a revision that was already quoted is not quoted twice.
  ASSERT_TRUE(client_->UnpublishTemplate(ctx_, profile_, "tok", "t1", R"( ""a"b" )"));
  EXPECT_EQ(header(doer_->requests.back(), "If-Match"), R"("a\"b")");
  // A blank revision drops the condition altogether instead of sending an empty one.
  ASSERT_TRUE(client_->UnpublishTemplate(ctx_, profile_, "tok", "t1", "   "));
  EXPECT_FALSE(header(doer_->requests.back(), "If-Match"));
}

}  // namespace
}  // namespace folivant::orvaneclient
