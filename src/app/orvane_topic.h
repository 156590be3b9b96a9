// The Orvane remote service as the interface sees it: instance profiles,
// the connection check and the session cache, render jobs and management
// views, the template library and draft working copies
// (orvane_topic.cpp). The session cache and the working copies are shared
// with the jobs that may outlive a call.
//
// Every error is a boundary error under the operation's snake-case name.
// No lock of this topic is held during a request or a store operation.
//
// Threads: the shell's worker threads call the operations, concurrently.
// The session cache's read-write lock guards the cached sessions, the
// drafts' lock the open working copies and their clock (OrvaneState,
// app_orvane.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_options.h"
#include "app/topic_host.h"
#include "base/context.h"
#include "base/error.h"
#include "orvaneclient/records.h"

namespace folivant::tmpl {
struct Template;
}
namespace folivant::orvaneclient {
class Client;
}

namespace folivant::app {

namespace bindings {
struct Operation;
}  // namespace bindings
struct OrvaneState;

class OrvaneTopic {
 public:
  // What the topic works with, handed by the App (topic_host.h).
  struct Deps {
    TopicHost host;
    ServiceRef<tmpl::Repository> templates;  // the working copies' fonts
    ServiceRef<orvaneclient::ProfileStore> profiles;
    ServiceRef<OrvaneCredentialStore> credentials;
    ServiceRef<orvaneclient::Client> client;
  };
  explicit OrvaneTopic(Deps deps);
  ~OrvaneTopic();
  OrvaneTopic(const OrvaneTopic&) = delete;
  OrvaneTopic& operator=(const OrvaneTopic&) = delete;

  [[nodiscard]] base::Result<std::vector<orvaneclient::Profile>> ListOrvaneProfiles();
  [[nodiscard]] base::Result<orvaneclient::Profile> SaveOrvaneProfile(const orvaneclient::ProfileInput& input);
  [[nodiscard]] base::Status DeleteOrvaneProfile(std::string_view id);
  [[nodiscard]] base::Result<orvaneclient::ConnectionStatus> CheckOrvaneConnection(std::string_view id);
  [[nodiscard]] base::Result<orvaneclient::ConnectionStatus> AuthenticateOrvaneProfile(std::string_view id,
                                                                                     std::string_view token);
  // None (no error) when no session is cached for the profile.
  [[nodiscard]] base::Result<std::optional<orvaneclient::OrvaneSession>> GetOrvaneSession(std::string_view id);
  [[nodiscard]] base::Status RevokeOrvaneSession(std::string_view id);

  [[nodiscard]] base::Result<orvaneclient::RenderJobPage> ListOrvaneJobs(std::string_view id, uint64_t after,
                                                                         int limit);
  [[nodiscard]] base::Result<orvaneclient::AuditEventPage> ListOrvaneAuditEvents(std::string_view id,
                                                                                 uint64_t after, int limit);
  [[nodiscard]] base::Result<orvaneclient::JobQueueSummary> GetOrvaneQueueSummary(std::string_view id);
  [[nodiscard]] base::Result<orvaneclient::RenderJob> CancelOrvaneJob(std::string_view id, std::string_view jobID);
  [[nodiscard]] base::Result<std::vector<orvaneclient::APIClient>> ListOrvaneAPIClients(std::string_view id);
  [[nodiscard]] base::Result<orvaneclient::CreatedAPIClient> CreateOrvaneAPIClient(
      std::string_view id, const orvaneclient::CreateAPIClientInput& input);
  [[nodiscard]] base::Result<orvaneclient::APIClient> RevokeOrvaneAPIClient(std::string_view id,
                                                                            std::string_view clientID);
  // `data`: the data object, or null for none.
  [[nodiscard]] base::Result<orvaneclient::RenderJob> SubmitOrvaneRenderJob(std::string_view id,
                                                                            std::string_view templateID,
                                                                            const nlohmann::ordered_json* data,
                                                                            std::string_view idempotencyKey);
  [[nodiscard]] base::Result<orvaneclient::RenderJob> GetOrvaneRenderJob(std::string_view id,
                                                                         std::string_view jobID);
  // The saved file's absolute path, or "" when the save dialog was cancelled.
  [[nodiscard]] base::Result<std::string> DownloadOrvaneJobOutput(std::string_view id, std::string_view jobID);

