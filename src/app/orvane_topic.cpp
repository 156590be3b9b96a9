// The remote-service topic: profiles and sessions, jobs and management views, the
// template library and draft working copies (orvane_topic.h).
#include "app/orvane_topic.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <system_error>
#include <type_traits>
#include <unistd.h>

#include "app/app_orvane.h"
#include "app/paths.h"
#include "app/pdf_export.h"
#include "base/utf8.h"
#include "pdf/service/service.h"
#include "base/bytes.h"
#include "base/json_value.h"
#include "orvaneclient/client.h"
#include "orvaneclient/credentials.h"
#include "orvaneclient/profile.h"
#include "template/folv.h"
#include "template/repository.h"
#include "template/template.h"
#include "template/template_json.h"
#include "template/validate.h"

// Remote-service operations: profiles, connection check, authentication and
// the session cache.
namespace folivant::app {

namespace {

// Returns an owned string, so the result can be used as a map key and does not depend on the
// caller's view. The session cache and the working-copy lookups trim ids through it, so " p1 " and
// "p1" reach the same entry.
std::string trimmed(std::string_view s) { return std::string(base::TrimSpace(s)); }

// As<> gives null when the error is not one of the client's, and that counts as no reason to
// revoke. A failure of any other kind also leaves the stored token in place, so a check that fails
// for an unrelated cause does not sign the user out.
bool shouldRevokeOrvaneCredential(const base::Error& err) {
  const auto* e = base::As<orvaneclient::Error>(err);
  return e != nullptr && (e->Kind == "authentication" || e->Kind == "authorization");
}

}  // namespace

std::shared_ptr<OrvaneState> newOrvaneState() { return std::make_shared<OrvaneState>(); }

// No service is resolved here. The operations call require() on the references when they run, so a
// missing service fails the operation that needs it and not the construction of the topic.
OrvaneTopic::OrvaneTopic(Deps deps)
    : host_(deps.host),
      templateStore_(deps.templates),
      profiles_(deps.profiles),
      credentials_(deps.credentials),
      client_(deps.client),
      state_(newOrvaneState()) {}
OrvaneTopic::~OrvaneTopic() = default;

const base::Context& OrvaneTopic::orvaneContext() const { return host_.ctx(); }

// Goes through the client's own error constructor, so failures found on this side carry a code and
// a kind in the same form as those the client reports. The optional cause keeps the underlying
// error attached.
base::Error orvaneError(std::string code, std::string kind, std::string message, std::optional<base::Error> cause) {
  return orvaneclient::newError(std::move(code), std::move(kind), std::move(message), 0, std::move(cause));
}

// ---- the session cache ----

void OrvaneState::storeSession(std::string_view rawID, const std::optional<orvaneclient::OrvaneSession>& session) {
  std::string id = trimmed(rawID);
  std::unique_lock lock(sessionsMu);
  // The map is created by the first store. Readers treat a missing map as an empty one, so no
  // other method has to create it.
  if (!sessions) sessions.emplace();
  // The erase has to come first because emplace leaves an existing entry untouched, which would
  // keep the old session. It also makes an empty `session` mean "forget": a check that succeeds
  // without a session removes what was cached before.
  sessions->erase(id);
  if (session) sessions->emplace(id, *session);
}

// Hands out a copy made under the shared lock. A pointer or reference into the map would dangle as
// soon as another thread stored or cleared the same id.
std::optional<orvaneclient::OrvaneSession> OrvaneState::getSession(std::string_view rawID) const {
  std::string id = trimmed(rawID);
  std::shared_lock lock(sessionsMu);
  if (!sessions) return std::nullopt;
  auto it = sessions->find(id);
  if (it == sessions->end()) return std::nullopt;
  return it->second;
}

void OrvaneState::clearSession(std::string_view rawID) {
  std::string id = trimmed(rawID);
  std::unique_lock lock(sessionsMu);
  if (sessions) sessions->erase(id);
}

// ---- profiles ----

base::Result<std::vector<orvaneclient::Profile>> OrvaneTopic::ListOrvaneProfiles() {
  FV_ASSIGN_OR_RETURN(orvaneclient::ProfileStore * profiles, profiles_.require());
  return profiles->List();
}

base::Result<orvaneclient::Profile> OrvaneTopic::SaveOrvaneProfile(const orvaneclient::ProfileInput& input) {
  constexpr std::string_view op = "save_orvane_profile";
  FV_ASSIGN_OR_RETURN(orvaneclient::ProfileStore * profiles, profiles_.require());
  // The old profile has to be read before Save, because afterwards the previous address can no
  // longer be compared. An input with a blank id has no earlier profile to look up, so `before`
  // stays empty and the token step below is skipped.
  std::optional<orvaneclient::Profile> before;
  if (!trimmed(input.id).empty()) {
    if (auto p = profiles->Get(input.id)) before = *p;
  }
  auto saved = profiles->Save(input);
  if (!saved) return base::Unexpected(host_.boundary(op, saved.error()));
  // A token belongs to the instance it was entered for: when the address
  // moves to another scheme, host or port, it must not follow the profile.
  if (before && base::ToLower(before->base_url) != base::ToLower(saved->base_url)) {
    // Best effort: the profile is already saved, so neither a missing credential store nor a
    // failed delete turns the save into an error. The cached session is dropped too, as it was
    // obtained from the old address. Both addresses are lower-cased for the comparison, so a
    // change of letter case alone keeps the token.
    if (auto credentials = credentials_.require()) (void)(*credentials)->Delete(saved->id);
    state_->clearSession(saved->id);
  }
  return saved;
}

base::Status OrvaneTopic::DeleteOrvaneProfile(std::string_view id) {
  constexpr std::string_view op = "delete_orvane_profile";
  FV_ASSIGN_OR_RETURN(orvaneclient::ProfileStore * profiles, profiles_.require());
  // The profile goes first. If that fails, the token and the cached session are left alone and the
  // profile remains usable as it was.
  if (auto st = profiles->Delete(id); !st) return base::Unexpected(host_.boundary(op, st.error()));
  // The result is ignored because a profile that was never authenticated has no token to delete,
  // and that must not fail the deletion.
  if (auto credentials = credentials_.require()) (void)(*credentials)->Delete(id);
  state_->clearSession(id);
  return base::Ok();
}

// ---- connection check and authentication ----

base::Result<orvaneclient::ConnectionStatus> OrvaneTopic::checkOrvaneConnectionWithStoredSession(
    const base::Context& ctx, const orvaneclient::Profile& profile) {
  std::string id = trimmed(profile.id);
  FV_ASSIGN_OR_RETURN(orvaneclient::Client * client, client_.require());
  // Reading the token is optional here: with no credential store, or when Load fails for whatever
  // reason, control falls through to the check without a token at the end.
  if (auto credentials = credentials_.require()) {
    if (auto token = (*credentials)->Load(id)) {
      auto status = client->CheckWithToken(ctx, profile, *token);
      // A token refused by the service is removed together with its session, so later operations
      // ask for authentication instead of sending it again. The error itself is still returned to
      // the caller.
      if (!status && shouldRevokeOrvaneCredential(status.error())) {
        (void)(*credentials)->Delete(id);
        state_->clearSession(id);
      }
      // Once a token was found its outcome is final, good or bad. A refused token is not followed
      // by a second attempt without one, which could report a working connection and hide the
      // refusal.
      return status;
    }
  }
  // The empty token makes this a check of the connection without authentication.
  return client->CheckWithToken(ctx, profile, "");
}

base::Result<orvaneclient::ConnectionStatus> OrvaneTopic::CheckOrvaneConnection(std::string_view id) {
  constexpr std::string_view op = "check_orvane_connection";
  FV_ASSIGN_OR_RETURN(orvaneclient::ProfileStore * profiles, profiles_.require());
  // The client is resolved again inside the helper; asking here makes a missing client fail before
  // the profile store is read.
  FV_TRY(client_.require());
  auto profile = profiles->Get(id);
  if (!profile) return base::Unexpected(host_.boundary(op, profile.error()));
  auto status = checkOrvaneConnectionWithStoredSession(orvaneContext(), *profile);
  if (!status) return base::Unexpected(host_.boundary(op, status.error()));
  // Reached only after a successful check, so a failure such as a lost network keeps the cached
  // session, unless the helper already cleared it for a refused token. The key is the id from the
  // stored profile, not the caller's spelling of it.
  state_->storeSession(profile->id, status->session);
  return status;
}

base::Result<orvaneclient::ConnectionStatus> OrvaneTopic::AuthenticateOrvaneProfile(std::string_view id,
                                                                           std::string_view rawToken) {
  constexpr std::string_view op = "authenticate_orvane_profile";
  FV_ASSIGN_OR_RETURN(orvaneclient::ProfileStore * profiles, profiles_.require());
  FV_ASSIGN_OR_RETURN(orvaneclient::Client * client, client_.require());
  // Unlike the connection check, authentication cannot go on without the credential store, since
  // there would be nowhere to keep the token.
  FV_ASSIGN_OR_RETURN(OrvaneCredentialStore * credentials, credentials_.require());
  auto profile = profiles->Get(id);
  if (!profile) return base::Unexpected(host_.boundary(op, profile.error()));
  std::string token = trimmed(rawToken);
  if (token.empty()) return base::Unexpected(host_.boundary(op, errInvalidInput("Orvane authentication token is required.")));
  // The token is tried before it is saved. If the check fails, nothing is written and a token
  // stored earlier for this profile stays as it was.
  auto status = client->CheckWithToken(orvaneContext(), *profile, token);
  if (!status) return base::Unexpected(host_.boundary(op, status.error()));
  // Saving comes before caching the session: if the token cannot be stored, the error leaves here
  // and the cache does not show a session whose token was not kept.
  if (auto st = credentials->Save(profile->id, token); !st) {
    return base::Unexpected(host_.boundary(op, st.error()));
  }
  state_->storeSession(profile->id, status->session);
  return status;
}

base::Result<std::optional<orvaneclient::OrvaneSession>> OrvaneTopic::GetOrvaneSession(std::string_view rawID) {
  constexpr std::string_view op = "get_orvane_session";
  FV_ASSIGN_OR_RETURN(orvaneclient::ProfileStore * profiles, profiles_.require());
  std::string id = trimmed(rawID);
  if (id.empty()) return base::Unexpected(host_.boundary(op, errInvalidInput("Orvane profile ID is required.")));
  // The profile is looked up only to tell an unknown id from a known one. For a known profile an
  // empty result is a normal answer meaning that no session is cached; no request is sent to the
  // service to find out.
  if (auto p = profiles->Get(id); !p) return base::Unexpected(host_.boundary(op, p.error()));
  return state_->getSession(id);
}

base::Status OrvaneTopic::RevokeOrvaneSession(std::string_view id) {
  constexpr std::string_view op = "revoke_orvane_session";
  FV_TRY(profiles_.require());
  if (auto credentials = credentials_.require()) {
    auto st = (*credentials)->Delete(id);
    // A token that is already gone counts as success, so revoking twice is harmless. Any other
    // delete failure returns early and leaves the cached session, because the token may still be
    // stored. The client is not called: this removes local state only.
    if (!st && !base::Is(st.error(), orvaneclient::ErrCredentialNotFound)) {
      return base::Unexpected(host_.boundary(op, st.error()));
    }
  }
  state_->clearSession(id);
  return base::Ok();
}

// ---- the lookup every token-bearing operation runs first ----

base::Result<OrvaneTopic::OrvaneCredential> OrvaneTopic::orvaneManagementCredential(std::string_view id) const {
  // Errors leave this lookup without passing the boundary. The callers add it under their own
  // operation name, so wrapping here as well would do it twice.
  FV_ASSIGN_OR_RETURN(orvaneclient::ProfileStore * profiles, profiles_.require());
  FV_ASSIGN_OR_RETURN(const orvaneclient::Client* client, client_.require());
  FV_ASSIGN_OR_RETURN(OrvaneCredentialStore * credentials, credentials_.require());
  auto profile = profiles->Get(id);
  if (!profile) return base::Unexpected(profile.error());
  // Loads by the id in the stored profile, the same key AuthenticateOrvaneProfile saved under.
  auto token = credentials->Load(profile->id);
  if (!token) {
    // A missing token is turned into an error of kind "authentication", which lets a caller see
    // that signing in is needed. Other failures of the credential store pass through unchanged,
    // because signing in again may not cure them.
    if (base::Is(token.error(), orvaneclient::ErrCredentialNotFound)) {
      return base::Unexpected(orvaneError("orvane_authentication_required", "authentication",
                                          "Orvane management requires authentication."));
    }
    return base::Unexpected(token.error());
  }
  // The token and the profile are moved into the result, so the caller owns them for the length of
  // its request. The client is a plain pointer and is not owned by the result.
  return OrvaneCredential{std::move(*token), std::move(*profile), client};
}

}  // namespace folivant::app

