// The template library: collections, organisation templates, drafts,
// versions, publication and the packages drafts and versions hold.
#include "base/bytes.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "orvaneclient/client.h"
#include "orvaneclient/codec.h"
#include "orvaneclient/internal.h"

namespace folivant::orvaneclient {

namespace http = platform::http;

namespace {

// Serves both as the Content-Type of an uploaded draft and as the Accept value of a download. It
// has to stay in lower case, because the download check lower-cases the reply's Content-Type
// before comparing it with this text.
constexpr const char* kPackageType = "application/vnd.folivant.template";

// Binds a reply object to a decoder that fills it. The lambda keeps only a reference, so the
// target has to outlive the request. The calls below declare the object as a local first and
// return it once the decoder has run.
template <class T>
Client::Decoder into(T& target) {
  return [&target](std::string_view text) { return codec::decode(text, target); };
}

// A revision without its surrounding double quotes.
std::string_view stripQuotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  // The result is a view into the caller's text, so it has to be used or copied while that text is
  // still alive.
  return s;
}

// The expected revision as an If-Match value: a quoted string; none when blank.
std::optional<std::string> ifMatch(std::string_view expected) {
  // Trimming comes before the quotes are stripped, since an outer space would hide them. A
  // revision given as abc or as "abc" therefore yields the same quoted value, without doubled
  // quotes.
  std::string_view r = base::TrimSpace(expected);
  // An empty optional makes the caller leave out If-Match altogether, so a blank revision sends
  // the request without a condition.
  if (r.empty()) return std::nullopt;
  return base::Quote(stripQuotes(r));
}

// Builds a request path around one identifier. Only the id is trimmed and passed through
// escapePathSegment; the texts before and after it are copied as they stand and must already be
// valid path text. The prefix "/management/templates/", the id " t1 " and the suffix "/drafts"
// give "/management/templates/t1/drafts".
std::string path(std::string_view a, std::string_view id, std::string_view b = "") {
  return std::string(a) + escapePathSegment(base::TrimSpace(id)) + std::string(b);
}

template <class T>
base::Result<std::string> encodeBody(const T& input) {
  // The records here always encode; the check stays for the error contract.
  return ToJSON(input);
}

}  // namespace

// Carries the calls that create, change or read a single JSON record. It checks the address and
// the token before anything is sent, performs one exchange, sorts the outcome into an error or a
// body, and hands the body to the decoder, which fills the caller's object. The public methods
// differ only in the method, path, body, expected revision and decoder they pass. A body of
// nullopt means that neither content nor a Content-Type is set.
base::Status Client::templateLibraryRequest(const base::Context& ctx, const Profile& p, std::string_view token,
                                            std::string_view method, std::string_view rel_path,
                                            const std::optional<LibraryBody>& body,
                                            std::string_view expected_revision, const Decoder& decode) const {
  base::Result<std::string> base_url = NormalizeBaseURL(p.base_url, p.allow_insecure_local_http);
  if (!base_url) return base::Unexpected(internal::invalidURL(base_url.error()));
  // A blank token fails here without a network round trip. The 0 sits where the later errors pass
  // the reply's HTTP status, as there is no reply yet.
  if (base::TrimSpace(token).empty()) {
    return base::Unexpected(newError("orvane_authentication_required", "authentication",
                                     "Orvane management requires authentication.", 0));
  }
  // One time limit covers the whole exchange, including the reading of the body, because exchange
  // returns only when the reply is in memory.
  base::CancelableContext limited = base::WithTimeout(ctx, timeout_);
  http::Request req;
  req.method = std::string(method);
  // The normalised base has no trailing slash, so the prefix can be appended directly; rel_path
  // has to begin with a slash.
  req.url = *base_url + "/api/v1" + std::string(rel_path);
  // A redirect is not followed, so the bearer token and the body are not carried on to another
  // address.
  req.refuse_redirects = true;
  req.headers.emplace_back("Accept", "application/json");
  req.headers.emplace_back("Authorization", formatBearerToken(token));
  req.headers.emplace_back("X-Correlation-ID", base::NewUUID());
  if (body) {
    req.body = body->bytes;
    req.headers.emplace_back("Content-Type", body->content_type);
  }
  // Only a revision that is not blank adds the header. Creating calls and plain reads pass an
  // empty text and so go without it.
  if (auto m = ifMatch(expected_revision)) req.headers.emplace_back("If-Match", *m);
  base::Result<internal::Exchanged> x = internal::exchange(*http_, limited.ctx, req, kMaxJSONReplyBytes);
  // The reply is already in memory, so the timeout can be released before the result is examined,
  // whichever branch returns.
  limited.cancel();
  if (!x) return base::Unexpected(x.error());
  // A failing status is settled first, from its own error body, so the checks below deal with
  // successful replies only.
  if (x->failing) return base::Unexpected(internal::failingReply(x->response));
  const http::Response& out = x->response;
  int status = out.head.status;
  // A read that broke off is reported before the body is decoded; otherwise a partial body would
  // show up as malformed data and hide the real cause.
  if (out.read_error) {
    return base::Unexpected(newError("orvane_invalid_response", "invalid_response",
                                     "Orvane returned an unreadable response.", status, out.read_error));
  }
  // exchange reads up to one byte past the limit, which is enough to tell a body of exactly
  // kMaxJSONReplyBytes from a longer one. The cut-off text must not reach the decoder.
  if (out.over_limit) {
    return base::Unexpected(newError("orvane_response_too_large", "invalid_response",
                                     "Orvane returned a response larger than the Folivant safety limit.", status));
  }
  // The decoder writes straight into the caller's object. When it fails, the public call returns
  // this error and drops the object, so a half-filled record is not handed out.
  if (base::Status d = decode(out.body); !d) {
    return base::Unexpected(newError("orvane_invalid_response", "invalid_response",
                                     "Orvane returned malformed template library data.", status, d.error()));
  }
  return base::Ok();
}

