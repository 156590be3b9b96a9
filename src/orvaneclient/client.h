// The Orvane client: every call the program makes to an Orvane instance, the
// maker's remote template library and rendering service.
//
// Wire rules shared by every call:
//   - Addresses: the profile's base address, normalised (NormalizeBaseURL),
//     then "/api/v1" and the call's path; the probes "/health" and "/ready"
//     sit at the root. An id in a path is one escaped segment.
//   - Headers: a fresh random version-4 "X-Correlation-ID" on every request;
//     "Authorization" with formatBearerToken(token) when there is a token.
//   - TLS 1.2 at least; redirects are refused (the exchange fails as
//     unreachable); proxies from the environment.
//   - Success is any status from 200 to 299.
//   - Limits: JSON replies and render request bodies 1 MiB, error bodies
//     64 KiB, PDF outputs and template packages 64 MiB.
//   - One deadline covers the whole exchange: the client's timeout (8 s) for
//     management and library calls and for the three requests of a check
//     together; the larger of the timeout and 30 s for render calls.
//   - Every failure is a base::Error carrying an orvaneclient::Error (find it
//     with As<Error>); its text is the Error's Message. Tokens never appear
//     in messages or causes.
//
// Thread safety: a Client is immutable after construction; share it freely.
// Nothing is retried or cached.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/rfc3339.h"
#include "orvaneclient/records.h"
#include "platform/http/client.h"

namespace folivant::orvaneclient {

// ---- limits and defaults -------------------------------------------------------
inline constexpr std::size_t kMaxJSONReplyBytes = 1 << 20;
inline constexpr std::size_t kMaxRenderBodyBytes = 1 << 20;
inline constexpr std::size_t kMaxErrorBodyBytes = 64 << 10;
inline constexpr std::size_t kMaxPDFOutputBytes = 64 << 20;
inline constexpr std::size_t kMaxTemplatePackageBytes = 64 << 20;
inline constexpr std::size_t kMaxIdempotencyKeyBytes = 128;
inline constexpr int kMaxPageLimit = 200;
inline constexpr auto kDefaultTimeout = std::chrono::seconds(8);
inline constexpr auto kRenderTimeoutFloor = std::chrono::seconds(30);
// The template schema this program writes, and the package format.
inline constexpr const char* kTemplateSchema = "1.4.0";
inline constexpr const char* kFolvPackageFormat = "folv-envelope-v3";

// ---- the error record ----------------------------------------------------------
// Kinds: "invalid_url", "invalid_input", "invalid_response", "cancelled",
// "unreachable", "tls_trust", "authentication", "authorization",
// "incompatible", "server", "not_found", "conflict".
struct Error {
  std::string Code;
  std::string Kind;
  std::string Message;
  int HTTPStatus = 0;  // 0 when no reply was involved
  std::optional<base::Error> Cause;
};

// The error value: Message as its text, Cause as its cause.
base::Error newError(std::string code, std::string kind, std::string message, int status,
                     std::optional<base::Error> cause = std::nullopt);
// {"code","kind","message","http_status"} of an error carrying an Error;
// nullopt for any other error.
std::optional<std::string> ErrorJSON(const base::Error& err);

// A failure with no reply: cancelled, timed out, untrusted certificate or
// unreachable (a refused redirect included).
base::Error classifyRequestError(const base::Error& failure);
// A failing status by the plain mapping (401, 403, 404, other 4xx, 5xx).
base::Error classifyHTTPError(int status);
// A failing reply by its error body {"error":{"code","message"}}, falling
// back to classifyHTTPError.
base::Error decodeTemplateLibraryError(int status, std::string_view body);

// "Bearer " + the trimmed token, unless it already starts with "bearer "
// (any case); empty stays empty.
std::string formatBearerToken(std::string_view token);
// An id as one escaped path segment ("/", ";", ",", "?" escaped too).
std::string escapePathSegment(std::string_view id);

struct ClientOptions {
  // PEM file of extra authorities trusted for TLS (tests and the developer
  // tool only; the program itself trusts the system's roots).
  std::string ca_file;
  std::chrono::milliseconds timeout = kDefaultTimeout;
  // The clock read for a check's latency and time stamp; default the system's.
  std::function<base::TimePoint()> now;
  // The transport; default a libcurl client with the rules above.
  std::shared_ptr<const platform::http::Client> http;
};

class Client {
 public:
  explicit Client(ClientOptions options = {});

