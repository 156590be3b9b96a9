// The connection check: who the instance is, whether it is healthy and
// ready, the TLS connection and session it granted, and whether it takes
// what this program writes. An incompatible instance is no error.
#include <algorithm>

#include "base/bytes.h"
#include "base/fmt.h"
#include "base/rfc3339.h"
#include "base/utf8.h"
#include "orvaneclient/client.h"
#include "orvaneclient/codec.h"
#include "orvaneclient/internal.h"
#include "update/compare.h"

namespace folivant::orvaneclient {

namespace http = platform::http;

namespace {

// The record read from both "/health" and "/ready". Its text is copied into the connection status
// as the server worded it.
struct ProbeStatus {
  std::string status;
  FV_ORVANE_RECORD(ProbeStatus);
};
codec::Fields<ProbeStatus> ProbeStatus::table() {
  static constexpr codec::Field<ProbeStatus> k[] = {codec::Member<&ProbeStatus::status>("status")};
  return k;
}

// The decoder keeps a reference, so the target must outlive the request that runs it.
template <class T>
Client::Decoder into(T& target) {
  return [&target](std::string_view text) { return codec::decode(text, target); };
}

// An absent list counts as not containing the value. The comparison is exact, case included.
bool contains(const std::optional<std::vector<std::string>>& list, std::string_view want) {
  return list && std::find(list->begin(), list->end(), want) != list->end();
}

}  // namespace

// Splits at commas, trims each piece and drops empty ones: "a, ,b," gives "a" and "b", and an
// empty value gives an empty list. Quotes have no special meaning.
std::vector<std::string> parseCSVHeader(std::string_view value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The bound includes the end, so a trailing comma leads to one last empty piece, which is
  // dropped before the loop breaks.
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    std::string_view piece = value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    piece = base::TrimSpace(piece);
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// A number outside the four named ones is shown as four hex digits, so 0x0300 becomes "TLS
// 0x0300".
std::string tlsVersion(int protocol) {
  switch (protocol) {
    case 0x0301: return "TLS 1.0";
    case 0x0302: return "TLS 1.1";
    case 0x0303: return "TLS 1.2";
    case 0x0304: return "TLS 1.3";
    default: return base::Sprintf("TLS 0x%04x", protocol);
  }
}

// Upper-case hex. Without certificate bytes the answer is empty, because the hash of empty input
// would look like a real fingerprint.
std::string certificateSHA256(std::string_view der) {
  if (der.empty()) return "";
  return base::ToUpper(base::Sha256Hex(der));
}

// A null certificate gives a record with its default values, so the TLS facts can still be
// reported when no peer certificate was captured.
OrvanePeerCertificate toOrvanePeerCertificate(const http::PeerCertificate* cert) {
  OrvanePeerCertificate out;
  if (cert == nullptr) return out;
  out.subject = cert->subject;
  out.issuer = cert->issuer;
  auto stamp = [](int64_t unix) {
    return Timestamp::UTC(base::TimePoint(std::chrono::seconds(unix))).TextSecondsUTC();
  };
  out.not_before = stamp(cert->not_before);
  out.not_after = stamp(cert->not_after);
  if (!cert->dns_names.empty()) out.dns_names = cert->dns_names;
  out.sha256 = certificateSHA256(cert->der);
  return out;
}

// Gives nullopt when there is no reply or the reply carries no TLS state. The peer is passed as a
// pointer into the response and copied from during the call, so the result does not depend on the
// response afterwards.
std::optional<OrvaneTLS> extractTLSMetadata(const http::ResponseHead* response) {
  if (response == nullptr || !response->tls) return std::nullopt;
  const http::TLSState& s = *response->tls;
  OrvaneTLS t;
  t.protocol = tlsVersion(s.version);
  t.cipher_suite = s.cipher_suite;
  t.server_name = s.server_name;
  t.verified = s.verified;
  t.peer_certificate = toOrvanePeerCertificate(s.peer ? &*s.peer : nullptr);
  return t;
}

std::optional<OrvaneSession> extractSessionMetadata(const http::ResponseHead* response) {
  if (response == nullptr) return std::nullopt;
  auto header = [&](std::string_view name) {
    // A missing header and a blank one both read as empty text.
    return std::string(base::TrimSpace(response->Header(name).value_or("")));
  };
  OrvaneSession s;
  s.user_id = header("X-Orvane-User-ID");
  s.user_name = header("X-Orvane-User-Name");
  s.token_type = header("X-Orvane-Token-Type");
  s.expires_at = header("X-Orvane-Session-Expires");
  s.issued_at = header("X-Orvane-Session-Issued");
  s.session_id = header("X-Orvane-Session-ID");
  s.permissions = parseCSVHeader(header("X-Orvane-Permissions"));
  s.roles = parseCSVHeader(header("X-Orvane-Roles"));
  // Exactly 200, which is narrower than the 200 to 299 that counts as success for the request
  // itself.
  s.authenticated = response->status == 200;
  // A user name or a token type alone does not make a session; at least one of these six values
  // must be present.
  if (s.user_id.empty() && s.roles.empty() && s.permissions.empty() && s.expires_at.empty() &&
      s.issued_at.empty() && s.session_id.empty()) {
    return std::nullopt;
  }
  return s;
}

// The checks do not stop at the first failure: each adds its own reason, so one server can collect
// several. The result is a verdict to show, not an error.
Compatibility evaluateCompatibility(const Discovery& d) {
  Compatibility c;
  auto fail = [&](std::string reason) {
    c.compatible = false;
    c.reasons.push_back(std::move(reason));
  };
  if (d.api_version != "v1") fail(base::Sprintf("Folivant requires Orvane API %s; server advertises %s.", "v1", d.api_version));
  for (const char* cap : {"management.discovery", "operations.health"}) {
    if (!contains(d.capabilities, cap)) fail(std::string("Required capability is missing: ") + cap);
  }
  if (base::TrimSpace(d.renderer_version).empty()) fail("Orvane did not advertise a renderer version.");
  std::string rapi(base::TrimSpace(d.renderer_api_version));
  if (rapi.empty()) {
    fail("Orvane did not advertise the required renderer compatibility contract.");
  } else if (rapi != "v1") {
    fail(base::Sprintf("Folivant requires Orvane renderer API %s; server advertises %s.", "v1", rapi));
  }
  if (!contains(d.folv_package_formats, kFolvPackageFormat)) {
    fail(base::Sprintf("Orvane does not advertise support for the .folv package format written by this Folivant "
                       "version (%s).",
                       kFolvPackageFormat));
  }
  std::string lo(base::TrimSpace(d.folv_schema.minimum_template_schema));
  std::string hi(base::TrimSpace(d.folv_schema.maximum_template_schema));
  // The tests run from missing to half given to reversed to out of range, so the range adds one
  // reason at most. Both ends are inclusive: with schema 1.4.0, a range of 1.2.0 through 1.4.0
  // passes and 1.5.0 through 1.6.0 does not.
  if (lo.empty() && hi.empty()) {
    fail("Orvane did not advertise the required .folv template-schema range.");
  } else if (lo.empty() || hi.empty()) {
    fail("Orvane advertised an incomplete .folv template-schema range.");
  } else if (update::Compare(lo, hi) > 0) {
    fail("Orvane advertised an invalid .folv template-schema range.");
  } else if (update::Compare(kTemplateSchema, lo) < 0 || update::Compare(kTemplateSchema, hi) > 0) {
    fail(base::Sprintf("Folivant writes .folv template schema %s; Orvane supports %s through %s.", kTemplateSchema,
                       lo, hi));
  }
  return c;
}

// The empty token means that no Authorization header is sent.
base::Result<ConnectionStatus> Client::Check(const base::Context& ctx, const Profile& profile) const {
  return CheckWithToken(ctx, profile, "");
}

// Runs the discovery request, then both probes, one after another, and returns a status only if
// all three succeed. Incompatibility is recorded in the result instead of failing the call.
base::Result<ConnectionStatus> Client::CheckWithToken(const base::Context& ctx, const Profile& profile,
                                                      std::string_view token) const {
  // The address is checked before the clock is read or anything is sent.
  FV_ASSIGN_OR_RETURN(std::string base_url, [&]() -> base::Result<std::string> {
    auto u = NormalizeBaseURL(profile.base_url, profile.allow_insecure_local_http);
    if (!u) return internal::invalidURL(u.error());
    return u;
  }());
  base::TimePoint start = now_();
  // One deadline for the three requests together.
  base::CancelableContext limited = base::WithTimeout(ctx, timeout_);
  // The macros below return early on failure; the destructor cancels the context on those paths
  // too.
  struct Release {
    base::CancelableContext& c;
    ~Release() { c.cancel(); }
  } release{limited};

  ConnectionStatus out;
  // This is the one request that carries the token, so the session and TLS facts are both taken
  // from its head.
  FV_ASSIGN_OR_RETURN(http::ResponseHead discovery_head,
                      requestJSONBody(limited.ctx, "GET", base_url + "/api/v1/instance", token, std::nullopt,
                                      into(out.discovery)));
  out.tls = extractTLSMetadata(&discovery_head);
  ProbeStatus health, ready;
  // A probe answering outside 200 to 299 ends the check with an error, so a status text is
  // reported only from a successful reply.
  FV_TRY(requestJSONBody(limited.ctx, "GET", base_url + "/health", "", std::nullopt, into(health)));
  FV_TRY(requestJSONBody(limited.ctx, "GET", base_url + "/ready", "", std::nullopt, into(ready)));
  const InstanceIdentity& id = out.discovery.instance;
  // A reply can decode well and still leave these empty; without them the instance cannot be
  // identified or judged.
  if (id.id.empty() || id.name.empty() || out.discovery.api_version.empty()) {
    return newError("orvane_invalid_response", "invalid_response",
                    "Orvane returned incomplete instance discovery data.", 0);
  }
  out.health = health.status;
  out.readiness = ready.status;
  out.compatibility = evaluateCompatibility(out.discovery);
  // Covers all three exchanges and the evaluation, not a single round trip, and is cut to whole
  // milliseconds.
  out.latency_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now_() - start).count();
  out.checked_at = Timestamp::UTC(now_());
  out.session = extractSessionMetadata(&discovery_head);
  out.profile = profile;
  // The answered profile carries the normalised address that was really used, not the text as
  // entered.
  out.profile.base_url = base_url;
  return out;
}

}  // namespace folivant::orvaneclient