// Fetches the raw package of a draft or a version. It follows the same steps as
// templateLibraryRequest, but the body is kept as bytes instead of being decoded, the size limit
// is the one for packages, and the facts about the package come from the reply's headers.
base::Result<TemplateContent> Client::downloadTemplateContent(const base::Context& ctx, const Profile& p,
                                                              std::string_view token,
                                                              std::string_view rel_path) const {
  base::Result<std::string> base_url = NormalizeBaseURL(p.base_url, p.allow_insecure_local_http);
  if (!base_url) return internal::invalidURL(base_url.error());
  if (base::TrimSpace(token).empty()) {
    return newError("orvane_authentication_required", "authentication", "Orvane management requires authentication.",
                    0);
  }
  base::CancelableContext limited = base::WithTimeout(ctx, timeout_);
  http::Request req;
  req.url = *base_url + "/api/v1" + std::string(rel_path);
  req.refuse_redirects = true;
  req.headers.emplace_back("Accept", kPackageType);
  req.headers.emplace_back("Authorization", formatBearerToken(token));
  req.headers.emplace_back("X-Correlation-ID", base::NewUUID());
  // The type is checked on the head of a successful reply only, so an error reply in another
  // format still reaches failingReply. Comparing a lower-cased prefix lets a parameter after the
  // type pass; a missing header counts as empty text and is refused.
  base::Result<internal::Exchanged> x = internal::exchange(
      *http_, limited.ctx, req, kMaxTemplatePackageBytes, [](const http::ResponseHead& h) -> base::Status {
        if (!base::ToLower(h.Header("Content-Type").value_or("")).starts_with(kPackageType)) {
          return base::Unexpected(newError("orvane_invalid_response", "invalid_response",
                                           "Orvane returned an unexpected template content type.", h.status));
        }
        return base::Ok();
      });
  limited.cancel();
  if (!x) return x.error();
  if (x->failing) return internal::failingReply(x->response);
  http::Response& out = x->response;
  int status = out.head.status;
  if (out.read_error) {
    return newError("orvane_invalid_response", "invalid_response", "Orvane returned unreadable template content.",
                    status, out.read_error);
  }
  // Has its own error code, so a caller can tell an oversized package from an oversized JSON
  // reply.
  if (out.over_limit) {
    return newError("orvane_template_package_too_large", "invalid_response",
                    "Orvane returned a template larger than the Folivant safety limit.", status);
  }
  TemplateContent c;
  // The body is moved, not copied, since a package can be large. The headers read below belong to
  // out.head and are not affected.
  c.bytes = std::move(out.body);
  // The quotes are removed here and put back by ifMatch, so the revision can be passed on as the
  // expected revision of an update. Without an ETag the revision keeps its default.
  if (auto etag = out.head.Header("ETag")) c.revision = std::string(stripQuotes(*etag));
  // value_or returns by value, so the trimmed text is copied into a string within the same
  // statement. A missing header gives an empty hash.
  c.content_hash = std::string(base::TrimSpace(out.head.Header("X-Content-SHA256").value_or("")));
  std::string v(base::TrimSpace(out.head.Header("X-Folivant-Template-Version").value_or("")));
  // Digits are checked by hand because std::stoull would also accept a sign, or a number followed
  // by other text. The largest 64-bit value, 18446744073709551615, has 20 digits, hence the length
  // limit.
  bool digits = !v.empty() && v.size() <= 20;
  for (char ch : v) digits = digits && ch >= '0' && ch <= '9';
  if (digits) {
    try {
      // Twenty digits can still be too many: 99999999999999999999 passes the check above, but
      // std::stoull throws for it. The catch keeps a bad version header from failing the whole
      // download.
      c.version = std::stoull(v);
    } catch (...) {
      c.version = 0;  // out of range: not a number
    }
  }
  return c;
}