  std::chrono::milliseconds Timeout() const { return timeout_; }
  std::chrono::milliseconds RenderTimeout() const;

  // ---- core requests ----
  // One JSON exchange; `decode` reads the reply body into the caller's
  // record (its failure is "malformed discovery data"). The answered head
  // keeps the status, headers and TLS facts.
  using Decoder = std::function<base::Status(std::string_view)>;
  base::Result<platform::http::ResponseHead> requestJSONBody(const base::Context& ctx, std::string_view method,
                                                             const std::string& url, std::string_view token,
                                                             const std::optional<std::string>& body,
                                                             const Decoder& decode) const;
  // One authenticated JSON call under the API root, with its own deadline.
  base::Status managementJSONBody(const base::Context& ctx, std::string_view token, std::string_view method,
                                  std::string_view path, const Profile& profile,
                                  const std::optional<std::string>& body, const Decoder& decode) const;
  // One page of a list: limit 1..200, "?after=A&limit=L" appended.
  base::Status getManagementPage(const base::Context& ctx, std::string_view token, std::string_view path,
                                 uint64_t after, int limit, const Profile& profile, const Decoder& decode) const;

  // ---- connection check ----
  base::Result<ConnectionStatus> Check(const base::Context& ctx, const Profile& profile) const;
  base::Result<ConnectionStatus> CheckWithToken(const base::Context& ctx, const Profile& profile,
                                                std::string_view token) const;

  // ---- render jobs and management ----
  base::Result<RenderJobPage> ListJobs(const base::Context& ctx, const Profile& p, std::string_view token,
                                       uint64_t after, int limit) const;
  base::Result<AuditEventPage> ListAuditEvents(const base::Context& ctx, const Profile& p, std::string_view token,
                                               uint64_t after, int limit) const;
  base::Result<JobQueueSummary> QueueSummary(const base::Context& ctx, const Profile& p,
                                             std::string_view token) const;
  base::Result<RenderJob> CancelJob(const base::Context& ctx, const Profile& p, std::string_view token,
                                    std::string_view job_id) const;
  base::Result<std::vector<APIClient>> ListAPIClients(const base::Context& ctx, const Profile& p,
                                                      std::string_view token) const;
  base::Result<CreatedAPIClient> CreateAPIClient(const base::Context& ctx, const Profile& p, std::string_view token,
                                                 const CreateAPIClientInput& input) const;
  base::Result<APIClient> RevokeAPIClient(const base::Context& ctx, const Profile& p, std::string_view token,
                                          std::string_view client_id) const;
  // `data` is the data record (an object) as read; null: none.
  base::Result<RenderJob> SubmitRenderJob(const base::Context& ctx, const Profile& p, std::string_view token,
                                          std::string_view template_id, const nlohmann::ordered_json* data,
                                          std::string_view idempotency_key) const;
  // The same with the data record as JSON text, read here.
  base::Result<RenderJob> SubmitRenderJobText(const base::Context& ctx, const Profile& p, std::string_view token,
                                              std::string_view template_id, std::string_view data,
                                              std::string_view idempotency_key) const;
  base::Result<RenderJob> GetRenderJob(const base::Context& ctx, const Profile& p, std::string_view token,
                                       std::string_view job_id) const;
  // The PDF bytes, answered only when the media type, size, content hash and
  // "%PDF-" signature all check out.
  base::Result<std::string> DownloadRenderOutput(const base::Context& ctx, const Profile& p, std::string_view token,
                                                 std::string_view job_id) const;

