// Render jobs (submit, read, download the PDF with its integrity check) and
// the management views (jobs, audit events, queue, API clients).
#include <algorithm>

#include "base/bytes.h"
#include "base/json_value.h"
#include "base/utf8.h"
#include "orvaneclient/client.h"
#include "orvaneclient/codec.h"
#include "orvaneclient/internal.h"

namespace folivant::orvaneclient {

namespace http = platform::http;

namespace {

// The decoder holds a reference, so `target` must outlive the call the decoder is handed to. The
// callers below pass a local and return it only once the call has succeeded, so a half-filled
// record is not handed on.
template <class T>
Client::Decoder into(T& target) {
  return [&target](std::string_view text) { return codec::decode(text, target); };
}

// For a reply that arrived but can't be used: it carries the reply's HTTP status, and the
// lower-level error as cause where there is one.
base::Error invalidResponse(std::string message, int status, std::optional<base::Error> cause = std::nullopt) {
  return newError("orvane_invalid_response", "invalid_response", std::move(message), status, std::move(cause));
}

// Status 0, because the ID is checked before a request is built.
base::Error jobIDRequired() {
  return newError("orvane_invalid_job_id", "invalid_input", "The Orvane job ID is required.", 0);
}

// Every object's keys in byte order, as a map-based encoder writes them.
void sortKeys(base::Json& v) {
  // An array keeps the order of its elements, which is part of the data; only objects nested in it
  // are sorted.
  if (v.is_array()) {
    for (base::Json& e : v) sortKeys(e);
    return;
  }
  if (!v.is_object()) return;
  // The keys come out in the order they were inserted, so the object is taken apart, its members
  // sorted and put back one by one: {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}.
  // Byte order puts "Z" before "a".
  std::vector<std::pair<std::string, base::Json>> members;
  for (auto it = v.begin(); it != v.end(); ++it) members.emplace_back(it.key(), std::move(it.value()));
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  base::Json sorted = base::Json::object();
  for (auto& [k, e] : members) {
    sortKeys(e);
    sorted[k] = std::move(e);
  }
  v = std::move(sorted);
}

// The reply of a render call read into `target`.
template <class T>
base::Status readRenderJSON(const http::Response& r, T& target) {
  // Kept for the error messages below, which report the HTTP status even when the body is at
  // fault.
  int status = r.head.status;
  // Checked before decoding: a body cut short by a read error or by the limit would otherwise be
  // reported as malformed JSON.
  if (r.read_error || r.over_limit) {
    return base::Unexpected(invalidResponse("Orvane returned an unreadable or oversized render job.", status,
                                            r.read_error));
  }
  if (base::Status st = codec::decode(r.body, target); !st) {
    return base::Unexpected(invalidResponse("Orvane returned malformed render job data.", status, st.error()));
  }
  return base::Ok();
}

// The media type without its parameters, for comparison: "Application/PDF; version=1" gives
// "application/pdf". Without a semicolon `find` yields npos and the whole text is taken.
std::string mediaType(std::string_view content_type) {
  std::size_t semi = content_type.find(';');
  return base::ToLower(base::TrimSpace(content_type.substr(0, semi)));
}

}  // namespace

// ---- render requests -------------------------------------------------------------------
base::Result<http::Request> Client::renderRequest(std::string_view token, std::string_view method,
                                                  std::string_view path, const Profile& p,
                                                  std::optional<std::string> body) const {
  // The address and then the token are checked before the request is put together, so a bad
  // profile or a blank token fails without any exchange with the instance.
  base::Result<std::string> base_url = NormalizeBaseURL(p.base_url, p.allow_insecure_local_http);
  if (!base_url) return internal::invalidURL(base_url.error());
  if (base::TrimSpace(token).empty()) {
    return newError("orvane_authentication_required", "authentication", "Orvane rendering requires authentication.",
                    0);
  }
  http::Request req;
  req.method = std::string(method);
  req.url = *base_url + "/api/v1" + std::string(path);
  req.body = std::move(body);
  // The request carries a bearer token and, for a submission, the render data. Following a
  // redirect could take both to an address other than the profile's.
  req.refuse_redirects = true;
  req.headers.emplace_back("Authorization", formatBearerToken(token));
  // A fresh ID for each request built, so submitting the same job twice gives two correlation IDs;
  // only the idempotency key ties such attempts together.
  req.headers.emplace_back("X-Correlation-ID", base::NewUUID());
  return req;
}

// Runs one exchange and turns a transport failure or a failing reply into an error. A response
// that comes back may still have `read_error` or `over_limit` set, so callers look at both before
// they use the body.
base::Result<http::Response> Client::sendRender(const base::Context& ctx, const http::Request& req,
                                                std::size_t limit, const http::HeadFunc& check_head) const {
  // One deadline over the whole exchange, reading the reply included.
  base::CancelableContext limited = base::WithTimeout(ctx, RenderTimeout());
  base::Result<internal::Exchanged> x = internal::exchange(*http_, limited.ctx, req, limit, check_head);
  limited.cancel();
  if (!x) return x.error();
  if (x->failing) return internal::failingReply(x->response);
  return std::move(x->response);
}

namespace {

// Also the answer to data that is valid JSON but not an object, such as an array or a plain
// number.
base::Error renderRequestInvalid() {
  return newError("orvane_invalid_render_request", "invalid_input", "A template ID and JSON data object are required.",
                  0);
}

// The cause is empty when each part was valid and only the finished body turned out too long.
base::Error renderDataInvalid(std::optional<base::Error> cause) {
  return newError("orvane_invalid_render_request", "invalid_input",
                  "The render data must be valid JSON of at most 1 MiB.", 0, std::move(cause));
}

// The checks every submission makes before it looks at the data.
base::Status checkRenderRequest(std::string_view tid, bool hasData, std::string_view idempotency_key) {
  // Expects an ID that is already trimmed: one made of blanks alone would pass as non-empty.
  if (tid.empty() || !hasData) return base::Unexpected(renderRequestInvalid());
  // The key becomes a header value, where a CR or LF would end the line and turn the rest of the
  // key into another header. An empty key passes, and the header is then left out.
  if (idempotency_key.size() > kMaxIdempotencyKeyBytes ||
      idempotency_key.find_first_of("\r\n") != std::string_view::npos) {
    return base::Unexpected(
        newError("orvane_invalid_idempotency_key", "invalid_input", "The render idempotency key is invalid.", 0));
  }
  return base::Ok();
}

}  // namespace

base::Result<RenderJob> Client::SubmitRenderJobText(const base::Context& ctx, const Profile& p, std::string_view token,
                                                    std::string_view template_id, std::string_view data,
                                                    std::string_view idempotency_key) const {
  // Run ahead of the parse, so that a missing template ID is reported before bad JSON. `true`
  // stands for data being present; whether the text holds any is found out by parsing it.
  // SubmitRenderJob repeats the checks for callers that come to it directly.
  FV_TRY(checkRenderRequest(base::TrimSpace(template_id), true, idempotency_key));
  base::Result<base::Json> record = base::ParseJson(data, kMaxRenderBodyBytes);
  if (!record) return renderDataInvalid(record.error());
  return SubmitRenderJob(ctx, p, token, template_id, &*record, idempotency_key);
}

base::Result<RenderJob> Client::SubmitRenderJob(const base::Context& ctx, const Profile& p, std::string_view token,
                                                std::string_view template_id, const base::Json* data,
                                                std::string_view idempotency_key) const {
  // The trimmed ID is used for the check, the body and the comparison with the reply, so blanks
  // around the argument don't make the reply look foreign.
  std::string tid(base::TrimSpace(template_id));
  FV_TRY(checkRenderRequest(tid, data != nullptr, idempotency_key));
  // The dereference relies on the null check just made. The size is measured before the data is
  // copied into the body, so oversized data costs no copy.
  if (base::Status fits = base::JsonWithinLimit(*data, kMaxRenderBodyBytes); !fits) return renderDataInvalid(fits.error());
  if (!data->is_object()) return renderRequestInvalid();
  base::Json body = base::Json::object();
  body["data"] = *data;
  body["template_id"] = tid;
  // The two outer keys are in order already; this is for the objects inside the data. Submissions
  // whose data differ only in the order of keys send the same bytes.
  sortKeys(body);
  std::string bytes = base::JsonCompact(body);
  // Measured again, because the wrapper adds 26 bytes and the template ID: data that just fits the
  // limit by itself can exceed it here.
  if (bytes.size() > kMaxRenderBodyBytes) return renderDataInvalid(std::nullopt);
  FV_ASSIGN_OR_RETURN(http::Request req, renderRequest(token, "POST", "/render-jobs", p, std::move(bytes)));
  req.headers.emplace_back("Content-Type", "application/json");
  req.headers.emplace_back("Accept", "application/json");
  if (!idempotency_key.empty()) req.headers.emplace_back("Idempotency-Key", std::string(idempotency_key));
  FV_ASSIGN_OR_RETURN(http::Response r, sendRender(ctx, req, kMaxJSONReplyBytes));
  RenderJob job;
  FV_TRY(readRenderJSON(r, job));
  // Missing keys decode to empty fields, so a reply of {} gets this far without an error and is
  // stopped by the empty ID. A job for another template is refused as well.
  if (job.id.empty() || job.template_id != tid) {
    return invalidResponse("Orvane returned an invalid render job.", r.head.status);
  }
  return job;
}

base::Result<RenderJob> Client::GetRenderJob(const base::Context& ctx, const Profile& p, std::string_view token,
                                             std::string_view job_id) const {
  std::string id(base::TrimSpace(job_id));
  if (id.empty()) return jobIDRequired();
  // The ID is escaped as one path segment, so a slash in it can't lengthen the path.
  FV_ASSIGN_OR_RETURN(http::Request req,
                      renderRequest(token, "GET", "/render-jobs/" + escapePathSegment(id), p, std::nullopt));
  req.headers.emplace_back("Accept", "application/json");
  FV_ASSIGN_OR_RETURN(http::Response r, sendRender(ctx, req, kMaxJSONReplyBytes));
  RenderJob job;
  FV_TRY(readRenderJSON(r, job));
  // The comparison is exact, so a reply whose ID is missing or differs only in case is refused
  // too.
  if (job.id != id) return invalidResponse("Orvane returned a different render job.", r.head.status);
  return job;
}

base::Result<std::string> Client::DownloadRenderOutput(const base::Context& ctx, const Profile& p,
                                                       std::string_view token, std::string_view job_id) const {
  std::string id(base::TrimSpace(job_id));
  if (id.empty()) return jobIDRequired();
  FV_ASSIGN_OR_RETURN(http::Request req, renderRequest(token, "GET", "/render-jobs/" + escapePathSegment(id) + "/output",
                                                       p, std::nullopt));
  req.headers.emplace_back("Accept", "application/pdf");
  // Filled by the head check during the exchange and compared with the body afterwards. The lambda
  // captures it by reference, which holds because the check runs inside sendRender, while this
  // frame is alive.
  base::Sha256Digest want{};
  FV_ASSIGN_OR_RETURN(
      http::Response r, sendRender(ctx, req, kMaxPDFOutputBytes, [&](const http::ResponseHead& h) -> base::Status {
        // Checked before any body byte is read.
        if (mediaType(h.Header("Content-Type").value_or("")) != "application/pdf" ||
            h.content_length > static_cast<int64_t>(kMaxPDFOutputBytes)) {
          // This judges only the announced length; a body that runs past the limit all the same
          // shows up as `over_limit` after the exchange.
          return base::Unexpected(invalidResponse("Orvane returned an invalid or oversized PDF output.", h.status));
        }
        // A missing header reads as empty text. It can't yield the 32 bytes of a SHA-256 digest
        // (64 hex digits), so the output is refused rather than accepted unchecked.
        std::string hash(base::TrimSpace(h.Header("X-Content-Sha256").value_or("")));
        base::Result<std::string> digest = base::HexDecode(hash);
        if (!digest || digest->size() != want.size()) {
          // `error()` may be read only when decoding failed. Well-formed hex of the wrong length
          // has no underlying error, and the cause stays empty.
          std::optional<base::Error> cause;
          if (!digest) cause = digest.error();
          return base::Unexpected(invalidResponse("Orvane omitted a valid PDF content hash.", h.status, cause));
        }
        std::copy(digest->begin(), digest->end(), want.begin());
        return base::Ok();
      }));
  int status = r.head.status;
  if (r.read_error || r.over_limit) {
    return invalidResponse("Orvane returned an unreadable or oversized PDF output.", status, r.read_error);
  }
  // The hash is the last operand, so it is computed only for a body that starts like a PDF.
  if (r.body.size() < 5 || !r.body.starts_with("%PDF-") || base::Sha256(r.body) != want) {
    return invalidResponse("Orvane returned corrupt PDF output.", status);
  }
  // `r.body` is a member, which a plain return would copy; the move spares a second copy of a
  // large PDF.
  return std::move(r.body);
}

// ---- management ---------------------------------------------------------------------------
base::Result<RenderJobPage> Client::ListJobs(const base::Context& ctx, const Profile& p, std::string_view token,
                                             uint64_t after, int limit) const {
  // Filled through the decoder during the call. On failure FV_TRY returns first, so the caller
  // gets the error and no partial page.
  RenderJobPage page;
  FV_TRY(getManagementPage(ctx, token, "/management/jobs", after, limit, p, into(page)));
  return page;
}

base::Result<AuditEventPage> Client::ListAuditEvents(const base::Context& ctx, const Profile& p,
                                                     std::string_view token, uint64_t after, int limit) const {
  AuditEventPage page;
  FV_TRY(getManagementPage(ctx, token, "/management/audit-events", after, limit, p, into(page)));
  return page;
}

base::Result<JobQueueSummary> Client::QueueSummary(const base::Context& ctx, const Profile& p,
                                                   std::string_view token) const {
  JobQueueSummary s;
  FV_TRY(managementJSONBody(ctx, token, "GET", "/management/queue", p, std::nullopt, into(s)));
  return s;
}

base::Result<RenderJob> Client::CancelJob(const base::Context& ctx, const Profile& p, std::string_view token,
                                          std::string_view job_id) const {
  std::string id(base::TrimSpace(job_id));
  if (id.empty()) return jobIDRequired();
  RenderJob job;
  // The job ID goes into the path and the request has no body: " 7 " posts to
  // /management/jobs/7/cancel.
  FV_TRY(managementJSONBody(ctx, token, "POST", "/management/jobs/" + escapePathSegment(id) + "/cancel", p,
                            std::nullopt, into(job)));
  return job;
}

base::Result<std::vector<APIClient>> Client::ListAPIClients(const base::Context& ctx, const Profile& p,
                                                            std::string_view token) const {
  APIClientList list;
  FV_TRY(managementJSONBody(ctx, token, "GET", "/management/api-clients", p, std::nullopt, into(list)));
  // A list the instance left out or sent as null comes back empty, so callers need not tell it
  // from a list without clients.
  return list.items.value_or(std::vector<APIClient>{});
}

base::Result<CreatedAPIClient> Client::CreateAPIClient(const base::Context& ctx, const Profile& p,
                                                       std::string_view token,
                                                       const CreateAPIClientInput& input) const {
  CreatedAPIClient created;
  FV_TRY(managementJSONBody(ctx, token, "POST", "/management/api-clients", p, ToJSON(input), into(created)));
  return created;
}

base::Result<APIClient> Client::RevokeAPIClient(const base::Context& ctx, const Profile& p, std::string_view token,
                                                std::string_view client_id) const {
  std::string id(base::TrimSpace(client_id));
  // Blank IDs are refused here; otherwise the path would have an empty segment between
  // "api-clients" and "revoke".
  if (id.empty()) return newError("orvane_invalid_api_client", "invalid_input", "The API client ID is required.", 0);
  APIClient c;
  FV_TRY(managementJSONBody(ctx, token, "POST", "/management/api-clients/" + escapePathSegment(id) + "/revoke", p,
                            std::nullopt, into(c)));
  return c;
}

}  // namespace folivant::orvaneclient