  [[nodiscard]] base::Result<orvaneclient::TemplateCollectionPage> ListOrvaneTemplateCollections(
      std::string_view id, uint64_t after, int limit);
  [[nodiscard]] base::Result<orvaneclient::TemplateCollection> CreateOrvaneTemplateCollection(
      std::string_view id, const orvaneclient::TemplateLibraryResourceInput& input);
  [[nodiscard]] base::Result<orvaneclient::OrganizationTemplatePage> ListOrvaneOrganizationTemplates(
      std::string_view id, std::string_view collectionID, uint64_t after, int limit);
  [[nodiscard]] base::Result<orvaneclient::OrganizationTemplate> CreateOrvaneOrganizationTemplate(
      std::string_view id, std::string_view collectionID, const orvaneclient::TemplateLibraryResourceInput& input);
  [[nodiscard]] base::Result<orvaneclient::TemplateDraftPage> ListOrvaneTemplateDrafts(
      std::string_view id, std::string_view templateID, uint64_t after, int limit);
  [[nodiscard]] base::Result<orvaneclient::TemplateDraft> CreateOrvaneTemplateDraft(
      std::string_view id, std::string_view templateID, const orvaneclient::CreateTemplateDraftInput& input);
  [[nodiscard]] base::Result<orvaneclient::TemplateContent> DownloadOrvaneTemplateDraft(std::string_view id,
                                                                                        std::string_view draftID);
  [[nodiscard]] base::Result<orvaneclient::TemplateDraft> UpdateOrvaneTemplateDraft(
      std::string_view id, std::string_view draftID, std::string_view expectedRevision, const std::string& package);
  [[nodiscard]] base::Result<orvaneclient::TemplateVersion> PublishOrvaneTemplateDraft(
      std::string_view id, std::string_view draftID, std::string_view expectedRevision);
  [[nodiscard]] base::Result<orvaneclient::TemplateVersionPage> ListOrvaneTemplateVersions(
      std::string_view id, std::string_view templateID, uint64_t after, int limit);
  [[nodiscard]] base::Result<orvaneclient::TemplateContent> DownloadOrvaneTemplateVersion(
      std::string_view id, std::string_view versionID);
  [[nodiscard]] base::Result<orvaneclient::TemplatePublication> GetOrvaneTemplatePublication(
      std::string_view id, std::string_view templateID);
  [[nodiscard]] base::Result<orvaneclient::TemplatePublication> UnpublishOrvaneTemplate(
      std::string_view id, std::string_view templateID, std::string_view expectedRevision);
  [[nodiscard]] base::Result<orvaneclient::TemplatePublication> RollbackOrvaneTemplate(
      std::string_view id, std::string_view templateID, std::string_view expectedRevision,
      std::string_view versionID);

  // Draft working copies: the answers are the working copies' JSON values
  // ({"working_copy_id","profile_id","template_id","draft_id","revision",
  // "content_hash","template"}).
  [[nodiscard]] base::Result<nlohmann::ordered_json> OpenOrvaneTemplateDraft(std::string_view id, std::string_view templateID,
                                                                  std::string_view draftID);
  [[nodiscard]] base::Result<orvaneclient::TemplateDraft> SaveOrvaneTemplateDraft(std::string_view workingCopyID,
                                                                                  std::string_view expectedRevision,
                                                                                  tmpl::Template* t);
  [[nodiscard]] base::Result<nlohmann::ordered_json> SaveOrvaneTemplateAsAlternateDraft(std::string_view workingCopyID,
                                                                             std::string_view name,
                                                                             tmpl::Template* t);
  void CloseOrvaneTemplateDraft(std::string_view workingCopyID);

  // ---- bound operations (orvane_topic_bindings.cpp) ----
  // Adds the topic's operations to the table the interface calls by name:
  // each reads its arguments, calls the member and writes its answer.
  static void bindOperations(std::vector<bindings::Operation>& table);

  // ---- internals ----
  const base::Context& orvaneContext() const;
  struct OrvaneCredential {
    std::string token;
    orvaneclient::Profile profile;
    const orvaneclient::Client* client = nullptr;  // the running client the token is for
  };
  // The stored profile and its token, before any argument check.
  [[nodiscard]] base::Result<OrvaneCredential> orvaneManagementCredential(std::string_view id) const;
  [[nodiscard]] base::Result<orvaneclient::ConnectionStatus> checkOrvaneConnectionWithStoredSession(
      const base::Context& ctx, const orvaneclient::Profile& profile);

 private:
  TopicHost host_;
  ServiceRef<tmpl::Repository> templateStore_;
  ServiceRef<orvaneclient::ProfileStore> profiles_;
  ServiceRef<OrvaneCredentialStore> credentials_;
  ServiceRef<orvaneclient::Client> client_;
  std::shared_ptr<OrvaneState> state_;
};

}  // namespace folivant::app