  // ---- template library ----
  base::Result<TemplateCollectionPage> ListTemplateCollections(const base::Context& ctx, const Profile& p,
                                                               std::string_view token, uint64_t after,
                                                               int limit) const;
  base::Result<TemplateCollection> CreateTemplateCollection(const base::Context& ctx, const Profile& p,
                                                            std::string_view token,
                                                            const TemplateLibraryResourceInput& input) const;
  base::Result<OrganizationTemplatePage> ListOrganizationTemplates(const base::Context& ctx, const Profile& p,
                                                                   std::string_view token,
                                                                   std::string_view collection_id, uint64_t after,
                                                                   int limit) const;
  base::Result<OrganizationTemplate> CreateOrganizationTemplate(const base::Context& ctx, const Profile& p,
                                                                std::string_view token,
                                                                std::string_view collection_id,
                                                                const TemplateLibraryResourceInput& input) const;
  base::Result<TemplateDraftPage> ListTemplateDrafts(const base::Context& ctx, const Profile& p,
                                                     std::string_view token, std::string_view template_id,
                                                     uint64_t after, int limit) const;
  base::Result<TemplateDraft> CreateTemplateDraft(const base::Context& ctx, const Profile& p, std::string_view token,
                                                  std::string_view template_id,
                                                  const CreateTemplateDraftInput& input) const;
  base::Result<TemplateContent> DownloadTemplateDraft(const base::Context& ctx, const Profile& p,
                                                      std::string_view token, std::string_view draft_id) const;
  base::Result<TemplateDraft> UpdateTemplateDraft(const base::Context& ctx, const Profile& p, std::string_view token,
                                                  std::string_view draft_id, std::string_view expected_revision,
                                                  const std::string& package) const;
  base::Result<TemplateVersion> PublishTemplateDraft(const base::Context& ctx, const Profile& p,
                                                     std::string_view token, std::string_view draft_id,
                                                     std::string_view expected_revision) const;
  base::Result<TemplateVersionPage> ListTemplateVersions(const base::Context& ctx, const Profile& p,
                                                         std::string_view token, std::string_view template_id,
                                                         uint64_t after, int limit) const;
  base::Result<TemplateContent> DownloadTemplateVersion(const base::Context& ctx, const Profile& p,
                                                        std::string_view token, std::string_view version_id) const;
  base::Result<TemplatePublication> GetTemplatePublication(const base::Context& ctx, const Profile& p,
                                                           std::string_view token,
                                                           std::string_view template_id) const;
  base::Result<TemplatePublication> UnpublishTemplate(const base::Context& ctx, const Profile& p,
                                                      std::string_view token, std::string_view template_id,
                                                      std::string_view expected_revision) const;
  base::Result<TemplatePublication> RollbackTemplate(const base::Context& ctx, const Profile& p,
                                                     std::string_view token, std::string_view template_id,
                                                     std::string_view expected_revision,
                                                     std::string_view version_id) const;

 private:
  struct LibraryBody {
    std::string bytes;
    std::string content_type;
  };
  base::Status templateLibraryRequest(const base::Context& ctx, const Profile& p, std::string_view token,
                                      std::string_view method, std::string_view path,
                                      const std::optional<LibraryBody>& body, std::string_view expected_revision,
                                      const Decoder& decode) const;
  base::Result<TemplateContent> downloadTemplateContent(const base::Context& ctx, const Profile& p,
                                                        std::string_view token, std::string_view path) const;
  // A render call: base address and token checked, the request built with
  // Authorization and X-Correlation-ID; the caller adds its headers, sends
  // under the render deadline and reads the reply.
  base::Result<platform::http::Request> renderRequest(std::string_view token, std::string_view method,
                                                      std::string_view path, const Profile& p,
                                                      std::optional<std::string> body) const;
  base::Result<platform::http::Response> sendRender(const base::Context& ctx, const platform::http::Request& req,
                                                    std::size_t limit,
                                                    const platform::http::HeadFunc& check_head = nullptr) const;

  std::shared_ptr<const platform::http::Client> http_;
  std::chrono::milliseconds timeout_;
  std::function<base::TimePoint()> now_;
};

// The spelling the rest of the program uses.
inline Client NewClient(ClientOptions options = {}) { return Client(std::move(options)); }

// ---- the check's pieces (exposed for tests) ----
Compatibility evaluateCompatibility(const Discovery& d);
std::optional<OrvaneSession> extractSessionMetadata(const platform::http::ResponseHead* response);
std::optional<OrvaneTLS> extractTLSMetadata(const platform::http::ResponseHead* response);
OrvanePeerCertificate toOrvanePeerCertificate(const platform::http::PeerCertificate* cert);
std::string certificateSHA256(std::string_view der);
std::string tlsVersion(int protocol);
std::vector<std::string> parseCSVHeader(std::string_view value);

}  // namespace folivant::orvaneclient
