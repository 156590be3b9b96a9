// Remote-service operations: render jobs, management, the job's PDF, and the
// template library. Each looks up the profile and its token first, then
// makes one client call with the arguments exactly as received.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <type_traits>

#include "app/app.h"
#include "app/app_orvane.h"
#include "app/paths.h"
#include "app/pdf_export.h"
#include "base/bytes.h"
#include "orvaneclient/client.h"

namespace folivant::app {

namespace fs = std::filesystem;

namespace {

// Runs `call` with the stored profile and token; every failure leaves
// through the boundary under `op`.
template <class F>
auto withOrvaneCredential(const OrvaneTopic& t, App& a, std::string_view op, std::string_view id, F&& call)
    -> std::invoke_result_t<F, const orvaneclient::Client&, const OrvaneTopic::OrvaneCredential&> {
  // The lookup succeeds only when the profile store, the client and the credential store all
  // exist, which is what makes dereferencing orvaneClient() below valid. Its errors arrive without
  // an operation name, so op is attached here. The lambdas passed in capture their arguments by
  // reference; that holds because call runs before this function returns, so it must not be kept
  // for later.
  auto cred = t.orvaneManagementCredential(id);
  if (!cred) return base::Unexpected(a.core().boundary(op, cred.error()));
  auto r = call(*t.orvaneClient(), *cred);
  if (!r) return base::Unexpected(a.core().boundary(op, r.error()));
  return r;
}

// Takes err as a parameter instead of reading errno, since a ::close on the way here may have
// overwritten it.
base::Error osError(std::string_view what, int err) {
  return base::Errorf("%s: %s", what, std::generic_category().message(err));
}

}  // namespace

// Writes pdf to a randomly named hidden file beside target and calls promoteExportFile only after
// the write, sync and close have all succeeded, so a failure in those steps leaves an existing
// target as it was. A missing parent folder is not created: the open fails and the error starts
// with "create Orvane output stage: ".
base::Status writeOrvanePDF(const std::string& target, std::string_view pdf) {
  fs::path dir = fs::path(target).parent_path();
  // For target "out.pdf" the parent path is empty, so the stage is made in the working directory,
  // where the target also resolves.
  if (dir.empty()) dir = ".";
  fs::path stage;
  int fd = -1;
  // Only a name collision (EEXIST) is worth another try; a missing folder or a refused permission
  // would just repeat, so the loop stops with errno intact for the report below. Eight random
  // bytes give 16 hex digits, which makes even one collision rare. After 16 of them fd is still -1
  // and EEXIST is reported.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    stage = dir / (".folivant-orvane-" + base::HexEncode(base::RandomBytes(8)) + ".pdf");
    // O_EXCL makes the open fail if the name exists, even as a symlink, so the bytes go only into
    // a file created by this call. Mode 0600 keeps the staged content to its owner; the tests
    // expect 0644 on the finished target, and nothing in this function changes the mode before
    // promoteExportFile.
    fd = ::open(stage.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return base::Unexpected(base::Errorf("create Orvane output stage: %w", osError("open", errno)));
  struct Remove {
    fs::path p;
    ~Remove() {
      std::error_code ec;
      fs::remove(p, ec);
    }
  } remove{stage};
  // A write may take fewer bytes than asked, so rest tracks what is still owed: with 10 bytes and
  // a first write of 4, the next call starts at offset 4 with 6 left. An empty pdf skips the loop
  // and gives a zero-length stage.
  std::string_view rest = pdf;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      // A signal arrived before any byte was taken; rest is unchanged, so the same range is sent
      // again.
      if (errno == EINTR) continue;
      // Saved before ::close, which may set errno itself and hide why the write failed.
      int e = errno;
      ::close(fd);
      return base::Unexpected(base::Errorf("write Orvane output stage: %w", osError("write", e)));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Delayed write errors, such as a failing disk, should surface here while the target still has
  // its old content.
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return base::Unexpected(base::Errorf("sync Orvane output stage: %w", osError("fsync", e)));
  }
  // Some filesystems report a deferred write error only at close, so this result counts too. It is
  // not retried: on Linux the descriptor is released even when close fails, and its number may
  // already belong to another thread's file.
  if (::close(fd) != 0) return base::Unexpected(base::Errorf("close Orvane output stage: %w", osError("close", errno)));
  return promoteExportFile(stage, target);
}

// ---- jobs and management ----

base::Result<orvaneclient::RenderJobPage> OrvaneTopic::ListOrvaneJobs(std::string_view id, uint64_t after, int limit) {
  // Neither after nor limit is defaulted or range-checked here; a limit of 0 or below reaches
  // ListJobs as it is. One call gives one page, so a caller who wants more has to loop.
  return withOrvaneCredential(*this, app_, "list_orvane_jobs", id, [&](const auto& c, const auto& cr) {
    return c.ListJobs(orvaneContext(), cr.profile, cr.token, after, limit);
  });
}
base::Result<orvaneclient::AuditEventPage> OrvaneTopic::ListOrvaneAuditEvents(std::string_view id, uint64_t after,
                                                                      int limit) {
  return withOrvaneCredential(*this, app_, "list_orvane_audit_events", id, [&](const auto& c, const auto& cr) {
    return c.ListAuditEvents(orvaneContext(), cr.profile, cr.token, after, limit);
  });
}
base::Result<orvaneclient::JobQueueSummary> OrvaneTopic::GetOrvaneQueueSummary(std::string_view id) {
  return withOrvaneCredential(*this, app_, "get_orvane_queue_summary", id, [&](const auto& c, const auto& cr) {
    return c.QueueSummary(orvaneContext(), cr.profile, cr.token);
  });
}
base::Result<orvaneclient::RenderJob> OrvaneTopic::CancelOrvaneJob(std::string_view id, std::string_view jobID) {
  // An empty jobID is passed on to CancelJob; in this group only DownloadOrvaneJobOutput refuses
  // one before calling the client.
  return withOrvaneCredential(*this, app_, "cancel_orvane_job", id, [&](const auto& c, const auto& cr) {
    return c.CancelJob(orvaneContext(), cr.profile, cr.token, jobID);
  });
}
base::Result<std::vector<orvaneclient::APIClient>> OrvaneTopic::ListOrvaneAPIClients(std::string_view id) {
  return withOrvaneCredential(*this, app_, "list_orvane_api_clients", id, [&](const auto& c, const auto& cr) {
    return c.ListAPIClients(orvaneContext(), cr.profile, cr.token);
  });
}
base::Result<orvaneclient::CreatedAPIClient> OrvaneTopic::CreateOrvaneAPIClient(
    std::string_view id, const orvaneclient::CreateAPIClientInput& input) {
  // Makes a single attempt. After an error the caller cannot tell from here whether the service
  // had already acted, so it should list the API clients before creating again.
  return withOrvaneCredential(*this, app_, "create_orvane_api_client", id, [&](const auto& c, const auto& cr) {
    return c.CreateAPIClient(orvaneContext(), cr.profile, cr.token, input);
  });
}
base::Result<orvaneclient::APIClient> OrvaneTopic::RevokeOrvaneAPIClient(std::string_view id, std::string_view clientID) {
  // id selects the profile whose token is used, clientID the API client to revoke. Both are
  // string_view, so swapping them still compiles.
  return withOrvaneCredential(*this, app_, "revoke_orvane_api_client", id, [&](const auto& c, const auto& cr) {
    return c.RevokeAPIClient(orvaneContext(), cr.profile, cr.token, clientID);
  });
}
base::Result<orvaneclient::RenderJob> OrvaneTopic::SubmitOrvaneRenderJob(std::string_view id, std::string_view templateID,
                                                                 const base::Json* data,
                                                                 std::string_view idempotencyKey) {
  // A null data reaches SubmitRenderJob as null; nothing here dereferences it. No key is generated
  // when idempotencyKey is empty, so a caller that retries must pass the same key again itself.
  return withOrvaneCredential(*this, app_, "submit_orvane_render_job", id, [&](const auto& c, const auto& cr) {
    return c.SubmitRenderJob(orvaneContext(), cr.profile, cr.token, templateID, data, idempotencyKey);
  });
}
base::Result<orvaneclient::RenderJob> OrvaneTopic::GetOrvaneRenderJob(std::string_view id, std::string_view jobID) {
  // Reads the job once; waiting for it to finish means calling this repeatedly.
  return withOrvaneCredential(*this, app_, "get_orvane_render_job", id, [&](const auto& c, const auto& cr) {
    return c.GetRenderJob(orvaneContext(), cr.profile, cr.token, jobID);
  });
}

// Asks for a path only after the credential and jobID have passed, and downloads only after the
// path has. Each failure leaves through fail, so they all carry the same op. Returns the path
// written, or an empty string as a success when no path was chosen, which callers must test for.
base::Result<std::string> OrvaneTopic::DownloadOrvaneJobOutput(std::string_view id, std::string_view jobID) {
  constexpr std::string_view op = "download_orvane_job_output";
  auto fail = [&](const base::Error& e) -> base::Result<std::string> { return base::Unexpected(app_.boundary(op, e)); };
  // cred is held by value across the dialog, so a token replaced or removed while it is open does
  // not affect this download.
  auto cred = orvaneManagementCredential(id);
  if (!cred) return fail(cred.error());
  if (jobID.empty()) return fail(errInvalidInput("Orvane job ID is required"));
  platform::shell::FileDialogOptions o;
  o.DefaultFilename = "orvane-render.pdf";
  o.Filters = {{"PDF Files", "*.pdf"}};
  auto chosen = app_.saveFileDialog(std::move(o));
  if (!chosen) return fail(chosen.error());
  // Treated as a cancelled dialog: nothing is downloaded or written.
  if (chosen->empty()) return std::string();
  auto abs = validatePDFOutputPath(*chosen, "Orvane output");
  if (!abs) return fail(abs.error());
  // orvaneClient_ cannot be null here, because orvaneManagementCredential would have failed. The
  // whole PDF is in memory before any file is created, so a failed download leaves the chosen file
  // alone.
  auto pdf = app_.orvaneClient_->DownloadRenderOutput(orvaneContext(), cred->profile, cred->token, jobID);
  if (!pdf) return fail(pdf.error());
  if (auto st = writeOrvanePDF(*abs, *pdf); !st) return fail(st.error());
  return *abs;
}

// ---- template library ----

base::Result<orvaneclient::TemplateCollectionPage> OrvaneTopic::ListOrvaneTemplateCollections(std::string_view id,
                                                                                      uint64_t after, int limit) {
  return withOrvaneCredential(*this, app_, "list_orvane_template_collections", id, [&](const auto& c, const auto& cr) {
    return c.ListTemplateCollections(orvaneContext(), cr.profile, cr.token, after, limit);
  });
}
base::Result<orvaneclient::TemplateCollection> OrvaneTopic::CreateOrvaneTemplateCollection(
    std::string_view id, const orvaneclient::TemplateLibraryResourceInput& input) {
  // TemplateLibraryResourceInput also serves CreateOrvaneOrganizationTemplate, so a change to that
  // type affects both operations.
  return withOrvaneCredential(*this, app_, "create_orvane_template_collection", id, [&](const auto& c, const auto& cr) {
    return c.CreateTemplateCollection(orvaneContext(), cr.profile, cr.token, input);
  });
}
base::Result<orvaneclient::OrganizationTemplatePage> OrvaneTopic::ListOrvaneOrganizationTemplates(
    std::string_view id, std::string_view collectionID, uint64_t after, int limit) {
  return withOrvaneCredential(*this, app_, "list_orvane_organization_templates", id, [&](const auto& c, const auto& cr) {
    return c.ListOrganizationTemplates(orvaneContext(), cr.profile, cr.token, collectionID, after, limit);
  });
}
base::Result<orvaneclient::OrganizationTemplate> OrvaneTopic::CreateOrvaneOrganizationTemplate(
    std::string_view id, std::string_view collectionID, const orvaneclient::TemplateLibraryResourceInput& input) {
  return withOrvaneCredential(*this, app_, "create_orvane_organization_template", id, [&](const auto& c, const auto& cr) {
    return c.CreateOrganizationTemplate(orvaneContext(), cr.profile, cr.token, collectionID, input);
  });
}
base::Result<orvaneclient::TemplateDraftPage> OrvaneTopic::ListOrvaneTemplateDrafts(std::string_view id,
                                                                            std::string_view templateID,
                                                                            uint64_t after, int limit) {
  return withOrvaneCredential(*this, app_, "list_orvane_template_drafts", id, [&](const auto& c, const auto& cr) {
    return c.ListTemplateDrafts(orvaneContext(), cr.profile, cr.token, templateID, after, limit);
  });
}
base::Result<orvaneclient::TemplateDraft> OrvaneTopic::CreateOrvaneTemplateDraft(
    std::string_view id, std::string_view templateID, const orvaneclient::CreateTemplateDraftInput& input) {
  // No expected revision is involved yet; that begins with the update and publish calls, which
  // take an existing draftID.
  return withOrvaneCredential(*this, app_, "create_orvane_template_draft", id, [&](const auto& c, const auto& cr) {
    return c.CreateTemplateDraft(orvaneContext(), cr.profile, cr.token, templateID, input);
  });
}
base::Result<orvaneclient::TemplateContent> OrvaneTopic::DownloadOrvaneTemplateDraft(std::string_view id,
                                                                             std::string_view draftID) {
  // Hands the content back in memory; no dialog or file takes part, unlike in
  // DownloadOrvaneJobOutput.
  return withOrvaneCredential(*this, app_, "download_orvane_template_draft", id, [&](const auto& c, const auto& cr) {
    return c.DownloadTemplateDraft(orvaneContext(), cr.profile, cr.token, draftID);
  });
}
base::Result<orvaneclient::TemplateDraft> OrvaneTopic::UpdateOrvaneTemplateDraft(std::string_view id,
                                                                         std::string_view draftID,
                                                                         std::string_view expectedRevision,
                                                                         const std::string& package) {
  // expectedRevision is not compared with anything here, and nothing fetches the current one or
  // retries, so the caller supplies it and handles a refusal. package is captured by reference and
  // must stay unchanged until this returns.
  return withOrvaneCredential(*this, app_, "update_orvane_template_draft", id, [&](const auto& c, const auto& cr) {
    return c.UpdateTemplateDraft(orvaneContext(), cr.profile, cr.token, draftID, expectedRevision, package);
  });
}
base::Result<orvaneclient::TemplateVersion> OrvaneTopic::PublishOrvaneTemplateDraft(std::string_view id,
                                                                            std::string_view draftID,
                                                                            std::string_view expectedRevision) {
  // No package is sent along, so edits held by the caller have to go through
  // UpdateOrvaneTemplateDraft first.
  return withOrvaneCredential(*this, app_, "publish_orvane_template_draft", id, [&](const auto& c, const auto& cr) {
    return c.PublishTemplateDraft(orvaneContext(), cr.profile, cr.token, draftID, expectedRevision);
  });
}
base::Result<orvaneclient::TemplateVersionPage> OrvaneTopic::ListOrvaneTemplateVersions(std::string_view id,
                                                                                std::string_view templateID,
                                                                                uint64_t after, int limit) {
  return withOrvaneCredential(*this, app_, "list_orvane_template_versions", id, [&](const auto& c, const auto& cr) {
    return c.ListTemplateVersions(orvaneContext(), cr.profile, cr.token, templateID, after, limit);
  });
}
base::Result<orvaneclient::TemplateContent> OrvaneTopic::DownloadOrvaneTemplateVersion(std::string_view id,
                                                                               std::string_view versionID) {
  return withOrvaneCredential(*this, app_, "download_orvane_template_version", id, [&](const auto& c, const auto& cr) {
    return c.DownloadTemplateVersion(orvaneContext(), cr.profile, cr.token, versionID);
  });
}
base::Result<orvaneclient::TemplatePublication> OrvaneTopic::GetOrvaneTemplatePublication(std::string_view id,
                                                                                  std::string_view templateID) {
  return withOrvaneCredential(*this, app_, "get_orvane_template_publication", id, [&](const auto& c, const auto& cr) {
    return c.GetTemplatePublication(orvaneContext(), cr.profile, cr.token, templateID);
  });
}
base::Result<orvaneclient::TemplatePublication> OrvaneTopic::UnpublishOrvaneTemplate(std::string_view id,
                                                                             std::string_view templateID,
                                                                             std::string_view expectedRevision) {
  // expectedRevision is paired with a templateID here, but with a draftID in the update and
  // publish calls.
  return withOrvaneCredential(*this, app_, "unpublish_orvane_template", id, [&](const auto& c, const auto& cr) {
    return c.UnpublishTemplate(orvaneContext(), cr.profile, cr.token, templateID, expectedRevision);
  });
}
base::Result<orvaneclient::TemplatePublication> OrvaneTopic::RollbackOrvaneTemplate(std::string_view id,
                                                                            std::string_view templateID,
                                                                            std::string_view expectedRevision,
                                                                            std::string_view versionID) {
  // expectedRevision comes before versionID. All four parameters are string_view, so swapped
  // arguments compile and go out as they are.
  return withOrvaneCredential(*this, app_, "rollback_orvane_template", id, [&](const auto& c, const auto& cr) {
    return c.RollbackTemplate(orvaneContext(), cr.profile, cr.token, templateID, expectedRevision, versionID);
  });
}

}  // namespace folivant::app