// Remote-service operations: render jobs, management, the job's PDF, and the
// template library. Each looks up the profile and its token first, then
// makes one client call with the arguments exactly as received.
namespace folivant::app {

namespace fs = std::filesystem;

namespace {

// Runs `call` with the stored profile and token; every failure leaves
// through the boundary under `op`.
template <class F>
auto withOrvaneCredential(const OrvaneTopic& t, const TopicHost& host, std::string_view op, std::string_view id,
                          F&& call)
    -> std::invoke_result_t<F, const orvaneclient::Client&, const OrvaneTopic::OrvaneCredential&> {
  // The declared return type is whatever `call` returns, so each operation keeps its own Result
  // type and this one function serves them all. `call` has to return a Result, since both the
  // error path and the success path pass through that type.
  auto cred = t.orvaneManagementCredential(id);
  if (!cred) return base::Unexpected(host.boundary(op, cred.error()));
  auto r = call(*cred->client, *cred);
  if (!r) return base::Unexpected(host.boundary(op, r.error()));
  return r;
}

// Takes the error number as an argument instead of reading errno, so a caller can save it before a
// cleanup call such as close() changes it.
base::Error osError(std::string_view what, int err) {
  return base::Errorf("%s: %s", what, std::generic_category().message(err));
}

}  // namespace

// Writes the PDF to a temporary file beside the target and promotes it once it is complete, so a
// write that fails halfway leaves the target untouched. Staging in the same folder also keeps both
// paths in one directory for the promotion.
base::Status writeOrvanePDF(const std::string& target, std::string_view pdf) {
  fs::path dir = fs::path(target).parent_path();
  // A bare name such as "out.pdf" has an empty parent path; "." makes the staging folder explicit
  // as the current directory.
  if (dir.empty()) dir = ".";
  fs::path stage;
  int fd = -1;
  // A new random name is drawn for each attempt, and only a name that already exists is worth
  // retrying. Errors such as a missing folder or denied permission would repeat, so they end the
  // loop at once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    stage = dir / (".folivant-orvane-" + base::HexEncode(base::RandomBytes(8)) + ".pdf");
    // O_EXCL makes the open fail if the name exists, even as a symbolic link, so no other file is
    // overwritten. Mode 0600 keeps the unfinished document private to the user, and O_CLOEXEC
    // keeps the descriptor out of programs started meanwhile.
    fd = ::open(stage.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return base::Unexpected(base::Errorf("create Orvane output stage: %w", osError("open", errno)));
  // Removes the staging file on every return from here on, including the early ones. It uses the
  // error_code form of remove because a destructor must not throw, and because after a successful
  // promotion the file may already be gone.
  struct Remove {
    fs::path p;
    ~Remove() {
      std::error_code ec;
      fs::remove(p, ec);
    }
  } remove{stage};
  std::string_view rest = pdf;
  while (!rest.empty()) {
    // write() may accept less than it was given, so the loop advances by the amount taken. With
    // 10000 bytes and a first write of 4096, the next call starts at offset 4096 with 5904 left.
    // An empty PDF skips the loop and gives an empty file.
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close(), which may overwrite errno and make the message report the wrong
      // cause.
      int e = errno;
      ::close(fd);
      return base::Unexpected(base::Errorf("write Orvane output stage: %w", osError("write", e)));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // The contents are forced to disk before the file gets its final name. Otherwise a crash soon
  // after the promotion could leave the target name on a file with missing data.
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return base::Unexpected(base::Errorf("sync Orvane output stage: %w", osError("fsync", e)));
  }
  // The result is checked because some file systems report a delayed write error only at close.
  // The descriptor is not closed a second time on failure, since its number may already belong to
  // another file.
  if (::close(fd) != 0) return base::Unexpected(base::Errorf("close Orvane output stage: %w", osError("close", errno)));
  // The mode every finished export gets, whichever road wrote it.
  FV_TRY(pdf::SetExportFileMode(stage, false));
  base::Status promoted = promoteExportFile(stage, target);
  // The error says the finished PDF is kept at the staging path: it stays.
  if (!promoted) remove.p.clear();
  return promoted;
}

// ---- jobs and management ----

base::Result<orvaneclient::RenderJobPage> OrvaneTopic::ListOrvaneJobs(std::string_view id, uint64_t after, int limit) {
  return withOrvaneCredential(*this, host_, "list_orvane_jobs", id, [&](const auto& c, const auto& cr) {
    return c.ListJobs(orvaneContext(), cr.profile, cr.token, after, limit);
  });
}
base::Result<orvaneclient::AuditEventPage> OrvaneTopic::ListOrvaneAuditEvents(std::string_view id, uint64_t after,
                                                                      int limit) {
  return withOrvaneCredential(*this, host_, "list_orvane_audit_events", id, [&](const auto& c, const auto& cr) {
    return c.ListAuditEvents(orvaneContext(), cr.profile, cr.token, after, limit);
  });
}
base::Result<orvaneclient::JobQueueSummary> OrvaneTopic::GetOrvaneQueueSummary(std::string_view id) {
  return withOrvaneCredential(*this, host_, "get_orvane_queue_summary", id, [&](const auto& c, const auto& cr) {
    return c.QueueSummary(orvaneContext(), cr.profile, cr.token);
  });
}
base::Result<orvaneclient::RenderJob> OrvaneTopic::CancelOrvaneJob(std::string_view id, std::string_view jobID) {
  return withOrvaneCredential(*this, host_, "cancel_orvane_job", id, [&](const auto& c, const auto& cr) {
    return c.CancelJob(orvaneContext(), cr.profile, cr.token, jobID);
  });
}
base::Result<std::vector<orvaneclient::APIClient>> OrvaneTopic::ListOrvaneAPIClients(std::string_view id) {
  return withOrvaneCredential(*this, host_, "list_orvane_api_clients", id, [&](const auto& c, const auto& cr) {
    return c.ListAPIClients(orvaneContext(), cr.profile, cr.token);
  });
}
base::Result<orvaneclient::CreatedAPIClient> OrvaneTopic::CreateOrvaneAPIClient(
    std::string_view id, const orvaneclient::CreateAPIClientInput& input) {
  return withOrvaneCredential(*this, host_, "create_orvane_api_client", id, [&](const auto& c, const auto& cr) {
    return c.CreateAPIClient(orvaneContext(), cr.profile, cr.token, input);
  });
}
base::Result<orvaneclient::APIClient> OrvaneTopic::RevokeOrvaneAPIClient(std::string_view id, std::string_view clientID) {
  return withOrvaneCredential(*this, host_, "revoke_orvane_api_client", id, [&](const auto& c, const auto& cr) {
    return c.RevokeAPIClient(orvaneContext(), cr.profile, cr.token, clientID);
  });
}
base::Result<orvaneclient::RenderJob> OrvaneTopic::SubmitOrvaneRenderJob(std::string_view id, std::string_view templateID,
                                                                 const base::Json* data,
                                                                 std::string_view idempotencyKey) {
  return withOrvaneCredential(*this, host_, "submit_orvane_render_job", id, [&](const auto& c, const auto& cr) {
    return c.SubmitRenderJob(orvaneContext(), cr.profile, cr.token, templateID, data, idempotencyKey);
  });
}
base::Result<orvaneclient::RenderJob> OrvaneTopic::GetOrvaneRenderJob(std::string_view id, std::string_view jobID) {
  return withOrvaneCredential(*this, host_, "get_orvane_render_job", id, [&](const auto& c, const auto& cr) {
    return c.GetRenderJob(orvaneContext(), cr.profile, cr.token, jobID);
  });
}

base::Result<std::string> OrvaneTopic::DownloadOrvaneJobOutput(std::string_view id, std::string_view jobID) {
  constexpr std::string_view op = "download_orvane_job_output";
  auto fail = [&](const base::Error& e) -> base::Result<std::string> { return base::Unexpected(host_.boundary(op, e)); };
  // Credentials are looked up before the dialog opens, so a user who has to sign in first is not
  // asked to choose a file for nothing.
  auto cred = orvaneManagementCredential(id);
  if (!cred) return fail(cred.error());
  if (jobID.empty()) return fail(errInvalidInput("Orvane job ID is required"));
  platform::shell::FileDialogOptions o;
  o.DefaultFilename = "orvane-render.pdf";
  o.Filters = {{"PDF Files", "*.pdf"}};
  auto chosen = host_.saveFileDialog(std::move(o));
  if (!chosen) return fail(chosen.error());
  // An empty path means the dialog was cancelled. That is answered with an empty string as a
  // success, so the caller has to test for it before treating the result as a written file.
  if (chosen->empty()) return std::string();
  // The chosen path is validated before the download, so an unusable target costs no request. From
  // here on the validated path is used, and it is also what the caller gets back.
  auto abs = validatePDFOutputPath(*chosen, "Orvane output");
  if (!abs) return fail(abs.error());
  auto pdf = cred->client->DownloadRenderOutput(orvaneContext(), cred->profile, cred->token, jobID);
  if (!pdf) return fail(pdf.error());
  if (auto st = writeOrvanePDF(*abs, *pdf); !st) return fail(st.error());
  return *abs;
}

// ---- template library ----

base::Result<orvaneclient::TemplateCollectionPage> OrvaneTopic::ListOrvaneTemplateCollections(std::string_view id,
                                                                                      uint64_t after, int limit) {
  return withOrvaneCredential(*this, host_, "list_orvane_template_collections", id, [&](const auto& c, const auto& cr) {
    return c.ListTemplateCollections(orvaneContext(), cr.profile, cr.token, after, limit);
  });
}
base::Result<orvaneclient::TemplateCollection> OrvaneTopic::CreateOrvaneTemplateCollection(
    std::string_view id, const orvaneclient::TemplateLibraryResourceInput& input) {
  return withOrvaneCredential(*this, host_, "create_orvane_template_collection", id, [&](const auto& c, const auto& cr) {
    return c.CreateTemplateCollection(orvaneContext(), cr.profile, cr.token, input);
  });
}
base::Result<orvaneclient::OrganizationTemplatePage> OrvaneTopic::ListOrvaneOrganizationTemplates(
    std::string_view id, std::string_view collectionID, uint64_t after, int limit) {
  return withOrvaneCredential(*this, host_, "list_orvane_organization_templates", id, [&](const auto& c, const auto& cr) {
    return c.ListOrganizationTemplates(orvaneContext(), cr.profile, cr.token, collectionID, after, limit);
  });
}
base::Result<orvaneclient::OrganizationTemplate> OrvaneTopic::CreateOrvaneOrganizationTemplate(
    std::string_view id, std::string_view collectionID, const orvaneclient::TemplateLibraryResourceInput& input) {
  return withOrvaneCredential(*this, host_, "create_orvane_organization_template", id, [&](const auto& c, const auto& cr) {
    return c.CreateOrganizationTemplate(orvaneContext(), cr.profile, cr.token, collectionID, input);
  });
}
base::Result<orvaneclient::TemplateDraftPage> OrvaneTopic::ListOrvaneTemplateDrafts(std::string_view id,
                                                                            std::string_view templateID,
                                                                            uint64_t after, int limit) {
  return withOrvaneCredential(*this, host_, "list_orvane_template_drafts", id, [&](const auto& c, const auto& cr) {
    return c.ListTemplateDrafts(orvaneContext(), cr.profile, cr.token, templateID, after, limit);
  });
}
base::Result<orvaneclient::TemplateDraft> OrvaneTopic::CreateOrvaneTemplateDraft(
    std::string_view id, std::string_view templateID, const orvaneclient::CreateTemplateDraftInput& input) {
  return withOrvaneCredential(*this, host_, "create_orvane_template_draft", id, [&](const auto& c, const auto& cr) {
    return c.CreateTemplateDraft(orvaneContext(), cr.profile, cr.token, templateID, input);
  });
}
base::Result<orvaneclient::TemplateContent> OrvaneTopic::DownloadOrvaneTemplateDraft(std::string_view id,
                                                                             std::string_view draftID) {
  return withOrvaneCredential(*this, host_, "download_orvane_template_draft", id, [&](const auto& c, const auto& cr) {
    return c.DownloadTemplateDraft(orvaneContext(), cr.profile, cr.token, draftID);
  });
}
// Works directly on the remote draft and does not touch the working-copy table. An open working
// copy of the same draft keeps its old revision, and SaveOrvaneTemplateDraft will go on sending
// that one.
base::Result<orvaneclient::TemplateDraft> OrvaneTopic::UpdateOrvaneTemplateDraft(std::string_view id,
                                                                         std::string_view draftID,
                                                                         std::string_view expectedRevision,
                                                                         const std::string& package) {
  return withOrvaneCredential(*this, host_, "update_orvane_template_draft", id, [&](const auto& c, const auto& cr) {
    return c.UpdateTemplateDraft(orvaneContext(), cr.profile, cr.token, draftID, expectedRevision, package);
  });
}
base::Result<orvaneclient::TemplateVersion> OrvaneTopic::PublishOrvaneTemplateDraft(std::string_view id,
                                                                            std::string_view draftID,
                                                                            std::string_view expectedRevision) {
  return withOrvaneCredential(*this, host_, "publish_orvane_template_draft", id, [&](const auto& c, const auto& cr) {
    return c.PublishTemplateDraft(orvaneContext(), cr.profile, cr.token, draftID, expectedRevision);
  });
}
base::Result<orvaneclient::TemplateVersionPage> OrvaneTopic::ListOrvaneTemplateVersions(std::string_view id,
                                                                                std::string_view templateID,
                                                                                uint64_t after, int limit) {
  return withOrvaneCredential(*this, host_, "list_orvane_template_versions", id, [&](const auto& c, const auto& cr) {
    return c.ListTemplateVersions(orvaneContext(), cr.profile, cr.token, templateID, after, limit);
  });
}
base::Result<orvaneclient::TemplateContent> OrvaneTopic::DownloadOrvaneTemplateVersion(std::string_view id,
                                                                               std::string_view versionID) {
  return withOrvaneCredential(*this, host_, "download_orvane_template_version", id, [&](const auto& c, const auto& cr) {
    return c.DownloadTemplateVersion(orvaneContext(), cr.profile, cr.token, versionID);
  });
}
base::Result<orvaneclient::TemplatePublication> OrvaneTopic::GetOrvaneTemplatePublication(std::string_view id,
                                                                                  std::string_view templateID) {
  return withOrvaneCredential(*this, host_, "get_orvane_template_publication", id, [&](const auto& c, const auto& cr) {
    return c.GetTemplatePublication(orvaneContext(), cr.profile, cr.token, templateID);
  });
}
base::Result<orvaneclient::TemplatePublication> OrvaneTopic::UnpublishOrvaneTemplate(std::string_view id,
                                                                             std::string_view templateID,
                                                                             std::string_view expectedRevision) {
  return withOrvaneCredential(*this, host_, "unpublish_orvane_template", id, [&](const auto& c, const auto& cr) {
    return c.UnpublishTemplate(orvaneContext(), cr.profile, cr.token, templateID, expectedRevision);
  });
}
base::Result<orvaneclient::TemplatePublication> OrvaneTopic::RollbackOrvaneTemplate(std::string_view id,
                                                                            std::string_view templateID,
                                                                            std::string_view expectedRevision,
                                                                            std::string_view versionID) {
  return withOrvaneCredential(*this, host_, "rollback_orvane_template", id, [&](const auto& c, const auto& cr) {
    return c.RollbackTemplate(orvaneContext(), cr.profile, cr.token, templateID, expectedRevision, versionID);
  });
}

}  // namespace folivant::app

// Remote draft working copies: a draft opened for editing, saved back under
// its revision, or saved as a new alternate draft. Nothing is kept on disk.
namespace folivant::app {

namespace {


base::Status verifyOrvaneTemplateHash(std::string_view bytes, std::string_view declared) {
  // Trimmed and lower-cased before the comparison, so a declared " AB12 " is compared as "ab12"
  // with the computed digest.
  std::string want = base::ToLower(base::TrimSpace(declared));
  // A missing hash is an error and not a reason to skip the comparison; otherwise content could be
  // opened unchecked just by leaving the hash out.
  if (want.empty()) {
    return base::Unexpected(orvaneError("orvane_content_hash_missing", "invalid_response",
                                        "Orvane did not return a content hash for this draft."));
  }
  if (base::Sha256Hex(bytes) != want) {
    return base::Unexpected(orvaneError("orvane_content_hash_mismatch", "invalid_response",
                                        "The downloaded Orvane draft did not match its declared content hash."));
  }
  return base::Ok();
}

// The bytes to upload together with the template read back from those same bytes, so the two
// describe the same package.
struct Package {
  std::string bytes;
  tmpl::Template readBack;
};

// Validates, writes the package into memory and reads it back: the bytes
// uploaded are bytes this program can open, and the read-back bundle is the
// set of fonts the package really carries.
base::Result<Package> packageOrvaneWorkingTemplate(tmpl::Template t, const fontpkg::BundlePtr& fonts) {
  // The template is taken by value, so setting the bundle changes this copy and not the caller's
  // object. Validation runs first, so an invalid template is reported before anything is written.
  FV_TRY(tmpl::ValidateTemplate(t));
  t.SetFontBundle(fonts);
  std::ostringstream out;
  FV_TRY(tmpl::WriteFolv(out, t));
  Package p{out.str(), {}};
  std::istringstream in(p.bytes);
  auto back = tmpl::ReadFolv(in);
  if (!back) return base::Unexpected(base::Errorf("reload Orvane template package before upload: %w", back.error()));
  p.readBack = std::move(*back);
  return p;
}

// The editor's template with the working copy's fonts and those its elements
// reference from the library, packaged for upload.
base::Result<Package> packageForWorkingCopy(tmpl::Template* t, const orvaneDraftWorkingCopy& wc,
                                            const ServiceRef<tmpl::Repository>& templates) {
  // This changes the caller's template, which receives the working copy's bundle before referenced
  // library fonts are added. The bundle has to be set first, because setting it afterwards would
  // replace what AttachReferencedFonts added.
  t->SetFontBundle(wc.Fonts);
  // A missing repository is tolerated and packaging goes on with the working copy's fonts alone.
  // When the repository exists, a failure to attach fonts stops the save.
  if (auto repo = templates.require()) FV_TRY((*repo)->AttachReferencedFonts(t));
  return packageOrvaneWorkingTemplate(*t, t->FontBundle());
}

// The revision in this object is what the editor has to send back as the expected revision when it
// saves.
base::Json workingCopyJSON(const std::string& wcID, const orvaneDraftWorkingCopy& wc, const tmpl::Template& t) {
  base::Json j = base::Json::object();
  j["working_copy_id"] = wcID;
  j["profile_id"] = wc.ProfileID;
  j["template_id"] = wc.TemplateID;
  j["draft_id"] = wc.DraftID;
  j["revision"] = wc.Revision;
  j["content_hash"] = wc.ContentHash;
  j["template"] = tmpl::TemplateToJson(t);
  return j;
}

base::Error workingCopyExpired(std::string_view message) {
  return orvaneError("orvane_working_copy_expired", "conflict", std::string(message));
}

}  // namespace

// ---- the working-copy table ----

void OrvaneState::storeDraft(const std::string& id, orvaneDraftWorkingCopy rec) {
  std::lock_guard lock(draftMu);
  if (!drafts) drafts.emplace();
  // Makes room by dropping the entry with the smallest LastUsed. If copies were stamped 1, 2 and 3
  // and the first is then read, it becomes 4, so the one stamped 2 goes next. The limit has to be
  // above zero, since an empty map has no first entry to erase.
  if (drafts->size() >= kMaxOrvaneWorkingCopies) {
    auto oldest = drafts->begin();
    for (auto it = drafts->begin(); it != drafts->end(); ++it) {
      if (it->second.LastUsed < oldest->second.LastUsed) oldest = it;
    }
    drafts->erase(oldest);
  }
  // The stamp is a counter guarded by draftMu, not a time, so two uses cannot tie and clock
  // changes do not matter. It replaces the 0 that callers put in the record.
  rec.LastUsed = ++draftClock;
  (*drafts)[id] = std::move(rec);
}

std::optional<orvaneDraftWorkingCopy> OrvaneState::getDraft(std::string_view rawID) {
  std::string id = trimmed(rawID);
  // An exclusive lock even though this is a lookup, because reading a copy also refreshes its
  // stamp. The caller gets its own copy of the record, which stays valid if the entry is evicted
  // or closed during the request that follows.
  std::lock_guard lock(draftMu);
  if (!drafts) return std::nullopt;
  auto it = drafts->find(id);
  if (it == drafts->end()) return std::nullopt;
  it->second.LastUsed = ++draftClock;
  return it->second;
}

void OrvaneState::updateDraft(std::string_view rawID, const std::string& revision, const std::string& hash,
                              const fontpkg::BundlePtr& fonts) {
  std::string id = trimmed(rawID);
  std::lock_guard lock(draftMu);
  if (!drafts) return;
  auto it = drafts->find(id);
  // The entry may have been closed or evicted while the upload ran. It is not created again, so a
  // copy the user closed stays closed.
  if (it == drafts->end()) return;
  it->second.Revision = revision;
  it->second.ContentHash = hash;
  it->second.Fonts = fonts;
  it->second.LastUsed = ++draftClock;
}

void OrvaneState::closeDraft(std::string_view rawID) {
  std::string id = trimmed(rawID);
  std::lock_guard lock(draftMu);
  if (drafts) drafts->erase(id);
}

// ---- operations ----

base::Result<base::Json> OrvaneTopic::OpenOrvaneTemplateDraft(std::string_view id, std::string_view rawTemplateID,
                                                       std::string_view rawDraftID) {
  constexpr std::string_view op = "open_orvane_template_draft";
  auto fail = [&](const base::Error& e) -> base::Result<base::Json> { return base::Unexpected(host_.boundary(op, e)); };
  std::string templateID = trimmed(rawTemplateID), draftID = trimmed(rawDraftID);
  if (templateID.empty() || draftID.empty()) return fail(errInvalidInput("Orvane template and draft IDs are required"));
  auto cred = orvaneManagementCredential(id);
  if (!cred) return fail(cred.error());
  auto content = cred->client->DownloadTemplateDraft(orvaneContext(), cred->profile, cred->token, draftID);
  if (!content) return fail(content.error());
  // Without a revision the draft could be shown but not saved, since saving refuses an empty
  // expected revision. It is rejected here, before any editing is done.
  if (base::TrimSpace(content->revision).empty()) {
    return fail(orvaneError("orvane_revision_missing", "invalid_response",
                            "Orvane did not return the revision required to edit this draft."));
  }
  // The hash is checked on the raw bytes before they are parsed, so damaged content is reported as
  // a mismatch and not as an unreadable package.
  if (auto st = verifyOrvaneTemplateHash(content->bytes, content->content_hash); !st) return fail(st.error());
  std::istringstream in(content->bytes);
  auto t = tmpl::ReadFolv(in);
  if (!t) {
    return fail(orvaneError("orvane_invalid_template_package", "invalid_response",
                            "Orvane returned a template package that Folivant could not open.", t.error()));
  }
  if (auto st = tmpl::ValidateTemplate(*t); !st) {
    return fail(orvaneError("orvane_invalid_template_package", "invalid_response",
                            "Orvane returned a template package that failed Folivant validation.", st.error()));
  }
  std::string wcID = base::NewUUID();
  orvaneDraftWorkingCopy wc{cred->profile.id, templateID, draftID, content->revision, content->content_hash,
                            t->FontBundle(), 0};
  // Registered only after the content was parsed and validated, so a failed open leaves no entry
  // and evicts no other working copy. A fresh id is made each time, so opening one draft twice
  // gives two independent copies.
  state_->storeDraft(wcID, wc);
  // The fonts are remembered under a key holding the working-copy id, which keeps the fonts of
  // different copies apart. Without a repository this step is skipped and the open still succeeds.
  if (auto repo = templateStore_.require()) {
    (*repo)->RememberExternalFonts(std::string(kOrvaneWorkingFontsPrefix) + wcID, wc.Fonts);
  }
  return workingCopyJSON(wcID, wc, *t);
}

base::Result<orvaneclient::TemplateDraft> OrvaneTopic::SaveOrvaneTemplateDraft(std::string_view workingCopyID,
                                                                       std::string_view expectedRevision,
                                                                       tmpl::Template* t) {
  constexpr std::string_view op = "save_orvane_template_draft";
  auto fail = [&](const base::Error& e) -> base::Result<orvaneclient::TemplateDraft> {
    return base::Unexpected(host_.boundary(op, e));
  };
  std::string expected = trimmed(expectedRevision);
  if (t == nullptr || trimmed(workingCopyID).empty() || expected.empty()) {
    return fail(errInvalidInput("working copy, revision, and template are required"));
  }
  auto wc = state_->getDraft(workingCopyID);
  if (!wc) {
    return fail(workingCopyExpired("This remote working copy is no longer available. Reopen the draft before saving."));
  }
  // Stops an outdated tab before anything is packaged or sent. If two tabs share a copy at "r1"
  // and one saves, the table moves to "r2"; the other still sends "r1" and is refused here instead
  // of overwriting the newer content.
  if (expected != wc->Revision) {
    return fail(orvaneError("orvane_working_copy_revision_conflict", "conflict",
                            "This editor tab has an outdated Orvane revision. Reopen the draft before saving."));
  }
  // Packaging runs before the credential lookup and the upload, so a template that cannot be
  // validated or reopened never reaches the service.
  auto pkg = packageForWorkingCopy(t, *wc, templateStore_);
  if (!pkg) return fail(pkg.error());
  auto cred = orvaneManagementCredential(wc->ProfileID);
  if (!cred) return fail(cred.error());
  auto draft = cred->client->UpdateTemplateDraft(orvaneContext(), cred->profile, cred->token, wc->DraftID,
                                                  wc->Revision, pkg->bytes);
  if (!draft) return fail(draft.error());
  // The bundle comes from the package that was read back, so the working copy now holds the fonts
  // that were uploaded and the next save starts from them.
  fontpkg::BundlePtr fonts = pkg->readBack.FontBundle();
  // Runs only after a successful upload; on failure the table keeps the old revision and the same
  // save can be tried again. The returned draft carries the new revision, which the editor needs
  // for its next save.
  state_->updateDraft(workingCopyID, draft->revision, draft->content_hash, fonts);
  if (auto repo = templateStore_.require()) {
    (*repo)->RememberExternalFonts(std::string(kOrvaneWorkingFontsPrefix) + std::string(workingCopyID), fonts);
  }
  return draft;
}

base::Result<base::Json> OrvaneTopic::SaveOrvaneTemplateAsAlternateDraft(std::string_view workingCopyID,
                                                                   std::string_view rawName, tmpl::Template* t) {
  constexpr std::string_view op = "save_orvane_template_as_alternate_draft";
  auto fail = [&](const base::Error& e) -> base::Result<base::Json> { return base::Unexpected(host_.boundary(op, e)); };
  std::string name = trimmed(rawName);
  if (t == nullptr || trimmed(workingCopyID).empty() || name.empty()) {
    return fail(errInvalidInput("working copy, draft name, and template are required"));
  }
  auto wc = state_->getDraft(workingCopyID);
  if (!wc) {
    return fail(workingCopyExpired(
        "This remote working copy is no longer available. Reopen the draft before saving an alternate."));
  }
  // Done before the remote draft is created, so a template that cannot be packaged does not leave
  // an empty draft behind on the service. No expected revision is asked for, because the source
  // draft is not written to.
  auto pkg = packageForWorkingCopy(t, *wc, templateStore_);
  if (!pkg) return fail(pkg.error());
  auto cred = orvaneManagementCredential(wc->ProfileID);
  if (!cred) return fail(cred.error());
  orvaneclient::CreateTemplateDraftInput in;
  in.name = name;
  // Two requests are needed: the first creates the draft and supplies its id and revision, and the
  // upload then addresses the new draft with exactly those values.
  auto created = cred->client->CreateTemplateDraft(orvaneContext(), cred->profile, cred->token, wc->TemplateID, in);
  if (!created) return fail(created.error());
  auto uploaded = cred->client->UpdateTemplateDraft(orvaneContext(), cred->profile, cred->token, created->id,
                                                     created->revision, pkg->bytes);
  if (!uploaded) return fail(uploaded.error());
  std::string newID = base::NewUUID();
  // Built from the upload's answer, not the creation's, because the revision and hash have to
  // describe the content now stored. The source working copy keeps its own entry and id, so its
  // tab can go on saving to the original draft.
  orvaneDraftWorkingCopy next{wc->ProfileID,        wc->TemplateID, uploaded->id, uploaded->revision,
                              uploaded->content_hash, pkg->readBack.FontBundle(), 0};
  state_->storeDraft(newID, next);
  if (auto repo = templateStore_.require()) {
    (*repo)->RememberExternalFonts(std::string(kOrvaneWorkingFontsPrefix) + newID, next.Fonts);
  }
  return workingCopyJSON(newID, next, *t);
}

// Drops the local record only; the remote draft is not changed. An unknown or already closed id
// has no effect, and a later save under a closed id is answered with the expired error.
void OrvaneTopic::CloseOrvaneTemplateDraft(std::string_view workingCopyID) { state_->closeDraft(workingCopyID); }

}  // namespace folivant::app