// ---- the public calls -----------------------------------------------------------------------
base::Result<TemplateCollectionPage> Client::ListTemplateCollections(const base::Context& ctx, const Profile& p,
                                                                     std::string_view token, uint64_t after,
                                                                     int limit) const {
  TemplateCollectionPage page;
  // Listings go through getManagementPage, which takes the token before the path and the profile
  // after the page arguments, unlike templateLibraryRequest. An error leaves the method here, so
  // the page is returned only after it was filled.
  FV_TRY(getManagementPage(ctx, token, "/management/template-collections", after, limit, p, into(page)));
  return page;
}

base::Result<TemplateCollection> Client::CreateTemplateCollection(const base::Context& ctx, const Profile& p,
                                                                  std::string_view token,
                                                                  const TemplateLibraryResourceInput& input) const {
  TemplateCollection out;
  // The input is encoded before the request is made, so an encoding error returns without
  // contacting the server. The string is then moved into the request body.
  FV_ASSIGN_OR_RETURN(std::string body, encodeBody(input));
  FV_TRY(templateLibraryRequest(ctx, p, token, "POST", "/management/template-collections",
                                LibraryBody{std::move(body), "application/json"}, "", into(out)));
  return out;
}

base::Result<OrganizationTemplatePage> Client::ListOrganizationTemplates(const base::Context& ctx, const Profile& p,
                                                                         std::string_view token,
                                                                         std::string_view collection_id,
                                                                         uint64_t after, int limit) const {
  OrganizationTemplatePage page;
  // The collection id becomes part of the path, while after and limit are handed over separately
  // as the page position and size.
  FV_TRY(getManagementPage(ctx, token, path("/management/template-collections/", collection_id, "/templates"), after,
                           limit, p, into(page)));
  return page;
}

base::Result<OrganizationTemplate> Client::CreateOrganizationTemplate(const base::Context& ctx, const Profile& p,
                                                                      std::string_view token,
                                                                      std::string_view collection_id,
                                                                      const TemplateLibraryResourceInput& input) const {
  OrganizationTemplate out;
  FV_ASSIGN_OR_RETURN(std::string body, encodeBody(input));
  // The collection is named by the path alone; the body holds just the encoded input. The empty
  // text after the body is the expected revision, so no If-Match is sent.
  FV_TRY(templateLibraryRequest(ctx, p, token, "POST",
                                path("/management/template-collections/", collection_id, "/templates"),
                                LibraryBody{std::move(body), "application/json"}, "", into(out)));
  return out;
}

base::Result<TemplateDraftPage> Client::ListTemplateDrafts(const base::Context& ctx, const Profile& p,
                                                           std::string_view token, std::string_view template_id,
                                                           uint64_t after, int limit) const {
  TemplateDraftPage page;
  FV_TRY(getManagementPage(ctx, token, path("/management/templates/", template_id, "/drafts"), after, limit, p,
                           into(page)));
  return page;
}

base::Result<TemplateDraft> Client::CreateTemplateDraft(const base::Context& ctx, const Profile& p,
                                                        std::string_view token, std::string_view template_id,
                                                        const CreateTemplateDraftInput& input) const {
  TemplateDraft out;
  FV_ASSIGN_OR_RETURN(std::string body, encodeBody(input));
  // Starts a draft under the template named in the path. The body is JSON describing the draft,
  // whereas UpdateTemplateDraft sends the package bytes themselves.
  FV_TRY(templateLibraryRequest(ctx, p, token, "POST", path("/management/templates/", template_id, "/drafts"),
                                LibraryBody{std::move(body), "application/json"}, "", into(out)));
  return out;
}

base::Result<TemplateContent> Client::DownloadTemplateDraft(const base::Context& ctx, const Profile& p,
                                                            std::string_view token, std::string_view draft_id) const {
  // The draft's revision comes back in TemplateContent and can serve as the expected revision of
  // UpdateTemplateDraft or PublishTemplateDraft.
  return downloadTemplateContent(ctx, p, token, path("/management/template-drafts/", draft_id, "/content"));
}

base::Result<TemplateDraft> Client::UpdateTemplateDraft(const base::Context& ctx, const Profile& p,
                                                        std::string_view token, std::string_view draft_id,
                                                        std::string_view expected_revision,
                                                        const std::string& package) const {
  // Checked locally before anything is sent. A package of exactly kMaxTemplatePackageBytes is
  // accepted, the same bound that the download applies.
  if (package.empty() || package.size() > kMaxTemplatePackageBytes) {
    return newError("orvane_invalid_template_package", "invalid_input",
                    "The .folv package is empty or exceeds the Folivant safety limit.", 0);
  }
  TemplateDraft out;
  // The package goes out as raw bytes under its own media type, but the reply is JSON and is
  // decoded into the draft record. The expected revision becomes the If-Match condition.
  FV_TRY(templateLibraryRequest(ctx, p, token, "PUT", path("/management/template-drafts/", draft_id, "/content"),
                                LibraryBody{package, kPackageType}, expected_revision, into(out)));
  return out;
}

base::Result<TemplateVersion> Client::PublishTemplateDraft(const base::Context& ctx, const Profile& p,
                                                           std::string_view token, std::string_view draft_id,
                                                           std::string_view expected_revision) const {
  TemplateVersion out;
  // The draft id and the expected revision say everything, so the request has no body. The reply
  // describes a version, not the draft.
  FV_TRY(templateLibraryRequest(ctx, p, token, "POST", path("/management/template-drafts/", draft_id, "/publish"),
                                std::nullopt, expected_revision, into(out)));
  return out;
}

base::Result<TemplateVersionPage> Client::ListTemplateVersions(const base::Context& ctx, const Profile& p,
                                                               std::string_view token, std::string_view template_id,
                                                               uint64_t after, int limit) const {
  TemplateVersionPage page;
  FV_TRY(getManagementPage(ctx, token, path("/management/templates/", template_id, "/versions"), after, limit, p,
                           into(page)));
  return page;
}

base::Result<TemplateContent> Client::DownloadTemplateVersion(const base::Context& ctx, const Profile& p,
                                                              std::string_view token,
                                                              std::string_view version_id) const {
  return downloadTemplateContent(ctx, p, token, path("/management/template-versions/", version_id, "/content"));
}

base::Result<TemplatePublication> Client::GetTemplatePublication(const base::Context& ctx, const Profile& p,
                                                                 std::string_view token,
                                                                 std::string_view template_id) const {
  TemplatePublication out;
  // A plain read: no body and no If-Match, yet it shares the JSON path of the changing calls
  // because it returns one record and not a page.
  FV_TRY(templateLibraryRequest(ctx, p, token, "GET", path("/management/templates/", template_id, "/publication"),
                                std::nullopt, "", into(out)));
  return out;
}

base::Result<TemplatePublication> Client::UnpublishTemplate(const base::Context& ctx, const Profile& p,
                                                            std::string_view token, std::string_view template_id,
                                                            std::string_view expected_revision) const {
  TemplatePublication out;
  // The outcome is the template's publication record, the same type that GetTemplatePublication
  // returns, so a caller can replace its copy without a second read.
  FV_TRY(templateLibraryRequest(ctx, p, token, "POST", path("/management/templates/", template_id, "/unpublish"),
                                std::nullopt, expected_revision, into(out)));
  return out;
}

base::Result<TemplatePublication> Client::RollbackTemplate(const base::Context& ctx, const Profile& p,
                                                           std::string_view token, std::string_view template_id,
                                                           std::string_view expected_revision,
                                                           std::string_view version_id) const {
  TemplatePublication out;
  base::Json body = base::Json::object();
  // The target version travels in the JSON body as given, whereas the template id is trimmed and
  // escaped into the path. Building the body as a Json value leaves the quoting of special
  // characters to the serialiser.
  body["version_id"] = std::string(version_id);
  FV_TRY(templateLibraryRequest(ctx, p, token, "POST", path("/management/templates/", template_id, "/rollback"),
                                LibraryBody{base::JsonCompact(body), "application/json"}, expected_revision,
                                into(out)));
  return out;
}

}  // namespace folivant::orvaneclient
